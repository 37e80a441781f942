// Tables of the checks behind `bvfmu-sim validate`, `info` and `plot`, run
// on small model descriptions: a valid one, and copies with one fault each.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "failure.h"
#include "info.h"
#include "plot.h"
#include "text.h"
#include "validate.h"

namespace {

// Every kind of variable FMI 2.0 has, each in a valid combination. Index:
// 1 x, 2 n, 3 u, 4 k, 5 mode, 6 h, 7 der(h), 8 c, 9 on.
const std::string validDescription = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<fmiModelDescription fmiVersion="2.0" modelName="M" guid="{G}" variableNamingConvention="flat">
  <CoSimulation modelIdentifier="m_1" canHandleVariableCommunicationStepSize="true"/>
  <UnitDefinitions>
    <Unit name="m"><DisplayUnit name="mm" factor="1000"/></Unit>
  </UnitDefinitions>
  <TypeDefinitions>
    <SimpleType name="Length"><Real unit="m"/></SimpleType>
    <SimpleType name="Mode"><Enumeration><Item name="off" value="1"/><Item name="on" value="2"/></Enumeration></SimpleType>
  </TypeDefinitions>
  <DefaultExperiment startTime="0" stopTime="1" stepSize="0.1"/>
  <ModelVariables>
    <ScalarVariable name="x" valueReference="0" causality="output"><Real unit="m" displayUnit="mm"/></ScalarVariable>
    <ScalarVariable name="n" valueReference="0" causality="output" variability="discrete"><Integer/></ScalarVariable>
    <ScalarVariable name="u" valueReference="1" causality="input"><Real declaredType="Length" start="0"/></ScalarVariable>
    <ScalarVariable name="k" valueReference="2" causality="parameter" variability="fixed"><Real start="1" min="0" max="10"/></ScalarVariable>
    <ScalarVariable name="mode" valueReference="1" causality="parameter" variability="tunable"><Enumeration declaredType="Mode" start="1"/></ScalarVariable>
    <ScalarVariable name="h" valueReference="3" initial="exact"><Real start="1"/></ScalarVariable>
    <ScalarVariable name="der(h)" valueReference="4"><Real derivative="6"/></ScalarVariable>
    <ScalarVariable name="c" valueReference="5" causality="calculatedParameter" variability="fixed"><Real/></ScalarVariable>
    <ScalarVariable name="on" valueReference="0" causality="output" variability="discrete"><Boolean/></ScalarVariable>
  </ModelVariables>
  <ModelStructure>
    <Outputs>
      <Unknown index="1" dependencies="3" dependenciesKind="dependent"/>
      <Unknown index="2"/>
      <Unknown index="9"/>
    </Outputs>
    <Derivatives><Unknown index="7"/></Derivatives>
    <InitialUnknowns>
      <Unknown index="1"/><Unknown index="2"/><Unknown index="7"/><Unknown index="8"/><Unknown index="9"/>
    </InitialUnknowns>
  </ModelStructure>
</fmiModelDescription>
)xml";

