/*
 * Checks text output into pixel memory: decoding bytes by code page, font sizes, line layout,
 * alignment, clipping and colours. Text bytes become characters through a code page, the selected
 * font's advances add up to widths, and DrawText uses those to place lines in a box, or just to
 * size the box when kCalcRect is given. Expected widths and heights are mostly computed from the
 * font's own metrics, so the tests do not fix pixel widths for one font. Drawing tests must first
 * set a target, whose picture has guard pixels that reveal writes outside it.
 */
#include "platform/TextContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace platform;

namespace {

constexpr int32_t kPixelHeight = 15;
// Black with a full top byte, so a test can tell whether drawing a colour leaves that byte alone.
constexpr uint32_t kBlack = 0xFF000000u;

// A 32-bit picture with guard rows and columns that no draw may touch.
struct SPicture {
    SPicture(int32_t pictureWidth, int32_t pictureHeight, int32_t guardPixels = 4)
        : width(pictureWidth), height(pictureHeight), guard(guardPixels),
          store(static_cast<size_t>(pictureWidth + guardPixels) * static_cast<size_t>(pictureHeight + guardPixels),
                kBlack) {}

    // The target reports the size without the guard, while the pitch includes it: 40 pixels wide
    // with a guard of 4 gives (40 + 4) * 4 = 176 bytes per row. Clipping that is off by a few
    // pixels lands in the guard. The target points into store, so the picture must live as long as
    // it is drawn to.
    STextTarget Target() {
        STextTarget target;
        target.bits = reinterpret_cast<std::byte*>(store.data());
        target.width = width;
        target.height = height;
        target.pitch = (width + guard) * 4;
        return target;
    }
    // Accepts guard coordinates too, up to width + guard - 1 and height + guard - 1; there is no
    // range check.
    uint32_t At(int32_t x, int32_t y) const { return store[static_cast<size_t>(y) * (width + guard) + x]; }
    // Leaves out the top byte, so ink means a change in colour and not in alpha.
    bool Inked(int32_t x, int32_t y) const { return (At(x, y) & 0xFFFFFF) != 0; }
    // The box around every changed pixel; left > right when none.
    STextBox Ink() const {
        // Starts inside out, so the first inked pixel sets all four sides. Right and bottom are
        // one past the last inked pixel, and the search includes the guard.
        STextBox box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < height + guard; ++y)
            for (int32_t x = 0; x < width + guard; ++x)
                if (Inked(x, y)) {
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x + 1);
                    box.bottom = std::max(box.bottom, y + 1);
                }
        return box;
    }

    int32_t width;
    int32_t height;
    int32_t guard;
    std::vector<uint32_t> store;
};

class TextContextTest : public ::testing::Test {
protected:
    // Sets no target: measuring works without one, and tests that draw set their own.
    void SetUp() override {
        ASSERT_TRUE(font.Open(QV_TEST_SERIF_FONT_FILE, kPixelHeight)) << font.GetLastError();
        context.SelectFont(&font);
        context.SetTextColor(0xFFFFFF);
    }

    int32_t Width(std::string_view text) const { return context.GetTextExtent(text).cx; }
    // The box the layout needs, from a box of the given width.
    STextBox Measure(std::string_view text, int32_t width, uint32_t format) {
        // The box starts at 10, 20 rather than at zero, so a layout that forgets to add the origin
        // is noticed. It starts with no height, so the height read back comes from the layout.
        STextBox box{10, 20, 10 + width, 20};
        context.DrawText(text, box, format | textformat::kCalcRect);
        return box;
    }

    // Declared before the context, which is given its address, so the font is destroyed after the
    // context.
    CTextFont font;
    CTextContext context;
};

// One entry in codes and lengths per expected character; lengths count the bytes that the
// character takes up in the text.
struct SCodePageRow {
    const char* name;
    uint32_t codePage;
    std::string bytes;
    std::vector<char32_t> codes;
    std::vector<uint32_t> lengths;
};

