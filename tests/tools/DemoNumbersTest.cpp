// The demo "numbers" texture drawn with the font copy the tests ship: every
// digit in its atlas cell and every label in its row, stored upside down as
// the numbers read it, nothing outside the cells, and a clear failure
// without the font.

#include "tools/DemoNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSide = 256;

struct SBox {
    int32_t left, top, right, bottom; // stored texel rows and columns
};

// The stored texels of picture rows [top, bottom): texel row = 255 - picture row.
SBox StoredRows(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, kSide - bottom, right, kSide - top};
}

class DemoNumbersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { texels = BuildDemoNumbersTexels(QV_TEST_FONT_FILE); }

    static uint32_t Alpha(int32_t x, int32_t y) { return texels[static_cast<size_t>(y) * kSide + x] >> 24; }
    // Texels of the box whose glyph is at least half white (the rim is dark).
    static int32_t WhiteIn(const SBox& box) {
        int32_t count = 0;
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                count += Alpha(x, y) > 128 && (texels[static_cast<size_t>(y) * kSide + x] & 0xFF) > 128;
        return count;
    }

    static std::vector<uint32_t> texels;
};

std::vector<uint32_t> DemoNumbersTest::texels;

TEST_F(DemoNumbersTest, EveryDigitAndLabelHasInkInItsCellAndNothingElseIsDrawn) {
    ASSERT_EQ(texels.size(), static_cast<size_t>(kSide) * kSide);
    std::vector<bool> inCell(texels.size(), false);
    const auto mark = [&](const SBox& box) {
        for (int32_t y = box.top; y < box.bottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x)
                inCell[static_cast<size_t>(y) * kSide + x] = true;
    };
    for (int32_t digit = 0; digit < 10; ++digit) {
        SCOPED_TRACE(digit);
        const SBox cell = StoredRows(32 * (digit % 4), 40 * (digit / 4), 32 * (digit % 4) + 32, 40 * (digit / 4) + 40);
        EXPECT_GT(WhiteIn(cell), 40);
        mark(cell);
    }
    const int32_t labelRows[][2] = {{118, 156}, {156, 194}, {194, 232}};
    for (const auto& rows : labelRows) {
        SCOPED_TRACE(rows[0]);
        const SBox row = StoredRows(0, rows[0], kSide, rows[1]);
        EXPECT_GT(WhiteIn(row), 300);
        mark(row);
    }
    for (size_t i = 0; i < texels.size(); ++i) {
        if (!inCell[i]) {
            ASSERT_EQ(texels[i] >> 24, 0u) << "texel " << i % kSide << ", " << i / kSide << " lies outside every cell";
        }
    }
}

// The numbers show a quad's top edge at the larger v: the bar of the "7",
// the top of the upright glyph, lies in the stored cell's last rows.
TEST_F(DemoNumbersTest, TheAtlasIsStoredUpsideDown) {
    const SBox seven = StoredRows(96, 40, 128, 80);
    int32_t widestRow = -1;
    int32_t widest = 0;
    for (int32_t y = seven.top; y < seven.bottom; ++y) {
        const int32_t white = WhiteIn({seven.left, y, seven.right, y + 1});
        if (white > widest) {
            widest = white;
            widestRow = y;
        }
    }
    EXPECT_GT(widestRow, (seven.top + seven.bottom) / 2);
}

TEST(DemoNumbersFontTest, AMissingFontNamesTheFile) {
    try {
        BuildDemoNumbersTexels("/nonexistent/numbers.ttf");
        FAIL() << "built without a font";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/numbers.ttf"), std::string::npos) << error.what();
    }
}

} // namespace
