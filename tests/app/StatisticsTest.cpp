/*
 * Tests the statistics window from its store of names and values up to the pixels it draws. Set
 * and Remove change only the store; the lines and the picture follow at a redraw, which comes from
 * Show, from moving a shown window, or from Update once more than 500 ms have passed. Times are
 * plain arguments, so no test waits for a clock. CScaledHost supplies the screen size and must be
 * attached with CreateWindow before the window is sized or shown. The redraw count, the drawn
 * lines and the release handler make each step visible.
 */
#include "app/Statistics.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using SRect = CStatistics::SRect;

// An interface root whose screen is a whole multiple of the 800x600 layout.
class CScaledHost : public CStatistics::CHost {
public:
    CScaledHost(int32_t width, int32_t height) : screenWidth(width), screenHeight(height) {}
    // Multiplies before dividing, because in whole numbers 290 / 800 would already be 0. On a 1600
    // pixel wide screen 510 becomes 510 * 1600 / 800 = 1020.
    SRect ToScreenRect(const SRect& r) const override {
        return SRect{r.left * screenWidth / 800, r.top * screenHeight / 600, r.right * screenWidth / 800,
                     r.bottom * screenHeight / 600};
    }
    int32_t GetScreenWidth() const override { return screenWidth; }
    int32_t GetScreenHeight() const override { return screenHeight; }

private:
    int32_t screenWidth;
    int32_t screenHeight;
};

// Keeps the order of the lines, so one comparison checks both which entries are drawn and in what
// order.
std::vector<std::string> Names(const std::vector<CStatistics::SLine>& lines) {
    std::vector<std::string> names;
    for (const auto& line : lines)
        names.push_back(line.name);
    return names;
}

TEST(Statistics, StoreKeepsOneEntryPerNameInNameOrder) {
    CStatistics stats;
    stats.Set("World Time", "12");
    stats.Set("FPS", "30");
    stats.Set("World Time", "13");
    EXPECT_EQ(stats.GetEntries().size(), 2u);
    EXPECT_EQ(stats.Get("World Time"), "13");
    EXPECT_EQ(stats.Get("missing"), std::nullopt);
    // "FPS" was set second but comes first, so the order is by name and not by insertion.
    EXPECT_EQ(stats.GetEntries().begin()->first, "FPS");
    stats.Remove("FPS");
    // Removing a name that was never set must leave the store as it is.
    stats.Remove("never set");
    EXPECT_EQ(stats.Get("FPS"), std::nullopt);
    EXPECT_EQ(stats.GetEntries().size(), 1u);
}

TEST(Statistics, GlobalIsOneObject) {
    EXPECT_EQ(&GetStatistics(), &GetStatistics());
}

