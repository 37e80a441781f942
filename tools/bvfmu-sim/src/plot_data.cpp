/*
 * Turns a results CSV into the series a plot draws, then labels them from the model description.
 * readResultsCsv gathers one column of numbers per header name and keeps those whose fields
 * plotValue could read throughout. applyModelDescription works on its result: it looks each series
 * up by name to add unit, type and enumeration names, and removes String variables. It adds no
 * series, so it must come after the reading.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <tinyxml2.h>

#include "failure.h"
#include "model_description.h"
#include "text.h"

namespace {

// Nullopt makes readResultsCsv give up the field's whole column, so words that have a drawable
// meaning are mapped to numbers first.
std::optional<double> plotValue(const std::string& field)
{
    const auto word = trim(field);
    if (word == "true") {
        return 1.0;
    }
    if (word == "false") {
        return 0.0;
    }
    // NaN is matched before parseReal is asked, so it counts as a value and does not cost the
    // column its place in the plot.
    if (word == "nan" || word == "NaN" || word == "-nan") {
        return std::nan("");
    }
    return parseReal(word);
}

} // namespace

PlotData readResultsCsv(const std::string& text, const std::string& source, std::vector<std::string>& skipped)
{
    PlotData data;
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;
    std::vector<bool> drawable;
    std::size_t begin = 0;
    // A last line without a newline is still read: `end` becomes the text's size, and `begin` then
    // lies past it, which ends the loop. Blank lines are counted too, so the number in a message
    // is the line's number in the file.
    for (std::size_t lineNumber = 1; begin < text.size(); ++lineNumber) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        if (lineNumber == 1) {
            line = std::string(withoutByteOrderMark(line));
        }
        const std::string where = source + ":" + std::to_string(lineNumber);
        if (trim(line).empty()) {
            continue;
        }
        std::vector<std::string> split;
        std::string why;
        if (!splitCsvLine(line, split, why)) {
            fail(ExitUsage, where + ": " + why);
        }
        const auto* fields = &split;
        // An accepted header has at least one name after "time", so an empty `names` means that
        // the header is still to come.
        if (names.empty()) {
            if (std::string(trim((*fields)[0])) != "time" || fields->size() < 2) {
                fail(ExitUsage, where + ": the header must be 'time' followed by the variables' names");
            }
            names.assign(fields->begin() + 1, fields->end());
            columns.resize(names.size());
            drawable.assign(names.size(), true);
            continue;
        }
        if (fields->size() != names.size() + 1) {
            fail(ExitUsage, where + ": " + std::to_string(fields->size()) + " fields, the header has " +
                                std::to_string(names.size() + 1));
        }
        const auto time = parseReal((*fields)[0]);
        if (!time) {
            fail(ExitUsage, where + ": time '" + shown((*fields)[0]) + "' is not a number");
        }
        data.time.push_back(*time);
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto value = plotValue((*fields)[i + 1]);
            // One unreadable field rules the column out for good. The 0.0 stored in its place only
            // keeps the column as long as `time`: fields 1, abc, 3 give 1, 0, 3 and a column that
            // ends up in `skipped`.
            drawable[i] = drawable[i] && value.has_value();
            columns[i].push_back(value.value_or(0.0));
        }
    }
    if (names.empty()) {
        fail(ExitUsage, source + ": empty; a results CSV starts with the header 'time,<name>,...'");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (drawable[i]) {
            data.series.push_back({names[i], "", "", std::move(columns[i]), false, {}});
        } else {
            skipped.push_back(names[i]);
        }
    }
    return data;
}

void applyModelDescription(PlotData& data, const ModelDescription& model)
{
    data.title = model.modelName;
    data.timeUnit = model.timeUnit;
    for (auto& series : data.series) {
        const auto* variable = findVariable(model, series.name);
        if (variable == nullptr) {
            continue;
        }
        series.unit = variable->unit;
        series.type = typeName(variable->type);
        // Only a continuous Real is joined by lines; a discrete Real or a value of another type is
        // drawn as steps.
        series.stepwise = variable->type != VariableType::Real || variable->variability != "continuous";
        if (const auto* enumeration = enumerationTypeOf(model, *variable)) {
            for (const auto& item : enumeration->items) {
                series.labels.push_back({item.value, item.name});
            }
        }
    }
    // A String variable whose values happen to read as numbers is no series.
    data.series.erase(std::remove_if(data.series.begin(), data.series.end(),
                                     [](const Series& series) { return series.type == "String"; }),
                      data.series.end());
}

void applyModelDescription(PlotData& data, const std::string& xml)
{
    const auto description = readDescription(xml);
    // XML without a root, or with another root element, leaves the data as it was read, without
    // title, units or types.
    if (description.root != nullptr && std::strcmp(description.root->Name(), "fmiModelDescription") == 0) {
        applyModelDescription(data, modelDescriptionOf(description));
    }
}

