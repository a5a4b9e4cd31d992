// The block's event list and its slice loop: every event is applied just before the frame it belongs to,
// each slice ends at the next pending event or at the longest slice, and what lies at or past the end is
// applied after the last slice. Blocks whose events all sit at the first frame take a shorter path that
// must give the same sequence.

#include "desktop/block_events.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::desktop {
namespace {

struct Case {
    const char* name;
    std::vector<std::int32_t> offsets; // inserted in this order; event i has id i
    std::int32_t frames;
    std::int32_t maxBlock;
    std::vector<std::string> expected; // "e<id>" for an event applied, "p<position>+<length>" for a slice
};

std::vector<std::string> walk(const Case& c) {
    BlockEvents events;
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
        EXPECT_TRUE(events.insert({static_cast<std::int32_t>(i), c.offsets[i], 0.0, 0, 0, 0}));
    std::vector<std::string> seen;
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + std::string for an overlapping copy
    // (-Wrestrict).
    auto entry = [](char kind, std::int32_t a, const char* joint = nullptr, std::int32_t b = 0) {
        std::string text(1, kind);
        text += std::to_string(a);
        if (joint != nullptr) {
            text += joint;
            text += std::to_string(b);
        }
        return text;
    };
    events.run(
        c.frames, c.maxBlock, [&](const BlockEvent& e) { seen.push_back(entry('e', e.id)); },
        [&](std::int32_t position, std::int32_t length) {
            seen.push_back(entry('p', position, "+", length));
        });
    return seen;
}

TEST(BlockEvents, EventsApplyJustBeforeTheirFrameAndSlicesEndAtTheNext) {
    const std::vector<Case> cases = {
        {"no events", {}, 64, 4096, {"p0+64"}},
        {"every event at the first frame", {0, 0, -3}, 64, 4096, {"e2", "e0", "e1", "p0+64"}},
        {"one event later than the first frame", {0, 5}, 64, 4096, {"e0", "p0+5", "e1", "p5+59"}},
        {"the later event inserted first", {5, 0}, 64, 4096, {"e1", "p0+5", "e0", "p5+59"}},
        {"a block of exactly the longest slice", {0}, 64, 64, {"e0", "p0+64"}},
        {"a block one frame longer than a slice", {0}, 65, 64, {"e0", "p0+64", "p64+1"}},
        {"an event at the end and past it", {64, 70, 0}, 64, 4096, {"e2", "p0+64", "e0", "e1"}},
        {"an event on the last frame", {63}, 64, 4096, {"p0+63", "e0", "p63+1"}},
        {"no frames: every event at once", {3, 0}, 0, 4096, {"e1", "e0"}},
        {"same offset keeps the order of insertion", {2, 2, 2}, 4, 4096, {"p0+2", "e0", "e1", "e2", "p2+2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c), c.expected);
    }
}

} // namespace
} // namespace quarnel::desktop
