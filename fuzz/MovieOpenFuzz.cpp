// The movie decoder over arbitrary bytes: open, then a few frames with
// their sound and one conversion into a 16-bit surface format. A file that
// is no movie is refused with a message; nothing may end the program.

#include "platform/MovieDecoder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int kFramesTried = 4;
    platform::CMovieDecoder movie;
    if (!movie.Open(std::span(reinterpret_cast<const std::byte*>(data), size), "fuzz.bik")) {
        if (movie.GetError().empty())
            __builtin_trap();
        return 0;
    }
    const platform::SPixelFormat format = platform::SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F);
    std::vector<std::byte> bits(static_cast<size_t>(movie.GetWidth()) * movie.GetHeight() * 2);
    for (int i = 0; i < kFramesTried && movie.DecodeNextFrame(); ++i) {
        movie.CopyToBuffer(bits.data(), static_cast<int32_t>(movie.GetWidth() * 2), movie.GetWidth(), movie.GetHeight(),
                           format);
        movie.TakeAudio();
    }
    return 0;
}
