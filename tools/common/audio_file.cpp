/*
 * Moves audio between disk and the planar AudioBuffer through libsndfile, which works in
 * interleaved frames, so both directions pass through a scratch block of 8192 frames. Writing
 * picks its format from the file extension, while reading leaves detection to the library.
 * Failures put one line into the caller's error string, and an owning pointer closes the handle on
 * whichever return is taken.
 */
#include "common/audio_file.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <sndfile.h>

namespace quarnel::tools {
namespace {

std::string lowerExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/takes.old/mix" has no extension and
    // yields an empty string.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Returns 0 for an unknown extension, which both callers read as not writable. An extension added
// here also belongs in writableAudioExtensions, whose text is kept by hand.
int formatFor(const std::string& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (ext == ".flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF | SF_FORMAT_PCM_24;
    if (ext == ".ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

struct FileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

} // namespace

bool isWritableAudioName(const std::string& path) {
    return formatFor(path) != 0;
}

const char* writableAudioExtensions() {
    return ".wav, .flac, .aif, .aiff, .ogg";
}

std::optional<AudioBuffer> readAudioFile(const std::string& path, std::string& error) {
    // Zeroed because libsndfile expects format to be 0 when opening for reading, RAW files aside.
    SF_INFO info{};
    SNDFILE* raw = sf_open(path.c_str(), SFM_READ, &info);
    if (raw == nullptr) {
        error = "cannot read audio file '" + path + "': " + sf_strerror(nullptr);
        return std::nullopt;
    }
    std::unique_ptr<SNDFILE, FileCloser> file(raw);
    if (info.channels <= 0 || info.samplerate <= 0) {
        error = "cannot read audio file '" + path + "': no channels or no sample rate";
        return std::nullopt;
    }

    AudioBuffer buffer;
    buffer.sampleRate = info.samplerate;
    buffer.channels.resize(static_cast<std::size_t>(info.channels));
    // Read in chunks until the end: the frame count in the header is not trusted for streamed formats.
    constexpr sf_count_t chunkFrames = 8192;
    std::vector<float> interleaved(static_cast<std::size_t>(chunkFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), interleaved.data(), chunkFrames);
        if (got <= 0) break;
        // Splits frames into channels: in stereo, frame 2 of channel 1 sits at 2 * 2 + 1 = 5.
        for (int c = 0; c < info.channels; ++c) {
            auto& channel = buffer.channels[static_cast<std::size_t>(c)];
            for (sf_count_t f = 0; f < got; ++f)
                channel.push_back(interleaved[static_cast<std::size_t>(f * info.channels + c)]);
        }
    }
    // A read error ends the loop just as the end of the file does; this check tells them apart and
    // drops a partial read.
    if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
        error = "cannot read audio file '" + path + "': " + sf_strerror(file.get());
        return std::nullopt;
    }
    return buffer;
}

bool writeAudioFile(const std::string& path, const AudioBuffer& buffer, std::string& error) {
    const int format = formatFor(path);
    if (format == 0) {
        error = "cannot write '" + path + "': unknown output format (use " + writableAudioExtensions() + ")";
        return false;
    }
    // The negated comparison also turns away a NaN rate.
    if (buffer.channelCount() <= 0 || !(buffer.sampleRate >= 1.0)) {
        error = "cannot write '" + path + "': no audio to write";
        return false;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(buffer.sampleRate + 0.5);
    info.channels = buffer.channelCount();
    info.format = format;
    // Checked before opening, because SFM_WRITE would already have created or truncated the file.
    if (!sf_format_check(&info)) {
        error = "cannot write '" + path + "': the format does not take " + std::to_string(info.channels) +
                " channels at " + std::to_string(info.samplerate) + " Hz";
        return false;
    }
    SNDFILE* raw = sf_open(path.c_str(), SFM_WRITE, &info);
    if (raw == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    std::unique_ptr<SNDFILE, FileCloser> file(raw);
    // Integer formats clip overs instead of wrapping them around.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    // The first channel sets the length, and the copy below indexes every channel up to it, so
    // equal channel lengths are a precondition.
    const std::size_t frames = buffer.frames();
    const std::size_t channels = buffer.channels.size();
    constexpr std::size_t chunkFrames = 8192;
    std::vector<float> interleaved(chunkFrames * channels);
    for (std::size_t start = 0; start < frames; start += chunkFrames) {
        // The last block may be short: 20000 frames go out as 8192, 8192 and 3616.
        const std::size_t count = std::min(chunkFrames, frames - start);
        for (std::size_t f = 0; f < count; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                interleaved[f * channels + c] = buffer.channels[c][start + f];
        if (sf_writef_float(file.get(), interleaved.data(), static_cast<sf_count_t>(count)) !=
            static_cast<sf_count_t>(count)) {
            error = "cannot write '" + path + "': " + sf_strerror(file.get());
            return false;
        }
    }
    file.reset();
    return true;
}

} // namespace quarnel::tools
