// The built bundle in a small LV2 host of our own: lilv reads the Turtle, dlopen loads undula.so and its
// lv2_descriptor, the host maps URIDs, connects the ports and feeds the atom input a running transport.
// Rendered in "Host Sync" it must sound as the VST3 bundle does through undula-render at the same
// settings, and its saved state must be the VST3 component's, byte for byte.

#include "common/audio_file.h"
#include "common/demo_audio.h"
#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "lv2/uris.h"
#include "lv2_host.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <map>

namespace quarnel::lv2::testing {
namespace {

// The loaded binary and what the Turtle says about its ports.
class LoadedBundle {
public:
    // Any failure to open the library or find its entry point returns early with descriptor null
    // and ports and defaults empty, so a test has to check descriptor before it renders.
    LoadedBundle() {
        library_ = dlopen(UNDULA_LV2_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) return;
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        auto entry = reinterpret_cast<Entry>(dlsym(library_, "lv2_descriptor"));
        if (entry == nullptr) return;
        // The entry point is asked for index 0, 1, 2 and so on until it answers null, which is how
        // an LV2 library marks the end of its list.
        for (uint32_t i = 0; const LV2_Descriptor* d = entry(i); ++i)
            if (std::string(d->URI) == kPluginUri) descriptor = d;

        // The lilv world lives only inside this constructor. Symbols are copied into strings and
        // defaults into floats, so nothing kept here points into it after it is freed.
        LilvWorld* world = lilv_world_new();
        // The slash at the end matters: lilv takes a bundle as a directory URI and resolves the
        // file names in its manifest against it.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, UNDULA_LV2_BUNDLE_PATH "/");
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (plugin != nullptr) {
            const uint32_t count = lilv_plugin_get_num_ports(plugin);
            defaults.assign(count, 0.0f);
            // Only the defaults are wanted, so the minimum and maximum arrays are null. lilv fills
            // one float per port, so the vector must already have the full port count.
            lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
            for (uint32_t i = 0; i < count; ++i) {
                const LilvPort* p = lilv_plugin_get_port_by_index(plugin, i);
                ports[lilv_node_as_string(lilv_port_get_symbol(plugin, p))] = i;
            }
        }
        lilv_world_free(world);
    }
    // The descriptor points into the library's own memory, so each instance made from it must be
    // cleaned up before this object goes away.
    ~LoadedBundle() {
        if (library_ != nullptr) dlclose(library_);
    }
    // A copy would close the same library handle a second time.
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    const LV2_Descriptor* descriptor = nullptr;
    std::map<std::string, uint32_t> ports; // by symbol
    std::vector<float> defaults;           // by index; NaN for ports without one

private:
    void* library_ = nullptr;
};

struct Variant {
    const char* name;
    bool positionEveryBlock; // as hosts that repeat the position each cycle; otherwise only at the start
    bool inPlace;            // output written over the input buffers
    // The largest sample difference allowed. Half a 24-bit step is 2^-24, about 6e-8, so a
    // tolerance of 2.5e-7 is roughly four times that.
    double tolerance;        // the VST3 rendering went through a 24-bit file: half a step of it, and rounding
};

// Renders audio through the loaded instance in 512-frame blocks with the transport rolling from bar 0.
tools::AudioBuffer renderHostSync(LoadedBundle& bundle, const tools::AudioBuffer& input,
                                  const std::map<std::string, float>& settings, const Variant& variant,
                                  double tempo) {
    UridMap map;
    LV2_Handle h = bundle.descriptor->instantiate(bundle.descriptor, input.sampleRate,
                                                  UNDULA_LV2_BUNDLE_PATH "/", map.features());
    EXPECT_NE(h, nullptr);
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded
    // above and an empty buffer is returned here.
    if (h == nullptr) return {};
    std::vector<float> controls(bundle.defaults.size());
    // NaN marks a port without a default, and the plug-in must not read NaN as a control value, so
    // such ports start at 0.
    for (std::size_t i = 0; i < controls.size(); ++i)
        controls[i] = std::isnan(bundle.defaults[i]) ? 0.0f : bundle.defaults[i];
    // at() throws on an unknown symbol, so a misspelled setting fails the test instead of being
    // dropped silently.
    for (const auto& [symbol, value] : settings)
        controls[bundle.ports.at(symbol)] = value;
    // What is left after the audio and atom ports carries a single float. The plug-in keeps the
    // addresses handed over here, so controls must not be resized until cleanup.
    for (const auto& [symbol, index] : bundle.ports)
        if (symbol != "in_l" && symbol != "in_r" && symbol != "out_l" && symbol != "out_r" &&
            symbol != "events" && symbol != "transport" && symbol != "notify")
            bundle.descriptor->connect_port(h, index, &controls[index]);
    Sequence midi(map), transport(map), notifications(map);
    bundle.descriptor->connect_port(h, bundle.ports.at("events"), midi.atom());
    bundle.descriptor->connect_port(h, bundle.ports.at("transport"), transport.atom());
    bundle.descriptor->connect_port(h, bundle.ports.at("notify"), notifications.atom());
    bundle.descriptor->activate(h);

    constexpr std::size_t kBlock = 512;
    // Copied from the input for its shape and sample rate; the loop below overwrites both channels
    // from the first frame to the last.
    tools::AudioBuffer out = input;
    std::vector<std::vector<float>> in(2, std::vector<float>(kBlock)),
        separate(2, std::vector<float>(kBlock));
    for (std::size_t start = 0; start < input.frames(); start += kBlock) {
        // The last block may be short: 1200 frames run as 512, 512 and 176.
        const std::size_t n = std::min(kBlock, input.frames() - start);
        // The input is copied afresh for every block because an in-place run has overwritten the
        // previous contents.
        for (int c = 0; c < 2; ++c)
            std::copy_n(input.channels[static_cast<std::size_t>(c)].data() + start, n, in[c].data());
        float* outputs[2] = {variant.inPlace ? in[0].data() : separate[0].data(),
                             variant.inPlace ? in[1].data() : separate[1].data()};
        bundle.descriptor->connect_port(h, bundle.ports.at("in_l"), in[0].data());
        bundle.descriptor->connect_port(h, bundle.ports.at("in_r"), in[1].data());
        bundle.descriptor->connect_port(h, bundle.ports.at("out_l"), outputs[0]);
        bundle.descriptor->connect_port(h, bundle.ports.at("out_r"), outputs[1]);
        // Without this the first position would be sent again in each block. In the variants that
        // send it once, later blocks carry an empty sequence and the plug-in has to keep time from
        // the first position alone.
        transport.clear();
        if (start == 0 || variant.positionEveryBlock) {
            // Frames become seconds, then beats. At 48 kHz and 132 BPM, frame 192000 is 4 s or 8.8
            // beats, which gives bar 2 and beat 0.8 within it.
            const double beats = static_cast<double>(start) / input.sampleRate * tempo / 60.0;
            const double bar = std::floor(beats / 4.0 + 1e-9);
            transport.position(0, {.bpm = tempo,
                                   .bar = bar,
                                   .barBeat = beats - bar * 4.0,
                                   .beatsPerBar = 4,
                                   .beatUnit = 4,
                                   .speed = 1,
                                   .frame = static_cast<double>(start)});
        }
        bundle.descriptor->run(h, static_cast<uint32_t>(n));
        for (int c = 0; c < 2; ++c)
            std::copy_n(outputs[c], n, out.channels[static_cast<std::size_t>(c)].data() + start);
    }
    // LV2 requires an activated instance to be deactivated before it is cleaned up.
    bundle.descriptor->deactivate(h);
    bundle.descriptor->cleanup(h);
    return out;
}

// The largest absolute difference over all samples. Buffers of different shape give infinity, so a
// rendering of the wrong length fails a tolerance check instead of being compared in part.
double worstDifference(const tools::AudioBuffer& a, const tools::AudioBuffer& b) {
    if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) return INFINITY;
    double worst = 0.0;
    for (std::size_t c = 0; c < a.channels.size(); ++c)
        for (std::size_t i = 0; i < a.frames(); ++i)
            worst = std::fmax(worst, std::fabs(a.channels[c][i] - b.channels[c][i]));
    return worst;
}

TEST(Lv2Host, TheDescriptorIsFoundThroughTheExportedEntryPoint) {
    LoadedBundle bundle;
    ASSERT_NE(bundle.descriptor, nullptr) << dlerror();
    EXPECT_NE(bundle.descriptor->extension_data(LV2_STATE__interface), nullptr);
    // An unknown extension URI must give null, since hosts probe for extensions this way.
    EXPECT_EQ(bundle.descriptor->extension_data("http://example.org/none"), nullptr);
    // The map is keyed by symbol, so two ports sharing a symbol would also make this count fall
    // short.
    EXPECT_EQ(bundle.ports.size(), 22u);
}

#ifdef UNDULA_RENDER_PATH
TEST(Lv2Host, HostSyncWithARunningTransportSoundsAsTheVst3Bundle) {
    LoadedBundle bundle;
    ASSERT_NE(bundle.descriptor, nullptr);
    const undula::testing::TempFolder folder("undula-lv2-host");
    ASSERT_FALSE(folder.path().empty());
    const double tempo = 132.0;
    // The single quotes keep paths and the two-word trigger name whole in the shell. These options
    // must match the settings map below.
    const std::string command = std::string("'") + UNDULA_RENDER_PATH + "' '" + folder.file("vst3.wav") +
                                "' --tempo 132 --set trigger='Host Sync' --set curve=Pump --set span=1/8 " +
                                "--set phase=90 --set smooth=6 --set depth=80 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    const auto vst3 = tools::readAudioFile(folder.file("vst3.wav"), error);
    ASSERT_TRUE(vst3) << error;

    // The command names no input file, so the comparison rests on the renderer making this same
    // demo at 48 kHz from the same tempo.
    const tools::AudioBuffer demo = tools::makeDemo({.sampleRate = 48000.0, .tempo = tempo});
    // List parameters are given by number here and by text on the command line: trigger 0 is "Host
    // Sync", curve 2 is "Pump" and span 1 is "1/8".
    const std::map<std::string, float> settings = {{"trigger", 0.0f}, {"curve", 2.0f},  {"span", 1.0f},
                                                   {"phase", 90.0f},  {"smooth", 6.0f}, {"depth", 80.0f}};
    // A repeated position carries its beat as a 32-bit float, which rounds the phase a little more.
    for (const Variant& v :
         {Variant{"position once", false, false, 2.5e-7}, Variant{"position every block", true, false, 2e-6},
          Variant{"in place", false, true, 2.5e-7}}) {
        SCOPED_TRACE(v.name);
        const tools::AudioBuffer lv2 = renderHostSync(bundle, demo, settings, v, tempo);
        EXPECT_LT(worstDifference(lv2, *vst3), v.tolerance);
        // Guards against a hollow pass: two renderings that both left the demo untouched would
        // agree with each other as well.
        EXPECT_GT(worstDifference(lv2, demo), 0.1) << "the curve shaped the sound";
    }
}
#endif

TEST(Lv2Host, TheSavedStateIsTheVst3ComponentsByteForByte) {
    UridMap map;
    Instance lv2(map, nullptr, 48000.0, 256);
    lv2.control("curve") = 5.0f;
    lv2.control("depth") = 42.0f;
    lv2.control("enabled") = 0.0f;
    // Control values are only floats in host memory until a block runs, so the state is saved
    // after the plug-in has had a chance to read them.
    lv2.run(64);
    // Set on the effect directly instead of through a control port, to show that the state also
    // carries values set this way.
    lv2.effect().setValue(912, 1.0f);
    StateStore store;
    ASSERT_EQ(lv2.save(store), LV2_STATE_SUCCESS);
    const std::vector<std::uint8_t> payload = store.entries.at(map(kStateUri)).bytes;

    std::string error;
    auto module = tools::PluginModule::open(UNDULA_VST3_BUNDLE_PATH, error);
    ASSERT_TRUE(module) << error;
    tools::HostApplication host;
    auto vst3 = tools::PluginInstance::create(*module, &host, error);
    ASSERT_TRUE(vst3) << error;
    tools::MemoryStream in(payload);
    // The component reads the LV2 bytes and writes its own state. Equal bytes mean that it
    // understood every value and kept the same layout.
    ASSERT_EQ(vst3->component->setState(&in), vst3::kResultOk);
    tools::MemoryStream out;
    ASSERT_EQ(vst3->component->getState(&out), vst3::kResultOk);
    EXPECT_EQ(out.bytes(), payload);

    // And back: what the VST3 component saves, the LV2 instance restores.
    Instance back(map, nullptr, 48000.0, 256);
    // Filled by hand as if a host had kept the VST3 bytes. Keys and types are ids from the map
    // that the new instance also uses; another map could number them differently.
    StateStore from;
    from.entries[map(kStateUri)] = {out.bytes(), map(kStateTypeUri),
                                    LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
    ASSERT_EQ(back.restore(from), LV2_STATE_SUCCESS);
    // The values set at the start have now gone through both formats: 8 holds the curve's 5, and
    // enabled at 0 comes back as bypass on.
    EXPECT_EQ(back.effect().value(8), 5.0f);
    EXPECT_EQ(back.effect().value(912), 1.0f);
    EXPECT_TRUE(back.effect().bypass());
}

} // namespace
} // namespace quarnel::lv2::testing
