// Saved state and beat slot costs. The state is written and read on the main thread when the host saves
// or restores a project; the beat slot is written on the audio thread every block and read every frame.
// The property-list readers run side by side with libplist's own binary reader on the same bytes.

#include "desktop/shaper_effect.h"
#include "desktop/state.h"
#include "panels/records/panel_records.h"
#include "platform/plist/plist.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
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

// The largest state the limits accept: a payload within the 8 MiB that setState reads, whose parameter
// dictionary holds as many distinct keys as the node limit lets a parse produce. The keys share a long
// prefix, so every comparison between two of them reads most of their bytes.
std::vector<std::uint8_t> payloadAtSizeLimit(bool xml) {
    constexpr std::size_t kLimit = 8u * 1024u * 1024u;
    const std::size_t keys =
        ((xml ? plist::kMaxXmlNodes : plist::kMaxNodes) - 16) / 2; // a key and a value each
    const std::size_t keyLength = xml ? 28 : 40;
    std::vector<plist::Dictionary::Entry> entries;
    entries.reserve(keys);
    char number[32];
    for (std::size_t i = 0; i < keys; ++i) {
        std::snprintf(number, sizeof number, "%zu", i);
        std::string key(keyLength, 'k');
        key.replace(keyLength - std::strlen(number), std::strlen(number), number);
        entries.emplace_back(std::move(key), plist::Value::ofFloat(0.5f));
    }
    plist::Dictionary root;
    root.set(state::kParametersKey, plist::Value(plist::Dictionary::fromEntries(std::move(entries))));
    root.setInteger(state::kPresetNumberKey, 3);
    std::vector<std::uint8_t> data;
    if (xml) {
        const std::string text = plist::toXml(plist::Value(std::move(root)));
        data.assign(text.begin(), text.end());
    } else {
        data = plist::toBinary(plist::Value(std::move(root)));
    }
    if (data.size() > kLimit) return {};
    std::vector<std::uint8_t> payload = {'Q', 'N', 'S', '1'};
    for (int shift = 24; shift >= 0; shift -= 8)
        payload.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    payload.insert(payload.end(), data.begin(), data.end());
    return payload;
}

void decodeAtSizeLimit(benchmark::State& s, bool xml) {
    const auto effect = fullEffect();
    const std::vector<std::uint8_t> payload = payloadAtSizeLimit(xml);
    if (payload.empty()) {
        s.SkipWithError("the state does not fit the size limit");
        return;
    }
    for (auto _ : s) {
        const std::optional<plist::Dictionary> dictionary = state::decode(payload.data(), payload.size());
        if (!dictionary) {
            s.SkipWithError("the state at the size limit did not decode");
            return;
        }
        benchmark::DoNotOptimize(state::read(*effect, &*dictionary));
    }
    s.counters["bytes"] = static_cast<double>(payload.size());
    s.counters["keys"] = static_cast<double>(((xml ? plist::kMaxXmlNodes : plist::kMaxNodes) - 16) / 2);
}

// Target: under 50 ms for any state the limits accept.
void BM_StateDecodeAtSizeLimit(benchmark::State& s) {
    decodeAtSizeLimit(s, false);
}
BENCHMARK(BM_StateDecodeAtSizeLimit)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same dictionary as an XML property list, which decode also takes.
void BM_StateDecodeAtSizeLimitXml(benchmark::State& s) {
    decodeAtSizeLimit(s, true);
}
BENCHMARK(BM_StateDecodeAtSizeLimitXml)->Unit(benchmark::kMillisecond)->Iterations(3);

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
