/*
 * Plays a movie from a byte vector held in memory: FFmpeg demuxes it through read and seek
 * callbacks, and each decoded picture is scaled into one 32-bit buffer while the sound gathers in
 * a PCM queue. Opening runs through the whole container once to count picture packets, then builds
 * the demuxer anew for playback. Going back also rebuilds it and decodes from the first frame. The
 * callbacks point into the byte vector and the state object, so both must stay in place while a
 * demuxer exists.
 */
#include "platform/MovieDecoder.h"

#include "platform/FileSystem.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace platform {

namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// The containers a movie may come in. Formats that fetch further files or
// URLs (playlists, concatenation lists, image sequences) are not among them.
constexpr const char* kAcceptedContainers = "bink,matroska,webm,avi,nut";
constexpr uint32_t kMaxAudioRate = 192000;
// Sound decoded ahead of the pictures is kept up to this long; a container
// that interleaves worse than that loses the excess rather than the memory.
constexpr size_t kMaxPendingAudioSeconds = 10;

// The movie's bytes as the demuxer reads them.
struct SMemoryReader {
    // Borrowed from the decoder's byte vector, which must not be changed or freed while the
    // demuxer reads.
    const std::byte* bytes = nullptr;
    int64_t size = 0;
    int64_t position = 0;
};

int ReadPacket(void* opaque, uint8_t* buffer, int wanted) {
    auto* reader = static_cast<SMemoryReader*>(opaque);
    const int64_t left = reader->size - reader->position;
    if (left <= 0)
        return AVERROR_EOF;
    // The last read may be shorter than asked: with 100 bytes left and 32768 wanted, 100 are
    // copied and the next call answers end of file.
    const int count = static_cast<int>(std::min<int64_t>(left, wanted));
    std::memcpy(buffer, reader->bytes + reader->position, static_cast<size_t>(count));
    reader->position += count;
    return count;
}

int64_t SeekTo(void* opaque, int64_t offset, int whence) {
    auto* reader = static_cast<SMemoryReader*>(opaque);
    int64_t target = 0;
    // AVSEEK_FORCE is only a hint that may be added to the mode, so it is masked off before the
    // comparison.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        // A size query answers the length and leaves the position alone.
        return reader->size;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = reader->position + offset;
        break;
    case SEEK_END:
        target = reader->size + offset;
        break;
    default:
        return -1;
    }
    // A target equal to the size is allowed; the next read then reports end of file. A refused
    // seek keeps the old position.
    if (target < 0 || target > reader->size)
        return -1;
    reader->position = target;
    return target;
}

// A movie never opens a second resource.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// One colour channel of an RGB mask: where it lies and how wide it is.
struct SChannel {
    int shift = 0;
    int bits = 0;
    // Takes the mask's bits to be contiguous. For 0xF800 the shift is 11 and the width 5.
    explicit SChannel(uint32_t mask) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            bits = std::popcount(mask);
        }
    }
    // Fits an 8-bit value to the channel by dropping low bits or appending zero bits. With mask
    // 0xF800, 255 becomes 255 >> 3 = 31, then 31 << 11 = 0xF800. An empty channel adds nothing,
    // which also avoids a shift by the full 8 bits.
    uint32_t Place(uint32_t value8) const {
        if (bits == 0)
            return 0;
        return bits >= 8 ? (value8 << (bits - 8)) << shift : (value8 >> (8 - bits)) << shift;
    }
};

} // namespace

// Holds the FFmpeg objects of one open movie. It lives on the heap and must not move, because the
// I/O context keeps the address of its reader. The decoder counts as open exactly while this
// object exists.
struct CMovieDecoder::SState {
    SMemoryReader reader;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int videoStream = -1;
    int audioStream = -1;
    // Two steps of running dry: first the container has no more packets, then the picture decoder
    // has been told so and only gives out what it still holds.
    bool demuxEnded = false;
    bool flushed = false;

