/*
 * Checks how the interface root converts between its 800 x 600 interface units and the real screen
 * size, and what follows from that size: font point sizes, font pixel heights and text extents.
 * The conversion tests need only SetScreenSize on a bare root. The font and text tests mostly go
 * through CRecordedInterface, which creates the root on a recording renderer and lets it take the
 * size from the display. The last test follows the character set setting to a code page, both in
 * the root and in the text manager.
 */
#include "ui/Interface3D.h"

#include "core/TextManager.h"
#include "tests/support/FatalCatcher.h"
#include "tests/ui/InterfaceMetricsFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using SRect = CInterface3D::SRect;
using SPoint = CInterface3D::SPoint;

// The two directions have separate inputs: virtualRect is scaled to screenRect, and screenPoint is
// scaled back to virtualPoint.
struct SMetricRow {
    const char* name;
    int32_t width;
    int32_t height;
    SRect virtualRect;
    SRect screenRect;
    SPoint screenPoint;
    SPoint virtualPoint;
};

// Each axis has its own ratio and drops the fraction. At 1024 x 768 the edge 290 gives 290 * 1024
// / 800 = 371.2, so 371. At 640 x 480 the last column 639 gives 639 * 800 / 640 = 798.75, so 798
// and not 799.
TEST(InterfaceMetricsTest, CoordinatesConvertWithTruncation) {
    const SMetricRow rows[] = {
        {"800 x 600 is the identity", 800, 600, {0, 0, 800, 600}, {0, 0, 800, 600}, {799, 599}, {799, 599}},
        {"1024 x 768", 1024, 768, {0, 0, 800, 600}, {0, 0, 1024, 768}, {1023, 767}, {799, 599}},
        {"1024 x 768 inner rect", 1024, 768, {10, 10, 290, 290}, {12, 12, 371, 371}, {13, 13}, {10, 10}},
        {"640 x 480", 640, 480, {0, 0, 800, 600}, {0, 0, 640, 480}, {639, 479}, {798, 598}},
        {"1600 x 1200", 1600, 1200, {100, 100, 300, 200}, {200, 200, 600, 400}, {1599, 1199}, {799, 599}},
        {"wide 1280 x 720", 1280, 720, {0, 0, 800, 600}, {0, 0, 1280, 720}, {1279, 719}, {799, 599}},
    };
    for (const SMetricRow& row : rows) {
        SCOPED_TRACE(row.name);
        CInterface3D root;
        root.SetScreenSize(row.width, row.height);
        EXPECT_EQ(root.ToScreenRect(row.virtualRect), row.screenRect);
        EXPECT_EQ(root.ToVirtualPoint(row.screenPoint), row.virtualPoint);
        EXPECT_EQ(root.ToScreenPoint({800, 600}), (SPoint{row.width, row.height}));
    }
}

// A refused size leaves the last good one in force, so the way back still divides by 1024 and 768:
// 512 * 800 / 1024 = 400.
TEST(InterfaceMetricsTest, ScreenSizeBelowOnePixelIsRefused) {
    CInterface3D root;
    root.SetScreenSize(1024, 768);
    root.SetScreenSize(0, 768);
    root.SetScreenSize(1024, -1);
    EXPECT_EQ(root.GetScreenWidth(), 1024);
    EXPECT_EQ(root.GetScreenHeight(), 768);
    EXPECT_EQ(root.ToVirtualPoint({512, 384}), (SPoint{400, 300}));
    EXPECT_EQ(root.ToVirtualRect({0, 0, 1024, 768}), (SRect{0, 0, 800, 600}));
}

// The results are tenths of a point, truncated: 112 * 640 / 800 = 89.6 gives 89.
TEST(InterfaceMetricsTest, FontSizesGrowWithTheScreenWidth) {
    EXPECT_EQ(CInterface3D::FontPointSizes(800), (std::array<int32_t, 3>{104, 112, 144}));
    EXPECT_EQ(CInterface3D::FontPointSizes(1024), (std::array<int32_t, 3>{133, 143, 184}));
    EXPECT_EQ(CInterface3D::FontPointSizes(640), (std::array<int32_t, 3>{83, 89, 115}));
}

