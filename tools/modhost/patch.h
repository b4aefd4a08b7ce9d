// A patch as the user wrote it, before any module is loaded: named instances,
// constant pin values (some taking effect later), file inputs, connections
// from outputs to inputs, and the files that receive outputs. `modhost render`
// builds a one-instance patch from its options.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modhost {

// "instance.pin": the pin part is a name or an index.
struct Endpoint {
    std::string instance;
    std::string pin;
    std::string text() const { return instance + "." + pin; }
};
// Throws ModhostError naming `what` when `text` has no "instance.pin" shape.
Endpoint parseEndpoint(const std::string& text, const std::string& what);

struct PatchInstance {
    std::string name;
    std::string module;  // alias, path, file stem or module name
};

struct PinSetting {
    Endpoint pin;
    std::string value;
    double atSeconds = 0.0;  // later than 0: the constant changes then
};

struct FileInput {
    Endpoint pin;
    std::string file;  // "path" or "path:N"
};

struct Connection {
    Endpoint from;
    Endpoint to;
};

struct PatchOutput {
    std::vector<Endpoint> sources;  // one channel each
    std::string file;
    std::optional<std::string> format;
};

// How long a render goes on after its length: a fixed time, or until every
// output has been silent for a while (at most `seconds`).
struct Tail {
    double seconds = 0.0;
    bool automatic = false;
};
// "SECONDS", "auto" or "auto:MAX"; throws ModhostError naming `what`.
Tail parseTail(const std::string& text, const std::string& what);

struct Patch {
    std::vector<PatchInstance> instances;
    std::vector<PinSetting> settings;
    std::vector<FileInput> files;
    std::vector<Connection> connections;
    std::vector<PatchOutput> outputs;
    std::optional<double> seconds;  // unset: the longest input file, else 2 seconds
    Tail tail;                      // rendered after `seconds`, with no timed changes
    std::string patchFile;          // the file it was read from, if any
    int rate = 44100;
    int block = 256;
};

// Reads a TOML patch ("-": standard input); input file paths are taken
// relative to the patch's directory, output paths as written. Throws
// ModhostError ("file:line: ...").
Patch loadPatchFile(const std::string& path);

// "PIN=VALUE" or "PIN=VALUE@SECONDS" into a setting for `instance`; with no
// `instance` the text names one, as "INSTANCE.PIN=VALUE".
PinSetting parseSetOption(const std::string& text, const std::string& instance);

// Checks the ranges of the render settings; throws ModhostError.
void checkRenderSettings(const Patch& patch);

}  // namespace modhost