    // Frees what OpenDemuxer builds and resets the stream state, so that OpenDemuxer can run
    // again. The scaler, frame and packet stay, as they do not depend on the position in the
    // movie. It copes with a half-built state, since the free functions accept null pointers.
    void CloseDemuxer() {
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        swr_free(&resampler);
        // The format context goes before the I/O context it reads through. With custom I/O it does
        // not free that context, so the next lines do.
        avformat_close_input(&format);
        if (io) {
            // The buffer is freed through the context because FFmpeg may have replaced the one
            // first handed over.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        videoStream = audioStream = -1;
        demuxEnded = flushed = false;
    }
    ~SState() {
        CloseDemuxer();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
};

CMovieDecoder::CMovieDecoder() = default;

// Defined here, where SState is complete, because the unique_ptr needs its destructor.
CMovieDecoder::~CMovieDecoder() = default;

bool CMovieDecoder::IsOpen() const {
    return state != nullptr;
}

void CMovieDecoder::Close() {
    // The demuxer goes before the bytes it reads from. The name and the error text are left as
    // they are.
    state.reset();
    data.clear();
    data.shrink_to_fit();
    width = height = frameCount = frameNumber = 0;
    frameMs = kDefaultFrameMs;
    audioRate = 0;
    audioChannels = 0;
    picture.clear();
    audio.clear();
}

// Sets the error and drops the movie, and answers false so that callers can return it directly. It
// destroys the state, so a reference to it is dead afterwards and callers must leave at once.
bool CMovieDecoder::Refuse(const std::string& what) {
    error = "Movie \"" + name + "\": " + what;
    state.reset();
    data.clear();
    width = height = frameCount = frameNumber = 0;
    audioRate = 0;
    audioChannels = 0;
    return false;
}

bool CMovieDecoder::OpenFile(const std::string& path) {
    // Closing first releases the old movie's bytes before the new file is loaded, so the two are
    // not held together.
    Close();
    SFileContent content = ReadRegularFile(ResolveDataPath(path), kMaxFileSize);
    if (content.status != EFileStatus::Ok) {
        // Refuse builds its message from the name, which OpenOwned has not set on this path.
        name = path;
        switch (content.status) {
        case EFileStatus::NotRegular:
            return Refuse("the file is not a regular file");
        case EFileStatus::TooLarge:
            return Refuse("the file is " + std::to_string(content.size) + " bytes, more than the " +
                          std::to_string(kMaxFileSize) + " bytes a movie may have");
        default:
            return Refuse("the file cannot be read");
        }
    }
    // The bytes read become the movie's own: no second copy of the file.
    return OpenOwned(std::move(content.bytes), path);
}

bool CMovieDecoder::Open(std::span<const std::byte> bytes, const std::string& movieName) {
    return OpenOwned(std::vector<std::byte>(bytes.begin(), bytes.end()), movieName);
}

bool CMovieDecoder::OpenOwned(std::vector<std::byte> bytes, const std::string& movieName) {
    Close();
    name = movieName;
    error.clear();
    if (bytes.empty())
        return Refuse("the file is empty");
    // This setting is global to FFmpeg in the whole process, not just to this movie.
    av_log_set_level(AV_LOG_QUIET);
    data = std::move(bytes);
    state = std::make_unique<SState>();
    state->frame = av_frame_alloc();
    state->packet = av_packet_alloc();
    if (!state->frame || !state->packet)
        return Refuse("out of memory");
    if (!OpenDemuxer())
        return false;

    const AVStream* stream = state->format->streams[state->videoStream];
    width = static_cast<uint32_t>(state->video->width);
    height = static_cast<uint32_t>(state->video->height);
    // The sign is tested on the decoder's own values, since the unsigned copies would turn a
    // negative side into a huge number.
    if (state->video->width <= 0 || state->video->height <= 0 || width > kMaxSide || height > kMaxSide)
        return Refuse("the picture size " + std::to_string(state->video->width) + "x" +
                      std::to_string(state->video->height) + " cannot be shown");
    // The average rate is preferred; the stream's base rate is the fallback. If neither is usable,
    // the default set by Close stays.
    AVRational rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        // Whole milliseconds, rounded down: 25/1 gives 40, and 30000/1001 gives 1001000 / 30000 =
        // 33. A rate of 2000/1 gives 0 and falls back to the default.
        const int64_t ms = 1000LL * rate.den / rate.num;
        frameMs = ms >= 1 && ms <= 1000 ? static_cast<uint32_t>(ms) : kDefaultFrameMs;
    }
    if (!CountFrames())
        return false;
    if (frameCount == 0)
        return Refuse("it holds no frames");
    return true;
}

// Builds the demuxer and decoders over the stored bytes, positioned at the start. It is used for
// the first open, after counting and when going back, and expects the bytes to be set and any
// earlier demuxer to be closed. A failure goes through Refuse and so closes the whole movie.
bool CMovieDecoder::OpenDemuxer() {
    SState& s = *state;
    s.reader = SMemoryReader{data.data(), static_cast<int64_t>(data.size()), 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer)
        return Refuse("out of memory");
    s.io = avio_alloc_context(buffer, kIoBufferBytes, 0, &s.reader, &ReadPacket, nullptr, &SeekTo);
    // The I/O context owns the buffer only once it exists; until then it must be freed by hand.
    if (!s.io) {
        av_free(buffer);
        return Refuse("out of memory");
    }
    s.format = avformat_alloc_context();
    if (!s.format)
        return Refuse("out of memory");
    s.format->pb = s.io;
    // Marks the I/O context as ours, so closing the format leaves it for CloseDemuxer to free.
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    s.format->io_open = &RefuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kAcceptedContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avformat_open_input(&s.format, nullptr, nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (opened < 0) // the context is freed on failure
        return Refuse("it is not a movie");
    if (avformat_find_stream_info(s.format, nullptr) < 0)
        return Refuse("its streams cannot be read");

    s.videoStream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.videoStream < 0)
        return Refuse("it holds no picture stream");
    const AVCodecParameters* videoParameters = s.format->streams[s.videoStream]->codecpar;
    const AVCodec* videoCodec = avcodec_find_decoder(videoParameters->codec_id);
    if (!videoCodec)
        return Refuse("its picture stream cannot be decoded");
    s.video = avcodec_alloc_context3(videoCodec);
    if (!s.video || avcodec_parameters_to_context(s.video, videoParameters) < 0)
        return Refuse("its picture stream cannot be decoded");
    // One thread keeps decoding in the calling thread and avoids the extra frames of delay that
    // frame threading brings.
    s.video->thread_count = 1;
    if (avcodec_open2(s.video, videoCodec, nullptr) < 0)
        return Refuse("its picture stream cannot be decoded");

    // Sound is optional: a stream that cannot be decoded leaves the movie silent.
    s.audioStream = av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, s.videoStream, nullptr, 0);
    if (s.audioStream >= 0) {
        const AVCodecParameters* audioParameters = s.format->streams[s.audioStream]->codecpar;
        const AVCodec* audioCodec = avcodec_find_decoder(audioParameters->codec_id);
        bool usable = audioCodec != nullptr;
        if (usable) {
            s.sound = avcodec_alloc_context3(audioCodec);
            usable = s.sound && avcodec_parameters_to_context(s.sound, audioParameters) >= 0;
        }
        if (usable) {
            s.sound->thread_count = 1;
            usable = avcodec_open2(s.sound, audioCodec, nullptr) >= 0 && s.sound->sample_rate > 0 &&
                     static_cast<uint32_t>(s.sound->sample_rate) <= kMaxAudioRate && s.sound->ch_layout.nb_channels > 0;
        }
        if (usable) {
            AVChannelLayout outLayout;
            // Mono stays mono and anything wider is mixed down to stereo: 6 channels give min(6,
            // 2) = 2. The sample rate is the same on both sides, so only the layout and sample
            // format change.
            av_channel_layout_default(&outLayout, std::min(s.sound->ch_layout.nb_channels, 2));
            usable =
                swr_alloc_set_opts2(&s.resampler, &outLayout, AV_SAMPLE_FMT_S16, s.sound->sample_rate,
                                    &s.sound->ch_layout, s.sound->sample_fmt, s.sound->sample_rate, 0, nullptr) >= 0 &&
                swr_init(s.resampler) >= 0;
            if (usable) {
                audioRate = static_cast<uint32_t>(s.sound->sample_rate);
                audioChannels = outLayout.nb_channels;
            }
            av_channel_layout_uninit(&outLayout);
        }
        // Undoes whatever part of the sound was set up. With the stream index at -1,
        // DecodeNextFrame drops the sound packets, and a rate of 0 makes HasAudio false.
        if (!usable) {
            avcodec_free_context(&s.sound);
            swr_free(&s.resampler);
            s.audioStream = -1;
            audioRate = 0;
            audioChannels = 0;
        }
    }
    return true;
}

