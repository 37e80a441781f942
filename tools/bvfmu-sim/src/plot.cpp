/*
 * Draws result series as an SVG or PNG image by writing a gnuplot script to a temporary file and
 * running gnuplot on it. drawPlot checks the request, has gnuplotScript build the text, starts the
 * program, waits for it and then checks that an image exists. The script is made from panels of
 * series that share a unit or type, from rows thinned to what the image can show, and from a value
 * axis fitted to each panel. Series are known by their index in data.series throughout, and the
 * script's data blocks are numbered from it. Bad requests fail with ExitUsage, trouble with files
 * or gnuplot with ExitPlot.
 */
#include "plot.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure.h"
#include "model_description.h"
#include "text.h"

// Handed to posix_spawnp so that gnuplot inherits this process's environment.
extern char** environ;

namespace {

// The image grows with its panels while the width stays fixed: two panels give 40 + 2 * 260 = 560
// in height.
const int imageWidth = 960;
const int panelHeight = 260;
const int titleHeight = 40;

// A gnuplot single-quoted string: nothing in it is special but the quote,
// which is doubled. Line breaks would end the command, so control
// characters are shown escaped.
std::string gnuplotString(const std::string& text)
{
    // Example: it's becomes 'it''s'.
    std::string quoted = "'";
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\'') {
            quoted += "''";
        } else if (byte < 0x20 || byte == 0x7f) {
            // One '?' stands for one control byte. Bytes from 0x80 up are copied, which keeps
            // UTF-8 text whole; the unsigned cast above stops them from counting as less than
            // 0x20.
            quoted += '?';
        } else {
            quoted += ch;
        }
    }
    return quoted + "'";
}

// A legend entry: long names are cut so that the panels keep their width.
std::string legendText(const std::string& name)
{
    // Counted in bytes, not characters. A longer name keeps at most 37 bytes plus the three dots.
    const std::size_t most = 40;
    if (name.size() <= most) {
        return name;
    }
    std::size_t cut = most - 3;
    // name[cut] is the first byte to be dropped. If it continues a character, the cut moves back
    // to where that character starts: with a two-byte character at 36 and 37, cut goes from 37 to
    // 36.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 sequence
    }
    return name.substr(0, cut) + "...";
}

// A dot before the last slash belongs to a folder, so "out.d/plot" has no extension. The result is
// in lower case, which makes "A.SVG" an svg.
std::string extension(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string ext = path.substr(dot + 1);
    for (auto& ch : ext) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return ext;
}

// Owns an open descriptor and the file's name; the destructor closes and deletes, also when fail()
// throws on the way. Hand it on by reference, since a copy would close and delete the same file
// again.
struct TempFile {
    std::string path;
    int fd = -1;
    ~TempFile()
    {
        if (fd >= 0) {
            close(fd);
        }
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
};

void makeTempFile(TempFile& file, const char* purpose)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/bvfmu-plot.XXXXXX";
    // mkstemp writes the final name over the X's, so it needs the string's own writable buffer.
    // The path is stored only after success; otherwise the destructor would try to delete a file
    // that was never made.
    file.fd = mkstemp(pattern.data());
    if (file.fd < 0) {
        fail(ExitPlot, std::string("cannot create a temporary file for the ") + purpose + ": " +
                           std::strerror(errno));
    }
    file.path = pattern;
}

