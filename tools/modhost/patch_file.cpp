/*
 * Turns a TOML patch into a Patch and parses the command-line forms that share its syntax:
 * endpoints, --set and --tail. checkRenderSettings holds the range checks for rate, block, length
 * and tail. loadPatchFile checks the file, parses it and refuses unknown top-level keys. It then
 * fills the patch in a fixed order: render settings, instances, connections, timed changes and
 * outputs. Instance values enter patch.settings before [[change]] entries. Most errors start with
 * "path:line: " from where(), so the user can find the faulty node.
 */
#include "patch.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sstream>

#include <toml++/toml.h>

#include "audio_files.h"
#include "file_checks.h"
#include "modhost_error.h"
#include "pin_values.h"
#include "standard_input.h"

namespace fs = std::filesystem;

namespace modhost {

namespace {

// 1 << 16 is 65536, the largest block checkRenderSettings accepts.
constexpr int kMaxBlock = 1 << 16;

std::string where(const toml::node& node, const std::string& patchPath) {
    const auto& source = node.source();
    std::string text = patchPath;
    if (source.begin.line != 0) text.append(":").append(std::to_string(source.begin.line));
    return text.append(": ");
}

// A pin value or time as text, whatever TOML type the user wrote it in.
std::string valueText(const toml::node& node, const std::string& at) {
    // Integers print exactly. Floats use 17 significant digits so the double survives the round
    // trip, e.g. 0.1 becomes "0.10000000000000001". Booleans become "on"/"off". Arrays, tables and
    // dates are refused.
    if (auto text = node.value<std::string>(); text && node.is_string()) return *text;
    if (node.is_integer()) return std::to_string(*node.value<int64_t>());
    if (node.is_floating_point()) {
        std::ostringstream out;
        out.precision(17);
        out << *node.value<double>();
        return out.str();
    }
    if (node.is_boolean()) return *node.value<bool>() ? "on" : "off";
    throw ModhostError(at + "expected a value (text or number)");
}

// The key must be present and a TOML string; numbers are not converted here.
std::string requiredString(const toml::table& table, const std::string& key, const std::string& at) {
    const toml::node* node = table.get(key);
    if (node == nullptr) throw ModhostError(at + "missing '" + key + "'");
    if (!node->is_string()) throw ModhostError(at + "'" + key + "' must be text");
    return *node->value<std::string>();
}

// Each unknown key is reported at its own line, and `at` adds the context, e.g. " in an output".
void onlyKeys(const toml::table& table, std::initializer_list<const char*> allowed, const std::string& at,
              const std::string& patchPath) {
    for (const auto& [key, node] : table) {
        bool known = false;
        for (const char* name : allowed) known = known || key.str() == name;
        if (!known) throw ModhostError(where(node, patchPath) + "unknown key '" + std::string(key.str()) + "'" + at);
    }
}

// Takes one "instance.pin" text or an array of them; an empty array is refused, so every output
// has at least one channel.
std::vector<Endpoint> endpoints(const toml::node& node, const std::string& at) {
    std::vector<Endpoint> result;
    if (node.is_string()) {
        result.push_back(parseEndpoint(*node.value<std::string>(), at + "'from'"));
    } else if (const toml::array* list = node.as_array()) {
        for (const toml::node& item : *list) {
            if (!item.is_string()) throw ModhostError(at + "'from' must list \"instance.pin\" texts");
            result.push_back(parseEndpoint(*item.value<std::string>(), at + "'from'"));
        }
    } else {
        throw ModhostError(at + "'from' must be \"instance.pin\" or a list of them");
    }
    if (result.empty()) throw ModhostError(at + "'from' names no pin");
    return result;
}

// Integers are widened, e.g. 3 becomes 3.0; the caller decides which range is allowed.
double seconds(const toml::node& node, const std::string& at, const std::string& what) {
    if (!node.is_number()) throw ModhostError(at + "'" + what + "' must be a number of seconds");
    return node.is_integer() ? double(*node.value<int64_t>()) : *node.value<double>();
}

}  // namespace

// Splits at the first '.', so the pin may hold dots: "osc.Out.L" gives instance "osc" and pin
// "Out.L". An empty instance or pin is refused.
Endpoint parseEndpoint(const std::string& text, const std::string& what) {
    const size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
        throw ModhostError(what + ": '" + text + "' is not \"instance.pin\"");
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// The value may be empty ("Freq="). The time is split at the last '@', so "Name=a@b@1" gives value
// "a@b" at 1 s, and a time below zero is refused.
PinSetting parseSetOption(const std::string& text, const std::string& instance) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0)
        throw ModhostError("--set '" + text + "' is not " + (instance.empty() ? "INSTANCE.PIN" : "PIN") + "=VALUE");
    const std::string pin = text.substr(0, equals);
    PinSetting setting{instance.empty() ? parseEndpoint(pin, "--set") : Endpoint{instance, pin}, text.substr(equals + 1), 0.0};
    if (const size_t at = setting.value.rfind('@'); at != std::string::npos) {
        setting.atSeconds = parseNumber(setting.value.substr(at + 1), "--set '" + text + "': the time");
        setting.value = setting.value.substr(0, at);
        if (setting.atSeconds < 0.0) throw ModhostError("--set '" + text + "': the time is before the start");
    }
    return setting;
}

