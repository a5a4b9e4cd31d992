// The bundle through lilv's own programs, as a Linux user meets it: lv2info lists it with every port and
// no complaint, and lv2apply (which sends no transport) renders a file in "Free" exactly as undula-render
// does through the VST3 bundle at the same settings.

#include "common/audio_file.h"
#include "common/demo_audio.h"
#include "lv2/uris.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnel::lv2::testing {
namespace {

// Commands are put together as text, run by the system shell, and judged by their exit status,
// their captured output and the audio files they leave behind. The fixture's SetUp() prepares a
// scratch folder and the LV2_PATH prefix that the lilv commands need in front of them;
// undula-render is given its bundle without it. Tests are skipped when a lilv program is absent,
// and the render comparison is built only where UNDULA_RENDER_PATH is defined.
struct Result {
    int status = -1;
    std::string out, err;
};

class LilvTools : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, so no command is built on
        // an empty path.
        ASSERT_FALSE(folder.path().empty());
        // A folder holding only our bundle, ahead of the system's (which holds the LV2 vocabulary).
        std::filesystem::create_directory(folder.path() / "lv2");
        std::filesystem::create_directory_symlink(UNDULA_LV2_BUNDLE_PATH,
                                                  folder.path() / "lv2" / "undula.lv2");
        // An assignment in front of a command holds for that command alone; the trailing space
        // separates the two.
        lv2Path = "LV2_PATH='" + folder.file("lv2") + ":/usr/lib/lv2:/usr/local/lib/lv2' ";
    }
    // Each call overwrites the two capture files, so they are read into the Result before
    // returning. Input comes from /dev/null, so a program that reads it meets the end at once
    // instead of waiting.
    Result shell(const std::string& command) const {
        const std::string full =
            command + " >'" + folder.file("stdout") + "' 2>'" + folder.file("stderr") + "' </dev/null";
        Result r;
        const int raw = std::system(full.c_str());
        // system() returns a wait status, not the exit code: exit code 1 arrives as 256 on Linux.
        // A shell that did not exit normally gives -1, which no exit code can equal.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = folder.read("stdout");
        r.err = folder.read("stderr");
        return r;
    }
    // Looks in /usr/bin alone; a program installed elsewhere counts as absent and its test is
    // skipped.
    static bool installed(const char* program) {
        return access((std::string("/usr/bin/") + program).c_str(), X_OK) == 0;
    }

    undula::testing::TempFolder folder{"undula-lv2-tools"};
    std::string lv2Path;
};

TEST_F(LilvTools, Lv2InfoListsThePluginAndEveryPortWithoutErrors) {
    if (!installed("lv2info")) GTEST_SKIP() << "lilv-utils is not installed";
    const Result r = shell(lv2Path + "lv2info " + kPluginUri);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "lilv found nothing to complain about";
    EXPECT_NE(r.out.find("Name:              Quarnel: Undula"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Class:             Dynamics Plugin"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("reported by port 20"), std::string::npos) << r.out;
    for (const char* symbol :
         {"in_l",     "in_r",        "out_l",   "out_r",    "events",  "depth",   "smooth",
          "mix",      "output",      "span",    "trigger",  "rate",    "phase",   "curve",
          "velocity", "midiChannel", "noteLow", "noteHigh", "enabled", "latency", "notify"})
        EXPECT_NE(r.out.find(std::string("Symbol:      ") + symbol + "\n"), std::string::npos) << symbol;
    EXPECT_NE(r.out.find("\"Reverse Swell\""), std::string::npos) << "list texts as scale points";
    // Together these two lines pin 21 as the highest port index; adding a port means moving both.
    EXPECT_NE(r.out.find("Port 21:"), std::string::npos);
    EXPECT_EQ(r.out.find("Port 22:"), std::string::npos);
}

#ifdef UNDULA_RENDER_PATH
TEST_F(LilvTools, Lv2ApplyRendersFreeModeAsTheVst3BundleDoes) {
#ifdef UNDULA_SANITIZED
    GTEST_SKIP() << "lv2apply cannot load a sanitized module";
#endif
    if (!installed("lv2apply")) GTEST_SKIP() << "lilv-utils is not installed";
    std::string error;
    const tools::AudioBuffer dry = tools::makeDemo({.sampleRate = 44100.0, .tempo = 100.0, .bars = 3});
    ASSERT_TRUE(tools::writeAudioFile(folder.file("dry.wav"), dry, error)) << error;

    const Result vst3 =
        shell(std::string("'") + UNDULA_RENDER_PATH + "' '" + folder.file("dry.wav") + "' '" +
              folder.file("vst3.wav") +
              "' --set trigger=Free --set rate=2 --set curve=Tremolo --set depth=90 --set phase=45");
    ASSERT_EQ(vst3.status, 0) << vst3.err;
    // The settings must match the undula-render call above. That one takes list entries by their
    // text, this one by number: trigger 2 for Free and curve 4 for Tremolo.
    const Result lv2 =
        shell(lv2Path + "lv2apply -i '" + folder.file("dry.wav") + "' -o '" + folder.file("lv2.wav") +
              "' -c trigger 2 -c rate 2 -c curve 4 -c depth 90 -c phase 45 " + kPluginUri);
    ASSERT_EQ(lv2.status, 0) << lv2.err;

    const auto a = tools::readAudioFile(folder.file("vst3.wav"), error);
    ASSERT_TRUE(a) << error;
    const auto b = tools::readAudioFile(folder.file("lv2.wav"), error);
    ASSERT_TRUE(b) << error;
    // The loops below index both files by the frame count of the first and by two channels, so
    // these checks have to stop the test beforehand.
    ASSERT_EQ(a->frames(), b->frames());
    ASSERT_EQ(a->channelCount(), 2);
    ASSERT_EQ(b->channelCount(), 2);
    // worst is the largest gap between the two renders, shaped the largest gap between the LV2
    // render and the dry input. Without shaped, two renders that both left the sound alone would
    // pass.
    double worst = 0.0, shaped = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < a->frames(); ++i) {
            worst = std::fmax(worst, std::fabs(a->channels[c][i] - b->channels[c][i]));
            shaped = std::fmax(shaped, std::fabs(b->channels[c][i] - dry.channels[c][i]));
        }
    // Both went through 24-bit files; lv2apply runs one frame per call, undula-render 512.
    EXPECT_LE(worst, 2.5e-7);
    EXPECT_GT(shaped, 0.1) << "the tremolo shaped the sound";
}
#endif

} // namespace
} // namespace quarnel::lv2::testing
