/*
 * Draws into interface surfaces, reads their pixels back and compares them, and checks the quads
 * that blitting sends to a recording device. Each test builds a CRecordedInterface first and its
 * surfaces after it, so the surfaces are destroyed while the interface root and device still
 * exist. Drawing is judged through GetPixel, and blits through the list of draws the device keeps,
 * which tests empty before the blit they want to look at. The byte counters and the drawn-text
 * recorder belong to the class and not to one surface, so tests compare counters with a value read
 * beforehand and take the recorder out again.
 */
#include "ui/I3DSurface.h"

#include "core/TransformTypes.h"
#include "tests/ui/InterfaceMetricsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;

namespace {

using SRect = CI3DSurface::SRect;

// White has the same value with red and blue swapped, so a colour passed to DrawText can be
// compared directly with what GetPixel returns. Other colours come back in the opposite byte
// order.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kScaled = 0; // flags of a plain surface, rectangle in interface units

// The pixels of a whole surface, row by row.
std::vector<uint32_t> PixelsOf(CI3DSurface& surface) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < surface.GetHeight(); ++y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x)
            pixels.push_back(surface.GetPixel(x, y));
    return pixels;
}

// The lowest row holding a pixel of that colour, -1 when none does.
int32_t LowestRowOf(CI3DSurface& surface, uint32_t colour) {
    // Rows are searched from the bottom up, so the first match already is the lowest row.
    for (int32_t y = surface.GetHeight() - 1; y >= 0; --y)
        for (int32_t x = 0; x < surface.GetWidth(); ++x)
            if (surface.GetPixel(x, y) == colour)
                return y;
    return -1;
}

// A rectangle in interface units is scaled to the screen before the surface is sized: at 1024 x
// 768 the factor is 1.28, so 100, 300 and 200 become 128, 384 and 256. Width and height come from
// the scaled rectangle, 384 - 128 = 256 and 256 - 128 = 128.
TEST(I3DSurfaceTest, SizeFollowsTheScaledRectangleAndTheCountersFollowTheSurface) {
    CRecordedInterface ui(1024, 768);
    // The counter is shared by all surfaces, so only the difference from this starting value can
    // be checked.
    const int32_t allocated = CI3DSurface::GetAllocatedBytes();
    {
        CI3DSurface surface(ui.root, SRect{100, 100, 300, 200}, kScaled);
        EXPECT_EQ(surface.GetScreenRect(), (SRect{128, 128, 384, 256}));
        EXPECT_EQ(surface.GetWidth(), 256);
        EXPECT_EQ(surface.GetHeight(), 128);
        EXPECT_TRUE(surface.GetFlags() & CI3DSurface::kActive);
        // Four bytes a pixel: 256 x 4 x 128 = 131072 bytes more than before.
        EXPECT_EQ(CI3DSurface::GetAllocatedBytes(), allocated + 256 * 4 * 128);
        // With false as the last argument the numbers are screen pixels already, so this rectangle
        // comes back unscaled even on the larger screen. It is made after the counter check,
        // because its own bytes would upset that sum.
        CI3DSurface pixels(ui.root, 10, 10, 30, 20, CI3DSurface::kTransparent, false);
        EXPECT_EQ(pixels.GetScreenRect(), (SRect{10, 10, 30, 20}));
        EXPECT_EQ(pixels.GetFlags(), CI3DSurface::kTransparent | CI3DSurface::kActive);
    }
    // Both surfaces ended with the block above, and destroying them has to give back what they had
    // added.
    EXPECT_EQ(CI3DSurface::GetAllocatedBytes(), allocated);
}

