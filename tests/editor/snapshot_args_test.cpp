/*
 * Checks how a snapshot request is read and then resolved. parseSnapshotArgs takes the words of a
 * command line and fills a SnapshotOptions, refusing words that are missing, surplus or malformed.
 * A well-formed request can still name a preset, parameter or value that does not exist;
 * renderSnapshot finds that out and returns null. Both leave the reason in the error string passed
 * to them.
 */
#include "snapshot/snapshot.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace quarnel::tools {
namespace {

TEST(SnapshotArgs, ReadsEveryOption) {
    SnapshotOptions options;
    std::string error;
    // The size is written as two adjacent literals because a hex escape takes in the hex digits
    // after it: joined up, \x97 and 500 would form one oversized escape. Values with spaces, such
    // as span=1 bar, arrive as one word.
    ASSERT_TRUE(parseSnapshotArgs({"out.png", "--size",
                                   "800\xC3\x97"
                                   "500",
                                   "--scale", "1.5", "--preset", "Pump Soft", "--set", "span=1 bar", "--set",
                                   "depth=40", "--tempo", "93", "--seconds", "2.5", "--split"},
                                  options, error))
        << error;
    EXPECT_EQ(options.output, "out.png");
    EXPECT_EQ(options.width, 800);
    EXPECT_EQ(options.height, 500);
    EXPECT_EQ(options.scale, 1.5f);
    EXPECT_EQ(options.preset, "Pump Soft");
    ASSERT_EQ(options.sets.size(), 2u);
    EXPECT_EQ(options.sets[0].first, "span");
    EXPECT_EQ(options.sets[0].second, "1 bar");
    EXPECT_EQ(options.tempo, 93.0);
    EXPECT_EQ(options.seconds, 2.5);
    EXPECT_TRUE(options.split);

    // Options may also come before the output name, and a plain x separates the sizes as well as
    // the multiplication sign does.
    SnapshotOptions plain;
    ASSERT_TRUE(parseSnapshotArgs({"--size", "640x360", "b.png"}, plain, error)) << error;
    EXPECT_EQ(plain.width, 640);
    EXPECT_EQ(plain.height, 360);
    EXPECT_EQ(plain.output, "b.png");
}

TEST(SnapshotArgs, RejectsUnusableCommandLines) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                      // no output
        {"a.png", "b.png"},                      // two outputs
        {"a.png", "--size", "720"},              // no separator
        {"a.png", "--size", "720x0"},            // empty picture
        {"a.png", "--size", "wide\xC3\x97tall"}, // no numbers
        {"a.png", "--scale", "0"},
        {"a.png", "--scale"}, // missing value
        {"a.png", "--tempo", "fast"},
        {"a.png", "--seconds", "-1"},
        {"a.png", "--set", "depth"}, // no '='
        {"a.png", "--frobnicate"},
    };
    for (const auto& args : cases) {
        // Fresh for each case, so a message left by an earlier one cannot satisfy the check that
        // error is set.
        SnapshotOptions options;
        std::string error;
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        EXPECT_FALSE(parseSnapshotArgs(args, options, error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

TEST(SnapshotArgs, NamesWhatTheEffectDoesNotKnow) {
    struct Case {
        const char* preset;
        const char* set;
        const char* message;
    };
    const Case cases[] = {
        {"Nope", nullptr, "unknown preset"},
        {"12", nullptr, "unknown preset"},
        {nullptr, "wobble=3", "unknown parameter"},
        {nullptr, "depth=lots", "no value of depth"},
    };
    for (const Case& c : cases) {
        SnapshotOptions options;
        options.output = "unused.png";
        if (c.preset) options.preset = c.preset;
        // Splits at the first '=' by hand, since the parser is bypassed here: in wobble=3 it sits
        // at index 6, giving wobble and 3.
        if (c.set)
            options.sets.push_back({std::string(c.set).substr(0, std::string(c.set).find('=')),
                                    std::string(c.set).substr(std::string(c.set).find('=') + 1)});
        std::string error;
        EXPECT_EQ(renderSnapshot(options, error), nullptr) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

} // namespace
} // namespace quarnel::tools
