#include "panels/records/panel_records.h"

#include "platform/clock/monotonic_clock.h"

#include <atomic>

// The slot is a sequence lock over plain C data. The fields are copied with atomic accesses so that a
// reader racing the writer reads whole (if possibly stale) words rather than a data race; the sequence
// number decides whether the copy is kept. Ordering comes from release stores and acquire loads on every
// word instead of fences, which the thread sanitizer cannot follow; on common processors both cost nothing
// more than plain moves.

namespace {

template <typename T>
void storeField(T& field, T value) noexcept {
    // release: a reader that sees this new word also sees the odd sequence stored before it
    std::atomic_ref<T>(field).store(value, std::memory_order_release);
}

template <typename T>
T loadField(const T& field) noexcept {
    // acquire: the reader's second sequence load cannot move before this word, and a new word brings the
    // odd sequence with it
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_acquire);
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
    // relaxed: the field stores below are releases, so none becomes visible without this odd number
    sequence.store(start + 1u, std::memory_order_relaxed);

    KSTBeatTransport& t = slot->transport;
    storeField(t.source, transport->source);
    storeField(t.playing, transport->playing);
    storeField(t.numerator, transport->numerator);
    storeField(t.denominator, transport->denominator);
    storeField(t.tempo, transport->tempo);
    storeField(t.position, transport->position);
    storeField(t.barsPerSecond, transport->barsPerSecond);
    storeField(t.positionTime, transport->positionTime);
    storeField(t.updateTime, transport->updateTime);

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
        copy.source = loadField(t.source);
        copy.playing = loadField(t.playing);
        copy.numerator = loadField(t.numerator);
        copy.denominator = loadField(t.denominator);
        copy.tempo = loadField(t.tempo);
        copy.position = loadField(t.position);
        copy.barsPerSecond = loadField(t.barsPerSecond);
        copy.positionTime = loadField(t.positionTime);
        copy.updateTime = loadField(t.updateTime);
        // relaxed: the acquire loads above keep this load after the copy
        if (sequence.load(std::memory_order_relaxed) == before) {
            *out = copy;
            return;
        }
    }
}

} // extern "C"
