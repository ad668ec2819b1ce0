/*
 * Draws text into memory pictures and checks the pixels instead of comparing with a stored image.
 * Each picture starts in one background colour, so a pixel that differs was written by the draw.
 * The tests compare those pixels with the box given by MeasureText and GetLineHeight, with the
 * buffer's edges and with a clip rectangle. Buffers that contradict their own size and fonts that
 * fail to open must leave the picture unchanged.
 */
#include "platform/GlyphCache.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr uint32_t kPixelSize = 12;
// The alpha byte 0x7F is neither 0 nor 0xFF, so a draw that cleared or filled it would show up.
// The text colour carries no alpha of its own.
constexpr uint32_t kBackground = 0x7F203040;
constexpr uint32_t kWhite = 0xFFFFFF;

class GlyphCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(font.Open(QV_TEST_FONT_FILE, kPixelSize)) << font.GetLastError(); }

    CGlyphCache font;
};

// A picture of `width` x `height` inside a larger store: `guard` extra pixels
// at the end of each row and `guard` extra rows below, none of which a draw
// may touch.
struct SGuardedPicture {
    // The store's size is computed from pitch, which works because pitch is declared before store
    // and members are initialised in that order. A 120 x 30 picture gets a pitch of 124 and 34
    // rows.
    SGuardedPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t guard = 4)
        : width(pictureWidth), height(pictureHeight), pitch(pictureWidth + guard),
          store(static_cast<size_t>(pitch) * static_cast<size_t>(pictureHeight + guard), kBackground) {}

    // The span ends after the last picture row, so the guard rows lie outside it. The guard pixels
    // at the right are inside the span and are ruled out only by width being smaller than pitch.
    // The buffer points into store and must not outlive the picture.
    SPixelBuffer Buffer() {
        return SPixelBuffer{std::span<uint32_t>(store).first(static_cast<size_t>(pitch) * height), width, height,
                            pitch};
    }
    // Takes guard positions as well: x may run up to pitch - 1 and y up to the last guard row.
    // Nothing checks the range.
    uint32_t At(int32_t x, int32_t y) const { return store[static_cast<size_t>(y) * pitch + x]; }
    bool Changed(int32_t x, int32_t y) const { return At(x, y) != kBackground; }

    int32_t width;
    int32_t height;
    int32_t pitch;
    std::vector<uint32_t> store;
};

TEST_F(GlyphCacheTest, TextPaintsOnlyInsideItsMeasuredBoxAndKeepsTheAlpha) {
    // '&' is drawn as itself: no prefix processing.
    const std::string text = "Hj|&gW_[";
    const int32_t x = 7;
    const int32_t y = 5;
    SGuardedPicture picture(120, 30);
    font.DrawText(picture.Buffer(), x, y, text, kWhite);

    const int32_t right = x + font.MeasureText(text);
    const int32_t bottom = y + font.GetLineHeight();
    ASSERT_LE(right, picture.width);
    ASSERT_LE(bottom, picture.height);
    int painted = 0;
    int fullyCovered = 0;
    // The 4 is the default guard of SGuardedPicture; a picture made with another guard needs
    // another bound here, or the loop would miss rows or read past the store.
    for (int32_t row = 0; row < picture.height + 4; ++row) {
        for (int32_t column = 0; column < picture.pitch; ++column) {
            if (!picture.Changed(column, row))
                continue;
            ASSERT_TRUE(column >= x && column < right && row >= y && row < bottom)
                << "pixel (" << column << ", " << row << ") outside the box";
            ++painted;
            const uint32_t pixel = picture.At(column, row);
            EXPECT_EQ(pixel >> 24, kBackground >> 24) << "alpha kept";
            // Pixels at the edge of a glyph are blended with the background, so only those the
            // glyph covers fully reach the exact text colour.
            if ((pixel & 0xFFFFFF) == kWhite)
                ++fullyCovered;
        }
    }
    EXPECT_GT(painted, 40);
    EXPECT_GT(fullyCovered, 10) << "full coverage gives the colour exactly";

    // The '&' itself leaves ink in its own cell.
    const int32_t ampLeft = x + font.MeasureText("Hj|");
    // The width of the text before the '&' gives the left edge of its cell, and its own width
    // gives the right edge.
    const int32_t ampRight = ampLeft + font.MeasureText("&");
    bool ampersandInk = false;
    for (int32_t row = y; row < bottom; ++row)
        for (int32_t column = ampLeft; column < ampRight; ++column)
            ampersandInk = ampersandInk || picture.Changed(column, row);
    EXPECT_TRUE(ampersandInk);
}