// The text with its one occurrence of `from` replaced; a test whose edit
// does not apply fails rather than passing on the unchanged text.
std::string edited(const std::string& text, const std::string& from, const std::string& to)
{
    // When the text is missing, `at` is npos, and `at + 1` in the check below wraps to 0. The
    // second search then covers the whole text again, finds nothing and passes, so a missing
    // fixture text gives one failure and not two.
    const auto at = text.find(from);
    // EXPECT and not ASSERT: a fatal gtest assertion returns from the function without a value,
    // which does not compile in one that returns a string. The test is marked failed and goes on.
    EXPECT_NE(at, std::string::npos) << "fixture lacks: " << from;
    // Uniqueness matters because only the first occurrence is replaced. Many of the edits below
    // therefore carry some neighbouring text, such as a tag end or a newline, just to pick one
    // place.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << "fixture holds more than once: " << from;
    // Without this return, `substr(at + from.size())` would work on a wrapped position and splice
    // the text at an unrelated place.
    if (at == std::string::npos) {
        return text;
    }
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Formats problems for a failure message. Each one starts with its own newline, so the list can be
// streamed straight after a label, and an empty list is spelled out instead of leaving the message
// blank.
std::string listed(const std::vector<Problem>& problems)
{
    std::string text;
    for (const auto& problem : problems) {
        text += "\n  " + problem.where + ": " + problem.what;
    }
    return text.empty() ? " (none)" : text;
}

// True if one single problem matches both parts; a place from one problem and a text from another
// do not add up. Both are substring matches, so a test can give only ":15" of
// "modelDescription.xml:15", and ":2" is also found in ":25", which leaves the text to tell such
// problems apart.
bool mentions(const std::vector<Problem>& problems, const std::string& where, const std::string& what)
{
    return std::any_of(problems.begin(), problems.end(), [&](const Problem& problem) {
        return problem.where.find(where) != std::string::npos && problem.what.find(what) != std::string::npos;
    });
}

// One row of a table test: a replacement to make in a base description and the problem it must
// cause. The four strings are filled by position, so their order here is the order in every table.
struct Edit {
    // Must occur exactly once in the base text, or `edited` fails the test.
    std::string from;
    std::string to;
    std::string where; // a part of the problem's place
    std::string what;  // a part of its text; empty: the edit is valid
};

// Runs a table of edits against one check. Each edit starts from the untouched base, so rows do
// not build on each other and can be added or moved freely. The check is a plain function pointer
// taking only the XML, so a check with more arguments needs a wrapper, as `layoutOf` is.
void expectEach(const std::vector<Edit>& edits, const std::string& base,
                std::vector<Problem> (*check)(const std::string&))
{
    for (const auto& edit : edits) {
        const auto problems = check(edited(base, edit.from, edit.to));
        // The two kinds of row differ in strictness. A row for a valid edit demands that no
        // problem at all is found, while a row for a broken one only demands that the expected
        // problem is among those found, because one edit may break several rules at once.
        if (edit.what.empty()) {
            EXPECT_TRUE(problems.empty()) << edit.from << " -> " << edit.to << ":" << listed(problems);
        } else {
            EXPECT_TRUE(mentions(problems, edit.where, edit.what))
                << edit.from << " -> " << edit.to << "\n  expected " << edit.where << ": " << edit.what
                << "\n  found:" << listed(problems);
        }
    }
}

// The ground for the tables below: as long as this passes, a problem found after an edit comes
// from that edit and not from the base description.
TEST(ValidateDescription, AValidDescriptionOfEveryVariableKindHasNoProblem)
{
    const auto problems = checkModelDescription(validDescription);
    EXPECT_TRUE(problems.empty()) << listed(problems);
}

TEST(ValidateDescription, ReportsEachBrokenStructureRuleWithItsLine)
{
    // Some rows depend on details of the fixture. Index 2 under Outputs is picked by its trailing
    // newline, since InitialUnknowns lists it too, but followed by another element. Moving k to
    // value reference 1 clashes with u, not with mode, as mode is no Real. New variables go last,
    // so the indices used by ModelStructure stay right. The literal holding the two UTF-8 bytes of
    // a letter is split before the digit 1, because a hex escape would otherwise take that digit
    // as part of itself.
    const std::vector<Edit> edits = {
        {"fmiVersion=\"2.0\"", "fmiVersion=\"3.0\"", ":2", "fmiVersion is '3.0', not '2.0'"},
        {"guid=\"{G}\"", "guid=\" \"", ":2", "fmiModelDescription has no guid"},
        {"modelName=\"M\" ", "", ":2", "fmiModelDescription has no modelName"},
        {"\"flat\"", "\"tree\"", ":2", "variableNamingConvention is 'tree'"},
        {"modelIdentifier=\"m_1\"", "modelIdentifier=\"../../tmp/evil\"", ":3", "is not a C identifier"},
        {"modelIdentifier=\"m_1\"", "modelIdentifier=\"9lives\"", ":3", "is not a C identifier"},
        {"modelIdentifier=\"m_1\"", "modelIdentifier=\"m.1\"", ":3", "is not a C identifier"},
        {"modelIdentifier=\"m_1\"", "modelIdentifier=\"m\xc3\xa4" "1\"", ":3", "is not a C identifier"},
        {"modelIdentifier=\"m_1\"", "modelIdentifier=\"\"", ":3", "is not a C identifier"},
        {"modelIdentifier=\"m_1\"", "", ":3", "CoSimulation has no modelIdentifier"},
        {"<CoSimulation", "<ModelExchange", ":2", "no CoSimulation element"},
        {"=\"true\"/>", "=\"yes\"/>", ":3", "canHandleVariableCommunicationStepSize='yes' is not true or false"},
        {"<Unit name=\"m\">", "<Unit name=\"m\"/><Unit name=\"m\">", ":5", "unit 'm' is defined twice"},
        {"<SimpleType name=\"Mode\">", "<SimpleType name=\"Length\">", ":9", "type 'Length' is defined twice"},
        {"<Item name=\"on\" value=\"2\"/>", "<Item name=\"on\" value=\"1\"/>", ":9", "value 1 of enumeration 'Mode'"},
        {"stepSize=\"0.1\"", "stepSize=\"0\"", ":11", "stepSize must be positive"},
        {"stopTime=\"1\"", "stopTime=\"-1\"", ":11", "stopTime is before startTime"},
        {"stopTime=\"1\"", "stopTime=\"soon\"", ":11", "stopTime='soon' is not a number"},
        // Names and value references
        {"name=\"u\"", "name=\"x\"", ":15", "variable 'x': the name is used twice (first at line 13)"},
        {"name=\"u\"", "name=\"u&#10;v\"", ":15", "the name holds a line break"},
        {"name=\"u\" valueReference=\"1\"", "name=\"u\"", ":15", "variable 'u': no valueReference"},
        {"valueReference=\"2\"", "valueReference=\"-1\"", ":16", "valueReference '-1' is not an unsigned 32-bit"},
        {"valueReference=\"2\"", "valueReference=\"4294967296\"", ":16", "is not an unsigned 32-bit number"},
        {"valueReference=\"2\"", "valueReference=\"99999999999\"", ":16", "is not an unsigned 32-bit number"},
        {"valueReference=\"2\"", "valueReference=\"2x\"", ":16", "is not an unsigned 32-bit number"},
        {"valueReference=\"2\"", "valueReference=\"1\"", ":16",
         "shares value reference 1 with 'u' and both have a start value"},
        // Causality, variability, initial
        {"causality=\"input\"", "causality=\"input\" variability=\"constant\"", ":15",
         "causality 'input' with variability 'constant' is not allowed"},
        {"causality=\"parameter\" variability=\"fixed\"", "causality=\"parameter\" variability=\"continuous\"",
         ":16", "causality 'parameter' with variability 'continuous' is not allowed"},
        {"causality=\"input\"", "causality=\"inside\"", ":15", "unknown causality 'inside'"},
        {"causality=\"input\"", "causality=\"input\" initial=\"exact\"", ":15", "(initial must be absent)"},
        {"variability=\"fixed\"><Real start=\"1\"", "variability=\"fixed\" initial=\"calculated\"><Real",
         ":16", "initial='calculated' is not allowed for causality 'parameter' with variability 'fixed' (allowed: exact)"},
        {"variability=\"discrete\"><Integer/>", "variability=\"continuous\"><Integer/>", ":14",
         "type Integer cannot be continuous (only Real can)"},
        // start required or forbidden
        {"<Real start=\"1\" min=\"0\"", "<Real min=\"0\"", ":16", "a start value is required (causality 'parameter'"},
        {"declaredType=\"Length\" start=\"0\"", "declaredType=\"Length\"", ":15", "a start value is required"},
        {"initial=\"exact\"><Real start=\"1\"/>", "initial=\"exact\"><Real/>", ":18", "a start value is required"},
        {"displayUnit=\"mm\"/>", "displayUnit=\"mm\" start=\"0\"/>", ":13",
         "a start value is not allowed (initial 'calculated')"},
        {"variability=\"fixed\"><Real/>", "variability=\"fixed\"><Real start=\"2\"/>", ":20",
         "a start value is not allowed"},
        // Types, units and values
        {"declaredType=\"Length\"", "declaredType=\"Width\"", ":15", "declaredType 'Width' is not in TypeDefinitions"},
        {"<Enumeration declaredType=\"Mode\"", "<Enumeration declaredType=\"Length\"", ":17",
         "is of type Real, the variable of type Enumeration"},
        {"<Enumeration declaredType=\"Mode\"", "<Enumeration", ":17", "type Enumeration needs a declaredType"},
        {"<Real unit=\"m\" displayUnit", "<Real unit=\"ft\" displayUnit", ":13", "unit 'ft' is not in UnitDefinitions"},
        {"<SimpleType name=\"Length\"><Real unit=\"m\"/>", "<SimpleType name=\"Length\"><Real unit=\"ft\"/>", ":8",
         "type 'Length': unit 'ft' is not in UnitDefinitions"},
        {"displayUnit=\"mm\"", "displayUnit=\"cm\"", ":13", "displayUnit 'cm' is not a DisplayUnit of unit 'm'"},
        {"<Real start=\"1\" min=\"0\"", "<Real start=\"11\" min=\"0\"", ":16", "start '11' is outside min..max"},
        {"min=\"0\" max=\"10\"", "min=\"20\" max=\"10\"", ":16", "min is greater than max"},
        {"<Real start=\"1\" min=\"0\"", "<Real start=\"one\" min=\"0\"", ":16", "start 'one' is not a valid Real value"},
        {"<Integer/>", "<Integer start=\"1.5\"/>", ":14", "start '1.5' is not a valid Integer value"},
        {"<Integer/>", "<Integer max=\"3000000000\"/>", ":14", "max='3000000000' is not a 32-bit integer"},
        {"<Boolean/>", "<Boolean start=\"yes\"/>", ":21", "start 'yes' is not a valid Boolean value"},
        {"<Real derivative=\"6\"/>", "<Real derivative=\"99\"/>", ":19", "derivative '99' is not the index"},
        {"<Real derivative=\"6\"/>", "<Real derivative=\"2\"/>", ":19", "derivative '2' names a variable that is not Real"},
        {"<Boolean/></ScalarVariable>", "</ScalarVariable>", ":21", "no type element"},
        {"</ModelVariables>", "<ScalarVariable name=\"t\" valueReference=\"9\" causality=\"independent\">"
                              "<Integer/></ScalarVariable></ModelVariables>", ":22", "the independent variable must be Real"},
        {"</ModelVariables>", "<ScalarVariable name=\"t\" valueReference=\"9\" causality=\"independent\"><Real/>"
                              "</ScalarVariable><ScalarVariable name=\"t2\" valueReference=\"8\" "
                              "causality=\"independent\"><Real/></ScalarVariable></ModelVariables>",
         ":22", "a second independent variable (the first is 't')"},
        // ModelStructure
        {"      <Unknown index=\"9\"/>\n", "", ":24", "Outputs does not list output 'on' (index 9)"},
        {"<Unknown index=\"2\"/>\n", "<Unknown index=\"3\"/>\n", ":26",
         "Outputs lists index 3 ('u'), which has causality 'input'"},
        {"<Unknown index=\"2\"/>\n", "<Unknown index=\"99\"/>\n", ":26", "index '99' is not the index of a variable (1..9)"},
        {"<Unknown index=\"2\"/>\n", "<Unknown index=\"1\"/>\n", ":26", "Outputs lists variable 'x' twice"},
        {"dependencies=\"3\"", "dependencies=\"0\"", ":25", "dependency '0' is not the index of a variable"},
        {"dependenciesKind=\"dependent\"", "dependenciesKind=\"dependent fixed\"", ":25",
         "dependenciesKind needs one entry per dependency"},
        {"dependenciesKind=\"dependent\"", "dependenciesKind=\"maybe\"", ":25", "unknown dependenciesKind 'maybe'"},
        {"<Derivatives><Unknown index=\"7\"/>", "<Derivatives><Unknown index=\"6\"/>", ":29",
         "Derivatives lists index 6 ('h'), which is not a Real with a derivative attribute"},
        {"<Unknown index=\"7\"/><Unknown index=\"8\"/>", "<Unknown index=\"8\"/>", ":30",
         "InitialUnknowns does not list 'der(h)' (index 7"},
        {"<Unknown index=\"8\"/><Unknown index=\"9\"/>", "<Unknown index=\"9\"/>", ":30",
         "InitialUnknowns does not list 'c'"},
        {"<Unknown index=\"8\"/><Unknown index=\"9\"/>", "<Unknown index=\"8\"/><Unknown index=\"9\"/><Unknown index=\"4\"/>",
         ":31", "InitialUnknowns lists index 4 ('k') (causality 'parameter', initial 'exact'), which is not an unknown"},
        // Not a model description at all
        {"</fmiModelDescription>", "", "modelDescription.xml", "does not parse as XML"},
        {"<fmiModelDescription fmiVersion", "<modelDescription fmiVersion", "modelDescription.xml",
         "does not parse as XML"},
    };
    // Two rows at the end of the table break the XML itself, one by dropping the closing tag, one
    // by renaming only the opening tag. They expect the bare file name as the place, while the
    // other rows expect a line.
    expectEach(edits, validDescription, checkModelDescription);
}

// Kept out of the table because the edit removes a whole block: it is cut by its first and last
// tag instead of repeating its text in a row.
TEST(ValidateDescription, ADescriptionWithoutModelStructureIsReported)
{
    std::string xml = validDescription;
    const auto begin = xml.find("  <ModelStructure>");
    // The end lies behind the closing tag and its newline, so no blank line is left over. The
    // indentation before the opening tag is part of the search text above and goes too.
    const auto end = xml.find("</ModelStructure>") + std::string("</ModelStructure>\n").size();
    xml.erase(begin, end - begin);
    const auto problems = checkModelDescription(xml);
    EXPECT_TRUE(mentions(problems, ":2", "no ModelStructure element")) << listed(problems);
}

// The counterpart of the table of broken rules: it guards against checks that are too strict.
// Every row leaves the expected text empty, which makes `expectEach` demand an empty problem list.
TEST(ValidateDescription, AcceptsWhatFmiAllowsThoughItIsRare)
{
    // Several rows sit right beside a rejected one. 4294967295 is the largest unsigned 32-bit
    // number, and one more is refused above. A stopTime equal to the startTime of 0 passes, while
    // -1 does not. Giving c the reference of x makes an alias in which neither has a start; mode
    // with the reference of n has one start between them. The display unit mm is found even when
    // the variable takes its unit m only through the type Length.
    const std::vector<Edit> edits = {
        // The largest value reference; aliases of one value (only one with a start).
        {"valueReference=\"5\"", "valueReference=\"4294967295\"", "", ""},
        {"name=\"c\" valueReference=\"5\"", "name=\"c\" valueReference=\"0\"", "", ""},
        // Enumerations share the Integers' references; other types have their own.
        {"name=\"mode\" valueReference=\"1\"", "name=\"mode\" valueReference=\"0\"", "", ""},
        {"<Real unit=\"m\" displayUnit=\"mm\"/>", "<Real declaredType=\"Length\" displayUnit=\"mm\"/>", "", ""},
        {"<Integer/>", "<Integer min=\"-2147483648\" max=\"2147483647\"/>", "", ""},
        {"min=\"0\" max=\"10\"", "min=\"-INF\" max=\"INF\"", "", ""},
        {"stopTime=\"1\"", "stopTime=\"0\"", "", ""},
        {"causality=\"input\"", "causality=\"input\" variability=\"discrete\"", "", ""},
        {"</ModelVariables>", "<ScalarVariable name=\"t\" valueReference=\"9\" causality=\"independent\">"
                              "<Real/></ScalarVariable></ModelVariables>", "", ""},
        {"<CoSimulation", "<ModelExchange modelIdentifier=\"m_1\"/><CoSimulation", "", ""},
    };
    expectEach(edits, validDescription, checkModelDescription);
}

// Tests the name syntax alone, by putting each name in place of u. Renaming is harmless to the
// rest of the description, since ModelStructure and derivatives refer to variables by index and
// not by name.
TEST(ValidateDescription, StructuredNamesFollowTheirGrammar)
{
    // The convention has to be switched first: under "flat" the names below are not held to this
    // grammar. The switched text is then the base for each case.
    const std::string structured = edited(validDescription, "\"flat\"", "\"structured\"");
    struct Case {
        const char* name;
        bool valid;
    };
    // Pairs that lie close together mark the borders of the grammar. "derate" is an ordinary name
    // although it starts with "der", while "der(h" is an unfinished derivative. An index list
    // needs a number after each comma and takes no blanks. Quoted names may hold blanks and
    // brackets, but not be empty, and a backslash in them must start a known escape.
    const Case cases[] = {
        {"u", true},          {"a.b[1,2].c", true}, {"'any text, even [this]'", true},
        {"'it\\'s'", true},   {"der(a.b)", true},   {"der(h,2)", true},
        {"derate", true},     {"_x9", true},        {"2x", false},
        {"a..b", false},      {"a.", false},        {"a[]", false},
        {"a[1,]", false},     {"a[ 1]", false},     {"a b", false},
        {"der(h", false},     {"der(h,)", false},   {"''", false},
        {"'a\\q'", false},    {"a-b", false},
    };
    for (const auto& c : cases) {
        // The name goes into an XML attribute as it is, so a case with a double quote, an
        // ampersand or a less-than sign would have to be written as an entity.
        const auto problems = checkModelDescription(edited(structured, "name=\"u\"", std::string("name=\"") + c.name + "\""));
        // Comparing with `!c.valid` checks both directions in one line: a bad name must be
        // reported and a good one must not. Only this one message counts, so other problems a name
        // might cause do not disturb the result.
        EXPECT_EQ(mentions(problems, ":15", "not a name of variableNamingConvention 'structured'"), !c.valid)
            << c.name << listed(problems);
    }
    // The fixture's own names, der(h) among them, must also pass under the stricter convention, so
    // a report in the loop is due to the name put in.
    EXPECT_TRUE(checkModelDescription(structured).empty());
}

// Builds the long inputs of the flood test below. Zero repetitions give an empty string.
std::string repeated(const std::string& text, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

// Counts the problems that carry `blocksRun`, the ones that make a run refuse the FMU. `count_if`
// returns a signed type; the cast lets the result be compared with unsigned numbers without a
// warning.
std::size_t blockingCount(const std::vector<Problem>& problems)
{
    return static_cast<std::size_t>(
        std::count_if(problems.begin(), problems.end(), [](const Problem& p) { return p.blocksRun; }));
}

// Three inputs around `problemLimit`: far above it with nothing blocking past the cut, far above
// it with blocking problems past the cut, and exactly on it. The archive check then shows the same
// cut for problems that do not come from the XML.
TEST(ValidateDescription, AFloodOfProblemsIsCutAndABlockingOnePastTheCutIsKept)
{
    // One attribute of 5000 dependencies that are no index: the first
    // problemLimit are listed, then one line where the rest begin.
    const auto flood = checkModelDescription(
        edited(validDescription, "dependencies=\"3\"", "dependencies=\"" + repeated("0 ", 5000) + "\""));
    // ASSERT here, because the lines below index into the list by `problemLimit` and would read
    // past its end if it were shorter.
    ASSERT_EQ(flood.size(), problemLimit + 1) << listed({flood.begin(), flood.begin() + 3});
    // Index `problemLimit - 1` is the last ordinary problem. It must still be a real one, which
    // shows that the note is added after the limit and does not take the place of a problem.
    EXPECT_EQ(flood[problemLimit - 1].where + ": " + flood[problemLimit - 1].what,
              "modelDescription.xml:25: Outputs Unknown: dependency '0' is not the index of a variable");
    // The closing note is itself an entry of the list, told apart by `more`. It must not block a
    // run, or a description with many harmless problems would be refused for their number alone.
    EXPECT_TRUE(flood.back().more);
    EXPECT_FALSE(flood.back().blocksRun);
    EXPECT_EQ(flood.back().where + ": " + flood.back().what,
              "modelDescription.xml:25: further problems from here on are not listed (only the first 1000 are)");
    EXPECT_TRUE(problemsCut(flood));
    // `listedProblems` leaves the note out: the list has `problemLimit + 1` entries here, but one
    // of them is not a problem.
    EXPECT_EQ(listedProblems(flood), problemLimit);

    // 1500 units defined twice come before the variables' rules: the first
    // blocking problem after them is kept, before the note, so a run still
    // refuses the FMU; a second one is not.
    const std::string units = "<Unit name=\"m\">";
    const auto blocked = checkModelDescription(
        edited(edited(edited(validDescription, units, repeated("<Unit name=\"m\"/>", 1500) + units),
                      "valueReference=\"2\"", "valueReference=\"-1\""),
               "valueReference=\"3\"", "valueReference=\"x\""));
    // The limit, plus the one blocking problem kept from behind the cut, plus the note.
    ASSERT_EQ(blocked.size(), problemLimit + 2) << listed({blocked.begin(), blocked.begin() + 3});
    // Of the two bad value references only one is counted. One is enough to stop a run, and
    // keeping them all would let the list grow without bound again.
    EXPECT_EQ(blockingCount(blocked), 1u);
    // The kept problem stands at index `problemLimit`, straight after the ordinary ones and before
    // the note, so the note stays last in the list.
    EXPECT_TRUE(blocked[problemLimit].blocksRun);
    EXPECT_TRUE(mentions({blocked[problemLimit]}, ":16", "valueReference '-1' is not an unsigned 32-bit number"));
    EXPECT_TRUE(blocked.back().more);
    // Unlike in the first case, the count is one above the limit, because the kept blocking
    // problem is a real one and only the note is left out.
    EXPECT_EQ(listedProblems(blocked), problemLimit + 1);

    // Exactly at the limit nothing is left out, and no line says so.
    const auto full = checkModelDescription(
        edited(validDescription, "dependencies=\"3\"", "dependencies=\"" + repeated("0 ", problemLimit - 1) + "\""));
    // `problemLimit - 1` bad dependencies give one problem each, and the single dependenciesKind
    // entry no longer fits their number, which adds one more. Together they make exactly
    // `problemLimit`, so this catches a cut that sets in one too early.
    ASSERT_EQ(full.size(), problemLimit) << listed({full.begin(), full.begin() + 3});
    EXPECT_FALSE(problemsCut(full));
    // The mismatch is found only after all the dependencies have been looked at, so it is the last
    // problem, and seeing it here proves that the end of the list was not dropped.
    EXPECT_EQ(full.back().what, "Outputs Unknown: dependenciesKind needs one entry per dependency");

    // The archive's own checks are cut the same way.
    std::vector<FmuEntry> entries = {{"modelDescription.xml", true, false}};
    // Numbered names keep the entries distinct. With equal ones, the duplicate check would add
    // problems of its own and upset the count.
    for (int i = 0; i < 1500; ++i) {
        entries.push_back({"../evil" + std::to_string(i), true, false});
    }
    const auto archive = checkArchiveLayout(entries, {});
    ASSERT_EQ(archive.size(), problemLimit + 1);
    // The note takes the place of the first problem left out. Counting starts at 0, so ../evil0 to
    // ../evil999 are the 1000 that are listed and ../evil1000 is the first that is not.
    EXPECT_EQ(archive.back().where, "'../evil1000'");
    EXPECT_TRUE(archive.back().more);
}

// The library's layout: outputs 0..1, their copies 2..3, inputs and
// parameters from 4, as the example writes it.
const std::string libraryDescription = R"xml(<fmiModelDescription fmiVersion="2.0" modelName="L" guid="{G}">
  <CoSimulation modelIdentifier="bvfmu" needsExecutionTool="true" canGetAndSetFMUstate="false"/>
  <UnitDefinitions><Unit name="m"/></UnitDefinitions>
  <ModelVariables>
    <ScalarVariable name="x" valueReference="0" causality="output"><Real unit="m"/></ScalarVariable>
    <ScalarVariable name="v" valueReference="1" causality="output"><Real/></ScalarVariable>
    <ScalarVariable name="x_copy" valueReference="2"><Real unit="m"/></ScalarVariable>
    <ScalarVariable name="v_copy" valueReference="3"><Real/></ScalarVariable>
    <ScalarVariable name="F" valueReference="4" causality="input"><Real start="1"/></ScalarVariable>
    <ScalarVariable name="m" valueReference="5" causality="parameter" variability="fixed"><Real start="1"/></ScalarVariable>
  </ModelVariables>
  <ModelStructure>
    <Outputs><Unknown index="1"/><Unknown index="2"/></Outputs>
    <InitialUnknowns><Unknown index="1"/><Unknown index="2"/></InitialUnknowns>
  </ModelStructure>
</fmiModelDescription>
)xml";

// The same without the copies, as generated descriptions are.
std::string withoutCopies()
{
    // Both lines go in one edit, because a description with only one of the copies breaks the
    // layout. F and m keep the references 4 and 5, which leaves 2 and 3 unused. ModelStructure
    // needs no change: it refers to indices 1 and 2, which stand before the removed variables.
    std::string text = edited(libraryDescription,
                              "    <ScalarVariable name=\"x_copy\" valueReference=\"2\"><Real unit=\"m\"/></ScalarVariable>\n"
                              "    <ScalarVariable name=\"v_copy\" valueReference=\"3\"><Real/></ScalarVariable>\n",
                              "");
    return text;
}

// A valid properties text with a comment, the required key and another key, so that the layout
// tests see problems from the XML only.
const std::string properties = "# written by the packager\nmodel.class=org.example.Model\nmass=1\n";

// Fixes the second argument of `checkLibraryLayout`, which gives it the signature that
// `expectEach` takes.
std::vector<Problem> layoutOf(const std::string& xml) { return checkLibraryLayout(xml, properties); }

TEST(ValidateLibraryLayout, TheLayoutWithOrWithoutTheOutputCopiesIsValid)
{
    for (const auto& xml : {libraryDescription, withoutCopies()}) {
        // The general check runs as well, so that the fixture is known to be a valid description
        // in its own right and not merely one that fits the library's layout.
        const auto structure = checkModelDescription(xml);
        const auto layout = layoutOf(xml);
        EXPECT_TRUE(structure.empty()) << listed(structure);
        EXPECT_TRUE(layout.empty()) << listed(layout);
    }
}

TEST(ValidateLibraryLayout, ReportsEachBreakOfTheLayout)
{
    const std::vector<Edit> edits = {
        {"name=\"v\" valueReference=\"1\"", "name=\"v\" valueReference=\"7\"", ":6",
         "output with value reference 7; the 2 outputs take 0..1"},
        {"name=\"F\" valueReference=\"4\"", "name=\"F\" valueReference=\"0\"", ":9",
         "value reference 0 is also the one of 'x': the library has no aliases"},
        {"name=\"m\" valueReference=\"5\"", "name=\"m\" valueReference=\"6\"", ":10",
         "parameter with value reference 6, outside 4..5 where the 2 inputs and parameters lie"},
        {"name=\"v_copy\" valueReference=\"3\"", "name=\"v_copy\" valueReference=\"3\" causality=\"parameter\" "
                                                 "variability=\"fixed\"", ":8",
         "lies in the output copy block, but the variable has causality 'parameter'"},
        {"name=\"v_copy\" valueReference=\"3\"><Real/>", "name=\"v_copy\" valueReference=\"3\"><Real unit=\"m\"/>",
         ":8", "the copy of output 'v' differs from it in unit or variability"},
        {"    <ScalarVariable name=\"v_copy\" valueReference=\"3\"><Real/></ScalarVariable>\n", "", ":4",
         "value reference 3 (the copy of output 1) is missing"},
        {"name=\"m\" valueReference=\"5\" causality=\"parameter\" variability=\"fixed\"><Real start=\"1\"/>",
         "name=\"m\" valueReference=\"5\" causality=\"parameter\" variability=\"fixed\"><Integer start=\"1\"/>",
         ":10", "type Integer: the library exchanges Real values only"},
        {"<Real start=\"1\"/></ScalarVariable>\n  </ModelVariables>",
         "<Real start=\"1\"/></ScalarVariable>\n    <ScalarVariable name=\"y\" valueReference=\"6\">"
         "<Real/></ScalarVariable>\n  </ModelVariables>",
         ":11", "causality 'local' at value reference 6 has no place in the library's layout"},
        {"<CoSimulation", "<ModelExchange modelIdentifier=\"bvfmu\"/><CoSimulation", ":2",
         "a ModelExchange element: the library offers co-simulation only"},
        {"canGetAndSetFMUstate=\"false\"", "canGetAndSetFMUstate=\"true\"", ":2",
         "canGetAndSetFMUstate is true, but the library cannot do that"},
    };
    expectEach(edits, libraryDescription, layoutOf);
    // Without copies the inputs start right after the outputs' copies' place.
    const auto shifted = layoutOf(edited(withoutCopies(), "name=\"F\" valueReference=\"4\"", "name=\"F\" valueReference=\"2\""));
    EXPECT_TRUE(mentions(shifted, ":7", "input with value reference 2, outside 4..5 where the 2 inputs and parameters lie"))
        << listed(shifted);
}

// Covers the reading of the properties text on its own. The description is valid for every case,
// so a problem can only come from the text.
TEST(ValidateLibraryLayout, ModelPropertiesMustNameTheModelClass)
{
    struct Case {
        // No value means that the FMU has no such file. This is kept apart from an empty file,
        // which exists but names no class, and the two give different messages.
        std::optional<std::string> text;
        std::string what; // empty: valid
    };
    // The valid cases use the freedom of Java's properties format: comments that start with an
    // exclamation mark, blanks before the key and around the separator, a colon in place of the
    // equals sign, and Windows line ends. In the others the key is commented out, is only the
    // beginning of a longer key, or has no value.
    const Case cases[] = {
        {std::string("model.class=a.B\n"), ""},
        {std::string("! comment\r\n  model.class = a.B\r\n"), ""},
        {std::string("model.class:a.B"), ""},
        {std::nullopt, "missing; the library reads the model class from it"},
        {std::string(""), "names no model.class"},
        {std::string("#model.class=a.B\n"), "names no model.class"},
        {std::string("model.classes=a.B\n"), "names no model.class"},
        {std::string("model.class=\n"), "names no model.class"},
    };
    for (const auto& c : cases) {
        const auto problems = checkLibraryLayout(libraryDescription, c.text);
        if (c.what.empty()) {
            EXPECT_TRUE(problems.empty()) << c.text.value_or("(none)") << listed(problems);
        } else {
            // The problem is placed at the file's path inside the FMU and carries no line, as
            // there may be no file to count lines in.
            EXPECT_TRUE(mentions(problems, "resources/model.properties", c.what))
                << c.text.value_or("(none)") << listed(problems);
        }
    }
}

// Works on entry names alone; no archive is written. The model identifier m_1 fixes which library
// file each platform directory must hold.
TEST(ValidateArchive, ChecksTheLayoutOfTheEntries)
{
    const std::vector<std::string> good = {"modelDescription.xml", "binaries/linux64/m_1.so", "resources/a.txt"};
    struct Case {
        std::vector<std::string> names;
        std::string where;
        std::string what; // empty: valid
    };
    // Each platform directory present is checked by itself: a good linux64 does not make up for a
    // win64 that holds only m_2.dll. Sources can stand in for binaries altogether. A name counts
    // as outside by where it leads and not only by how it starts: resources/../../x goes one level
    // down and two up, so it ends above the root. Backslashes and drive letters are refused too,
    // as they act as paths on Windows.
    const Case cases[] = {
        {good, "", ""},
        {{"modelDescription.xml", "binaries/win64/m_1.dll", "binaries/darwin64/m_1.dylib"}, "", ""},
        {{"modelDescription.xml", "sources/model.c"}, "", ""},
        {{"modelDescription.xml", "binaries/aarch64-linux/m_1.so", "sources/m.c"}, "", ""},
        {{"binaries/linux64/m_1.so"}, "modelDescription.xml", "missing from the root of the FMU"},
        {{"model/modelDescription.xml", "binaries/linux64/m_1.so"}, "modelDescription.xml", "missing"},
        {{"modelDescription.xml", "binaries/linux64/other.so"}, "binaries/linux64/",
         "no m_1.so (the library of modelIdentifier 'm_1')"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "binaries/win64/m_2.dll"}, "binaries/win64/",
         "no m_1.dll"},
        {{"modelDescription.xml", "documentation/index.html"}, "binaries/",
         "no binaries/<platform>/m_1<suffix> for any platform, and no sources/"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "../evil.so"}, "'../evil.so'", "outside the FMU"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "resources/../../x"}, "'resources/../../x'", "outside"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "/etc/x"}, "'/etc/x'", "outside"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "resources\\x"}, "'resources\\x'", "outside"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "C:/x"}, "'C:/x'", "outside"},
        {{"modelDescription.xml", "binaries/linux64/m_1.so", "modelDescription.xml"}, "'modelDescription.xml'",
         "the archive holds this entry twice"},
    };
    for (const auto& c : cases) {
        std::vector<FmuEntry> entries;
        for (const auto& name : c.names) {
            entries.push_back({name, true, false});
        }
        // One identifier is passed for all cases, so the expected library is m_1 with the suffix
        // that belongs to the platform: .so, .dll or .dylib.
        const auto problems = checkArchiveLayout(entries, {"m_1"});
        // Only for the failure message: the cases have no title, so the entry names tell which one
        // failed.
        std::string names;
        for (const auto& name : c.names) {
            names += name + " ";
        }
        if (c.what.empty()) {
            EXPECT_TRUE(problems.empty()) << names << listed(problems);
        } else {
            EXPECT_TRUE(mentions(problems, c.where, c.what)) << names << listed(problems);
        }
    }
    // The names form a valid layout, so whatever is found comes from the flags. One entry has an
    // unreadable compression method, the other is encrypted.
    std::vector<FmuEntry> odd = {{"modelDescription.xml", true, false},
                                 {"binaries/linux64/m_1.so", false, false},
                                 {"resources/secret", true, true}};
    const auto problems = checkArchiveLayout(odd, {"m_1"});
    EXPECT_TRUE(mentions(problems, "binaries/linux64/m_1.so", "a method other than store or deflate"))
        << listed(problems);
    EXPECT_TRUE(mentions(problems, "resources/secret", "encrypted")) << listed(problems);
}

