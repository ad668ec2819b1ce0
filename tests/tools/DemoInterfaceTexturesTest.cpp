// The demo's "saveload" texture: the button plates and the frame strip are
// opaque where dialogs read them (texel row y stored as row 255 - y), each
// plate carries a drawn label, the rest is transparent.

#include "tools/DemoInterfaceTextures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

uint32_t Texel(const std::vector<uint32_t>& texels, int32_t x, int32_t y) {
    return texels[static_cast<size_t>(255 - y) * kDemoSaveLoadSide + static_cast<size_t>(x)];
}

TEST(DemoInterfaceTexturesTest, ButtonsAndFrameStripLieWhereTheDialogsReadThem) {
    const std::vector<uint32_t> texels = BuildDemoSaveLoadTexels();
    ASSERT_EQ(texels.size(), size_t{kDemoSaveLoadSide} * kDemoSaveLoadSide);
    struct SRow {
        const char* name;
        int32_t left, top, right, bottom;
    };
    for (const SRow& row :
         {SRow{"Delete", 2, 2, 76, 50}, SRow{"OK", 81, 2, 155, 50}, SRow{"Cancel", 160, 2, 234, 50},
          SRow{"previous page", 2, 51, 52, 71}, SRow{"next page", 2, 72, 52, 92}, SRow{"close", 2, 93, 52, 113}}) {
        std::set<uint32_t> colours;
        for (int32_t y = row.top; y < row.bottom; ++y)
            for (int32_t x = row.left; x < row.right; ++x) {
                EXPECT_EQ(Texel(texels, x, y) >> 24, 255u) << row.name << " " << x << "," << y;
                colours.insert(Texel(texels, x, y));
            }
        EXPECT_GT(colours.size(), 50u) << row.name << ": a bevel, a shaded face and an anti-aliased label";
        if (row.left > 2) {
            EXPECT_EQ(Texel(texels, row.left - 1, row.top + 10) >> 24, 0u) << row.name;
        }
    }
    for (int32_t y = 249; y <= 254; ++y)
        for (const int32_t x : {2, 90, 179})
            EXPECT_EQ(Texel(texels, x, y) >> 24, 255u) << "frame strip " << x << "," << y;
    EXPECT_EQ(Texel(texels, 128, 128) >> 24, 0u);
    // The zone arrow points right: full height at its blunt end, a point at the other.
    EXPECT_EQ(Texel(texels, 3, 115) >> 24, 255u);
    EXPECT_EQ(Texel(texels, 60, 115) >> 24, 0u);
    EXPECT_EQ(Texel(texels, 55, 124) >> 24, 255u);
}

TEST(DemoInterfaceTexturesTest, CrossHoldsThePlaceMarkerAndBothQuestIcons) {
    const std::vector<uint32_t> texels = BuildDemoCrossTexels();
    ASSERT_EQ(texels.size(), size_t{kDemoSaveLoadSide} * kDemoSaveLoadSide);
    EXPECT_EQ(Texel(texels, 64, 64), 0xFFFFFFFFu) << "the cross's middle, white so that a tint colours it";
    EXPECT_EQ(Texel(texels, 64, 10), 0xFFFFFFFFu) << "the ring";
    EXPECT_EQ(Texel(texels, 38, 208) >> 24, 255u) << "the quest under way";
    EXPECT_EQ(Texel(texels, 38 + 68, 208) >> 24, 255u) << "the completed quest";
    EXPECT_NE(Texel(texels, 38, 208), Texel(texels, 38 + 68, 208));
    EXPECT_EQ(Texel(texels, 200, 40) >> 24, 0u);
}

} // namespace
