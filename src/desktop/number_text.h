#pragma once

// Numbers as text that read the same in every process. A host may set a locale whose decimal point is a
// comma (Qt and Gtk hosts set the user's), and printf and strtod follow it; these never do.

#include <string>

namespace quarnel::desktop {

// [any thread] `value` with `decimals` digits after a '.', rounded as printf's "%.*f" rounds in the C
// locale; "nan" and "inf" (with a sign where there is one) for values that are not finite.
std::string fixedText(double value, int decimals);

} // namespace quarnel::desktop
