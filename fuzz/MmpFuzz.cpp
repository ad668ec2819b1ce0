// Reads arbitrary bytes as an .mmp image; an image that reads has every level
// filled into surfaces of the usual target formats (copied, converted or
// decoded), and interface pictures laid over a canvas. Nothing may read or
// write outside the image or the surfaces.

#include "fuzz/FuzzSupport.h"
#include "render/GraphicsLib2D.h"
#include "render/MmpImage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Keeps a crafted header from asking for surfaces of gigabytes.
constexpr uint64_t kLargestLevelPixels = uint64_t{1} << 16;

const SPixelFormat kTargets[] = {
    SPixelFormat::FromMasks(16, 0, 0xF800, 0x07E0, 0x001F),
    SPixelFormat::FromMasks(16, 0x8000, 0x7C00, 0x03E0, 0x001F),
    SPixelFormat::FromMasks(16, 0xF000, 0x0F00, 0x00F0, 0x000F),
    SPixelFormat::FromMasks(32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    const auto image = CMmpImage::TryParse(file, "fuzz.mmp");
    if (!image)
        return 0;
    const SMmpHeader& header = image->Header();
    Check(image->ExtraBlock().size() == header.extraSize);
    Check(image->PixelData().size() + header.extraSize + mmp::kHeaderSize == size);

    const uint32_t skip = header.levelCount > 1 ? data[size - 1] % header.levelCount : 0;
    for (const SPixelFormat& format : kTargets) {
        std::vector<std::vector<std::byte>> surfaces;
        std::vector<SMmpTarget> targets;
        for (uint32_t level = skip; level < header.levelCount; ++level) {
            const uint64_t w = image->LevelWidth(level), h = image->LevelHeight(level);
            if (w * h > kLargestLevelPixels)
                break;
            // Two spare bytes per row show that rows keep to the pitch.
            const uint32_t pitch = static_cast<uint32_t>(w * format.bitCount / 8 + 2);
            surfaces.emplace_back(static_cast<size_t>(pitch * h));
            targets.push_back({surfaces.back(), pitch, format});
        }
        image->FillLevels(targets, skip);
    }

    const uint64_t pixels = uint64_t{header.width} * header.height;
    if (header.tag == mmp::kTagPnt2 || header.tag == mmp::kTagPnt3) {
        if (pixels <= kLargestLevelPixels) {
            std::vector<uint32_t> canvas(static_cast<size_t>(pixels), 0xFF000000u);
            GetGraphicsProcessor().DecodePicture(canvas, image->PixelData(), static_cast<uint32_t>(pixels),
                                                 header.tag == mmp::kTagPnt3);
            if (header.width == header.height && header.width % 2 == 0) {
                std::vector<uint32_t> half(canvas.size() / 4);
                Check(GetGraphicsProcessor().HalvePicture(half, canvas, header.width / 2));
            }
        }
    }
    if (mmp::IsBlockTag(header.tag) && pixels <= kLargestLevelPixels) {
        const uint32_t pitch = header.width * 2;
        std::vector<std::byte> out(static_cast<size_t>(pitch) * header.height);
        for (int decoder = 0; decoder < CGraphicsProcessor2D::kDecoderCount; ++decoder)
            Check(GetGraphicsProcessor().DecodeBlocks(out, pitch, image->PixelData(), decoder, header.width,
                                                      header.height));
    }
    return 0;
}
