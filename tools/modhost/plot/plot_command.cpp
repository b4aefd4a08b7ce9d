/*
 * Defines the `plot` subcommand and the plotting step run after a render. addPlotCommand binds the
 * command-line options into a PlotCommand. runPlotCommand first rejects combinations of options
 * that do not apply together. It then takes one of three paths: wave shapes or band layout
 * measured through a loaded module, or a picture of an audio file. renderAndPlot checks that a
 * patch with --plot has exactly one file output before rendering, then draws that file.
 */
#include "plot_command.h"

#include <cstdio>
#include <filesystem>

#include "audio_plot.h"
#include "band_plot.h"
#include "modhost_error.h"
#include "wave_plot.h"

namespace modhost {

namespace {
// A picture must not take the place of the sound it shows.
void refuseToOverwrite(const std::string& audio, const std::string& png) {
    std::error_code error;
    // weakly_canonical resolves paths that do not exist yet, such as a new PNG, so "./a.wav" and
    // "a.wav" compare equal. When resolving fails, nothing is refused.
    const auto same = std::filesystem::weakly_canonical(audio, error) == std::filesystem::weakly_canonical(png, error);
    if (same && !error) throw ModhostError("the picture '" + png + "' would overwrite the audio file '" + audio + "'");
}
}  // namespace

CLI::App* addPlotCommand(CLI::App& app, PlotCommand& command) {
    CLI::App* plot = app.add_subcommand("plot", "Draw an audio file, or a module's waveforms or band layout, as PNG");
    plot->add_option("source", command.source, "Audio file; with --waves or --bands a module")->required();
    plot->add_option("-o,--output", command.output, "Picture file (.png)")->required();
    plot->add_flag("--waves", command.waves, "One period of each Wave choice, rendered through the module");
    plot->add_flag("--bands", command.bands, "Band centres and gain curves, measured through the module");
    // Each --set takes exactly one PIN=VALUE, so the option is repeated to give several values.
    plot->add_option("--set", command.sets, "PIN=VALUE for --bands (e.g. Bands=16, Frequency=2.5V)")->allow_extra_args(false);
    plot->add_option("--width", command.width, "Picture width in pixels for an audio file (default 1200)");
    plot->add_option("--height", command.height, "Picture height in pixels for an audio file (default 400 per channel)");
    return plot;
}

void runPlotCommand(const PlotCommand& command, const ModuleCatalog& catalog, std::ostream& out) {
    if (command.waves && command.bands) throw ModhostError("--waves and --bands draw different pictures; give one");
    if (!command.sets.empty() && !command.bands) throw ModhostError("--set applies to --bands only");
    // width and height are optional, so this tests whether either was given, not whether it is
    // nonzero.
    if ((command.waves || command.bands) && (command.width || command.height))
        throw ModhostError("--width and --height apply to audio files only");
    if (command.waves) {
        auto library = catalog.load(command.source);
        plot::plotWaveShapes(plot::renderWaveShapes(library, command.source), command.source, command.output);
    } else if (command.bands) {
        std::vector<std::pair<std::string, std::string>> values;
        for (const std::string& text : command.sets) {
            const size_t equals = text.find('=');
            // Rejects "Bands", "=16" and "Bands=". The split is at the first '=', so "A=b=c" sets
            // pin A to "b=c".
            if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
                throw ModhostError("--set '" + text + "' is not PIN=VALUE");
            values.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        auto library = catalog.load(command.source);
        const plot::BandLayout layout = plot::measureBandLayout(library, command.source, values);
        plot::plotBandLayout(layout, command.source, command.output);
        // The picture is still written when no band stood out; only the listing is empty.
        if (layout.centresHz.empty()) out << "no band stands out at these values\n";
        for (size_t band = 0; band < layout.centresHz.size(); ++band) {
            char line[64];
            // Bands are numbered from 1 in the listing, lowest centre first.
            std::snprintf(line, sizeof line, "band %zu: %.1f Hz\n", band + 1, layout.centresHz[band]);
            out << line;
        }
    } else {
        refuseToOverwrite(command.source, command.output);
        plot::AudioPlotSize size;
        // An unset width keeps AudioPlotSize's default. The height is passed on as an optional.
        if (command.width) size.width = *command.width;
        size.height = command.height;
        plot::plotAudioFile(command.source, command.output, size);
    }
}

void renderAndPlot(const Patch& patch, const ModuleCatalog& catalog, const RenderOptions& options,
                   const std::string& png, std::ostream& log) {
    // These checks run before renderPatch so that a plot request that cannot be satisfied fails
    // without spending a render.
    if (!png.empty() && patch.outputs.size() != 1)
        throw ModhostError("--plot needs a patch with one output; this one has " + std::to_string(patch.outputs.size()));
    // A render sent to standard output leaves no file to draw from.
    if (!png.empty() && patch.outputs.front().file == "-")
        throw ModhostError("--plot needs the render in a file, not on standard output");
    // The overwrite check also comes before rendering, because the render creates the audio file
    // that the picture is checked against.
    if (!png.empty()) refuseToOverwrite(patch.outputs.front().file, png);
    renderPatch(patch, catalog, options, log);
    if (!png.empty()) plot::plotAudioFile(patch.outputs.front().file, png);
}

}  // namespace modhost
