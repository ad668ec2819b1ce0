// The scroll bars on the recording renderer: held arrows advance by time and
// lose no position between frames, the thumb drags within the range and an
// empty track drags nothing, the wheel acts over the content only, and the
// range shows or hides the bar.

#include "ui/ScrollBar.h"

#include "models/Figure.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoScrollbar.h"
#include "ui/I3DFigure.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Vertical bar over (100, 100)-(300, 400): the bar is x 290..300, the up
// arrow y 100..112, the down arrow y 388..400, the track 126..374.
constexpr int32_t kLeft = 100;
constexpr int32_t kTop = 100;
constexpr int32_t kRight = 300;
constexpr int32_t kBottom = 400;
// The middle of the bar's 290..300 strip, so a press here is on the bar and its y alone decides
// which part is hit.
constexpr int32_t kBarX = 295;

class ScrollBarTest : public InterfaceWindowFixture {
protected:
    // The bars were built on the root, so they are destroyed while it is still open.
    void BeforeRootCloses() override { bars.clear(); }

    // Builds a bar over the area and keeps it until the test ends. The reference stays valid when
    // more bars are added, because the vector moves only the owning pointers. The callback reads
    // frameSeconds through the fixture at the time of the call, so a test can change the frame
    // length after the bar is made.
    template <class TBar = CScrollBar>
    TBar& Bar(int32_t range, float speed = 1.0f, CInterface3D::SRect area = {kLeft, kTop, kRight, kBottom}) {
        auto bar =
            std::make_unique<TBar>(root, area.left, area.top, area.right, area.bottom, 3.0f, range, speed, world);
        TBar& made = *bar;
        made.SetFrameSeconds([this] { return frameSeconds; });
        bars.push_back(std::move(bar));
        return made;
    }

    // Zero until a test sets it, so an Update then stands for a frame in which no time passes.
    double frameSeconds = 0.0;
    std::vector<std::unique_ptr<CScrollBar>> bars;
};

struct SHeldArrow {
    const char* name;
    float speed;
    int32_t framesPerSecond;
    int32_t seconds;
    bool down;
    int32_t start;
    int32_t expectedMoved; // positions moved in that time
};

class ScrollBarHeldArrowTest : public ScrollBarTest, public ::testing::WithParamInterface<SHeldArrow> {};

// The distance must depend on the time and not on the frame rate. Speed 1 at 25 frames a second is
// 0.64 positions a frame, so most of it is a fraction that has to be carried over: 25 frames give
// 16. Moving up, the start position is the limit: from 10, two seconds would ask for 32 but only
// 10 are there.
TEST_P(ScrollBarHeldArrowTest, MovesSixteenTimesSpeedPositionsASecondInWholeSteps) {
    const SHeldArrow& row = GetParam();
    // The range is far above the longest move in the table, 320, so the lower end at 0 is the only
    // limit a row can meet.
    CScrollBar& bar = Bar(100000, row.speed);
    bar.SetPosition(row.start);
    frameSeconds = 1.0 / row.framesPerSecond;

    // Five units inside the control's end: y 395 falls in the down arrow's 388..400, y 105 in the
    // up arrow's 100..112.
    const int32_t arrowY = row.down ? kBottom - 5 : kTop + 5;
    bar.OnLButtonDown(0, kBarX, arrowY);
    EXPECT_EQ(bar.handled, 1);
    EXPECT_EQ(root.GetCapturedHandler(), &bar);

    const int32_t frames = row.framesPerSecond * row.seconds;
    const double perFrame = row.speed * 16.0 / row.framesPerSecond;
    // PeekPosition is used throughout the loop because GetPosition also clears the change flag.
    int32_t previous = bar.PeekPosition();
    for (int32_t frame = 1; frame <= frames; ++frame) {
        bar.Update();
        const int32_t step = std::abs(bar.PeekPosition() - previous);
        // A frame may move its whole part plus one position for the carried fraction: at most 1
        // for 0.64 a frame, 13 for 12.8. This catches a bar that reaches the right total in one
        // jump.
        ASSERT_LE(step, static_cast<int32_t>(perFrame) + 1) << "frame " << frame;
        previous = bar.PeekPosition();
    }
    const int32_t moved = row.down ? bar.PeekPosition() - row.start : row.start - bar.PeekPosition();
    EXPECT_EQ(moved, row.expectedMoved);

    // Released at (0, 0), far from the arrow: the bar holds the capture, so the release must end
    // the press wherever the pointer is.
    bar.OnLButtonUp(0, 0, 0);
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
    EXPECT_EQ(bar.GetPressState(), CScrollBar::kPressNone);
    bar.Update();
    EXPECT_EQ(bar.PeekPosition(), previous) << "released: the fraction held back is dropped";
}

