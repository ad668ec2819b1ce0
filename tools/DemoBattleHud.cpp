#include "tools/DemoBattleHud.h"

#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"
#include "tools/DemoColour.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t kSide = kDemoBattleHudSide;

// The texel at (x, y) of the upright canvas; outside it nothing is painted.
void Put(std::span<uint32_t> canvas, int32_t x, int32_t y, uint32_t argb) {
    if (x >= 0 && y >= 0 && static_cast<size_t>(x) < kSide && static_cast<size_t>(y) < kSide)
        canvas[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = argb;
}

// The texel rectangle [left, right) x [top, bottom) in one colour, with a lighter rim.
void Box(std::span<uint32_t> canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t fill,
         uint32_t rim) {
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            Put(canvas, x, y, x == left || y == top || x == right - 1 || y == bottom - 1 ? rim : fill);
}

// A disc of texels around (cx, cy), coloured by the angle and distance of each texel.
template <class FColour> void Disc(std::span<uint32_t> canvas, float cx, float cy, float radius, FColour colour) {
    for (int32_t y = static_cast<int32_t>(cy - radius); y <= static_cast<int32_t>(cy + radius); ++y)
        for (int32_t x = static_cast<int32_t>(cx - radius); x <= static_cast<int32_t>(cx + radius); ++x) {
            const float dx = static_cast<float>(x) - cx;
            const float dy = static_cast<float>(y) - cy;
            const float r = std::hypot(dx, dy);
            if (r <= radius)
                Put(canvas, x, y, colour(std::atan2(dy, dx), r));
        }
}

constexpr uint32_t kButtonFill = 0xFF2C4A5Au;
constexpr uint32_t kButtonRim = 0xFFA7D7E4u;
constexpr uint32_t kFrameGold = 0xFFB89A52u;

// The frame strip the minimap and the message panel draw their borders with.
void PaintFrameStrip(std::span<uint32_t> canvas) {
    Box(canvas, 4, 55, 90, 60, kFrameGold, 0xFF6E5A2Au);
}

} // namespace

// A filled texel rectangle (right and bottom outside) of the portrait bar's
// and the unit panel's pictures, lighter towards its top row.
static void FillShadedRect(std::span<uint32_t> canvas, int32_t left, int32_t top, int32_t right, int32_t bottom,
                           uint32_t r, uint32_t g, uint32_t b) {
    const int32_t height = std::max(bottom - top, 1);
    for (int32_t y = std::max(top, 0); y < std::min<int32_t>(bottom, kSide); ++y) {
        const auto lift = static_cast<uint32_t>(60 * (bottom - 1 - y) / height);
        for (int32_t x = std::max(left, 0); x < std::min<int32_t>(right, kSide); ++x)
            canvas[static_cast<size_t>(y) * kSide + static_cast<size_t>(x)] = Argb(255, r + lift, g + lift, b + lift);
    }
}

void PaintPortraitBarArt(std::span<uint32_t> argb256x256) {
    FillShadedRect(argb256x256, 9, 9, 73, 22, 200, 30, 30);      // health bar
    FillShadedRect(argb256x256, 9, 35, 73, 48, 40, 70, 210);     // mana bar
    FillShadedRect(argb256x256, 27, 96, 90, 101, 220, 180, 60);  // selection frame
    FillShadedRect(argb256x256, 34, 150, 54, 170, 240, 220, 80); // marker
}

void PaintUnitInfoArt(std::span<uint32_t> argb256x256) {
    // The four page buttons: condition, body parts, characteristics, effects.
    FillShadedRect(argb256x256, 47, 62, 67, 92, 160, 40, 40);
    FillShadedRect(argb256x256, 69, 62, 89, 92, 60, 140, 60);
    FillShadedRect(argb256x256, 3, 94, 23, 124, 60, 90, 170);
    FillShadedRect(argb256x256, 233, 112, 253, 142, 140, 60, 160);
    FillShadedRect(argb256x256, 4, 55, 90, 60, 150, 130, 90);    // frame
    FillShadedRect(argb256x256, 85, 2, 90, 42, 200, 200, 200);   // size ruler
    FillShadedRect(argb256x256, 211, 2, 227, 18, 230, 200, 60);  // more effects
    FillShadedRect(argb256x256, 59, 147, 169, 152, 40, 40, 40);  // bar back
    FillShadedRect(argb256x256, 64, 154, 164, 159, 200, 30, 30); // health bar
    FillShadedRect(argb256x256, 64, 161, 164, 166, 40, 70, 210); // mana bar
    FillShadedRect(argb256x256, 59, 119, 119, 124, 40, 40, 40);  // body part bar back
    // Body part bars: sound, hurt (7 rows down) and badly hurt (14 rows down).
    FillShadedRect(argb256x256, 64, 126, 114, 131, 60, 190, 60);
    FillShadedRect(argb256x256, 64, 133, 114, 138, 220, 190, 40);
    FillShadedRect(argb256x256, 64, 140, 114, 145, 210, 40, 30);
}

