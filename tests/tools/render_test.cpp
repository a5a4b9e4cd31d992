// undula-render run as a program, the way users run it.

// The command lines here are built as "'" + path(...) + ...; GCC 12 at -O3 reports a false -Wrestrict inside
// libstdc++'s "literal" + std::string for them (GCC bug 105329), so only that warning is off, and only here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "common/audio_file.h"
#include "common/demo_audio.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef UNDULA_RENDER_PATH

namespace quarnel::tools {
namespace {

namespace fs = std::filesystem;

struct Result {
    // Stays -1 when the command did not exit normally, so it equals neither success nor a real
    // exit code.
    int status = -1;
    std::string out;
    std::string err;
};

class Render : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }

    std::string path(const std::string& name) const { return folder.file(name); }

    // Runs a shell command with stdout and stderr caught.
    Result shell(const std::string& command) const {
        // Every call overwrites the same two files in the test's folder, which is why the texts
        // are copied into the Result; tests must not use "stdout" or "stderr" as names of their
        // own. The redirections bind to the last command of the string, so pass a single one.
        // Input from /dev/null keeps a command from waiting for the keyboard.
        const std::string full = command + " >'" + path("stdout") + "' 2>'" + path("stderr") + "' </dev/null";
        Result result;
        const int raw = std::system(full.c_str());
        // std::system returns a wait status, from which an exit code may be taken only after
        // WIFEXITED.
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = folder.read("stdout");
        result.err = folder.read("stderr");
        return result;
    }

    // Runs the tool with the arguments (already quoted for the shell).
    Result run(const std::string& arguments) const {
        return shell(std::string("'") + UNDULA_RENDER_PATH + "' " + arguments);
    }

    AudioBuffer load(const std::string& name) const {
        std::string error;
        auto audio = readAudioFile(path(name), error);
        // Not fatal, since ASSERT macros need a function returning void. The empty buffer lets the
        // caller go on, and its length then differs from that of any real render.
        EXPECT_TRUE(audio) << error;
        return audio ? *audio : AudioBuffer{};
    }

    // The largest absolute difference of two samples in any channel, starting at frame from.
    // Buffers of different shape give INFINITY, which fails every upper limit and avoids indexing
    // past the shorter one.
    static double difference(const AudioBuffer& a, const AudioBuffer& b, std::size_t from = 0) {
        double worst = 0.0;
        if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) return INFINITY;
        for (std::size_t c = 0; c < a.channels.size(); ++c)
            for (std::size_t i = from; i < a.frames(); ++i)
                worst = std::fmax(worst, std::fabs(a.channels[c][i] - b.channels[c][i]));
        return worst;
    }

    undula::testing::TempFolder folder{"undula-render"};
};

// A failure is one line on stderr, nothing on stdout, and a non-zero status.
void expectOneLineFailure(const Result& r, const std::string& mention) {
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Must be fatal: on an empty text size() - 1 wraps around to npos, which is also what find
    // returns, and the next check would pass.
    ASSERT_FALSE(r.err.empty());
    // The first line break has to be the last character, so both a second line and a missing final
    // break fail.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(mention), std::string::npos) << r.err;
}

TEST_F(Render, TheDemoIsEightBarsAndAudiblyShaped) {
    // A single file argument is the output; the input is then the built-in demo.
    const Result r = run("'" + path("demo.wav") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("demo.wav"), std::string::npos);
    const AudioBuffer out = load("demo.wav");
    EXPECT_EQ(out.sampleRate, 48000.0);
    ASSERT_EQ(out.channelCount(), 2);
    // 8 bars of 4 beats at 24000 frames each, 768000 frames or 16 seconds.
    EXPECT_EQ(out.frames(), 8u * 4u * 24000u);
    EXPECT_GT(out.rms(), 0.02);
    const AudioBuffer dry = makeDemo({.sampleRate = 48000.0});
    EXPECT_LT(out.rms(), dry.rms() * 0.95) << "the ducking curve takes level away";
    EXPECT_GT(difference(out, dry), 0.1);
}