// The container's own frame count is not trusted: the frames are the
// picture packets that are really there.
bool CMovieDecoder::CountFrames() {
    SState& s = *state;
    uint32_t count = 0;
    while (av_read_frame(s.format, s.packet) >= 0) {
        // Packets of other streams and empty ones do not count, and the count stops at its maximum
        // instead of wrapping to 0.
        if (s.packet->stream_index == s.videoStream && s.packet->size > 0 &&
            count < std::numeric_limits<uint32_t>::max())
            ++count;
        av_packet_unref(s.packet);
    }
    frameCount = count;
    // Back to the start: a fresh demuxer over the same bytes.
    const uint32_t keptRate = audioRate;
    const int keptChannels = audioChannels;
    // Counting has used up the demuxer, so it is torn down and rebuilt instead of relying on a
    // seek, which not every container supports.
    s.CloseDemuxer();
    if (!OpenDemuxer())
        return false;
    audioRate = keptRate;
    audioChannels = keptChannels;
    return true;
}

uint32_t CMovieDecoder::GetFrameDue(uint32_t frame) const {
    if (frame <= 1)
        return 0;
    // Multiplied in 64 bits and capped at the 32-bit maximum instead of wrapping. At 40 ms per
    // frame, frame 1 is due at 0 and frame 3 at 2 * 40 = 80.
    const uint64_t due = static_cast<uint64_t>(frame - 1) * frameMs;
    return static_cast<uint32_t>(std::min<uint64_t>(due, std::numeric_limits<uint32_t>::max()));
}