// The limit is tested before each read, so the text can run past it by less than one buffer. A
// read error ends the loop just as the end of the file does.
std::string readAll(int fd, std::size_t limit)
{
    std::string text;
    char buffer[4096];
    // gnuplot writes through a duplicate of this descriptor, and duplicates share one offset.
    // Without the rewind, reading would start behind its last message.
    lseek(fd, 0, SEEK_SET);
    ssize_t got = 0;
    while (text.size() < limit && (got = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// A run of a million steps would make an SVG of tens of megabytes that
// shows no more than a few thousand points per series. Above that, each
// series keeps, per slice of rows, the rows of its least and greatest value,
// so every peak survives; a discrete one keeps the rows where it changes.
const std::size_t slices = 2000;

// Returns row indices in rising order. The first and last row are among them, so a thinned curve
// still covers the whole time range; no values give no rows.
std::vector<std::size_t> rowsToDraw(const std::vector<double>& values, bool stepwise)
{
    const std::size_t count = values.size();
    std::vector<std::size_t> rows;
    // Up to 8000 rows are drawn as they are.
    if (count <= 4 * slices) {
        for (std::size_t r = 0; r < count; ++r) {
            rows.push_back(r);
        }
        return rows;
    }
    // NaN is unequal to itself, so without the second test a long stretch of NaN would count as a
    // change on every row.
    const auto same = [&](std::size_t a, std::size_t b) {
        return values[a] == values[b] || (std::isnan(values[a]) && std::isnan(values[b]));
    };
    if (stepwise) {
        rows.push_back(0);
        // A step plot holds its value until the next point, so the rows between changes add
        // nothing. The loop gives up once more than 8000 rows are kept; the series is then thinned
        // by slices like a continuous one.
        for (std::size_t r = 1; r < count && rows.size() <= 4 * slices; ++r) {
            if (!same(r, r - 1)) {
                rows.push_back(r);
            }
        }
        if (rows.size() <= 4 * slices) {
            if (rows.back() != count - 1) {
                rows.push_back(count - 1);
            }
            return rows;
        }
        rows.clear();
    }
    // Rounded up so that there are never more than 2000 slices: 10001 rows give 6 rows a slice and
    // 1667 slices. With at most two rows from each, about 4000 remain.
    const std::size_t size = (count + slices - 1) / slices;
    for (std::size_t begin = 0; begin < count; begin += size) {
        const std::size_t end = std::min(begin + size, count);
        std::size_t low = begin;
        std::size_t high = begin;
        for (std::size_t r = begin; r < end; ++r) {
            if (std::isnan(values[r])) {
                continue;
            }
            // A slice may begin with NaN, and no comparison with NaN is true, so the first number
            // has to replace it explicitly. A slice of nothing but NaN keeps its first row, which
            // leaves the gap visible.
            if (std::isnan(values[low]) || values[r] < values[low]) {
                low = r;
            }
            if (std::isnan(values[high]) || values[r] > values[high]) {
                high = r;
            }
        }
        // Added in row order, not least before greatest, so that time never runs backwards along
        // the curve.
        rows.push_back(std::min(low, high));
        if (low != high) {
            rows.push_back(std::max(low, high));
        }
    }
    if (rows.front() != 0) {
        rows.insert(rows.begin(), 0);
    }
    if (rows.back() != count - 1) {
        rows.push_back(count - 1);
    }
    return rows;
}

} // namespace

std::optional<ImageFormat> imageFormatOf(const std::string& path)
{
    const auto ext = extension(path);
    if (ext == "svg") {
        return ImageFormat::Svg;
    }
    if (ext == "png") {
        return ImageFormat::Png;
    }
    return std::nullopt;
}

// A series is grouped by its unit or, lacking one, by its type; Real and unknown types without a
// unit share the panel with an empty label. Panels appear in the order in which their labels first
// occur.
std::vector<Panel> groupPanels(const PlotData& data)
{
    std::vector<Panel> panels;
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        const auto& series = data.series[i];
        const std::string label = !series.unit.empty()                         ? series.unit
                                  : series.type.empty() || series.type == "Real" ? ""
                                                                                 : series.type;
        auto panel = std::find_if(panels.begin(), panels.end(),
                                  [&](const Panel& candidate) { return candidate.label == label; });
        if (panel == panels.end()) {
            panels.push_back({label, {}});
            // push_back may move the panels, so the old iterator cannot be used any more.
            panel = panels.end() - 1;
        }
        panel->series.push_back(i);
    }
    return panels;
}

namespace {

// Colours that read on white, none pale (Okabe and Ito's, without the
// yellow and the light blue).
const char* const palette[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#6A3D9A", "#8C6D00", "#000000",
                               "#A6761D"};
const std::size_t paletteSize = sizeof palette / sizeof palette[0];

// The value axis of a panel: a margin above and below, so that no value lies
// on the frame; item names for an Enumeration, false and true for Booleans,
// whole numbers for Integers.
std::string valueAxis(const PlotData& data, const Panel& panel)
{
    // Starting from the infinities lets the first finite value replace both. If there is none, low
    // stays infinite, which is tested further down.
    double low = INFINITY;
    double high = -INFINITY;
    bool integral = true;
    bool booleans = true;
    const std::vector<std::pair<int, std::string>>* labels = nullptr;
    for (const auto index : panel.series) {
        const auto& series = data.series[index];
        for (const double value : series.values) {
            if (std::isfinite(value)) {
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        integral = integral && (series.type == "Integer" || series.type == "Enumeration" || series.type == "Boolean");
        booleans = booleans && series.type == "Boolean";
        if (!series.labels.empty() && (labels == nullptr || *labels == series.labels)) {
            labels = &series.labels;
        } else if (labels != nullptr && series.labels != *labels) {
            labels = nullptr;
        }
    }
    // A fixed range shows both levels even when a signal never changes.
    if (booleans) {
        return "set yrange [-0.15:1.15]\nset ytics ('false' 0, 'true' 1)\n";
    }
    // Without a finite value there are no bounds to write, so gnuplot picks the range.
    if (!std::isfinite(low)) {
        return "set autoscale y\nset ytics autofreq\n";
    }
    if (labels != nullptr && integral) {
        std::string tics;
        // The range is widened to take in the listed items, also those the run never reached:
        // items 0 to 2 give -0.3 to 2.3.
        for (const auto& [value, name] : *labels) {
            low = std::min(low, static_cast<double>(value));
            high = std::max(high, static_cast<double>(value));
            tics += (tics.empty() ? "" : ", ") + gnuplotString(name) + " " + std::to_string(value);
        }
        return "set yrange [" + formatReal(low - 0.3) + ":" + formatReal(high + 0.3) + "]\nset ytics (" + tics +
               ")\n";
    }
    const double span = high - low;
    // A flat series has no span to take a share of, and a range of zero height would be useless. A
    // constant 100 gets a margin of 8, a constant 0 gets 0.5.
    const double margin = span > 0 ? 0.08 * span : std::max(0.5, 0.08 * std::fabs(high));
    std::string axis = "set yrange [" + formatReal(low - (integral ? std::max(margin, 0.3) : margin)) + ":" +
                       formatReal(high + (integral ? std::max(margin, 0.3) : margin)) + "]\n";
    if (integral) {
        // Whole steps keep the labels whole and few: a span of 5 gives step 1, a span of 20 gives
        // ceil(2.5) = 3.
        const double step = std::max(1.0, std::ceil(span / 8.0));
        return axis + "set ytics " + formatReal(step) + "\nset format y '%.0f'\n";
    }
    return axis + "set ytics autofreq\nset format y '% h'\n";
}

} // namespace

// Builds the script as text without touching any file. data.time must have at least as many
// entries as the longest series, since both are read with the same row index.
std::string gnuplotScript(const PlotData& data, const std::string& imagePath, ImageFormat format)
{
    const auto panels = groupPanels(data);
    const int height = titleHeight + panelHeight * static_cast<int>(std::max<std::size_t>(panels.size(), 1));
    std::string script;
    script += format == ImageFormat::Svg ? "set terminal svg" : "set terminal pngcairo";
    script += " size " + std::to_string(imageWidth) + "," + std::to_string(height) +
              " font 'sans,11' background rgb 'white'\n";
    script += "set output " + gnuplotString(imagePath) + "\n";
    // noenhanced makes gnuplot print '_' and '^' in variable names as they are instead of as
    // subscripts and superscripts.
    script += "set encoding utf8\nset termoption noenhanced\n";
    for (std::size_t i = 0; i < paletteSize; ++i) {
        script += "set linetype " + std::to_string(i + 1) + " lc rgb '" + palette[i] + "'\n";
    }

    // Each series as a block of (time, value) rows, thinned to what the
    // image can show.
    std::string row;
    for (std::size_t i = 0; i < data.series.size(); ++i) {
        // The block's number is the series index plus one; the plot commands below form the same
        // name and must stay in step.
        script += "$s" + std::to_string(i + 1) + " << EOD\n";
        const auto& values = data.series[i].values;
        for (const auto r : rowsToDraw(values, data.series[i].stepwise)) {
            row.clear();
            appendReal(row, data.time[r]);
            row += ' ';
            // Infinite values are written as NaN too; gnuplot takes that as a missing point and
            // breaks the line there.
            if (std::isfinite(values[r])) {
                appendReal(row, values[r]);
            } else {
                row += "NaN";
            }
            script += row + "\n";
        }
        script += "EOD\n";
    }

    // A single row gives lines and steps nothing to connect, so it is drawn as a dot.
    const bool onePoint = data.time.size() < 2;
    script += "set multiplot layout " + std::to_string(panels.size()) + ",1 title " +
              gnuplotString(data.title) + "\n";
    // Fixed margins keep the time axes of all panels aligned, whatever the
    // width of each legend.
    // The right margin leaves room for the longest legend entry.
    std::size_t longest = 1;
    for (const auto& series : data.series) {
        longest = std::max(longest, legendText(series.name).size());
    }
    // Allows 8 pixels a byte plus 90 for the rest of the entry. A longest name of 10 gives 1 - 170
    // / 960, about 0.82; one of 40 would give 0.57 and is held at 0.6, so the panels keep their
    // width.
    const double right = std::clamp(1.0 - (8.0 * static_cast<double>(longest) + 90.0) / imageWidth, 0.6, 0.9);
    script += "set lmargin at screen 0.09\nset rmargin at screen " + formatReal(right) + "\n";
    // xfix ends the time axis at the data's first and last time instead of at the next tic.
    script += "set grid\nset key outside right top Left reverse\nset autoscale xfix\n";
    const std::string timeLabel = "time [" + (data.timeUnit.empty() ? std::string("s") : data.timeUnit) + "]";
    for (std::size_t p = 0; p < panels.size(); ++p) {
        const auto& panel = panels[p];
        // The panels share the time axis; only the lowest one names it.
        script += p + 1 == panels.size() ? "set xlabel " + gnuplotString(timeLabel) + "\n" : "unset xlabel\n";
        script += "set ylabel " + gnuplotString(panel.label) + "\n";
        script += valueAxis(data, panel);
        script += "plot";
        // Steps that coincide (two 0/1 signals) stay apart: the first drawn
        // widest, each later one narrower and dashed on top of it.
        const std::size_t count = panel.series.size();
        for (std::size_t k = 0; k < count; ++k) {
            const auto index = panel.series[k];
            const bool stepwise = data.series[index].stepwise;
            // Three step series in a panel get widths 5.5, 3.5 and 1.5.
            const double width = stepwise ? 1.5 + 2.0 * static_cast<double>(count - 1 - k) : 1.5;
            const std::string style = onePoint ? "points pt 7"
                                      : stepwise ? "steps lw " + formatReal(width) + (k > 0 ? " dt 2" : "")
                                                 : "lines lw 1.5";
            // Colours follow the position within the panel, so they start afresh in each one and
            // repeat from the ninth series on.
            script += std::string(k == 0 ? " " : ", \\\n     ") + "$s" + std::to_string(index + 1) +
                      " using 1:2 with " + style + " linetype " + std::to_string(k % paletteSize + 1) +
                      " title " + gnuplotString(legendText(data.series[index].name));
        }
        script += "\n";
    }
    // Leaving multiplot finishes the page, and the empty set output closes the image file.
    script += "unset multiplot\nset output\n";
    return script;
}

// The request is checked before any file is made or program started. Returns only once gnuplot has
// ended with success and the image is there and not empty.
void drawPlot(const PlotData& data, const std::string& imagePath)
{
    const auto format = imageFormatOf(imagePath);
    if (!format) {
        fail(ExitUsage, "--plot " + imagePath + ": the image must be a .svg or .png file");
    }
    if (data.series.empty()) {
        fail(ExitUsage, "nothing to plot for " + imagePath + ": the results hold no numeric variable");
    }
    if (data.time.empty()) {
        fail(ExitUsage, "nothing to plot for " + imagePath + ": the results hold no rows");
    }
    TempFile script;
    TempFile errors;
    makeTempFile(script, "plot script");
    makeTempFile(errors, "plot messages");
    const std::string text = gnuplotScript(data, imagePath, *format);
    // A short write counts as a failure, since gnuplot would otherwise run half a script. write()
    // has no buffer of its own to flush, so the text is in the file before gnuplot opens it by
    // name.
    if (write(script.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail(ExitPlot, "cannot write the plot script " + script.path + ": " + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go to one file, not a pipe: gnuplot cannot block on a full pipe while
    // this process only waits. The image itself goes to the path named in the script.
    posix_spawn_file_actions_adddup2(&actions, errors.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errors.fd, STDERR_FILENO);
    // With an empty input gnuplot cannot sit waiting for the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // --default-settings: a user's ~/.gnuplot must not change the picture.
    std::string program = "gnuplot";
    std::string defaults = "--default-settings";
    // argv takes pointers to writable characters, hence the named strings, which must outlive the
    // call. The null pointer ends the list.
    std::vector<char*> argv = {program.data(), defaults.data(), script.path.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH for the program. It returns the error number instead of setting errno, so the
    // message is made from `spawned`.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        fail(ExitPlot, std::string("cannot run gnuplot, which draws the plots: ") + std::strerror(spawned) +
                           " (install it: apt-get install gnuplot-nox, brew install gnuplot)");
    }
    int status = 0;
    // A signal can interrupt the wait while gnuplot still runs; the call is then repeated.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            fail(ExitPlot, std::string("waiting for gnuplot failed: ") + std::strerror(errno));
        }
    }
    // An end by a signal is no normal exit and counts as a failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string messages(trim(readAll(errors.fd, 4096)));
        // Joins the lines so that the failure message stays on one.
        for (auto& ch : messages) {
            ch = ch == '\n' ? ' ' : ch;
        }
        // exec failing in the child looks like exit 127 on some systems.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && messages.empty()) {
            fail(ExitPlot, "cannot run gnuplot, which draws the plots (install it: apt-get install "
                           "gnuplot-nox, brew install gnuplot)");
        }
        fail(ExitPlot, "gnuplot could not draw " + imagePath + ": " +
                           (messages.empty() ? "it failed without a message" : messages.substr(0, 300)));
    }
    struct stat info;
    // An exit status of 0 alone is not taken as proof that an image was written.
    if (stat(imagePath.c_str(), &info) != 0 || info.st_size == 0) {
        fail(ExitPlot, "gnuplot wrote no image to " + imagePath);
    }
}