// Hiding with storing moves the pixels out of the device and showing brings them back, so 120 x 4
// x 40 = 19200 bytes pass from one counter to the other and return. Fill and shadowed text give
// the surface varied content, so a lost or shifted row would show in the comparison.
TEST(I3DSurfaceTest, StoringAndRestoringKeepsThePixelsAndTheCounters) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, SRect{0, 0, 120, 40}, kScaled);
    surface.Fill(0x102030);
    surface.DrawText("Stored", {}, 1, kWhite, 0, true);
    // Taken while the surface is resident, since GetPixel answers 0 once the pixels are stored.
    const std::vector<uint32_t> before = PixelsOf(surface);
    const int32_t allocated = CI3DSurface::GetAllocatedBytes();
    const int32_t stored = CI3DSurface::GetStoredBytes();

    surface.SetActive(false, true);
    EXPECT_FALSE(surface.IsResident());
    EXPECT_EQ(CI3DSurface::GetAllocatedBytes(), allocated - 120 * 4 * 40);
    EXPECT_EQ(CI3DSurface::GetStoredBytes(), stored + 120 * 4 * 40);
    // While the pixels are stored, reading gives 0 instead of the fill colour, drawing text
    // reports height 0 and blitting sends nothing.
    EXPECT_EQ(surface.GetPixel(5, 5), 0u);
    EXPECT_EQ(surface.DrawText("x", {}, 0, kWhite, 0, false), 0);
    surface.Blit();
    EXPECT_TRUE(ui.device->draws.empty());

    surface.SetActive(true, false);
    EXPECT_TRUE(surface.IsResident());
    EXPECT_FALSE(surface.HasStoredPixels());
    EXPECT_EQ(CI3DSurface::GetAllocatedBytes(), allocated);
    EXPECT_EQ(CI3DSurface::GetStoredBytes(), stored);
    // The restored surface must match pixel for pixel, and the stored copy is dropped once it has
    // been used.
    EXPECT_EQ(PixelsOf(surface), before);

    // Hidden without storing keeps the device surface.
    surface.SetActive(false, false);
    EXPECT_TRUE(surface.IsResident());
}

// The return value is the number of lines made, so each row checks the breaking alone and not
// where the text lands.
TEST(I3DSurfaceTest, WrappedTextBreaksAtBlanksToFitTheRectangle) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, SRect{0, 0, 400, 200}, kScaled);
    // The box width is measured with the trailing blank, because a wrapped line keeps the blank it
    // broke at. That makes the narrow box exactly as wide as "ab ", whatever the font's metrics
    // are.
    const int32_t ab = ui.root.GetTextExtent("ab ", 0).x;
    struct SRow {
        const char* name;
        std::string text;
        int32_t width;
        int32_t lines;
    };
    // With the width of "ab ", the text "ab cd" breaks before "cd" and gives 2 lines; at 2 * ab,
    // "ab ab " fills the first line and the third word goes to the second. A word with no blank to
    // break at is left whole, even at width 10, and one that opens the text gets no empty line
    // before it.
    const SRow rows[] = {
        {"two short words, narrow", "ab cd", ab, 2},
        {"two short words, wide", "ab cd", 300, 1},
        {"a line feed always breaks", "ab\ncd", 300, 2},
        {"a long first word makes no empty line", "abcdefghijkl mn", ab, 2},
        {"a word wider than the box stays whole", "abcdefghijklmnopqrstuvwxyz", 10, 1},
        {"three words, two fit", "ab ab ab", 2 * ab, 2},
        {"empty text is one empty line", "", 300, 1},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The limit of 10 lines is above every expected count, so it never decides a result here.
        EXPECT_EQ(surface.DrawWrappedText(row.text, {0, 0, row.width, 20}, 10, 0, kWhite, 0, false), row.lines);
    }
}

