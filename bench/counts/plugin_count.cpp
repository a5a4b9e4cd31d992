// The plug-in's instructions per block through the binary interface, counted by callgrind rather than
// timed: the bundle loaded as a DAW loads it, blocks of the plug-in benchmark's shape (a rolling transport,
// one depth automation point a block, no editor) after one second of warm-up. "lv2" runs the LV2 instance
// through its descriptor on the same work (the depth port moving every block), "kernel" the bare kernel,
// so each adapter differs from it by its own share. The "-still" modes run the same blocks without the
// automation (no point, the port not moving, no parameter change): the fixed cost of a block alone. A run
// of N blocks less a run of none, over N, is one block's cost; scripts/kernel-instructions.sh prints the
// usual cases.
//
//   undula-plugin-count <frames> <plugin|lv2|kernel>[-still] <blocks>

#include "block_pair.h"
#include "plugin_blocks.h"
#include "plugin_lv2_blocks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    using namespace quarnel::bench;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <frames> <plugin|lv2|kernel> <blocks>\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    std::string mode = argv[2];
    const bool still = mode.ends_with("-still");
    if (still) mode.resize(mode.size() - 6);
    const bool plugin = mode == "plugin";
    const long blocks = std::atol(argv[3]);
    if (frames < 1 || frames > kMaxFrames || blocks < 0) return 2;
    if (mode == "lv2") {
        Lv2Blocks lv2(static_cast<std::uint32_t>(frames), false, !still);
        if (!lv2.ready()) {
            std::fprintf(stderr, "the LV2 instance could not be made\n");
            return 1;
        }
        for (long b = -blocksPerSecond(frames); b < blocks; ++b)
            lv2.run();
        return 0;
    }
    if (!plugin && still) {
        // KernelBlocks without its parameter change.
        quarnel::shaper::Kernel kernel;
        kernel.prepare(kRate, 2, frames);
        kernel.setTapsOnDemand(true);
        Signal signal;
        const float* in[2] = {signal.left.data(), signal.right.data()};
        float* out[2] = {signal.outLeft.data(), signal.outRight.data()};
        double quarters = 0.0;
        for (long b = -blocksPerSecond(frames); b < blocks; ++b) {
            kernel.setHostTiming(true, quarters, 120.0, true);
            kernel.process(in, out, 2, frames);
            quarters += frames / kRate * 2.0;
            benchmark::DoNotOptimize(signal.outLeft.data());
        }
        return 0;
    }
    if (!plugin) {
        KernelBlocks kernel(frames);
        for (long b = -blocksPerSecond(frames); b < blocks; ++b)
            kernel.run();
        return 0;
    }
    std::string error;
    auto blocksOf = PluginBlocks::open(frames, false, error, !still);
    if (!blocksOf) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (long b = -blocksPerSecond(frames); b < blocks; ++b)
        blocksOf->run();
    return 0;
}
