/*
 * Pins down the helpers behind the simulator: parsing of numbers and lists, texts for messages and
 * files, the time grid of the steps, the CSV input table, the model description and the exit
 * statuses. Tests with many inputs loop over a table of cases and stream the case into the
 * assertion, so that a failure names its row. Error messages are compared as text, so rewording
 * one in the program means changing its case here. Two small helpers, readText and description,
 * build the CSV and XML inputs from strings.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "failure.h"
#include "fmu_files.h"
#include "input_table.h"
#include "model_description.h"
#include "step_grid.h"
#include "text.h"

namespace {

// Blanks around the number are allowed, but anything else left over refuses the whole text, as in
// "1.0x" or "1,5". The pair 1e-310 and 1e999 matters: C conversions may report a range error for
// both, yet the first is a valid subnormal number and only the second overflows.
TEST(ParseReal, AcceptsWholeFiniteNumbersOnly)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"1", true, 1.0},          {" -2.5e3 ", true, -2500.0}, {"+0.125", true, 0.125},
        {"1e-310", true, 1e-310},  {"", false, 0},              {"   ", false, 0},
        {"1.0x", false, 0},        {"abc", false, 0},           {"1,5", false, 0},
        {"nan", false, 0},         {"inf", false, 0},           {"1e999", false, 0},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        const auto value = parseReal(c.text);
        EXPECT_EQ(value.has_value(), c.ok) << "'" << c.text << "'";
        // Reads the value only when there is one, so a wrongly refused case fails the check above
        // without touching an empty optional.
        if (value && c.ok) {
            EXPECT_EQ(*value, c.value) << "'" << c.text << "'";
        }
    }
}

// Later equals signs belong to the value, so " k =1=2" gives k and "1=2", with the blanks around
// the name dropped. An empty value is legal, an empty name is not.
TEST(ParseAssignment, SplitsAtTheFirstEqualsSign)
{
    const auto plain = parseAssignment("m=2.5");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "m");
    EXPECT_EQ(plain->value, "2.5");
    const auto twice = parseAssignment(" k =1=2");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->name, "k");
    EXPECT_EQ(twice->value, "1=2");
    const auto empty = parseAssignment("F=");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->value, "");
    EXPECT_FALSE(parseAssignment("m"));
    EXPECT_FALSE(parseAssignment("=3"));
}

TEST(Texts, ListsFieldsAndNumbers)
{
    // Empty items vanish, so a doubled or trailing comma does no harm, and a list of blanks and
    // commas is empty.
    EXPECT_EQ(splitList(" x, v,,F "), (std::vector<std::string>{"x", "v", "F"}));
    EXPECT_TRUE(splitList(" , ").empty());
    // Quotes keep a comma inside a name, which array elements such as a[1,2] need; a quote in the
    // middle of an item is an error instead.
    EXPECT_EQ(splitList("\"a[1,2]\", b"), (std::vector<std::string>{"a[1,2]", "b"}));
    EXPECT_THROW(splitList("a\"b", "--record"), Failure);
    EXPECT_EQ(csvField("x"), "x");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(formatReal(0.1), "0.1");
    // formatReal has to be short for 0.1 and still lose nothing: the text of 1/3 must read back as
    // the very same double, hence the exact comparison.
    EXPECT_EQ(parseReal(formatReal(1.0 / 3.0)).value(), 1.0 / 3.0);
    // The percent sign itself becomes %25, and ü becomes one escape for each of its two UTF-8
    // bytes, while slashes stay as they are.
    EXPECT_EQ(fileUri("/tmp/a b/r%s/ü"), "file:///tmp/a%20b/r%25s/%C3%BC");
}

TEST(Texts, ReadsIntegersBooleansAndAmounts)
{
    EXPECT_EQ(parseInteger(" -12 "), -12);
    EXPECT_EQ(parseInteger("+7"), 7);
    // The largest 32-bit signed integer passes and the next number, in the list below, is refused
    // rather than wrapped.
    EXPECT_EQ(parseInteger("2147483647"), 2147483647);
    for (const char* bad : {"", "1.5", "2147483648", "+-1", "1e3", "0x10", "one"}) {
        EXPECT_FALSE(parseInteger(bad)) << bad;
    }
    EXPECT_EQ(parseBoolean("true"), true);
    EXPECT_EQ(parseBoolean(" 0"), false);
    EXPECT_FALSE(parseBoolean("yes"));
    EXPECT_FALSE(parseBoolean("TRUE"));
    EXPECT_EQ(parseAmount("1000"), 1000u);
    EXPECT_EQ(parseAmount("2K"), 2048u);
    // The suffixes are powers of 1024, so 3G is 3221225472. That no longer fits 32 bits, hence the
    // ULL in the expected value.
    EXPECT_EQ(parseAmount("3G"), 3ULL << 30);
    // In the last text the digits alone fit 64 bits, but 17179869184 is 2^34 and G multiplies by
    // 2^30. The product, 2^64, is one too large, so the multiplication needs its own overflow
    // check besides the one on the digits.
    for (const char* bad : {"", "G", "-1", "1.5M", "99999999999999999999", "17179869184G"}) {
        EXPECT_FALSE(parseAmount(bad)) << bad;
    }
}

TEST(Texts, QuotesOnlyAShortPrefixOfOutsideTexts)
{
    EXPECT_EQ(shown("abc"), "abc");
    // Control characters come out as visible \x escapes, so quoted outside text cannot break a
    // message into several lines.
    EXPECT_EQ(shown("a\nb\x01"), "a\\x0ab\\x01");
    // Fifty million bytes go in and forty come out; the number in brackets is the size of the full
    // text in bytes, not of the part cut off.
    const std::string huge(50 * 1000 * 1000, 'x');
    const std::string message = shown(huge);
    EXPECT_EQ(message, std::string(40, 'x') + "... (50000000 bytes)");
    // A cut never splits a UTF-8 character.
    EXPECT_EQ(shown(std::string(39, 'x') + "\xc3\xbc" + "y"), std::string(39, 'x') + "... (42 bytes)");
}

// addNamed takes a function instead of a finished string, so that a list of 200000 items costs ten
// strings and a counter. The counter built records how often that function was called.
TEST(Texts, AListInAMessageNamesTheFirstTenAndCountsTheRest)
{
    const auto listOf = [](int count) {
        NamedList list;
        int built = 0;
        for (int i = 0; i < count; ++i) {
            addNamed(list, [&] {
                ++built;
                return "v" + std::to_string(i);
            });
        }
        // For 11 items exactly ten calls are expected: the eleventh is counted in the list but its
        // text is never made.
        EXPECT_EQ(built, std::min(count, 10)) << "items built that are not named";
        return namedText(list, "none");
    };
    EXPECT_EQ(listOf(0), "none");
    EXPECT_EQ(listOf(2), "v0, v1");
    EXPECT_EQ(listOf(10), "v0, v1, v2, v3, v4, v5, v6, v7, v8, v9");
    EXPECT_EQ(listOf(11), "v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 and 1 more");
    EXPECT_EQ(listOf(200000), "v0, v1, v2, v3, v4, v5, v6, v7, v8, v9 and 199990 more");
}

// The result has to work as a single file name. Separators, blanks and colons become underscores,
// and so does each byte outside ASCII, which is why ä yields two. A leading dot or dash is
// replaced as well, so the name is neither hidden nor read as an option; for "../../x" only the
// first dot is leading, and the others stay.
TEST(Texts, MakesModelNamesPlainFileNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"MassSpringDamper", "MassSpringDamper"},
        {"Modelica.Blocks.PID", "Modelica.Blocks.PID"},
        {"../../x", "_._.._x"},
        {"/tmp/x", "_tmp_x"},
        {"..", "_."},
        {"-rf", "_rf"},
        {"a\\b c:d", "a_b_c_d"},
        {"W\xc3\xa4rme", "W__rme"},
    };
    for (const auto& [name, file] : cases) {
        EXPECT_EQ(plainFileName(name), file) << name;
    }
    // Long names are cut at 200 characters, which leaves room for an extension below the usual
    // limit of 255 bytes.
    EXPECT_EQ(plainFileName(std::string(5000, 'a')).size(), 200u);
}

// The count is the number of steps, so a grid has count + 1 points. A plain division will not do:
// for 0.1 it must be rounded to 10, while 1/0.3 is about 3.33 and needs a fourth, shorter step.
// Equal start and stop give a valid grid with no steps.
TEST(StepGrid, EndsExactlyAtStopWithoutDrift)
{
    struct Case {
        double start, stop, step;
        std::int64_t count;
    };
    const Case cases[] = {
        {0.0, 1.0, 0.1, 10},        // 1/0.1 is 9.999999999999998 in doubles
        {0.0, 10.0, 1e-4, 100000},
        {0.0, 1.0, 0.3, 4},         // last step 0.1
        {2.0, 2.0, 0.5, 0},
        {-1.0, 1.0, 0.5, 4},
        {0.0, 1.0, 2.0, 1},         // one step, shortened to 1
    };
    for (const auto& c : cases) {
        std::string why;
        const auto grid = makeStepGrid(c.start, c.stop, c.step, why);
        ASSERT_TRUE(grid) << why;
        EXPECT_EQ(grid->count, c.count) << c.start << ".." << c.stop << " by " << c.step;
        // Compared exactly: the last point is the stop time itself, not a product that rounding
        // may have moved.
        EXPECT_EQ(gridTime(*grid, grid->count), c.stop);
        EXPECT_EQ(gridTime(*grid, 0), c.start);
        for (std::int64_t i = 0; i < grid->count; ++i) {
            // Strictly rising points mean that no step has zero length, not even the last,
            // shortened one.
            ASSERT_LT(gridTime(*grid, i), gridTime(*grid, i + 1));
        }
        if (c.count > 1) {
            const auto i = c.count / 2;
            // Inner points come from one multiplication rather than repeated addition, so errors
            // do not pile up. The expected value has to use the same expression, because the
            // comparison is exact; for ten steps of 0.1 it checks point 5. A grid of one step has
            // no inner point and is skipped.
            EXPECT_EQ(gridTime(*grid, i), c.start + static_cast<double>(i) * c.step);
        }
    }
}

// endAtLastWholeStep changes the grid in place and returns whether it dropped a shortened last
// step. From 0 to 1.1 by 0.25 there is room for 4.4 steps, so 4 remain and the run ends at 1.0.
// When not one whole step fits, the count is 0 and the end equals the start.
TEST(StepGrid, AFixedStepGridEndsAtTheLastWholeStep)
{
    struct Case {
        double start, stop, step;
        bool cut;
        std::int64_t count;
        double last;
    };
    const Case cases[] = {
        {0.0, 1.1, 0.25, true, 4, 1.0},
        {0.0, 1.0, 0.1, false, 10, 1.0}, // on the grid up to rounding
        {1.0, 1.2, 0.25, true, 0, 1.0},  // not one whole step
        {0.0, 1.0, 0.3, true, 3, 0.0 + 3 * 0.3},
    };
    for (const auto& c : cases) {
        std::string why;
        auto grid = makeStepGrid(c.start, c.stop, c.step, why);
        ASSERT_TRUE(grid) << why;
        EXPECT_EQ(endAtLastWholeStep(*grid), c.cut) << c.stop << " by " << c.step;
        EXPECT_EQ(grid->count, c.count);
        EXPECT_EQ(gridTime(*grid, grid->count), c.last);
    }
    std::string why;
    const auto grid = makeStepGrid(0.0, 1.0, 0.1, why);
    // 0.3/0.1 also comes out slightly below 3, so the test for a whole multiple has to allow for
    // rounding. 0.25 would be two and a half steps and 0.05 half a step, and both are refused.
    EXPECT_TRUE(wholeStepsOf(*grid, 0.3));
    EXPECT_TRUE(wholeStepsOf(*grid, 0.1));
    EXPECT_FALSE(wholeStepsOf(*grid, 0.25));
    EXPECT_FALSE(wholeStepsOf(*grid, 0.05));
}

TEST(StepGrid, RefusesImpossibleRuns)
{
    // NaN needs care because every ordered comparison with it is false. The last case asks for
    // 1e18 steps, which would still fit the 64-bit count but is refused all the same.
    const double cases[][3] = {{0, 1, 0}, {0, 1, -0.1}, {0, 1, NAN}, {1, 0, 0.1}, {0, 1e9, 1e-9}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(makeStepGrid(c[0], c[1], c[2], why)) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_FALSE(why.empty());
    }
}

// The name "in.csv" is what the expected messages begin with.
InputTable readText(const std::string& text)
{
    std::istringstream in(text);
    return readInputTable(in, "in.csv");
}

TEST(InputTable, ReadsHeaderAndRows)
{
    // A byte-order mark and a blank after a quoted name are no part of it.
    const auto marked = readText("\xEF\xBB\xBFtime,\"F\" \n0,1\n");
    EXPECT_EQ(marked.names, (std::vector<std::string>{"F"}));
    // Covers several liberties at once: a quoted header name, blanks around names and cells, a
    // carriage return at the line end, an empty line and a repeated time.
    const auto table = readText("\"time\", F ,G\r\n0,1,2\n\n0.5, 3 ,4\n0.5,5,6\n");
    EXPECT_EQ(table.names, (std::vector<std::string>{"F", "G"}));
    EXPECT_EQ(table.times, (std::vector<double>{0.0, 0.5, 0.5}));
    // The cells lie row after row in one flat list without the time, so with two names the second
    // row starts at index 2. They stay text here.
    EXPECT_EQ(table.cells, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(table.lines, (std::vector<std::size_t>{2, 4, 5}));
}

// A doubled quote inside quotes stands for one quote, and a trailing comma makes one more, empty
// field. Blanks count inside the quotes and are dropped outside them. Quoted fields cannot run
// over a line end.
TEST(InputTable, SplitsQuotedFieldsAndRefusesMalformedQuoting)
{
    struct Case {
        const char* line;
        std::vector<std::string> fields; // empty: refused
        const char* why;
    };
    const Case cases[] = {
        {"a,b", {"a", "b"}, ""},
        {" \"a, b\" , c", {"a, b", "c"}, ""},
        {"\"say \"\"hi\"\"\",", {"say \"hi\"", ""}, ""},
        {"\"\",x\r", {"", "x"}, ""},
        {"1,\"open", {}, "field 2: a quote is not closed on this line"},
        {"\"a\"b,c", {}, "field 1: text after the closing quote"},
        {"1,a\"b", {}, "field 2: a quote inside an unquoted field"},
        {"\"", {}, "field 1: a quote is not closed on this line"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> fields;
        std::string why;
        const bool ok = splitCsvLine(c.line, fields, why);
        // An empty list of fields marks a refused line, so an accepted case must list at least one
        // field, even if that field is empty.
        EXPECT_EQ(ok, !c.fields.empty()) << c.line;
        if (ok) {
            EXPECT_EQ(fields, c.fields) << c.line;
        } else {
            EXPECT_EQ(why, c.why) << c.line;
        }
    }
}

// Messages give the line of the file and, for quoting, the field, both counted from 1. Times may
// repeat but never fall back, so only the row at 0.5 after 1 is refused, not an equal one.
TEST(InputTable, RefusesMalformedFilesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "in.csv: empty; expected a header 'time,<input>,...' and rows"},
        {"time,F\n", "in.csv: a header but no rows"},
        {"t,F\n0,1\n", "in.csv, line 1: the first column must be 'time', not 't'"},
        {"time\n0\n", "in.csv, line 1: no input columns after 'time'"},
        {"time,F\n0,1\n1\n", "in.csv, line 3: 1 fields, the header has 2"},
        {"time,F\n0,1,2\n", "in.csv, line 2: 3 fields, the header has 2"},
        {"time,F\n0,1\n1,\"2\n", "in.csv, line 3: field 2: a quote is not closed on this line"},
        {"time,\"F\"G\n0,1\n", "in.csv, line 1: field 2: text after the closing quote"},
        {"time,F\nx,1\n", "in.csv, line 2: time 'x' is not a number"},
        {"time,F\n1,1\n0.5,2\n", "in.csv, line 3: time 0.5 is earlier than the row before"},
    };
    for (const auto& c : cases) {
        try {
            readText(c.text);
            // Reached only if readText did not throw; it records the failure and lets the loop go
            // on to the other cases.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitUsage);
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

// rowAt picks the last row whose time is not after t, so at 2.0 the second of the two rows, index
// 2, wins. Before the first row it falls back to row 0. A time within rounding of a row counts as
// reaching it: 2 - 1e-15 gives row 2, 1.999 still row 0.
TEST(InputTable, HoldsEachRowUntilTheNext)
{
    const auto table = readText("time,F\n1,10\n2,20\n2,25\n4,40\n");
    struct Case {
        double t;
        std::size_t row;
    };
    const Case cases[] = {{0.0, 0}, {1.0, 0}, {1.5, 0}, {2.0, 2}, {3.999, 2},
                          {4.0, 3}, {9.0, 3}, {2.0 - 1e-15, 2}, {1.999, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(rowAt(table, c.t), c.row) << "t=" << c.t;
    }
    // Passing row 2 as the third argument gives the same row that the search finds without it.
    EXPECT_EQ(rowAt(table, 3.0, 2), 2u);
}

// Between two rows the value lies on the straight line: at 3.5 it is 25 + 0.75 * (45 - 25) = 40.
// Outside the table the first or last value is held. At the repeated time 2 the ramp ends at 20
// and the new one starts at 25.
TEST(InputTable, InterpolatesBetweenRowsAndJumpsAtRepeatedTimes)
{
    const auto table = readText("time,F\n1,10\n2,20\n2,25\n4,45\n");
    const std::vector<double> column = {10, 20, 25, 45};
    struct Case {
        double t;
        double value;
        double next; // the next row time after t
    };
    // Infinity is what nextRowTime returns once no row lies ahead, so a caller can take the
    // smaller of two times without a special case.
    const double never = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 10, 1},   {1.0, 10, 2},  {1.5, 15, 2},     {2.0 - 1e-15, 25, 4}, {2.0, 25, 4},
        {3.0, 35, 4},   {3.5, 40, 4},  {4.0, 45, never}, {9.0, 45, never},
    };
    for (const auto& c : cases) {
        // The row found by rowAt is handed to both functions, and it has to belong to the same t.
        const auto row = rowAt(table, c.t);
        EXPECT_DOUBLE_EQ(interpolateAt(table, column, c.t, row), c.value) << "t=" << c.t;
        EXPECT_EQ(nextRowTime(table, c.t, row), c.next) << "t=" << c.t;
    }
    // Just before the jump the ramp toward the first row of the pair holds.
    EXPECT_NEAR(interpolateAt(table, column, 1.999, rowAt(table, 1.999)), 19.99, 1e-9);
}

std::string description(const std::string& body, const std::string& version = "2.0")
{
    return "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"" + version +
           "\" modelName=\"M\" guid=\"{G}\">" + body + "</fmiModelDescription>";
}

// The least a description needs to offer co-simulation; cases without it test that requirement
// itself.
const char* const coSim = "<CoSimulation modelIdentifier=\"lib\"/>";

TEST(ModelDescription, ReadsVariablesAndExperiment)
{
    const auto model = parseModelDescription(
        description(std::string(coSim) +
                    "<DefaultExperiment startTime=\"0.5\" stopTime=\"3\"/><ModelVariables>"
                    "<ScalarVariable name=\"x\" valueReference=\"0\" causality=\"output\"><Real/></ScalarVariable>"
                    "<ScalarVariable name=\"m\" valueReference=\"5\" causality=\"parameter\" variability=\"fixed\">"
                    "<Real start=\"1.5\"/></ScalarVariable>"
                    "<ScalarVariable name=\"n\" valueReference=\"6\"><Integer start=\"2\"/></ScalarVariable>"
                    "</ModelVariables>"),
        "md");
    EXPECT_EQ(model.modelIdentifier, "lib");
    EXPECT_EQ(model.guid, "{G}");
    EXPECT_EQ(model.experiment.startTime, 0.5);
    EXPECT_EQ(model.experiment.stopTime, 3.0);
    // Attributes that are absent leave an empty optional instead of a default, so a caller can
    // tell "not given" from zero.
    EXPECT_FALSE(model.experiment.stepSize);
    ASSERT_EQ(model.variables.size(), 3u);
    EXPECT_EQ(model.variables[0].causality, Causality::Output);
    EXPECT_FALSE(model.variables[0].start);
    EXPECT_EQ(model.variables[1].valueReference, 5u);
    EXPECT_EQ(model.variables[1].start, 1.5);
    EXPECT_EQ(model.variables[1].variability, "fixed");
    EXPECT_EQ(model.variables[2].type, VariableType::Integer);
    // Neither causality nor start needs to be given; FMI 2.0 makes local the default causality.
    EXPECT_EQ(model.variables[2].causality, Causality::Local);
    // Compares addresses: findVariable returns a pointer into the model's own list, so it lives
    // only as long as the model and its vector stay unchanged.
    EXPECT_EQ(findVariable(model, "m"), &model.variables[1]);
    EXPECT_EQ(findVariable(model, "q"), nullptr);
}

// Every refusal carries the exit code for a bad FMU and the place in the XML. The modelIdentifier
// cases matter beyond spelling: FMI derives the name of the shared library from it, so one holding
// "../" could lead out of the unpacked FMU.
TEST(ModelDescription, RefusesWhatCannotBeSimulated)
{
    // Closes the elements that a case opens, so that such a case is well-formed XML and fails for
    // the one reason it is about.
    const std::string real = "<Real/></ScalarVariable></ModelVariables>";
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {"<fmiModelDescription", "md: modelDescription.xml:1: does not parse as XML: "},
        {"<other/>", "md: modelDescription.xml:1: the root element is 'other', not fmiModelDescription"},
        {description(coSim, "1.0"), "md: modelDescription.xml:1: fmiVersion is '1.0', not '2.0'"},
        {description("<ModelExchange modelIdentifier=\"lib\"/>"),
         "md: modelDescription.xml:1: no CoSimulation element: the FMU does not offer co-simulation"},
        {description("<CoSimulation/>"), "md: modelDescription.xml:1: CoSimulation has no modelIdentifier"},
        {description(std::string(coSim) + "<DefaultExperiment stopTime=\"soon\"/>"),
         "md: modelDescription.xml:1: DefaultExperiment stopTime='soon' is not a number"},
        {description(std::string(coSim) + "<ModelVariables><ScalarVariable name=\"x\">" + real),
         "md: modelDescription.xml:1: variable 'x': no valueReference"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\" causality=\"inside\">" + real),
         "md: modelDescription.xml:1: variable 'x': unknown causality 'inside'"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"></ScalarVariable></ModelVariables>"),
         "md: modelDescription.xml:1: variable 'x': no type element (Real, Integer, Boolean, String or Enumeration)"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"><Real start=\"1..\"/>"
                     "</ScalarVariable></ModelVariables>"),
         "md: modelDescription.xml:1: variable 'x': start '1..' is not a valid Real value"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"><Real/></ScalarVariable>"
                     "<ScalarVariable name=\"x\" valueReference=\"1\">" + real),
         "md: modelDescription.xml:1: variable 'x': the name is used twice"},
        {description("<CoSimulation modelIdentifier=\"../../../tmp/evil\"/>"),
         "md: modelDescription.xml:1: CoSimulation modelIdentifier '../../../tmp/evil' is not a C identifier"},
        {description("<CoSimulation modelIdentifier=\"1lib\"/>"), "md: modelDescription.xml:1: CoSimulation modelIdentifier '1lib' is not a C identifier"},
        {description("<CoSimulation modelIdentifier=\"lib.so\"/>"),
         "md: modelDescription.xml:1: CoSimulation modelIdentifier 'lib.so' is not a C identifier"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\" initial=\"maybe\">" + real),
         "md: modelDescription.xml:1: variable 'x': unknown initial 'maybe'"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\" variability=\"often\">" +
                     real),
         "md: modelDescription.xml:1: variable 'x': unknown variability 'often'"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"n\" valueReference=\"0\"><Integer start=\"1.5\"/>"
                     "</ScalarVariable></ModelVariables>"),
         "md: modelDescription.xml:1: variable 'n': start '1.5' is not a valid Integer value"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"b\" valueReference=\"0\"><Boolean start=\"yes\"/>"
                     "</ScalarVariable></ModelVariables>"),
         "md: modelDescription.xml:1: variable 'b': start 'yes' is not a valid Boolean value"},
    };
    for (const auto& c : cases) {
        try {
            parseModelDescription(c.xml, "md");
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitBadFmu);
            // Only the beginning is compared, because the first case ends in the XML parser's own
            // wording, which is not pinned down here.
            EXPECT_EQ(failure.message.substr(0, c.message.size()), c.message) << failure.message;
        }
    }
}

// 4294967295 is 2^32 - 1 and passes; one more is refused instead of wrapping to 0, which would
// silently address another variable. Leading zeros, a plus sign and outer blanks are accepted,
// while hexadecimal is not.
TEST(ModelDescription, ValueReferencesAreUnsigned32BitNumbers)
{
    struct Case {
        const char* text;
        bool ok;
        fmi2ValueReference value;
    };
    const Case cases[] = {
        {"0", true, 0},           {"4294967295", true, 4294967295u}, {" +12 ", true, 12},
        {"0000000000007", true, 7}, {"-1", false, 0},                {"4294967296", false, 0},
        {"99999999999", false, 0}, {"1.5", false, 0},                {"", false, 0},
        {"0x10", false, 0},       {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        const std::string xml = description(std::string(coSim) +
                                            "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"" +
                                            c.text + "\"><Real/></ScalarVariable></ModelVariables>");
        try {
            const auto model = parseModelDescription(xml, "md");
            // An accepted text lands here and a refused one in the handler below; each side checks
            // the flag, so neither outcome goes unnoticed.
            EXPECT_TRUE(c.ok) << "accepted '" << c.text << "'";
            EXPECT_EQ(model.variables.at(0).valueReference, c.value);
        } catch (const Failure& failure) {
            EXPECT_FALSE(c.ok) << "refused '" << c.text << "': " << failure.message;
            EXPECT_EQ(failure.code, ExitBadFmu);
            EXPECT_EQ(failure.message,
                      "md: modelDescription.xml:1: variable 'x': valueReference '" + std::string(c.text) +
                          "' is not an unsigned 32-bit number");
        }
    }
}

TEST(ModelDescription, ReadsStartsOfEveryTypeAndTheDefaultInitial)
{
    const auto model = parseModelDescription(
        description(std::string(coSim) +
                    "<DefaultExperiment tolerance=\"1e-6\"/><ModelVariables>"
                    "<ScalarVariable name=\"h\" valueReference=\"0\" causality=\"output\" initial=\"exact\">"
                    "<Real start=\"1\" unit=\"m\"/></ScalarVariable>"
                    "<ScalarVariable name=\"y\" valueReference=\"1\" causality=\"output\"><Integer/></ScalarVariable>"
                    "<ScalarVariable name=\"p\" valueReference=\"2\" causality=\"parameter\" variability=\"fixed\">"
                    "<Boolean start=\"true\"/></ScalarVariable>"
                    "<ScalarVariable name=\"s\" valueReference=\"3\" causality=\"input\"><String start=\"a b\"/>"
                    "</ScalarVariable>"
                    "<ScalarVariable name=\"c\" valueReference=\"4\" variability=\"constant\"><Enumeration "
                    "declaredType=\"E\" start=\"2\"/></ScalarVariable>"
                    "</ModelVariables>"),
        "md");
    EXPECT_EQ(model.experiment.tolerance, 1e-6);
    const auto& v = model.variables;
    ASSERT_EQ(v.size(), 5u);
    // The start value is kept as written besides any parsed number, which serves the types that
    // have no real value, such as Boolean and String.
    EXPECT_EQ(v[0].startText, "1");
    EXPECT_EQ(v[0].unit, "m");
    EXPECT_EQ(v[2].startText, "true");
    EXPECT_EQ(v[3].startText, "a b");
    EXPECT_EQ(v[4].type, VariableType::Enumeration);
    // In the order of the variables above. With no initial given, the output y counts as
    // calculated, the fixed parameter p and the constant c as exact, and the input s has none, as
    // FMI 2.0 lays down.
    const char* initials[] = {"exact", "calculated", "exact", "", "exact"};
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(effectiveInitial(v[i]), initials[i]) << v[i].name;
    }
}

// The function returns the reason for a refusal, or an empty text if the variable may be set.
// Being constant or independent outweighs initial, so the constant parameter is refused although
// its initial is exact. An omitted initial is judged by its default: an output without one counts
// as calculated.
TEST(ModelDescription, SettableBeforeInitializationByFmiRules)
{
    struct Case {
        Causality causality;
        const char* variability;
        const char* initial;
        const char* refusal; // empty: may be set
    };
    const char* const rule = "before initialization FMI 2.0 lets a host set only inputs and variables with "
                             "initial exact or approx";
    const Case cases[] = {
        {Causality::Parameter, "fixed", "", ""},
        {Causality::Parameter, "tunable", "exact", ""},
        {Causality::Input, "continuous", "", ""},
        {Causality::Input, "discrete", "", ""},
        {Causality::Output, "continuous", "exact", ""},
        {Causality::Output, "continuous", "approx", ""},
        {Causality::Local, "fixed", "approx", ""},
        {Causality::Output, "continuous", "", "has causality output and initial calculated; "},
        {Causality::Output, "discrete", "calculated", "has causality output and initial calculated; "},
        {Causality::Local, "continuous", "", "has causality local and initial calculated; "},
        {Causality::CalculatedParameter, "fixed", "", "has causality calculatedParameter and initial calculated; "},
        {Causality::Output, "constant", "", "is a constant; FMI 2.0 lets a host set no constant"},
        {Causality::Parameter, "constant", "exact", "is a constant; FMI 2.0 lets a host set no constant"},
        {Causality::Independent, "continuous", "", "is the independent variable; FMI 2.0 lets no host set it"},
    };
    for (const auto& c : cases) {
        ModelVariable variable;
        variable.causality = c.causality;
        variable.variability = c.variability;
        variable.initial = c.initial;
        std::string expected = c.refusal;
        // A refusal ending in "; " goes on with the shared rule, while those for constants and the
        // independent variable are complete. The size test also protects the compare: on an empty
        // text size() - 2 would wrap to a huge position and throw.
        if (expected.size() > 2 && expected.compare(expected.size() - 2, 2, "; ") == 0) {
            expected += rule;
        }
        EXPECT_EQ(whyNotSettableBeforeInitialization(variable), expected)
            << causalityName(c.causality) << " " << c.variability << " " << c.initial;
    }
}

} // namespace

namespace {

// exitStatusOf runs a command and turns its end into a status: a normal return is success, a
// Failure gives its own code, and std::bad_alloc the one for memory. The exception must not
// escape, or the test itself would fail.
TEST(ExitStatus, EveryFailureOfEveryCommandLeavesThroughOnePath)
{
    EXPECT_EQ(exitStatusOf([] {}), ExitSuccess);
    EXPECT_EQ(exitStatusOf([] { fail(ExitBadFmu, "x"); }), ExitBadFmu);
    EXPECT_EQ(exitStatusOf([] { throw std::bad_alloc(); }), ExitOutOfMemory);
    // --help lists a status with its meaning from the one table.
    const auto help = exitStatusHelp({ExitTimeout, ExitOutOfMemory});
    // The numbers 5 and 8 are spelled out on purpose: scripts may depend on them, so renumbering
    // the statuses should break a test.
    EXPECT_EQ(help, "Exit status:\n  5    --timeout passed; the rows so far are kept\n  8    out of memory");
}

// A suggestion is made for a difference in case, two swapped letters, a missing letter or a short
// surplus ending. For "y" there is none although "x" is a single change away, since two such names
// share nothing; an empty result means no suggestion.
TEST(ModelDescription, NearestNamesAreTypingSlipsOnly)
{
    const std::vector<std::string> names = {"kp", "level", "gain", "x", "mass"};
    const std::pair<const char*, const char*> cases[] = {
        {"Kp", "kp"}, {"levle", "level"}, {"gian", "gain"}, {"lvel", "level"}, {"y", ""}, {"speed", ""},
        {"masses", "mass"}, {"zzzz", ""},
    };
    for (const auto& [name, nearest] : cases) {
        EXPECT_EQ(nearestName(name, names), nearest) << name;
    }
}

TEST(ModelDescription, ANulInTheDescriptionIsRefusedNotCut)
{
    const std::pair<std::string, std::string> cases[] = {
        {"&#0;", "the character reference &#0; stands for NUL"},
        {"&#x00;", "the character reference &#x00; stands for NUL"},
        {std::string(1, '\0'), "a NUL byte"},
    };
    for (const auto& [nul, message] : cases) {
        // Adding std::string pieces keeps a raw NUL in the middle; code that took the text as a C
        // string would stop there and see a shorter document.
        const std::string xml = description(std::string(coSim) + "<ModelVariables><ScalarVariable name=\"x" + nul +
                                            "y\" valueReference=\"0\"><Real/></ScalarVariable></ModelVariables>");
        try {
            parseModelDescription(xml, "md");
            ADD_FAILURE() << "accepted " << message;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitBadFmu);
            EXPECT_NE(failure.message.find("md: modelDescription.xml:1: " + message), std::string::npos)
                << failure.message;
        }
    }
    // "&#10;" is a line break, no NUL.
    EXPECT_NO_THROW(parseModelDescription(description(coSim + std::string("<ModelVariables><ScalarVariable "
                                                                          "name=\"a&#10;\" valueReference=\"0\">"
                                                                          "<Real/></ScalarVariable></ModelVariables>")),
                                          "md"));
}

} // namespace