TEST(I3DSurfaceTest, WrappedTextDrawsAtMostTheGivenLinesOneHeightApart) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, SRect{0, 0, 200, 100}, kScaled);
    surface.Clear();
    const int32_t width = ui.root.GetTextExtent("MM ", 1).x;
    // Three lines made, two drawn: nothing below the second 20-unit band.
    EXPECT_EQ(surface.DrawWrappedText("MM MM MM", {0, 0, width, 20}, 2, 1, kWhite, 0, false), 3);
    // A white pixel at row 20 or below proves the second line was drawn. The upper bound leaves
    // glyphs 2 rows of overhang past the second band, which ends at row 40.
    EXPECT_GE(LowestRowOf(surface, kWhite), 20);
    EXPECT_LT(LowestRowOf(surface, kWhite), 40 + 2);
}

// The recorder hears each text a surface draws, once (its shadow is no second
// text), line by line for wrapped text; measuring and an inactive surface
// draw nothing and tell nothing, and an empty recorder stops the recording.
TEST(I3DSurfaceTest, TheRecorderHearsEveryDrawnTextOnce) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, SRect{0, 0, 200, 100}, kScaled);
    CI3DSurface hidden(ui.root, SRect{0, 0, 50, 50}, kScaled);
    // Hidden before the recorder is set, so a later DrawText on it can only be heard if the
    // inactive state is ignored.
    hidden.SetActive(false, true);
    std::vector<CI3DSurface::SDrawnText> drawn;
    // The lambda holds a reference to the local vector, so it must not stay installed after this
    // test ends.
    CI3DSurface::SetDrawnTextRecorder([&](const CI3DSurface::SDrawnText& text) { drawn.push_back(text); });

    surface.DrawText("Resume", {10, 20, 110, 40}, 1, kWhite, 0, true);
    surface.DrawText("measured only", {}, 0, kWhite, textformat::kCalcRect, false);
    hidden.DrawText("not shown", {}, 0, kWhite, 0, false);
    const int32_t width = ui.root.GetTextExtent("MM ", 2).x;
    surface.DrawWrappedText("MM NN", {0, 0, width, 20}, 2, 2, kWhite, 0, false);
    // Taken out before the first ASSERT, which would leave the test early on failure and keep a
    // recorder pointing at a vector that is gone.
    CI3DSurface::SetDrawnTextRecorder({});
    surface.DrawText("after", {}, 0, kWhite, 0, false);

    // One entry for "Resume" despite its shadow, and two for the wrapped text. The measured,
    // hidden and late texts add none.
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].text, "Resume");
    EXPECT_EQ(drawn[0].rect, (SRect{10, 20, 110, 40}));
    EXPECT_EQ(drawn[0].font, 1);
    // A wrapped line keeps the blank it broke at.
    EXPECT_EQ(drawn[1].text, "MM ");
    EXPECT_EQ(drawn[2].text, "NN");
    // The second line's box is the given one moved down by its own height: top 0 + 20, bottom 20 +
    // 20.
    EXPECT_EQ(drawn[2].rect, (SRect{0, 20, width, 40}));
    EXPECT_EQ(drawn[2].font, 2);
}

// Two equal surfaces get the same text, one with a shadow, so every difference between them comes
// from the shadow.
TEST(I3DSurfaceTest, ShadowIsDrawnOnePixelRightAndDownUnderTheText) {
    CRecordedInterface ui;
    CI3DSurface plain(ui.root, SRect{0, 0, 100, 30}, kScaled);
    CI3DSurface shadowed(ui.root, SRect{0, 0, 100, 30}, kScaled);
    plain.Clear();
    shadowed.Clear();
    const int32_t height = plain.DrawText("HI", {5, 5, 95, 25}, 2, kWhite, 0, false);
    EXPECT_EQ(shadowed.DrawText("HI", {5, 5, 95, 25}, 2, kWhite, 0, true), height);
    // The height returned is the font's, and the shadow's extra pixel does not count towards it.
    EXPECT_EQ(height, ui.root.GetFont(2)->GetHeight());

    // Every full-coverage pixel of the plain text is there with the shadow;
    // the one below-right of the text's lowest, rightmost pixel is the shadow's.
    int32_t lowest = -1;
    int32_t rightmost = -1;
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 100; ++x)
            if (plain.GetPixel(x, y) == kWhite) {
                EXPECT_EQ(shadowed.GetPixel(x, y), kWhite) << x << "," << y;
                // Among the white pixels of the lowest row the rightmost wins. The pixel
                // diagonally below it then lies under the whole text, where no white glyph pixel
                // can cover the shadow.
                if (y > lowest || (y == lowest && x > rightmost)) {
                    lowest = y;
                    rightmost = x;
                }
            }
    // Without any white pixel both positions would still be -1 and the checks below would look at
    // pixel (0, 0).
    ASSERT_GE(lowest, 0);
    EXPECT_EQ(shadowed.GetPixel(rightmost + 1, lowest + 1), CI3DSurface::kShadowColor);
    // The same place is untouched in the plain surface, so the colour found above cannot come from
    // the glyphs.
    EXPECT_EQ(plain.GetPixel(rightmost + 1, lowest + 1), 0u);
    EXPECT_EQ(LowestRowOf(shadowed, CI3DSurface::kShadowColor), lowest + 1);
}

