// NanoVG's OpenGL 3 back end from the system copy, in its own translation unit so its warnings stay off.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#define NANOVG_GL3_IMPLEMENTATION 1
#include "nanovg.h"
#include "nanovg_gl.h"
