// Interface ids as a host sees them: the 16 bytes, in Linux order, of ids written as four words.

#include "vst3/sdk/interfaces.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace quarnel::vst3 {
namespace {

// Reads the id's stored bytes instead of its words, so a test sees the order that a byte-wise
// comparison meets. The copy takes 16 bytes from data(), which must point at the whole id.
std::array<unsigned char, 16> bytesOf(const Iid& id) {
    std::array<unsigned char, 16> bytes{};
    std::memcpy(bytes.data(), id.data(), 16);
    return bytes;
}

TEST(InterfaceIds, WordsAreStoredMostSignificantByteFirst) {
    // The first word, 0xE831FF31, has to be stored as E8 31 FF 31. Copying native words on a
    // little-endian machine would give 31 FF 31 E8 and fail here.
    const std::array<unsigned char, 16> component{0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                                  0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(bytesOf(IComponent::iid), component);
    const std::array<unsigned char, 16> unknown{0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(bytesOf(FUnknown::iid), unknown);
}

// copyTo fills all sixteen chars and leaves no room for a terminator, so the buffer must never be
// treated as a string.
TEST(InterfaceIds, MatchingComparesAllSixteenBytesAndRefusesNull) {
    char tuid[16];
    IEditController::iid.copyTo(tuid);
    EXPECT_TRUE(IEditController::iid.matches(tuid));
    tuid[15] ^= 1; // the last byte alone tells the ids apart
    EXPECT_FALSE(IEditController::iid.matches(tuid));
    EXPECT_FALSE(IEditController::iid.matches(nullptr));
}

// Two interfaces sharing an id would make an id lookup answer with the wrong one. A new interface
// is covered only once its id is added to this list.
TEST(InterfaceIds, EveryInterfaceHasItsOwnId) {
    const Iid ids[] = {FUnknown::iid,
                       IPluginBase::iid,
                       IPluginFactory::iid,
                       IPluginFactory2::iid,
                       IPluginFactory3::iid,
                       IComponent::iid,
                       IAudioProcessor::iid,
                       IEditController::iid,
                       IEditController2::iid,
                       IUnitInfo::iid,
                       IProcessContextRequirements::iid,
                       IPlugView::iid,
                       IPlugFrame::iid,
                       IPlugViewContentScaleSupport::iid,
                       IComponentHandler::iid,
                       IComponentHandler2::iid,
                       IBStream::iid,
                       IParameterChanges::iid,
                       IParamValueQueue::iid,
                       IEventList::iid,
                       kIConnectionPointIid,
                       IHostApplication::iid,
                       Linux::IRunLoop::iid,
                       Linux::ITimerHandler::iid,
                       Linux::IEventHandler::iid};
    for (std::size_t a = 0; a < std::size(ids); ++a) {
        // Starting at a + 1 checks each pair once and never compares an id with itself: 25 ids
        // give 300 comparisons.
        for (std::size_t b = a + 1; b < std::size(ids); ++b)
            EXPECT_FALSE(ids[a] == ids[b]) << a << " vs " << b;
    }
}

TEST(SpeakerArrangements, ChannelCountIsOnePerSpeakerBit) {
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kEmpty), 0);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kMono), 1);
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::kStereo), 2);
    // 0x3F is binary 111111, so six bits are set and six channels are expected.
    EXPECT_EQ(SpeakerArr::getChannelCount(0x3F), 6);
}

} // namespace
} // namespace quarnel::vst3
