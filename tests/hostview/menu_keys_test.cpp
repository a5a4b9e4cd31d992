/*
 * Runs a table of X11 key symbols through keyEventForKeysym and compares the key, text and shift
 * flag that come back. Symbols that a menu has no use for must give an empty optional, so the
 * table holds those as well. A separate check covers the control flag.
 */
#include "hostview/menu_keys.h"

#include <gtest/gtest.h>

namespace {

using quarnel::hostview::KeyEvent;
using quarnel::hostview::keyEventForKeysym;
using Key = KeyEvent::Key;

TEST(MenuKeys, X11KeySymbols) {
    struct Case {
        std::uint32_t keysym;
        bool shift;
        std::optional<Key> key;
        const char* text;
        bool shifted;
    };
    // Keypad symbols must act like their main-block twins: 0xFF99 is down, 0xFF8D is enter and
    // 0xFFB7 types "7". Symbols from 0x01000000 up carry a Unicode code point in the low bits, so
    // 0x010020AC gives U+20AC as UTF-8.
    const Case cases[] = {
        {0xFF52, false, Key::up, "", false},
        {0xFF54, false, Key::down, "", false},
        {0xFF99, false, Key::down, "", false},
        {0xFF51, true, Key::left, "", true},
        {0xFF53, false, Key::right, "", false},
        {0xFF50, true, Key::home, "", true},
        {0xFF57, false, Key::end, "", false},
        {0xFF55, false, Key::pageUp, "", false},
        {0xFF56, false, Key::pageDown, "", false},
        {0xFF0D, false, Key::enter, "", false},
        {0xFF8D, false, Key::enter, "", false},
        {0xFF1B, false, Key::escape, "", false},
        {0xFF09, false, Key::tab, "", false},
        {0xFE20, false, Key::tab, "", true},
        {0xFF08, false, Key::backspace, "", false},
        {0xFFFF, false, Key::del, "", false},
        {0x61, false, Key::character, "a", false},
        {0x42, true, Key::character, "B", true},
        {0x20, false, Key::character, " ", false},
        {0xE9, false, Key::character, "\u00E9", false},
        {0x010020AC, false, Key::character, "\u20AC", false},
        {0x0101F3B5, false, Key::character, "\U0001F3B5", false},
        {0xFFB7, false, Key::character, "7", false},
        {0xFFE1, true, std::nullopt, "", false},      // Shift_L
        {0xFFBE, false, std::nullopt, "", false},     // F1
        {0xFE51, false, std::nullopt, "", false},     // dead_acute
        {0x0100D800, false, std::nullopt, "", false}, // a lone surrogate
    };
    for (const Case& c : cases) {
        const std::optional<KeyEvent> event = keyEventForKeysym(c.keysym, c.shift, false);
        ASSERT_EQ(event.has_value(), c.key.has_value()) << std::hex << c.keysym;
        // An expected empty result ends here, because there is no event to dereference below.
        if (!event) continue;
        EXPECT_EQ(event->key, *c.key) << std::hex << c.keysym;
        EXPECT_EQ(event->text, c.text) << std::hex << c.keysym;
        // The expected flag is a column of its own because 0xFE20, the back-tab symbol, reports
        // shift although the call passed false.
        EXPECT_EQ(event->shift, c.shifted) << std::hex << c.keysym;
    }
    // With control held the letter still arrives as text, which lets a paste shortcut be told by
    // its "v".
    const std::optional<KeyEvent> paste = keyEventForKeysym(0x76, false, true);
    ASSERT_TRUE(paste);
    EXPECT_TRUE(paste->control);
    EXPECT_EQ(paste->text, "v");
}

} // namespace