// Decodes one sound packet onto the end of the queue; null tells the decoder to give out what it
// still holds. The pointer is untyped so that the header needs no FFmpeg types. Errors only lose
// sound and are not reported.
void CMovieDecoder::DecodeAudio(const void* packetPointer) {
    SState& s = *state;
    if (!s.sound || !s.resampler)
        return;
    const auto* packet = static_cast<const AVPacket*>(packetPointer);
    if (avcodec_send_packet(s.sound, packet) < 0)
        return;
    // Counted in single samples, not sample pairs: 48000 Hz stereo allows 10 * 48000 * 2 = 960000.
    const size_t cap = kMaxPendingAudioSeconds * audioRate * static_cast<size_t>(audioChannels);
    while (avcodec_receive_frame(s.sound, s.frame) >= 0) {
        // This is an upper bound that includes samples waiting in the resampler. The queue grows
        // by it and is then cut to what was really written: a bound of 1056 with 1024 converted in
        // stereo keeps 2048 values.
        const int outSamples = swr_get_out_samples(s.resampler, s.frame->nb_samples);
        if (outSamples > 0) {
            const size_t start = audio.size();
            const size_t wanted = static_cast<size_t>(outSamples) * static_cast<size_t>(audioChannels);
            // A decoded block that would pass the cap is dropped whole; earlier sound stays.
            if (start + wanted <= cap) {
                audio.resize(start + wanted);
                auto* out = reinterpret_cast<uint8_t*>(audio.data() + start);
                const int converted =
                    swr_convert(s.resampler, &out, outSamples, const_cast<const uint8_t**>(s.frame->extended_data),
                                s.frame->nb_samples);
                // A failed conversion is negative and counts as 0, which restores the queue's old
                // length.
                audio.resize(start + static_cast<size_t>(std::max(converted, 0)) * static_cast<size_t>(audioChannels));
            }
        }
        av_frame_unref(s.frame);
    }
}

// Asks the picture decoder for a frame first and feeds it only when it wants more input, because
// one packet need not yield one frame at once. Sound packets met on the way are decoded into the
// queue. The frame number moves on only after the picture has been converted.
bool CMovieDecoder::DecodeNextFrame() {
    if (!state || frameNumber >= frameCount)
        return false;
    SState& s = *state;
    for (;;) {
        const int received = avcodec_receive_frame(s.video, s.frame);
        if (received == 0)
            break;
        // EAGAIN means more input is needed; anything else is the end or an error. After the flush
        // no input can follow, so EAGAIN ends the movie as well.
        if (received != AVERROR(EAGAIN) || s.flushed)
            return false;
        if (s.demuxEnded) {
            // The null packet makes the decoder release the frames it held back for reordering;
            // without it the last pictures could be missing.
            avcodec_send_packet(s.video, nullptr);
            s.flushed = true;
            continue;
        }
        if (av_read_frame(s.format, s.packet) < 0) {
            s.demuxEnded = true;
            continue;
        }
        if (s.packet->stream_index == s.videoStream) {
            // A damaged packet is skipped; the decoder goes on with the next.
            avcodec_send_packet(s.video, s.packet);
        } else if (s.packet->stream_index == s.audioStream) {
            DecodeAudio(s.packet);
        }
        av_packet_unref(s.packet);
    }

    const AVFrame* frame = s.frame;
    bool converted = frame->width > 0 && frame->height > 0 && frame->format >= 0;
    if (converted) {
        // A stream may change its picture size or format midway, so each frame is scaled to the
        // size found at open. The context is reused while the frame's size and format stay the
        // same.
        s.scaler = sws_getCachedContext(
            s.scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), static_cast<int>(width),
            static_cast<int>(height), AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        converted = s.scaler != nullptr;
    }
    if (converted) {
        picture.assign(static_cast<size_t>(width) * height, 0);
        uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(picture.data()), nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(width * 4), 0, 0, 0};
        converted = sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
    }
    // Released before the result is tested, so the failure path gives the frame's buffers back
    // too.
    av_frame_unref(s.frame);
    if (!converted)
        return false;
    // BGRA bytes read as little-endian words are 0xAARRGGBB; the movie is opaque.
    for (uint32_t& pixel : picture)
        pixel |= 0xFF000000u;
    ++frameNumber;
    // Sound stored after the last picture still belongs to the movie.
    if (frameNumber == frameCount && s.audioStream >= 0) {
        // Reads the remaining packets for their sound alone; picture packets are dropped, since
        // the counted number of frames has been reached.
        while (!s.demuxEnded && av_read_frame(s.format, s.packet) >= 0) {
            if (s.packet->stream_index == s.audioStream)
                DecodeAudio(s.packet);
            av_packet_unref(s.packet);
        }
        s.demuxEnded = true;
        // Drains the sound decoder once: the frame number now equals the count, so further calls
        // return at the top until the movie is rewound.
        DecodeAudio(nullptr);
    }
    return true;
}