// Tests the two text helpers directly, at the borders of what they take.
TEST(ValidateTexts, ValueReferencesAndShownTextsFollowTheirDefinitions)
{
    // The result is an optional, and an empty one equals no number. This line therefore also shows
    // that "0" is read as the value 0 and not taken for a failure.
    EXPECT_EQ(parseUnsigned32("0"), 0u);
    EXPECT_EQ(parseUnsigned32("4294967295"), 4294967295u);
    EXPECT_EQ(parseUnsigned32("+7"), 7u);
    // xs:unsignedInt collapses white space: " 1" and "1 " are 1.
    EXPECT_EQ(parseUnsigned32(" 1 "), 1u);
    // These cover an empty text, a sign without digits, a negative number, the first number that
    // needs 33 bits, one that would overflow even 64 bits while it is being read, and two
    // notations that are valid elsewhere but not here.
    for (const char* bad : {"", "+", "-1", "4294967296", "99999999999999999999999", "0x1", "1e3"}) {
        EXPECT_FALSE(parseUnsigned32(bad)) << "'" << bad << "'";
    }
    // A control character is shown as a backslash, an x and two hex digits, so a newline becomes
    // \x0a. A text from a description can then neither start a new line in the output nor send a
    // colour code to the terminal.
    EXPECT_EQ(shown("a\nb\x1b[31m"), "a\\x0ab\\x1b[31m");
    // The limit applies to the text before the dots, and the count that follows is the length of
    // the whole text, 100 bytes, not of the part that was cut off.
    EXPECT_EQ(shown(std::string(100, 'z'), 10), std::string(10, 'z') + "... (100 bytes)");
}

