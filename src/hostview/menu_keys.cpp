/*
 * Turns an X11 key symbol and the Shift and Control state into the key event that menus and
 * dialogs handle. Named keys are matched first; whatever remains is tried as a character, reduced
 * to a code point and stored as UTF-8 text. A symbol that fits neither gives no event.
 */
#include "hostview/menu_keys.h"

#include <string>

namespace quarnel::hostview {
namespace {

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9. It does not check its input;
// the caller keeps surrogates and values above 0x10FFFF away.
std::string utf8(char32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

} // namespace

std::optional<KeyEvent> keyEventForKeysym(std::uint32_t keysym, bool shift, bool control) {
    using Key = KeyEvent::Key;
    KeyEvent event;
    event.shift = shift;
    event.control = control;
    switch (keysym) {
    case 0xFF52: // Up
    case 0xFF97: // KP_Up
        event.key = Key::up;
        return event;
    case 0xFF54: // Down
    case 0xFF99: // KP_Down
        event.key = Key::down;
        return event;
    case 0xFF51: // Left
    case 0xFF96: // KP_Left
        event.key = Key::left;
        return event;
    case 0xFF53: // Right
    case 0xFF98: // KP_Right
        event.key = Key::right;
        return event;
    case 0xFF50: // Home
    case 0xFF95: // KP_Home
        event.key = Key::home;
        return event;
    case 0xFF57: // End
    case 0xFF9C: // KP_End
        event.key = Key::end;
        return event;
    case 0xFF55: // Prior
    case 0xFF9A: // KP_Prior
        event.key = Key::pageUp;
        return event;
    case 0xFF56: // Next
    case 0xFF9B: // KP_Next
        event.key = Key::pageDown;
        return event;
    case 0xFF0D: // Return
    case 0xFF8D: // KP_Enter
        event.key = Key::enter;
        return event;
    case 0xFF1B: // Escape
        event.key = Key::escape;
        return event;
    case 0xFF09: // Tab
        event.key = Key::tab;
        return event;
    case 0xFE20: // ISO_Left_Tab: Shift-Tab on most layouts
        event.key = Key::tab;
        // Set whatever the caller passed, since the symbol itself already stands for the shifted
        // key.
        event.shift = true;
        return event;
    case 0xFF08: // BackSpace
        event.key = Key::backspace;
        return event;
    case 0xFFFF: // Delete
    case 0xFF9F: // KP_Delete
        event.key = Key::del;
        return event;
    default:
        break;
    }
    char32_t cp = 0;
    // The gap from 0x7F to 0x9F holds control characters, which must not end up as text.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        cp = keysym; // Latin-1 symbols are their code points
    } else if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
        // 0x010020AC gives 0x20AC, the euro sign.
        cp = keysym - 0x01000000;
        // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;
    } else if (keysym >= 0xFFB0 && keysym <= 0xFFB9) {
        // 0xFFB5 gives '5', so a keypad digit yields the same text as the one in the main row.
        cp = U'0' + (keysym - 0xFFB0); // the keypad's digits
    } else {
        return std::nullopt;
    }
    event.key = Key::character;
    event.text = utf8(cp);
    return event;
}

} // namespace quarnel::hostview
