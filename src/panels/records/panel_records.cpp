#include "panels/records/panel_records.h"

#include "platform/clock/monotonic_clock.h"

#include <atomic>

// The slot is a sequence lock over plain C data. The fields themselves are copied with relaxed atomic
// accesses so that a reader racing the writer reads whole (if possibly stale) words rather than a data
// race; the sequence number and the fences decide whether the copy is kept.

namespace {

template <typename T>
void storeRelaxed(T& field, T value) noexcept {
    // relaxed: the release fence after the odd sequence store orders these stores for readers
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

template <typename T>
T loadRelaxed(const T& field) noexcept {
    // relaxed: the acquire fence before the second sequence load orders these loads
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

std::atomic_ref<uint32_t> sequenceOf(const KSTBeatSlot& slot) noexcept {
    // only loads go through a slot reached by a const pointer
    return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(slot.sequence));
}

constexpr int kReadAttempts = 8;

} // namespace

extern "C" {

double kst_beat_host_seconds(void) {
    return quarnel::platform::monotonicSeconds();
}

void kst_beat_write(KSTBeatSlot* slot, const KSTBeatTransport* transport) {
    if (slot == nullptr || transport == nullptr) {
        return;
    }
    auto sequence = sequenceOf(*slot);
    // relaxed: this slot has a single writer, so only its own earlier stores matter
    const uint32_t start = sequence.load(std::memory_order_relaxed);
    // relaxed + release fence: no field store below may become visible before the odd number
    sequence.store(start + 1u, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);

    KSTBeatTransport& t = slot->transport;
    storeRelaxed(t.source, transport->source);
    storeRelaxed(t.playing, transport->playing);
    storeRelaxed(t.numerator, transport->numerator);
    storeRelaxed(t.denominator, transport->denominator);
    storeRelaxed(t.tempo, transport->tempo);
    storeRelaxed(t.position, transport->position);
    storeRelaxed(t.barsPerSecond, transport->barsPerSecond);
    storeRelaxed(t.positionTime, transport->positionTime);
    storeRelaxed(t.updateTime, transport->updateTime);

    // release: a reader that sees the even number also sees every field above
    sequence.store(start + 2u, std::memory_order_release);
}

void kst_beat_read(const KSTBeatSlot* slot, KSTBeatTransport* out) {
    if (slot == nullptr || out == nullptr) {
        return;
    }
    auto sequence = sequenceOf(*slot);
    const KSTBeatTransport& t = slot->transport;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        // acquire: the fields copied below are at least as new as this number
        const uint32_t before = sequence.load(std::memory_order_acquire);
        if ((before & 1u) != 0u) {
            continue;
        }
        KSTBeatTransport copy;
        copy.source = loadRelaxed(t.source);
        copy.playing = loadRelaxed(t.playing);
        copy.numerator = loadRelaxed(t.numerator);
        copy.denominator = loadRelaxed(t.denominator);
        copy.tempo = loadRelaxed(t.tempo);
        copy.position = loadRelaxed(t.position);
        copy.barsPerSecond = loadRelaxed(t.barsPerSecond);
        copy.positionTime = loadRelaxed(t.positionTime);
        copy.updateTime = loadRelaxed(t.updateTime);
        // acquire fence, then relaxed: the copy above completes before the number is checked again
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence.load(std::memory_order_relaxed) == before) {
            *out = copy;
            return;
        }
    }
}

} // extern "C"
