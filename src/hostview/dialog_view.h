#pragma once

// Our own drawn dialogs for window systems without a dialog service a plug-in can use inside a host
// (X11): the "Save Preset" name dialog with its text field, the delete confirmation and the error alerts.
// Everything here is independent of windows: a back end shows a DialogSession in a small modal window of
// its own, feeds it pointer and key events in the window's points and draws it with draw().

#include "hostview/menu_view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct NVGcontext;

namespace quarnel::hostview {

// One line of editable UTF-8 text with a caret and a selection. Positions are byte offsets that always
// sit on code-point boundaries; what is inserted is cleaned first (malformed UTF-8 and control
// characters dropped, line breaks and tabs made spaces).
class TextField {
public:
    explicit TextField(std::size_t maxBytes = 1000) : maxBytes_(maxBytes) {}

    // [main thread]
    const std::string& text() const { return text_; }
    std::size_t caret() const { return caret_; }
    std::size_t anchor() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    std::string selectedText() const;

    // [main thread] Replaces the text; the caret goes to its end.
    void setText(std::string_view text);
    // [main thread] Replaces the selection (or inserts at the caret); what does not fit in maxBytes is cut
    // at a code-point boundary.
    void insert(std::string_view text);
    // [main thread]
    void selectAll();
    // [main thread] Moves the caret to a byte offset (snapped back to a code-point boundary); with
    // `extend` the selection's other end stays.
    void moveTo(std::size_t offset, bool extend);

    // [main thread] The editing keys: characters, backspace, delete, left and right (by code point),
    // home and end, with shift extending the selection, and Control-A. True when handled.
    bool key(const KeyEvent& event);

    // [any thread] The start of the code point before / after a byte offset.
    static std::size_t previousBoundary(const std::string& text, std::size_t offset);
    static std::size_t nextBoundary(const std::string& text, std::size_t offset);
    // [any thread] Valid UTF-8 without control characters; line breaks and tabs become spaces.
    static std::string clean(std::string_view text);

private:
    void eraseSelection();

    std::string text_;
    std::size_t caret_ = 0;
    std::size_t anchor_ = 0;
    std::size_t maxBytes_;
};

struct DialogButton {
    std::string title;
    bool destructive = false; // drawn in red
};

struct DialogSpec {
    std::string message;     // bold first line
    std::string informative; // smaller text below
    bool hasField = false;
    std::string placeholder;
    float fieldWidth = 240;
    float fieldHeight = 24;
    std::vector<DialogButton> buttons; // buttons[0] answers Enter
    int cancelButton = -1;             // answers Escape (-1: Escape closes with no button)
};

// [any thread] The dialogs of the user presets, with their texts.
DialogSpec savePresetDialog();
DialogSpec deletePresetDialog(const std::string& presetName);
// [any thread] An error alert: the message and, below it, what went wrong.
DialogSpec errorAlert(const std::string& message, const std::string& details);

class DialogSession {
public:
    enum class Outcome : std::uint8_t { none, changed, paste, finished };

    // [main thread] vg measures texts (null: estimates).
    DialogSession(DialogSpec spec, NVGcontext* vg);

    // [main thread] The dialog's size in points (the window's size).
    float width() const { return width_; }
    float height() const { return height_; }
    const DialogSpec& spec() const { return spec_; }
    TextField& field() { return field_; }
    const TextField& field() const { return field_; }

    // [main thread] Keys: Enter answers the first button, Escape the cancel button, Tab moves the focus
    // between the field and the buttons; the rest edits the field. Outcome::paste asks the back end for
    // the clipboard's text, which it hands to pasteText.
    Outcome key(const KeyEvent& event);
    // [main thread] Pointer in the dialog's points.
    Outcome pointerPress(float x, float y);
    Outcome pointerMove(float x, float y);
    Outcome pointerRelease(float x, float y);
    // [main thread]
    void pasteText(std::string_view text);
    // [main thread] Closes as if the cancel button (or nothing) was chosen.
    void cancel();

    // [main thread] Once finished: the index of the chosen button; the cancel button (or -1 when there is
    // none) after Escape or cancel().
    bool finished() const { return finished_; }
    int chosen() const { return chosen_; }

    // [main thread] The rectangle of a button, and of the text field, in the dialog's points.
    ScreenRect buttonRect(int index) const;
    ScreenRect fieldRect() const { return fieldRect_; }

    // [main thread] Draws the whole dialog at (0, 0) in the editor's theme.
    void draw(NVGcontext* vg) const;

private:
    int buttonAt(float x, float y) const;
    void finish(int button);
    std::size_t offsetAt(float x) const;

    DialogSpec spec_;
    NVGcontext* vg_;
    TextField field_;
    float width_ = 0;
    float height_ = 0;
    ScreenRect fieldRect_;
    std::vector<ScreenRect> buttons_;
    int focus_ = -1;   // -1 the field (or nothing), else a button
    int pressed_ = -1; // button under a press
    bool selecting_ = false;
    bool finished_ = false;
    int chosen_ = -1;
};

} // namespace quarnel::hostview
