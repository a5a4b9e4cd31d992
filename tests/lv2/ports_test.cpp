// The bundle as a host reads it, through lilv: one control port per sound parameter with the range,
// default, unit, properties and list texts of the parameter table, the audio, atom, enable and latency
// ports, and Turtle files that are exactly what the generator makes from this build's table.

#include "desktop/shaper_effect.h"
#include "lv2/lv2_host.h"
#include "lv2/turtle.h"
#include "lv2/uris.h"
#include "shaper/param_table.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <lilv/lilv.h>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quarnel::lv2::testing {
namespace {

// Both prefixes end in '#', so a term such as "InputPort" is simply appended.
constexpr const char* kLv2 = "http://lv2plug.in/ns/lv2core#";
constexpr const char* kUnits = "http://lv2plug.in/ns/extensions/units#";

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, which then fails the comparison with
    // the generated text. Binary mode keeps the bytes as they are.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets a lilv world of its own with only this bundle loaded, so no plug-in installed on
// the machine can affect the result.
class BundlePorts : public ::testing::Test {
protected:
    void SetUp() override {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, UNDULA_LV2_BUNDLE_PATH "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        // The plug-in belongs to the world and must not be freed or used after TearDown.
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // plugin without checking it. TearDown still runs and frees the world.
        ASSERT_NE(plugin, nullptr) << "the bundle does not describe " << kPluginUri;
    }
    void TearDown() override {
        // Nodes are freed before the world that made them.
        for (LilvNode* n : nodes)
            lilv_node_free(n);
        lilv_world_free(world);
    }
    // Makes a URI node and keeps ownership until TearDown, so callers can pass the result straight
    // into a lilv call.
    const LilvNode* node(const std::string& uri) {
        nodes.push_back(lilv_new_uri(world, uri.c_str()));
        return nodes.back();
    }
    // Null when no port has the symbol. The search node is freed at once because the port itself
    // belongs to the plug-in.
    const LilvPort* port(const char* symbol) {
        LilvNode* s = lilv_new_string(world, symbol);
        const LilvPort* p = lilv_plugin_get_port_by_symbol(plugin, s);
        lilv_node_free(s);
        return p;
    }
    bool is(const LilvPort* p, const std::string& uri) { return lilv_port_is_a(plugin, p, node(uri)); }
    bool has(const LilvPort* p, const std::string& uri) {
        return lilv_port_has_property(plugin, p, node(uri));
    }
    // The first value as text, or an empty string when the port has none. The text is copied
    // before the nodes are freed, so the result does not depend on them.
    std::string valueOf(const LilvPort* p, const std::string& predicate) {
        LilvNodes* values = lilv_port_get_value(plugin, p, node(predicate));
        std::string text;
        if (values != nullptr && lilv_nodes_size(values) > 0)
            text = lilv_node_as_string(lilv_nodes_get_first(values));
        lilv_nodes_free(values);
        return text;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

TEST_F(BundlePorts, EverySoundParameterIsAControlPortAsTheTableDescribesIt) {
    // The table's unit codes as LV2 units.
    const std::map<int, std::string> unitNames = {{3, "pc"},  {4, "s"},       {8, "hz"}, {11, "midiNote"},
                                                  {13, "db"}, {15, "degree"}, {24, "ms"}};
    // The loop and the port numbers below assume this count, so a new parameter stops the test
    // here first.
    ASSERT_EQ(QNShaperParamCountGet(), 13);
    for (unsigned id = 0; id < 13; ++id) {
        const QNShaperParamInfo& row = *QNShaperParamInfoAt(id);
        SCOPED_TRACE(row.key);
        const LilvPort* p = port(row.key);
        ASSERT_NE(p, nullptr);
        // Parameter 0 sits at port 6 and parameter 12 at port 18, directly before the enable port
        // at 19.
        EXPECT_EQ(lilv_port_get_index(plugin, p), 6 + id) << "after audio and atom ports, in table order";
        EXPECT_TRUE(is(p, std::string(kLv2) + "InputPort"));
        EXPECT_TRUE(is(p, std::string(kLv2) + "ControlPort"));
        // Unlike the port, the name is a new node that the caller has to free. The same goes for
        // the three range nodes below.
        LilvNode* name = lilv_port_get_name(plugin, p);
        EXPECT_STREQ(lilv_node_as_string(name), row.name);
        lilv_node_free(name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range(plugin, p, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        // Compared without a tolerance: the decimal text in the Turtle must read back as the very
        // float in the table.
        EXPECT_EQ(lilv_node_as_float(def), row.def);
        EXPECT_EQ(lilv_node_as_float(min), row.min);
        EXPECT_EQ(lilv_node_as_float(max), row.max);
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        // A unit code that is not in the map must have no unit in the Turtle at all, which valueOf
        // reports as an empty string.
        const auto unit = unitNames.find(row.unit);
        EXPECT_EQ(valueOf(p, std::string(kUnits) + "unit"),
                  unit == unitNames.end() ? "" : kUnits + unit->second);

        const bool list = row.listCount > 0;
        EXPECT_EQ(has(p, std::string(kLv2) + "enumeration"), list);
        // List parameters take whole steps, and so do MIDI notes (unit 11), which have no list but
        // would make no sense between two keys.
        EXPECT_EQ(has(p, std::string(kLv2) + "integer"), list || row.unit == 11);
        // Holds for lists of two entries as well: they stay enumerations with labels and do not
        // become switches.
        EXPECT_FALSE(has(p, std::string(kLv2) + "toggled"));
        EXPECT_EQ(has(p, "http://lv2plug.in/ns/ext/port-props#logarithmic"), row.logScale != 0);

        // Labels are keyed by value, so the order in which lilv returns the points does not
        // matter.
        std::map<float, std::string> points;
        LilvScalePoints* scale = lilv_port_get_scale_points(plugin, p);
        LILV_FOREACH(scale_points, i, scale) {
            const LilvScalePoint* sp = lilv_scale_points_get(scale, i);
            points[lilv_node_as_float(lilv_scale_point_get_value(sp))] =
                lilv_node_as_string(lilv_scale_point_get_label(sp));
        }
        lilv_scale_points_free(scale);
        std::map<float, std::string> expected;
        // An entry's value is the minimum plus its position in the list: with a minimum of 0, the
        // third text stands for 2. Comparing whole maps catches missing, extra and swapped labels
        // together.
        const std::vector<std::string> items = desktop::Effect::splitList(row.list);
        for (std::size_t k = 0; k < items.size(); ++k)
            expected[row.min + static_cast<float>(k)] = items[k];
        EXPECT_EQ(points, expected);
    }
}

TEST_F(BundlePorts, AudioAtomEnableLatencyAndNotifyPortsFrameTheParameters) {
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 22u)
        << "4 audio, 2 atom, 13 parameters, enable, latency, notifications";
    struct Case {
        const char* symbol;
        unsigned index;
        const char* direction;
        const char* type;
    };
    // Hosts connect ports by index and the plug-in's code uses fixed numbers for some of them, so
    // symbol, index, direction and type are checked together.
    for (const Case c :
         {Case{"in_l", 0, "InputPort", "AudioPort"}, Case{"in_r", 1, "InputPort", "AudioPort"},
          Case{"out_l", 2, "OutputPort", "AudioPort"}, Case{"out_r", 3, "OutputPort", "AudioPort"},
          Case{"enabled", 19, "InputPort", "ControlPort"},
          Case{"latency", 20, "OutputPort", "ControlPort"}}) {
        SCOPED_TRACE(c.symbol);
        const LilvPort* p = port(c.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lilv_port_get_index(plugin, p), c.index);
        EXPECT_TRUE(is(p, std::string(kLv2) + c.direction));
        EXPECT_TRUE(is(p, std::string(kLv2) + c.type));
    }
    const LilvPort* enabled = port("enabled");
    // The designation is what tells a host that this port is its bypass switch; the symbol alone
    // carries no such meaning.
    EXPECT_EQ(valueOf(enabled, std::string(kLv2) + "designation"), std::string(kLv2) + "enabled");
    EXPECT_TRUE(has(enabled, std::string(kLv2) + "toggled"));
    EXPECT_TRUE(has(port("latency"), std::string(kLv2) + "reportsLatency"));
    // lilv finds this port by its reportsLatency property, so the answer is the one a host would
    // get.
    EXPECT_EQ(lilv_plugin_get_latency_port_index(plugin), 20u);

    // MIDI and positions come in on ports of their own: hosts feed a MIDI port only where MIDI flows
    // (Ardour sends no position to a MIDI port on an audio track).
    const char* midi = "http://lv2plug.in/ns/ext/midi#MidiEvent";
    const char* position = "http://lv2plug.in/ns/ext/time#Position";
    struct Atom {
        const char* symbol;
        unsigned index;
        bool midi;
    };
    // One flag serves both checks below: each port must support its own kind of event and must not
    // claim the other.
    for (const Atom a : {Atom{"events", 4, true}, Atom{"transport", 5, false}}) {
        SCOPED_TRACE(a.symbol);
        const LilvPort* p = port(a.symbol);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(lilv_port_get_index(plugin, p), a.index);
        EXPECT_TRUE(is(p, std::string(kLv2) + "InputPort"));
        EXPECT_TRUE(is(p, "http://lv2plug.in/ns/ext/atom#AtomPort"));
        EXPECT_EQ(lilv_port_supports_event(plugin, p, node(midi)), a.midi);
        EXPECT_EQ(lilv_port_supports_event(plugin, p, node(position)), !a.midi);
        EXPECT_TRUE(has(p, std::string(kLv2) + "connectionOptional")) << "hosts without atoms still run it";
    }
    // The notifications go out last, on a port that takes neither: hosts show no MIDI output for it.
    const LilvPort* notify = port("notify");
    ASSERT_NE(notify, nullptr);
    // The last of the 22 ports, counted from 0.
    EXPECT_EQ(lilv_port_get_index(plugin, notify), 21u);
    EXPECT_TRUE(is(notify, std::string(kLv2) + "OutputPort"));
    EXPECT_TRUE(is(notify, "http://lv2plug.in/ns/ext/atom#AtomPort"));
    EXPECT_FALSE(lilv_port_supports_event(plugin, notify, node(midi)));
    EXPECT_TRUE(has(notify, std::string(kLv2) + "connectionOptional"));

    // View options never become ports: they live in the saved state only.
    for (const char* symbol : {"splitLR", "viewBeatGrid", "viewBeatSource"})
        EXPECT_EQ(port(symbol), nullptr) << symbol;
}

TEST_F(BundlePorts, ThePluginNamesItselfAndItsStateInterface) {
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Quarnel: Undula");
    lilv_node_free(name);
    // The Turtle must announce the interface, because a host may read this before it loads the
    // binary and asks extension_data for it.
    EXPECT_TRUE(lilv_plugin_has_extension_data(plugin, node("http://lv2plug.in/ns/ext/state#interface")));
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(lilv_nodes_size(required), 0u) << "a host without features still gets a working plug-in";
    lilv_nodes_free(required);
    // Both sides are file URIs, so this checks that the manifest points at the library inside this
    // bundle and not at some other path.
    LilvNode* binary = lilv_new_file_uri(world, nullptr, UNDULA_LV2_BUNDLE_PATH "/undula.so");
    EXPECT_TRUE(lilv_node_equals(lilv_plugin_get_library_uri(plugin), binary));
    lilv_node_free(binary);
}

// A host's own preset list: every factory preset under its stable URI, with its name and the value of
// every parameter port as the effect itself would set them.
TEST_F(BundlePorts, TheFactoryPresetsAreLv2PresetsWithEveryPortsValue) {
    const auto effect = desktop::createEffect();
    // The Turtle comparison below prepares its effect in the same way, so both tests measure the
    // bundle against an effect in the same state.
    effect->setReceivesMIDI(true);
    ASSERT_FALSE(effect->presets.empty());
    // Finds the presets through their link to the plug-in. Their labels and values are read only
    // when each one is loaded in the loop.
    LilvNodes* presets = lilv_plugin_get_related(plugin, node("http://lv2plug.in/ns/ext/presets#Preset"));
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(lilv_nodes_size(presets), effect->presets.size());
    lilv_nodes_free(presets);
    UridMap map;
    std::set<std::string> uris;
    for (std::size_t i = 0; i < effect->presets.size(); ++i) {
        const std::string& name = effect->presets[i].name;
        const std::string uri = presetUri(name);
        uris.insert(uri);
        const LilvNode* preset = node(uri);
        // Every preset lives in the same file: the first load reads it, the others find it read.
        ASSERT_GE(lilv_world_load_resource(world, preset), 0) << name;
        LilvNode* label =
            lilv_world_get(world, preset, node("http://www.w3.org/2000/01/rdf-schema#label"), nullptr);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(std::string(lilv_node_as_string(label)), name);
        lilv_node_free(label);

        // The map is needed because lilv stores each value with a numeric type id.
        LilvState* state = lilv_state_new_from_world(world, map.map(), preset);
        ASSERT_NE(state, nullptr) << name;
        std::map<std::string, float> values;
        // lilv calls the function once for each port value. It has no captures, so the map travels
        // through the user data pointer.
        lilv_state_emit_port_values(
            state,
            [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                float v = 0.0f;
                // Only a value of a float's size is copied; any other leaves 0 under its symbol.
                // memcpy avoids assuming how lilv aligns the bytes.
                if (size == sizeof v) std::memcpy(&v, value, sizeof v);
                (*static_cast<std::map<std::string, float>*>(data))[symbol] = v;
            },
            &values);
        lilv_state_free(state);
        std::size_t ports = 0;
        // The effect's own values are the reference. They are matched to ports by parameter key,
        // which is also the port symbol, and must agree exactly.
        for (const auto& [id, value] : effect->presetValues(static_cast<int>(i))) {
            const desktop::ParamSpec* spec = effect->param(id);
            ASSERT_NE(spec, nullptr);
            ++ports;
            const auto found = values.find(spec->key);
            ASSERT_NE(found, values.end()) << name << ": " << spec->key;
            EXPECT_EQ(found->second, value) << name << ": " << spec->key;
        }
        // Every expected value was found above, so equal counts mean that the preset sets no other
        // port besides.
        EXPECT_EQ(values.size(), ports) << name;
    }
    EXPECT_EQ(uris.size(), effect->presets.size()) << "every preset has a URI of its own";
    // Pins the form of the URI: lower case, with the space and the slash turned into hyphens. A
    // host may remember a preset by this URI, so changing the form would break that link.
    EXPECT_EQ(presetUri("Sidechain 1/4"), std::string(kPluginUri) + "#preset-sidechain-1-4");
}

// Compares whole files with freshly generated text, so a change to the table or the generator
// fails here until the bundle is built again.
TEST(BundleFiles, TheTurtleIsWhatThisBuildsTableGenerates) {
    const auto effect = desktop::createEffect();
    effect->setReceivesMIDI(true);
    EXPECT_EQ(readFile(UNDULA_LV2_BUNDLE_PATH "/undula.ttl"), pluginTurtle(*effect));
    EXPECT_EQ(readFile(UNDULA_LV2_BUNDLE_PATH "/manifest.ttl"), manifestTurtle(*effect));
    EXPECT_EQ(readFile(UNDULA_LV2_BUNDLE_PATH "/presets.ttl"), presetsTurtle(*effect));
}

TEST(BundleFiles, TurtleNumbersReadBackAsTheSameFloat) {
    // The set covers zero, whole numbers, a negative, fractions without an exact binary form, a
    // very small value and one with more digits than a float holds.
    for (const float v : {0.0f, 100.0f, -24.0f, 0.05f, 2.0f, 1.5f, 1e-7f, 123456.789f}) {
        const std::string text = turtleNumber(v);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
        // Turtle reads bare digits as an integer, so 100 has to be written with a point or an
        // exponent to remain a decimal number.
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text << " would read as an integer";
    }
    // A quote or a backslash inside the text gets a backslash before it, since either would
    // otherwise change where the string ends or what follows.
    EXPECT_EQ(turtleString("say \"hi\" \\ there"), "\"say \\\"hi\\\" \\\\ there\"");
}

TEST(BundleFiles, OnlyTheEntryPointIsExported) {
    // Lists the dynamic symbols that the library defines, leaving out those it merely imports.
    // Error output is dropped because a missing tool is handled below.
    FILE* pipe = popen("nm -D --defined-only '" UNDULA_LV2_MODULE_PATH "' 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    // A line longer than the buffer arrives in pieces, which appending joins again before the text
    // is split into lines.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    // The exit status is known only after the pipe is closed. Any failure of the command skips the
    // test, since it says nothing about the library.
    if (pclose(pipe) != 0) GTEST_SKIP() << "nm is not available";
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol is listed as address, type and name; lines with fewer fields are passed
        // over.
        if (fields >> address >> type >> name) names.insert(name);
    }
    // The exact set is compared, so one extra visible symbol fails the test. Extra symbols could
    // clash with those of other plug-ins loaded into the same host process.
    EXPECT_EQ(names, std::set<std::string>{"lv2_descriptor"});
}

} // namespace
} // namespace quarnel::lv2::testing
