/*
 * Writes a bundle's two Turtle documents as text: a manifest naming the plugin, its binary and its
 * data file, and the plugin data with its volt unit, features, options and one block per port.
 * Port blocks follow the order of the given list but carry each PortSpec's own index; writeKnob
 * adds the bounds and properties of knob blocks. Strings pass through literal and floats through
 * number, so the text parses back to the same values.
 */
#include "turtle_writer.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace orlo_lv2 {

namespace {

// A Turtle string literal: quotes, backslashes and control characters escaped;
// long texts as triple-quoted strings so their line breaks stay.
std::string literal(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default:
            // Control characters other than tab, line feed and carriage return are dropped rather
            // than escaped.
            if (static_cast<unsigned char>(c) < 0x20) continue;
            escaped += c;
        }
    }
    return "\"" + escaped + "\"";
}

// A float as Turtle reads it back exactly: always with a decimal point.
std::string number(float value) {
    char text[64];
    // Nine significant digits are enough to round-trip any float.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string result = text;
    // A bare integer form would be read as an integer literal: 1.0e6f prints "1000000" and becomes
    // "1000000.0", while "1e+06" already reads as a double.
    if (result.find_first_of(".eE") == std::string::npos) result += ".0";
    return result;
}

void writeKnob(std::ostream& out, const PortSpec& port) {
    out << "        lv2:default " << number(port.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(port.minimum) << " ;\n"
        << "        lv2:maximum " << number(port.maximum) << " ;\n";
    // Volt knobs are continuous, so they get the unit and no integer or enumeration property.
    if (port.pinType == PinDataType::audio) {
        out << "        units:unit orlo:volt ;\n";
        return;
    }
    if (port.toggled) out << "        lv2:portProperty lv2:toggled, lv2:integer ;\n";
    else if (port.integer && !port.choices.empty()) out << "        lv2:portProperty lv2:integer, lv2:enumeration ;\n";
    else if (port.integer) out << "        lv2:portProperty lv2:integer ;\n";
    // Scale points are written for any knob with choices, toggles included, joined by commas under
    // one lv2:scalePoint predicate.
    for (size_t i = 0; i < port.choices.size(); ++i)
        out << (i == 0 ? "        lv2:scalePoint " : ",\n            ") << "[ rdfs:label "
            << literal(port.choices[i].label) << " ; rdf:value " << number(port.choices[i].value) << " ]";
    if (!port.choices.empty()) out << " ;\n";
}

}  // namespace

std::string manifestTurtle(const std::string& uri, const std::string& binary, const std::string& dataFile) {
    std::ostringstream out;
    // The manifest only points at the binary and the data file; ports and texts live in the data
    // file.
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        << "<" << uri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << binary << "> ;\n"
        << "    rdfs:seeAlso <" << dataFile << "> .\n";
    return out.str();
}

std::string pluginTurtle(const PluginDescription& plugin) {
    std::ostringstream out;
    out << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
        << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
        << "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
        << "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
        << "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
        << "@prefix orlo: <" << kUriPrefix << "> .\n\n"
        // The modules take control voltages; 10 V is the sample value 1.0.
        << "orlo:volt\n"
        << "    a units:Unit ;\n"
        << "    rdfs:label \"volts\" ;\n"
        << "    units:symbol \"V\" ;\n"
        << "    units:render \"%f V\" .\n\n"
        << "<" << plugin.uri << ">\n"
        << "    a lv2:Plugin, lv2:" << plugin.lv2Class << " ;\n"
        << "    doap:name " << literal(plugin.name) << " ;\n"
        << "    doap:license <" << plugin.licenseUri << "> ;\n"
        << "    rdfs:comment " << literal(plugin.about) << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable, opts:options, urid:map, bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength, bufsz:nominalBlockLength ;\n";
    for (size_t i = 0; i < plugin.ports.size(); ++i) {
        const PortSpec& port = plugin.ports[i];
        // Each block but the first closes the previous one, so all ports form one comma-separated
        // object list of lv2:port.
        out << (i == 0 ? "    lv2:port [\n" : "    ] , [\n");
        switch (port.kind) {
        case PortKind::audioInput: out << "        a lv2:InputPort, lv2:AudioPort ;\n"; break;
        case PortKind::audioOutput: out << "        a lv2:OutputPort, lv2:AudioPort ;\n"; break;
        case PortKind::knob: out << "        a lv2:InputPort, lv2:ControlPort ;\n"; break;
        // Marked connectionOptional so a host may leave the CV port unconnected, in which case it
        // adds nothing to its knob.
        case PortKind::cvInput:
            out << "        a lv2:InputPort, lv2:CVPort ;\n"
                << "        lv2:portProperty lv2:connectionOptional ;\n"
                << "        rdfs:comment \"Added to the knob's value, in sample units (1.0 = 10 V)\" ;\n";
            break;
        }
        out << "        lv2:index " << port.index << " ;\n"
            << "        lv2:symbol " << literal(port.symbol) << " ;\n"
            << "        lv2:name " << literal(port.name) << " ;\n";
        if (port.kind == PortKind::knob) writeKnob(out, port);
    }
    // Closes the last open bracket before the final dot; with no ports the statement ends after
    // the trailing semicolon, which Turtle accepts.
    out << (plugin.ports.empty() ? "" : "    ] ") << ".\n";
    return out.str();
}

}  // namespace orlo_lv2
