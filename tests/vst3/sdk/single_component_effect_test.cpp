// A single-component effect as a host drives it: only through FUnknown pointers and interface ids.

#include "vst3/sdk/single_component_effect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::vst3 {
namespace {

// A small effect: stereo in/out, a MIDI input, two parameters and one unit, declared in initialize.
class TestEffect : public SingleComponentEffect {
public:
    // The caller keeps ownership of the flag, which must outlive the effect because the destructor
    // writes through this pointer. Here it is a fixture member, so a test can still read it once
    // the effect is gone.
    explicit TestEffect(bool* destroyed) : destroyed_(destroyed) {}
    ~TestEffect() override { *destroyed_ = true; }

    // The base class goes first and its refusal ends the call. A second initialize without a
    // terminate between gets kResultFalse there, so the busses, unit and parameters below are not
    // declared twice.
    tresult initialize(FUnknown* context) override {
        const tresult result = SingleComponentEffect::initialize(context);
        if (result != kResultOk) return result;
        addAudioInput(u"Input", SpeakerArr::kStereo);
        addAudioOutput(u"Output", SpeakerArr::kStereo);
        addEventInput(u"MIDI In", 16);
        addUnit(std::make_unique<Unit>(u"Shape", 1, kRootUnitId));
        // The order of these two calls sets the host's index, 0 for Depth and 1 for Bypass, while
        // the ids 7 and 1000 address the values. The last argument ties Depth to the unit with id
        // 1 added just above.
        parameters.addParameter(u"Depth", u"%", 0, 0.25, ParameterInfo::kCanAutomate, 7, 1);
        // The step count of 1 makes this a two-state switch, so its value reads as text such as
        // "On" instead of a number.
        parameters.addParameter(u"Bypass", nullptr, 1, 0.0,
                                ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 1000);
        return kResultOk;
    }

private:
    bool* destroyed_;
};

// Records edits in arrival order, as "begin 7", "perform 7 0.5", "end 7".
class RecordingHandler : public IComponentHandler {
public:
    // Only the handler's own id and FUnknown are answered. An effect asking for a further handler
    // interface is refused, which is what makes startGroupEdit return kNotImplemented in the edit
    // test.
    tresult queryInterface(const TUID iid, void** obj) override {
        if (IComponentHandler::iid.matches(iid) || FUnknown::iid.matches(iid)) {
            *obj = this;
            // The pointer handed out carries its own reference, which the caller has to release.
            addRef();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // A plain counter is enough because the tests call the handler from one thread.
    uint32 addRef() override { return ++refs; }
    // Reaching zero deletes nothing, since the tests keep handlers on the stack. The count is only
    // there to be compared.
    uint32 release() override { return --refs; }
    tresult beginEdit(ParamID id) override { return record("begin " + std::to_string(id)); }
    tresult performEdit(ParamID id, ParamValue value) override {
        // std::to_string writes six decimals and substr keeps the first four characters, so the
        // value is cut and not rounded: 0.625 becomes "0.625000" and then "0.62".
        return record("perform " + std::to_string(id) + " " + std::to_string(value).substr(0, 4));
    }
    tresult endEdit(ParamID id) override { return record("end " + std::to_string(id)); }
    tresult restartComponent(int32 flags) override { return record("restart " + std::to_string(flags)); }

    tresult record(std::string call) {
        calls.push_back(std::move(call));
        return kResultOk;
    }
    std::vector<std::string> calls;
    // Starts at 1 for the test's own hold, so a reading of 2 means the effect has kept one
    // reference.
    uint32 refs = 1;
};

template <class I>
I* query(FUnknown* object) {
    void* result = nullptr;
    if (object->queryInterface(I::iid.data(), &result) != kResultOk) return nullptr;
    return static_cast<I*>(result);
}

// Holds one effect through four interface pointers, each with its own reference. A test that takes
// more references has to give them back, or the last check in TearDown fails.
class SingleComponentEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* effect = new TestEffect(&destroyed);
        // The effect has several interface bases that each bring an FUnknown, so the conversion
        // must name one of them. After the release below this pointer owns no reference and stays
        // valid only while the queried ones are held.
        unknown = static_cast<IComponent*>(effect);
        component = query<IComponent>(unknown);
        controller = query<IEditController>(unknown);
        processor = query<IAudioProcessor>(unknown);
        units = query<IUnitInfo>(unknown);
        unknown->release(); // the creation reference; the four queried ones remain
        ASSERT_EQ(component->initialize(nullptr), kResultOk);
    }
    void TearDown() override {
        // A test may have released everything itself, which leaves the four pointers dangling. The
        // flag, set by the destructor, keeps them from being used again.
        if (destroyed) return;
        component->terminate();
        component->release();
        controller->release();
        processor->release();
        units->release();
        // The four releases above must have brought the count to zero; a reference leaked by the
        // test body or kept by the effect shows up here.
        EXPECT_TRUE(destroyed);
    }

