/*
 * Encodes pictures and optional 16-bit sound into a Matroska clip in memory with FFmpeg, using
 * FFV1 for video and PCM for sound. BuildMovieClip checks the input, opens the encoders, writes
 * the header, feeds sound and pictures alternately, flushes both encoders and writes the trailer
 * before it takes the bytes. SEncoder owns the FFmpeg objects throughout, so an exception from
 * Fail at any step still releases them. WriteMovieClip stores the result, and the last two
 * functions make simple pictures and tones to put into a clip.
 */
#include "tests/support/MovieClipWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

// The largest number of samples per channel in one sound frame.
constexpr int kAudioChunk = 1024;

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error("movie clip: " + what);
}

// Everything one encoding run owns, freed in any case.
struct SEncoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // True while format->pb is a dynamic buffer that the destructor has to close.
    bool bufferOpen = false;

    ~SEncoder() {
        // The buffer must go before the format context, because closing it needs format->pb. The
        // FFmpeg free functions below accept null, so a run that stopped halfway is handled too.
        if (bufferOpen) {
            uint8_t* leftover = nullptr;
            avio_close_dyn_buf(format->pb, &leftover);
            av_free(leftover);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_free_context(format);
    }

    void Drain(AVCodecContext* codec, AVStream* stream) {
        // One frame may yield no packet or several. The loop ends on any non-zero result, be it a
        // wish for more input, the end of the stream or an error.
        while (avcodec_receive_packet(codec, packet) == 0) {
            // Encoder and container may count time in different units: time 3 at 1/25 second
            // becomes 120 when the stream counts in 1/1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0)
                Fail("a packet could not be written");
        }
    }
    // A null input tells the encoder that no more frames follow and makes it give up what it still
    // holds; after that it takes no further frames.
    void Send(AVCodecContext* codec, AVStream* stream, const AVFrame* input) {
        if (avcodec_send_frame(codec, input) < 0)
            Fail("a frame could not be encoded");
        Drain(codec, stream);
    }
};

} // namespace