TEST(Statistics, WindowRectIsConvertedAndClamped) {
    struct SRow {
        const char* name;
        int32_t screenWidth;
        int32_t screenHeight;
        SRect requested;
        SRect expected;
    };
    // The minimum of 100 by 15 is in screen pixels and applies after scaling: on the 1600x1200
    // screen 20 by 5 units become 40 by 10 pixels and still grow to 100 by 15. The screen's own
    // size wins over the minimum, as the 80x10 row shows. An inverted rectangle has a negative
    // width and height, so it grows to the minimum from its left top corner.
    const SRow rows[] = {
        {"default size stays", 800, 600, {10, 10, 290, 290}, {10, 10, 290, 290}},
        {"scaled to the screen", 1600, 1200, {510, 10, 790, 290}, {1020, 20, 1580, 580}},
        {"20 by 5 units grows to 100 by 15", 800, 600, {100, 100, 120, 105}, {100, 100, 200, 115}},
        {"still the minimum on a bigger screen", 1600, 1200, {100, 100, 120, 105}, {200, 200, 300, 215}},
        {"never wider or higher than the screen", 800, 600, {0, 0, 2000, 900}, {0, 0, 800, 600}},
        {"tiny screen limits the minimum", 80, 10, {0, 0, 20, 5}, {0, 0, 80, 10}},
        {"inverted rectangle gets the minimum", 800, 600, {50, 50, 40, 40}, {50, 50, 150, 65}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CScaledHost host(row.screenWidth, row.screenHeight);
        CStatistics stats;
        stats.CreateWindow(&host);
        stats.SetWindowRect(row.requested, 0);
        EXPECT_EQ(stats.GetWindowRect(), row.expected);
        // Giving a hidden window its rectangle must not show it.
        EXPECT_FALSE(stats.IsShown());
    }
}

TEST(Statistics, LinesFitTheWindowHeight) {
    struct SRow {
        const char* name;
        int32_t height;
        std::size_t lines;
    };
    // Lines are 20 pixels high and 15 apart: line n ends at 15 n + 20.
    const SRow rows[] = {
        {"minimum height shows nothing", 15, 0},
        {"one line", 20, 1},
        {"one pixel short of two", 34, 1},
        {"two lines", 35, 2},
        {"whole store", 1000, 5},
    };
    // No window is created here: the layout needs only the store and a size. The names go in
    // backwards, so the order a to e must come from the store.
    CStatistics stats;
    for (const char* name : {"e", "d", "c", "b", "a"})
        stats.Set(name, std::string("value of ") + name);
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The width is odd to pin the rounding: 281 / 2 gives a name column of 140 pixels, and the
        // value column takes the spare one.
        const auto lines = stats.LayoutLines(281, row.height);
        ASSERT_EQ(lines.size(), row.lines);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int32_t y = static_cast<int32_t>(i) * 15;
            EXPECT_EQ(lines[i].name, std::string(1, static_cast<char>('a' + i)));
            EXPECT_EQ(lines[i].value, "value of " + lines[i].name);
            EXPECT_EQ(lines[i].nameRect, (SRect{0, y, 140, y + 20}));
            EXPECT_EQ(lines[i].valueRect, (SRect{140, y, 281, y + 20}));
        }
    }
    EXPECT_EQ(stats.GetEntries().size(), 5u) << "what does not fit stays in the store";
}

class StatisticsWindowTest : public ::testing::Test {
protected:
    // Leaves the window created but hidden, with one entry, so each test decides when the first
    // redraw happens.
    void SetUp() override {
        stats.CreateWindow(&host);
        stats.Set("FPS", "30");
    }

    // Declared before the statistics object, which is given its address: members are destroyed in
    // reverse order, so the host lives longer.
    CScaledHost host{800, 600};
    CStatistics stats;
};

TEST_F(StatisticsWindowTest, ShowingRedrawsAtOnceAndHidingFreesTheSurface) {
    EXPECT_FALSE(stats.HasSurface());
    stats.Update(10000);
    EXPECT_EQ(stats.GetRedrawCount(), 0u) << "a hidden window draws nothing";
    stats.Show(true, 10100);
    EXPECT_TRUE(stats.IsShown());
    EXPECT_TRUE(stats.HasSurface());
    EXPECT_EQ(stats.GetRedrawCount(), 1u);
    EXPECT_EQ(Names(stats.GetDrawnLines()), (std::vector<std::string>{"FPS"}));
    stats.Show(false, 10200);
    EXPECT_FALSE(stats.IsShown());
    EXPECT_FALSE(stats.HasSurface());
    // 9800 ms after the last redraw, so only the hidden state can hold this one back.
    stats.Update(20000);
    EXPECT_EQ(stats.GetRedrawCount(), 1u);
}

TEST_F(StatisticsWindowTest, RedrawsAtMostEvery500Milliseconds) {
    struct SRow {
        const char* name;
        uint32_t shownAt;
        std::vector<uint32_t> frames;
        uint32_t redraws;
    };
    // The count includes the redraw made by Show. In the fourth row 1501 redraws, 1900 is only 399
    // ms later and does not, and 2002 is 501 ms after 1501 and does, which makes three. In the
    // last row the unsigned difference 0x100 - 0xFFFFFF00 wraps to 0x200, or 512 ms, so the redraw
    // still comes.
    const SRow rows[] = {
        {"two frames 300 ms apart redraw once", 1000, {1400, 1700}, 2},
        {"exactly 500 ms is not more", 1000, {1500}, 1},
        {"501 ms is", 1000, {1501}, 2},
        {"every frame counts from the last redraw", 1000, {1501, 1900, 2002}, 3},
        {"timer wraps between frames", 0xFFFFFF00u, {0x100}, 2},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, since the redraw count and the time of the last redraw would
        // carry over.
        CStatistics own;
        own.CreateWindow(&host);
        own.Show(true, row.shownAt);
        for (uint32_t frame : row.frames)
            own.Update(frame);
        EXPECT_EQ(own.GetRedrawCount(), row.redraws);
    }
}

