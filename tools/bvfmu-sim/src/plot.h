#ifndef BVFMU_SIM_PLOT_H
#define BVFMU_SIM_PLOT_H

#include <optional>
#include <string>
#include <vector>

// Plots of results over time, drawn by gnuplot: one panel per unit, the
// panels stacked over a shared time axis, a legend beside each.

struct Series {
    std::string name;
    std::string unit;   // empty: none known
    std::string type;   // "Real", "Integer", ...; empty: not known
    std::vector<double> values;
    bool stepwise = false; // discrete: drawn as steps, not lines
    std::vector<std::pair<int, std::string>> labels = {}; // an Enumeration's items: value, name
};

struct PlotData {
    std::string title;
    std::string timeUnit; // empty: seconds, FMI's default
    std::vector<double> time;
    std::vector<Series> series;
};

enum class ImageFormat { Svg, Png };

// By the file's extension (.svg, .png, any case); nullopt for any other.
std::optional<ImageFormat> imageFormatOf(const std::string& path);

// A results CSV as bvfmu-sim writes it: a header "time,<name>,..." and rows
// of numbers. Columns holding anything but numbers, true and false (String
// variables) cannot be drawn; their names go to `skipped`. Throws
// Failure(ExitUsage) naming `source` and the line for a malformed file.
PlotData readResultsCsv(const std::string& text, const std::string& source, std::vector<std::string>& skipped);

// Units and types of the series from the model description; its modelName
// becomes the title.
struct ModelDescription;
void applyModelDescription(PlotData& data, const ModelDescription& model);
void applyModelDescription(PlotData& data, const std::string& xml);

// Series indices per panel: one panel per unit, in the order units first
// appear; a series without unit goes to a panel of its type (Real ones
// together).
struct Panel {
    std::string label;
    std::vector<std::size_t> series;
};
std::vector<Panel> groupPanels(const PlotData& data);

// The gnuplot script that draws `data` into `imagePath`; texts from the
// results and the FMU are quoted so that none of them is read as gnuplot
// syntax.
std::string gnuplotScript(const PlotData& data, const std::string& imagePath, ImageFormat format);

// Runs gnuplot on the script. Throws Failure(ExitPlot) when gnuplot cannot
// be run or fails, Failure(ExitUsage) for an image name that is neither
// .svg nor .png or when there is nothing to draw.
void drawPlot(const PlotData& data, const std::string& imagePath);

#endif
