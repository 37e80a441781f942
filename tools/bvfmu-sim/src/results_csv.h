#ifndef BVFMU_SIM_RESULTS_CSV_H
#define BVFMU_SIM_RESULTS_CSV_H

#include <cstdio>
#include <string>
#include <vector>

#include "run_instance.h"
#include "simulation.h"

// The results file: a header, then one row per output point.

// A run that fails before its first row leaves no empty results file; one
// that fails later keeps the rows it has, up to the failing step.
struct OutputFile {
    std::FILE* file = nullptr;
    std::string name;
    bool owned = false;
    bool written = false;
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile()
    {
        if (owned && file != nullptr) {
            std::fclose(file);
            if (!written) {
                std::remove(name.c_str());
            }
        }
    }
};

void openOutput(OutputFile& output, const SimOptions& options, const ModelDescription& model);

// The recorded variables, read with one getter call per type at each
// output point and written as one CSV row.
struct Recorder {
    std::vector<const ModelVariable*> columns;
    std::vector<Batch> batchOfColumn;
    std::vector<fmi2ValueReference> references[BatchCount];
    std::vector<fmi2Real> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2Boolean> booleans;
    std::vector<fmi2String> texts;
    std::string row;
    double lastTime = 0.0;
};

Recorder makeRecorder(const std::vector<const ModelVariable*>& recorded);
void writeText(OutputFile& output, const std::string& text);
void writeHeader(OutputFile& output, const Recorder& recorder);
void recordRow(Instance& instance, Recorder& recorder, OutputFile& output, double time);

#endif