TEST_F(GlyphCacheTest, ClippedTextWritesNothingOutsideTheBufferOrTheClip) {
    const std::string text = "MWMWMWMW";
    struct SCase {
        const char* name;
        int32_t x;
        int32_t y;
        bool clipped;
        STextRect clip;
    };
    const int32_t lineHeight = font.GetLineHeight();
    const int32_t width = font.MeasureText(text);
    // Half the measured size is used as the offset, so the text straddles the edge whatever the
    // font's metrics: at x = -width / 2 the left half is cut off and the right half must still
    // appear.
    const SCase cases[] = {
        {"past the left edge", -width / 2, 4, false, {}},
        {"past the right edge", 40 - width / 2, 4, false, {}},
        {"above the top", 2, -lineHeight / 2, false, {}},
        {"below the bottom", 2, 24 - lineHeight / 2, false, {}},
        {"past every edge", -3, -3, false, {}},
        {"far off with a long reach", -1000000, 4, false, {}},
        {"inside a clip rectangle", 2, 4, true, {10, 6, 20, 12}},
        {"clip rectangle larger than the buffer", -2, 4, true, {-50, -50, 500, 500}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SGuardedPicture picture(40, 24);
        font.DrawText(picture.Buffer(), c.x, c.y, text, kWhite, c.clipped ? &c.clip : nullptr);
        // The allowed area is the overlap of buffer and clip, with right and bottom exclusive. The
        // clip from -50 to 500 shrinks to the whole 40 x 24 picture, while {10, 6, 20, 12} stays
        // as it is.
        STextRect allowed{0, 0, picture.width, picture.height};
        if (c.clipped) {
            allowed.left = std::max(allowed.left, c.clip.left);
            allowed.top = std::max(allowed.top, c.clip.top);
            allowed.right = std::min(allowed.right, c.clip.right);
            allowed.bottom = std::min(allowed.bottom, c.clip.bottom);
        }
        int inside = 0;
        for (int32_t row = 0; row < picture.height + 4; ++row) {
            for (int32_t column = 0; column < picture.pitch; ++column) {
                if (!picture.Changed(column, row))
                    continue;
                ASSERT_TRUE(column >= allowed.left && column < allowed.right && row >= allowed.top &&
                            row < allowed.bottom)
                    << "pixel (" << column << ", " << row << ")";
                ++inside;
            }
        }
        // Text starting a million pixels to the left never reaches the picture, so that case only
        // shows that nothing is written.
        if (c.x > -1000) {
            EXPECT_GT(inside, 0) << "the visible part is drawn";
        }
    }
}

TEST_F(GlyphCacheTest, BufferSmallerThanItsRowsClaimTakesNothing) {
    // Ten rows of pixels that claim to be twenty: the text's lower rows would land past the end.
    std::vector<uint32_t> store(40 * 10, kBackground);
    // 20 rows of 40 pixels would need 800, but the store holds 400. The draw is refused as a
    // whole, including the rows that would have fitted.
    font.DrawText(SPixelBuffer{store, 40, 20, 40}, 0, 4, "MMMM", kWhite);
    font.DrawText(SPixelBuffer{store, 40, 10, 30}, 0, 0, "MMMM", kWhite); // pitch below the width
    for (uint32_t pixel : store)
        ASSERT_EQ(pixel, kBackground);
}

TEST_F(GlyphCacheTest, MeasuringGrowsWithTheText) {
    EXPECT_EQ(font.MeasureText(""), 0);
    const int32_t one = font.MeasureText("x");
    EXPECT_GT(one, 0);
    EXPECT_LT(one, static_cast<int32_t>(kPixelSize));
    int32_t previous = 0;
    std::string text;
    // The last two bytes are above 0x7F and do not form valid UTF-8; each must still count as one
    // character with its own advance. The cast in the message prints them as 233 and 255 even
    // where char is signed.
    for (const char byte : std::string("a&b Z~\xE9\xFF")) {
        text += byte;
        const int32_t measured = font.MeasureText(text);
        EXPECT_GT(measured, previous) << "after byte " << static_cast<int>(static_cast<unsigned char>(byte));
        previous = measured;
    }
    // A monospaced face: every byte advances the same.
    EXPECT_EQ(previous, one * static_cast<int32_t>(text.size()));
    EXPECT_GE(font.GetLineHeight(), static_cast<int32_t>(kPixelSize));
    EXPECT_GT(font.GetAscent(), 0);
    EXPECT_LT(font.GetAscent(), font.GetLineHeight());
}

TEST(GlyphCacheOpenTest, AFileThatIsNoFontFailsCleanly) {
    CTempDir dir;
    const std::string garbage = dir.WriteFile("garbage.ttf", std::string(2000, '\x5A')).string();
    const std::string empty = dir.WriteFile("empty.ttf", "").string();
    const std::string missing = (dir / "missing.ttf").string();
    struct SCase {
        std::string path;
        uint32_t pixelSize;
        const char* fault;
    };
    // A folder is reported like a missing file, while an empty file exists and so counts as not
    // being a font. The last two rows use a good font, so only the size can be at fault.
    const SCase cases[] = {
        {missing, kPixelSize, "no such file"},
        {dir.Path().string(), kPixelSize, "no such file"},
        {garbage, kPixelSize, "not a font"},
        {empty, kPixelSize, "not a font"},
        {QV_TEST_FONT_FILE, 0, "pixel size 0"},
        {QV_TEST_FONT_FILE, 100000, "pixel size 100000"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.path + " at " + std::to_string(c.pixelSize));
        CGlyphCache font;
        // A font that was open is closed by the failed attempt.
        ASSERT_TRUE(font.Open(QV_TEST_FONT_FILE, kPixelSize));
        EXPECT_FALSE(font.Open(c.path, c.pixelSize));
        EXPECT_FALSE(font.IsOpen());
        // The message must quote the path, so that a failure can be traced to its file.
        EXPECT_NE(font.GetLastError().find("\"" + c.path + "\""), std::string::npos) << font.GetLastError();
        EXPECT_NE(font.GetLastError().find(c.fault), std::string::npos) << font.GetLastError();
        // Measuring and drawing stay callable on a closed font: they give 0 and paint nothing, so
        // callers need no check of their own.
        EXPECT_EQ(font.MeasureText("abc"), 0);
        EXPECT_EQ(font.GetLineHeight(), 0);
        SGuardedPicture picture(20, 20);
        font.DrawText(picture.Buffer(), 0, 0, "abc", kWhite);
        for (uint32_t pixel : picture.store)
            ASSERT_EQ(pixel, kBackground);
    }
}

} // namespace
