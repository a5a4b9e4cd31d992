/*
 * Checks how user presets are found, named, sorted, saved, applied and deleted on a real but
 * temporary folder. The pure rules for paths and names are tested with tables of inputs; the rest
 * runs through a fixture that joins a temporary home, an effect and a fake host. A save goes from
 * typed text to a file name to a property list on disk, and applying goes back from that file
 * through the host into the effect. The tests therefore compare three things: the files left in
 * the folder, the effect's values and current preset, and the calls the host counted.
 */
#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "hostview/menu_fixture.h"
#include "hostview/presets.h"
#include "support/temp_folder.h"
#include "support/test_effect.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace plist = quarnel::platform::plist;
namespace presets = quarnel::hostview::presets;
using quarnel::desktop::Effect;
using quarnel::desktop::ParamValues;
using quarnel::desktop::PresetInfo;
using undula::testing::TempFolder;

// The environment values come in as arguments, so the table needs no change to the process. An
// absolute data folder wins and is normalised, as "/data//x/.." becomes "/data"; an unset, empty
// or relative one falls back to an absolute home. With neither, or with a folder name that is
// empty, null, ".." or holds a slash, the result is the empty string.
TEST(PresetFolder, FromTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
        std::string expected;
    };
    const Case cases[] = {
        {"/data", "/home/u", "Undula", "/data/Audio/Presets/Quarnel/Undula"},
        {"/data/", "/home/u", "Undula", "/data/Audio/Presets/Quarnel/Undula"},
        {"/data//x/..", "/home/u", "Undula", "/data/Audio/Presets/Quarnel/Undula"},
        {nullptr, "/home/u", "Undula", "/home/u/.local/share/Audio/Presets/Quarnel/Undula"},
        {"", "/home/u", "Undula", "/home/u/.local/share/Audio/Presets/Quarnel/Undula"},
        {"relative/data", "/home/u", "Undula", "/home/u/.local/share/Audio/Presets/Quarnel/Undula"},
        {nullptr, nullptr, "Undula", ""},
        {nullptr, "relative", "Undula", ""},
        {"/data", "/home/u", "", ""},
        {"/data", "/home/u", nullptr, ""},
        {"/data", "/home/u", "..", ""},
        {"/data", "/home/u", "a/b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presets::presetFolderFor(c.xdg, c.home, c.folder), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// A slash would start a new path component, so each one becomes a dash: "//x/" turns into "--x-".
// White space is trimmed at both ends only, including Unicode spaces such as U+00A0 and U+3000,
// and text with nothing left yields no name at all.
TEST(PresetNames, TheNameRules) {
    struct Case {
        const char* typed;
        const char* name; // null: nothing to save
    };
    const Case cases[] = {
        {"Beat 2", "Beat 2"},
        {"a/b", "a-b"},
        {"//x/", "--x-"},
        {"  padded \t", "padded"},
        {"\n\r\tlines\r\n", "lines"},
        {"\u00A0\u3000wide spaces\u2028", "wide spaces"},
        {"inner  spaces stay", "inner  spaces stay"},
        {"\u00DCmlaut & <xml>", "\u00DCmlaut & <xml>"},
        {"", nullptr},
        {"     ", nullptr},
        {"\t\n \u00A0", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::string> name = presets::presetName(c.typed);
        if (c.name == nullptr) {
            EXPECT_FALSE(name) << "'" << c.typed << "'";
        } else {
            // The fallback text makes a missing name show up as an ordinary mismatch instead of
            // reading an empty optional.
            EXPECT_EQ(name.value_or("(nothing)"), c.name);
        }
    }
}

// Letters compare without regard to case and runs of digits compare as numbers, so "beat 2" comes
// before "Beat 10". "Beat 02b" follows "beat 2" because 02 equals 2 and the extra "b" then
// decides.
TEST(PresetNames, FileBrowserOrder) {
    std::vector<std::string> names = {"Beat 10", "beat 2", "Zeta", "Beat 1", "alpha", "Beat 02b", "Alpha"};
    presets::sortNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "Beat 1", "beat 2", "Beat 02b", "Beat 10",
                                               "Zeta"}));
    EXPECT_LT(presets::compareNames("Beat 2", "Beat 10"), 0);
    EXPECT_GT(presets::compareNames("Beat 10", "Beat 2"), 0);
    EXPECT_LT(presets::compareNames("pad", "Pump"), 0);
    EXPECT_EQ(presets::compareNames("Same", "Same"), 0);
    EXPECT_NE(presets::compareNames("same", "Same"), 0); // a total order: the case decides a tie
}