// ---------------------------------------------------------------- info

FmuContents contentsOf(const std::string& xml)
{
    // Fills by hand what would otherwise be read from an archive, so `describeFmu` can be tested
    // without a file. The path is never opened here and only has to be there.
    FmuContents fmu;
    fmu.path = "M.fmu";
    fmu.isArchive = true;
    // The bare directory entry at the end is deliberate: archives often hold such entries, and it
    // must not turn up as a platform without a name.
    fmu.entries = {{"modelDescription.xml", true, false},
                   {"binaries/linux64/m_1.so", true, false},
                   {"binaries/win64/m_1.dll", true, false},
                   {"binaries/", true, false}};
    fmu.modelDescription = xml;
    return fmu;
}

// The row of the variable table that starts with `name`, blanks squeezed.
std::string rowOf(const std::string& text, const std::string& name)
{
    // Walks through the text line by line and squeezes each line before comparing, so the tests do
    // not depend on the column widths, which change with the longest name in the table.
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        // A last line without a newline runs to the end of the text. `begin` then becomes one more
        // than the size, which ends the loop.
        end = end == std::string::npos ? text.size() : end;
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        std::string squeezed;
        for (const char ch : line) {
            // A blank is kept only directly after a character that is not blank. This drops the
            // indentation and turns any run of blanks into one; a single trailing blank can remain
            // and is removed below.
            if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) {
                squeezed += ch;
            }
        }
        while (!squeezed.empty() && squeezed.back() == ' ') {
            squeezed.pop_back();
        }
        // The blank after the name keeps "n" from matching the row that starts with "name". The
        // first match wins, so "model" finds the row of the model name, which comes before the one
        // for "model exchange".
        if (squeezed.rfind(name + " ", 0) == 0 || squeezed == name) {
            return squeezed;
        }
    }
    // Returned in place of an empty string, so that a failed comparison says which row was
    // missing.
    return "(no row " + name + ")";
}

