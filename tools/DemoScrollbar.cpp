/*
 * Paints the scroll bar picture in memory and packs it as a one-level 32-bit texture. All drawing
 * uses upright coordinates on a single canvas; the flip to stored row order happens once, as the
 * last step of painting.
 */
#include "tools/DemoScrollbar.h"

#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t kSide = static_cast<int32_t>(kDemoScrollbarSide);

// Right and bottom are exclusive: kTrack covers columns 8 to 31, 24 texels in all.
struct SArea {
    int32_t left, top, right, bottom;
};
constexpr SArea kTrack{8, 4, 32, 252};
constexpr SArea kThumb{40, 8, 80, 120};
constexpr SArea kDownArrow{40, 128, 80, 176};

constexpr uint32_t kGroove = 0xFF1A1410;
constexpr uint32_t kGrooveRim = 0xFF5A4A38;
constexpr uint32_t kMetal = 0xFF8C6A3A;
constexpr uint32_t kMetalLight = 0xFFD8B070;
constexpr uint32_t kMetalDark = 0xFF3A2810;
constexpr uint32_t kButton = 0xFF2A2018;
constexpr int32_t kRim = 2;

// The picture upright: row R at index R.
class CPicture {
public:
    CPicture() : texels(static_cast<size_t>(kSide) * kSide, 0) {}
    void Set(int32_t x, int32_t y, uint32_t colour) { texels[static_cast<size_t>(y) * kSide + x] = colour; }
    void Fill(const SArea& area, uint32_t colour) {
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x)
                Set(x, y, colour);
    }
    // Light edges at the top and left, dark ones at the bottom and right.
    void Bevel(const SArea& area, uint32_t light, uint32_t dark) {
        for (int32_t y = area.top; y < area.bottom; ++y)
            for (int32_t x = area.left; x < area.right; ++x) {
                // The light test comes first, so the top right and bottom left corners come out
                // light.
                if (x < area.left + kRim || y < area.top + kRim)
                    Set(x, y, light);
                else if (x >= area.right - kRim || y >= area.bottom - kRim)
                    Set(x, y, dark);
            }
    }
    std::vector<uint32_t> Stored() const {
        std::vector<uint32_t> stored(texels.size());
        // Row y goes to row 255 - y: the thumb's top row 8 is stored as row 247.
        for (int32_t y = 0; y < kSide; ++y)
            std::copy_n(texels.begin() + static_cast<ptrdiff_t>(y) * kSide, kSide,
                        stored.begin() + static_cast<ptrdiff_t>(kSide - 1 - y) * kSide);
        return stored;
    }

private:
    std::vector<uint32_t> texels;
};

} // namespace

std::vector<uint32_t> BuildDemoScrollbarTexels() {
    CPicture picture;
    picture.Fill(kTrack, kGroove);
    // The dark colour is passed as the light one, which makes the groove look sunken. Bevel must
    // follow Fill, which would paint over the rim.
    picture.Bevel(kTrack, kMetalDark, kGrooveRim);

    picture.Fill(kThumb, kMetal);
    picture.Bevel(kThumb, kMetalLight, kMetalDark);
    const int32_t middle = (kThumb.top + kThumb.bottom) / 2;
    // The middle is row 64, so the grips lie on rows 52, 58, 64, 70 and 76, from column 48 to 71.
    for (int32_t line = -2; line <= 2; ++line)
        for (int32_t x = kThumb.left + 8; x < kThumb.right - 8; ++x)
            picture.Set(x, middle + line * 6, kMetalDark);

    picture.Fill(kDownArrow, kButton);
    picture.Bevel(kDownArrow, kMetalLight, kMetalDark);
    // A triangle whose point is at the larger rows.
    const int32_t centre = (kDownArrow.left + kDownArrow.right) / 2;
    const int32_t top = kDownArrow.top + 12;
    const int32_t height = 24;
    for (int32_t row = 0; row < height; ++row) {
        // Half the width shrinks from 14 to 0 by integer division: row 0 spans columns 46 to 73,
        // row 22 only 59 and 60, and row 23 draws nothing.
        const int32_t half = (height - row) * 14 / height;
        for (int32_t x = centre - half; x < centre + half; ++x)
            picture.Set(x, top + row, kMetalLight);
    }
    return picture.Stored();
}

std::vector<std::byte> BuildDemoScrollbarTexture() {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, kDemoScrollbarSide, kDemoScrollbarSide, 1);
    mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(BuildDemoScrollbarTexels()));
    return file.Build();
}