TEST_F(StatisticsWindowTest, PictureChangesOnlyAtARedraw) {
    stats.Show(true, 0);
    stats.Set("FPS", "12");
    stats.Set("Last Event", "7");
    // Only 100 ms after Show, so the old line must remain although the store already holds two
    // entries.
    stats.Update(100);
    ASSERT_EQ(stats.GetDrawnLines().size(), 1u);
    EXPECT_EQ(stats.GetDrawnLines()[0].value, "30");
    stats.Update(600);
    EXPECT_EQ(Names(stats.GetDrawnLines()), (std::vector<std::string>{"FPS", "Last Event"}));
    EXPECT_EQ(stats.GetDrawnLines()[0].value, "12");
}

TEST_F(StatisticsWindowTest, MovingAShownWindowRedrawsAtItsNewSize) {
    stats.Set("Last Event", "7");
    stats.Show(true, 0);
    ASSERT_EQ(stats.GetDrawnLines().size(), 2u);
    // This comes 100 ms after Show, inside the 500 ms interval, so a move redraws without waiting
    // for it.
    stats.SetWindowRect(SRect{10, 10, 290, 30}, 100);
    EXPECT_TRUE(stats.IsShown());
    EXPECT_EQ(stats.GetRedrawCount(), 2u);
    EXPECT_EQ(stats.GetDrawnLines().size(), 1u) << "20 pixels hold one line";
    // Line rectangles count from the window's own left edge: the right end is the width, 280, and
    // not the screen position 290.
    EXPECT_EQ(stats.GetDrawnLines()[0].valueRect.right, 280);
}

TEST_F(StatisticsWindowTest, DestroyingTheWindowKeepsTheStore) {
    stats.Show(true, 0);
    stats.DestroyWindow();
    EXPECT_FALSE(stats.HasSurface());
    EXPECT_FALSE(stats.IsShown());
    // Long past the interval, yet a destroyed window must not draw again.
    stats.Update(5000);
    EXPECT_EQ(stats.GetRedrawCount(), 1u);
    EXPECT_EQ(stats.Get("FPS"), "30");
}

// The picture the window holds, on the font copy the tests ship.
class StatisticsPictureTest : public StatisticsWindowTest {
protected:
    void SetUp() override {
        stats.SetFontFile(QV_TEST_FONT_FILE);
        StatisticsWindowTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so a font that did not load
        // is reported here and not as missing ink later.
        ASSERT_TRUE(stats.HasFont());
    }

    // Pixels are stored row by row without padding, and x and y count from the window's corner.
    // The window must be shown, as the picture is empty otherwise, and the caller keeps both
    // within its size.
    uint32_t At(int32_t x, int32_t y) const {
        return stats.GetPicture()[static_cast<size_t>(y) * stats.GetWindowRect().Width() + x];
    }
};

constexpr uint32_t kBlack = 0xFF000000u;
// Slightly lighter than the background, so that a shadow pixel can be told from an empty one by
// exact comparison.
constexpr uint32_t kShadow = 0xFF080808u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

