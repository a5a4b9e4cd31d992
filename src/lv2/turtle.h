#pragma once

// The bundle's Turtle, written from the effect's parameter table at build time: manifest.ttl names the
// plug-in and its files, undula.ttl describes it (ports with ranges, units and list texts, features,
// extensions). A host reads only these files before it loads the binary, so they must match the code
// exactly; generating them is what guarantees it.

#include "desktop/effect.h"

#include <string>

namespace quarnel::lv2 {

// [main thread] the manifest: the plug-in's URI, its binary and its description file, the editor, and
// each of the effect's factory presets (described in presets.ttl)
std::string manifestTurtle(const desktop::Effect& effect);

// [main thread] the factory presets as LV2 presets: a label and every parameter port's value, so a host's
// own preset list (and a host without our editor) offers them
std::string presetsTurtle(const desktop::Effect& effect);

// [any thread] the URI of the factory preset called `name`
std::string presetUri(const std::string& name);

// [main thread] the plug-in's description, ports in portLayout order
std::string pluginTurtle(const desktop::Effect& effect);

// [main thread] the editor's description: its features and the interfaces it offers (ui_turtle.cpp)
std::string uiTurtle();

// [any thread] a number as a Turtle literal that reads back as the same float ("0.05", "100.0")
std::string turtleNumber(float value);

// [any thread] a Turtle string literal with quotes and backslashes escaped
std::string turtleString(const std::string& text);

} // namespace quarnel::lv2