TEST(InterfaceMetricsTest, CreateTakesTheDisplaySizeAndMakesTheFonts) {
    struct SRow {
        int32_t width;
        int32_t height;
        std::array<int32_t, 3> pixelHeights;
    };
    // 10.4, 11.2 and 14.4 points at 800 pixels; 13.3, 14.3, 18.4 at 1024.
    const SRow rows[] = {{800, 600, {14, 15, 19}}, {1024, 768, {18, 19, 25}}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.width);
        CRecordedInterface ui(row.width, row.height);
        EXPECT_EQ(ui.root.GetScreenWidth(), row.width);
        EXPECT_EQ(ui.root.GetScreenHeight(), row.height);
        EXPECT_EQ(ui.root.GetDisplay(), &ui.visualizator);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_NE(ui.root.GetFont(i), nullptr);
            // The heights fit 96 dots per inch, rounded to nearest: 10.4 * 96 / 72 = 13.87 gives
            // 14. The sign is negative, as is usual for a font asked for by character height and
            // not by cell height.
            EXPECT_EQ(ui.root.GetFont(i)->GetLogicalHeight(), -row.pixelHeights[static_cast<size_t>(i)]);
        }
        EXPECT_EQ(ui.root.GetFont(3), nullptr);
        EXPECT_EQ(ui.root.GetFont(-1), nullptr);
    }
}

TEST(InterfaceMetricsTest, TextExtentsAreInInterfaceUnits) {
    CRecordedInterface small(800, 600);
    CRecordedInterface large(1600, 1200);
    const SPoint atBase = small.root.GetTextExtent("Hello world", 1);
    const SPoint atDouble = large.root.GetTextExtent("Hello world", 1);
    EXPECT_GT(atBase.x, 40);
    EXPECT_EQ(atBase.y, small.root.GetFont(1)->GetHeight());
    // The fonts grow with the screen, so a text keeps about its interface size.
    EXPECT_NEAR(atDouble.x, atBase.x, atBase.x / 10);
    EXPECT_NEAR(atDouble.y, atBase.y, 2);
    EXPECT_LT(small.root.GetTextExtent("i", 0).x, small.root.GetTextExtent("W", 2).x);
    // A font index past the last of the three gives a zero extent instead of failing.
    EXPECT_EQ(small.root.GetTextExtent("text", 3), (SPoint{}));
    EXPECT_EQ(small.root.GetTextExtent("", 0).x, 0);
}

TEST(InterfaceMetricsTest, FontThatCannotBeMadeIsFatal) {
    platform::CScopedRecordingBackend recording;
    platform::CWindow window;
    CGameSettings settings;
    settings.FullScreen = 0;
    CVisualizator3D visualizator;
    visualizator.Create(&window, settings);
    CInterface3D root;
    root.SetFontFile("/nonexistent/serif.ttf");
    EXPECT_EQ(FatalTextOf([&] { root.Create(visualizator); }), "CInterface3D::Create.\n Cannot create font.\n");
    // Shutdown and Destroy still run after the failed Create, so both must cope with a root that
    // has no complete set of fonts.
    root.Shutdown();
    visualizator.Destroy();
}

TEST(InterfaceMetricsTest, TheFontCharSetChoosesTheTextsCodePage) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"english", 1252}, {"Japanese", 932}, {"chinese", 936}, {"CHINESE-TRADITIONAL", 950},
        {"korean", 949},   {"russian", 1251}, {"polish", 1250}, {"klingon", 1252},
    };
    // The lookup ignores case, and an unknown name such as "klingon" falls back to 1252.
    for (const auto& [name, page] : rows)
        EXPECT_EQ(CodePageOfCharSet(name), page) << name;

    CRecordedInterface japanese(800, 600, "japanese");
    EXPECT_EQ(japanese.root.GetCodePage().Get(), 932u);
    // The text manager takes the same setting for its double-byte splits.
    CTextManager texts;
    texts.SetCharSet("japanese");
    texts.Create();
    EXPECT_TRUE(texts.IsLeadByte(0x82));
    // A single-byte set gives the text manager code page 0, although CodePageOfCharSet answers
    // 1251 for it. 0x82 starts a double-byte character in 932 but stands alone here.
    texts.SetCharSet("russian");
    EXPECT_EQ(texts.GetCodePage(), 0);
    EXPECT_FALSE(texts.IsLeadByte(0x82));
}

} // namespace