TEST(Info, ShowsTheModelAndATableOfItsVariables)
{
    // The fixture has neither a description nor a generation tool; they are added here to fill the
    // rows that show them.
    std::string xml = edited(validDescription, "modelName=\"M\"",
                             "modelName=\"M\" description=\"A test model\" generationTool=\"hand\"");
    const auto text = describeFmu(contentsOf(xml));
    // A dash stands for a value that is not given. Some cells are not written in the XML as such:
    // h is local and continuous by FMI's defaults, and u has its unit m only through its declared
    // type Length. The platforms come from the archive entries and not from the description.
    const std::pair<std::string, std::string> rows[] = {
        {"model", "model M"},
        {"description", "description A test model"},
        {"FMI", "FMI version 2.0"},
        {"generated", "generated by hand"},
        {"co-simulation", "co-simulation modelIdentifier m_1"},
        {"model exchange", "model exchange -"},
        {"platforms", "platforms linux64, win64"},
        {"default", "default experiment startTime 0, stopTime 1, stepSize 0.1"},
        {"name", "name causality variability type start unit description"},
        {"x", "x output continuous Real - m"},
        {"n", "n output discrete Integer - -"},
        {"u", "u input continuous Real 0 m"},
        {"k", "k parameter fixed Real 1 -"},
        {"mode", "mode parameter tunable Enumeration 1 -"},
        {"h", "h local continuous Real 1 -"},
        {"on", "on output discrete Boolean - -"},
    };
    for (const auto& [name, row] : rows) {
        EXPECT_EQ(rowOf(text, name), row) << text;
    }
    EXPECT_NE(text.find("variables (9):"), std::string::npos) << text;
    // The row for the Java class appears only for FMUs of this library; the entries of the plain
    // fixture give no sign of one.
    EXPECT_EQ(text.find("Java model"), std::string::npos) << text;

    // A bvfmu FMU names its Java model class.
    auto fmu = contentsOf(xml);
    fmu.entries.push_back({"resources/bvfmu-java.jar", true, false});
    fmu.modelProperties = "model.class = org.example.Heater\n";
    EXPECT_EQ(rowOf(describeFmu(fmu), "Java"), "Java model org.example.Heater");
}