TEST_F(StatisticsPictureTest, LinesAreShadowedWhiteTextOnBlackInTwoColumns) {
    stats.Set("FPS", "31.25 HTL");
    stats.Set("Last Event", "7");
    stats.Set("World Time", "123");
    // 280 x 45 pixels: lines at 0 and 15 fit, the one at 30 would end at 50.
    stats.SetWindowRect(SRect{10, 10, 290, 55}, 0);
    stats.Show(true, 0);
    const int32_t width = stats.GetWindowRect().Width();
    const int32_t height = stats.GetWindowRect().Height();
    ASSERT_EQ(width, 280);
    ASSERT_EQ(height, 45);
    ASSERT_EQ(stats.GetPicture().size(), static_cast<size_t>(width * height));
    ASSERT_EQ(Names(stats.GetDrawnLines()), (std::vector<std::string>{"FPS", "Last Event"}));

    // The first line's two columns, shadow included.
    struct SColumn {
        const char* name;
        int32_t left;
        int32_t right;
    };
    for (const SColumn& column : {SColumn{"name", 0, 140}, SColumn{"value", 140, 280}}) {
        SCOPED_TRACE(column.name);
        int white = 0;
        int shadow = 0;
        // Starts at the column's right edge, so a column without ink gives a distance of 140 and
        // fails the check below.
        int32_t firstInk = column.right;
        // Stops at 15, where the second line begins; the first line's rectangle reaches to 20 and
        // the two overlap there.
        for (int32_t y = 0; y < 15; ++y) {
            for (int32_t x = column.left; x < column.right; ++x) {
                const uint32_t pixel = At(x, y);
                ASSERT_EQ(pixel >> 24, 0xFFu) << "opaque";
                if (pixel != kBlack)
                    firstInk = std::min(firstInk, x);
                white += pixel == kWhite;
                if (pixel == kShadow) {
                    ++shadow;
                    // A shadow pixel sits one right and one down from text ink.
                    ASSERT_GT(x, column.left);
                    // Together with the check on x this keeps the look up and left inside the
                    // column and the picture.
                    ASSERT_GT(y, 0);
                    // Asks only for something other than background, so a blended edge pixel of
                    // the text passes as well as pure white.
                    EXPECT_NE(At(x - 1, y - 1), kBlack) << "shadow at (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_GT(white, 5);
        EXPECT_GT(shadow, 5);
        EXPECT_LE(firstInk - column.left, 2) << "the text starts at its column's left";
    }

    // Nothing below the last line that fits (its shadow ends a pixel lower).
    for (int32_t y = 15 + 20 + 1; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            ASSERT_EQ(At(x, y), kBlack) << "(" << x << ", " << y << ")";
}

TEST_F(StatisticsPictureTest, WithoutItsFontTheWindowIsBlackAndStillLaysOutItsLines) {
    CTempDir dir;
    // Replaces the font that SetUp loaded. The temporary folder is new, so the file cannot exist.
    stats.SetFontFile((dir / "missing.ttf").string());
    EXPECT_FALSE(stats.HasFont());
    stats.Show(true, 0);
    ASSERT_EQ(stats.GetDrawnLines().size(), 1u);
    // Without this check an empty picture would pass the loop below without testing a pixel.
    ASSERT_FALSE(stats.GetPicture().empty());
    for (uint32_t pixel : stats.GetPicture())
        ASSERT_EQ(pixel, kBlack);
}

TEST_F(StatisticsPictureTest, TheSurfaceGoesWhenHiddenMovedOrDestroyed) {
    int released = 0;
    // The handler refers to a local that the fixture's statistics object outlives, so the surface
    // has to be gone before the body ends; the DestroyWindow at the end sees to that.
    stats.SetSurfaceReleasedHandler([&] { ++released; });
    stats.Show(false, 0);
    EXPECT_EQ(released, 0) << "a hidden window has no surface to free";
    stats.Show(true, 0);
    // No rectangle has been set, so this is the default size.
    EXPECT_EQ(stats.GetPicture().size(), 280u * 280u);
    stats.Show(true, 0);
    EXPECT_EQ(released, 0) << "showing a shown window keeps its surface";
    stats.SetWindowRect(SRect{10, 10, 290, 30}, 100);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(stats.GetPicture().size(), 280u * 20u) << "the new surface takes the new size";
    stats.Show(false, 200);
    EXPECT_EQ(released, 2);
    EXPECT_TRUE(stats.GetPicture().empty());
    // Shown again so that DestroyWindow has a surface to free; the count would otherwise stay at
    // 2.
    stats.Show(true, 300);
    stats.DestroyWindow();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(stats.GetPicture().empty());
}

} // namespace
