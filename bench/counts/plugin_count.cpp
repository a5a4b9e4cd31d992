// The plug-in's instructions per block through the binary interface, counted by callgrind rather than
// timed: the bundle loaded as a DAW loads it, blocks of the plug-in benchmark's shape (a rolling transport,
// one depth automation point a block, no editor) after one second of warm-up. "kernel" runs the bare
// kernel on the same work instead, so the two differ by the adapter's share. A run of N blocks less a run
// of none, over N, is one block's cost; scripts/kernel-instructions.sh prints the usual cases.
//
//   undula-plugin-count <frames> <plugin|kernel> <blocks>

#include "block_pair.h"
#include "plugin_blocks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    using namespace quarnel::bench;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <frames> <plugin|kernel> <blocks>\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const bool plugin = std::strcmp(argv[2], "plugin") == 0;
    const long blocks = std::atol(argv[3]);
    if (frames < 1 || frames > kMaxFrames || blocks < 0) return 2;
    if (!plugin) {
        KernelBlocks kernel(frames);
        for (long b = -blocksPerSecond(frames); b < blocks; ++b)
            kernel.run();
        return 0;
    }
    std::string error;
    auto blocksOf = PluginBlocks::open(frames, false, error);
    if (!blocksOf) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (long b = -blocksPerSecond(frames); b < blocks; ++b)
        blocksOf->run();
    return 0;
}
