#pragma once

// One block's host transport as the kernel takes it with the block, and as the effect model hands it on
// unchanged, so that no layer between the plug-in adapter and the kernel copies it.

namespace quarnel::shaper {

// No member initializers: an adapter fills one on the stack every block, only when the host sent a
// transport.
struct HostTiming {
    bool valid;          // the host gave its position and its tempo
    double quarterNotes; // position of the block's first frame
    double tempo;        // quarter notes per minute
    bool playing;
};

} // namespace quarnel::shaper