TEST(Info, EscapesControlCharactersAndRefusesWhatDoesNotParse)
{
    // The escape character is written as a character reference, so it only comes into being when
    // the XML is parsed. The name that reaches the output then holds the real control byte.
    const auto text = describeFmu(contentsOf(edited(validDescription, "name=\"u\"", "name=\"u&#27;[2J\"")));
    // Searches the whole output, so the byte may not slip through in any other row either.
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_NE(text.find("  u\\x1b[2J  input"), std::string::npos) << text;
    // Written as try and catch because both the exit code and the message are checked, and
    // EXPECT_THROW looks only at the type of the exception.
    try {
        describeFmu(contentsOf("<fmiModelDescription"));
        ADD_FAILURE() << "a broken description was described";
    } catch (const Failure& failure) {
        // A broken description is the fault of the FMU, so it has its own exit code. An unreadable
        // results file, tested further down, counts as a usage error instead.
        EXPECT_EQ(failure.code, ExitBadFmu);
        EXPECT_NE(failure.message.find("does not parse"), std::string::npos) << failure.message;
    }
}

// ---------------------------------------------------------------- plot

TEST(PlotData, ReadsResultsCsvAndSkipsWhatCannotBeDrawn)
{
    std::vector<std::string> skipped;
    // One text for many rules: Windows line ends, a comma inside a quoted header and a quoted
    // field, a value that is not a number, and an empty line, which is neither a row nor an error.
    const auto data = readResultsCsv("time,x,\"a,b\",flag,label\r\n0,1,2,true,\"hi, there\"\r\n"
                                     "0.5,1.5,nan,false,x\r\n\r\n",
                                     "r.csv", skipped);
    // Five columns give three series: time is held apart in `data.time`, and label holds text that
    // cannot be drawn. ASSERT, because the lines below index into the series.
    ASSERT_EQ(data.series.size(), 3u);
    EXPECT_EQ(data.time, (std::vector<double>{0, 0.5}));
    EXPECT_EQ(data.series[0].name, "x");
    EXPECT_EQ(data.series[0].values, (std::vector<double>{1, 1.5}));
    EXPECT_EQ(data.series[1].name, "a,b");
    // The text nan is a value and not a reason to skip the column. It leaves a gap in the curve,
    // and the other values stay usable.
    EXPECT_TRUE(std::isnan(data.series[1].values[1]));
    // True and false become 1 and 0, so a Boolean column can be drawn like a number.
    EXPECT_EQ(data.series[2].values, (std::vector<double>{1, 0}));
    // A dropped column is named to the caller, so the user can be told why a curve is missing.
    EXPECT_EQ(skipped, (std::vector<std::string>{"label"}));
    // As the input file reads it: a byte-order mark skipped, blanks after a
    // closing quote dropped.
    const auto marked = readResultsCsv("\xEF\xBB\xBFtime,\"x\" \n0,1\n", "r.csv", skipped);
    ASSERT_EQ(marked.series.size(), 1u);
    EXPECT_EQ(marked.series[0].name, "x");
}

