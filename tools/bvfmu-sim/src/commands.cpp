/*
 * Runs the commands validate, info and plot, and draws the plot that an ordinary run may ask for.
 * A command sets up its own parser and passes its work as an action to runParsed, which starts it
 * after a successful parse and turns its outcome into the exit status. The code after a fail call
 * counts on fail not returning. isToolCommand has to be asked before runToolCommand, which takes
 * any word other than validate and info as plot. For a run, checkPlotRequest comes before it and
 * plotRunResults after it.
 */
#include "commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "failure.h"
#include "info.h"
#include "model_description.h"
#include "plot.h"
#include "simulation.h"
#include "text.h"
#include "validate.h"

namespace {

// Reads standard input to its end for "-", otherwise the file in binary mode, so line ends reach
// the caller as they are stored.
std::string readTextFile(const std::string& path)
{
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(ExitUsage, "cannot read " + path + ": " + std::strerror(errno));
    }
    // Streaming an empty buffer sets the fail state of `text`, but str() still returns the empty
    // string, so an empty file reads as empty text.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Lists what reading found before what the rules found, on stdout, and then fails with the count
// if there is any problem.
void validateCommand(const std::string& path)
{
    std::vector<Problem> problems;
    const auto fmu = readFmuContents(path, problems);
    const auto found = validateFmu(fmu);
    problems.insert(problems.end(), found.begin(), found.end());
    for (const auto& problem : problems) {
        std::printf("%s: %s\n", problem.where.c_str(), problem.what.c_str());
    }
    // Without the flush, a buffered stdout could show the list after the closing error line.
    std::fflush(stdout);
    if (!problems.empty()) {
        // A list cut at problemLimit says so in its last line; the count is
        // then of the problems listed, and there were more.
        const bool cut = std::any_of(problems.begin(), problems.end(), [](const Problem& p) { return p.more; });
        const std::size_t listed = listedProblems(problems);
        // A cut list takes the plural even for one: "1 problem", but "more than 1 problems".
        fail(ExitInvalidFmu, path + ": " + (cut ? "more than " : "") + std::to_string(listed) +
                                 (listed == 1 && !cut ? " problem" : " problems"));
    }
    std::printf("%s: no problems found (checked: archive layout, FMI 2.0 model description%s)\n",
                path.c_str(), isBvfmuFmu(fmu.entries) ? ", bvfmu value-reference layout" : "");
}

// More lenient than validate: it stops for an FMU that did not open or a model description that
// could not be read, and shows the rest despite other problems. problems.front() relies on
// readFmuContents giving a reason whenever `opened` is false.
void infoCommand(const std::string& path)
{
    std::vector<Problem> problems;
    const auto fmu = readFmuContents(path, problems);
    if (!fmu.opened) {
        fail(ExitBadFmu, path + " is not an FMU: " + problems.front().what);
    }
    // A model description that is there but cannot be read says why.
    for (const auto& problem : problems) {
        if (!fmu.modelDescription && problem.where == "modelDescription.xml") {
            fail(ExitBadFmu, path + ": " + problem.where + ": " + problem.what);
        }
    }
    std::fputs(describeFmu(fmu).c_str(), stdout);
}

// Joins the CSV's series with the units and the title from the FMU, when one is given. Columns
// that cannot be drawn are named on stderr and do not stop the plot.
PlotData plotDataOf(const std::string& csvPath, const std::string& fmuPath)
{
    std::vector<std::string> skipped;
    auto data = readResultsCsv(readTextFile(csvPath), csvPath == "-" ? "standard input" : csvPath, skipped);
    // Set before applyModelDescription, which may put the model's name in its place.
    data.title = csvPath == "-" ? "results" : csvPath;
    if (!fmuPath.empty()) {
        std::vector<Problem> problems;
        const auto fmu = readFmuContents(fmuPath, problems);
        if (!fmu.modelDescription) {
            fail(ExitBadFmu, fmuPath + " is not an FMU: it has no modelDescription.xml");
        }
        applyModelDescription(data, *fmu.modelDescription);
    }
    for (const auto& name : skipped) {
        std::fprintf(stderr, "bvfmu-sim: not plotted: '%s' holds values that are not numbers\n",
                     shown(name).c_str());
    }
    return data;
}

// The action must not run before parse has filled the variables it captured by reference.
int runParsed(CLI::App& app, int argc, char** argv, const std::function<void()>& action)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 reports --help as an exception too, with exit code 0. app.exit prints the help and
        // returns the status.
        if (error.get_exit_code() == 0) {
            return app.exit(error);
        }
        reportParseError(app, error, argc, argv, app.get_name() + " --help");
        return ExitUsage;
    }
    return exitStatusOf(action);
}

} // namespace