INSTANTIATE_TEST_SUITE_P(Speeds, ScrollBarHeldArrowTest,
                         ::testing::Values(SHeldArrow{"OneAt25", 1.0f, 25, 1, true, 0, 16},
                                           SHeldArrow{"OneAt25ForTen", 1.0f, 25, 10, true, 0, 160},
                                           SHeldArrow{"OneAt60", 1.0f, 60, 3, true, 0, 48},
                                           SHeldArrow{"HalfAt25", 0.5f, 25, 2, true, 0, 16},
                                           SHeldArrow{"TwentyAt25", 20.0f, 25, 1, true, 0, 320},
                                           SHeldArrow{"UpOneAt25", 1.0f, 25, 1, false, 1000, 16},
                                           SHeldArrow{"UpStopsAtZero", 1.0f, 25, 2, false, 10, 10}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ScrollBarTest, ThumbDragFollowsThePointerAndClampsToTheRange) {
    // The track is 374 - 126 = 248 units for a range of 100, so one position is 2.48 units of
    // pointer travel.
    CScrollBar& bar = Bar(100);
    const CInterface3D::SRect thumb = bar.GetThumbRect();
    // At position 0 the thumb's centre is at the track's start, 26 below the top, and the thumb
    // reaches 14 above it.
    EXPECT_EQ(thumb.top, kTop + 26 - 14);
    // Grab 4 units below the thumb's centre.
    bar.OnLButtonDown(0, kBarX, kTop + 26 + 4);
    ASSERT_EQ(bar.GetPressState(), CScrollBar::kPressThumb);
    EXPECT_EQ(root.GetCapturedHandler(), &bar);

    struct SMove {
        int32_t y;
        int32_t position;
    } moves[] = {
        {kTop + 26 + 4 + 124, 50}, // half the 248-unit track
        {kBottom + 500, 100},      // past the end
        {kTop - 300, 0},           // before the start
        {kTop + 26 + 4 + 62, 25},
    };
    // The grab offset of 4 must last for the whole drag: y 254 puts the centre at 250, 124 units
    // along, which is position 50. The last move comes after both clamps and must still give 62 /
    // 248 x 100 = 25, so the position is taken from the pointer and not summed from clamped steps.
    for (const SMove& move : moves) {
        bar.OnMouseMove(0, 20, move.y); // far left of the bar: captured, it still drags
        EXPECT_EQ(bar.PeekPosition(), move.position) << "y " << move.y;
        EXPECT_EQ(bar.handled, 1);
    }
    const CI3DFigure* figure = bar.GetFigures()[CScrollBar::kFigureThumb];
    // The drawn thumb must follow as well: its centre is 62 units below the track's start, at y
    // 188.
    EXPECT_NEAR(figure->GetScreenPosition().y, kTop + 26 + 62, 0.01f);
    bar.OnLButtonUp(0, 20, 0);
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
}

// The insets take 26 units at each end, 52 together: a bar 40 high has a track of -12 and one 52
// high a track of 0. Turning a pointer position into a scroll position would divide by such a
// length, so the thumb must not be draggable there.
TEST_F(ScrollBarTest, AnEmptyTrackHasNoThumbToDrag) {
    struct SCase {
        const char* name;
        int32_t range;
        CInterface3D::SRect area;
    } cases[] = {
        {"range 0", 0, {kLeft, kTop, kRight, kBottom}},
        {"track shorter than its insets", 10, {kLeft, kTop, kRight, kTop + 40}},
        {"track of no length", 10, {kLeft, kTop, kRight, kTop + 52}},
    };
    for (const SCase& c : cases) {
        CScrollBar& bar = Bar(c.range, 1.0f, c.area);
        const CInterface3D::SRect thumb = bar.GetThumbRect();
        bar.handled = 0;
        bar.OnLButtonDown(0, kBarX, (thumb.top + thumb.bottom) / 2);
        // Only the thumb is ruled out: on so short a bar the same point may belong to another
        // part, and the test leaves open which one.
        EXPECT_NE(bar.GetPressState(), CScrollBar::kPressThumb) << c.name;
        bar.OnMouseMove(0, kBarX, 590);
        bar.OnMouseMove(0, kBarX, 0);
        // Update is not called in this loop, so a held arrow has no frame to scroll in and any
        // change could come only from the press or the moves.
        EXPECT_EQ(bar.PeekPosition(), 0) << c.name;
        // Ends a press that the case may have started, so that it does not reach into the next
        // case.
        bar.OnLButtonUp(0, 0, 0);
    }
}

// One notch is 120 and moves by the bar's speed, here 3, with a negative delta raising the
// position: 50 becomes 53. The value 0xFF88 is 65416 as a plain integer but -120 as a signed
// 16-bit word, so it has to count as one notch toward the user.
TEST_F(ScrollBarTest, TheWheelScrollsOnlyOverTheContent) {
    struct SCase {
        const char* name;
        int32_t x, y, delta;
        int32_t expected;
    } cases[] = {
        {"toward the user", 150, 200, -120, 53},
        {"away from the user", 150, 200, 120, 47},
        {"delta as the message's unsigned word", 150, 200, 0xFF88, 53},
        {"two notches", 150, 200, -240, 56},
        {"over the down arrow", kBarX, kBottom - 5, -120, 50},
        {"over the track", kBarX, 250, -120, 50},
        {"outside the control", 20, 20, -120, 50},
    };
    for (const SCase& c : cases) {
        CScrollBar& bar = Bar(100, 3.0f);
        // Starting in the middle leaves room both ways, so an unchanged 50 means the wheel was
        // ignored and not that a limit was met.
        bar.SetPosition(50);
        bar.handled = 0;
        const int answer = bar.OnMouseWheel(0, c.delta, c.x, c.y);
        bar.Update();
        EXPECT_EQ(bar.PeekPosition(), c.expected) << c.name;
        // The return value and the handled flag must agree with the movement: both are set when
        // the bar scrolled and clear when the pointer was not over the content.
        EXPECT_EQ(answer != 0, c.expected != 50) << c.name;
        EXPECT_EQ(bar.handled != 0, c.expected != 50) << c.name;
    }
}

TEST_F(ScrollBarTest, RangeShowsOrHidesTheBarAndPositionReportsChanges) {
    CScrollBar& bar = Bar(40);
    int32_t at = -1;
    // A new bar reports its initial position as a change, so the first reader gets a value without
    // anything having moved.
    EXPECT_TRUE(bar.GetPosition(at));
    EXPECT_EQ(at, 0);
    EXPECT_FALSE(bar.GetPosition(at)) << "the flag clears when read";
    bar.SetPosition(0);
    EXPECT_TRUE(bar.GetPosition(at)) << "the same value still counts as a placement";

    bar.SetPosition(30);
    // Shrinking the range below the position pulls the position down with it, from 30 to 20. A
    // negative range counts as 0, which also forces the position to 0 and hides the figures.
    bar.SetRange(20);
    EXPECT_TRUE(bar.GetPosition(at));
    EXPECT_EQ(at, 20);
    bar.SetRange(-5);
    EXPECT_EQ(bar.GetRange(), 0);
    // The answer is ignored, as only the position written to the variable matters here.
    bar.GetPosition(at);
    EXPECT_EQ(at, 0);
    for (const CI3DFigure* figure : bar.GetFigures())
        EXPECT_EQ(figure->visible, 0);
    bar.SetRange(3);
    for (const CI3DFigure* figure : bar.GetFigures())
        EXPECT_NE(figure->visible, 0);
}

TEST_F(ScrollBarTest, HorizontalBarRunsAlongTheBottomEdge) {
    // (100, 100)-(400, 300): the bar is y 290..300, the track x 126..374.
    CScrollBar& bar = Bar<CHorzScrollBar>(100, 1.0f, {100, 100, 400, 300});
    EXPECT_EQ(bar.GetThumbRect().left, 126 - 14);
    EXPECT_EQ(bar.GetThumbRect().top, 290);

    // Pressed exactly on the thumb's centre, so there is no grab offset: 124 units along the
    // 248-unit track is position 50. The move's y of 20 is off the bar, which the capture allows.
    bar.OnLButtonDown(0, 126, 295);
    ASSERT_EQ(bar.GetPressState(), CScrollBar::kPressThumb);
    bar.OnMouseMove(0, 126 + 124, 20);
    EXPECT_EQ(bar.PeekPosition(), 50);
    EXPECT_EQ(bar.GetThumbRect().left, 250 - 14);
    bar.OnLButtonUp(0, 0, 0);

    // The left end scrolls toward 0, the right end away from it.
    frameSeconds = 0.04;
    bar.OnLButtonDown(0, 105, 295);
    EXPECT_EQ(bar.GetPressState(), CScrollBar::kPressUp);
    for (int i = 0; i < 25; ++i)
        bar.Update();
    // 25 frames of 0.04 s make one second, or 16 positions at speed 1: 50 - 16 = 34.
    EXPECT_EQ(bar.PeekPosition(), 34);
    bar.OnLButtonUp(0, 0, 0);
    // Only the press state is checked for this end. No Update runs before the release, so the
    // position stays at 34 and one wheel notch at speed 1 then gives 35.
    bar.OnLButtonDown(0, 395, 295);
    EXPECT_EQ(bar.GetPressState(), CScrollBar::kPressDown);
    bar.OnLButtonUp(0, 0, 0);
    // The wheel works over the content above the bar.
    bar.OnMouseWheel(0, -120, 200, 200);
    bar.Update();
    EXPECT_EQ(bar.PeekPosition(), 35);
}

// The demo texture holds a picture at each texel rectangle the bar reads
// (stored upside down, as the interface's textures are) and nothing between.
TEST(DemoScrollbarTest, PicturesLieAtTheBarsTexelRectangles) {
    const std::vector<uint32_t> texels = BuildDemoScrollbarTexels();
    ASSERT_EQ(texels.size(), size_t{kDemoScrollbarSide} * kDemoScrollbarSide);
    // Turns a row counted from the picture's top into an index of the flipped array: row 0 is the
    // last stored row, 255. The numbers take the side as 256.
    const auto at = [&](int32_t x, int32_t row) { return texels[static_cast<size_t>(255 - row) * 256 + x]; };
    const auto opaque = [&](int32_t x, int32_t row) { return (at(x, row) >> 24) == 0xFF; };
    struct SArea {
        const char* name;
        int32_t left, top, right, bottom;
    } areas[] = {{"track", 8, 4, 32, 252}, {"thumb", 40, 8, 80, 120}, {"down arrow", 40, 128, 80, 176}};
    // Right and bottom are exclusive. For the track, x 31 is the last opaque column and x 32 must
    // already be clear, which catches a picture drawn one texel too wide.
    for (const SArea& area : areas) {
        EXPECT_TRUE(opaque(area.left, area.top)) << area.name;
        EXPECT_TRUE(opaque(area.right - 1, area.bottom - 1)) << area.name;
        EXPECT_FALSE(opaque(area.right, area.top)) << area.name;
    }
    EXPECT_FALSE(opaque(100, 100));
    // The arrow is wide at its top and points to the larger rows.
    const auto inkWidth = [&](int32_t row) {
        int32_t n = 0;
        // The columns stay inside the arrow's picture, 40..80, and a texel counts as ink when it
        // equals the one at (60, 141), taken as a sample of the arrow's colour.
        for (int32_t x = 44; x < 76; ++x)
            n += at(x, row) == at(60, 141) ? 1 : 0;
        return n;
    };
    EXPECT_GT(inkWidth(141), inkWidth(160));
}

} // namespace
