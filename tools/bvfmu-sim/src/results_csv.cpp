/*
 * Writes the results of a run as CSV. openOutput chooses and opens the destination, makeRecorder
 * sorts the recorded variables into one list of references and one buffer per FMI type, and
 * recordRow fills those buffers from the FMU and puts the values back into column order. The
 * output must be open before writeHeader, and the header comes before the first row. Once the
 * header is out, `written` tells OutputFile's destructor to keep the file.
 */
#include "results_csv.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "fmu_files.h"
#include "text.h"

void openOutput(OutputFile& output, const SimOptions& options, const ModelDescription& model)
{
    if (options.outputFile == "-") {
        // `owned` stays false here, so the destructor neither closes standard output nor removes a
        // file of that name.
        output.file = stdout;
        output.name = "standard output";
        return;
    }
    output.name = options.outputFile.empty() ? defaultOutputFile(model.modelName) : options.outputFile;
    // The results never replace what the run reads.
    if (sameFile(output.name, options.fmuPath)) {
        fail(ExitUsage, "output file " + output.name + " is the FMU itself: choose another with -o");
    }
    if (!options.inputFile.empty() && sameFile(output.name, options.inputFile)) {
        fail(ExitUsage, "output file " + output.name + " is the input file: choose another with -o");
    }
    // Mode "w" empties an existing file at once, which is why both sameFile checks have to come
    // first.
    output.file = std::fopen(output.name.c_str(), "w");
    if (output.file == nullptr) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
    output.owned = true;
}

Recorder makeRecorder(const std::vector<const ModelVariable*>& recorded)
{
    Recorder recorder;
    recorder.columns = recorded;
    for (const auto* variable : recorded) {
        // A variable's place in its batch is also its place in that type's buffer. Columns Real a,
        // Integer b, Real c give the batches Real, Integer, Real, with a and c at 0 and 1 of the
        // Real lists and b at 0 of the Integer ones.
        const Batch batch = batchOf(variable->type);
        recorder.batchOfColumn.push_back(batch);
        recorder.references[batch].push_back(variable->valueReference);
    }
    // The getters write straight into these buffers, so each needs exactly one element per
    // reference before the first row.
    recorder.reals.resize(recorder.references[RealBatch].size());
    recorder.integers.resize(recorder.references[IntegerBatch].size());
    recorder.booleans.resize(recorder.references[BooleanBatch].size());
    recorder.texts.resize(recorder.references[StringBatch].size());
    return recorder;
}

void writeText(OutputFile& output, const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), output.file) != text.size()) {
        fail(ExitUsage, "cannot write output file " + output.name + ": " + std::strerror(errno));
    }
}

void writeHeader(OutputFile& output, const Recorder& recorder)
{
    std::string header = "time";
    for (const auto* variable : recorder.columns) {
        header += "," + csvField(variable->name);
    }
    header += '\n';
    writeText(output, header);
    output.written = true;
}

void recordRow(Instance& instance, Recorder& recorder, OutputFile& output, double time)
{
    auto& calls = instance.calls;
    const auto& refs = recorder.references;
    // The status is tested here as well as in check, so that the text naming the call and time is
    // built only for a failure, not for each row.
    const auto checked = [&](fmi2Status status, Batch batch) {
        if (status != fmi2OK && status != fmi2Warning) {
            check(instance, status, std::string(getterNames[batch]) + " at t=" + formatReal(time));
        }
    };
    // A type without recorded variables is not asked for, so its getter need not exist in the FMU.
    if (!refs[RealBatch].empty()) {
        checked(callGetReal(calls, refs[RealBatch].data(), refs[RealBatch].size(), recorder.reals.data()),
                RealBatch);
    }
    if (!refs[IntegerBatch].empty()) {
        checked(callGetInteger(calls, refs[IntegerBatch].data(), refs[IntegerBatch].size(),
                               recorder.integers.data()),
                IntegerBatch);
    }
    if (!refs[BooleanBatch].empty()) {
        checked(callGetBoolean(calls, refs[BooleanBatch].data(), refs[BooleanBatch].size(),
                               recorder.booleans.data()),
                BooleanBatch);
    }
    if (!refs[StringBatch].empty()) {
        checked(callGetString(calls, refs[StringBatch].data(), refs[StringBatch].size(), recorder.texts.data()),
                StringBatch);
    }
    auto& row = recorder.row;
    row.clear();
    appendReal(row, time);
    // One counter per type finds each column's value again: for Real, Integer, Real the indices
    // taken are 0, 0, 1. This relies on makeRecorder having filled the lists in column order.
    std::size_t next[BatchCount] = {0, 0, 0, 0};
    for (const Batch batch : recorder.batchOfColumn) {
        row += ',';
        const std::size_t i = next[batch]++;
        switch (batch) {
        case RealBatch: appendReal(row, recorder.reals[i]); break;
        case IntegerBatch: row += std::to_string(recorder.integers[i]); break;
        case BooleanBatch: row += recorder.booleans[i] != fmi2False ? '1' : '0'; break;
        // A null pointer from the FMU is recorded as an empty text.
        default: row += csvField(recorder.texts[i] != nullptr ? recorder.texts[i] : ""); break;
        }
    }
    row += '\n';
    writeText(output, row);
    // Set after the write, so a row that failed does not count as the last one.
    recorder.lastTime = time;
}