// "auto" gives an automatic tail of 60 s at most. "auto:MAX" is automatic up to MAX, e.g.
// "auto:30" gives 30 s, and a plain number is a fixed tail. "autox" fails the ':' test.
Tail parseTail(const std::string& text, const std::string& what) {
    constexpr double kDefaultAutomaticLimit = 60.0;
    Tail tail;
    std::string seconds = text;
    if (text.rfind("auto", 0) == 0) {
        tail.automatic = true;
        if (text == "auto") {
            tail.seconds = kDefaultAutomaticLimit;
            return tail;
        }
        if (text[4] != ':') throw ModhostError(what + " '" + text + "' is not SECONDS, auto or auto:MAX");
        seconds = text.substr(5);
    }
    tail.seconds = parseNumber(seconds, what + " '" + text + "'");
    // Written as a negated comparison so that NaN is refused as well as negatives.
    if (!(tail.seconds >= 0.0)) throw ModhostError(what + " '" + text + "' is negative");
    return tail;
}

// Each length times the rate must stay under 2e9 samples, below INT_MAX; at 48000 Hz that is just
// under 41667 seconds. The negated tests also refuse NaN. The length must be above zero, but a
// tail of zero is allowed.
void checkRenderSettings(const Patch& patch) {
    if (patch.rate < 1000 || patch.rate > 768000)
        throw ModhostError("sample rate " + std::to_string(patch.rate) + " is outside 1000 to 768000 Hz");
    if (patch.block < 1 || patch.block > kMaxBlock)
        throw ModhostError("block size " + std::to_string(patch.block) + " is outside 1 to " + std::to_string(kMaxBlock));
    if (patch.seconds && !(*patch.seconds > 0.0 && *patch.seconds * patch.rate < 2.0e9))
        throw ModhostError("length of " + std::to_string(*patch.seconds) + " seconds is not possible");
    if (!(patch.tail.seconds >= 0.0 && patch.tail.seconds * patch.rate < 2.0e9))
        throw ModhostError("a tail of " + std::to_string(patch.tail.seconds) + " seconds is not possible");
}

