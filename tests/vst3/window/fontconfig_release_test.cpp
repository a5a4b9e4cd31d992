// The editors these tests open load their fonts through fontconfig: released at exit.
#include "support/fontconfig_release.h"