std::vector<std::byte> BuildMovieClip(const SMovieClip& clip) {
    if (clip.width == 0 || clip.height == 0 || clip.framesPerSecond == 0)
        Fail("no picture size or frame rate");
    const size_t pixels = static_cast<size_t>(clip.width) * clip.height;
    // The row copy further down relies on this size and does no check of its own.
    for (const std::vector<uint32_t>& picture : clip.frames)
        if (picture.size() != pixels)
            Fail("a frame does not match the picture size");
    // Without a rate or samples the clip gets no sound track, and the channel count is then not
    // looked at.
    const bool withSound = clip.audioRate != 0 && !clip.audio.empty();
    if (withSound && clip.audioChannels != 1 && clip.audioChannels != 2)
        Fail("sound must be mono or stereo");

    SEncoder e;
    if (avformat_alloc_output_context2(&e.format, nullptr, "matroska", nullptr) < 0 || !e.format)
        Fail("no Matroska muxer");
    // No random segment id or date: the same clip gives the same bytes, so fixtures and seeds can be made again.
    e.format->flags |= AVFMT_FLAG_BITEXACT;
    e.frame = av_frame_alloc();
    e.packet = av_packet_alloc();

    const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (!videoCodec)
        Fail("no FFV1 encoder");
    e.video = avcodec_alloc_context3(videoCodec);
    e.video->width = static_cast<int>(clip.width);
    e.video->height = static_cast<int>(clip.height);
    // Each pixel is one 32-bit word in the machine's byte order with the top byte unused, so the
    // clip's pictures can be copied without conversion.
    e.video->pix_fmt = AV_PIX_FMT_0RGB32;
    // One tick is one picture, so the picture's index serves as its time stamp.
    e.video->time_base = AVRational{1, static_cast<int>(clip.framesPerSecond)};
    e.video->framerate = AVRational{static_cast<int>(clip.framesPerSecond), 1};
    e.video->thread_count = 1;
    // The container wants the codec's setup data in its own header; the flag has to be set before
    // the encoder opens.
    if (e.format->oformat->flags & AVFMT_GLOBALHEADER)
        e.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(e.video, videoCodec, nullptr) < 0)
        Fail("the FFV1 encoder does not open");
    e.videoStream = avformat_new_stream(e.format, nullptr);
    avcodec_parameters_from_context(e.videoStream->codecpar, e.video);
    // This is a request: writing the header may replace the time base, so Drain reads it from the
    // stream for each packet.
    e.videoStream->time_base = e.video->time_base;
    e.videoStream->avg_frame_rate = e.video->framerate;

    if (withSound) {
        const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        e.sound = avcodec_alloc_context3(audioCodec);
        e.sound->sample_rate = static_cast<int>(clip.audioRate);
        e.sound->sample_fmt = AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&e.sound->ch_layout, clip.audioChannels);
        e.sound->time_base = AVRational{1, static_cast<int>(clip.audioRate)};
        if (avcodec_open2(e.sound, audioCodec, nullptr) < 0)
            Fail("the PCM encoder does not open");
        e.audioStream = avformat_new_stream(e.format, nullptr);
        avcodec_parameters_from_context(e.audioStream->codecpar, e.sound);
        e.audioStream->time_base = e.sound->time_base;
    }

    if (avio_open_dyn_buf(&e.format->pb) < 0)
        Fail("no output buffer");
    e.bufferOpen = true;
    if (avformat_write_header(e.format, nullptr) < 0)
        Fail("the header could not be written");

    const size_t channels = static_cast<size_t>(clip.audioChannels);
    // Counts samples per channel, and the division drops an incomplete last one: five stereo
    // values make two samples.
    const size_t totalSamples = withSound ? clip.audio.size() / channels : 0;
    size_t samplesWritten = 0;
    // Sends whole chunks until the mark is reached, so it may run past it: a mark of 1764 sends
    // 2048 samples if that many exist. The next call goes on from samplesWritten.
    const auto writeSoundUntil = [&](size_t sampleEnd) {
        while (samplesWritten < std::min(sampleEnd, totalSamples)) {
            const size_t count = std::min<size_t>(kAudioChunk, totalSamples - samplesWritten);
            // The encoder may still hold the previous buffer, so the frame lets go of it and gets
            // a new one. This also clears the fields, which must be set again before the
            // allocation.
            av_frame_unref(e.frame);
            e.frame->format = AV_SAMPLE_FMT_S16;
            e.frame->sample_rate = e.sound->sample_rate;
            av_channel_layout_copy(&e.frame->ch_layout, &e.sound->ch_layout);
            e.frame->nb_samples = static_cast<int>(count);
            if (av_frame_get_buffer(e.frame, 0) < 0)
                Fail("no sound buffer");
            std::memcpy(e.frame->data[0], clip.audio.data() + samplesWritten * channels,
                        count * channels * sizeof(int16_t));
            e.frame->pts = static_cast<int64_t>(samplesWritten);
            e.Send(e.sound, e.audioStream, e.frame);
            samplesWritten += count;
        }
    };

    for (size_t i = 0; i < clip.frames.size(); ++i) {
        // Sound up to the end of picture i goes in ahead of that picture, which keeps the two
        // streams close together in the file.
        if (withSound)
            writeSoundUntil((i + 1) * clip.audioRate / clip.framesPerSecond);
        av_frame_unref(e.frame);
        e.frame->format = AV_PIX_FMT_0RGB32;
        e.frame->width = e.video->width;
        e.frame->height = e.video->height;
        if (av_frame_get_buffer(e.frame, 0) < 0)
            Fail("no picture buffer");
        // Copied row by row because linesize may be wider than the picture's width * 4 bytes.
        for (uint32_t y = 0; y < clip.height; ++y)
            std::memcpy(e.frame->data[0] + static_cast<ptrdiff_t>(y) * e.frame->linesize[0],
                        clip.frames[i].data() + static_cast<size_t>(y) * clip.width, clip.width * 4);
        e.frame->pts = static_cast<int64_t>(i);
        e.Send(e.video, e.videoStream, e.frame);
    }
    if (withSound) {
        // Sends the sound that outlasts the pictures, or all of it when there are none.
        writeSoundUntil(totalSamples);
        e.Send(e.sound, e.audioStream, nullptr);
    }
    e.Send(e.video, e.videoStream, nullptr);
    if (av_write_trailer(e.format) < 0)
        Fail("the trailer could not be written");

    uint8_t* bytes = nullptr;
    // Closing hands the finished bytes over, to be freed with av_free. Clearing pb and the flag
    // afterwards keeps the destructor from closing the buffer a second time.
    const int size = avio_close_dyn_buf(e.format->pb, &bytes);
    e.format->pb = nullptr;
    e.bufferOpen = false;
    std::vector<std::byte> out(static_cast<size_t>(std::max(size, 0)));
    if (size > 0)
        std::memcpy(out.data(), bytes, out.size());
    av_free(bytes);
    return out;
}

void WriteMovieClip(const std::filesystem::path& path, const SMovieClip& clip) {
    const std::vector<std::byte> bytes = BuildMovieClip(clip);
    // A bare file name has no parent, and there is no folder to make.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        Fail("cannot write " + path.string());
}

SMovieClip SolidColourClip(uint32_t width, uint32_t height, std::vector<uint32_t> colours, uint32_t count) {
    SMovieClip clip;
    clip.width = width;
    clip.height = height;
    // Colours repeat in turn: two colours and three pictures give first, second, first. The empty
    // check also prevents a remainder by zero.
    for (uint32_t i = 0; i < count && !colours.empty(); ++i)
        clip.frames.emplace_back(static_cast<size_t>(width) * height, colours[i % colours.size()] & 0xFFFFFFu);
    return clip;
}

std::vector<int16_t> ToneSamples(uint32_t rate, uint32_t frequency, uint32_t milliseconds, int16_t amplitude) {
    // The product is formed as size_t before the division: 22050 Hz for 500 ms gives 11025
    // samples.
    std::vector<int16_t> samples(static_cast<size_t>(rate) * milliseconds / 1000);
    // Starts at phase zero: with rate 8000, frequency 1000 and amplitude 1000, sample 2 is a
    // quarter period in and equals 1000.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate)));
    return samples;
}
