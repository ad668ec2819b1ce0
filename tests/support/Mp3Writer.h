#pragma once

// MP3 files as the music stream and the speech archive hold them, encoded
// in-process with LAME (constant bit rate, with the encoder's info frame so
// that decoders drop its start delay and end padding: a track then decodes to
// exactly the frames it was given). Tests build their tracks with it and the
// demo data generator its music.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Interleaved 16-bit samples of 1 or 2 channels at `rate` Hz; throws
// std::runtime_error when the encoder refuses them.
std::vector<std::byte> Mp3Bytes(std::span<const int16_t> samples, int channels, uint32_t rate, int kbps = 128);
