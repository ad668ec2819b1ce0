#include "tools/DemoInterfaceTextures.h"

#include "platform/TextContext.h"
#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoColour.h"

#include <algorithm>
#include <stdexcept>

namespace {

constexpr int32_t kSide = static_cast<int32_t>(kDemoSaveLoadSide);

struct SBox {
    int32_t left, top, right, bottom;
};

constexpr SBox kOkButton{81, 2, 155, 50};
constexpr SBox kCancelButton{160, 2, 234, 50};
constexpr SBox kFrameStrip{2, 249, 180, 255};
constexpr int32_t kLabelPixelHeight = 18;
constexpr int32_t kBevel = 3;


// A plate lit from the top left: light upper and left bevel, dark lower and
// right bevel, a dark blue face.
void DrawPlate(std::vector<uint32_t>& picture, const SBox& box) {
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            const int32_t fromLeft = x - box.left;
            const int32_t fromTop = y - box.top;
            const int32_t fromRight = box.right - 1 - x;
            const int32_t fromBottom = box.bottom - 1 - y;
            uint32_t colour = Argb(255, 24, 36, 64 + static_cast<uint32_t>(fromTop));
            if (std::min(fromLeft, fromTop) < kBevel && std::min(fromLeft, fromTop) <= std::min(fromRight, fromBottom))
                colour = Argb(255, 196, 170, 110);
            else if (std::min(fromRight, fromBottom) < kBevel)
                colour = Argb(255, 70, 52, 24);
            picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = colour;
        }
}

// Draws the label centred on the plate, straight into the picture's colour
// bits (the alpha of the plate stays).
void DrawLabel(std::vector<uint32_t>& picture, const platform::CTextFont& font, const char* label, const SBox& box) {
    platform::STextTarget target{
        reinterpret_cast<std::byte*>(picture.data()), kSide, kSide, kSide * 4, 32, 0xFF0000, 0x00FF00, 0x0000FF};
    platform::CTextContext context(target);
    context.SelectFont(&font);
    context.SetTextColor(0x80E4F0); // COLORREF: a warm pale yellow
    platform::STextBox textBox{box.left, box.top, box.right, box.bottom};
    namespace tf = platform::textformat;
    context.DrawText(label, textBox, tf::kCenter | tf::kVCenter | tf::kSingleLine | tf::kNoPrefix);
}

// A gilt band: darker towards the inside (row 249), brightest at the outer row.
void DrawFrameStrip(std::vector<uint32_t>& picture) {
    for (int32_t y = kFrameStrip.top; y < kFrameStrip.bottom; ++y) {
        const auto step = static_cast<uint32_t>(y - kFrameStrip.top);
        const uint32_t colour = Argb(255, 120 + step * 20, 90 + step * 16, 30 + step * 6);
        for (int32_t x = kFrameStrip.left; x < kFrameStrip.right; ++x)
            picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = colour;
    }
}

} // namespace

std::vector<uint32_t> BuildDemoSaveLoadTexels(const std::string& fontFile) {
    platform::CTextFont font;
    if (!font.Open(fontFile, kLabelPixelHeight))
        throw std::runtime_error("demo interface textures: cannot open font file: " + font.GetLastError());
    // Upright picture, row y at texel row y.
    std::vector<uint32_t> picture(static_cast<size_t>(kSide) * kSide, 0);
    DrawPlate(picture, kOkButton);
    DrawPlate(picture, kCancelButton);
    DrawLabel(picture, font, "OK", kOkButton);
    DrawLabel(picture, font, "Cancel", kCancelButton);
    DrawFrameStrip(picture);

    std::vector<uint32_t> texels(picture.size());
    for (int32_t y = 0; y < kSide; ++y)
        std::copy_n(picture.begin() + static_cast<ptrdiff_t>(y) * kSide, kSide,
                    texels.begin() + static_cast<ptrdiff_t>(kSide - 1 - y) * kSide);
    return texels;
}

std::vector<std::byte> BuildDemoSaveLoadTexture(const std::string& fontFile) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoSaveLoadSide, kDemoSaveLoadSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoSaveLoadTexels(fontFile)));
    return file.Build();
}

std::vector<std::pair<std::string, std::string>> BuildDemoInterfaceTexts() {
    return {{"tip 50100", "OK#"},
            {"tip 50101", "Cancel#"},
            {"string disconnect", "Connection lost\r\n#"},
            {"string disconnect_msg", "The connection to the game was lost.\r\n#"},
            {"string notify_saving", "Saving...\r\n#"}};
}
