// The built bundle, loaded through its exported factory and driven only through the binary interface,
// as a DAW would.

#include "common/host_objects.h"
#include "common/plugin_module.h"
#include "common/process_block.h"
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "support/temp_folder.h"
#include "vst3/plugin_info.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

namespace quarnel::tools {
namespace {

namespace fs = std::filesystem;
using namespace vst3;

// Runs the command through the shell and collects its standard output; callers append 2>&1 when
// they want error text too. On return, status holds what pclose reports, a wait status that is 0
// only when the command exited with 0, or -1 when no pipe could be opened.
std::string commandOutput(const std::string& command, int& status) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return out;
    }
    char chunk[4096];
    // fread returns 0 at the end of the output or on an error, which ends the loop. Reading to the
    // end before pclose matters: a command still writing would otherwise find its pipe closed.
    while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, got);
    status = pclose(pipe);
    return out;
}

// Fixture that loads the bundle once for the whole suite and gives each test its own plug-in
// instance. GoogleTest builds a new fixture object per test, so host, handler and instance start
// fresh, while the static module is shared and must not be altered by a test.
class Bundle : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // Ownership moves from the smart pointer to the raw static, so TearDownTestSuite has to
        // delete it. By then the fixture objects, and the instances made from the module, are
        // gone.
        module = PluginModule::open(UNDULA_VST3_BUNDLE_PATH, error).release();
        ASSERT_NE(module, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete module;
        module = nullptr;
    }

    void SetUp() override {
        // Without this check a failed load would lead to dereferencing a null module two lines
        // below.
        ASSERT_NE(module, nullptr);
        std::string error;
        instance = PluginInstance::create(*module, &host, error);
        ASSERT_NE(instance, nullptr) << error;
        // Set before the test body runs, so restart requests raised during the test land in this
        // handler; the damaged-state test relies on that to show that none were sent.
        instance->controller->setComponentHandler(&handler);
    }

    // Takes the processor through the order a VST3 host uses: arrangement and setup while
    // inactive, then active, then processing. Parameter values that should be in force from the
    // start are set before this call. A failed ASSERT here leaves this helper but not the calling
    // test.
    void activate(SpeakerArrangement arrangement = SpeakerArr::kStereo, int maxBlock = 4096) {
        ASSERT_EQ(instance->processor->setBusArrangements(&arrangement, 1, &arrangement, 1), kResultTrue);
        ProcessSetup setup{kRealtime, kSample32, maxBlock, 48000.0};
        ASSERT_EQ(instance->processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(instance->component->setActive(1), kResultOk);
        ASSERT_EQ(instance->processor->setProcessing(1), kResultOk);
    }

    // Processes a block of constant 1.0 and returns the left output.
    std::vector<float> run(int frames, ParameterChangeList* changes = nullptr, EventList* events = nullptr) {
        // The clamp keeps a negative count from turning into a huge size. With 0 frames the
        // vectors are empty, so the block carries channel pointers with no samples behind them.
        std::vector<float> left(static_cast<std::size_t>(std::max(frames, 0)), 1.0f);
        std::vector<float> right = left;
        std::vector<float> outLeft(left.size()), outRight(left.size());
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        ProcessBlock block(in, out, 2, frames);
        block.data.inputParameterChanges = changes;
        block.data.inputEvents = events;
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return void and cannot
        // be used in a function that returns a value.
        EXPECT_EQ(instance->processor->process(block.data), kResultOk);
        return outLeft;
    }

    // Returns the component's state exactly as a host would store it, so tests can compare two
    // states byte for byte and catch a change in any saved value.
    std::vector<std::uint8_t> savedState() {
        MemoryStream stream;
        EXPECT_EQ(instance->component->getState(&stream), kResultOk);
        return stream.bytes();
    }

    static PluginModule* module;
    HostApplication host;
    ComponentHandler handler;
    // Declared after host and handler so that it is destroyed before them: members go in reverse
    // order, and the instance has been handed the address of both.
    std::unique_ptr<PluginInstance> instance;
};

PluginModule* Bundle::module = nullptr;