TEST(CodePageTest, DecodesEachPageIntoWholeCharacters) {
    // In page 932 the byte 0x81 starts a pair. The blank after it is no valid second byte, yet
    // both are consumed as one replacement character, so the blank cannot be taken for a place to
    // break the line. A first byte with nothing after it takes up a single byte.
    const SCodePageRow rows[] = {
        {"western euro sign and accent", 1252, "\x80\xE9", {0x20AC, 0xE9}, {1, 1}},
        {"page 0 is western", 0, "\x93", {0x201C}, {1}},
        {"cyrillic", 1251, "\xC0", {0x410}, {1}},
        {"japanese pair", 932, "a\x82\xA0", {U'a', 0x3042}, {1, 2}},
        {"japanese half-width single byte", 932, "\xB1", {0xFF71}, {1}},
        {"blank as a trail byte stays in its pair", 932, "\x81 x", {CCodePage::kReplacement, U'x'}, {2, 1}},
        {"lead byte at the end stands alone", 932, "x\x82", {U'x', CCodePage::kReplacement}, {1, 1}},
        {"simplified chinese", 936, "\xB0\xA1", {0x554A}, {2}},
        {"korean", 949, "\xB0\xA1", {0xAC00}, {2}},
        {"traditional chinese", 950, "\xA4\x40", {0x4E00}, {2}},
        {"unknown page reads as latin-1", 77777, "\x80\xFF", {0x80, 0xFF}, {1, 1}},
    };
    for (const SCodePageRow& row : rows) {
        SCOPED_TRACE(row.name);
        const CCodePage page(row.codePage);
        const std::vector<STextChar> chars = page.Decode(row.bytes);
        // Must hold before the loop, which indexes the expected lists by the decoded count.
        ASSERT_EQ(chars.size(), row.codes.size());
        // The running sum of lengths shows that the characters cover the text without gaps or
        // overlaps: for the Japanese pair after an a, the offsets are 0 and 1.
        uint32_t offset = 0;
        for (size_t i = 0; i < chars.size(); ++i) {
            EXPECT_EQ(chars[i].code, row.codes[i]) << i;
            EXPECT_EQ(chars[i].length, row.lengths[i]) << i;
            EXPECT_EQ(chars[i].offset, offset) << i;
            offset += chars[i].length;
        }
    }
}

TEST(CodePageTest, PointSizesBecomeCharacterHeightsAt96DotsPerInch) {
    // A height is tenths * 96 / 720, rounded to the nearest pixel: 104 gives 13.87 and so 14,
    // while 144 gives 19.2 and so 19.
    const std::pair<int32_t, int32_t> rows[] = {{104, 14}, {112, 15}, {144, 19}, {133, 18}, {750, 100}, {0, 0}};
    for (const auto& [tenths, pixels] : rows)
        EXPECT_EQ(PointTenthsToPixels(tenths), pixels) << tenths;
}

TEST(TextFontTest, RefusesMissingFilesAndSizesOutsideItsRange) {
    CTextFont font;
    EXPECT_FALSE(font.Open("/nonexistent/serif.ttf", 12));
    EXPECT_FALSE(font.IsOpen());
    // The message has to name the file, so a missing font can be found from the error alone.
    EXPECT_NE(font.GetLastError().find("/nonexistent/serif.ttf"), std::string::npos);
    // Zero and one above the maximum are the nearest sizes outside the range at either end.
    EXPECT_FALSE(font.Open(QV_TEST_SERIF_FONT_FILE, 0));
    EXPECT_FALSE(font.Open(QV_TEST_SERIF_FONT_FILE, CTextFont::kMaxPixelHeight + 1));
    ASSERT_TRUE(font.OpenPointSize(QV_TEST_SERIF_FONT_FILE, 104));
    // Negative by the Windows convention, where a negative height means the character height
    // without the internal leading.
    EXPECT_EQ(font.GetLogicalHeight(), -14);
    EXPECT_GE(font.GetHeight(), 14);
}

TEST_F(TextContextTest, ExtentsAreAdvanceSumsWithoutKerning) {
    // A and V are a pair that fonts commonly kern, so a width that took kerning into account would
    // differ from this sum.
    EXPECT_EQ(context.GetTextExtent("AV"), (STextSize{Width("A") + Width("V"), font.GetHeight()}));
    EXPECT_EQ(Width("Type"), Width("T") + Width("ype"));
    // Empty text has no width but still the height of a line; without a font, below, both are
    // zero.
    EXPECT_EQ(context.GetTextExtent(""), (STextSize{0, font.GetHeight()}));
    EXPECT_GT(Width("W"), Width("i"));
    // The prefix sign is measured as it stands.
    EXPECT_EQ(Width("&x"), Width("&") + Width("x"));

    CTextContext fontless;
    EXPECT_EQ(fontless.GetTextExtent("abc"), (STextSize{}));
}

