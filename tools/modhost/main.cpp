// modhost: loads module deliverables of either generation, drives them as a
// host does and renders their outputs to audio files.
//
//   modhost --version
//   modhost list [--all] [LIBRARY...]
//   modhost info MODULE
//   modhost render MODULE -o OUT [--set PIN=VALUE[@S]]... [--in PIN=FILE[:N]]... [--seconds S] [--tail T] ...
//   modhost run PATCH [-o OUT] [--set INSTANCE.PIN=VALUE[@S]]... [--seconds S] [--tail T] ...
//   modhost plot FILE -o PNG | modhost plot MODULE --waves|--bands -o PNG
//
// "-" names standard input (a patch or an input file) or standard output (the
// render, as WAV). Every failure is one line on stderr and a non-zero exit; no
// output file is left behind.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "modhost_error.h"
#include "module_catalog.h"
#include "patch.h"
#include "pin_values.h"
#include "plot_command.h"
#include "render_job.h"

using namespace modhost;

namespace {

// Written only by onSignal and read through the pointer that renderOptions puts in RenderOptions;
// volatile sig_atomic_t is the type a signal handler may write.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

// Options shared by render and run, with one instance per subcommand so their values never mix.
// Unset optionals leave the patch's own values, and the Patch defaults, in place.
struct RenderSettings {
    std::optional<double> seconds;
    std::optional<int> rate;
    std::optional<int> block;
    std::optional<std::string> format;
    std::optional<std::string> tail;
    std::vector<std::string> sets;
    bool verbose = false;
    bool quiet = false;
    bool strict = false;
    bool noClobber = false;
    std::string plot;
};

// Binds each option straight into `settings`, so both subcommands offer the same names, help and
// defaults.
void addRenderOptions(CLI::App& command, RenderSettings& settings) {
    command.add_option("--seconds", settings.seconds, "Length in seconds (default: the longest input file, else 2)");
    command.add_option("--rate", settings.rate, "Sample rate in Hz (default 44100)");
    command.add_option("--block", settings.block, "Block size in samples (default 256)");
    command.add_option("--format", settings.format, "Output samples: float, 24 or 16 (default: float for WAV, 24 for FLAC)");
    command.add_flag("-v,--verbose", settings.verbose, "Report each instance's process calls, events and sleep");
    command.add_flag("-q,--quiet", settings.quiet, "No progress bar");
    command.add_option("--tail", settings.tail,
                       "Render on after the length: SECONDS, or auto (until 0.5 s of silence, at most 60 s) or auto:MAX");
    command.add_flag("--strict", settings.strict, "Fail on any clipped, NaN or infinite output sample");
    command.add_flag("-n,--no-clobber", settings.noClobber, "Never replace an existing output file");
    command.add_option("--plot", settings.plot, "Also draw the output as a PNG picture");
}

// Copies only what the user gave over the patch, so for run the command line wins over the patch
// file. The tail text is parsed here so its errors name "--tail".
void applyRenderSettings(Patch& patch, const RenderSettings& settings) {
    if (settings.seconds) patch.seconds = *settings.seconds;
    if (settings.rate) patch.rate = *settings.rate;
    if (settings.block) patch.block = *settings.block;
    if (settings.tail) patch.tail = parseTail(*settings.tail, "--tail");
}

// `quiet` is inverted into `progress`; `format` passes through unset when not given.
RenderOptions renderOptions(const RenderSettings& settings) {
    RenderOptions options;
    options.format = settings.format;
    options.progress = !settings.quiet;
    options.verbose = settings.verbose;
    options.strict = settings.strict;
    options.noClobber = settings.noClobber;
    options.interrupted = &interrupted;
    return options;
}

// Any generation other than newer is shown as "older".
const char* generationText(host::Generation generation) {
    return generation == host::Generation::newer ? "newer" : "older";
}

// Header and rows use the same widths; std::left stays set on std::cout, so every row is
// left-aligned too.
void listModules(const ModuleCatalog& catalog, const std::vector<std::string>& paths, bool everything) {
    const std::vector<CatalogEntry> entries = catalog.list(paths, everything);
    if (entries.empty()) {
        std::cout << "no modules in " << catalog.modulesDir() << "\n";
        return;
    }
    std::cout << std::left << std::setw(12) << "alias" << std::setw(22) << "name" << std::setw(22) << "identifier"
              << std::setw(8) << "kind" << "file\n";
    for (const CatalogEntry& entry : entries) {
        // A damaged file is named and skipped; the rest are still listed.
        if (!entry.problem.empty()) {
            std::cerr << "modhost: warning: " << entry.problem << "\n";
            continue;
        }
        std::cout << std::setw(12) << (entry.alias.empty() ? "-" : entry.alias) << std::setw(22) << entry.texts.name
                  << std::setw(22) << entry.texts.identifier << std::setw(8) << generationText(entry.generation)
                  << entry.path << "\n";
    }
}

// An instance is made because the pin list comes from an instance, not from the library; missing
// texts print as blanks.
void showInfo(const ModuleCatalog& catalog, const std::string& name) {
    auto library = catalog.load(name);
    const host::ModuleTexts texts = library->texts().value_or(host::ModuleTexts{});
    auto instance = library->createInstance();
    if (!instance) throw ModhostError("module '" + name + "' made no instance");
    std::cout << texts.name << "\n  identifier: " << texts.identifier << "\n  framework:  "
              << generationText(library->generation()) << " generation\n  file:       " << library->path() << "\n\n";
    // Each line of the about text is indented with a bar, so multi-line text stays inside the
    // block.
    std::istringstream about(texts.aboutText);
    for (std::string line; std::getline(about, line);) std::cout << "  | " << line << "\n";
    std::cout << "\n" << std::left << std::setw(4) << "pin" << std::setw(14) << "name" << std::setw(8) << "dir"
              << std::setw(8) << "type" << std::setw(16) << "default" << "choices\n";
    for (const host::PinDescription& pin : instance->pins()) {
        std::string choices;
        // A choice is shown as its label alone when the label is its own number, e.g. label "3"
        // with value 3 gives "3", but label "saw" with value 2 gives "saw=2".
        for (const ChoiceEntry& entry : parseChoiceList(pin.enumList.value_or("")))
            choices += (choices.empty() ? "" : ", ") + entry.label + (entry.label == std::to_string(entry.value) ? "" : "=" + std::to_string(entry.value));
        std::cout << std::setw(4) << pin.index << std::setw(14) << pin.name << std::setw(8)
                  << (pin.direction == PinDirection::input ? "in" : "out") << std::setw(8) << describeType(pin.dataType)
                  << std::setw(16) << describeDefault(pin) << choices << "\n";
    }
}

}  // namespace

