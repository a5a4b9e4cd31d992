// The factory as a host scans it: factory info, class enumeration in three forms, creation by class id,
// and the module's shared factory.

#include "vst3/sdk/module.h"
#include "vst3/sdk/single_component_effect.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace quarnel::vst3 {
namespace {

// Number of CountedEffect objects alive, raised by the constructor and lowered by the destructor.
// The tests read it to prove that a failed creation leaves no object behind.
int liveInstances = 0;

class CountedEffect : public SingleComponentEffect {
public:
    CountedEffect() { ++liveInstances; }
    ~CountedEffect() override { --liveInstances; }
    // Goes through IComponent, so the FUnknown handed out is the one belonging to that base. The
    // reference the new object starts with passes to the caller, and the context argument is
    // unused.
    static FUnknown* create(void*) { return static_cast<IComponent*>(new CountedEffect); }
};

constexpr Iid kClassId = Iid::fromWords(0xB4B1B528, 0x877A43F6, 0xD0DCE629, 0xA2F0B7ED);

// strncpy writes no terminator when the text fills the space it is given, so only N - 1 chars are
// copied and the last one is set to zero. Longer text is cut. N is deduced from the array, so a
// plain pointer does not compile.
template <std::size_t N>
void setText(char (&target)[N], const char* text) {
    std::strncpy(target, text, N - 1);
    target[N - 1] = 0;
}

// Builds a factory holding one registered class and returns it with its first reference, which the
// caller takes over. The entry is a local, yet the tests read its texts back later, so
// registerClass has to keep its own copy.
CPluginFactory* makeFactory() {
    PFactoryInfo info{};
    setText(info.vendor, "Quarnel");
    setText(info.url, "https://quarnel.example");
    info.flags = PFactoryInfo::kUnicode;
    auto* factory = new CPluginFactory(info);
    PClassInfo2 entry{};
    kClassId.copyTo(entry.cid);
    entry.cardinality = PClassInfo::kManyInstances;
    setText(entry.category, "Audio Module Class");
    setText(entry.name, "Quarnel: Undula \xE2\x80\x93 test"); // a non-ASCII name must survive widening
    setText(entry.subCategories, "Fx|Dynamics");
    setText(entry.vendor, "Quarnel");
    setText(entry.version, "27.0.0");
    setText(entry.sdkVersion, "VST 3.8.1");
    factory->registerClass(&entry, &CountedEffect::create);
    return factory;
}

// Each test holds one factory reference, taken in SetUp and dropped in TearDown. A test must
// release every further reference it gets, from queryInterface or createInstance, and leave no
// effect alive, since the instance count is checked at the end.
class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override { factory = sharedPluginFactory(&makeFactory); }
    void TearDown() override {
        if (factory != nullptr) factory->release();
        EXPECT_EQ(liveInstances, 0);
    }
    IPluginFactory* factory = nullptr;
};