// Fill, FrameRect and SetColorKey take a COLORREF, with red in the low byte, while GetPixel
// returns red in the high byte. 0x0000FF therefore reads back as 0xFF0000, whereas green keeps its
// place.
TEST(I3DSurfaceTest, FillFrameDarkenAndThumbnailWorkOnThePixels) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, 0, 0, 8, 6, 0, false);
    surface.Fill(0x0000FF); // red as a COLORREF
    EXPECT_EQ(surface.GetPixel(3, 3), 0xFF0000u);
    // An empty rectangle stands for the whole surface: both opposite corners turn green and the
    // inside stays red.
    surface.FrameRect({}, 0x00FF00);
    EXPECT_EQ(surface.GetPixel(0, 0), 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(7, 5), 0x00FF00u);
    EXPECT_EQ(surface.GetPixel(3, 3), 0xFF0000u);

    // 5-6-5 of pure red and pure green.
    const std::vector<uint16_t> thumb = surface.MakeThumbnail(4, 3);
    ASSERT_EQ(thumb.size(), 12u);
    EXPECT_EQ(thumb[0], 0x07E0);
    // The thumbnail is stored row by row, so this is row 1, column 2 of a 4 x 3 picture, which
    // falls inside the frame. Full red is 31 << 11 = 0xF800 and full green is 63 << 5 = 0x07E0.
    EXPECT_EQ(thumb[1 * 4 + 2], 0xF800);

    // Darken turns each pixel grey with weights 2 for red, 4 for green and 1 for blue, divided by
    // 16 and cut to a whole number: 2 x 255 / 16 = 31.875 gives 31, which is 0x1F.
    surface.Darken();
    EXPECT_EQ(surface.GetPixel(3, 3), 0x1F1F1Fu); // 2 x 255 / 16
    EXPECT_EQ(surface.GetPixel(0, 0), 0x3F3F3Fu); // 4 x 255 / 16
    surface.Fill(kWhite);
    surface.Darken();
    EXPECT_EQ(surface.GetPixel(1, 1), 0x6F6F6Fu); // 7 x 255 / 16

    surface.SetColorKey(0x123456);
    // Clear fills with the colour key, whose bytes are swapped on reading like those of Fill.
    surface.Clear();
    EXPECT_EQ(surface.GetPixel(1, 1), 0x563412u);
}