bool CMovieDecoder::GoToFrame(uint32_t frame) {
    if (!state)
        return false;
    // The lower bound of 1 holds for the upper one too, because opening refuses a movie with no
    // frames.
    frame = std::clamp<uint32_t>(frame, 1, frameCount);
    // Going back restarts from frame 0: from frame 8 to 5, the demuxer is rebuilt and frames 1 to
    // 5 are decoded again. Asking for the current frame does nothing.
    if (frame < frameNumber) {
        state->CloseDemuxer();
        frameNumber = 0;
        // Sound still waiting belongs to the position being left. The sound from the start up to
        // the target is queued again as the frames are decoded.
        audio.clear();
        const uint32_t keptRate = audioRate;
        const int keptChannels = audioChannels;
        const uint32_t keptCount = frameCount;
        const uint32_t keptMs = frameMs;
        if (!OpenDemuxer())
            return false;
        audioRate = keptRate;
        audioChannels = keptChannels;
        frameCount = keptCount;
        frameMs = keptMs;
    }
    while (frameNumber < frame)
        if (!DecodeNextFrame())
            return false;
    return true;
}

bool CMovieDecoder::CopyToBuffer(std::byte* bits, int32_t pitch, uint32_t destWidth, uint32_t destHeight,
                                 const SPixelFormat& format) const {
    if (picture.empty() || bits == nullptr || (format.flags & SPixelFormat::kFourCC) != 0)
        return false;
    // Whole bytes only: a bit count of 15 gives 1 and is refused, while 16 gives 2.
    const uint32_t bytesPerPixel = format.bitCount / 8;
    if ((bytesPerPixel != 2 && bytesPerPixel != 3 && bytesPerPixel != 4) || format.redMask == 0 ||
        format.greenMask == 0 || format.blueMask == 0)
        return false;
    const SChannel red(format.redMask), green(format.greenMask), blue(format.blueMask);
    // The whole alpha mask is set in every pixel, which makes the copy opaque; without the flag
    // those bits stay 0.
    const uint32_t alpha = (format.flags & SPixelFormat::kAlphaPixels) != 0 ? format.alphaMask : 0;
    // A smaller target gets the top left part and a larger one keeps its other pixels; nothing is
    // scaled.
    const uint32_t rows = std::min(destHeight, height);
    const uint32_t columns = std::min(destWidth, width);
    for (uint32_t y = 0; y < rows; ++y) {
        // The product is signed, so a negative pitch steps upwards through memory.
        std::byte* out = bits + static_cast<ptrdiff_t>(y) * pitch;
        const uint32_t* in = picture.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < columns; ++x) {
            const uint32_t argb = in[x];
            const uint32_t value =
                red.Place((argb >> 16) & 0xFF) | green.Place((argb >> 8) & 0xFF) | blue.Place(argb & 0xFF) | alpha;
            // Copies the low bytes of the value, which come first on a little-endian machine.
            // memcpy also allows the unaligned addresses of 24-bit pixels.
            std::memcpy(out + static_cast<size_t>(x) * bytesPerPixel, &value, bytesPerPixel);
        }
    }
    return true;
}

std::vector<int16_t> CMovieDecoder::TakeAudio() {
    std::vector<int16_t> taken;
    // The swap hands the samples over without copying and leaves the queue empty, which makes the
    // full cap available again.
    taken.swap(audio);
    return taken;
}

} // namespace platform
