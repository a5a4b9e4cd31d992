// The one translation unit that builds NanoVG (with fontstash and stb_truetype) from the system copy.
#include "nanovg.c"
