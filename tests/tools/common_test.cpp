/*
 * Checks the code the command line tools share: the built-in demo sound, reading and writing audio
 * files, and the parsing and progress display of the command line. The demo generator is tested
 * for itself first and then supplies the audio for the file round trips, so a change to its sound
 * can show up in both groups. File tests get a temporary folder each through a fixture; the rest
 * work in memory or on an anonymous temporary file. Functions that can fail return false or an
 * empty optional, and those dealing with files also fill in an error string.
 */
#include "common/audio_file.h"
#include "common/cli.h"
#include "common/demo_audio.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

namespace quarnel::tools {
namespace {

class AudioFileTest : public ::testing::Test {
protected:
    // A folder that could not be made has an empty path, and file() would then give bare relative
    // names in the working directory. A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
    std::string path(const std::string& name) const { return folder.file(name); }
    undula::testing::TempFolder folder{"undula-tools"};
};

TEST(DemoAudio, LastsEightBarsAtTheTempoAndIsAudibleWithHeadroom) {
    const DemoSettings settings{.sampleRate = 44100.0};
    const AudioBuffer demo = makeDemo(settings);
    EXPECT_EQ(demo.channelCount(), 2);
    EXPECT_EQ(demo.frames(), 16u * 44100u); // 32 beats of half a second
    EXPECT_EQ(demo.sampleRate, 44100.0);
    // The lower limits catch a silent or faint demo; the upper one keeps the peak about 2 dB below
    // full scale (20 log10 0.8 = -1.9).
    EXPECT_GT(demo.rms(), 0.05);
    EXPECT_LT(demo.peak(), 0.8f);
    EXPECT_GT(demo.peak(), 0.5f);
}

TEST(DemoAudio, IsDeterministicAndStereo) {
    const DemoSettings settings{.sampleRate = 22050.0, .bars = 1};
    const AudioBuffer a = makeDemo(settings);
    const AudioBuffer b = makeDemo(settings);
    ASSERT_EQ(a.frames(), b.frames());
    EXPECT_EQ(a.channels, b.channels);
    // The pad is detuned per channel; identical channels would mean the stereo spread got lost.
    EXPECT_NE(a.channels[0], a.channels[1]);
}

TEST(DemoAudio, KickLandsOnEveryBeat) {
    const DemoSettings settings{.sampleRate = 48000.0, .bars = 1};
    const AudioBuffer demo = makeDemo(settings);
    // Frames per beat: half a second at 48000 Hz.
    const std::size_t beat = 24000;
    // A plain sum of squares, not divided by count, so only windows of equal length can be
    // compared.
    auto energy = [&](std::size_t from, std::size_t count) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + count; ++i)
            sum += demo.channels[0][i] * demo.channels[0][i];
        return sum;
    };
    // For b = 1 this compares frames 24200 to 26199 with 21800 to 23799, leaving 200 frames free
    // on either side of the beat. Beat 0 is left out because nothing precedes it: 0 - 2200 would
    // wrap around in std::size_t.
    for (std::size_t b = 1; b < 4; ++b)
        EXPECT_GT(energy(b * beat + 200, 2000), 3.0 * energy(b * beat - 2200, 2000)) << "beat " << b;
}

TEST(DemoAudio, DegenerateSettingsGiveNoFrames) {
    // Each case spoils one field and keeps the defaults for the others. NAN needs its own case
    // because every ordered comparison with it is false, so a test for "<= 0" does not catch it.
    for (const DemoSettings s : {DemoSettings{.sampleRate = 0.0}, DemoSettings{.tempo = -1.0},
                                 DemoSettings{.bars = 0}, DemoSettings{.sampleRate = NAN}}) {
        EXPECT_EQ(demoFrames(s), 0u);
        EXPECT_EQ(makeDemo(s).frames(), 0u);
    }
}