    bool destroyed = false;
    FUnknown* unknown = nullptr;
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
    IUnitInfo* units = nullptr;
};

TEST_F(SingleComponentEffectTest, AnswersEveryImplementedInterfaceAsOneObject) {
    // This pointer is the yardstick for the loop: two interface pointers belong to the same object
    // when both give the same FUnknown address.
    FUnknown* identity = query<FUnknown>(unknown);
    ASSERT_NE(identity, nullptr);
    const Iid implemented[] = {FUnknown::iid,        IPluginBase::iid,     IComponent::iid,
                               IAudioProcessor::iid, IEditController::iid, IEditController2::iid,
                               IUnitInfo::iid};
    for (const Iid& id : implemented) {
        void* object = nullptr;
        ASSERT_EQ(unknown->queryInterface(id.data(), &object), kResultOk);
        ASSERT_NE(object, nullptr);
        // Whatever interface the host holds, asking it for FUnknown leads back to the same object.
        auto* asUnknown = static_cast<FUnknown*>(object);
        FUnknown* again = query<FUnknown>(asUnknown);
        EXPECT_EQ(again, identity);
        // Each pass takes two references, one from the direct query and one from the query back to
        // FUnknown, and returns both so the count is the same for the next id.
        again->release();
        asUnknown->release();
    }
    identity->release();
}

TEST_F(SingleComponentEffectTest, RefusesOtherInterfacesWithANullObject) {
    const Iid others[] = {IPlugView::iid,
                          IPluginFactory::iid,
                          IComponentHandler::iid,
                          kIConnectionPointIid,
                          IProcessContextRequirements::iid,
                          Iid::fromWords(1, 2, 3, 4)};
    for (const Iid& id : others) {
        // Starts as a non-null dummy that is never dereferenced, so the null seen afterwards must
        // have been written by the refusal.
        void* object = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(unknown->queryInterface(id.data(), &object), kNoInterface);
        EXPECT_EQ(object, nullptr);
    }
    void* object = nullptr;
    // A null id counts as an unknown interface, while a missing place for the result is an
    // argument error even for an interface the effect has.
    EXPECT_EQ(unknown->queryInterface(nullptr, &object), kNoInterface);
    EXPECT_EQ(unknown->queryInterface(IComponent::iid.data(), nullptr), kInvalidArgument);
}

TEST_F(SingleComponentEffectTest, LivesUntilTheLastReferenceIsReleased) {
    // The fixture holds four references, so one more makes five. Both calls return the count after
    // the change.
    EXPECT_EQ(unknown->addRef(), 5u);
    EXPECT_EQ(unknown->release(), 4u);
    // Has to come before the releases, because TearDown returns early once the effect is destroyed
    // and would not terminate it.
    component->terminate();
    EXPECT_EQ(component->release(), 3u);
    EXPECT_EQ(controller->release(), 2u);
    EXPECT_EQ(processor->release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(units->release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST_F(SingleComponentEffectTest, InitializeTwiceIsRefused) {
    // Counts what the effect takes and gives back. It lives on the stack, so release must not
    // delete it.
    struct Context : FUnknown {
        tresult queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 addRef() override { return ++refs; }
        uint32 release() override { return --refs; }
        uint32 refs = 1;
    } context;
    // SetUp has already initialized the effect with a null context; without this call the next
    // initialize would be refused.
    component->terminate();
    EXPECT_EQ(component->initialize(&context), kResultOk);
    EXPECT_EQ(context.refs, 2u);
    // The first call went through the component and this one through the controller. Both reach
    // the same object and share one initialized state, so the second is refused.
    EXPECT_EQ(controller->initialize(&context), kResultFalse);
    component->terminate();
    // The effect must have let go by now: the context dies with this test body, before TearDown
    // uses the effect again.
    EXPECT_EQ(context.refs, 1u);
}

TEST_F(SingleComponentEffectTest, ReportsItsBusses) {
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    // 7 is no media type; the count is then zero and not an error.
    EXPECT_EQ(component->getBusCount(7, kInput), 0);

    BusInfo info{};
    ASSERT_EQ(component->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kOutput);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(std::u16string(info.name), u"Output");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
    ASSERT_EQ(component->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    // For an event bus the channel count is the 16 given to addEventInput; for the audio bus
    // above, the 2 follows from the stereo arrangement.
    EXPECT_EQ(info.channelCount, 16);
    EXPECT_EQ(std::u16string(info.name), u"MIDI In");

    // With a single bus only index 0 is valid, so 1 is the first index past the end.
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, 1, info), kInvalidArgument);
    EXPECT_EQ(component->getBusInfo(kAudio, kInput, -1, info), kInvalidArgument);
    EXPECT_EQ(component->activateBus(kAudio, kInput, 0, 1), kResultTrue);
    EXPECT_EQ(component->activateBus(kEvent, kOutput, 0, 1), kInvalidArgument);
}

TEST_F(SingleComponentEffectTest, KeepsBusArrangementsThatFit) {
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement out = SpeakerArr::kMono;
    EXPECT_EQ(processor->setBusArrangements(&mono, 1, &out, 1), kResultTrue);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kMono);
    BusInfo info{};
    component->getBusInfo(kAudio, kInput, 0, info);
    // The bus description follows the accepted arrangement: declared as stereo with two channels,
    // it now reports one.
    EXPECT_EQ(info.channelCount, 1);

    SpeakerArrangement two[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    // The effect has one bus in each direction, so two are refused with kResultFalse. A null array
    // with a count of 1 is an argument error instead.
    EXPECT_EQ(processor->setBusArrangements(two, 2, two, 2), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 1, two, 1), kInvalidArgument);
    EXPECT_EQ(processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kMono); // refused calls change nothing
    EXPECT_EQ(processor->getBusArrangement(kOutput, 1, arrangement), kResultFalse);
}

TEST_F(SingleComponentEffectTest, ProcessesOnly32BitSamplesByDefault) {
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(setup), kResultFalse);
    // Only the sample size changes between the two calls, so it alone decides between refusal and
    // acceptance.
    setup.symbolicSampleSize = kSample32;
    EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(processor->getTailSamples(), kNoTail);
}

TEST_F(SingleComponentEffectTest, AnswersParameterRequestsThroughItsParameters) {
    ASSERT_EQ(controller->getParameterCount(), 2);
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(0, info), kResultTrue);
    EXPECT_EQ(info.id, 7u);
    EXPECT_EQ(std::u16string(info.title), u"Depth");
    EXPECT_EQ(std::u16string(info.units), u"%");
    EXPECT_EQ(info.unitId, 1);
    EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, 0.25);
    ASSERT_EQ(controller->getParameterInfo(1, info), kResultTrue);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
    EXPECT_EQ(controller->getParameterInfo(2, info), kResultFalse);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kResultFalse);

    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 0.25);
    EXPECT_EQ(controller->setParamNormalized(7, 1.5), kResultTrue);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 1.0); // clamped into the normalized range
    // NaN has no place in the range to be clamped to, so it is refused and the earlier 1.0 stays.
    EXPECT_EQ(controller->setParamNormalized(7, std::nan("")), kInvalidArgument);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(7), 1.0);
    // Setting an unknown id reports failure, but reading one can only return a number and gives
    // 0.0.
    EXPECT_EQ(controller->setParamNormalized(99, 0.5), kResultFalse);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(99), 0.0);

    String128 text{};
    ASSERT_EQ(controller->getParamStringByValue(1000, 0.7, text), kResultTrue);
    EXPECT_EQ(std::u16string(text), u"On");
    ASSERT_EQ(controller->getParamStringByValue(7, 0.5, text), kResultTrue);
    EXPECT_EQ(std::u16string(text), u"0.5000");
    EXPECT_EQ(controller->getParamStringByValue(99, 0.5, text), kResultFalse);

    // Lies outside the normalized range, so the 0.75 below must come from the parsed text. The
    // text has a space on each side, which parsing ignores; a failed parse then leaves the value
    // as it was.
    ParamValue value = -1.0;
    char16 typed[] = u" 0.75 ";
    ASSERT_EQ(controller->getParamValueByString(7, typed, value), kResultTrue);
    EXPECT_DOUBLE_EQ(value, 0.75);
    char16 letters[] = u"abc";
    EXPECT_EQ(controller->getParamValueByString(7, letters, value), kResultFalse);
    EXPECT_DOUBLE_EQ(value, 0.75);
    EXPECT_EQ(controller->getParamValueByString(7, nullptr, value), kInvalidArgument);

    // Depth has no plain range of its own, so 0.3 passes through unchanged, and the same holds for
    // the unknown id 99.
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(7, 0.3), 0.3);
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(99, 0.3), 0.3);
}

