// The effect as a host compiled against the published VST3 interface headers sees it (JUCE's VST3 host
// and the SDK's validator are built on them): the unit tree, and parameter texts shown and typed. The
// headers come from Debian's JUCE package; without them these tests skip.

#include "support/comma_locale.h"

#include <gtest/gtest.h>

#ifdef UNDULA_OFFICIAL_VST3_HEADERS
#define INIT_CLASS_IID // this file is the one that defines the interface ids it uses
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <algorithm>
#include <dlfcn.h>
#include <string>
#include <vector>
#endif

namespace {

#ifdef UNDULA_OFFICIAL_VST3_HEADERS
using namespace Steinberg;

// The built module, loaded and entered as a host does, with one initialized component of its class.
class OfficialHost : public ::testing::Test {
protected:
    // The steps depend on each other: the module is entered before its factory is asked for, and
    // the component is initialized before it is used. A failed ASSERT skips the test body, but
    // TearDown still runs on whatever was obtained up to then.
    void SetUp() override {
        // RTLD_LOCAL keeps the module's symbols out of the lookup for libraries loaded later, and
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test.
        module = dlopen(UNDULA_VST3_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry(module));
        auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(dlsym(module, "GetPluginFactory"));
        ASSERT_NE(getFactory, nullptr);
        factory = getFactory();
        ASSERT_NE(factory, nullptr);
        PClassInfo info{};
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        ASSERT_EQ(
            factory->createInstance(info.cid, Vst::IComponent::iid, reinterpret_cast<void**>(&component)),
            kResultOk);
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
        ASSERT_EQ(component->queryInterface(Vst::IEditController::iid, reinterpret_cast<void**>(&controller)),
                  kResultOk);
        ASSERT_EQ(component->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)),
                  kResultOk);
    }
    // Undoes SetUp in reverse, with null checks for a SetUp that stopped halfway. The interfaces
    // are released before the module is left and unloaded, because their code lives inside it.
    void TearDown() override {
        if (units != nullptr) units->release();
        if (controller != nullptr) controller->release();
        if (component != nullptr) {
            component->terminate();
            component->release();
        }
        if (factory != nullptr) factory->release();
        if (module != nullptr) {
            if (auto exit = reinterpret_cast<bool (*)()>(dlsym(module, "ModuleExit"))) exit();
            dlclose(module);
        }
    }

    std::u16string shown(Vst::ParamID id, Vst::ParamValue normalized) const {
        Vst::String128 text{};
        EXPECT_EQ(controller->getParamStringByValue(id, normalized, text), kResultOk) << id;
        return std::u16string(reinterpret_cast<const char16_t*>(text));
    }
    // Copies the text into the header's own character type and adds the terminating zero, which
    // the vector does not have by itself. The copy also gives the writable pointer that the call
    // takes.
    bool typed(Vst::ParamID id, std::u16string text, Vst::ParamValue& normalized) const {
        std::vector<Vst::TChar> units16(text.begin(), text.end());
        units16.push_back(0);
        return controller->getParamValueByString(id, units16.data(), normalized) == kResultOk;
    }

    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IUnitInfo* units = nullptr;
};

TEST_F(OfficialHost, UnitsFormATreeUnderTheRootUnit) {
    std::vector<Vst::UnitInfo> listed(static_cast<std::size_t>(units->getUnitCount()));
    for (std::size_t i = 0; i < listed.size(); ++i)
        ASSERT_EQ(units->getUnitInfo(static_cast<int32>(i), listed[i]), kResultOk);
    auto isListed = [&listed](Vst::UnitID id) {
        return std::any_of(listed.begin(), listed.end(), [id](const Vst::UnitInfo& u) { return u.id == id; });
    };
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].id, Vst::kRootUnitId);
    EXPECT_EQ(listed[0].parentUnitId, Vst::kNoParentUnitId);
    EXPECT_EQ(listed[0].programListId, Vst::kNoProgramListId);
    // Starts at 1 because the root has no parent to look up. The other units must not reuse the
    // root's id, and their parents have to be in the list.
    for (std::size_t i = 1; i < listed.size(); ++i) {
        EXPECT_NE(listed[i].id, Vst::kRootUnitId);
        EXPECT_TRUE(isListed(listed[i].parentUnitId)) << listed[i].id;
    }
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        Vst::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_TRUE(isListed(info.unitId)) << info.id;
    }
}

// Texts a host shows and a user's spellings typed back.
TEST_F(OfficialHost, TypedTextsReadBack) {
    // Notes count from c-2 = 0 to G8 = 127, so C3 is 60 / 127 and db3, a flat D, is 61 / 127. For
    // -6 dB in a range of -24 to 12, the value is 18 / 36 = 0.5.
    const struct {
        Vst::ParamID id;
        const char16_t* text;
        double normalized;
    } cases[] = {
        {1000, u"On", 1.0}, {1000, u"off", 0.0}, {11, u"C3", 60.0 / 127.0}, {11, u"db3", 61.0 / 127.0},
        {12, u"G8", 1.0},   {12, u"c-2", 0.0},   {1, u"12,5", 0.25},        {3, u"-6 dB", 0.5},
    };
    for (const auto& c : cases) {
        // -1 lies outside the normalized range, so a call that reports success without writing a
        // value is caught by the comparison.
        Vst::ParamValue normalized = -1.0;
        ASSERT_TRUE(typed(c.id, c.text, normalized)) << c.id;
        EXPECT_NEAR(normalized, c.normalized, 1e-6) << c.id;
    }
    EXPECT_EQ(shown(1000, 0.5), u"On") << "0.5 bypasses, and says so";
    EXPECT_EQ(shown(1000, 0.49), u"Off");
    // Both ends of the range and the notes around C3, where the octave number changes between 59
    // (B2) and 60.
    for (int note : {0, 59, 60, 61, 127}) {
        const std::u16string text = shown(11, note / 127.0);
        Vst::ParamValue normalized = -1.0;
        ASSERT_TRUE(typed(11, text, normalized)) << note;
        EXPECT_NEAR(normalized * 127.0, note, 1e-6);
    }
}

TEST_F(OfficialHost, TextsIgnoreACommaDecimalLocale) {
    // Holds the comma locale for the length of the test. Number routines that follow the locale
    // would now show 12,5 and stop reading 12.5 at the point.
    const undula::testing::CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no comma-decimal locale on this machine";
    EXPECT_EQ(shown(1, 0.25), u"12.5");
    Vst::ParamValue normalized = -1.0;
    ASSERT_TRUE(typed(1, u"12.5", normalized));
    EXPECT_NEAR(normalized, 0.25, 1e-6);
    // The comma is accepted as typed input, while the text shown keeps the point.
    ASSERT_TRUE(typed(1, u"12,5", normalized));
    EXPECT_NEAR(normalized, 0.25, 1e-6);
}
#else
// Gives a build without the headers a test that reports itself as skipped, so the gap shows in the
// results.
TEST(OfficialHost, NeedsThePublishedHeaders) {
    GTEST_SKIP() << "the published VST3 interface headers are not installed";
}
#endif

} // namespace