TEST(I3DSurfaceTest, HostileSizesAndPositionsAreClamped) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, 0, 0, 16, 16, 0, false);
    EXPECT_EQ(surface.GetPixel(-1, 0), 0u);
    EXPECT_EQ(surface.GetPixel(16, 0), 0u);
    // With 16 pixels a row, an offset for row 1 << 30 would be 2^34 pixels, more than 32 bits
    // hold, so the range has to be checked before an offset is formed.
    EXPECT_EQ(surface.GetPixel(0, 1 << 30), 0u);
    // A side that is zero, negative or above the limit gives an empty picture. The limit itself is
    // allowed, even though it is larger than the 16 x 16 source.
    EXPECT_TRUE(surface.MakeThumbnail(0, 4).empty());
    EXPECT_TRUE(surface.MakeThumbnail(4, -3).empty());
    EXPECT_TRUE(surface.MakeThumbnail(CI3DSurface::kMaxThumbnailSide + 1, 1).empty());
    EXPECT_EQ(surface.MakeThumbnail(1, CI3DSurface::kMaxThumbnailSide).size(),
              static_cast<size_t>(CI3DSurface::kMaxThumbnailSide));
    // The recording device has no frame to read: the copy leaves the pixels.
    surface.Fill(0x010203);
    surface.CopyFromBackBuffer();
    EXPECT_EQ(surface.GetPixel(4, 4), 0x030201u);
    // A text box far outside the surface draws nothing and does not fail.
    EXPECT_GE(surface.DrawText("far", {5000, 5000, 9000, 9000}, 0, kWhite, 0, true), 0);
    // A font number without a font gives height 0, the same answer as an inactive surface.
    EXPECT_EQ(surface.DrawText("font", {}, 7, kWhite, 0, false), 0);

    // Empty and inverted rectangles make no surface: every call is quiet.
    for (const SRect& rect : {SRect{10, 10, 10, 50}, SRect{50, 50, 10, 10}}) {
        CI3DSurface none(ui.root, rect, 0);
        EXPECT_FALSE(none.IsResident());
        EXPECT_EQ(none.GetDC(), nullptr);
        none.ReleaseDC();
        EXPECT_EQ(none.DrawText("x", {}, 0, kWhite, 0, true), 0);
        EXPECT_EQ(none.GetPixel(0, 0), 0u);
        EXPECT_TRUE(none.MakeThumbnail(4, 4).empty());
        none.Darken();
        none.SetResident(false);
        // Asking for the pixels back must not create a surface where the rectangle never allowed
        // one.
        none.SetResident(true);
        none.Blit();
    }
    EXPECT_TRUE(ui.device->draws.empty());
}

// What one blit gave the device: the quad's corners and texture coordinates.
struct SBlitQuad {
    float left, top, right, bottom;
    float u0, v0, u1, v1;
};

// Smallest and largest values are collected over the vertices, so the result does not depend on
// their order or number. The start values lie far outside the screen and are replaced by the first
// vertex. The draw must hold STexturedScreenVertex data.
SBlitQuad QuadOf(const SRecordedDraw& draw) {
    SBlitQuad quad{1e9f, 1e9f, -1e9f, -1e9f, 1e9f, 1e9f, -1e9f, -1e9f};
    for (uint32_t i = 0; i < draw.vertexCount; ++i) {
        const auto v = draw.Vertex<STexturedScreenVertex>(i);
        quad.left = std::min(quad.left, v.x);
        quad.top = std::min(quad.top, v.y);
        quad.right = std::max(quad.right, v.x);
        quad.bottom = std::max(quad.bottom, v.y);
        quad.u0 = std::min(quad.u0, v.u);
        quad.v0 = std::min(quad.v0, v.v);
        quad.u1 = std::max(quad.u1, v.u);
        quad.v1 = std::max(quad.v1, v.v);
    }
    return quad;
}

