/*
 * Encodes the whole sample block in one call, appends what the encoder still holds back, then
 * overwrites the start of the result with the finished info frame. The order matters: settings,
 * parameter check, encoding, flush, info frame. A failure at any checked step leaves by exception,
 * and the owning pointer closes the encoder on each way out.
 */
#include "tests/support/Mp3Writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

struct SLameCloser {
    void operator()(lame_global_flags* flags) const { lame_close(flags); }
};

} // namespace

std::vector<std::byte> Mp3Bytes(std::span<const int16_t> samples, int channels, uint32_t rate, int kbps) {
    if (channels != 1 && channels != 2)
        throw std::runtime_error("MP3 writer: " + std::to_string(channels) + " channels (1 or 2 only)");
    const std::unique_ptr<lame_global_flags, SLameCloser> flags(lame_init());
    if (!flags)
        throw std::runtime_error("MP3 writer: the encoder could not start");
    lame_set_num_channels(flags.get(), channels);
    lame_set_in_samplerate(flags.get(), static_cast<int>(rate));
    // Matching the input rate keeps LAME from picking another output rate and resampling.
    lame_set_out_samplerate(flags.get(), static_cast<int>(rate));
    lame_set_mode(flags.get(), channels == 2 ? JOINT_STEREO : MONO);
    lame_set_brate(flags.get(), kbps);
    lame_set_quality(flags.get(), 5);
    // Makes LAME reserve a first frame, which the info frame replaces at the end.
    lame_set_bWriteVbrTag(flags.get(), 1);
    if (lame_init_params(flags.get()) < 0)
        throw std::runtime_error("MP3 writer: the encoder refused " + std::to_string(rate) + " Hz at " +
                                 std::to_string(kbps) + " kbit/s");

    // Samples per channel; an incomplete last pair is dropped, so 7 stereo samples give 3 frames
    // and 6 are encoded.
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    // LAME's own bound for its output buffer: 1.25 x samples + 7200.
    std::vector<unsigned char> out(frames + frames / 4 + 7200);
    int written = 0;
    if (frames > 0) {
        // The interleaved call takes a non-const pointer, which the read-only span cannot give.
        std::vector<int16_t> copy(samples.begin(), samples.begin() + static_cast<ptrdiff_t>(frames * channels));
        // LAME counts samples per channel here, hence frames. Mono passes the same buffer as left
        // and right.
        written = channels == 2
                      ? lame_encode_buffer_interleaved(flags.get(), copy.data(), static_cast<int>(frames), out.data(),
                                                       static_cast<int>(out.size()))
                      : lame_encode_buffer(flags.get(), copy.data(), copy.data(), static_cast<int>(frames), out.data(),
                                           static_cast<int>(out.size()));
        if (written < 0)
            throw std::runtime_error("MP3 writer: encoding failed (" + std::to_string(written) + ")");
    }
    // Keeps the encoded bytes and leaves exactly the 7200 bytes of room promised to the flush,
    // even when there were no samples.
    out.resize(static_cast<size_t>(written) + 7200);
    const int flushed = lame_encode_flush(flags.get(), out.data() + written, 7200);
    if (flushed < 0)
        throw std::runtime_error("MP3 writer: flushing failed (" + std::to_string(flushed) + ")");
    out.resize(static_cast<size_t>(written + flushed));

    // The info frame at the start is written last: it holds the delay and padding.
    std::vector<unsigned char> tag(4096);
    // LAME returns the needed size without copying when the buffer is too small, so a result above
    // 4096 must not be copied.
    const size_t tagBytes = lame_get_lametag_frame(flags.get(), tag.data(), tag.size());
    if (tagBytes > 0 && tagBytes <= tag.size() && tagBytes <= out.size())
        std::copy(tag.begin(), tag.begin() + static_cast<ptrdiff_t>(tagBytes), out.begin());

    std::vector<std::byte> bytes(out.size());
    std::memcpy(bytes.data(), out.data(), out.size());
    return bytes;
}