// Exit codes: 0 on success or for --help/--version, 2 for a command-line error, 1 for any failure
// while working.
int main(int argc, char** argv) {
    CLI::App app{"modhost: renders audio modules and patches to files"};
    // Exactly one of list, info, render, run or plot must be given.
    app.require_subcommand(1);
    app.set_version_flag("--version", "modhost " MODHOST_VERSION);
    app.fallthrough();  // --modules-dir may follow the command as well as precede it
    std::string modulesDir;
    app.add_option("--modules-dir", modulesDir, "Where deliverables are found (default: $ORLO_MODULES_DIR, else the installed ones, else the build's)");

    std::vector<std::string> listPaths;
    bool listEverything = false;
    CLI::App* list = app.add_subcommand("list", "List the deliverables found, with name and identifier");
    list->add_option("library", listPaths, "Further library files to list");
    list->add_flag("-a,--all", listEverything, "Every module in the folder, test fixtures too");

    std::string infoModule;
    CLI::App* info = app.add_subcommand("info", "Show a module's texts and pins");
    info->add_option("module", infoModule, "Alias, library path or module name")->required();

    std::string renderModule, renderOut;
    std::vector<std::string> renderInputs;
    RenderSettings renderSettings;
    CLI::App* render = app.add_subcommand("render", "Render one module's outputs to a file");
    render->add_option("module", renderModule, "Alias, library path or module name")->required();
    render->add_option("-o,--output", renderOut, "Output file (.wav or .flac; - for standard output)")->required();
    render->add_option("--set", renderSettings.sets, "PIN=VALUE, or PIN=VALUE@SECONDS for a later change")->allow_extra_args(false);
    render->add_option("--in", renderInputs, "PIN=FILE or PIN=FILE:N (channel N, from 1)")->allow_extra_args(false);
    addRenderOptions(*render, renderSettings);

    std::string patchPath, runOut;
    RenderSettings runSettings;
    CLI::App* run = app.add_subcommand("run", "Render a patch file");
    run->add_option("patch", patchPath, "TOML patch file (- for standard input)")->required();
    run->add_option("-o,--output", runOut, "Output file, for a patch with one output");
    run->add_option("--set", runSettings.sets, "INSTANCE.PIN=VALUE, or ...=VALUE@SECONDS")->allow_extra_args(false);
    addRenderOptions(*run, runSettings);

    PlotCommand plotCommand;
    CLI::App* plot = addPlotCommand(app, plotCommand);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // An exit code of 0 means --help or --version was asked for; app.exit prints that text and
        // returns the code.
        if (error.get_exit_code() == 0) return app.exit(error);
        // CLI11's own message is kept but put on one line with the modhost prefix.
        std::cerr << "modhost: " << error.what() << " (see modhost --help)\n";
        return 2;
    }

    // Installed only after parsing succeeds; the handler only raises the flag, and the flag
    // reaches the render through RenderOptions.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    try {
        // Built for every command, so a bad --modules-dir or ORLO_MODULES_DIR fails here with one
        // line, even for plot.
        const ModuleCatalog catalog(modulesDir);
        if (*list) {
            listModules(catalog, listPaths, listEverything);
        } else if (*info) {
            showInfo(catalog, infoModule);
        } else if (*render) {
            // Messages name the instance as the user named the module, less any path.
            std::string instance = std::filesystem::path(renderModule).stem().string();
            std::replace(instance.begin(), instance.end(), '.', '_');
            // A stem is empty for a name such as "dir/", so a fixed name stands in.
            if (instance.empty()) instance = "module";
            Patch patch;
            patch.instances.push_back({instance, renderModule});
            // With an instance given, each --set is bare PIN=VALUE and is bound to this one
            // instance.
            for (const std::string& text : renderSettings.sets) patch.settings.push_back(parseSetOption(text, instance));
            for (const std::string& text : renderInputs) {
                // Split at the first '=', and both sides must be non-empty; e.g. "In=a=b.wav"
                // gives pin "In" and file "a=b.wav", while "=x" and "In=" are refused.
                const size_t equals = text.find('=');
                if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
                    throw ModhostError("--in '" + text + "' is not PIN=FILE");
                patch.files.push_back({{instance, text.substr(0, equals)}, text.substr(equals + 1)});
            }
            // One output takes every output pin of the instance into the -o file, with no format
            // of its own.
            patch.outputs.push_back({{{instance, kAllOutputs}}, renderOut, std::nullopt});
            applyRenderSettings(patch, renderSettings);
            // Settings go onto the finished patch, then the patch is rendered and, when --plot was
            // given, drawn too.
            renderAndPlot(patch, catalog, renderOptions(renderSettings), renderSettings.plot, std::cerr);
        } else if (*run) {
            Patch patch = loadPatchFile(patchPath);
            for (const std::string& text : runSettings.sets) {
                // With no instance the text must be INSTANCE.PIN=VALUE, as in a patch.
                PinSetting setting = parseSetOption(text, {});
                // A setting given on the command line replaces the patch's own for that pin and moment.
                std::erase_if(patch.settings, [&](const PinSetting& s) {
                    return s.pin.instance == setting.pin.instance && s.pin.pin == setting.pin.pin && s.atSeconds == setting.atSeconds;
                });
                patch.settings.push_back(setting);
            }
            // -o only retargets an existing output, so a patch writing several files must name
            // them itself.
            if (!runOut.empty()) {
                if (patch.outputs.size() != 1)
                    throw ModhostError("-o needs a patch with one output; this one has " + std::to_string(patch.outputs.size()));
                patch.outputs.front().file = runOut;
            }
            // Applied after the patch is read, so --seconds, --rate, --block and --tail override
            // the file's values.
            applyRenderSettings(patch, runSettings);
            renderAndPlot(patch, catalog, renderOptions(runSettings), runSettings.plot, std::cerr);
        } else if (*plot) {
            // Plot output goes to standard output.
            runPlotCommand(plotCommand, catalog, std::cout);
        }
    } catch (const std::exception& error) {
        std::cerr << "modhost: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
