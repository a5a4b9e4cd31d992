#pragma once

// The system's monotonic clock in seconds. Everything that stamps musical time or ages meters uses this one
// clock, so times taken on the audio thread and on the editor's thread compare directly.

namespace quarnel::platform {

// [any thread] never goes backwards; no allocation, no lock (a vDSO read on Linux)
double monotonicSeconds() noexcept;

} // namespace quarnel::platform