// Uses the parser's own message except for leftover words, for which it builds one that names
// them.
void reportParseError(const CLI::App& app, const CLI::ParseError& error, int argc, char** argv,
                      const std::string& helpHint)
{
    std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // What the parser left over, in the order of the command line.
        std::vector<std::string> left = app.remaining();
        std::vector<std::string> extras;
        // Each match is taken out of `left`, so a word given twice is listed twice. Leftovers {b,
        // a} of the command line "plot a b" become a, b.
        for (int i = 1; i < argc && !left.empty(); ++i) {
            const auto found = std::find(left.begin(), left.end(), argv[i]);
            if (found != left.end()) {
                extras.push_back(*found);
                left.erase(found);
            }
        }
        // Leftovers that equal no whole word of the command line still get listed, at the end.
        extras.insert(extras.end(), left.begin(), left.end());
        const auto option = std::find_if(extras.begin(), extras.end(), [](const std::string& word) {
            // A lone "-" is not an option here; it stands for standard input.
            return word.size() > 1 && word[0] == '-';
        });
        if (option != extras.end()) {
            // Cuts off a value: "--titel=x" is looked up as "--titel". Without '=' find gives npos
            // and the whole word stays.
            const std::string name = option->substr(0, option->find('='));
            // A long option's nearest long one; a one-letter option has no near miss worth naming.
            std::vector<std::string> known;
            for (const CLI::Option* each : app.get_options()) {
                for (const std::string& longName : each->get_lnames()) known.push_back("--" + longName);
            }
            const std::string nearest = name.size() > 2 ? nearestName(name, known) : std::string();
            text = "unknown option '" + shown(name) + "'" + (nearest.empty() ? "" : " (did you mean '" + nearest + "'?)");
        } else {
            text = "unexpected argument";
            text += extras.size() == 1 ? "" : "s";
            for (const std::string& word : extras) text += " '" + shown(word) + "'";
        }
    }
    std::fprintf(stderr, "bvfmu-sim: error: %s (see %s)\n", text.c_str(), helpHint.c_str());
}

// Keep this list in step with the branches of runToolCommand.
bool isToolCommand(const char* word)
{
    return std::strcmp(word, "validate") == 0 || std::strcmp(word, "info") == 0 || std::strcmp(word, "plot") == 0;
}