TEST_F(Render, RateTempoAndFormatShapeTheDemo) {
    // At tempo 96 a beat lasts 60 / 96 = 0.625 s, so 32 beats take 20 s, or 882000 frames at 44100
    // Hz. Rendering in blocks of 100 must not change that.
    const Result r = run("'" + path("demo.flac") + "' --rate 44100 --tempo 96 --block 100");
    ASSERT_EQ(r.status, 0) << r.err;
    const AudioBuffer out = load("demo.flac");
    EXPECT_EQ(out.sampleRate, 44100.0);
    EXPECT_EQ(out.frames(), demoFrames({.sampleRate = 44100.0, .tempo = 96.0}));
}

TEST_F(Render, BypassPassesTheInputThrough) {
    // One second of mono, a sine of about 351 Hz (0.05 radians per frame) at half of full scale.
    AudioBuffer tone = makeSilence(44100.0, 1, 44100);
    for (std::size_t i = 0; i < tone.frames(); ++i)
        tone.channels[0][i] = 0.5f * static_cast<float>(std::sin(i * 0.05));
    std::string error;
    ASSERT_TRUE(writeAudioFile(path("tone.wav"), tone, error)) << error;
    const Result r = run("'" + path("tone.wav") + "' '" + path("out.wav") + "' --bypass");
    ASSERT_EQ(r.status, 0) << r.err;
    const AudioBuffer out = load("out.wav");
    EXPECT_EQ(out.channelCount(), 1) << "mono in, mono out";
    // Compared with the file as read back, not with tone itself, so rounding done on writing the
    // input does not count as a change.
    EXPECT_LT(difference(out, load("tone.wav")), 1e-6);
}

TEST_F(Render, SetTakesPlainValuesAndListEntries) {
    // The bypassed demo serves as the reference to which the gain is applied below.
    ASSERT_EQ(run("'" + path("dry.wav") + "' --bypass").status, 0);
    // Depth 0 leaves only the output gain, which is a plain factor once its smoother settled.
    const Result r = run("'" + path("quiet.wav") + "' --set depth=0 --set 'output=-6' --set 'span=1 bar'");
    ASSERT_EQ(r.status, 0) << r.err;
    AudioBuffer expected = load("dry.wav");
    // -6 dB is a factor of 10^(-0.3), about 0.501.
    for (auto& channel : expected.channels)
        for (float& sample : channel)
            sample *= std::pow(10.0f, -6.0f / 20.0f);
    // Skips the first 4800 frames, 0.1 s at 48000 Hz, while the gain is still settling.
    EXPECT_LT(difference(load("quiet.wav"), expected, 4800), 1e-4);
}

TEST_F(Render, PresetsByNameAndNumberAgree) {
    ASSERT_EQ(run("'" + path("byname.wav") + "' --preset 'gate 1/16'").status, 0);
    ASSERT_EQ(run("'" + path("bynumber.wav") + "' --preset 3").status, 0);
    ASSERT_EQ(run("'" + path("default.wav") + "'").status, 0);
    // Exactly zero: two separate runs with the same settings must produce identical samples.
    EXPECT_EQ(difference(load("byname.wav"), load("bynumber.wav")), 0.0);
    // Without this the test would also pass if --preset had no effect at all.
    EXPECT_GT(difference(load("byname.wav"), load("default.wav")), 0.01);
}