TEST_F(TextContextTest, LayoutFollowsTheFormatFlags) {
    using namespace textformat;
    const int32_t line = font.GetHeight();
    // Room for the first word, the blank and one more letter, but not for both words, so the break
    // has to fall at the blank.
    const int32_t narrow = Width("ab c");
    struct SRow {
        const char* name;
        std::string text;
        int32_t width;
        uint32_t format;
        int32_t lines;
        int32_t measuredWidth;
    };
    // The blank at a break does not count towards the width, so the broken text is as wide as its
    // wider word. A carriage return with a line feed makes one break. In a single line the line
    // feed takes no room, which leaves the width of abcd, and a line feed at the end opens an
    // empty second line.
    const SRow rows[] = {
        {"one line", "ab cd", 500, kLeft, 1, Width("ab cd")},
        {"word break at the blank", "ab cd", narrow, kWordBreak, 2, std::max(Width("ab"), Width("cd"))},
        {"no break without the flag", "ab cd", narrow, kLeft, 1, Width("ab cd")},
        {"a word wider than the box stays whole", "abcdefgh", 5, kWordBreak, 1, Width("abcdefgh")},
        {"line feeds split lines", "ab\ncd\r\nef", 500, kLeft, 3, std::max({Width("ab"), Width("cd"), Width("ef")})},
        {"a single line ignores line feeds", "ab\ncd", 500, kSingleLine, 1, Width("abcd")},
        {"a closing line feed adds a line", "ab\n", 500, kLeft, 2, Width("ab")},
        {"prefix underlines and vanishes", "&File", 500, kLeft, 1, Width("File")},
        {"double prefix shows one sign", "a&&b", 500, kLeft, 1, Width("a&b")},
        {"no prefix keeps the sign", "&File", 500, kNoPrefix, 1, Width("&File")},
        {"a last prefix shows nothing", "ab&", 500, kLeft, 1, Width("ab")},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        const STextBox box = Measure(row.text, row.width, row.format);
        EXPECT_EQ(box.bottom - box.top, row.lines * line);
        EXPECT_EQ(box.right - box.left, row.measuredWidth);
    }
}

TEST_F(TextContextTest, TabsExpandToStopsOfEightAverageCharacters) {
    const int32_t stop = 8 * font.GetAverageCharWidth();
    // The letter must end before the first stop, or the tab would go on to the second one and the
    // sum below would not hold.
    ASSERT_LT(Width("a"), stop);
    // Measure puts the left edge at 10, so subtracting it gives the width. Stops are counted from
    // that edge, and the b begins exactly at the first one.
    EXPECT_EQ(Measure("a\tb", 500, textformat::kExpandTabs).right - 10, stop + Width("b"));
}

TEST_F(TextContextTest, CentredSingleLineAnswersTheOffsetToItsBottom) {
    STextBox box{0, 0, 200, 41};
    const int32_t line = font.GetHeight();
    // The answer is the distance from the top of the box to the bottom of the text. With a line of
    // 17 pixels it would be (41 - 17) / 2 + 17 = 29; aligned to the bottom it is the whole 41, and
    // at the top just the line height.
    EXPECT_EQ(context.DrawText("x", box, textformat::kSingleLine | textformat::kVCenter), (41 - line) / 2 + line);
    EXPECT_EQ(context.DrawText("x", box, textformat::kSingleLine | textformat::kBottom), 41);
    EXPECT_EQ(context.DrawText("x", box, textformat::kSingleLine), line);
    EXPECT_EQ(context.DrawText("", box, 0), 0);
}

TEST_F(TextContextTest, AlignmentPlacesTheInkInsideTheBox) {
    struct SRow {
        const char* name;
        uint32_t format;
    };
    const SRow rows[] = {{"left", textformat::kLeft}, {"centre", textformat::kCenter}, {"right", textformat::kRight}};
    const STextBox box{20, 10, 180, 40};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new picture per row, so ink from one alignment is not measured with the next.
        SPicture picture(200, 50);
        context.SetTarget(picture.Target());
        // DrawText takes the box by reference and can change it, so each row works on a copy.
        STextBox drawn = box;
        context.DrawText("Hm", drawn, row.format);
        const STextBox ink = picture.Ink();
        // With nothing drawn, Ink returns a left beyond its right, and the checks below would have
        // no meaning.
        ASSERT_LT(ink.left, ink.right);
        const int32_t advance = Width("Hm");
        // The box is 160 wide, so a centred text with an advance of 24 would start at 20 + (160 -
        // 24) / 2 = 88.
        const int32_t expectedLeft = row.format == textformat::kLeft ? box.left
                                     : row.format == textformat::kRight
                                         ? box.right - advance
                                         : box.left + (box.right - box.left - advance) / 2;
        // Glyphs sit a pixel or two inside their advance.
        EXPECT_NEAR(ink.left, expectedLeft, 2);
        EXPECT_NEAR(ink.right, expectedLeft + advance, 3);
        EXPECT_GE(ink.top, box.top);
        EXPECT_LE(ink.bottom, box.top + font.GetHeight());
    }
}

