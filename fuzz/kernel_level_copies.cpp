#include "kernel_level_copies.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

#include "cpu_features.h"

namespace fuzz {

namespace {

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

// Holds ORLO_KERNELS at one value and puts the caller's back afterwards.
class KernelVariable {
public:
    explicit KernelVariable(const char* level) {
        if (const char* before = std::getenv("ORLO_KERNELS")) previous_ = before;
        // "avx512" names no lowering: the copy keeps the widest level there is.
        setenv("ORLO_KERNELS", level, 1);
    }
    ~KernelVariable() {
        if (previous_) setenv("ORLO_KERNELS", previous_->c_str(), 1);
        else unsetenv("ORLO_KERNELS");
    }

private:
    std::optional<std::string> previous_;
};

// Makes every lazy kernel choice of the copy while the variable holds: the
// newer generation's modules choose at creation or at open, the older one at
// creation.
void warmUp(host::ModuleLibrary& library) {
    std::unique_ptr<host::ModuleInstance> instance = library.createInstance();
    if (!instance) stop("the module made no instance: " + library.path());
    instance->setRecording(false);
    instance->setSampleRate(44100.0f);
    instance->setBlockSize(64);
    instance->open();
    instance->destroy();
}

}  // namespace

std::vector<LevelLibrary> loadAtEveryKernelLevel(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path directory = fs::temp_directory_path(error) / ("orlo-fuzz-" + std::to_string(getpid()));
    std::vector<LevelLibrary> libraries;
    for (cpu::KernelLevel level : {cpu::KernelLevel::plain, cpu::KernelLevel::avx2, cpu::KernelLevel::avx512}) {
        if (level > cpu::widestKernels()) break;
        const char* name = cpu::kernelLevelName(level);
        const fs::path copy = directory / name / fs::path(path).filename();
        fs::create_directories(copy.parent_path(), error);
        if (error || !fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error))
            stop("cannot copy " + path + " to " + copy.string() + ": " + error.message());
        KernelVariable variable(name);
        std::string loadError;
        std::shared_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(copy.string(), loadError);
        if (!library) stop(loadError);
        warmUp(*library);
        libraries.push_back({name, std::move(library)});
    }
    // Kept while the run lasts, so that reports can name places in them.
    static const fs::path copies = directory;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(copies, ignored);
    });
    return libraries;
}

}  // namespace fuzz
