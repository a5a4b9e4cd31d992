/*
 * Writes the bundle's Turtle as plain text, straight from the effect's parameters and presets. The
 * plug-in and preset texts both take their ports from portLayout, so indexes and symbols match
 * those of the running instance. The manifest only names the plug-in, its editor and the presets
 * and points to the files that describe them, so a preset's URI must come out the same in both
 * places. Each statement is assembled piece by piece, and a piece relies on the one before it
 * having left the right separator, or none.
 */
#include "lv2/turtle.h"

#include "lv2/ports.h"
#include "lv2/uris.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace quarnel::lv2 {

namespace {

// LV2's unit for each of the effect's unit codes; lists, switches and plain numbers have none.
const char* unitUri(int unit) {
    // The names use the units prefix declared in kPrefixes. A null result makes the caller leave
    // the unit line out altogether.
    switch (unit) {
    case 3:
        return "units:pc";
    case 4:
        return "units:s";
    case 8:
        return "units:hz";
    case 11:
        return "units:midiNote";
    case 13:
        return "units:db";
    case 15:
        return "units:degree";
    case 24:
        return "units:ms";
    default:
        return nullptr;
    }
}

// Heads the plug-in's own file; the manifest and the presets declare their shorter sets
// themselves. A prefix used in that file but missing here would make it invalid Turtle, so a new
// vocabulary has to be added here first.
constexpr const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                  "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                                  "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                                  "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                  "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                                  "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
                                  "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                                  "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                                  "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                                  "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                  "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                  "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                                  "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                                  "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n";

// Writes the inside of one port's brackets. It dereferences port.spec, which portLayout sets for
// parameter ports and leaves null for the others, so it may be called for that kind alone.
void writeParameterPort(std::ostringstream& out, const PortInfo& port) {
    const desktop::ParamSpec& spec = *port.spec;
    // A list wins over a switch: two or more items make an enumeration even when the unit code is
    // 2, so a port is never both enumerated and toggled.
    const bool list = spec.items.size() >= 2;
    const bool toggle = !list && spec.unit == 2;
    const bool integer = list || toggle || spec.unit == 11;
    out << "        a lv2:InputPort, lv2:ControlPort ;\n";
    out << "        lv2:index " << port.index << " ;\n";
    out << "        lv2:symbol " << turtleString(port.symbol) << " ;\n";
    out << "        lv2:name " << turtleString(port.name) << " ;\n";
    out << "        lv2:default " << turtleNumber(spec.def) << " ;\n";
    out << "        lv2:minimum " << turtleNumber(spec.min) << " ;\n";
    // No separator follows the maximum, since the unit, the properties and the scale points are
    // each optional. Whichever is present begins with its own semicolon, and the last one written
    // leaves the description open for the closing bracket.
    out << "        lv2:maximum " << turtleNumber(spec.max);
    if (const char* unit = unitUri(spec.unit)) out << " ;\n        units:unit " << unit;
    std::string properties;
    auto property = [&properties](const char* name) {
        properties += (properties.empty() ? "" : ", ") + std::string(name);
    };
    if (integer) property("lv2:integer");
    if (list) property("lv2:enumeration");
    if (toggle) property("lv2:toggled");
    // A logarithmic scale cannot start at zero or below, so such a range is left linear whatever
    // the spec asks.
    if (spec.logScale && spec.min > 0.0f) property("pprops:logarithmic");
    if (!properties.empty()) out << " ;\n        lv2:portProperty " << properties;
    if (list) {
        out << " ;\n        lv2:scalePoint";
        // Item i sits at min + i, the same grid steppedValue rounds to: three items from min 0 get
        // the values 0.0, 1.0 and 2.0.
        for (std::size_t i = 0; i < spec.items.size(); ++i)
            out << (i == 0 ? " " : " ,\n            ") << "[ rdfs:label " << turtleString(spec.items[i])
                << " ; rdf:value " << turtleNumber(spec.min + static_cast<float>(i)) << " ]";
    }
    out << "\n";
}

} // namespace