TEST(I3DSurfaceTest, BlitIsClippedToTheScreenAndToTheSurface) {
    CRecordedInterface ui;
    struct SRow {
        const char* name;
        SRect rect;   // screen pixels
        SRect moveTo; // a new rectangle in interface units when not empty
        uint32_t flags;
        bool drawn;
        SBlitQuad quad;
    };
    // Cutting the quad cuts the texture by the same share. From -50 to 50 half the width is off
    // the screen, so u starts at 50 / 100 = 0.5; from 580 to 620 the screen ends at 600, so v
    // stops at 20 / 40 = 0.5. The rectangle grown from 100 x 50 to 400 x 100 keeps u and v at 1
    // instead of reaching 4 and 2. With kStretch the visible part shows the whole texture, so u
    // stays 0 despite the cut.
    const SRow rows[] = {
        {"inside", {100, 100, 200, 150}, {}, 0, true, {100, 100, 200, 150, 0, 0, 1, 1}},
        {"partly left of the screen", {-50, 10, 50, 60}, {}, 0, true, {0, 10, 50, 60, 0.5f, 0, 1, 1}},
        {"partly below the screen", {700, 580, 800, 620}, {}, 0, true, {700, 580, 800, 600, 0, 0, 1, 0.5f}},
        {"wholly outside", {900, 10, 1000, 60}, {}, 0, false, {}},
        {"inactive", {100, 100, 200, 150}, {}, 0x100, false, {}},
        {"grown rectangle reads no further than the surface",
         {0, 0, 100, 50},
         {0, 0, 400, 100},
         0,
         true,
         {0, 0, 400, 100, 0, 0, 1, 1}},
        {"stretched takes the whole surface",
         {-50, 0, 50, 50},
         {},
         CI3DSurface::kStretch,
         true,
         {0, 0, 50, 50, 0, 0, 1, 1}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        // 0x100 is this table's mark for the inactive row and is removed before the flags reach
        // the surface.
        CI3DSurface surface(ui.root, row.rect.left, row.rect.top, row.rect.right, row.rect.bottom, row.flags & ~0x100u,
                            false);
        // Hidden without storing, so the pixels stay in the device and a missing draw can only
        // come from the inactive state.
        if (row.flags & 0x100u)
            surface.SetActive(false, false);
        // Rows without a move hold an all-zero rectangle, which fails this test and keeps the
        // surface where it was made.
        if (row.moveTo.right > row.moveTo.left)
            surface.SetScreenRect(row.moveTo.left, row.moveTo.top, row.moveTo.right, row.moveTo.bottom);
        // The device is shared by all rows, so earlier draws must go before this blit is counted.
        ui.device->draws.clear();
        surface.Blit();
        ASSERT_EQ(ui.device->draws.size(), row.drawn ? 1u : 0u);
        if (!row.drawn)
            continue;
        const SRecordedDraw& draw = ui.device->draws.front();
        const SBlitQuad quad = QuadOf(draw);
        EXPECT_FLOAT_EQ(quad.left, row.quad.left);
        EXPECT_FLOAT_EQ(quad.top, row.quad.top);
        EXPECT_FLOAT_EQ(quad.right, row.quad.right);
        EXPECT_FLOAT_EQ(quad.bottom, row.quad.bottom);
        EXPECT_FLOAT_EQ(quad.u0, row.quad.u0);
        EXPECT_FLOAT_EQ(quad.v0, row.quad.v0);
        EXPECT_FLOAT_EQ(quad.u1, row.quad.u1);
        EXPECT_FLOAT_EQ(quad.v1, row.quad.v1);
        EXPECT_NE(draw.textures[0], 0u);
        // Depth testing is off during the draw, so the interface is not hidden by anything in the
        // depth buffer.
        EXPECT_EQ(draw.RenderState(RS_ZENABLE), 0u);
    }
}

TEST(I3DSurfaceTest, KeyedBlitTestsAlphaAndLeavesTheDeviceStatesAsTheyWere) {
    CRecordedInterface ui;
    CGraphicsDevice& gfx = *ui.device;
    // These states are set to the opposite of what the keyed blit needs, so a state it fails to
    // put back shows up as a difference.
    gfx.SetRenderState(RS_ZENABLE, 1);
    gfx.SetRenderState(RS_ALPHATESTENABLE, 0);
    gfx.SetTextureStageState(0, TSS_COLOROP, TOP_MODULATE);
    // auto without a reference makes a copy, which the blit cannot change along with the device.
    const auto renderBefore = gfx.RenderStates();

    CI3DSurface keyed(ui.root, 0, 0, 64, 32, CI3DSurface::kTransparent, false);
    keyed.Clear();
    keyed.DrawText("Key", {}, 1, kWhite, 0, true);
    ui.device->draws.clear();
    keyed.Blit();
    ASSERT_EQ(ui.device->draws.size(), 1u);
    // The recorded draw keeps the states as they were at drawing time: alpha testing on, and the
    // texture colour taken unmodulated.
    EXPECT_EQ(ui.device->draws[0].RenderState(RS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(ui.device->draws[0].StageState(0, TSS_COLOROP), static_cast<uint32_t>(TOP_SELECTARG1));
    EXPECT_EQ(gfx.RenderStates(), renderBefore);
    EXPECT_EQ(gfx.StageState(0, TSS_COLOROP), static_cast<uint32_t>(TOP_MODULATE));
    // After the blit no texture stays bound, and no scene is left open when none was open before.
    EXPECT_EQ(gfx.GetTexture(0), nullptr);
    EXPECT_FALSE(gfx.IsInScene());

    // Inside a scene the blit draws in it and leaves it open.
    gfx.BeginScene();
    keyed.Blit();
    EXPECT_TRUE(gfx.IsInScene());
    gfx.EndScene();
    // The first blit and the one inside the scene make two, since the list was not emptied in
    // between.
    EXPECT_EQ(ui.device->draws.size(), 2u);
}

TEST(I3DSurfaceTest, DeviceContextIsHeldUntilReleased) {
    CRecordedInterface ui;
    CI3DSurface surface(ui.root, 0, 0, 40, 20, 0, false);
    CTextContext* dc = surface.GetDC();
    ASSERT_NE(dc, nullptr);
    // Asking again while the context is held returns the same one, and DrawText still works in
    // that state.
    EXPECT_EQ(surface.GetDC(), dc);
    surface.Clear();
    EXPECT_EQ(surface.DrawText("a", {}, 0, kWhite, 0, false), ui.root.GetFont(0)->GetHeight());
    // Storing is refused while the pixels are held.
    surface.SetResident(false);
    EXPECT_TRUE(surface.IsResident());
    // The first two releases answer the two GetDC calls above. Only after them may the pixels be
    // stored.
    surface.ReleaseDC();
    surface.ReleaseDC();
    surface.ReleaseDC(); // one release too many does nothing
    surface.SetResident(false);
    EXPECT_FALSE(surface.IsResident());
}

TEST(I3DSurfaceTest, DoubleByteBlanksOfTheCharSetNeverSplitAWord) {
    // 0x81 0x20 is one character in code page 932: its second byte is no blank.
    const std::string text = "\x81 \x81 \x81 \x81 ";
    CRecordedInterface japanese(800, 600, "japanese");
    CI3DSurface tall(japanese.root, SRect{0, 0, 400, 200}, kScaled);
    // A box 1 unit wide breaks at every blank it finds, so the count shows how many blanks were
    // recognised. Read as Japanese, the eight bytes are four characters without a blank, which
    // leaves one line.
    EXPECT_EQ(tall.DrawWrappedText(text, {0, 0, 1, 20}, 10, 0, kWhite, 0, false), 1);
    // A real blank between two double-byte characters still breaks the line.
    EXPECT_EQ(tall.DrawWrappedText("\x82\xA0 \x82\xA0", {0, 0, 1, 20}, 10, 0, kWhite, 0, false), 2);

    CRecordedInterface english(800, 600, "english");
    CI3DSurface wide(english.root, SRect{0, 0, 400, 200}, kScaled);
    // The same bytes in the English character set are four single characters, each followed by a
    // true blank, hence four lines.
    EXPECT_EQ(wide.DrawWrappedText(text, {0, 0, 1, 20}, 10, 0, kWhite, 0, false), 4);
}

} // namespace