// The view's side of applying and saving: values go to the effect as the host would set them.
class FakeHost : public presets::PresetHost {
public:
    explicit FakeHost(Effect& effect) : effect_(effect) {}

    // Cleared by a test to check that saving, applying and deleting do nothing while the host is
    // gone.
    bool alive = true;
    // Exactly the values the preset code passed on, so a test can tell which parameters were
    // filtered out before they reached the host.
    std::vector<ParamValues> applied;
    std::vector<PresetInfo> presetsSet;
    int reads = 0;
    int frames = 0;

    bool hostAlive() const override { return alive; }
    Effect& effect() override { return effect_; }
    void applyUserPreset(const ParamValues& values, const PresetInfo& info) override {
        applied.push_back(values);
        presetsSet.push_back(info);
        // The values are written through to the effect so that a test can read the result of a
        // preset back from it, not just from the record above.
        for (const auto& [id, value] : values)
            effect_.setValue(id, value);
        effect_.setCurrentPreset(info);
    }
    void readValues() override { ++reads; }
    void setNeedsFrame() override { ++frames; }

private:
    // Not owned: the effect has to outlive this host.
    Effect& effect_;
};

// Binary mode keeps the bytes as given, and an existing file is replaced. The folder must already
// exist, since a stream does not create it; the file is closed on return and can be read at once.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::vector<std::string> namesOf(const std::vector<quarnel::hostview::UserPresetEntry>& files) {
    std::vector<std::string> names;
    for (const auto& file : files)
        names.push_back(file.name);
    return names;
}

// Each test gets a new instance, with its own temporary folder and a fresh effect. The host refers
// to the effect, so the effect has to be declared before it.
class PresetFolderTest : public ::testing::Test {
protected:
    TempFolder home{"undula-presets"};
    std::unique_ptr<Effect> effect = quarnel::desktop::createEffect();
    FakeHost host{*effect};
    std::string folder;

    void SetUp() override {
        ASSERT_FALSE(home.path().empty());
        // The temporary path stands in for the data folder, which keeps the tests away from the
        // user's own presets. Nothing is created here: a test that writes files itself must make
        // the folder first, while a save makes it on its own.
        folder = presets::presetFolderFor(home.file("data").c_str(), "/nonexistent", effect->presetFolder());
    }

    // The values follow the order of the effect's parameter list, so two snapshots compare index
    // by index and index i belongs to params[i].
    std::vector<float> allValues() const {
        std::vector<float> values;
        for (const auto& spec : effect->params)
            values.push_back(effect->value(spec.id));
        return values;
    }

    presets::SaveResult save(const std::string& typed) {
        return presets::saveUserPreset(host, folder, typed);
    }
};

TEST_F(PresetFolderTest, ListsOnlyPresetFilesInFileBrowserOrder) {
    EXPECT_TRUE(presets::userPresetFiles(folder).empty()); // no folder yet
    fs::create_directories(folder);
    // The two names with capital letters in the extension are expected to be left out: the
    // extension has to match exactly, in lower case.
    for (const char* name : {"Beat 10.qnpreset", "Beat 2.qnpreset", "capital.QNPRESET", "mixed.QnPreset",
                             "backup.qnpreset.bak", "notes.txt", "no extension", "Alpha.qnpreset"}) {
        writeFile(folder + "/" + name, "x");
    }
    // A matching name is not enough; a directory is no preset.
    fs::create_directory(folder + "/folder.qnpreset");
    { std::ofstream big(folder + "/big.qnpreset", std::ios::binary); }
    // Growing the file gives it one byte more than the limit without building that much content in
    // memory. It has to be closed by then, hence the block around the stream.
    fs::resize_file(folder + "/big.qnpreset", presets::kMaxFileBytes + 1);
    const auto files = presets::userPresetFiles(folder);
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"Alpha", "Beat 2", "Beat 10"}));
    EXPECT_EQ(files[1].file, folder + "/Beat 2.qnpreset");
}

