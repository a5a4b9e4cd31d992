// Undula as LV2 in Ardour 7, headless: its Lua interpreter makes a session on the Dummy backend at
// 90 BPM, runs noise through the plug-in in "Host Sync" with the Tremolo shape as the custom curve,
// exports, saves, reloads, exports again and saves again. The plug-in must follow the session's tempo,
// sound the same after the reload, and the saved state must carry the custom curve bit for bit.

#include "common/audio_file.h"
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "shaper/curve.h"
#include "support/temp_folder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarnel::lv2::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kRate = 48000.0;
constexpr double kCycleFrames = kRate * 60.0 / 90.0; // a quarter note at the session's 90 BPM
constexpr int kWindow = 480;                         // 10 ms

std::vector<std::uint8_t> fromBase64(const std::string& text) {
    std::vector<std::uint8_t> out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) continue; // line breaks and padding
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

// The level of the first channel in 10 ms windows.
std::vector<double> envelope(const tools::AudioBuffer& audio) {
    std::vector<double> env;
    const std::vector<float>& c = audio.channels.at(0);
    for (std::size_t at = 0; at + kWindow <= c.size(); at += kWindow) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + kWindow; ++i)
            sum += static_cast<double>(c[i]) * c[i];
        env.push_back(std::sqrt(sum / kWindow));
    }
    return env;
}

// The lag, in windows, at which the envelope repeats best.
int period(const std::vector<double>& env) {
    int best = 0;
    double bestScore = -1e300;
    for (int lag = 30; lag <= 110; ++lag) {
        double score = 0.0;
        for (std::size_t i = 0; i + static_cast<std::size_t>(lag) < env.size(); ++i)
            score -= std::fabs(env[i] - env[i + static_cast<std::size_t>(lag)]);
        score /= static_cast<double>(env.size() - static_cast<std::size_t>(lag));
        if (score > bestScore) bestScore = score, best = lag;
    }
    return best;
}

// The envelope folded over one cycle of the session's tempo, in 20 phase bins.
std::vector<double> fold(const std::vector<double>& env) {
    std::vector<double> sum(20, 0.0), count(20, 0.0);
    for (std::size_t i = 0; i < env.size(); ++i) {
        const double frame = (static_cast<double>(i) + 0.5) * kWindow;
        const auto bin = static_cast<std::size_t>(std::fmod(frame, kCycleFrames) / kCycleFrames * 20.0);
        sum[std::min<std::size_t>(bin, 19)] += env[i];
        count[std::min<std::size_t>(bin, 19)] += 1.0;
    }
    for (std::size_t b = 0; b < 20; ++b)
        sum[b] /= std::max(count[b], 1.0);
    return sum;
}