// Infinities and NaN have no decimal form, so they are written as 0.0 and the file stays readable.
std::string turtleNumber(float value) {
    if (!std::isfinite(value)) return "0.0";
    char text[64];
    // The shortest text that reads back as the same float.
    for (int precision = 6; precision <= 9; ++precision) {
        // Nine significant digits are enough to restore any float, so the loop ends with an exact
        // text at the latest there. 0.1 is exact at six digits, while a third fails at six and
        // seven and stops at 0.33333334.
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string s = text;
    // A bare integer would be an xsd:integer; ports want decimals.
    if (s.find_first_of(".eE") == std::string::npos) s += ".0";
    // 20000 leaves as 20000.0, whereas a text with a point or an exponent, such as 1e+06, stays as
    // it is.
    return s;
}

std::string turtleString(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A quote or backslash gets a backslash in front and is then appended below; a newline is
        // replaced by its two-character escape, because a short Turtle string may not span lines.
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Turns a preset's name into the last part of its URI: "Warm Pad 2!" becomes warm-pad-2. Names
// have to differ in more than case and punctuation to get different URIs, and renaming a preset
// changes its URI.
std::string presetUri(const std::string& name) {
    std::string slug;
    for (const char c : name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (word || (c >= 'A' && c <= 'Z')) {
            slug += word ? c : static_cast<char>(c - 'A' + 'a');
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    // At most one hyphen can be left at the end, from trailing punctuation or spaces.
    while (!slug.empty() && slug.back() == '-')
        slug.pop_back();
    return kPresetUriPrefix + slug;
}

std::string presetsTurtle(const desktop::Effect& effect) {
    const std::vector<PortInfo> ports = portLayout(effect);
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
    for (std::size_t i = 0; i < effect.presets.size(); ++i) {
        // The values come as pairs of parameter id and value; the loops below match them to ports
        // by id.
        const desktop::ParamValues values = effect.presetValues(static_cast<int>(i));
        out << "\n<" << presetUri(effect.presets[i].name) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "    rdfs:label " << turtleString(effect.presets[i].name);
        // The label above is left without a separator. The first value opens the lv2:port list
        // with a semicolon and later ones continue it with commas, so a preset without any
        // matching value still ends as a valid statement.
        bool first = true;
        // Going through the ports on the outside gives port order whatever order the values have.
        // Values of view options find no port here and are left out.
        for (const PortInfo& port : ports) {
            if (port.kind != PortKind::Parameter) continue;
            for (const auto& [id, value] : values) {
                if (id != port.spec->id) continue;
                out << (first ? " ;\n    lv2:port " : " ,\n        ") << "[ lv2:symbol "
                    << turtleString(port.symbol) << " ; pset:value " << turtleNumber(value) << " ]";
                first = false;
            }
        }
        out << " .\n";
    }
    return out.str();
}

std::string manifestTurtle(const desktop::Effect& effect) {
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
        << "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:binary <" << kBinaryName << "> ;\n"
        << "    ui:ui <" << kUiUri << "> ;\n"
        << "    rdfs:seeAlso <" << kPluginTurtleName << "> .\n\n"
        << "<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <" << kUiBinaryName << "> ;\n"
        << "    rdfs:seeAlso <" << kUiTurtleName << "> .\n";
    // Hosts discover presets through the manifest, so each is announced here with its type and
    // plug-in, while label and values wait in the file named by seeAlso.
    for (const desktop::PresetSpec& preset : effect.presets)
        out << "\n<" << presetUri(preset.name) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << kPluginUri << "> ;\n"
            << "    rdfs:seeAlso <" << kPresetsTurtleName << "> .\n";
    return out.str();
}

namespace {

// An atom sequence port; `extra` holds its own lines (what it supports, a designation).
void writeAtomPort(std::ostringstream& out, const PortInfo& port, const char* direction, const char* extra) {
    // The caller's extra lines land in the middle of the description, so each must end in a
    // semicolon; an empty text is fine. connectionOptional allows a host to leave the port
    // unconnected.
    out << "        a lv2:" << direction << ", atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << extra << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << port.index << " ;\n"
        << "        lv2:symbol " << turtleString(port.symbol) << " ;\n"
        << "        lv2:name " << turtleString(port.name) << "\n";
}

} // namespace

std::string pluginTurtle(const desktop::Effect& effect) {
    const std::vector<PortInfo> ports = portLayout(effect);
    std::ostringstream out;
    out << kPrefixes << "\n";
    // The two groups are subjects of their own, which the audio ports and the main input and
    // output refer to by the same #in and #out names. pg:source tells hosts that the output is the
    // processed input.
    out << "<" << kPluginUri << "#in>\n    a pg:InputGroup, pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
        << "    lv2:name \"Input\" .\n\n";
    out << "<" << kPluginUri << "#out>\n    a pg:OutputGroup, pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
        << "    lv2:name \"Output\" ;\n    pg:source <" << kPluginUri << "#in> .\n\n";
    out << "<" << kPluginUri << ">\n"
        << "    a lv2:Plugin, lv2:DynamicsPlugin ;\n"
        << "    doap:name " << turtleString(kPluginName) << " ;\n"
        << "    doap:maintainer [ foaf:name " << turtleString(kVendor) << " ; foaf:homepage <" << kHomepage
        << "> ] ;\n"
        << "    lv2:project [ doap:name \"Undula\" ; doap:homepage <" << kHomepage << "> ] ;\n"
        << "    lv2:minorVersion 0 ;\n"
        << "    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable, urid:map, opts:options ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    pg:mainInput <" << kPluginUri << "#in> ;\n"
        << "    pg:mainOutput <" << kPluginUri << "#out> ;\n"
        << "    lv2:port";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const PortInfo& port = ports[i];
        // Every port is one bracketed blank node in a comma-separated list. The cases end their
        // last line without a separator, as the closing bracket follows directly.
        out << (i == 0 ? " [\n" : " , [\n");
        // There is no default case, so a compiler can warn when a new PortKind is not described
        // here.
        switch (port.kind) {
        case PortKind::AudioIn:
        case PortKind::AudioOut: {
            const bool in = port.kind == PortKind::AudioIn;
            out << "        a lv2:" << (in ? "InputPort" : "OutputPort") << ", lv2:AudioPort ;\n"
                << "        lv2:index " << port.index << " ;\n"
                << "        lv2:symbol " << turtleString(port.symbol) << " ;\n"
                << "        lv2:name " << turtleString(port.name) << " ;\n"
                << "        pg:group <" << kPluginUri << (in ? "#in" : "#out") << "> ;\n"
                << "        lv2:designation " << (port.channel == 0 ? "pg:left" : "pg:right") << "\n";
            break;
        }
        case PortKind::Events:
            // Only this atom input is designated lv2:control, the mark by which hosts choose where
            // to send events meant for the plug-in as a whole.
            writeAtomPort(out, port, "InputPort",
                          "        atom:supports midi:MidiEvent ;\n"
                          "        lv2:designation lv2:control ;\n");
            break;
        case PortKind::Transport:
            writeAtomPort(out, port, "InputPort", "        atom:supports time:Position ;\n");
            break;
        case PortKind::Parameter:
            writeParameterPort(out, port);
            break;
        case PortKind::Enabled:
            // The designation lets a host drive this port from its own bypass button. Its sense is
            // the reverse of a bypass: 1, the default, means processing.
            out << "        a lv2:InputPort, lv2:ControlPort ;\n"
                << "        lv2:index " << port.index << " ;\n"
                << "        lv2:symbol " << turtleString(port.symbol) << " ;\n"
                << "        lv2:name " << turtleString(port.name) << " ;\n"
                << "        lv2:designation lv2:enabled ;\n"
                << "        lv2:default 1 ;\n"
                << "        lv2:minimum 0 ;\n"
                << "        lv2:maximum 1 ;\n"
                << "        lv2:portProperty lv2:integer, lv2:toggled, pprops:notOnGUI\n";
            break;
        case PortKind::Latency:
            // An output the plug-in writes and the host reads, counted in frames. Both the
            // designation and reportsLatency mark it, so hosts that look for either one find it.
            out << "        a lv2:OutputPort, lv2:ControlPort ;\n"
                << "        lv2:index " << port.index << " ;\n"
                << "        lv2:symbol " << turtleString(port.symbol) << " ;\n"
                << "        lv2:name " << turtleString(port.name) << " ;\n"
                << "        lv2:designation lv2:latency ;\n"
                << "        lv2:minimum 0 ;\n"
                << "        lv2:maximum 192000 ;\n"
                << "        units:unit units:frame ;\n"
                << "        lv2:portProperty lv2:reportsLatency, lv2:integer, pprops:notOnGUI\n";
            break;
        case PortKind::Notify:
            // Takes no MIDI, so hosts show no MIDI output for it.
            writeAtomPort(out, port, "OutputPort", "");
            break;
        }
        out << "    ]";
    }
    out << " .\n";
    return out.str();
}

} // namespace quarnel::lv2