// The typed text goes through the name rules first, so "  a/b " becomes "a-b" in the file name, in
// the stored name and in the current preset alike.
TEST_F(PresetFolderTest, SavingWritesAnXmlDictionaryWithTheName) {
    const presets::SaveResult result = save("  a/b ");
    ASSERT_EQ(result.status, presets::SaveResult::Status::saved) << result.error;
    EXPECT_EQ(result.file, folder + "/a-b.qnpreset");
    EXPECT_EQ(namesOf(presets::userPresetFiles(folder)), (std::vector<std::string>{"a-b"}));
    // User presets count downwards from -1 in list order, so the only file in the folder is -1.
    EXPECT_EQ(effect->currentPreset().number, -1);
    EXPECT_EQ(effect->currentPreset().name, "a-b");
    EXPECT_EQ(host.frames, 1);

    std::ifstream in(result.file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A search backwards from position 0 can match only at the very start, which makes this a test
    // for the prefix.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    const std::optional<plist::Dictionary> read = presets::readPresetFile(result.file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->string("name"), "a-b");
    EXPECT_EQ(*read->string(quarnel::desktop::state::kPresetNameKey), "a-b");
    EXPECT_EQ(read->integer(quarnel::desktop::state::kPresetNumberKey), -1);
    EXPECT_NE(read->dictionary(quarnel::desktop::state::kParametersKey), nullptr);
    EXPECT_NE(read->find("QuarnelCurve"), nullptr);
    EXPECT_EQ(read->find(quarnel::desktop::state::kBypassKey), nullptr); // bypass is not part of a preset

    // The directory is read directly because the preset listing would hide a leftover file with
    // another extension.
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename(), "a-b.qnpreset") << "no temporary file stays behind";
    }
}

TEST_F(PresetFolderTest, ANameOfSpacesSavesNothing) {
    const PresetInfo before = effect->currentPreset();
    for (const char* typed : {"", "   ", "\t\n"}) {
        EXPECT_EQ(save(typed).status, presets::SaveResult::Status::nothingToSave);
    }
    // Even the folder is missing, so a blank name ends the save before anything is made on disk.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(effect->currentPreset().name, before.name);
    EXPECT_EQ(host.frames, 0);
}

// The number of the current preset is its place in the sorted list, not the order of saving. "Beat
// 10" is -1 while alone and becomes -2 once "Beat 2" sorts in front of it.
TEST_F(PresetFolderTest, SavingOverANameKeepsOneFileAndChecksIt) {
    ASSERT_EQ(save("Beat 10").status, presets::SaveResult::Status::saved);
    // A different value before each save tells the files' contents apart later on.
    effect->setValue(0, 25.0f);
    ASSERT_EQ(save("Beat 2").status, presets::SaveResult::Status::saved);
    EXPECT_EQ(effect->currentPreset().number, -1); // "Beat 2" sorts first
    effect->setValue(0, 75.0f);
    // The leading space is trimmed, so this writes to the file of the first save again.
    ASSERT_EQ(save(" Beat 10").status, presets::SaveResult::Status::saved);
    EXPECT_EQ(effect->currentPreset().number, -2);

    const auto files = presets::userPresetFiles(folder);
    EXPECT_EQ(namesOf(files), (std::vector<std::string>{"Beat 2", "Beat 10"}));
    const std::optional<plist::Dictionary> read = presets::readPresetFile(files[1].file);
    ASSERT_TRUE(read);
    // 75 was set just before the last save, so finding it proves that the old content was
    // replaced.
    EXPECT_EQ(read->dictionary(quarnel::desktop::state::kParametersKey)->number("0"), 75.0);

    auto target = std::make_shared<undula::testing::RecordingTarget>();
    const quarnel::hostview::Menu menu =
        quarnel::hostview::presetMenu(*effect, effect->currentPreset(), files, target);
    // Collecting all checked titles also catches a second check mark, which looking up "Beat 10"
    // alone would miss.
    std::vector<std::string> checked;
    for (const auto& entry : menu.entries) {
        if (entry.checked) checked.push_back(entry.title);
    }
    EXPECT_EQ(checked, (std::vector<std::string>{"Beat 10"}));
}

TEST_F(PresetFolderTest, AFailedSaveReportsAndChangesNothing) {
    // A plain file where a folder should be: no permission trick, so it fails for root too.
    writeFile(home.file("data"), "not a folder");
    // The state is captured before the attempt, because a failed save must leave the number, the
    // name and the values as they were.
    const PresetInfo before = effect->currentPreset();
    const std::vector<float> values = allValues();
    const presets::SaveResult result = save("Mine");
    EXPECT_EQ(result.status, presets::SaveResult::Status::failed);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(effect->currentPreset().number, before.number);
    EXPECT_EQ(effect->currentPreset().name, before.name);
    EXPECT_EQ(allValues(), values);
    EXPECT_EQ(host.frames, 0);
    EXPECT_STREQ(presets::kSaveFailedMessage, "The preset could not be saved.");
}