TEST(Lv2InArdour, TheSessionTempoDrivesItAndTheCustomCurveSurvivesAReload) {
#ifdef UNDULA_SANITIZED
    GTEST_SKIP() << "Ardour cannot load a sanitized module";
#endif
    if (access("/usr/bin/ardour7-lua", X_OK) != 0) GTEST_SKIP() << "Ardour 7 is not installed";
    const undula::testing::TempFolder folder("undula-ardour");
    ASSERT_FALSE(folder.path().empty());
    for (const char* sub : {"home", "lv2", "export"})
        fs::create_directory(folder.path() / sub);
    fs::create_directory_symlink(UNDULA_LV2_BUNDLE_PATH, folder.path() / "lv2" / "undula.lv2");
    // A private HOME keeps Ardour's configuration and caches out of the user's.
    const std::string env = "HOME='" + folder.file("home") + "' LV2_PATH='" + folder.file("lv2") +
                            ":/usr/lib/lv2' UNDULA_SESSION='" + folder.file("session") + "' UNDULA_EXPORT='" +
                            folder.file("export") + "' ";
    // Ardour's headless interpreter has been seen to abort in its own heap, rarely and only on a loaded
    // machine (a run under valgrind's memcheck shows no fault in the plug-in): a run that dies by a signal
    // is tried once more from where it started, and a second death fails the test.
    auto run = [&](const char* script, const char* marker, bool fresh) {
        const std::string command = env + "timeout 240 ardour7-lua '" + UNDULA_LV2_TEST_DIR + "/ardour/" +
                                    script + "' >'" + folder.file("log") + "' 2>&1 </dev/null";
        int status = std::system(command.c_str());
        std::string log = folder.read("log");
        // timeout passes a signal's death on as 128 + the signal.
        if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128)) {
            std::fprintf(stderr, "ardour7-lua died running %s (status %d); once more:\n%s\n", script, status,
                         log.c_str());
            if (fresh) fs::remove_all(folder.path() / "session");
            status = std::system(command.c_str());
            log = folder.read("log");
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
        EXPECT_NE(log.find(marker), std::string::npos) << log;
        return log.find(marker) != std::string::npos;
    };
    ASSERT_TRUE(run("make_session.lua", "UNDULA-SESSION-MADE", true));
    ASSERT_TRUE(run("reload_session.lua", "UNDULA-SESSION-RELOADED", false));

    std::string error;
    const auto first = tools::readAudioFile(folder.file("export/first.wav"), error);
    ASSERT_TRUE(first) << error;
    const auto second = tools::readAudioFile(folder.file("export/second.wav"), error);
    ASSERT_TRUE(second) << error;

    // The gain repeats every quarter note at 90 BPM (66.7 windows), not at the 120 BPM it would run at
    // without the host's tempo.
    const std::vector<double> a = envelope(*first), b = envelope(*second);
    EXPECT_NEAR(period(a), kCycleFrames / kWindow, 1.5);
    EXPECT_NEAR(period(b), kCycleFrames / kWindow, 1.5);

    // Tremolo dips in the middle of the cycle (the default custom curve, Duck, dips at its start), and the
    // reloaded session sounds the same.
    const std::vector<double> fa = fold(a), fb = fold(b);
    const auto lowest = static_cast<int>(std::min_element(fa.begin(), fa.end()) - fa.begin());
    EXPECT_GE(lowest, 8);
    EXPECT_LE(lowest, 11);
    const double peak = *std::max_element(fa.begin(), fa.end());
    EXPECT_LT(fa[static_cast<std::size_t>(lowest)], 0.1 * peak) << "full depth";
    for (std::size_t i = 0; i < fa.size(); ++i)
        EXPECT_NEAR(fb[i], fa[i], 0.12 * peak) << "phase bin " << i;

    // Every state Ardour saved is the same payload, and it carries Tremolo as the custom curve.
    std::vector<std::vector<std::uint8_t>> payloads;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "session" / "plugins")) {
        if (entry.path().filename() != "state.ttl") continue;
        std::ifstream in(entry.path());
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        const auto open = text.find("rdf:value \"\"\"");
        ASSERT_NE(open, std::string::npos) << text;
        const auto close = text.find("\"\"\"", open + 13);
        ASSERT_NE(close, std::string::npos) << text;
        payloads.push_back(fromBase64(text.substr(open + 13, close - open - 13)));
    }
    ASSERT_FALSE(payloads.empty());
    for (const auto& p : payloads)
        EXPECT_EQ(p, payloads.front());
    auto dictionary = desktop::state::decode(payloads.front().data(), payloads.front().size());
    ASSERT_TRUE(dictionary);
    auto effect = desktop::createEffect();
    effect->readExtraState(&*dictionary, false);
    const QNShaperCurve saved = dynamic_cast<desktop::ShaperEffect&>(*effect).customCurve();
    const QNShaperCurve tremolo = shaper::shapeCurve(4);
    ASSERT_EQ(saved.count, tremolo.count);
    EXPECT_EQ(std::memcmp(saved.points, tremolo.points,
                          sizeof(QNShaperPoint) * static_cast<std::size_t>(saved.count)),
              0);
    const desktop::state::Saved values = desktop::state::read(*effect, &*dictionary);
    for (const auto& [id, value] : values.values)
        if (id == 8) {
            EXPECT_EQ(value, 0.0f) << "\"Custom\" is the chosen curve";
        }
}

} // namespace
} // namespace quarnel::lv2::testing
