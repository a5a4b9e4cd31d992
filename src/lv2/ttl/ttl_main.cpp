// undula-lv2-ttl: writes the bundle's Turtle (manifest, plug-in, editor, factory presets) into a folder, from
// the effect's own parameter table, so the Turtle a host reads is always the one the binary was built with.

#include "desktop/shaper_effect.h"
#include "lv2/turtle.h"
#include "lv2/uris.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "undula-lv2-ttl: cannot write '%s'\n", path.c_str());
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: undula-lv2-ttl BUNDLE_FOLDER\n");
        return 2;
    }
    try {
        const std::string folder = argv[1];
        const auto effect = quarnel::desktop::createEffect();
        effect->setReceivesMIDI(true);
        const bool ok =
            writeFile(folder + "/manifest.ttl", quarnel::lv2::manifestTurtle(*effect)) &&
            writeFile(folder + "/" + quarnel::lv2::kPluginTurtleName, quarnel::lv2::pluginTurtle(*effect)) &&
            writeFile(folder + "/" + quarnel::lv2::kUiTurtleName, quarnel::lv2::uiTurtle()) &&
            writeFile(folder + "/" + quarnel::lv2::kPresetsTurtleName, quarnel::lv2::presetsTurtle(*effect));
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "undula-lv2-ttl: %s\n", e.what());
        return 1;
    }
}
