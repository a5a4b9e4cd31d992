// Hosts call by vtable slot, not by name. These checks read the slots the way a host compiled against
// the published interface would, so a method moved within one of our interface declarations shows up
// here even though everything still compiles.

#include "vst3/sdk/plugin_factory.h"
#include "vst3/sdk/plugin_view.h"
#include "vst3/sdk/single_component_effect.h"

#include <gtest/gtest.h>

namespace quarnel::vst3 {
namespace {

// Calls slot `slot` of `object`'s vtable as a method taking no arguments (the Itanium ABI passes the
// object as the only argument).
template <class Result>
Result callSlot(void* object, int slot) {
    using Method = Result (*)(void*);
    Method* vtable = *static_cast<Method**>(object);
    return vtable[slot](object);
}

class MarkedEffect : public SingleComponentEffect {
public:
    uint32 getLatencySamples() override { return 101; }
    uint32 getTailSamples() override { return 102; }
    int32 getParameterCount() override { return 103; }
    int32 getUnitCount() override { return 104; }
    int32 getProgramListCount() override { return 105; }
    UnitID getSelectedUnit() override { return 106; }
    tresult terminate() override { return 107; }
    tresult setProcessing(TBool) override { return 0; }
};

template <class I>
I* query(FUnknown* object) {
    void* result = nullptr;
    EXPECT_EQ(object->queryInterface(I::iid.data(), &result), kResultOk);
    return static_cast<I*>(result);
}

TEST(VtableSlots, EffectMethodsSitWhereHostsCallThem) {
    auto* effect = new MarkedEffect;
    FUnknown* unknown = static_cast<IComponent*>(effect);
    IAudioProcessor* processor = query<IAudioProcessor>(unknown);
    IEditController* controller = query<IEditController>(unknown);
    IUnitInfo* units = query<IUnitInfo>(unknown);
    IComponent* component = query<IComponent>(unknown);

    // Slots 0-2 are queryInterface, addRef, release; IPluginBase adds initialize (3), terminate (4).
    EXPECT_EQ(callSlot<uint32>(processor, 1), 6u); // addRef: creation + four queried + this one
    EXPECT_EQ(callSlot<uint32>(processor, 2), 5u); // release
    EXPECT_EQ(callSlot<uint32>(processor, 6), 101u);
    EXPECT_EQ(callSlot<uint32>(processor, 10), 102u);
    EXPECT_EQ(callSlot<int32>(controller, 4), 107);
    EXPECT_EQ(callSlot<int32>(controller, 8), 103);
    EXPECT_EQ(callSlot<int32>(component, 4), 107);
    EXPECT_EQ(callSlot<int32>(units, 3), 104);
    EXPECT_EQ(callSlot<int32>(units, 5), 105);
    EXPECT_EQ(callSlot<int32>(units, 11), 106);

    processor->release();
    controller->release();
    units->release();
    component->release();
    EXPECT_EQ(unknown->release(), 0u);
}

TEST(VtableSlots, FactoryAndViewMethodsSitWhereHostsCallThem) {
    PFactoryInfo info{};
    auto* factory = new CPluginFactory(info);
    EXPECT_EQ(callSlot<int32>(static_cast<IPluginFactory*>(factory), 4), 0); // countClasses
    EXPECT_EQ(factory->release(), 0u);

    class MarkedView : public CPluginView {
    public:
        tresult removed() override { return 201; }
        tresult canResize() override { return 202; }
    };
    IPlugView* view = new MarkedView;
    EXPECT_EQ(callSlot<tresult>(view, 5), 201);
    EXPECT_EQ(callSlot<tresult>(view, 13), 202);
    EXPECT_EQ(view->release(), 0u);
}

} // namespace
} // namespace quarnel::vst3
