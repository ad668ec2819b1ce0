#pragma once

// MP3 decoding for speech and music. Output is always interleaved 16-bit
// stereo at 44100 Hz, whatever the file holds (the decoder converts; a
// library built without resampling leaves other rates as they are, and
// GetRate tells), and gapless: the encoder's start delay and end padding are
// dropped, so a track decodes to exactly the frames it was made of and loops
// without a click.
//
// CMp3Stream reads its file through a callback, the way the music stream
// reads loose files, so nothing here knows where the bytes live. Bad input
// never throws: a stream that cannot be opened answers false, a damaged one
// decodes what it can and then reports its end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

inline constexpr uint32_t kMp3OutputRate = 44100;
inline constexpr int kMp3OutputChannels = 2;
inline constexpr int kMp3OutputBits = 16;

// The whole MP3 as a PCM WAV image (the form sound voices play), or nothing
// when it holds no audio or would decode to more than kMaxMp3WaveBytes (about six minutes).
inline constexpr uint64_t kMaxMp3WaveBytes = 64ull << 20;
std::optional<std::vector<std::byte>> DecodeMp3ToWave(std::span<const std::byte> mp3);

class CMp3Stream {
public:
    // Reads up to buffer.size() bytes of the file into the buffer, first
    // moving to `offset` from the file's start when it is not negative;
    // answers the bytes read, 0 at the end or on a read error.
    using ReadCallback = std::function<int32_t(std::span<std::byte> buffer, int64_t offset)>;

    CMp3Stream();
    ~CMp3Stream();
    CMp3Stream(const CMp3Stream&) = delete;
    CMp3Stream& operator=(const CMp3Stream&) = delete;

    // Whether the decoding library could start (false: no music at all).
    static bool IsAvailable();

    // Opens the stream over a file of `fileSize` bytes; false when it holds
    // no MP3 audio. A stream already open is closed first.
    bool Open(ReadCallback read, uint64_t fileSize);
    void Close();
    bool IsOpen() const;

    // Decodes whole output frames into the buffer; answers the bytes written,
    // fewer than asked only at the end of the file (or where it is damaged).
    size_t Decode(std::span<std::byte> out);
    // Back to the file's first frame; false when the file cannot seek.
    bool SeekToStart();

    // The output format; 0 while nothing is open.
    uint32_t GetRate() const;
    int GetChannels() const;
    int GetBits() const;

private:
    struct SState;
    std::unique_ptr<SState> state;
};

} // namespace platform
