#pragma once

// The plug-in's port list, made from the effect's parameters. The Turtle that hosts read and the running
// instance that connects the ports are both built from this one list, so they can never disagree.
//
// Order: stereo audio in, stereo audio out, the MIDI input, the transport input, one control input per
// sound parameter in the effect's order, the enable switch (the host's bypass), the latency report, the
// notification output (state:StateChanged when an edit changed the saved state besides the ports). MIDI
// and transport have atom inputs of their own because hosts feed a MIDI port only where MIDI flows:
// Ardour sends no time:Position to a MIDI-capable port on an audio track, but always to a port that
// takes positions alone.

#include "desktop/effect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::lv2 {

enum class PortKind { AudioIn, AudioOut, Events, Transport, Parameter, Enabled, Latency, Notify };

struct PortInfo {
    std::uint32_t index = 0;
    PortKind kind = PortKind::AudioIn;
    std::string symbol; // a C identifier, unique in the list; hosts save port values by it
    std::string name;
    int channel = 0;                          // audio ports: 0 left, 1 right
    const desktop::ParamSpec* spec = nullptr; // parameter ports: the effect's spec
};

inline constexpr std::uint32_t kAudioInLeft = 0;
inline constexpr std::uint32_t kAudioInRight = 1;
inline constexpr std::uint32_t kAudioOutLeft = 2;
inline constexpr std::uint32_t kAudioOutRight = 3;
inline constexpr std::uint32_t kEventsPort = 4;
inline constexpr std::uint32_t kTransportPort = 5;
inline constexpr std::uint32_t kFirstParameterPort = 6;

// [any thread] every port, by index; parameter ports point into effect.params
std::vector<PortInfo> portLayout(const desktop::Effect& effect);

// [any thread] whether a spec becomes a control port: every parameter that reaches the sound (view
// options live only in the saved state)
bool isPortParameter(const desktop::ParamSpec& spec) noexcept;

// [any thread] a list or on/off parameter: the value snapped to its nearest step, as a host's stepped
// parameter would deliver it; any other parameter's value unchanged
float steppedValue(const desktop::ParamSpec& spec, float plain) noexcept;

// [any thread] whether steppedValue snaps this parameter's values
bool isStepped(const desktop::ParamSpec& spec) noexcept;

} // namespace quarnel::lv2