// A file cannot be renamed onto a directory, so the save gets as far as its last step and fails
// there. The listing then has to show the directory alone, with the temporary file removed.
TEST_F(PresetFolderTest, AFailedRenameLeavesTheOldFileAndNoTemporary) {
    fs::create_directories(folder + "/Taken.qnpreset"); // a folder in the way of the target
    const presets::SaveResult result = save("Taken");
    EXPECT_EQ(result.status, presets::SaveResult::Status::failed);
    EXPECT_FALSE(result.error.empty());
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"Taken.qnpreset"}));
    // The preset a new effect starts with: the failed save has not made "Taken" current.
    EXPECT_EQ(effect->currentPreset().name, "Sidechain 1/4");
}

// The round trip has three steps: set an unusual state and save it, change all of it, then apply
// the file and compare bits. Without the change in the middle the test would pass even if applying
// did nothing.
TEST_F(PresetFolderTest, ASavedPresetRecallsEveryParameterAndTheCurveBitForBit) {
    auto* shaper = dynamic_cast<quarnel::desktop::ShaperEffect*>(effect.get());
    ASSERT_NE(shaper, nullptr);
    // Numbers such as 3.3 and 0.731 have no exact binary form, so any rounding on the way through
    // the file would change their bits.
    const ParamValues odd = {{0, 37.25f}, {1, 3.3f}, {2, 81.7f}, {3, -7.125f}, {4, 5},  {5, 2},  {6, 0.731f},
                             {7, 123.4f}, {8, 0},    {9, 12.5f}, {10, 7},      {11, 3}, {12, 99}};
    for (const auto& [id, v] : odd)
        effect->setValue(id, v);
    QNShaperCurve curve = shaper->customCurve();
    curve = QNShaperCurveWithPoint(curve, 0.3137f, 0.271f);
    curve = QNShaperCurveWithPoint(curve, 0.7071f, 0.9123f);
    curve = QNShaperCurveWithSegmentShape(curve, 1, 2);
    shaper->setCustomCurve(curve);
    // Read back from the effect, so the comparison uses the curve as the effect holds it.
    const QNShaperCurve saved = shaper->customCurve();
    effect->setValue(911, 2.0f); // a view option: not part of a preset
    const std::vector<float> before = allValues();
    ASSERT_EQ(save("Recall").status, presets::SaveResult::Status::saved);

    // Moves the values away from the saved ones, for example 37.25 to 38.25 for parameter 0.
    // Parameter 8 gets a fixed 2 instead, because that choice also overwrites the custom curve.
    for (const auto& [id, v] : odd)
        effect->setValue(id, id == 8 ? 2.0f : v + 1.0f); // "Pump" replaces the curve
    effect->setValue(911, 0.0f);
    effect->setCurrentPreset({3, "Gate 1/16"});
    const QNShaperCurve replaced = shaper->customCurve();
    // Makes sure the curve really changed; otherwise finding it again below would prove nothing.
    ASSERT_NE(std::memcmp(&saved, &replaced, sizeof saved), 0);

    ASSERT_TRUE(presets::applyUserPresetAt(host, folder + "/Recall.qnpreset", -1));
    std::vector<float> after = allValues();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto id = effect->params[i].id;
        // Applying must leave view options alone, so 911 keeps the 0 set after saving and does not
        // return to 2. The other parameters must be back at their saved values.
        const float expected = effect->params[i].view ? 0.0f : before[i];
        // Comparing bytes is stricter than comparing floats, where 0 and -0 count as equal.
        EXPECT_EQ(std::memcmp(&after[i], &expected, sizeof(float)), 0) << "parameter " << id;
    }
    const QNShaperCurve recalled = shaper->customCurve();
    ASSERT_EQ(recalled.count, saved.count);
    // Only the first count points are in use, so the comparison stops there.
    EXPECT_EQ(std::memcmp(recalled.points, saved.points,
                          sizeof(QNShaperPoint) * static_cast<std::size_t>(saved.count)),
              0);
    EXPECT_EQ(effect->currentPreset().number, -1);
    EXPECT_EQ(effect->currentPreset().name, "Recall");
    EXPECT_EQ(host.reads, 1);
    ASSERT_EQ(host.applied.size(), 1u);
    for (const auto& [id, v] : host.applied[0])
        EXPECT_LT(id, 900u) << "view options stay out of presets";
}

