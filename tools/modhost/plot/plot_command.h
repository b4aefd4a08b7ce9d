// `modhost plot` and the --plot option of render and run, kept apart from
// the rest of the command line.
//
//   modhost plot FILE -o PNG [--width W] [--height H]
//   modhost plot MODULE --waves -o PNG
//   modhost plot MODULE --bands -o PNG [--set PIN=VALUE]...
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "module_catalog.h"
#include "patch.h"
#include "render_job.h"

namespace modhost {

struct PlotCommand {
    std::string source;  // an audio file, or a module with --waves or --bands
    std::string output;
    bool waves = false;
    bool bands = false;
    std::vector<std::string> sets;
    std::optional<int> width;  // of an audio file's picture
    std::optional<int> height;
};

CLI::App* addPlotCommand(CLI::App& app, PlotCommand& command);
// Throws ModhostError; --bands lists the measured band centres on `out`.
void runPlotCommand(const PlotCommand& command, const ModuleCatalog& catalog, std::ostream& out);

// Renders `patch`, then, when `png` is not empty, draws its one output file.
// A patch with several outputs is refused before anything is rendered.
void renderAndPlot(const Patch& patch, const ModuleCatalog& catalog, const RenderOptions& options,
                   const std::string& png, std::ostream& log);

}  // namespace modhost