namespace {

// The patch's TOML, from its file or standard input; a syntax error names its line.
toml::table parsePatchText(const std::string& patchPath, bool fromStandardInput, const std::string& shownPath) {
    toml::table root;
    try {
        if (fromStandardInput) {
            const std::string text = readStandardInput("the patch");
            root = toml::parse(std::string_view(text), std::string_view("standard input"));
        } else {
            root = toml::parse_file(patchPath);
        }
    } catch (const toml::parse_error& error) {
        throw ModhostError(shownPath + ":" + std::to_string(error.source().begin.line) + ": " +
                           std::string(error.description()));
    }
    return root;
}

// seconds, tail, rate and block.
void readRenderSettings(const toml::table& root, const std::string& shownPath, Patch& patch) {
    // Only the type is checked here; the ranges are left to checkRenderSettings.
    if (const toml::node* node = root.get("seconds")) patch.seconds = seconds(*node, where(*node, shownPath), "seconds");
    if (const toml::node* node = root.get("tail")) {
        const std::string at = where(*node, shownPath);
        // A text tail may be "auto" or "auto:MAX"; a number is always a fixed tail.
        if (node->is_string()) patch.tail = parseTail(*node->value<std::string>(), at + "'tail'");
        else patch.tail.seconds = seconds(*node, at, "tail");
    }
    for (const char* key : {"rate", "block"}) {
        if (const toml::node* node = root.get(key)) {
            // Rate and block must be TOML integers; a float such as 44100.0 is refused.
            if (!node->is_integer()) throw ModhostError(where(*node, shownPath) + "'" + key + "' must be a whole number");
            // Clamped, not replaced, so that the range check names what the user wrote.
            (std::string(key) == "rate" ? patch.rate : patch.block) =
                int(std::clamp<int64_t>(*node->value<int64_t>(), INT_MIN, INT_MAX));
        }
    }
}

// [instance.NAME]: module, values (set) and input files (in, relative to the patch's folder).
void readInstances(const toml::table& root, const std::string& shownPath, const fs::path& baseDir, Patch& patch) {
    // A missing or empty [instance] table is reported at the patch's top.
    const std::string top = where(root, shownPath);
    const toml::table* instances = root["instance"].as_table();
    if (instances == nullptr || instances->empty())
        throw ModhostError(top + "the patch has no [instance.NAME] tables");
    for (const auto& [key, node] : *instances) {
        const std::string name(key.str());
        const std::string at = where(node, shownPath) + "instance '" + name + "': ";
        // Dots are refused because endpoints split at the first '.', so "a.b" could never be
        // addressed.
        if (name.find('.') != std::string::npos) throw ModhostError(at + "names may not contain '.'");
        const toml::table* table = node.as_table();
        if (table == nullptr) throw ModhostError(at + "expected a table");
        onlyKeys(*table, {"module", "set", "in"}, " in instance '" + name + "'", shownPath);
        patch.instances.push_back({name, requiredString(*table, "module", at)});
        if (const toml::node* set = table->get("set")) {
            if (!set->is_table()) throw ModhostError(at + "'set' must be a table of pin = value");
            for (const auto& [pin, value] : *set->as_table())
                patch.settings.push_back({{name, std::string(pin.str())}, valueText(value, where(value, shownPath)), 0.0});
        }
        if (const toml::node* in = table->get("in")) {
            if (!in->is_table()) throw ModhostError(at + "'in' must be a table of pin = \"file\"");
            for (const auto& [pin, value] : *in->as_table()) {
                if (!value.is_string()) throw ModhostError(where(value, shownPath) + "an input file must be text");
                const std::string file = *value.value<std::string>();
                // Absolute paths and standard input ("-", with or without ":N") are kept as
                // written. Others are joined to the patch's folder, e.g. in = "kick.wav" in
                // "songs/p.toml" becomes "songs/kick.wav". With an empty baseDir the path is
                // unchanged.
                const bool kept = fs::path(file).is_absolute() || parseFileReference(file).path == kStandardStream;
                const std::string resolved = kept ? file : (baseDir / file).string();
                patch.files.push_back({{name, std::string(pin.str())}, resolved});
            }
        }
    }
}

// Each entry is either a { from, to } table or a two-text array; any other shape, such as a
// three-item array, is refused.
void readConnections(const toml::table& root, const std::string& shownPath, Patch& patch) {
    if (const toml::node* connect = root.get("connect")) {
        const toml::array* list = connect->as_array();
        if (list == nullptr) throw ModhostError(where(*connect, shownPath) + "'connect' must be a list");
        for (const toml::node& item : *list) {
            const std::string at = where(item, shownPath) + "connection: ";
            if (const toml::table* table = item.as_table()) {
                onlyKeys(*table, {"from", "to"}, " in a connection", shownPath);
                patch.connections.push_back({parseEndpoint(requiredString(*table, "from", at), at + "'from'"),
                                             parseEndpoint(requiredString(*table, "to", at), at + "'to'")});
            } else if (const toml::array* pair = item.as_array(); pair && pair->size() == 2 &&
                                                                  (*pair)[0].is_string() && (*pair)[1].is_string()) {
                patch.connections.push_back({parseEndpoint(*(*pair)[0].value<std::string>(), at + "from"),
                                             parseEndpoint(*(*pair)[1].value<std::string>(), at + "to")});
            } else {
                throw ModhostError(at + "expected { from = \"a.Output\", to = \"b.Input\" } or [\"a.Output\", \"b.Input\"]");
            }
        }
    }
}

// [[change]]: timed values.
void readChanges(const toml::table& root, const std::string& shownPath, Patch& patch) {
    // Every change must name a pin with text, a numeric time of zero or more, and a value in any
    // form that valueText accepts.
    if (const toml::node* change = root.get("change")) {
        const toml::array* list = change->as_array();
        if (list == nullptr) throw ModhostError(where(*change, shownPath) + "'change' must be a list of tables");
        for (const toml::node& item : *list) {
            const std::string at = where(item, shownPath) + "change: ";
            const toml::table* table = item.as_table();
            if (table == nullptr) throw ModhostError(at + "expected { at = SECONDS, pin = \"a.Pin\", value = ... }");
            onlyKeys(*table, {"at", "pin", "value"}, " in a change", shownPath);
            const toml::node* time = table->get("at");
            const toml::node* value = table->get("value");
            if (time == nullptr || value == nullptr) throw ModhostError(at + "needs 'at', 'pin' and 'value'");
            const double atSeconds = seconds(*time, at, "at");
            if (atSeconds < 0.0) throw ModhostError(at + "'at' is before the start");
            patch.settings.push_back({parseEndpoint(requiredString(*table, "pin", at), at + "'pin'"),
                                      valueText(*value, at), atSeconds});
        }
    }
}

// [[output]]: files and the outputs they take.
void readOutputs(const toml::table& root, const std::string& shownPath, Patch& patch) {
    // 'format' is optional, but when present it must be text.
    if (const toml::node* output = root.get("output")) {
        const toml::array* list = output->as_array();
        if (list == nullptr) throw ModhostError(where(*output, shownPath) + "'output' must be a list of tables ([[output]])");
        for (const toml::node& item : *list) {
            const std::string at = where(item, shownPath) + "output: ";
            const toml::table* table = item.as_table();
            if (table == nullptr) throw ModhostError(at + "expected { file = \"out.wav\", from = \"a.Output\" }");
            onlyKeys(*table, {"file", "from", "format"}, " in an output", shownPath);
            PatchOutput wanted;
            wanted.file = requiredString(*table, "file", at);
            const toml::node* from = table->get("from");
            if (from == nullptr) throw ModhostError(at + "missing 'from'");
            wanted.sources = endpoints(*from, at);
            if (table->contains("format")) wanted.format = requiredString(*table, "format", at);
            patch.outputs.push_back(std::move(wanted));
        }
    }
    // Checked after reading, so a patch with no 'output' key and one with an empty list both fail
    // here.
    if (patch.outputs.empty()) throw ModhostError(where(root, shownPath) + "the patch has no [[output]]");
}

}  // namespace

Patch loadPatchFile(const std::string& patchPath) {
    const bool fromStandardInput = patchPath == kStandardStream;
    const std::string shownPath = fromStandardInput ? "standard input" : patchPath;
    // Checked first, so a missing file or a directory gives the usual kind message before the TOML
    // parser runs.
    if (!fromStandardInput) requireRegularFile(patchPath, "patch file");
    const toml::table root = parsePatchText(patchPath, fromStandardInput, shownPath);
    // A patch from standard input names its files relative to the working directory.
    const fs::path baseDir = fromStandardInput ? fs::path() : fs::path(patchPath).parent_path();
    // Unknown top-level keys are refused before any section is read, so a misspelt key is never
    // silently ignored.
    onlyKeys(root, {"seconds", "tail", "rate", "block", "instance", "connect", "change", "output"}, "", shownPath);

    Patch patch;
    // Left empty for standard input, since no file exists to name.
    if (!fromStandardInput) patch.patchFile = patchPath;
    readRenderSettings(root, shownPath, patch);
    readInstances(root, shownPath, baseDir, patch);
    readConnections(root, shownPath, patch);
    readChanges(root, shownPath, patch);
    readOutputs(root, shownPath, patch);
    return patch;
}

}  // namespace modhost