TEST_F(SingleComponentEffectTest, ListsItsUnitsAndNoPrograms) {
    // Only the declared unit is counted. The root unit appears as its parent id but not as an
    // entry.
    ASSERT_EQ(units->getUnitCount(), 1);
    UnitInfo info{};
    ASSERT_EQ(units->getUnitInfo(0, info), kResultTrue);
    EXPECT_EQ(info.id, 1);
    EXPECT_EQ(info.parentUnitId, kRootUnitId);
    EXPECT_EQ(info.programListId, kNoProgramListId);
    EXPECT_EQ(std::u16string(info.name), u"Shape");
    EXPECT_EQ(units->getUnitInfo(1, info), kResultFalse);
    EXPECT_EQ(units->getProgramListCount(), 0);
    ProgramListInfo list{};
    EXPECT_EQ(units->getProgramListInfo(0, list), kResultFalse);
    EXPECT_EQ(units->selectUnit(1), kResultTrue);
    EXPECT_EQ(units->getSelectedUnit(), 1);
}

TEST_F(SingleComponentEffectTest, PassesEditsToTheHandlerInOrder) {
    // The edit calls below are made on the effect itself, as its own code would make them. The
    // downcast is valid because SetUp created a TestEffect.
    auto* effect = static_cast<TestEffect*>(component);
    EXPECT_EQ(effect->beginEdit(7), kResultFalse); // no handler yet

    RecordingHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultTrue);
    EXPECT_EQ(handler.refs, 2u);
    EXPECT_EQ(effect->beginEdit(7), kResultOk);
    EXPECT_EQ(effect->performEdit(7, 0.5), kResultOk);
    EXPECT_EQ(effect->performEdit(7, 0.625), kResultOk);
    EXPECT_EQ(effect->endEdit(7), kResultOk);
    EXPECT_EQ(effect->startGroupEdit(), kNotImplemented); // the handler has no second interface
    const std::vector<std::string> expected{"begin 7", "perform 7 0.50", "perform 7 0.62", "end 7"};
    EXPECT_EQ(handler.calls, expected);

    // Clearing the handler returns the effect's reference while the handler still exists; it is a
    // local of this test and is gone before TearDown runs.
    ASSERT_EQ(controller->setComponentHandler(nullptr), kResultTrue);
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(effect->endEdit(7), kResultFalse);
}

TEST_F(SingleComponentEffectTest, TerminateDropsWhatInitializeDeclared) {
    RecordingHandler handler;
    controller->setComponentHandler(&handler);
    ASSERT_EQ(component->terminate(), kResultOk);
    // The handler was not cleared by hand, so the drop from 2 to 1 is the work of terminate.
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(controller->getParameterCount(), 0);
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(units->getUnitCount(), 0);
    // A second life after terminate starts from a clean slate.
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    // Two and not four: the parameters of the first life were not kept beside the new ones.
    EXPECT_EQ(controller->getParameterCount(), 2);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
}

TEST_F(SingleComponentEffectTest, HasNoSeparateControllerAndNoView) {
    TUID cid{};
    // Component and controller are one object, so there is no second class id to name.
    EXPECT_EQ(component->getControllerClassId(cid), kNotImplemented);
    EXPECT_EQ(controller->createView(kViewTypeEditor), nullptr);
}

} // namespace
} // namespace quarnel::vst3
