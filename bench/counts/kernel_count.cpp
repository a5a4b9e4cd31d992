// The kernel's instructions per block, counted by callgrind rather than timed: the session of the kernel
// benchmark ("Duck", 2 ms smoothing, 128 BPM, host timing set before every block) for a given number of
// blocks after one second of warm-up. A run of N blocks less a run of none, over N, is one block's cost,
// free of the machine's timing noise; scripts/kernel-instructions.sh prints the usual cases.
//
//   undula-kernel-count <frames> <settled|moving|taps> <blocks> [trigger mode 0-5]

#include "shaper/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    using quarnel::shaper::Kernel;
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <frames> <settled|moving|taps> <blocks> [trigger 0-5]\n", argv[0]);
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const char* mode = argv[2];
    const long blocks = std::atol(argv[3]);
    const int trigger = argc > 4 ? std::atoi(argv[4]) : 0;
    if (frames < 1 || frames > 1 << 16 || blocks < 0 || trigger < 0 || trigger > 5) return 2;
    const bool moving = std::strcmp(mode, "moving") == 0;
    const bool taps = std::strcmp(mode, "taps") == 0;

    Kernel k;
    k.prepare(48000.0, 2, frames);
    // As the effect runs it: the taps only while someone looks.
    k.setTapsOnDemand(true);
    if (taps) k.watchTaps();
    k.setParameter(5, static_cast<float>(trigger));
    k.setParameter(8, 1.0f);  // "Duck"
    k.setParameter(1, 2.0f);  // 2 ms smoothing
    k.setParameter(0, 90.0f); // depth
    k.setParameter(2, 95.0f); // mix
    k.setParameter(3, -1.0f); // output
    k.reset();
    k.midiStart();
    k.noteOn(0, 60, 0.8f);

    std::vector<float> inL(static_cast<size_t>(frames)), inR(inL.size()), outL(inL.size()), outR(inL.size());
    for (int i = 0; i < frames; ++i) {
        inL[static_cast<size_t>(i)] = 0.7f * std::sin(i * 0.031f);
        inR[static_cast<size_t>(i)] = 0.6f * std::cos(i * 0.027f);
    }
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    double ppq = 0.0;
    const double beatsPerBlock = 128.0 / 60.0 * frames / 48000.0;
    // Past the first second, after which a kernel nobody reads stops measuring.
    for (long b = -(48000 / frames); b < blocks; ++b) {
        k.setHostTiming(true, ppq, 128.0, true);
        if (trigger == 3) k.midiClockTick();
        // One automation point a block, applied as the adapters apply it.
        if (moving) k.setParameterOnAudioThread(0, (b & 1) != 0 ? 60.0f : 50.0f);
        k.process(in, out, 2, frames);
        ppq += beatsPerBlock;
    }
    // Keeps the output live for the compiler.
    std::printf("%g\n", static_cast<double>(outL[0] + outR[static_cast<size_t>(frames - 1)]));
    return 0;
}
