#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "failure.h"
#include "fmu_files.h"
#include "input_table.h"
#include "model_description.h"
#include "step_grid.h"
#include "text.h"

namespace {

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
        if (value && c.ok) {
            EXPECT_EQ(*value, c.value) << "'" << c.text << "'";
        }
    }
}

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
    EXPECT_EQ(splitList(" x, v,,F "), (std::vector<std::string>{"x", "v", "F"}));
    EXPECT_TRUE(splitList(" , ").empty());
    EXPECT_EQ(csvField("x"), "x");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(formatReal(0.1), "0.1");
    EXPECT_EQ(parseReal(formatReal(1.0 / 3.0)).value(), 1.0 / 3.0);
    EXPECT_EQ(fileUri("/tmp/a b/r%s/ü"), "file:///tmp/a%20b/r%25s/%C3%BC");
}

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
        EXPECT_EQ(gridTime(*grid, grid->count), c.stop);
        EXPECT_EQ(gridTime(*grid, 0), c.start);
        for (std::int64_t i = 0; i < grid->count; ++i) {
            ASSERT_LT(gridTime(*grid, i), gridTime(*grid, i + 1));
        }
        if (c.count > 1) {
            const auto i = c.count / 2;
            EXPECT_EQ(gridTime(*grid, i), c.start + static_cast<double>(i) * c.step);
        }
    }
}

TEST(StepGrid, RefusesImpossibleRuns)
{
    const double cases[][3] = {{0, 1, 0}, {0, 1, -0.1}, {0, 1, NAN}, {1, 0, 0.1}, {0, 1e9, 1e-9}};
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(makeStepGrid(c[0], c[1], c[2], why)) << c[0] << " " << c[1] << " " << c[2];
        EXPECT_FALSE(why.empty());
    }
}

InputTable readText(const std::string& text)
{
    std::istringstream in(text);
    return readInputTable(in, "in.csv");
}

TEST(InputTable, ReadsHeaderAndRows)
{
    const auto table = readText("\"time\", F ,G\r\n0,1,2\n\n0.5, 3 ,4\n0.5,5,6\n");
    EXPECT_EQ(table.names, (std::vector<std::string>{"F", "G"}));
    EXPECT_EQ(table.times, (std::vector<double>{0.0, 0.5, 0.5}));
    EXPECT_EQ(table.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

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
        {"time,F\n0,one\n", "in.csv, line 2: F 'one' is not a number"},
        {"time,F\nx,1\n", "in.csv, line 2: time 'x' is not a number"},
        {"time,F\n1,1\n0.5,2\n", "in.csv, line 3: time 0.5 is earlier than the row before"},
    };
    for (const auto& c : cases) {
        try {
            readText(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitUsage);
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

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
    EXPECT_EQ(rowAt(table, 3.0, 2), 2u);
}

std::string description(const std::string& body, const std::string& version = "2.0")
{
    return "<?xml version=\"1.0\"?><fmiModelDescription fmiVersion=\"" + version +
           "\" modelName=\"M\" guid=\"{G}\">" + body + "</fmiModelDescription>";
}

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
    EXPECT_FALSE(model.experiment.stepSize);
    ASSERT_EQ(model.variables.size(), 3u);
    EXPECT_EQ(model.variables[0].causality, Causality::Output);
    EXPECT_FALSE(model.variables[0].start);
    EXPECT_EQ(model.variables[1].valueReference, 5u);
    EXPECT_EQ(model.variables[1].start, 1.5);
    EXPECT_EQ(model.variables[1].variability, "fixed");
    EXPECT_EQ(model.variables[2].type, VariableType::Integer);
    EXPECT_EQ(model.variables[2].causality, Causality::Local);
    EXPECT_EQ(findVariable(model, "m"), &model.variables[1]);
    EXPECT_EQ(findVariable(model, "q"), nullptr);
}

TEST(ModelDescription, RefusesWhatCannotBeSimulated)
{
    const std::string real = "<Real/></ScalarVariable></ModelVariables>";
    struct Case {
        std::string xml;
        std::string message;
    };
    const Case cases[] = {
        {"<fmiModelDescription", "md does not parse: "},
        {"<other/>", "md: the root element is not fmiModelDescription"},
        {description(coSim, "1.0"), "md: fmiVersion is '1.0'; bvfmu-sim runs FMI 2.0 FMUs only"},
        {description("<ModelExchange modelIdentifier=\"lib\"/>"),
         "md: the FMU does not support co-simulation (no CoSimulation element)"},
        {description("<CoSimulation/>"), "md: the CoSimulation element has no modelIdentifier"},
        {description(std::string(coSim) + "<DefaultExperiment stopTime=\"soon\"/>"),
         "md: DefaultExperiment: stopTime=\"soon\" is not a number"},
        {description(std::string(coSim) + "<ModelVariables><ScalarVariable name=\"x\">" + real),
         "md: variable 'x' has no valid valueReference"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\" causality=\"inside\">" + real),
         "md: variable 'x' has an unknown causality 'inside'"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"></ScalarVariable></ModelVariables>"),
         "md: variable 'x' has no type element (Real, Integer, Boolean, String, Enumeration)"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"><Real start=\"1..\"/>"
                     "</ScalarVariable></ModelVariables>"),
         "md: variable 'x': start=\"1..\" is not a number"},
        {description(std::string(coSim) +
                     "<ModelVariables><ScalarVariable name=\"x\" valueReference=\"0\"><Real/></ScalarVariable>"
                     "<ScalarVariable name=\"x\" valueReference=\"1\">" + real),
         "md: variable 'x' is defined twice"},
    };
    for (const auto& c : cases) {
        try {
            parseModelDescription(c.xml, "md");
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitBadFmu);
            EXPECT_EQ(failure.message.substr(0, c.message.size()), c.message) << failure.message;
        }
    }
}

} // namespace
