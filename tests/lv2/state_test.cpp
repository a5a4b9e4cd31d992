// The state extension: the saved-state payload that the VST3 component writes, stored as one portable
// property and restored bit for bit (custom curve, current preset, view options, bypass); damaged or
// oversize state refused with the effect untouched.

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "lv2/uris.h"
#include "lv2_host.h"

#include <cstring>
#include <gtest/gtest.h>

namespace quarnel::lv2::testing {
namespace {

// The tests run separate plugin instances on one shared UridMap, so a StateStore written by one
// instance keeps its meaning for the next. Port values reach the effect through run(), while the
// curve, preset and view options are set on the effect directly. customise() mixes both ways to
// build a state worth saving. The bytes of desktop::state::encode serve as the yardstick: equal
// bytes before and after mean that nothing the payload carries has changed.
desktop::ShaperEffect& shaper(Instance& instance) {
    return dynamic_cast<desktop::ShaperEffect&>(instance.effect());
}

// No field has the same value in two points, so a dropped, swapped or shifted point shows up in a
// comparison. Points past the third stay zero from the initialiser.
QNShaperCurve threePoints() {
    QNShaperCurve curve{};
    curve.count = 3;
    curve.points[0] = {0.0f, 0.25f, 1};
    curve.points[1] = {0.3330078f, 1.0f, 2};
    curve.points[2] = {0.71f, 0.125f, 0};
    return curve;
}

// Only the first count points matter; whatever lies behind them is ignored. The bytes are
// compared, so even 0.0f against -0.0f counts as a difference.
bool sameCurve(const QNShaperCurve& a, const QNShaperCurve& b) {
    if (a.count != b.count) return false;
    return std::memcmp(a.points, b.points, sizeof(QNShaperPoint) * static_cast<std::size_t>(a.count)) == 0;
}

// An instance with everything the state carries moved away from its defaults.
void customise(Instance& a) {
    a.control("depth") = 61.5f;
    a.control("span") = 5.0f;
    a.control("trigger") = 2.0f;
    a.control("rate") = 3.25f;
    a.control("enabled") = 0.0f; // bypassed
    // The ports set above reach the effect in this block; without it a save would miss them. The
    // calls below act on the effect itself and need no block.
    a.run(64);
    shaper(a).setCustomCurve(threePoints());
    a.effect().setValue(911, 2.0f); // view options live only in the state
    a.effect().setValue(900, 1.0f);
    a.effect().setCurrentPreset({-4, "Night Bus"});
}

TEST(Lv2State, ARoundTripRecallsEveryPartOfTheState) {
    UridMap map;
    Instance a(map, nullptr, 48000.0, 256);
    customise(a);
    StateStore store;
    ASSERT_EQ(a.save(store), LV2_STATE_SUCCESS);
    ASSERT_EQ(store.entries.size(), 1u);
    const auto& entry = store.entries.begin()->second;
    EXPECT_EQ(store.entries.begin()->first, map(kStateUri));
    EXPECT_EQ(entry.type, map(kStateTypeUri));
    EXPECT_EQ(entry.flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    // The second argument is the bypass flag, true here because customise() set "enabled" to 0.
    EXPECT_EQ(entry.bytes, desktop::state::encode(a.effect(), true)) << "the VST3 component's payload";

    Instance b(map, nullptr, 48000.0, 256);
    // Gets the first reading of b's ports, which sends every port once, out of the way before the
    // restore.
    b.run(64);
    ASSERT_EQ(b.restore(store), LV2_STATE_SUCCESS);
    // Compared exactly and before b runs another block, so the ports have had no chance to supply
    // the values.
    for (const desktop::ParamSpec& spec : a.effect().params)
        EXPECT_EQ(b.effect().value(spec.id), a.effect().value(spec.id)) << spec.key;
    EXPECT_TRUE(b.effect().bypass());
    EXPECT_TRUE(sameCurve(shaper(b).customCurve(), shaper(a).customCurve()));
    EXPECT_EQ(b.effect().currentPreset().number, -4);
    EXPECT_EQ(b.effect().currentPreset().name, "Night Bus");
    StateStore again;
    ASSERT_EQ(b.save(again), LV2_STATE_SUCCESS);
    EXPECT_EQ(again.entries.begin()->second.bytes, entry.bytes) << "saved again, bit for bit";

    // A host that restores its ports to the saved values changes nothing; one whose port differs wins.
    for (const PortInfo& p : b.plugin().ports())
        if (p.kind == PortKind::Parameter) b.controls[p.index] = a.controls[p.index];
    // The switch is not of the Parameter kind, so the loop above passes over it and it has to be
    // set by hand to keep the bypass.
    b.control("enabled") = 0.0f;
    b.run(64);
    EXPECT_EQ(b.effect().value(0), 61.5f);
    EXPECT_TRUE(b.effect().bypass());
    b.control("depth") = 20.0f;
    b.run(64);
    EXPECT_EQ(b.effect().value(0), 20.0f);
}

TEST(Lv2State, AnEditOfTheStateBesidesThePortsIsToldToTheHostOnce) {
    UridMap map;
    Instance a(map);
    ASSERT_NE(a.handle, nullptr);
    a.run(64);
    EXPECT_EQ(a.stateChangedNotes(), 0) << "an empty sequence while nothing changed";
    // Edits between two blocks, from the editor: one notification in the next block, none after it.
    a.plugin().stateEdited();
    a.plugin().stateEdited();
    a.run(64);
    EXPECT_EQ(a.stateChangedNotes(), 1);
    a.run(64);
    EXPECT_EQ(a.stateChangedNotes(), 0);
    // Without room for the event the sequence stays empty and the note waits for a block with room.
    a.plugin().stateEdited();
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(a.notifications.data());
    // On entry the size states the room the host offers. With only the sequence body counted, no
    // byte is left for an event.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    // Called on the descriptor because a.run() offers the full room again, which the next step
    // relies on.
    descriptor()->run(a.handle, 64);
    EXPECT_EQ(a.stateChangedNotes(), 0);
    a.run(64);
    EXPECT_EQ(a.stateChangedNotes(), 1);
    // A host that connects no notification output runs as before.
    for (const PortInfo& p : a.plugin().ports())
        if (p.kind == PortKind::Notify) descriptor()->connect_port(a.handle, p.index, nullptr);
    // A note is now pending with nowhere to go; the block only has to get through without a crash.
    a.plugin().stateEdited();
    a.run(64);
}

TEST(Lv2State, DamagedOrOversizeStateIsRefusedWithTheEffectUntouched) {
    UridMap map;
    Instance good(map, nullptr, 48000.0, 256);
    customise(good);
    StateStore saved;
    ASSERT_EQ(good.save(saved), LV2_STATE_SUCCESS);
    const std::vector<std::uint8_t> payload = saved.entries.begin()->second.bytes;
    // Leaves enough behind the 8-byte header for the cases below: one cuts 5 bytes off the end,
    // another alters everything after the header.
    ASSERT_GT(payload.size(), 16u);

    // Builds the header, "QNS1" and a big-endian length, followed by zeros up to size. A length of
    // 8388609 (0x00800001) is written as the bytes 00 80 00 01. The minimum of 8 bytes keeps the
    // header inside the buffer.
    auto withLength = [&](std::uint32_t length, std::size_t size) {
        std::vector<std::uint8_t> bytes(std::max<std::size_t>(size, 8), 0);
        std::memcpy(bytes.data(), "QNS1", 4);
        for (int i = 0; i < 4; ++i)
            bytes[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool present = true;
        bool rightType = true;
        LV2_State_Status status;
    };
    std::vector<Case> cases;
    cases.push_back({"no property", payload, false, true, LV2_STATE_ERR_NO_PROPERTY});
    cases.push_back({"another type", payload, true, false, LV2_STATE_ERR_BAD_TYPE});
    cases.push_back({"shorter than its header", {'Q', 'N', 'S'}, true, true, LV2_STATE_ERR_UNKNOWN});
    std::vector<std::uint8_t> foreign = payload;
    foreign[0] = 'X';
    cases.push_back({"foreign magic", foreign, true, true, LV2_STATE_ERR_UNKNOWN});
    cases.push_back({"announces nothing", withLength(0, 64), true, true, LV2_STATE_ERR_UNKNOWN});
    // The header still announces the full length, so the announcement no longer fits the bytes
    // present.
    std::vector<std::uint8_t> cut(payload.begin(), payload.end() - 5);
    cases.push_back({"cut short", cut, true, true, LV2_STATE_ERR_UNKNOWN});
    // One byte over the limit is announced, and 8388616 bytes really follow the header, so the
    // refusal cannot be put down to missing data.
    cases.push_back({"over 8 MiB", withLength(8u * 1024u * 1024u + 1u, 8u * 1024u * 1024u + 16u), true, true,
                     LV2_STATE_ERR_UNKNOWN});
    std::vector<std::uint8_t> garbled = payload;
    // Starts behind the magic and the length, which stay valid, so the refusal has to come from
    // reading the content. The XOR changes every byte it touches.
    for (std::size_t i = 8; i < garbled.size(); ++i)
        garbled[i] = static_cast<std::uint8_t>(garbled[i] ^ 0x5A);
    cases.push_back({"not a property list", garbled, true, true, LV2_STATE_ERR_UNKNOWN});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new instance for each case keeps one refused restore from colouring the next.
        Instance b(map, nullptr, 48000.0, 256);
        b.control("depth") = 33.0f;
        b.run(64);
        // Values other than the defaults, so that an effect reset by a failed restore would be
        // told apart from an untouched one.
        shaper(b).setCustomCurve(threePoints());
        b.effect().setCurrentPreset({2, "Pump Soft"});
        const std::vector<std::uint8_t> before = desktop::state::encode(b.effect(), b.effect().bypass());

        StateStore store;
        if (c.present)
            store.entries[map(kStateUri)] = {c.bytes, c.rightType ? map(kStateTypeUri) : map(LV2_ATOM__Chunk),
                                             LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE};
        EXPECT_EQ(b.restore(store), c.status);
        EXPECT_EQ(desktop::state::encode(b.effect(), b.effect().bypass()), before);
    }
}

} // namespace
} // namespace quarnel::lv2::testing