TEST_F(Bundle, FactoryDescribesTheOneEffectClass) {
    IPluginFactory* factory = module->factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quarnel");
    EXPECT_STREQ(info.url, vst3::info::kVendorUrl);
    EXPECT_STREQ(info.email, "");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    void* asFactory2 = nullptr;
    // A successful queryInterface hands over a reference of its own, which the release at the end
    // of the test gives back.
    ASSERT_EQ(factory->queryInterface(IPluginFactory2::iid.data(), &asFactory2), kResultOk);
    auto* factory2 = static_cast<IPluginFactory2*>(asFactory2);
    PClassInfo2 classInfo{};
    ASSERT_EQ(factory2->getClassInfo2(0, &classInfo), kResultOk);
    // The class id is 16 raw bytes that may include zeros, so it is compared as memory and not as
    // a string.
    EXPECT_EQ(std::memcmp(classInfo.cid, vst3::info::kClassId.data(), 16), 0);
    EXPECT_EQ(classInfo.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Quarnel: Undula");
    EXPECT_EQ(classInfo.classFlags, 0u);
    EXPECT_STREQ(classInfo.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(classInfo.vendor, "Quarnel");
    EXPECT_STREQ(classInfo.version, "27.0.0");
    EXPECT_STREQ(classInfo.sdkVersion, "VST 3.8.1");
    factory2->release();
}

TEST_F(Bundle, TheFactoryIsOneSharedObject) {
    using FactoryFunction = IPluginFactory* (*)();
    // Looks the entry point up in the module that is already open, so the call reaches the same
    // loaded copy that the fixture's factory came from.
    auto get = reinterpret_cast<FactoryFunction>(dlsym(module->handle(), "GetPluginFactory"));
    ASSERT_NE(get, nullptr);
    IPluginFactory* again = get();
    EXPECT_EQ(again, module->factory());
    // GetPluginFactory returns a counted reference each time, even to a shared object, so this
    // second one is given back while the module keeps its own.
    again->release();
}

TEST_F(Bundle, ModuleInfoMatchesTheFactory) {
    std::ifstream file(fs::path(UNDULA_VST3_BUNDLE_PATH) / "Contents" / "Resources" / "moduleinfo.json");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    const std::string json = text.str();
    // These are plain text searches, so the spacing in the file counts as well as the values:
    // "CID": with one space matches, without the space it does not. The values repeat what the
    // factory test expects, and both lists have to change together, for instance at a version
    // bump.
    for (const char* expected :
         {"\"CID\": \"B4B1B528877A43F6D0DCE629A2F0B7ED\"", "\"Name\": \"Quarnel: Undula\"",
          "\"Category\": \"Audio Module Class\"", "\"Sub Categories\": [\"Fx\", \"Dynamics\"]",
          "\"Version\": \"27.0.0\"", "\"SDKVersion\": \"VST 3.8.1\"", "\"Vendor\": \"Quarnel\"",
          "\"Cardinality\": 2147483647", "\"Unicode\": true"})
        EXPECT_NE(json.find(expected), std::string::npos) << expected;

    // An independent reader must accept the file as it is.
    int status = 0;
    // json.load raises on malformed input and python3 then exits with a nonzero status. Its
    // traceback goes to standard error, which 2>&1 brings into out for the failure message.
    const std::string out =
        commandOutput(std::string("python3 -c 'import json, sys; json.load(open(sys.argv[1]))' '") +
                          UNDULA_VST3_BUNDLE_PATH + "/Contents/Resources/moduleinfo.json' 2>&1",
                      status);
    // The command has already run; its result is judged only where this interpreter exists, so a
    // machine without it does not fail the test.
    if (access("/usr/bin/python3", X_OK) == 0) {
        EXPECT_EQ(status, 0) << out;
    }
}

// Uses no fixture, since it reads the module's symbol table from disk and needs no loaded plug-in.
TEST(BundleExports, OnlyTheThreeEntryPoints) {
    int status = 0;
    const std::string out =
        commandOutput(std::string("nm -D --defined-only '") + UNDULA_VST3_MODULE_PATH + "' 2>&1", status);
    if (status != 0) GTEST_SKIP() << "nm is not available: " << out;
    std::set<std::string> names;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        // A defined symbol is listed as address, type and name, so "0000000000001139 T
        // GetPluginFactory" adds "GetPluginFactory". Lines with fewer than three fields are passed
        // over.
        if (fields >> address >> type >> name) names.insert(name);
    }
    // Comparing whole sets fails on a missing entry point and equally on an extra symbol that
    // leaks out of the module.
    EXPECT_EQ(names, (std::set<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}

TEST(BundleInAHost, ArdoursScannerIndexesTheEffect) {
#ifdef UNDULA_SANITIZED
    GTEST_SKIP() << "a sanitized module cannot load into the host's scanner";
#endif
    const char* scanner = "/usr/lib/ardour7/ardour-vst3-scanner";
    if (access(scanner, X_OK) != 0) GTEST_SKIP() << "Ardour's VST3 scanner is not installed";
    const undula::testing::TempFolder home("undula-scan");
    // Stops here if no folder could be made, because the scanner would then have no private HOME
    // to write to.
    ASSERT_FALSE(home.path().empty());
    int status = 0;
    // A private HOME keeps the scanner's cache out of the user's.
    const std::string out =
        commandOutput("HOME=" + home.path().string() + " LD_LIBRARY_PATH=/usr/lib/ardour7 " + scanner +
                          " -v -f '" + UNDULA_VST3_BUNDLE_PATH + "' 2>&1",
                      status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Found Plugin: Quarnel: Undula"), std::string::npos) << out;
    EXPECT_NE(out.find("uid=\"B4B1B528877A43F6D0DCE629A2F0B7ED\""), std::string::npos) << out;
    EXPECT_NE(out.find("name=\"Quarnel: Undula\""), std::string::npos) << out;
    EXPECT_NE(out.find("category=\"Fx|Dynamics\""), std::string::npos) << out;
    EXPECT_NE(out.find("n_midi_inputs=\"1\""), std::string::npos) << out;
    // Checked in addition to the exit status, so a scan that reports an error line fails even if
    // the scanner exits with 0.
    EXPECT_EQ(out.find("[Error]"), std::string::npos) << out;
}

TEST_F(Bundle, BussesAreStereoInAndOutWithSixteenMidiChannels) {
    IComponent* c = instance->component;
    ASSERT_EQ(c->getBusCount(kAudio, kInput), 1);
    ASSERT_EQ(c->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    struct Case {
        MediaType type;
        BusDirection direction;
        const char16_t* name;
        int channels;
    };
    // On the two audio busses the channel count is the number of speakers; on the event bus it is
    // the number of MIDI channels, hence 16.
    for (const Case k : {Case{kAudio, kInput, u"Input", 2}, Case{kAudio, kOutput, u"Output", 2},
                         Case{kEvent, kInput, u"MIDI In", 16}}) {
        BusInfo bus{};
        ASSERT_EQ(c->getBusInfo(k.type, k.direction, 0, bus), kResultOk);
        EXPECT_EQ(std::u16string(bus.name), k.name);
        EXPECT_EQ(bus.channelCount, k.channels);
        EXPECT_EQ(bus.busType, kMain);
        // Masks out the one flag under test, so other flags on the bus would not fail this.
        EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
    }
}

TEST_F(Bundle, ParametersFollowTheEffectsSpecsThenBypass) {
    auto effect = desktop::createEffect();
    IEditController* controller = instance->controller;
    // The extra one is the bypass parameter, which sits at the index right after the effect's last
    // parameter.
    ASSERT_EQ(controller->getParameterCount(), static_cast<int32>(effect->params.size() + 1));
    const std::vector<std::string> groups = effect->groups();
    for (std::size_t i = 0; i < effect->params.size(); ++i) {
        const desktop::ParamSpec& spec = effect->params[i];
        SCOPED_TRACE(spec.key);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(i), info), kResultOk);
        EXPECT_EQ(info.id, spec.id);
        EXPECT_EQ(utf8FromUtf16(info.title), spec.name);
        EXPECT_EQ(utf8FromUtf16(info.shortTitle), spec.name);
        EXPECT_EQ(utf8FromUtf16(info.units), desktop::Effect::unitLabel(spec.unit));
        // A list has one step fewer than it has items, so 12 items give 11 steps. A parameter
        // without items gets a single step when its unit is 2, which makes it a switch, and 0
        // steps, meaning continuous, otherwise.
        const int expectedSteps =
            spec.items.empty() ? (spec.unit == 2 ? 1 : 0) : static_cast<int>(spec.items.size()) - 1;
        EXPECT_EQ(info.stepCount, expectedSteps);
        EXPECT_EQ(info.flags,
                  ParameterInfo::kCanAutomate | (spec.items.empty() ? 0 : ParameterInfo::kIsList));
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, spec.toNormalized(spec.def));
        // The instance is new and nothing has been set, so its current value must equal the
        // default it announces.
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(spec.id), info.defaultNormalizedValue);
        // The distance from a reverse iterator to rend() is the forward index plus one. With three
        // groups and a match at index 1, the iterator is rbegin() + 1 and the result is 2. A
        // parameter whose group is not listed gets 0, the root unit.
        const auto group = std::find(groups.rbegin(), groups.rend(), spec.group);
        const int expectedUnit = group == groups.rend() ? 0 : static_cast<int>(groups.rend() - group);
        EXPECT_EQ(info.unitId, expectedUnit);
    }
    ParameterInfo bypass{};
    ASSERT_EQ(controller->getParameterInfo(static_cast<int32>(effect->params.size()), bypass), kResultOk);
    EXPECT_EQ(bypass.id, 1000u);
    EXPECT_EQ(utf8FromUtf16(bypass.title), "Bypass");
    EXPECT_EQ(utf8FromUtf16(bypass.shortTitle), "");
    EXPECT_EQ(bypass.flags, 0x10001);
    EXPECT_EQ(bypass.stepCount, 1);
    EXPECT_EQ(bypass.unitId, 0);

    ASSERT_NE(instance->units, nullptr);
    // The root unit is not among those counted. It appears as parent id 0, and the groups take ids
    // from 1 upwards, which is the numbering the unitId check above expects of the parameters.
    ASSERT_EQ(instance->units->getUnitCount(), static_cast<int32>(groups.size()));
    for (std::size_t i = 0; i < groups.size(); ++i) {
        UnitInfo unit{};
        ASSERT_EQ(instance->units->getUnitInfo(static_cast<int32>(i), unit), kResultOk);
        EXPECT_EQ(unit.id, static_cast<int32>(i + 1));
        EXPECT_EQ(unit.parentUnitId, 0);
        EXPECT_EQ(unit.programListId, -1);
        EXPECT_EQ(utf8FromUtf16(unit.name), groups[i]);
    }
    EXPECT_EQ(instance->units->getProgramListCount(), 0);
}

TEST_F(Bundle, ValueTextsComeFromTheEffect) {
    String128 text{};
    // A list value is normalised as its index divided by the last index, so 4.0 / 6.0 picks entry
    // 4 of a list whose last entry is 6. Below, "pump" comes back as 2.0 / 11.0 in the same way.
    ASSERT_EQ(instance->controller->getParamStringByValue(4, 4.0 / 6.0, text), kResultOk);
    EXPECT_EQ(utf8FromUtf16(text), "1 bar");
    // Starts outside the valid range of 0 to 1, so a call that reports success without writing a
    // value is caught.
    ParamValue normalized = -1.0;
    utf16FromUtf8("pump", text);
    ASSERT_EQ(instance->controller->getParamValueByString(8, text, normalized), kResultOk);
    EXPECT_DOUBLE_EQ(normalized, 2.0 / 11.0);
}

TEST_F(Bundle, OnlyEqualMonoOrStereoArrangementsAreAccepted) {
    struct Case {
        std::vector<SpeakerArrangement> ins;
        std::vector<SpeakerArrangement> outs;
        tresult expected;
    };
    // An arrangement is a bit mask with one bit per speaker; 0x3F has six bits set and so stands
    // for a layout that is neither mono nor stereo.
    const SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo, surround = 0x3F;
    for (const Case& c : {Case{{mono}, {mono}, kResultTrue}, Case{{stereo}, {stereo}, kResultTrue},
                          Case{{mono}, {stereo}, kResultFalse}, Case{{stereo}, {mono}, kResultFalse},
                          Case{{surround}, {surround}, kResultFalse},
                          Case{{stereo, stereo}, {stereo}, kResultFalse}, Case{{}, {stereo}, kResultFalse}}) {
        // The interface takes non-const pointers while the cases are const, so each call works on
        // copies and the checks below still compare with the untouched case.
        std::vector<SpeakerArrangement> ins = c.ins, outs = c.outs;
        // Start from stereo, so a refusal visibly changes nothing.
        SpeakerArrangement reset = stereo;
        ASSERT_EQ(instance->processor->setBusArrangements(&reset, 1, &reset, 1), kResultTrue);
        EXPECT_EQ(instance->processor->setBusArrangements(ins.data(), static_cast<int32>(ins.size()),
                                                          outs.data(), static_cast<int32>(outs.size())),
                  c.expected);
        SpeakerArrangement in = 0, out = 0;
        ASSERT_EQ(instance->processor->getBusArrangement(kInput, 0, in), kResultOk);
        ASSERT_EQ(instance->processor->getBusArrangement(kOutput, 0, out), kResultOk);
        // The first element is read only for accepted cases, which keeps the case with an empty
        // input list from being indexed.
        EXPECT_EQ(in, c.expected == kResultTrue ? c.ins[0] : stereo);
        EXPECT_EQ(out, c.expected == kResultTrue ? c.outs[0] : stereo);
    }
}

TEST_F(Bundle, ProcessesThirtyTwoBitOnlyAndAsksForTheTransport) {
    EXPECT_EQ(instance->processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance->processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup wide{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(instance->processor->setupProcessing(wide), kResultFalse);
    ProcessSetup narrow{kOffline, kSample32, 512, 48000.0};
    EXPECT_EQ(instance->processor->setupProcessing(narrow), kResultOk);
    ASSERT_NE(instance->contextRequirements, nullptr);
    EXPECT_EQ(instance->contextRequirements->getProcessContextRequirements(), 0x4CCu);
    EXPECT_EQ(instance->processor->getLatencySamples(), 0u);
    EXPECT_EQ(instance->processor->getTailSamples(), 0u);
    // The editor is a plug view of its own, for the window system the bundle was built with only.
    IPlugView* editor = instance->controller->createView("editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(editor->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(editor->canResize(), kResultTrue);
    editor->release();
    EXPECT_EQ(instance->controller->createView("other"), nullptr);
    EXPECT_EQ(instance->controller->createView(nullptr), nullptr);
}

TEST_F(Bundle, BypassAutomationTakesEffectAtItsOwnSample) {
    // Depth 0 and -24 dB: the effect is a plain gain until bypass passes the input through unchanged.
    instance->controller->setParamNormalized(0, 0.0);
    instance->controller->setParamNormalized(1, 0.0);
    instance->controller->setParamNormalized(3, 0.0);
    activate();
    run(48000); // let the gain smoothers settle
    ParameterChangeList changes;
    // Three points on the bypass parameter split the 40 samples into gain for 0 to 9, input for 10
    // to 19, gain for 20 to 29 and input from 30 on. Sample 10 itself is already bypassed.
    changes.add(1000, 10, 1.0);
    changes.add(1000, 20, 0.0);
    changes.add(1000, 30, 1.0);
    const std::vector<float> out = run(40, &changes);
    // -24 dB is a factor of about 0.063, far from the 1.0 of bypass. Bypassed samples must match
    // exactly, since they are the input itself, while the smoothed gain is given a small
    // tolerance.
    const float gain = std::pow(10.0f, -24.0f / 20.0f);
    for (int i = 0; i < 40; ++i) {
        const bool bypassed = (i >= 10 && i < 20) || i >= 30;
        if (bypassed)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], 1.0f) << "sample " << i;
        else
            ASSERT_NEAR(out[static_cast<std::size_t>(i)], gain, 1e-4f) << "sample " << i;
    }
}

TEST_F(Bundle, ABlockHoldsAtMost512Events) {
    instance->controller->setParamNormalized(3, 0.0); // -24 dB: bypass shows as an exact 1.0
    activate();
    run(48000); // let the output gain settle
    struct Case {
        int before; // harmless points ahead of the bypass point
        bool bypassed;
    };
    // With 511 points ahead, the bypass point is number 512 and still fits. With 512 ahead it is
    // number 513 and is dropped, so the output stays at the -24 dB gain.
    for (const Case c : {Case{511, true}, Case{512, false}}) {
        SCOPED_TRACE(c.before);
        // The first case leaves bypass on; without this reset the second would read 1.0 even
        // though its own bypass point was dropped.
        instance->controller->setParamNormalized(1000, 0.0);
        ParameterChangeList changes;
        for (int i = 0; i < c.before; ++i)
            changes.add(9, 0, 0.0); // velocity, which nothing here listens to
        changes.add(1000, 0, 1.0);
        const std::vector<float> out = run(16, &changes);
        EXPECT_EQ(out[0] == 1.0f, c.bypassed);
    }
}

TEST_F(Bundle, AZeroSampleBlockStillAppliesItsChanges) {
    activate();
    ParameterChangeList changes;
    changes.add(1000, 0, 1.0);
    changes.add(3, 0, 0.0);
    // The block has no samples to show a result. The next one carries no changes, so bypass heard
    // from its first sample must have come from here. The output level cannot be heard under
    // bypass, which is why it is looked up in the saved state instead.
    run(0, &changes);
    const std::vector<float> out = run(16);
    for (float sample : out)
        ASSERT_EQ(sample, 1.0f);
    // The state saved now carries both changes.
    const std::vector<std::uint8_t> bytes = savedState();
    auto effect = desktop::createEffect();
    const auto dictionary = desktop::state::decode(bytes.data(), bytes.size());
    ASSERT_TRUE(dictionary);
    EXPECT_TRUE(desktop::state::bypassIn(&*dictionary));
    const desktop::state::Saved saved = desktop::state::read(*effect, &*dictionary);
    // Without this flag the loop would pass silently if the saved values did not contain parameter
    // 3.
    bool sawOutput = false;
    for (const auto& [id, value] : saved.values)
        if (id == 3) {
            EXPECT_EQ(value, -24.0f);
            sawOutput = true;
        }
    EXPECT_TRUE(sawOutput);
}

// Two renders in "MIDI Note" mode with a note and/or a change of the lowest accepted note, both at
// sample 100. A note restarts the curve, so the outputs tell which of the two came first.
TEST_F(Bundle, AParameterChangeAtANotesOffsetIsAppliedFirst) {
    // Renders on an instance of its own so that no curve position carries over between renders. It
    // is swapped into the fixture because activate and run work on that member, and swapped back
    // before returning, when the temporary instance is destroyed.
    auto render = [this](bool withNote, bool withRangeChange) {
        std::string error;
        auto fresh = PluginInstance::create(*module, &host, error);
        EXPECT_NE(fresh, nullptr) << error;
        std::swap(instance, fresh);
        instance->controller->setParamNormalized(5, 4.0 / 5.0);  // trigger "MIDI Note"
        instance->controller->setParamNormalized(8, 9.0 / 11.0); // curve "Saw Down": every phase differs
        instance->controller->setParamNormalized(1, 0.0);        // no smoothing
        activate();
        // Moves the curve on from where it started, so that a restart at sample 100 of the next
        // block shows in the output.
        run(3000);
        ParameterChangeList changes;
        EventList events;
        if (withRangeChange) changes.add(11, 100, 61.0 / 127.0); // lowest note 61: note 60 is then refused
        if (withNote) events.addNoteOn(100, 0, 60, 1.0f);
        std::vector<float> out = run(400, &changes, &events);
        std::swap(instance, fresh);
        return out;
    };
    const std::vector<float> rangeThenNote = render(true, true);
    const std::vector<float> rangeOnly = render(false, true);
    const std::vector<float> noteOnly = render(true, false);
    // If the note had been handled first it would have been accepted and have restarted the curve,
    // and the 400 samples would differ from the render without a note. The second comparison
    // proves that an accepted note does make such a difference; without it this one could pass for
    // nothing.
    EXPECT_EQ(rangeThenNote, rangeOnly) << "the note was refused, so the range change came first";
    EXPECT_NE(noteOnly, rangeOnly) << "an accepted note restarts the curve";
}

TEST_F(Bundle, StateRoundTripsIntoAFreshInstance) {
    instance->controller->setParamNormalized(0, 0.25);
    instance->controller->setParamNormalized(4, 1.0);
    instance->controller->setParamNormalized(1000, 1.0);
    const std::vector<std::uint8_t> bytes = savedState();
    // The first 8 bytes are the header, a four-character mark and a four-byte length, so a larger
    // size means there is a payload.
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QNS1");

    // The handler outlives the instance that holds it.
    ComponentHandler freshHandler;
    std::string error;
    auto fresh = PluginInstance::create(*module, &host, error);
    ASSERT_NE(fresh, nullptr) << error;
    fresh->controller->setComponentHandler(&freshHandler);
    MemoryStream stream(bytes);
    stream.maxChunk = 5; // a host stream that hands the payload out in pieces
    ASSERT_EQ(fresh->component->setState(&stream), kResultOk);
    // Exactly one request is expected, telling the host to read the parameter values again,
    // however many values the state changed.
    EXPECT_EQ(freshHandler.restarts, (std::vector<int32>{kParamValuesChanged}));
    for (int32 i = 0; i < instance->controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        instance->controller->getParameterInfo(i, info);
        EXPECT_DOUBLE_EQ(fresh->controller->getParamNormalized(info.id),
                         instance->controller->getParamNormalized(info.id))
            << info.id;
    }
    MemoryStream again;
    ASSERT_EQ(fresh->component->getState(&again), kResultOk);
    // Saving what was just restored must give identical bytes, which covers anything stored beyond
    // the parameters compared above.
    EXPECT_EQ(again.bytes(), bytes);
}

TEST_F(Bundle, DamagedStateFailsAndChangesNothing) {
    instance->controller->setParamNormalized(0, 0.5);
    const std::vector<std::uint8_t> before = savedState();

    // Builds the 8-byte header alone, with the length's highest byte first: 8 MiB plus 1 becomes
    // 00 80 00 01.
    auto header = [](const char* magic, std::uint32_t length) {
        std::vector<std::uint8_t> bytes(magic, magic + 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(length >> shift));
        return bytes;
    };
    // A valid state whose value for parameter 0 differs from the live one, so that a damaged copy
    // which was partly applied would show up in the comparisons below.
    auto good = [&] {
        auto effect = desktop::createEffect();
        effect->setValue(0, 10.0f);
        return desktop::state::encode(*effect, true);
    }();
    std::vector<std::uint8_t> announcesTooMuch = good;
    // Drops the last 10 bytes but leaves the header alone, so the announced length is greater than
    // what the stream holds.
    announcesTooMuch.resize(good.size() - 10);
    std::vector<std::uint8_t> garbled = good;
    // Starts at 8 to keep the header valid, so the failure has to come from decoding the payload
    // and not from the mark or length check.
    for (std::size_t i = 8; i < garbled.size(); ++i)
        garbled[i] = static_cast<std::uint8_t>(i * 7);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool failReads = false;
    };
    const std::vector<Case> cases = {
        {"empty stream", {}},
        {"short header", {'Q', 'N', 'S', '1', 0}},
        {"announces 0 bytes", header("QNS1", 0)},
        {"announces more than 8 MiB", header("QNS1", 8u * 1024u * 1024u + 1u)},
        {"wrong magic",
         [&] {
             auto b = good;
             b[0] = 'X';
             return b;
         }()},
        {"payload cut short", announcesTooMuch},
        {"payload not a property list", garbled},
        {"stream read fails", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream stream(c.bytes);
        stream.failReads = c.failReads;
        EXPECT_EQ(instance->component->setState(&stream), kResultFalse);
        // The comparison covers the entire saved state, so a refused state may not alter any saved
        // value, not just parameter 0.
        EXPECT_EQ(savedState(), before);
        EXPECT_DOUBLE_EQ(instance->controller->getParamNormalized(0), 0.5);
    }
    EXPECT_TRUE(handler.restarts.empty());
    EXPECT_EQ(instance->component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(instance->component->getState(nullptr), kInvalidArgument);

    MemoryStream refusing;
    refusing.failWrites = true;
    EXPECT_EQ(instance->component->getState(&refusing), kResultFalse);
    MemoryStream partial;
    // The stream takes at most 3 bytes per write. Reading in pieces is accepted when a state is
    // restored, but saving reports failure when a write is cut short, so the host does not keep a
    // truncated state.
    partial.maxChunk = 3;
    EXPECT_EQ(instance->component->getState(&partial), kResultFalse) << "a short write is a failure";
}

} // namespace
} // namespace quarnel::tools