// argv[0] is skipped by the parser like a program name. The actions capture locals by reference,
// which is sound because runParsed calls them before this function returns.
int runToolCommand(int argc, char** argv)
{
    const std::string command = argv[0];
    std::string path;
    if (command == "validate") {
        CLI::App app{"Checks an FMU: the archive's layout, the model description against the FMI 2.0\n"
                     "rules and, for an FMU built with bvfmu, the library's value-reference layout.\n"
                     "Prints one line per problem: '<where>: <problem>'.",
                     "bvfmu-sim validate"};
        app.footer(exitStatusHelp({ExitSuccess, ExitUsage, ExitBadFmu, ExitInvalidFmu, ExitOutOfMemory}));
        app.add_option("fmu", path, "The FMU: an .fmu file or an unpacked FMU folder")->required()->type_name("FMU");
        return runParsed(app, argc, argv, [&] { validateCommand(path); });
    }
    if (command == "info") {
        CLI::App app{"Shows an FMU's model, generation tool, FMI version, platforms, default\n"
                     "experiment and a table of its variables.",
                     "bvfmu-sim info"};
        app.footer(exitStatusHelp({ExitSuccess, ExitUsage, ExitBadFmu, ExitOutOfMemory}));
        app.add_option("fmu", path, "The FMU: an .fmu file or an unpacked FMU folder")->required()->type_name("FMU");
        return runParsed(app, argc, argv, [&] { infoCommand(path); });
    }
    std::string image;
    std::string fmuPath;
    std::string title;
    CLI::App app{"Draws a results CSV over time into an SVG or PNG image (chosen by the\n"
                 "extension): one panel per unit, each with a legend. gnuplot draws it.",
                 "bvfmu-sim plot"};
    app.footer(exitStatusHelp({ExitSuccess, ExitUsage, ExitBadFmu, ExitPlot, ExitOutOfMemory}));
    app.add_option("csv", path, "Results CSV as bvfmu-sim writes it ('-' for standard input)")
        ->required()
        ->type_name("CSV");
    app.add_option("-o,--output", image, "The image: FILE.svg or FILE.png")->required()->type_name("IMAGE");
    app.add_option("--fmu", fmuPath, "The FMU of the results: units group the panels, modelName is the title")
        ->type_name("FMU");
    app.add_option("--title", title, "Title above the panels (default: the model name, else the file name)")
        ->type_name("TEXT");
    return runParsed(app, argc, argv, [&] {
        // Checked before the CSV is read, so a wrong extension fails at once, even when the data
        // would come from standard input.
        if (!imageFormatOf(image)) {
            fail(ExitUsage, "-o " + image + ": the image must be a .svg or .png file");
        }
        auto data = plotDataOf(path, fmuPath);
        // Applied last, so --title wins over both the model's name and the file name.
        if (!title.empty()) {
            data.title = title;
        }
        drawPlot(data, image);
    });
}

// An empty imagePath means that no plot was asked for.
void checkPlotRequest(const std::string& imagePath, const std::string& outputFile)
{
    if (imagePath.empty()) {
        return;
    }
    if (!imageFormatOf(imagePath)) {
        fail(ExitUsage, "--plot " + imagePath + ": the image must be a .svg or .png file");
    }
    if (outputFile == "-") {
        fail(ExitUsage, "--plot draws from the results file; with --output-file - there is none "
                        "(give --output-file FILE, or pipe into 'bvfmu-sim plot - -o IMAGE')");
    }
}

// Finds the results file, makes sure it belongs to this run and draws it. Without an outputFile
// the name is derived from the model's name, as applyModelDescription puts it into the title.
void plotRunResults(const std::string& fmuPath, const std::string& outputFile, const std::string& imagePath,
                    std::time_t runStart)
{
    std::vector<Problem> problems;
    const auto fmu = readFmuContents(fmuPath, problems);
    std::string results = outputFile;
    if (results.empty() && fmu.modelDescription) {
        PlotData named;
        applyModelDescription(named, *fmu.modelDescription);
        results = defaultOutputFile(named.title);
    }
    // Never draw a file that this run did not write.
    struct stat info;
    // Both times are in whole seconds, so the comparison must be strict: with runStart 1000 a file
    // of 999 is refused, and one written within second 1000 is accepted.
    if (results.empty() || stat(results.c_str(), &info) != 0 || info.st_mtime < runStart) {
        fail(ExitPlot, "--plot: the run's results file " + (results.empty() ? std::string("?") : results) +
                           " was not written by this run; give --output-file FILE");
    }
    const auto data = plotDataOf(results, fmuPath);
    drawPlot(data, imagePath);
    std::fprintf(stderr, "bvfmu-sim: plot in %s\n", imagePath.c_str());
}
