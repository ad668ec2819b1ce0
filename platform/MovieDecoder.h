#pragma once

// CMovieDecoder: the movie files the game plays (full-screen movies, the
// loading pictures). A movie is recognised by its content, not its name: any
// clip of the accepted container kinds with one video stream (and optionally
// one audio stream) opens. Frames are decoded one at a time, in order, into
// memory in the caller's surface pixel format; the sound that the container
// interleaves with them is decoded alongside into 16-bit PCM for a stream
// voice.
//
// Frame numbers count from 1 like the shell's loops expect; 0 means no frame
// has been decoded yet. Frames are due at a constant rate from the start of
// the movie (the stream's frame rate).
//
// The file's bytes are untrusted: a movie that cannot be read is refused at
// Open with a message naming it (empty, no picture stream, no frames,
// unreadable size) and a frame that fails to decode ends the movie; neither
// ever ends the program. Movies cannot reach other files or the network: a
// container that names further resources is refused. Main thread only.

#include "platform/GraphicsDevice.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

class CMovieDecoder {
public:
    // Largest picture side accepted; larger ones are refused at open.
    static constexpr uint32_t kMaxSide = 4096;
    // The constant frame duration when the stream names none or a nonsensical one.
    static constexpr uint32_t kDefaultFrameMs = 66;
    // The largest movie file opened. The whole file is held in memory while
    // it plays; the game's movies are tens of megabytes, and a file far
    // beyond that is refused before it is read rather than filling memory.
    static constexpr uint64_t kMaxFileSize = uint64_t{512} << 20;

    CMovieDecoder();
    ~CMovieDecoder();
    CMovieDecoder(const CMovieDecoder&) = delete;
    CMovieDecoder& operator=(const CMovieDecoder&) = delete;

    // Opens the file at the game path (backslashes, case-blind). False, with
    // GetError naming the file, when it is missing, not a regular file,
    // larger than kMaxFileSize or not a playable movie.
    bool OpenFile(const std::string& path);
    // Opens a movie held in memory (copied); `name` names it in errors.
    bool Open(std::span<const std::byte> bytes, const std::string& name);
    void Close();
    bool IsOpen() const;
    const std::string& GetError() const { return error; }

    uint32_t GetWidth() const { return width; }
    uint32_t GetHeight() const { return height; }
    uint32_t GetFrameCount() const { return frameCount; }
    // The number of the last decoded frame, 0 before the first.
    uint32_t GetFrameNumber() const { return frameNumber; }
    uint32_t GetFrameMs() const { return frameMs; }
    // Milliseconds after the start at which a frame (1-based) is due.
    uint32_t GetFrameDue(uint32_t frame) const;

    // Decodes the next frame; false at the end of the movie or when the frame cannot be decoded.
    bool DecodeNextFrame();
    // Decodes forward (from the start when going back) until the frame
    // (1-based, clamped to the movie) is the last decoded one; false when it cannot be reached.
    bool GoToFrame(uint32_t frame);
    // Writes the last decoded frame into locked memory of that pixel format
    // (16, 24 or 32 bits with RGB masks), at most width x height pixels.
    // False when there is no frame or the format has no RGB masks.
    bool CopyToBuffer(std::byte* bits, int32_t pitch, uint32_t destWidth, uint32_t destHeight,
                      const SPixelFormat& format) const;
    // The last decoded frame as 0xAARRGGBB (alpha 0xFF), row by row; empty before the first.
    const std::vector<uint32_t>& GetPicture() const { return picture; }

    bool HasAudio() const { return audioRate != 0; }
    uint32_t GetAudioRate() const { return audioRate; }
    int GetAudioChannels() const { return audioChannels; }
    // The interleaved PCM decoded so far and not yet taken.
    std::vector<int16_t> TakeAudio();

private:
    struct SState;
    // Opens the movie in `bytes`, which it keeps.
    bool OpenOwned(std::vector<std::byte> bytes, const std::string& movieName);
    bool OpenDemuxer();
    bool Refuse(const std::string& what);
    bool CountFrames();
    void DecodeAudio(const void* packet);

    std::unique_ptr<SState> state;
    std::vector<std::byte> data;
    std::string name;
    std::string error;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameCount = 0;
    uint32_t frameNumber = 0;
    uint32_t frameMs = kDefaultFrameMs;
    uint32_t audioRate = 0;
    int audioChannels = 0;
    std::vector<uint32_t> picture;
    std::vector<int16_t> audio;
};

} // namespace platform
