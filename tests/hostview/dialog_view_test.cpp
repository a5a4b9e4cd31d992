/*
 * Drives the preset dialogs through their logic and drawing without a window. A spec holds the
 * texts and buttons; DialogSession takes it, receives key and pointer events, edits its TextField
 * with them, and ends with chosen() holding an index into the spec's buttons. Behaviour tests pass
 * a null drawing context, while the drawing tests use a recording canvas and look up the texts and
 * fills it noted.
 */
#include "hostview/dialog_view.h"
#include "hostview/presets.h"
#include "panels/theme.h"
#include "platform/nanovg/record/recording_canvas.h"
#include "platform/offscreen/test_fonts.h"
#include "support/noted_texts.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using quarnel::hostview::DialogSession;
using quarnel::hostview::KeyEvent;
using quarnel::hostview::TextField;
using Key = KeyEvent::Key;

KeyEvent k(Key key, bool shift = false) {
    KeyEvent e;
    e.key = key;
    e.shift = shift;
    return e;
}

// With control set, the text is a shortcut: a selects everything and v asks for a paste, while q
// leaves the field as it was.
KeyEvent t(const std::string& text, bool control = false) {
    KeyEvent e;
    e.text = text;
    e.control = control;
    return e;
}

// Caret values are byte offsets, though movement and deletion go by code point. The characters of
// "aé€" take 1, 2 and 3 bytes, so backspace at 6 removes three bytes and leaves the caret at 3;
// one step right over the four-byte emoji gives 4.
TEST(TextFieldEditing, KeySequences) {
    struct Case {
        const char* what;
        std::vector<KeyEvent> keys;
        std::string text;
        std::size_t caret;
        std::string selected;
    };
    // A plain arrow over a selection goes to its edge, not one step from the caret: after
    // shift-home in abcd the caret is at 0, yet right lands on 4, the end of the selection,
    // instead of 1.
    const Case cases[] = {
        {"typing", {t("a"), t("b"), t("c")}, "abc", 3, ""},
        {"backspace after moving left",
         {t("abc"), k(Key::left), k(Key::left), k(Key::backspace)},
         "bc",
         0,
         ""},
        {"delete at the caret", {t("abc"), k(Key::home), k(Key::del)}, "bc", 0, ""},
        {"backspace at the start does nothing", {t("ab"), k(Key::home), k(Key::backspace)}, "ab", 0, ""},
        {"delete at the end does nothing", {t("ab"), k(Key::del)}, "ab", 2, ""},
        {"backspace takes a whole code point", {t("a\u00E9\u20AC"), k(Key::backspace)}, "a\u00E9", 3, ""},
        {"arrows step over code points",
         {t("\U0001F600x"), k(Key::home), k(Key::right)},
         "\U0001F600x",
         4,
         ""},
        {"shift extends, typing replaces",
         {t("hello"), k(Key::left, true), k(Key::left, true), t("p!")},
         "help!",
         5,
         ""},
        {"shift-home selects to the start", {t("name"), k(Key::home, true)}, "name", 0, "name"},
        {"select all then delete", {t("name"), t("a", true), k(Key::del)}, "", 0, ""},
        {"left collapses a selection to its start", {t("abcd"), t("a", true), k(Key::left)}, "abcd", 0, ""},
        {"right collapses a selection to its end",
         {t("abcd"), k(Key::home, true), k(Key::right)},
         "abcd",
         4,
         ""},
        {"end moves to the end", {t("abcd"), k(Key::home), k(Key::end)}, "abcd", 4, ""},
        {"other control keys type nothing", {t("x"), t("q", true)}, "x", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextField field;
        for (const KeyEvent& e : c.keys)
            field.key(e);
        EXPECT_EQ(field.text(), c.text);
        EXPECT_EQ(field.caret(), c.caret);
        EXPECT_EQ(field.selectedText(), c.selected);
    }
}

// Line breaks, tabs and U+2028 turn into a space apiece, so \r\n gives two. Other control
// characters and bytes that are not valid UTF-8 vanish without a replacement character.
TEST(TextFieldEditing, InsertedTextIsCleaned) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The NUL case states its length, 8, because a string built from the bare literal would end at
    // the NUL and test only "nul".
    const Case cases[] = {
        {"line\nbreak\r\ntab\tend", "line break  tab end"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"bell\x07 del\x7F", "bell del"},
        {"bad \xFF\xFE bytes", "bad  bytes"},
        {"cut \xE2\x82", "cut "},
        {"overlong \xC0\xAF slash", "overlong  slash"},
        {"surrogate \xED\xA0\x80 half", "surrogate  half"},
        {"c1 \xC2\x85 control", "c1  control"},
        {"sep\u2028arator", "sep arator"},
        {"\u00DCml\u00E4ut \U0001F3B5", "\u00DCml\u00E4ut \U0001F3B5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextField::clean(c.in), c.out);
}

TEST(TextFieldEditing, ALimitCutsAtACodePoint) {
    TextField field(5);
    field.insert("ab\u20AC\u20AC"); // 2 + 3 + 3 bytes: the second euro sign does not fit
    EXPECT_EQ(field.text(), "ab\u20AC");
    field.insert("xyz");
    EXPECT_EQ(field.text(), "ab\u20AC");
    field.moveTo(3, false); // inside the euro sign: snapped back to its start
    EXPECT_EQ(field.caret(), 2u);
}

TEST(SavePresetDialog, EnterSavesTheTypedNameEscapeCancels) {
    DialogSession d(quarnel::hostview::savePresetDialog(), nullptr);
    EXPECT_EQ(d.spec().message, "Save Preset");
    EXPECT_EQ(d.spec().informative, "Name of the preset");
    EXPECT_EQ(d.spec().placeholder, "Preset name");
    EXPECT_FLOAT_EQ(d.fieldRect().width, 240);
    EXPECT_FLOAT_EQ(d.fieldRect().height, 24);
    ASSERT_EQ(d.spec().buttons.size(), 2u);
    EXPECT_EQ(d.spec().buttons[0].title, "Save");
    EXPECT_EQ(d.spec().buttons[1].title, "Cancel");

    for (const char* c : {"B", "e", "a", "t", " ", "2"})
        d.key(t(c));
    // Control-V inserts nothing itself: the session answers paste, and its caller must hand the
    // clipboard text to pasteText. That text is cleaned too, so the line break becomes a space
    // next to the existing one, which is why two spaces follow the 2.
    EXPECT_EQ(d.key(t("v", true)), DialogSession::Outcome::paste);
    d.pasteText("\n pasted");
    EXPECT_EQ(d.field().text(), "Beat 2  pasted");
    EXPECT_FALSE(d.finished());
    EXPECT_EQ(d.key(k(Key::enter)), DialogSession::Outcome::finished);
    EXPECT_TRUE(d.finished());
    EXPECT_EQ(d.chosen(), 0);
    EXPECT_EQ(quarnel::hostview::presets::presetName(d.field().text()).value_or(""), "Beat 2  pasted");
    EXPECT_EQ(d.key(t("x")), DialogSession::Outcome::none); // finished: no more editing

    // Escape finishes with the index of Cancel, so a caller must look at chosen() before using the
    // typed text.
    DialogSession cancelled(quarnel::hostview::savePresetDialog(), nullptr);
    cancelled.key(t("x"));
    cancelled.key(k(Key::escape));
    EXPECT_EQ(cancelled.chosen(), 1);
}

TEST(SavePresetDialog, ButtonsByPointerAndByTab) {
    DialogSession d(quarnel::hostview::savePresetDialog(), nullptr);
    const auto cancel = d.buttonRect(1);
    const auto save = d.buttonRect(0);
    EXPECT_LT(cancel.x + cancel.width, save.x); // the first button on the right
    EXPECT_LE(save.x + save.width, d.width());
    EXPECT_LE(save.y + save.height, d.height());
    // A press that leaves the button before the release chooses nothing.
    d.pointerPress(save.x + 5, save.y + 5);
    d.pointerRelease(5, 5);
    EXPECT_FALSE(d.finished());
    d.pointerPress(cancel.x + 5, cancel.y + 5);
    EXPECT_EQ(d.pointerRelease(cancel.x + 6, cancel.y + 6), DialogSession::Outcome::finished);
    EXPECT_EQ(d.chosen(), 1);

    // Once Tab has moved the focus, Enter presses the focused button instead of Save, which it
    // chose while the user was still typing.
    DialogSession tabbed(quarnel::hostview::savePresetDialog(), nullptr);
    tabbed.key(k(Key::tab));
    tabbed.key(k(Key::tab));
    tabbed.key(k(Key::enter)); // focus on Cancel
    EXPECT_EQ(tabbed.chosen(), 1);
}

TEST(PresetAlerts, TheirTexts) {
    const auto remove = quarnel::hostview::deletePresetDialog("Mine");
    EXPECT_EQ(remove.message, "Delete \u00ABMine\u00BB?");
    EXPECT_EQ(remove.informative, "The preset is removed from every app that uses this plugin.");
    ASSERT_EQ(remove.buttons.size(), 2u);
    EXPECT_EQ(remove.buttons[0].title, "Delete");
    EXPECT_TRUE(remove.buttons[0].destructive);
    EXPECT_EQ(remove.buttons[1].title, "Cancel");
    EXPECT_FALSE(remove.buttons[1].destructive);
    EXPECT_FALSE(remove.hasField);

    const auto failed =
        quarnel::hostview::errorAlert(quarnel::hostview::presets::kSaveFailedMessage, "Permission denied");
    EXPECT_EQ(failed.message, "The preset could not be saved.");
    EXPECT_EQ(failed.informative, "Permission denied");
    // Escape gives 0 here but 1 in the save dialog, so no fixed index means "cancelled" for every
    // dialog.
    DialogSession d(failed, nullptr);
    d.key(k(Key::escape));
    EXPECT_EQ(d.chosen(), 0);
}

// Gives the drawing tests a canvas with fonts and noted texts. Noting is stopped without naming a
// canvas, so it is state that outlives a single call; TearDown ends it while the canvas member
// still exists, as members are destroyed only afterwards.
class DialogDrawing : public ::testing::Test {
protected:
    quarnel::platform::RecordingCanvas canvas;
    void SetUp() override {
        ASSERT_TRUE(quarnel::platform::registerTestFonts(canvas.vg()));
        undula::testing::noteTextsOn(canvas);
    }
    void TearDown() override { undula::testing::stopNotingTexts(); }
};

TEST_F(DialogDrawing, TheDeleteConfirmationHasItsRedButton) {
    DialogSession d(quarnel::hostview::deletePresetDialog("Beat 2"), canvas.vg());
    canvas.beginFrame(d.width(), d.height(), 2.0f);
    d.draw(canvas.vg());
    canvas.endFrame();
    for (const char* text :
         {"Delete \u00ABBeat 2\u00BB?", "The preset is removed from every app that uses this plugin.",
          "Delete", "Cancel"}) {
        EXPECT_NE(canvas.findText(text), nullptr) << text;
    }
    const auto r = d.buttonRect(0);
    // The probe sits 4 units inside the left edge and takes the topmost fill, so the background
    // behind the button does not count. The loose limits below ask for red without fixing the
    // shade.
    const auto* fill = canvas.topFillAt(r.x + 4, r.y + r.height * 0.5f);
    ASSERT_NE(fill, nullptr);
    EXPECT_GT(fill->colour().r, 0.9f);
    EXPECT_LT(fill->colour().g, 0.5f);
}

TEST_F(DialogDrawing, TheFieldShowsPlaceholderThenTextCaretAndSelection) {
    DialogSession d(quarnel::hostview::savePresetDialog(), canvas.vg());
    canvas.beginFrame(d.width(), d.height());
    d.draw(canvas.vg());
    canvas.endFrame();
    EXPECT_NE(canvas.findText("Preset name"), nullptr);
    EXPECT_NE(canvas.findText("Save Preset"), nullptr);

    d.key(t("Pump"));
    d.key(k(Key::left, true));
    canvas.clear();
    canvas.beginFrame(d.width(), d.height());
    d.draw(canvas.vg());
    canvas.endFrame();
    EXPECT_EQ(canvas.findText("Preset name"), nullptr);
    EXPECT_NE(canvas.findText("Pump"), nullptr);
    const KSTUITheme theme = quarnel::app::panels::kit::theme(canvas.vg());
    const auto f = d.fieldRect();
    // The selection covers the "p" at the end and nothing at the start of the text.
    const float end = f.x + 6 + quarnel::app::panels::theme::measure(canvas.vg(), "Pump", 12, false, 0);
    // end is the right edge of the text: 6 units of inset plus the width of "Pump" at size 12. The
    // probes lie 2 units inside the text at either side, at end - 2 and f.x + 8; only the last "p"
    // was selected by shift-left.
    bool selectionAtEnd = false;
    bool selectionAtStart = false;
    for (const auto* fill : canvas.fills()) {
        // The selection's opacity is not fixed here: the fill's own alpha is copied in, so that
        // only red, green and blue are compared. The 0.6 limit then leaves out stronger fills in
        // the same accent colour.
        NVGcolor selection = theme.accent;
        selection.a = fill->colour().a;
        if (!quarnel::platform::sameColour(fill->colour(), selection, 0.01f) || fill->colour().a > 0.6f)
            continue;
        if (fill->covers(end - 2, f.y + f.height * 0.5f)) selectionAtEnd = true;
        if (fill->covers(f.x + 8, f.y + f.height * 0.5f)) selectionAtStart = true;
    }
    EXPECT_TRUE(selectionAtEnd);
    EXPECT_FALSE(selectionAtStart);

    // A click in the field puts the caret at the nearest boundary.
    d.pointerPress(f.x + 6, f.y + 5);
    d.pointerRelease(f.x + 6, f.y + 5);
    EXPECT_EQ(d.field().caret(), 0u);
    EXPECT_FALSE(d.field().hasSelection());
    d.pointerPress(end + 30, f.y + 5);
    EXPECT_EQ(d.field().caret(), 4u);
    // The press at end + 30 is still held, so this move is a drag: it runs from offset 4 to the
    // field's left edge, before the text begins, and takes in the whole word.
    d.pointerMove(f.x, f.y + 5);
    EXPECT_EQ(d.field().selectedText(), "Pump");
}

} // namespace
