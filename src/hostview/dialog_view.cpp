/*
 * Lays out, edits and draws small modal dialogs without touching a window. A DialogSpec describes
 * one, and a DialogSession turns it into fixed rectangles in its constructor. Pointer and key
 * events then change the focus, the pressed button or the TextField, and the returned Outcome
 * tells the caller whether to redraw, fetch the clipboard or close; draw() only reads this state.
 * Button indices are shared by the spec, the rectangles, the focus and the chosen result, so their
 * order must stay the same throughout.
 */
#include "hostview/dialog_view.h"

#include "hostview/presets.h"
#include "nanovg.h"
#include "panels/palette.h"
#include "panels/theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quarnel::hostview {
namespace {

namespace theme = app::panels::theme;

constexpr float kPadding = 20;
constexpr float kMessageSize = 14;
constexpr float kTextSize = 12;
constexpr float kButtonHeight = 26;
constexpr float kButtonGap = 10;
constexpr float kMinWidth = 320;
constexpr float kFieldInset = 6;

// Without a context, or when the measured width is 0, each byte counts as 0.55 of the size, so
// text that isn't empty keeps a width: ten bytes at size 12 give 66.
float widthOf(NVGcontext* vg, const std::string& text, float size, bool bold) {
    if (text.empty()) return 0;
    const float w = vg != nullptr ? theme::measure(vg, text.c_str(), size, bold, 0) : 0;
    return w > 0 ? w : 0.55f * size * static_cast<float>(text.size());
}

// Height of a wrapped paragraph in `width`.
float paragraphHeight(NVGcontext* vg, const std::string& text, float size, float width) {
    if (text.empty()) return 0;
    if (vg != nullptr && nvgFindFont(vg, "sans") >= 0) {
        nvgSave(vg);
        nvgFontFace(vg, "sans");
        nvgFontSize(vg, size);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        float b[4] = {0, 0, 0, 0};
        nvgTextBoxBounds(vg, 0, 0, width, text.c_str(), nullptr, b);
        nvgRestore(vg);
        return b[3] - b[1];
    }
    // Without the font, the estimated width is divided into lines: 100 bytes at size 12 make 660,
    // which in a width of 280 is 3 lines, or 46.8 high. The lower bound of 1 on the width prevents
    // a division by zero.
    const float lines = std::ceil(widthOf(nullptr, text, size, false) / std::max(width, 1.0f));
    return std::max(1.0f, lines) * size * 1.3f;
}

NVGcolor withAlpha(NVGcolor c, float a) {
    c.a = a;
    return c;
}

const NVGcolor kDestructiveRed = nvgRGB(255, 95, 87);

// UTF-8 bytes after the first of a sequence have the top bits 10: for é, C3 and A9, the mask
// leaves C0 and 80, so only the second matches.
bool continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

// --- the text field ---

std::size_t TextField::previousBoundary(const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    if (offset == 0) return 0;
    --offset;
    while (offset > 0 && continuation(static_cast<unsigned char>(text[offset])))
        --offset;
    return offset;
}

std::size_t TextField::nextBoundary(const std::string& text, std::size_t offset) {
    if (offset >= text.size()) return text.size();
    ++offset;
    while (offset < text.size() && continuation(static_cast<unsigned char>(text[offset])))
        ++offset;
    return offset;
}

std::string TextField::clean(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            if (c == '\n' || c == '\r' || c == '\t') {
                out += ' ';
            } else if (c >= 0x20 && c != 0x7F) {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // A well-formed, shortest-form sequence of a scalar value, or nothing.
        std::size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (length == 0 || i + length > in.size()) {
            ++i;
            continue;
        }
        char32_t cp = length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto d = static_cast<unsigned char>(in[i + k]);
            if (!continuation(d)) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // The decoded value shows what the byte pattern alone doesn't: E0 80 AF gives 2F, which a
        // shorter form can hold, and D800 to DFFF are UTF-16 surrogates, not characters.
        if (ok && ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                   (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) {
            ok = false;
        }
        // C1 controls and the line and paragraph separators are no part of a one-line name.
        if (ok && cp >= 0x80 && cp <= 0x9F) ok = false;
        if (ok && (cp == 0x2028 || cp == 0x2029)) {
            out += ' ';
        } else if (ok) {
            out.append(in.substr(i, length));
        }
        // After a rejected sequence only one byte is skipped, so good text behind a bad lead byte
        // survives: E2 41 42 loses E2 and keeps AB.
        i += ok ? length : 1;
    }
    return out;
}

std::string TextField::selectedText() const {
    const std::size_t from = std::min(caret_, anchor_);
    return text_.substr(from, std::max(caret_, anchor_) - from);
}

void TextField::setText(std::string_view text) {
    text_.clear();
    // Both ends are reset before insert, which would otherwise erase a selection that lies outside
    // the emptied text.
    caret_ = anchor_ = 0;
    insert(text);
}

void TextField::eraseSelection() {
    const std::size_t from = std::min(caret_, anchor_);
    text_.erase(from, std::max(caret_, anchor_) - from);
    caret_ = anchor_ = from;
}

// Room is counted after the selection is gone, so replacing text in a full field works. If the
// limit falls inside a code point, the cut moves back to its start: with 1 byte of room, é is
// dropped whole.
void TextField::insert(std::string_view text) {
    std::string add = clean(text);
    eraseSelection();
    const std::size_t room = maxBytes_ > text_.size() ? maxBytes_ - text_.size() : 0;
    if (add.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && continuation(static_cast<unsigned char>(add[cut])))
            --cut;
        add.resize(cut);
    }
    text_.insert(caret_, add);
    caret_ += add.size();
    anchor_ = caret_;
}

void TextField::selectAll() {
    anchor_ = 0;
    caret_ = text_.size();
}

void TextField::moveTo(std::size_t offset, bool extend) {
    offset = std::min(offset, text_.size());
    // An offset in the middle of a code point goes back to its first byte, so erasing or inserting
    // there can't split a character.
    while (offset > 0 && offset < text_.size() && continuation(static_cast<unsigned char>(text_[offset])))
        --offset;
    caret_ = offset;
    if (!extend) anchor_ = caret_;
}

bool TextField::key(const KeyEvent& event) {
    using Key = KeyEvent::Key;
    switch (event.key) {
    case Key::character:
        if (event.control) {
            if (event.text == "a" || event.text == "A") {
                selectAll();
                return true;
            }
            return false;
        }
        if (event.text.empty()) return false;
        insert(event.text);
        return true;
    case Key::backspace:
        // With nothing selected, the code point before the caret becomes the selection, so one
        // erase path serves both cases. At offset 0 the anchor equals the caret and nothing is
        // removed, yet the key counts as handled.
        if (!hasSelection()) anchor_ = previousBoundary(text_, caret_);
        eraseSelection();
        return true;
    case Key::del:
        if (!hasSelection()) anchor_ = nextBoundary(text_, caret_);
        eraseSelection();
        return true;
    case Key::left:
        // A plain arrow collapses a selection to its edge on that side without a further step:
        // with 3 to 7 selected, left goes to 3 and right to 7.
        if (hasSelection() && !event.shift) {
            moveTo(std::min(caret_, anchor_), false);
        } else {
            moveTo(previousBoundary(text_, caret_), event.shift);
        }
        return true;
    case Key::right:
        if (hasSelection() && !event.shift) {
            moveTo(std::max(caret_, anchor_), false);
        } else {
            moveTo(nextBoundary(text_, caret_), event.shift);
        }
        return true;
    case Key::home:
    case Key::up:
        moveTo(0, event.shift);
        return true;
    case Key::end:
    case Key::down:
        moveTo(text_.size(), event.shift);
        return true;
    default:
        return false;
    }
}

// --- the dialogs ---

DialogSpec savePresetDialog() {
    DialogSpec spec;
    spec.message = "Save Preset";
    spec.informative = "Name of the preset";
    spec.hasField = true;
    spec.placeholder = "Preset name";
    spec.buttons = {{"Save", false}, {"Cancel", false}};
    spec.cancelButton = 1;
    return spec;
}

DialogSpec deletePresetDialog(const std::string& presetName) {
    DialogSpec spec;
    spec.message = presets::deleteQuestion(presetName);
    spec.informative = presets::kDeleteInformative;
    // Delete comes first, so Enter confirms it unless Tab has moved the focus to Cancel; Escape
    // picks index 1.
    spec.buttons = {{"Delete", true}, {"Cancel", false}};
    spec.cancelButton = 1;
    return spec;
}

DialogSpec errorAlert(const std::string& message, const std::string& details) {
    DialogSpec spec;
    spec.message = message;
    spec.informative = details;
    spec.buttons = {{"OK", false}};
    spec.cancelButton = 0;
    return spec;
}

// Computes the layout once; nothing is measured again for it later. vg is kept for offsetAt, so it
// has to stay valid while pointer events come in.
DialogSession::DialogSession(DialogSpec spec, NVGcontext* vg) : spec_(std::move(spec)), vg_(vg) {
    std::vector<float> widths;
    float buttonsWidth = 0;
    for (const DialogButton& b : spec_.buttons) {
        widths.push_back(std::max(84.0f, std::ceil(widthOf(vg, b.title, kTextSize, false)) + 28.0f));
        buttonsWidth += widths.back() + (widths.size() > 1 ? kButtonGap : 0.0f);
    }
    // The widest need wins, but the message asks for at most 520 and wraps beyond that. Without a
    // context, the save dialog needs 280 for the field, 218 for the buttons and 125 for the
    // message, so the minimum of 320 applies.
    width_ = std::max(
        {kMinWidth, spec_.fieldWidth + 2 * kPadding, buttonsWidth + 2 * kPadding,
         std::min(520.0f, std::ceil(widthOf(vg, spec_.message, kMessageSize, true)) + 2 * kPadding)});
    const float textWidth = width_ - 2 * kPadding;
    float y = kPadding + paragraphHeight(vg, spec_.message, kMessageSize, textWidth) + 6;
    y += paragraphHeight(vg, spec_.informative, kTextSize, textWidth);
    if (spec_.hasField) {
        y += 12;
        fieldRect_ = {kPadding, y, spec_.fieldWidth, spec_.fieldHeight};
        y += spec_.fieldHeight;
    }
    y += 20;
    // The first button on the right, the others to its left, as alerts do.
    float x = width_ - kPadding;
    // Rectangles are stored in the order of the spec's buttons while x runs leftwards. In that 320
    // wide dialog with two buttons of 84, Save starts at 216 and Cancel at 122.
    for (const float w : widths) {
        x -= w;
        buttons_.push_back({x, y, w, kButtonHeight});
        x -= kButtonGap;
    }
    height_ = std::ceil(y + kButtonHeight + kPadding);
}

ScreenRect DialogSession::buttonRect(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < buttons_.size()
               ? buttons_[static_cast<std::size_t>(index)]
               : ScreenRect{};
}

int DialogSession::buttonAt(float x, float y) const {
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const ScreenRect& r = buttons_[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return static_cast<int>(i);
    }
    return -1;
}

void DialogSession::finish(int button) {
    finished_ = true;
    chosen_ = button;
}

void DialogSession::cancel() {
    // Does nothing once an answer exists, so closing the window after a click can't overwrite the
    // choice.
    if (!finished_) finish(spec_.cancelButton);
}

DialogSession::Outcome DialogSession::key(const KeyEvent& event) {
    if (finished_) return Outcome::none;
    using Key = KeyEvent::Key;
    if (event.key == Key::enter) {
        finish(focus_ >= 0 ? focus_ : (spec_.buttons.empty() ? -1 : 0));
        return Outcome::finished;
    }
    if (event.key == Key::escape) {
        cancel();
        return Outcome::finished;
    }
    if (event.key == Key::tab) {
        const int count = static_cast<int>(spec_.buttons.size());
        const int first = spec_.hasField ? -1 : 0;
        if (count == 0) return Outcome::none;
        // The field takes part as -1. With a field and two buttons, Tab runs -1, 0, 1, then 2
        // wraps to -1, while Shift-Tab from -1 reaches -2 and wraps to 1. Without a field the
        // lowest position is 0.
        focus_ = focus_ + (event.shift ? -1 : 1);
        if (focus_ >= count) focus_ = first;
        if (focus_ < first) focus_ = count - 1;
        return Outcome::changed;
    }
    if (event.key == Key::character && event.text == " " && focus_ >= 0) {
        finish(focus_);
        return Outcome::finished;
    }
    if (!spec_.hasField) return Outcome::none;
    if (event.key == Key::character && event.control && (event.text == "v" || event.text == "V")) {
        return Outcome::paste;
    }
    focus_ = -1;
    return field_.key(event) ? Outcome::changed : Outcome::none;
}

// Measures each prefix that ends on a code-point boundary and keeps the nearest. With prefix
// widths 0, 7 and 14, a local position of 10 picks the 7; on a tie the earlier boundary stays.
std::size_t DialogSession::offsetAt(float x) const {
    const std::string& text = field_.text();
    const float local = x - fieldRect_.x - kFieldInset;
    std::size_t best = 0;
    float bestDistance = std::fabs(local);
    for (std::size_t at = TextField::nextBoundary(text, 0); at <= text.size();) {
        const float w = widthOf(vg_, text.substr(0, at), kTextSize, false);
        if (std::fabs(local - w) < bestDistance) {
            bestDistance = std::fabs(local - w);
            best = at;
        }
        // nextBoundary stays at the end of the text, so without this exit the loop would never
        // stop.
        if (at == text.size()) break;
        at = TextField::nextBoundary(text, at);
    }
    return best;
}

DialogSession::Outcome DialogSession::pointerPress(float x, float y) {
    if (finished_) return Outcome::none;
    // A press only marks the button; the choice falls on release. Buttons are tested before the
    // field, and a hit leaves focus and selection alone.
    pressed_ = buttonAt(x, y);
    if (pressed_ >= 0) return Outcome::changed;
    const ScreenRect& f = fieldRect_;
    if (spec_.hasField && x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height) {
        focus_ = -1;
        field_.moveTo(offsetAt(x), false);
        selecting_ = true;
        return Outcome::changed;
    }
    return Outcome::none;
}

DialogSession::Outcome DialogSession::pointerMove(float x, float) {
    if (!selecting_ || finished_) return Outcome::none;
    field_.moveTo(offsetAt(x), true);
    return Outcome::changed;
}

DialogSession::Outcome DialogSession::pointerRelease(float x, float y) {
    selecting_ = false;
    if (finished_) return Outcome::none;
    // Cleared whether or not the pointer is still on the button, so a release elsewhere drops the
    // press; that still returns changed because the button has to be drawn raised again.
    const int pressed = std::exchange(pressed_, -1);
    if (pressed >= 0 && buttonAt(x, y) == pressed) {
        finish(pressed);
        return Outcome::finished;
    }
    return pressed >= 0 ? Outcome::changed : Outcome::none;
}

void DialogSession::pasteText(std::string_view text) {
    if (finished_ || !spec_.hasField) return;
    focus_ = -1;
    field_.insert(text);
}

void DialogSession::draw(NVGcontext* vg) const {
    if (vg == nullptr) return;
    const KSTUITheme t = app::panels::kit::theme(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 0, 0, width_, height_);
    nvgFillPaint(vg, nvgLinearGradient(vg, 0, 0, 0, height_, t.backdropTop, t.backdropBottom));
    nvgFill(vg);

    const float textWidth = width_ - 2 * kPadding;
    float y = kPadding;
    const bool fonts = nvgFindFont(vg, "sans") >= 0;
    auto paragraph = [&](const std::string& text, float size, bool bold, NVGcolor colour) {
        if (text.empty() || !fonts) return;
        theme::noteText(text.c_str());
        nvgFontFace(vg, bold && nvgFindFont(vg, "sans-bold") >= 0 ? "sans-bold" : "sans");
        nvgFontSize(vg, size);
        nvgTextAlign(vg, NVG_ALIGN_LEFT | NVG_ALIGN_TOP);
        nvgFillColor(vg, colour);
        nvgTextBox(vg, kPadding, y, textWidth, text.c_str(), nullptr);
    };
    paragraph(spec_.message, kMessageSize, true, t.foreground);
    // Repeats the constructor's step, including the gap of 6, so the second paragraph starts where
    // room was reserved for it; both places must change together.
    y += paragraphHeight(vg, spec_.message, kMessageSize, textWidth) + 6;
    paragraph(spec_.informative, kTextSize, false, withAlpha(t.foreground, 0.7f));

    if (spec_.hasField) {
        const ScreenRect& f = fieldRect_;
        nvgBeginPath(vg);
        nvgRoundedRect(vg, f.x, f.y, f.width, f.height, 4);
        nvgFillColor(vg, t.surface);
        nvgFill(vg);
        nvgStrokeColor(vg, focus_ < 0 ? t.accent : withAlpha(t.foreground, 0.3f));
        nvgStrokeWidth(vg, focus_ < 0 ? 1.5f : 1.0f);
        nvgStroke(vg);

        nvgSave(vg);
        // Keeps text that slid left from spilling over the field's border; the restore below lifts
        // the clip before the buttons are drawn.
        nvgIntersectScissor(vg, f.x + 2, f.y, f.width - 4, f.height);
        const std::string& text = field_.text();
        const float caretX = widthOf(vg, text.substr(0, field_.caret()), kTextSize, false);
        // Long names slide left so the caret stays in view.
        const float shift = std::max(0.0f, caretX - (f.width - 2 * kFieldInset));
        // A 240 wide field shows 228 of text: with the caret at 300 the shift is 72, and the caret
        // lands at f.x + 234, on the right inset.
        const float x0 = f.x + kFieldInset - shift;
        const float mid = f.y + f.height * 0.5f;
        if (field_.hasSelection()) {
            const float a =
                widthOf(vg, text.substr(0, std::min(field_.caret(), field_.anchor())), kTextSize, false);
            const float b =
                widthOf(vg, text.substr(0, std::max(field_.caret(), field_.anchor())), kTextSize, false);
            nvgBeginPath(vg);
            nvgRect(vg, x0 + a, f.y + 4, b - a, f.height - 8);
            nvgFillColor(vg, withAlpha(t.accent, 0.45f));
            nvgFill(vg);
        }
        if (text.empty()) {
            theme::text(vg, spec_.placeholder.c_str(), x0, mid, kTextSize, false,
                        withAlpha(t.foreground, 0.35f), NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0);
        } else {
            theme::text(vg, text.c_str(), x0, mid, kTextSize, false, t.foreground,
                        NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, 0);
        }
        if (focus_ < 0) {
            nvgBeginPath(vg);
            nvgRect(vg, x0 + caretX, f.y + 4, 1.2f, f.height - 8);
            nvgFillColor(vg, t.foreground);
            nvgFill(vg);
        }
        nvgRestore(vg);
    }

    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const ScreenRect& r = buttons_[i];
        const DialogButton& b = spec_.buttons[i];
        const bool primary = i == 0;
        const bool down = pressed_ == static_cast<int>(i);
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x, r.y, r.width, r.height, 5);
        NVGcolor fill =
            primary ? (b.destructive ? kDestructiveRed : t.accent) : withAlpha(t.foreground, 0.12f);
        // Scales the present alpha, so the faint fill of the other buttons dims too: 0.12 becomes
        // 0.084 instead of jumping to 0.7.
        if (down) fill = withAlpha(fill, fill.a * 0.7f);
        nvgFillColor(vg, fill);
        nvgFill(vg);
        if (focus_ == static_cast<int>(i)) {
            nvgStrokeColor(vg, t.foreground);
            nvgStrokeWidth(vg, 1.5f);
            nvgStroke(vg);
        }
        const NVGcolor ink = primary ? t.ink : (b.destructive ? kDestructiveRed : t.foreground);
        theme::text(vg, b.title.c_str(), r.x + r.width * 0.5f, r.y + r.height * 0.5f + 0.5f, kTextSize,
                    primary, ink, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, 0);
    }
}

} // namespace quarnel::hostview
