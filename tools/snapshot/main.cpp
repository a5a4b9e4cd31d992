/*
 * Command-line front end: it turns the arguments into options, has the editor rendered offscreen
 * and writes the canvas as a PNG. Exit status 2 means an unusable command line, 1 a failed render
 * or write. A help flag anywhere in the list wins over errors elsewhere in it.
 */
#include "snapshot/snapshot.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(quarnel::tools::snapshotUsage(), stdout);
            return 0;
        }
    }
    quarnel::tools::SnapshotOptions options;
    std::string error;
    if (!quarnel::tools::parseSnapshotArgs(args, options, error)) {
        std::fprintf(stderr, "undula-snapshot: %s\n%s", error.c_str(), quarnel::tools::snapshotUsage());
        return 2;
    }
    std::unique_ptr<quarnel::platform::OffscreenCanvas> canvas;
    try {
        canvas = quarnel::tools::renderSnapshot(options, error);
    } catch (const std::exception& e) {
        // A throw leaves canvas null, so exceptions share the null-result report below.
        error = e.what();
    }
    if (!canvas) {
        std::fprintf(stderr, "undula-snapshot: %s\n", error.c_str());
        return 1;
    }
    if (!canvas->writePng(options.output, &error)) {
        std::fprintf(stderr, "undula-snapshot: cannot write %s: %s\n", options.output.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
