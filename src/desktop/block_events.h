#pragma once

// One audio block's merged list of parameter changes and MIDI messages, kept sorted by sample offset, and
// the slice loop that applies each event just before the frame it belongs to. It is a fixed array filled
// and drained inside one process call, so the audio thread never allocates for it.

#include <algorithm>
#include <array>
#include <cstdint>

namespace quarnel::desktop {

struct BlockEvent {
    std::int32_t id;           // a parameter id, or an adapter's own marker (MIDI, bypass, transport)
    std::int32_t sampleOffset; // position in the current block
    double value;              // the parameter's value in the adapter's terms (0 for MIDI)
    std::uint8_t status;       // MIDI status byte (0 for parameters)
    std::uint8_t data1;
    std::uint8_t data2;
};

class BlockEvents {
public:
    static constexpr int kCapacity = 512;

    // [audio thread]
    void clear() noexcept {
        count_ = 0;
        admitted_ = 0;
    }
    // [audio thread]
    int size() const noexcept { return count_; }
    // [audio thread] the events inserted and admitted together fill the list
    bool full() const noexcept { return count_ + admitted_ >= kCapacity; }
    // [audio thread]
    const BlockEvent& operator[](int i) const noexcept { return events_[static_cast<std::size_t>(i)]; }

    // [audio thread] false once the list is full (the event is dropped). Stable: the new event goes after
    // every event at or before its offset, so the host's order holds within one offset and whatever was
    // collected first comes first at the same sample.
    bool insert(const BlockEvent& event) noexcept {
        if (full()) return false;
        int at = count_;
        while (at > 0 && events_[static_cast<std::size_t>(at - 1)].sampleOffset > event.sampleOffset) {
            events_[static_cast<std::size_t>(at)] = events_[static_cast<std::size_t>(at - 1)];
            --at;
        }
        events_[static_cast<std::size_t>(at)] = event;
        ++count_;
        return true;
    }

    // [audio thread] a place for an event the caller applies on arrival instead of inserting it: false
    // once the list is full (the event is dropped). It counts toward the capacity as an inserted one does.
    bool admit() noexcept {
        if (full()) return false;
        ++admitted_;
        return true;
    }

    // [audio thread] walks a block of `frames`: applies, in order, every event at or before the position
    // (negative offsets included), then calls process(position, length) for the slice up to the next
    // pending event, at most maxBlock and at least one frame long. Events at or past the end are applied
    // after the last slice; with no frames every event is applied at once. Inline into the caller, so
    // that the usual block's events apply there.
    template <class Apply, class Process>
    [[gnu::always_inline]] void run(std::int32_t frames, std::int32_t maxBlock, Apply&& apply,
                                    Process&& process) const noexcept {
        // The usual block, taken without the walk: no event after the first frame (the list is sorted, so
        // the last one tells) and no more frames than one slice. The walk would do exactly this.
        if (frames > 0 && frames <= maxBlock &&
            (count_ == 0 || events_[static_cast<std::size_t>(count_ - 1)].sampleOffset <= 0)) [[likely]] {
            for (int i = 0; i < count_; ++i)
                apply(events_[static_cast<std::size_t>(i)]);
            process(0, frames);
            return;
        }
        walk(frames, maxBlock, apply, process);
    }

private:
    // run's walk: only blocks with events inside them, or longer than a slice, take it.
    template <class Apply, class Process>
    void walk(std::int32_t frames, std::int32_t maxBlock, Apply& apply, Process& process) const noexcept {
        int next = 0;
        std::int32_t position = 0;
        while (position < frames) {
            while (next < count_ && events_[static_cast<std::size_t>(next)].sampleOffset <= position)
                apply(events_[static_cast<std::size_t>(next++)]);
            std::int32_t length = std::min(maxBlock, frames - position);
            if (next < count_)
                length = std::min(length, events_[static_cast<std::size_t>(next)].sampleOffset - position);
            length = std::max<std::int32_t>(length, 1);
            process(position, length);
            position += length;
        }
        while (next < count_)
            apply(events_[static_cast<std::size_t>(next++)]);
    }

    std::array<BlockEvent, kCapacity> events_{};
    int count_ = 0;
    int admitted_ = 0;
};

} // namespace quarnel::desktop
