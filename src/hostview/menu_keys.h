#pragma once

// X11 key symbols as the menus and dialogs see them. Kept apart from any X library so the mapping can be
// tested without a display; the X11 back end looks the symbol up (keycode and modifier state) and hands
// it here.

#include "hostview/menu_view.h"

#include <cstdint>
#include <optional>

namespace quarnel::hostview {

// [any thread] The key event of an X11 key symbol, or nothing for keys the menus ignore (modifiers,
// function keys, dead keys). Characters carry their UTF-8: Latin-1 symbols and the Unicode range
// 0x01000000 + code point; Control held with a letter gives that letter with `control` set.
std::optional<KeyEvent> keyEventForKeysym(std::uint32_t keysym, bool shift, bool control);

} // namespace quarnel::hostview
