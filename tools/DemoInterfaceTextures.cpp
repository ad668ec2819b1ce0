#include "tools/DemoInterfaceTextures.h"

#include "platform/TextContext.h"
#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoColour.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int32_t kSide = static_cast<int32_t>(kDemoSaveLoadSide);

struct SBox {
    int32_t left, top, right, bottom;
};

constexpr SBox kDeleteButton{2, 2, 76, 50};
constexpr SBox kOkButton{81, 2, 155, 50};
constexpr SBox kCancelButton{160, 2, 234, 50};
constexpr SBox kFrameStrip{2, 249, 180, 255};
// The tutorial's page buttons and frame, the quest log's zone arrow (drawn
// pointing right; the left one is the same picture mirrored).
constexpr SBox kPreviousPageButton{2, 51, 52, 71};
constexpr SBox kNextPageButton{2, 72, 52, 92};
constexpr SBox kClosePageButton{2, 93, 52, 113};
constexpr SBox kZoneArrow{2, 114, 62, 134};
constexpr SBox kTutorialFrame{2, 240, 180, 245};
// The marker of a zone exit the party cannot reach: a triangle pointing down.
constexpr SBox kExitTriangle{227, 226, 253, 254};
// The difficulty question's radio: its open ring, and 23 texels to the left the chosen one.
constexpr SBox kRadio{209, 55, 230, 76};
constexpr SBox kRadioChosen{186, 55, 207, 76};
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

// A gilt band: darker towards the first row, brightest at the last.
void DrawFrameStrip(std::vector<uint32_t>& picture, const SBox& box) {
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const auto step = static_cast<uint32_t>(y - box.top);
        const uint32_t colour = Argb(255, 120 + step * 20, 90 + step * 16, 30 + step * 6);
        for (int32_t x = box.left; x < box.right; ++x)
            picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = colour;
    }
}

// A gilt arrow pointing right, filling the box's height at its blunt end.
void DrawArrow(std::vector<uint32_t>& picture, const SBox& box) {
    const float half = static_cast<float>(box.bottom - box.top) * 0.5f;
    const float middle = static_cast<float>(box.top) + half;
    const float length = static_cast<float>(box.right - box.left);
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            const float along = static_cast<float>(x - box.left) / length;
            if (std::abs(static_cast<float>(y) + 0.5f - middle) <= half * (1.0f - along))
                picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = Argb(255, 220, 180, 70);
        }
}

// A red triangle pointing down.
void DrawDownTriangle(std::vector<uint32_t>& picture, const SBox& box) {
    const float half = static_cast<float>(box.right - box.left) * 0.5f;
    const float middle = static_cast<float>(box.left) + half;
    const float height = static_cast<float>(box.bottom - box.top);
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            const float down = static_cast<float>(y - box.top) / height;
            if (std::abs(static_cast<float>(x) + 0.5f - middle) <= half * (1.0f - down))
                picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = Argb(255, 200, 40, 30);
        }
}

// A gilt ring filling the box; chosen, with a dot inside.
void DrawRadio(std::vector<uint32_t>& picture, const SBox& box, bool chosen) {
    const float radius = static_cast<float>(box.right - box.left) * 0.5f;
    const float cx = static_cast<float>(box.left) + radius;
    const float cy = static_cast<float>(box.top) + radius;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
            if ((d <= radius - 0.5f && d >= radius - 3.5f) || (chosen && d <= radius - 6.0f))
                picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = Argb(255, 220, 180, 70);
        }
}

// Interface quads read texel row y from stored row 255 - y.
std::vector<uint32_t> StoredUpsideDown(const std::vector<uint32_t>& picture) {
    std::vector<uint32_t> texels(picture.size());
    for (int32_t y = 0; y < kSide; ++y)
        std::copy_n(picture.begin() + static_cast<ptrdiff_t>(y) * kSide, kSide,
                    texels.begin() + static_cast<ptrdiff_t>(kSide - 1 - y) * kSide);
    return texels;
}

} // namespace

std::vector<uint32_t> BuildDemoSaveLoadTexels(const std::string& fontFile) {
    platform::CTextFont font;
    if (!font.Open(fontFile, kLabelPixelHeight))
        throw std::runtime_error("demo interface textures: cannot open font file: " + font.GetLastError());
    // Upright picture, row y at texel row y.
    std::vector<uint32_t> picture(static_cast<size_t>(kSide) * kSide, 0);
    const struct {
        SBox box;
        const char* label;
    } plates[] = {{kDeleteButton, "Delete"},   {kOkButton, "OK"},       {kCancelButton, "Cancel"},
                  {kPreviousPageButton, "<<"}, {kNextPageButton, ">>"}, {kClosePageButton, "Close"}};
    for (const auto& plate : plates) {
        DrawPlate(picture, plate.box);
        DrawLabel(picture, font, plate.label, plate.box);
    }
    DrawFrameStrip(picture, kFrameStrip);
    DrawFrameStrip(picture, kTutorialFrame);
    DrawArrow(picture, kZoneArrow);
    DrawDownTriangle(picture, kExitTriangle);
    DrawRadio(picture, kRadio, false);
    DrawRadio(picture, kRadioChosen, true);

    return StoredUpsideDown(picture);
}

std::vector<std::byte> BuildDemoSaveLoadTexture(const std::string& fontFile) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoSaveLoadSide, kDemoSaveLoadSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoSaveLoadTexels(fontFile)));
    return file.Build();
}

std::vector<uint32_t> BuildDemoCrossTexels() {
    std::vector<uint32_t> picture(static_cast<size_t>(kSide) * kSide, 0);
    const auto put = [&picture](int32_t x, int32_t y, uint32_t colour) {
        picture[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = colour;
    };
    // The place marker: a white ring with a cross through it (the quest log
    // tints it), centred in (0, 0)-(128, 128).
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - 64.0f;
            const float dy = static_cast<float>(y) + 0.5f - 64.0f;
            const float radius = std::sqrt(dx * dx + dy * dy);
            const bool ring = radius > 48.0f && radius < 60.0f;
            const bool cross = radius < 48.0f && (std::abs(dx - dy) < 8.0f || std::abs(dx + dy) < 8.0f);
            if (ring || cross)
                put(x, y, Argb(255, 255, 255, 255));
        }
    // The quest rows' icons, 68 texels apart: a gold diamond for a quest
    // under way, a green disc for a completed one.
    for (int32_t y = 164; y < 252; ++y)
        for (int32_t x = 4; x < 72; ++x) {
            const float dx = std::abs(static_cast<float>(x) + 0.5f - 38.0f) / 34.0f;
            const float dy = std::abs(static_cast<float>(y) + 0.5f - 208.0f) / 44.0f;
            if (dx + dy <= 1.0f)
                put(x, y, Argb(255, 230, 190, 60));
            if (dx * dx + dy * dy <= 0.8f)
                put(x + 68, y, Argb(255, 60, 200, 80));
        }
    return StoredUpsideDown(picture);
}

std::vector<std::byte> BuildDemoCrossTexture() {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoSaveLoadSide, kDemoSaveLoadSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoCrossTexels()));
    return file.Build();
}

std::vector<std::pair<std::string, std::string>> BuildDemoInterfaceTexts() {
    return {{"tip 50100", "OK#"},
            {"tip 50101", "Cancel#"},
            {"string disconnect", "Connection lost\r\n#"},
            {"string disconnect_msg", "The connection to the game was lost.\r\n#"},
            {"string notify_saving", "Saving...\r\n#"}};
}
