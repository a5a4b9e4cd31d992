// Saved state and beat slot costs. The state is written and read on the main thread when the host saves
// or restores a project; the beat slot is written on the audio thread every block and read every frame.
// The property-list readers run side by side with libplist's own binary reader on the same bytes.

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "panels/records/panel_records.h"
#include "platform/plist/plist.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <plist/plist.h>

namespace {

using quarnel::desktop::ShaperEffect;
namespace state = quarnel::desktop::state;
namespace plist = quarnel::platform::plist;

// A state with a full 64-point custom curve, the largest the effect writes.
std::unique_ptr<ShaperEffect> fullEffect() {
    auto effect = std::make_unique<ShaperEffect>();
    QNShaperCurve curve{};
    curve.count = QN_SHAPER_CURVE_MAX_POINTS;
    for (int i = 0; i < curve.count; ++i) {
        curve.points[i] = {static_cast<float>(i) / 64.0f, (i % 2) != 0 ? 1.0f : 0.2f, i % 3};
    }
    effect->setValue(8, 0);
    effect->setCustomCurve(curve);
    return effect;
}

void BM_StateEncode(benchmark::State& s) {
    const auto effect = fullEffect();
    for (auto _ : s) {
        benchmark::DoNotOptimize(state::encode(*effect, false));
    }
}
BENCHMARK(BM_StateEncode);

void BM_StateDecodeAndRead(benchmark::State& s) {
    const auto effect = fullEffect();
    const std::vector<std::uint8_t> payload = state::encode(*effect, false);
    for (auto _ : s) {
        const std::optional<plist::Dictionary> dictionary = state::decode(payload.data(), payload.size());
        benchmark::DoNotOptimize(state::read(*effect, &*dictionary));
    }
}
BENCHMARK(BM_StateDecodeAndRead);

void BM_BinaryParseOwn(benchmark::State& s) {
    const auto effect = fullEffect();
    const std::vector<std::uint8_t> payload = state::encode(*effect, false);
    const std::span<const std::uint8_t> bytes(payload.data() + 8, payload.size() - 8);
    for (auto _ : s) {
        benchmark::DoNotOptimize(plist::fromBinary(bytes));
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * bytes.size()));
}
BENCHMARK(BM_BinaryParseOwn);

void BM_BinaryParseLibplist(benchmark::State& s) {
    const auto effect = fullEffect();
    const std::vector<std::uint8_t> payload = state::encode(*effect, false);
    const auto* bytes = reinterpret_cast<const char*>(payload.data() + 8);
    const auto size = static_cast<std::uint32_t>(payload.size() - 8);
    for (auto _ : s) {
        plist_t root = nullptr;
        plist_from_bin(bytes, size, &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * size));
}
BENCHMARK(BM_BinaryParseLibplist);

void BM_BeatSlotWriteThenRead(benchmark::State& s) {
    KSTBeatSlot slot{};
    KSTBeatTransport t{};
    t.source = 1;
    t.tempo = 120.0;
    for (auto _ : s) {
        t.position += 0.001;
        kst_beat_write(&slot, &t);
        KSTBeatTransport out{};
        kst_beat_read(&slot, &out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_BeatSlotWriteThenRead);

} // namespace