TEST_F(Render, SavedStateRestoresTheSameSound) {
    // depth=40 comes on top of the preset, so the saved state has to hold a value the preset alone
    // would not give.
    ASSERT_EQ(
        run("'" + path("a.wav") + "' --preset 5 --set depth=40 --save-state '" + path("state.bin") + "'")
            .status,
        0);
    ASSERT_TRUE(fs::exists(path("state.bin")));
    // No --preset or --set here, so the sound can only come from the state file.
    const Result r = run("'" + path("b.wav") + "' --state '" + path("state.bin") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the first moments differ: set while running, depth glides there; restored, it starts there.
    EXPECT_LT(difference(load("a.wav"), load("b.wav"), 4800), 1e-4);
    // A render with the defaults as a control: the restored sound must differ from it.
    ASSERT_EQ(run("'" + path("c.wav") + "'").status, 0);
    EXPECT_GT(difference(load("a.wav"), load("c.wav"), 4800), 0.01);
}

TEST_F(Render, ATerminalSeesProgressAndAFileDoesNot) {
    const Result toFile = run("'" + path("quiet.wav") + "'");
    ASSERT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_TRUE(toFile.err.empty()) << toFile.err;
    // Comes after the file half of the test, which therefore runs even on systems without
    // script(1).
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no script(1) to give the tool a terminal";
    // script(1) runs the tool on a pseudo-terminal and copies what the terminal shows to stdout.
    const Result onTerminal = shell(std::string("script -q -e -c \"'") + UNDULA_RENDER_PATH + "' '" +
                                    path("tty.wav") + "'\" /dev/null");
    // The tool's stderr goes to the pseudo-terminal too, so progress and error messages both
    // arrive in out. The -e option makes script return the tool's own exit status.
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("rendering ["), std::string::npos) << onTerminal.out;
    EXPECT_NE(onTerminal.out.find("100%"), std::string::npos) << onTerminal.out;
}

TEST_F(Render, ListShowsParametersPresetsAndEntries) {
    const Result r = run("--list");
    ASSERT_EQ(r.status, 0) << r.err;
    // Samples of each kind of entry: names, ranges, list values, presets and defaults. Their order
    // in the listing is not checked.
    for (const char* expected : {"depth", "0 .. 100 %", "span", "'1 bar'", "curve", "'Reverse Swell'",
                                 "bypass", "Sidechain 1/4", "MIDI Gate", "rate", "default 2.00 Hz"})
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
}

TEST_F(Render, MistakesEndWithOneLineAndNoOutput) {
    {
        // The scope closes the file, and so flushes it, before the tool reads it.
        std::ofstream junk(path("junk.wav"));
        junk << "not audio";
    }
    struct Case {
        std::string arguments;
        // Text the message must contain. For an unknown name it is a valid one, so "nope=1" has to
        // be answered with the known keys, among them depth.
        std::string mention;
    };
    const std::string out = "'" + path("out.wav") + "'";
    const std::vector<Case> cases = {
        {"", "OUTPUT"},
        {"'" + path("missing.wav") + "' " + out, "missing.wav"},
        {"'" + path("junk.wav") + "' " + out, "junk.wav"},
        {"'" + path("out.mp3") + "'", ".wav"},
        {"'" + path("no/such/folder/out.wav") + "'", "out.wav"},
        {out + " --set nope=1", "depth"},
        {out + " --set depth=abc", "depth"},
        {out + " --set depth=150", "outside"},
        {out + " --set span=bogus", "'1 bar'"},
        {out + " --set depth", "KEY=VALUE"},
        {out + " --preset nosuch", "Sidechain 1/4"},
        {out + " --tempo abc", "--tempo"},
        {out + " --tempo 0", "--tempo"},
        {out + " --signature 3", "--signature"},
        {out + " --block 0", "--block"},
        {out + " --rate 12.5", "--rate"},
        {out + " --state '" + path("missing.bin") + "'", "missing.bin"},
        {out + " --state '" + path("junk.wav") + "'", "refused"},
        {out + " --plugin '" + path("nothing.vst3") + "'", "nothing.vst3"},
        {out + " --frobnicate", "--frobnicate"},
        {out + " --preset", "--preset"},
    };
    for (const Case& c : cases) {
        // A fatal assertion in the helper leaves only the helper, so the loop goes on; the trace
        // tells which arguments failed.
        SCOPED_TRACE(c.arguments);
        expectOneLineFailure(run(c.arguments), c.mention);
    }
    // Checked once after the loop, as nothing in between removes the file.
    EXPECT_FALSE(fs::exists(path("out.wav"))) << "no failed run leaves a file behind";
}

} // namespace
} // namespace quarnel::tools

#endif