TEST_F(FactoryTest, DescribesTheModuleAndItsClass) {
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quarnel");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo basic{};
    ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
    EXPECT_TRUE(kClassId.matches(basic.cid));
    EXPECT_EQ(basic.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(basic.category, "Audio Module Class");
    // Index 1 is one past the only class, the first index that must be refused.
    EXPECT_EQ(factory->getClassInfo(1, &basic), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);

    // The null only gives the variable its type; queryInterface fills it in and adds a reference,
    // which the release at the end of the test pays back.
    auto* factory3 = static_cast<IPluginFactory3*>(nullptr);
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.data(), reinterpret_cast<void**>(&factory3)),
              kResultOk);
    PClassInfo2 full{};
    ASSERT_EQ(factory3->getClassInfo2(0, &full), kResultOk);
    EXPECT_STREQ(full.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(full.sdkVersion, "VST 3.8.1");
    EXPECT_EQ(full.classFlags, 0u);
    PClassInfoW wide{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
    // The three UTF-8 bytes E2 80 93 must become the single unit U+2013. Widening byte by byte
    // would produce three units.
    EXPECT_EQ(std::u16string(wide.name), u"Quarnel: Undula \u2013 test");
    EXPECT_EQ(std::u16string(wide.version), u"27.0.0");
    EXPECT_STREQ(wide.category, "Audio Module Class");
    EXPECT_TRUE(kClassId.matches(wide.cid));
    EXPECT_EQ(factory3->getClassInfoUnicode(-1, &wide), kInvalidArgument);
    factory3->release();
}

TEST_F(FactoryTest, CreatesInstancesByClassIdOnly) {
    void* object = nullptr;
    ASSERT_EQ(factory->createInstance(kClassId.data(), IComponent::iid.data(), &object), kResultOk);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(liveInstances, 1);
    auto* component = static_cast<IComponent*>(object);
    EXPECT_EQ(component->release(), 0u); // the caller held the only reference
    EXPECT_EQ(liveInstances, 0);

    // Differs from kClassId in the last byte alone, EE instead of ED, so comparing only part of
    // the id would wrongly create an object.
    const Iid wrongClass = Iid::fromWords(0xB4B1B528, 0x877A43F6, 0xD0DCE629, 0xA2F0B7EE);
    // A non-null marker: finding null afterwards proves that the failed call wrote to the output
    // instead of leaving the old value.
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(wrongClass.data(), IComponent::iid.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveInstances, 0);

    // An interface the class lacks: the instance made for the attempt does not outlive it.
    object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(kClassId.data(), IPlugView::iid.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(liveInstances, 0);

    EXPECT_EQ(factory->createInstance(nullptr, IComponent::iid.data(), &object), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(kClassId.data(), IComponent::iid.data(), nullptr), kInvalidArgument);
}

// The downcast is valid because makeFactory builds a CPluginFactory. The unchanged class count
// shows that neither refused call left an entry behind.
TEST_F(FactoryTest, RefusesASecondClassWithTheSameId) {
    auto* concrete = static_cast<CPluginFactory*>(factory);
    PClassInfo2 entry{};
    kClassId.copyTo(entry.cid);
    EXPECT_FALSE(concrete->registerClass(&entry, &CountedEffect::create));
    EXPECT_FALSE(concrete->registerClass(static_cast<const PClassInfo2*>(nullptr), &CountedEffect::create));
    EXPECT_EQ(factory->countClasses(), 1);
}

// All four ids must give the same address, so a host can compare pointers to tell whether it holds
// the same object. Each successful query adds a reference, which the loop releases at once.
TEST_F(FactoryTest, AnswersItsThreeInterfacesAsOneObject) {
    const Iid ids[] = {FUnknown::iid, IPluginFactory::iid, IPluginFactory2::iid, IPluginFactory3::iid};
    for (const Iid& id : ids) {
        void* object = nullptr;
        ASSERT_EQ(factory->queryInterface(id.data(), &object), kResultOk);
        EXPECT_EQ(object, static_cast<void*>(factory));
        static_cast<FUnknown*>(object)->release();
    }
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->queryInterface(IComponent::iid.data(), &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST(SharedFactory, IsOneObjectWhileReferencedAndRemadeAfterwards) {
    IPluginFactory* first = sharedPluginFactory(&makeFactory);
    ASSERT_NE(first, nullptr);
    // The count is 1, not 2: the shared pointer holds no reference of its own. That is what lets
    // the last caller's release destroy the factory.
    EXPECT_EQ(static_cast<CPluginFactory*>(first)->referenceCount(), 1u);
    IPluginFactory* second = sharedPluginFactory(&makeFactory);
    EXPECT_EQ(second, first);
    EXPECT_EQ(static_cast<CPluginFactory*>(first)->referenceCount(), 2u);
    second->release();
    EXPECT_EQ(first->release(), 0u);
    // The released factory cleared the shared pointer, so a host that loads the module again gets a
    // working factory rather than a dangling one.
    IPluginFactory* third = sharedPluginFactory(&makeFactory);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->countClasses(), 1);
    third->release();
    // Runs after the third factory is released, so there is no shared object to hand out and a
    // null maker can only yield null.
    EXPECT_EQ(sharedPluginFactory(nullptr), nullptr);
}

TEST(SharedFactory, AMakerThatGivesUpLeavesNoFactoryBehind) {
    // Releasing the half-built factory runs its destructor while the shared pointer is being made.
    auto givesUp = []() -> CPluginFactory* {
        PFactoryInfo info{};
        (new CPluginFactory(info))->release();
        return nullptr;
    };
    EXPECT_EQ(sharedPluginFactory(givesUp), nullptr);
    // The exception must stop inside sharedPluginFactory, which reports it as null like a maker
    // that returns null.
    auto throws = []() -> CPluginFactory* { throw 1; };
    EXPECT_EQ(sharedPluginFactory(throws), nullptr);
    // A normal maker must still work after both failures, and its count must start afresh, so a
    // single release brings it to 0.
    IPluginFactory* factory = sharedPluginFactory(&makeFactory);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->release(), 0u);
}

// The creator throws an int, so a handler for std::exception alone would miss it. The factory has
// to turn it into kOutOfMemory and set the output to null.
TEST(Factory, AClassThatCannotBeMadeIsReportedNotThrown) {
    PFactoryInfo info{};
    auto* factory = new CPluginFactory(info);
    PClassInfo2 entry{};
    kClassId.copyTo(entry.cid);
    ASSERT_TRUE(factory->registerClass(&entry, [](void*) -> FUnknown* { throw 1; }));
    void* object = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->createInstance(kClassId.data(), IComponent::iid.data(), &object), kOutOfMemory);
    EXPECT_EQ(object, nullptr);
    factory->release();
}

TEST(ModuleEntry, CountsEntriesAndKeepsTheFirstHandle) {
    int first = 0;
    int second = 0;
    // A refused exit must not lower the count: if it went to -1 here, the two entries below would
    // give 1 instead of 2.
    EXPECT_FALSE(exitModule()); // never entered
    EXPECT_TRUE(enterModule(&first));
    EXPECT_TRUE(enterModule(&second));
    EXPECT_EQ(moduleEntryCount(), 2);
    EXPECT_EQ(moduleHandle(), &first);
    EXPECT_TRUE(exitModule());
    // One entry is still open, so the handle stays. It is cleared only when the count reaches 0.
    EXPECT_EQ(moduleHandle(), &first);
    EXPECT_TRUE(exitModule());
    EXPECT_EQ(moduleHandle(), nullptr);
    EXPECT_FALSE(exitModule());
}

} // namespace
} // namespace quarnel::vst3