// Saving writes XML, so the binary file is built by hand from the same dictionary. Moving the
// value from 42 to 10 in between shows that the 42 at the end comes from the file.
TEST_F(PresetFolderTest, TheBinaryFormIsReadToo) {
    effect->setValue(0, 42.0f);
    fs::create_directories(folder);
    const plist::Bytes bytes = plist::toBinary(plist::Value(presets::presetDictionary(*effect, "Bin")));
    writeFile(folder + "/Bin.qnpreset", std::string(bytes.begin(), bytes.end()));
    effect->setValue(0, 10.0f);
    ASSERT_TRUE(presets::applyUserPresetAt(host, folder + "/Bin.qnpreset", -1));
    EXPECT_EQ(effect->value(0), 42.0f);
}

TEST_F(PresetFolderTest, BadFilesAreRefusedWithoutTouchingTheState) {
    fs::create_directories(folder);
    std::string oversize = plist::toXml(plist::Value(presets::presetDictionary(*effect, "Big")));
    // Spaces before the root element are legal XML, so size is the only ground for refusing this
    // file.
    oversize.insert(oversize.find("<plist"), presets::kMaxFileBytes, ' '); // well formed, but too large
    // A valid property list whose root is not a dictionary, which tells a wrong type apart from a
    // broken file.
    const plist::Bytes stringList = plist::toBinary(plist::Value("just a string"));
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"garbage", "\x01\x02garbage\xff"},
        {"empty", ""},
        {"cut-off XML", plist::toXml(plist::Value(presets::presetDictionary(*effect, "Cut"))).substr(0, 200)},
        {"an array", plist::toXml(plist::Value(plist::Array()))},
        {"a binary string", std::string(stringList.begin(), stringList.end())},
        {"bplist header only", "bplist00"},
        {"oversize", oversize},
    };
    // Values unlike those of a new effect, so that a reset to the defaults would be noticed as
    // well as a partial load.
    effect->setValue(0, 12.0f);
    effect->setCurrentPreset({2, "Pump Soft"});
    auto* shaper = dynamic_cast<quarnel::desktop::ShaperEffect*>(effect.get());
    const QNShaperCurve curve = shaper->customCurve();
    const std::vector<float> values = allValues();
    for (const auto& c : cases) {
        // Adds the name of the case to any failure inside the loop.
        SCOPED_TRACE(c.what);
        const std::string file = folder + "/Bad.qnpreset";
        writeFile(file, c.bytes);
        EXPECT_FALSE(presets::readPresetFile(file));
        EXPECT_FALSE(presets::applyUserPresetAt(host, file, -1));
        EXPECT_EQ(allValues(), values);
        EXPECT_EQ(effect->currentPreset().name, "Pump Soft");
        EXPECT_EQ(effect->currentPreset().number, 2);
        const QNShaperCurve now = shaper->customCurve();
        EXPECT_EQ(std::memcmp(&curve, &now, sizeof curve), 0);
    }
    EXPECT_FALSE(presets::applyUserPresetAt(host, folder + "/missing.qnpreset", -1));
    EXPECT_FALSE(presets::applyUserPresetAt(host, folder, -1)); // a folder
    // Checked once after all the cases: a refused file must be stopped before the host is called,
    // not undone afterwards.
    EXPECT_TRUE(host.applied.empty());
    EXPECT_EQ(host.reads, 0);
}

// The dictionary has no name of its own, so "Foreign" has to come from the file name. The number
// is whatever the caller passed: -3 is kept although the folder holds a single file.
TEST_F(PresetFolderTest, ADictionaryWithoutKnownKeysAppliesNothingButBecomesCurrent) {
    fs::create_directories(folder);
    plist::Dictionary foreign;
    foreign.setString("something", "else");
    writeFile(folder + "/Foreign.qnpreset", plist::toXml(plist::Value(foreign)));
    const std::vector<float> values = allValues();
    ASSERT_TRUE(presets::applyUserPresetAt(host, folder + "/Foreign.qnpreset", -3));
    EXPECT_EQ(allValues(), values);
    EXPECT_EQ(effect->currentPreset().number, -3);
    EXPECT_EQ(effect->currentPreset().name, "Foreign");
}