// Zoom in and out, north, the ring around the magnifier and the four marker colours.
void PaintMiniMapArt(std::span<uint32_t> canvas) {
    Box(canvas, 25, 62, 45, 92, kButtonFill, kButtonRim);
    Box(canvas, 3, 62, 23, 92, kButtonFill, kButtonRim);
    for (int32_t i = -5; i <= 5; ++i) {
        Put(canvas, 35 + i, 77, kButtonRim); // plus
        Put(canvas, 35, 77 + i, kButtonRim);
        Put(canvas, 13 + i, 77, kButtonRim); // minus
    }
    Box(canvas, 34, 118, 54, 148, kButtonFill, kButtonRim);
    for (int32_t i = 0; i < 12; ++i) { // an N
        Put(canvas, 39, 127 + i, kButtonRim);
        Put(canvas, 49, 127 + i, kButtonRim);
        Put(canvas, 39 + (10 * i) / 12, 127 + i, kButtonRim);
    }
    Box(canvas, 27, 107, 91, 112, kFrameGold, 0xFF6E5A2Au);
    PaintFrameStrip(canvas);
    const uint32_t markers[] = {0xFF40FF40u, 0xFFFFFF40u, 0xFFFF4040u, 0xFFFFFFFFu};
    for (int32_t k = 0; k < 4; ++k)
        Box(canvas, 239 + 4 * k, 3, 242 + 4 * k, 6, markers[k], markers[k]);
}

// The day dial: a night half and a day half around (174, 81), the speed pointer above it.
void PaintClockArt(std::span<uint32_t> canvas) {
    Disc(canvas, 174.0f, 81.0f, 80.0f, [](float angle, float r) {
        if (r > 65.0f)
            return 0xFF3A3020u;
        const bool day = std::sin(angle) > 0.0f;
        const auto shade = static_cast<uint32_t>(120.0f + 100.0f * r / 65.0f);
        return day ? Argb(255, shade, shade, 90) : Argb(255, 30, 40, shade);
    });
    for (int32_t y = 2; y <= 19; ++y) {
        const int32_t half = (19 - y) * 11 / 17;
        for (int32_t x = 104 - half; x <= 104 + half; ++x)
            Put(canvas, x, y, 0xFFE0C060u);
    }
}

// Four mode sectors around (2, 254) and the centre button's three pictures (setting 1, 0, none).
void PaintMoveModeDialArt(std::span<uint32_t> canvas) {
    Disc(canvas, 2.0f, 254.0f, 80.0f, [](float angle, float r) {
        if (r <= 33.0f)
            return 0xFF405060u;
        const auto sector = static_cast<uint32_t>(std::clamp(-angle / 0.3927f, 0.0f, 3.0f));
        return Argb(255, 60 + 50 * sector, 140, 200 - 40 * sector);
    });
    Disc(canvas, 88.0f, 254.0f, 32.0f, [](float, float) { return 0xFF60A060u; });
    Disc(canvas, 125.0f, 254.0f, 32.0f, [](float, float) { return 0xFF808080u; });
}

// The two page tabs: the log and the loot list.
void PaintMessagePanelArt(std::span<uint32_t> canvas) {
    Box(canvas, 2, 128, 32, 148, kButtonFill, kButtonRim);
    Box(canvas, 2, 150, 32, 170, 0xFF5A4A2Cu, kButtonRim);
    for (int32_t i = 0; i < 3; ++i)
        Box(canvas, 7, 133 + 4 * i, 27, 134 + 4 * i, kButtonRim, kButtonRim);
    Box(canvas, 10, 155, 24, 165, kFrameGold, kFrameGold);
    PaintFrameStrip(canvas);
}

void PaintHudArrowArt(std::span<uint32_t> canvas) {
    const int32_t* r = kDemoHudArrowTexels;
    Box(canvas, r[0], r[1], r[2], r[3], kFrameGold, 0xFFF0DC9Au);
}

std::vector<uint32_t> BuildDemoBattleHudTexels() {
    std::vector<uint32_t> picture(kSide * kSide, 0);
    PaintPortraitBarArt(picture);
    PaintUnitInfoArt(picture);
    PaintMiniMapArt(picture);
    PaintClockArt(picture);
    PaintMoveModeDialArt(picture);
    PaintMessagePanelArt(picture);
    PaintHudArrowArt(picture);
    std::vector<uint32_t> texels(picture.size());
    for (size_t y = 0; y < kSide; ++y)
        std::copy_n(picture.begin() + static_cast<ptrdiff_t>(y * kSide), kSide,
                    texels.begin() + static_cast<ptrdiff_t>((kSide - 1 - y) * kSide));
    return texels;
}

std::vector<std::byte> BuildDemoBattleHudTexture() {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoBattleHudSide, kDemoBattleHudSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoBattleHudTexels()));
    return file.Build();
}