TEST_F(AudioFileTest, EveryWritableFormatRoundTrips) {
    const AudioBuffer demo = makeDemo({.sampleRate = 44100.0, .bars = 1});
    struct Case {
        const char* name;
        // Below 0.01 it selects the sample by sample comparison; otherwise it is the allowed
        // relative error of the loudness, 0.2 being 20 %.
        float tolerance;
    };
    // The upper-case FLAC shows that the case of the extension does not matter.
    for (const Case c : {Case{"out.wav", 1e-6f}, Case{"out.FLAC", 1e-6f}, Case{"out.aiff", 1e-6f},
                         Case{"out.aif", 1e-6f}, Case{"out.ogg", 0.2f}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        ASSERT_TRUE(writeAudioFile(path(c.name), demo, error)) << error;
        const auto back = readAudioFile(path(c.name), error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->sampleRate, 44100.0);
        ASSERT_EQ(back->channelCount(), 2);
        if (c.tolerance < 0.01f) {
            // Fatal, because the loop below indexes the samples read back by the demo's length.
            ASSERT_EQ(back->frames(), demo.frames());
            float worst = 0.0f;
            for (std::size_t ch = 0; ch < 2; ++ch)
                for (std::size_t i = 0; i < demo.frames(); ++i)
                    worst = std::fmax(worst, std::fabs(back->channels[ch][i] - demo.channels[ch][i]));
            EXPECT_LT(worst, 1e-6f);
        } else {
            // Lossy: the length may be padded slightly and only the loudness is comparable.
            EXPECT_NEAR(static_cast<double>(back->frames()), static_cast<double>(demo.frames()), 2048.0);
            EXPECT_NEAR(back->rms(), demo.rms(), demo.rms() * c.tolerance);
        }
    }
}

TEST_F(AudioFileTest, OversClipInsteadOfWrapping) {
    AudioBuffer loud = makeSilence(48000.0, 1, 4);
    // Three samples out of range, on both sides, and one inside it that must come back unchanged.
    loud.channels[0] = {2.0f, -3.0f, 0.5f, 1.5f};
    std::string error;
    ASSERT_TRUE(writeAudioFile(path("loud.wav"), loud, error)) << error;
    const auto back = readAudioFile(path("loud.wav"), error);
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->channels[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(back->channels[0][1], -1.0f, 1e-5f);
    EXPECT_NEAR(back->channels[0][2], 0.5f, 1e-5f);
    EXPECT_NEAR(back->channels[0][3], 1.0f, 1e-5f);
}

TEST_F(AudioFileTest, FailuresGiveOneLineReasons) {
    {
        // The name promises a WAV file, so the refusal has to come from the content.
        std::FILE* f = std::fopen(path("junk.wav").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("this is not audio at all", f);
        std::fclose(f);
    }
    const AudioBuffer demo = makeDemo({.sampleRate = 8000.0, .bars = 1});
    std::string error;
    EXPECT_FALSE(readAudioFile(path("missing.wav"), error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos);
    EXPECT_FALSE(readAudioFile(path("junk.wav"), error));
    EXPECT_FALSE(writeAudioFile(path("out.mp4"), demo, error));
    EXPECT_NE(error.find(".wav"), std::string::npos) << "the message should list the known formats";
    EXPECT_FALSE(writeAudioFile(path("no/such/folder/out.wav"), demo, error));
    EXPECT_FALSE(writeAudioFile(path("empty.wav"), AudioBuffer{}, error));
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST(Cli, NumbersAreStrictAndLocaleFree) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Outer blanks and a leading plus are accepted, but the whole text must be a number. "1,5" has
    // to fail under any locale, and 1e999 is beyond the range of a double.
    for (const Case c : {Case{"120", 120.0}, Case{" -6.5 ", -6.5}, Case{"+3", 3.0}, Case{"1e3", 1000.0},
                         Case{"", std::nullopt}, Case{"abc", std::nullopt}, Case{"12abc", std::nullopt},
                         Case{"1,5", std::nullopt}, Case{"nan", std::nullopt}, Case{"inf", std::nullopt},
                         Case{"1e999", std::nullopt}}) {
        EXPECT_EQ(parseNumber(c.text), c.expected) << "'" << c.text << "'";
    }
    EXPECT_EQ(parseInteger("64"), 64);
    EXPECT_EQ(parseInteger("6.4"), std::nullopt);
    EXPECT_EQ(parseInteger("99999999999999999999999"), std::nullopt);
}

TEST(Cli, SignaturesAndKeyValues) {
    EXPECT_EQ(parseSignature("3/4"), (std::pair<int, int>{3, 4}));
    EXPECT_EQ(parseSignature("7/8"), (std::pair<int, int>{7, 8}));
    for (const char* bad : {"3", "3/", "/4", "0/4", "3/0", "-3/4", "a/b", "3/4/4"})
        EXPECT_EQ(parseSignature(bad), std::nullopt) << bad;

    EXPECT_EQ(splitKeyValue("span=1 bar"), (std::pair<std::string, std::string>{"span", "1 bar"}));
    // The first '=' splits, so a value may contain more of them or be empty; a key may not be
    // empty.
    EXPECT_EQ(splitKeyValue("depth=a=b"), (std::pair<std::string, std::string>{"depth", "a=b"}));
    EXPECT_EQ(splitKeyValue("depth="), (std::pair<std::string, std::string>{"depth", ""}));
    EXPECT_EQ(splitKeyValue("depth"), std::nullopt);
    EXPECT_EQ(splitKeyValue("=5"), std::nullopt);

    EXPECT_TRUE(equalsIgnoringCase("Sidechain 1/4", "sidechain 1/4"));
    EXPECT_FALSE(equalsIgnoringCase("Gate", "Gates"));
}

TEST(Cli, ProgressBarStaysSilentOffATerminal) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner scope destroys the bar before the position is read, so anything its destructor
        // printed would count too.
        ProgressBar bar(file, "render");
        EXPECT_FALSE(bar.enabled());
        bar.update(0.5);
        bar.update(1.0);
    }
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

} // namespace
} // namespace quarnel::tools