TEST(PresetApply, ValuesForUnsavedParametersAndViewOptionsAreIgnored) {
    class Stub : public undula::testing::StubEffect {
    public:
        Stub() : StubEffect("Stub") {
            // One parameter for each case: 1 is an ordinary saved one, 2 is not saved and 900 is a
            // view option.
            for (std::uint32_t id : {1u, 2u, 900u}) {
                quarnel::desktop::ParamSpec spec;
                spec.id = id;
                spec.key = std::string("p").append(std::to_string(id)); // GCC 12 bug 105329: no "p" + string
                spec.max = 100;
                spec.def = 5;
                spec.saved = id != 2;
                spec.view = id == 900;
                addParam(std::move(spec));
            }
        }
    } effect;
    TempFolder home("undula-presets");
    plist::Dictionary parameters;
    // The file offers 50 for all three, within their range, so a value can be dropped only because
    // of its parameter's kind.
    for (const char* id : {"1", "2", "900"})
        parameters.setFloat(id, 50.0f);
    plist::Dictionary dictionary;
    dictionary.set(quarnel::desktop::state::kParametersKey, plist::Value(std::move(parameters)));
    writeFile(home.file("p.qnpreset"), plist::toXml(plist::Value(dictionary)));
    // Neither the default 5 nor the file's 50, so both a reset and an unwanted load would show.
    effect.setValue(2, 30.0f);
    effect.setValue(900, 1.0f);
    FakeHost host(effect);
    ASSERT_TRUE(presets::applyUserPresetAt(host, home.file("p.qnpreset"), -1));
    ASSERT_EQ(host.applied.size(), 1u);
    EXPECT_EQ(host.applied[0], (ParamValues{{1, 50.0f}}));
    EXPECT_EQ(effect.value(2), 30.0f);
    EXPECT_EQ(effect.value(900), 1.0f);
}

TEST_F(PresetFolderTest, DeletingRemovesTheFileAndKeepsTheCurrentPreset) {
    ASSERT_EQ(save("Gone").status, presets::SaveResult::Status::saved);
    // The save has already asked for a frame, so the deletions are counted from here.
    const int frames = host.frames;
    EXPECT_EQ(presets::deleteQuestion("Gone"), "Delete \u00ABGone\u00BB?");
    const presets::DeleteResult result = presets::deleteUserPreset(host, folder + "/Gone.qnpreset");
    EXPECT_TRUE(result.deleted);
    EXPECT_TRUE(presets::userPresetFiles(folder).empty());
    EXPECT_EQ(effect->currentPreset().name, "Gone");
    EXPECT_EQ(host.frames, frames + 1);

    // Deleting a file that is already gone reports an error but still asks for a frame, which
    // brings the count to two.
    const presets::DeleteResult again = presets::deleteUserPreset(host, folder + "/Gone.qnpreset");
    EXPECT_FALSE(again.deleted);
    EXPECT_FALSE(again.error.empty());
    EXPECT_EQ(host.frames, frames + 2);
}

TEST_F(PresetFolderTest, NothingHappensWhileTheHostIsNotAlive) {
    // Saved while the host is alive, so that applying and deleting have a real file to leave
    // alone.
    ASSERT_EQ(save("Kept").status, presets::SaveResult::Status::saved);
    host.alive = false;
    const std::vector<float> values = allValues();
    // The same status as for a blank name, not a failure, and so no error to report.
    EXPECT_EQ(save("Other").status, presets::SaveResult::Status::nothingToSave);
    EXPECT_FALSE(presets::applyUserPresetAt(host, folder + "/Kept.qnpreset", -1));
    EXPECT_FALSE(presets::deleteUserPreset(host, folder + "/Kept.qnpreset").deleted);
    EXPECT_EQ(namesOf(presets::userPresetFiles(folder)), (std::vector<std::string>{"Kept"}));
    EXPECT_EQ(allValues(), values);
}

TEST(PresetFolder, FollowsXdgDataHome) {
    TempFolder home("undula-presets");
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    const std::unique_ptr<Effect> effect = quarnel::desktop::createEffect();
    // An expectation rather than an assertion, so a mismatch does not return early and the
    // variable is still restored.
    EXPECT_EQ(presets::userPresetFolder(*effect), (home.path() / "Audio/Presets/Quarnel/Undula").string());
    if (old != nullptr) {
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        // Unset and empty are different states of the environment, so a variable that did not
        // exist is removed again.
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