TEST(PlotData, RefusesMalformedResultsNamingTheLine)
{
    // A file with time alone is refused with the same message as one whose first column has
    // another name, since without a second column there is nothing to draw. An empty file has no
    // line to point at, so its message has no number.
    const std::pair<std::string, std::string> cases[] = {
        {"", "r.csv: empty"},
        {"t,x\n0,1\n", "r.csv:1: the header must be 'time'"},
        {"time\n0\n", "r.csv:1: the header must be 'time'"},
        {"time,x\n0,1\n1\n", "r.csv:3: 1 fields, the header has 2"},
        {"time,x\n0,\"1\n", "r.csv:2: field 2: a quote is not closed on this line"},
        {"time,x\n0,\"1\"2\n", "r.csv:2: field 2: text after the closing quote"},
        {"time,x\nsoon,1\n", "r.csv:2: time 'soon' is not a number"},
    };
    for (const auto& [text, message] : cases) {
        std::vector<std::string> skipped;
        try {
            readResultsCsv(text, "r.csv", skipped);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.code, ExitUsage);
            // Only the beginning is compared, so a message may go on with further advice without
            // breaking this test.
            EXPECT_EQ(failure.message.substr(0, message.size()), message) << failure.message;
        }
    }
}

// Panels are told apart by unit, and variables of other types than Real get a panel for their
// type, so curves share an axis only when their values can be compared.
TEST(PlotData, OnePanelPerUnitAndTypesWithoutUnitApart)
{
    std::vector<std::string> skipped;
    // The indices expected below count the series without time: x is 0, n is 1, u is 2, on is 3,
    // extra is 4 and k is 5. The column extra is not in the description, and the columns are not
    // in its order, so they must be matched by name.
    auto data = readResultsCsv("time,x,n,u,on,extra,k\n0,1,2,3,1,5,6\n", "r.csv", skipped);
    // Before this call the series know only their names and values. Units, types and the title
    // come from the description, so it must run before the panels are grouped.
    applyModelDescription(data, validDescription);
    EXPECT_EQ(data.title, "M");
    const auto panels = groupPanels(data);
    ASSERT_EQ(panels.size(), 4u);
    // x and u (through its declared type Length) are metres; k and the
    // unknown column have no unit; n is an Integer and on a Boolean.
    EXPECT_EQ(panels[0].label, "m");
    // The panels appear in the order in which their first series does. Here x opens the panel for
    // metres, and u joins it later although n lies between them.
    EXPECT_EQ(panels[0].series, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(panels[1].label, "Integer");
    EXPECT_EQ(panels[1].series, (std::vector<std::size_t>{1}));
    EXPECT_EQ(panels[2].label, "Boolean");
    EXPECT_EQ(panels[3].label, "");
    EXPECT_EQ(panels[3].series, (std::vector<std::size_t>{4, 5}));
    // A String variable is no series, even when its values read as numbers.
    std::vector<std::string> none;
    // The values of s read as the number 1, so the CSV reader has to accept the column. Only the
    // description shows that it is a String, and applying it removes the series.
    auto texts = readResultsCsv("time,s,x\n0,1,2\n", "r.csv", none);
    applyModelDescription(texts, edited(validDescription, "name=\"n\" valueReference=\"0\" causality=\"output\" "
                                                          "variability=\"discrete\"><Integer/>",
                                        "name=\"s\" valueReference=\"0\" causality=\"output\" "
                                        "variability=\"discrete\"><String/>"));
    ASSERT_EQ(texts.series.size(), 1u);
    EXPECT_EQ(texts.series[0].name, "x");
    // The format is taken from the ending of the file name, whatever its case. The last two checks
    // ask for a real ending: "svg" has no dot, and in "a.svg/b" the dot belongs to a directory.
    EXPECT_TRUE(imageFormatOf("a/b.SVG") == ImageFormat::Svg);
    EXPECT_TRUE(imageFormatOf("b.png") == ImageFormat::Png);
    EXPECT_FALSE(imageFormatOf("b.pdf"));
    EXPECT_FALSE(imageFormatOf("svg"));
    EXPECT_FALSE(imageFormatOf("a.svg/b"));
}

// Names, the title and the output path come from files and the command line, and gnuplot can run
// shell commands. The script puts these texts in single quotes, where gnuplot expands neither
// backquotes nor backslashes and only the quote itself has to be doubled.
TEST(PlotScript, QuotesEveryOutsideTextSoNoneBecomesGnuplotSyntax)
{
    // Each text holds something that would end a string or start a command if it were copied as it
    // is: a single quote, a line break followed by a system call, a double quote and backquotes.
    PlotData data;
    data.title = "it's\nsystem(\"rm\")";
    data.time = {0, 1};
    data.series = {{"a'b", "m", "Real", {1, 2}}, {"c\"d`e`", "m", "Real", {3, std::nan("")}}};
    const auto script = gnuplotScript(data, "/tmp/o'ut.svg", ImageFormat::Svg);
    EXPECT_NE(script.find("set output '/tmp/o''ut.svg'\n"), std::string::npos) << script;
    // The line break turns into a question mark, since quoting alone does not help there: a string
    // cannot run over the end of the line, and the rest would be read as a new command.
    EXPECT_NE(script.find("title 'it''s?system(\"rm\")'\n"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'a''b'"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'c\"d`e`'"), std::string::npos) << script;
    // The data blocks are named by the position of the series, $s1 and $s2, and never by its name,
    // so no outside text is used as an identifier. A missing value is written as NaN, which
    // gnuplot leaves out of the line.
    EXPECT_NE(script.find("$s1 << EOD\n0 1\n1 2\nEOD\n$s2 << EOD\n0 3\n1 NaN\nEOD\n"), std::string::npos) << script;
    EXPECT_NE(script.find("plot $s1 using 1:2 with lines lw 1.5 linetype 1 title 'a''b', \\\n"
                          "     $s2 using 1:2 with lines lw 1.5 linetype 2 title"),
              std::string::npos)
        << script;
    // Both series have the unit m and share one panel, which gives the height of 300 expected
    // here.
    EXPECT_NE(script.find("set terminal svg size 960,300"), std::string::npos) << script;
    EXPECT_NE(gnuplotScript(data, "o.png", ImageFormat::Png).find("set terminal pngcairo"), std::string::npos);
    // Long names are cut in the legend, never inside a UTF-8 sequence, and
    // the panels leave room for the longest.
    EXPECT_NE(script.find("set rmargin at screen 0.85625\n"), std::string::npos) << script;
    // The two-byte letters begin at byte 37, right where the name is shortened. A cut that only
    // counted bytes could leave the first half of such a letter, which is not valid UTF-8. The
    // expected legend ends before it, after the 36 plain letters.
    data.series[0].name = std::string(36, 'a') + "\xc3\xa4\xc3\xa4 and more";
    const auto cut = gnuplotScript(data, "o.svg", ImageFormat::Svg);
    EXPECT_NE(cut.find("title '" + std::string(36, 'a') + "...'"), std::string::npos) << cut;
    // The margin moves to 576 of 960 pixels, which leaves 384 for the legend instead of 138, as
    // the shortened name is still much longer than the ones before.
    EXPECT_NE(cut.find("set rmargin at screen 0.6\n"), std::string::npos) << cut;
}

// The series are put together by hand, so the step flags and the item labels are set here
// directly. There is one panel each for Real, Enumeration, Integer and Boolean.
TEST(PlotScript, EveryPanelHasAMarginAndTheTicksOfItsType)
{
    PlotData data;
    data.time = {0, 1, 2};
    Series mode{"mode", "", "Enumeration", {1, 3, 1}};
    mode.stepwise = true;
    // Item 2 is never reached by the values 1, 3, 1, but its name must still appear on the axis.
    mode.labels = {{1, "off"}, {2, "on"}, {3, "auto"}};
    Series count{"n", "", "Integer", {0, 40, 7}};
    count.stepwise = true;
    Series a{"a", "", "Boolean", {0, 1, 1}};
    a.stepwise = true;
    // A copy with the same values, so that the two curves lie exactly on each other and the later
    // one would hide the first if they were drawn alike.
    Series b = a;
    b.name = "b";
    data.series = {{"x", "m", "Real", {-1, 1, 0}}, mode, count, a, b};
    data.timeUnit = "h";
    const auto script = gnuplotScript(data, "o.svg", ImageFormat::Svg);
    // The ranges follow from the data. The Real panel spans -1 to 1, and 8 % of 2 is 0.16, which
    // gives 1.16 on both sides. The Integer panel spans 0 to 40, and 8 % of 40 is 3.2, which gives
    // -3.2 to 43.2. Series are numbered through the whole script, so the Boolean ones are $s4 and
    // $s5, while the line types start again at 1 in each panel.
    const std::string expected[] = {
        // A Real panel: 8 % of the range above and below.
        "set yrange [-1.16:1.16]\nset ytics autofreq\n",
        // Enumeration item names, and room around the first and the last.
        "set yrange [0.7:3.3]\nset ytics ('off' 1, 'on' 2, 'auto' 3)\n",
        // Whole numbers only.
        "set yrange [-3.2:43.2]\nset ytics 5\nset format y '%.0f'\n",
        "set yrange [-0.15:1.15]\nset ytics ('false' 0, 'true' 1)\n",
        // Two 0/1 signals that coincide: the first wider, the second dashed.
        "$s4 using 1:2 with steps lw 3.5 linetype 1 title 'a', \\\n     $s5 using 1:2 with steps lw 1.5 dt 2 "
        "linetype 2 title 'b'",
        "set xlabel 'time [h]'\n",
        // No pale colour.
        "set linetype 1 lc rgb '#0072B2'\n",
    };
    for (const auto& part : expected) {
        EXPECT_NE(script.find(part), std::string::npos) << part << "\n" << script;
    }
    EXPECT_EQ(script.find("#F0E442"), std::string::npos); // Okabe and Ito's yellow
    data.timeUnit.clear();
    // FMI measures time in seconds unless the description says otherwise, so an empty unit is
    // shown as s.
    EXPECT_NE(gnuplotScript(data, "o.svg", ImageFormat::Svg).find("set xlabel 'time [s]'\n"), std::string::npos);
}

// The lines of the block of series `n` in a script.
std::vector<std::string> blockOf(const std::string& script, int n)
{
    // The number counts from 1, as in the script. The whole opening line is searched for, so $s1
    // does not match $s10 and uses of the series in a plot command are not found.
    const std::string head = "$s" + std::to_string(n) + " << EOD\n";
    auto at = script.find(head);
    EXPECT_NE(at, std::string::npos) << head;
    std::vector<std::string> lines;
    for (at += head.size(); at < script.size();) {
        const auto end = script.find('\n', at);
        const std::string line = script.substr(at, end - at);
        // The end mark belongs to the script and not to the data, so it is not returned, and the
        // size of the result is the number of points drawn.
        if (line == "EOD") {
            break;
        }
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Thinning by taking every n-th row would lose short events. The test therefore hides single-row
// peaks in a smooth curve and checks that a step curve keeps the exact times of its changes.
TEST(PlotScript, LongRunsAreThinnedButKeepEveryPeakAndEveryChange)
{
    PlotData data;
    const std::size_t rows = 200000;
    Series wave{"w", "", "Real", {}};
    Series level{"l", "", "Integer", {}};
    level.stepwise = true;
    for (std::size_t r = 0; r < rows; ++r) {
        data.time.push_back(static_cast<double>(r));
        // The sine stays between -1 and 1, so the two peaks of 1000 and -1000 stand out for one
        // row each. Their row numbers are uneven ones, which a regular stride would be likely to
        // miss.
        wave.values.push_back(r == 123457 ? 1000.0 : r == 77777 ? -1000.0 : std::sin(static_cast<double>(r) / 500));
        level.values.push_back(static_cast<double>(r / 50000)); // changes at 50000, 100000, 150000
    }
    data.series = {wave, level};
    const auto script = gnuplotScript(data, "o.svg", ImageFormat::Svg);
    const auto waveRows = blockOf(script, 1);
    // The upper bound shows that the 200000 rows were really thinned, and the lower one that
    // enough points remain for a smooth curve.
    EXPECT_LE(waveRows.size(), 4002u);
    EXPECT_GE(waveRows.size(), 2000u);
    // The first and the last row must survive, or the curve would not cover the whole run.
    EXPECT_EQ(waveRows.front(), "0 0");
    EXPECT_EQ(waveRows.back().substr(0, 7), "199999 ");
    EXPECT_NE(std::find(waveRows.begin(), waveRows.end(), "123457 1000"), waveRows.end());
    EXPECT_NE(std::find(waveRows.begin(), waveRows.end(), "77777 -1000"), waveRows.end());
    // For a step curve the rows between two changes add nothing, so 200000 rows shrink to five:
    // the first, the three changes and the last. The last repeats the value 3 so that the step is
    // drawn to the end. 1e+05 is merely the shorter way to write 100000, and gnuplot reads both
    // alike.
    EXPECT_EQ(blockOf(script, 2), (std::vector<std::string>{"0 0", "50000 1", "1e+05 2", "150000 3", "199999 3"}));
    // Short runs keep every row.
    data.time.resize(8000);
    for (auto& series : data.series) {
        series.values.resize(8000);
    }
    EXPECT_EQ(blockOf(gnuplotScript(data, "o.svg", ImageFormat::Svg), 1).size(), 8000u);
}

} // namespace
