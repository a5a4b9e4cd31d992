#pragma once

#include "common/audio_buffer.h"

#include <optional>
#include <string>

namespace quarnel::tools {

// Reads any file libsndfile understands (WAV, FLAC, AIFF, OGG, ...) into planar floats. On failure returns
// nothing and puts a one-line reason into error.
std::optional<AudioBuffer> readAudioFile(const std::string& path, std::string& error); // [any thread]

// Writes the buffer in the format the file name's extension names: .wav, .flac, .aif/.aiff (24-bit PCM,
// clipped at full scale) or .ogg (Vorbis). False with a one-line reason on failure.
bool writeAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error); // [any thread]

// Whether writeAudioFile knows the extension of this file name (case-insensitive).
bool isWritableAudioName(const std::string& path); // [any thread]

// The extensions writeAudioFile accepts, for messages: ".wav, .flac, .aif, .aiff, .ogg".
const char* writableAudioExtensions(); // [any thread]

} // namespace quarnel::tools