TEST_F(TextContextTest, DrawingStaysInsideTheBoxAndTheTarget) {
    SPicture picture(40, 20);
    context.SetTarget(picture.Target());
    // A box hanging over every edge of the picture, and a box clipping the text.
    STextBox over{-30, -5, 90, 30};
    context.DrawText("Wide words here", over, textformat::kLeft);
    STextBox clipped{5, 2, 15, 8};
    context.DrawText("MMMM", clipped, textformat::kLeft);
    for (int32_t y = 0; y < picture.height + picture.guard; ++y) {
        for (int32_t x = 0; x < picture.width + picture.guard; ++x) {
            // Looks at the guard alone; the ink inside the picture does not matter here.
            if (x >= picture.width || y >= picture.height) {
                ASSERT_FALSE(picture.Inked(x, y)) << x << "," << y;
            }
        }
    }

    // Uses a new picture, because the ink of the large text above would hide whether the small box
    // clips.
    SPicture only(40, 20);
    context.SetTarget(only.Target());
    STextBox small{5, 2, 15, 8};
    context.DrawText("MMMM", small, textformat::kLeft);
    const STextBox ink = only.Ink();
    EXPECT_GE(ink.left, 5);
    EXPECT_LE(ink.right, 15);
    EXPECT_GE(ink.top, 2);
    EXPECT_LE(ink.bottom, 8);

    // Boxes at the ends of the coordinate range lay out without overflowing.
    SPicture edges(40, 20);
    context.SetTarget(edges.Target());
    for (const uint32_t format : {textformat::kCenter | textformat::kVCenter | textformat::kSingleLine,
                                  textformat::kRight | textformat::kWordBreak, textformat::kCalcRect}) {
        // The width of this box is 4294967295, more than a signed 32-bit number holds, so centring
        // and right alignment must calculate in a wider type.
        STextBox huge{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
        context.DrawText("edge\tof\nrange", huge, format | textformat::kExpandTabs);
        // A box one pixel in size at the far end: adding an advance or a line height to its corner
        // would pass INT32_MAX.
        STextBox far{INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX};
        context.DrawText("far", far, format);
    }
    for (int32_t y = 0; y < edges.height + edges.guard; ++y)
        for (int32_t x = edges.width; x < edges.width + edges.guard; ++x)
            EXPECT_FALSE(edges.Inked(x, y));

    // A pitch too short for a row is no target.
    SPicture bad(40, 20);
    STextTarget target = bad.Target();
    // Eight bytes hold two 32-bit pixels, but a row of 40 needs 160.
    target.pitch = 8;
    context.SetTarget(target);
    STextBox box{0, 0, 40, 20};
    // The layout still answers its height, while the picture stays without ink, which Ink shows by
    // a left beyond its right.
    EXPECT_EQ(context.DrawText("M", box, 0), font.GetHeight());
    EXPECT_GT(bad.Ink().left, bad.Ink().right);
}

TEST_F(TextContextTest, ColourGoesThroughTheTargetsMasksAndKeepsOtherBits) {
    // 16-bit 5-6-5: the COLORREF's red byte is the low one.
    std::vector<uint16_t> pixels(8 * 8, 0);
    STextTarget target;
    target.bits = reinterpret_cast<std::byte*>(pixels.data());
    target.width = 8;
    target.height = 8;
    // Eight pixels of two bytes each, with no guard in this target.
    target.pitch = 16;
    target.bitCount = 16;
    target.redMask = 0xF800;
    target.greenMask = 0x07E0;
    target.blueMask = 0x001F;
    context.SetTarget(target);
    context.FillRect({2, 2, 4, 4}, 0x0000FF);
    // The pixel in row 2, column 2 is the first one filled. Full red in the low byte of the colour
    // must end up in the five top bits.
    EXPECT_EQ(pixels[2 * 8 + 2], 0xF800);
    EXPECT_EQ(pixels[0], 0);

    // 32 bits: the alpha byte outside the masks stays.
    SPicture picture(8, 8);
    context.SetTarget(picture.Target());
    // The colour holds red 0x11, green 0x22 and blue 0x33 from the low byte up, so the pixel reads
    // 0x112233 below the kept 0xFF. The right and bottom edges are exclusive, which makes 7, 7 the
    // last framed pixel, and the inside stays black.
    context.FrameRect({0, 0, 8, 8}, 0x332211);
    EXPECT_EQ(picture.At(0, 0), 0xFF112233u);
    EXPECT_EQ(picture.At(7, 7), 0xFF112233u);
    EXPECT_EQ(picture.At(3, 3), kBlack);
}

TEST_F(TextContextTest, DoubleByteTextsMeasureTheirCharactersAsOne) {
    const CCodePage japanese(932);
    context.SetCodePage(&japanese);
    // The pair 0x82 0xA0 is one character; under 1252 it is two.
    const int32_t pair = Width("\x82\xA0");
    // One advance for the whole pair, so the two bytes were not measured separately.
    EXPECT_EQ(pair, font.GetAdvance(0x3042));
    const CCodePage western(1252);
    context.SetCodePage(&western);
    // Read as western, 0x82 is the low quotation mark U+201A and 0xA0 the no-break space. Setting
    // another page must take effect on the next measurement.
    EXPECT_EQ(Width("\x82\xA0"), font.GetAdvance(0x201A) + font.GetAdvance(0xA0));
}

} // namespace
