// Hot spots: which interface points a rectangle or a polygon answers for,
// with and without an offset, before and after it is enabled.

#include "ui/HotSpot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using SPoint = CHotSpot::SPoint;

// One row of the table: build sets up a fresh spot, then every point in inside must be contained
// and every point in outside must not. An empty list checks nothing for its side.
struct SHotSpotCase {
    const char* name;
    std::function<void(CHotSpot&)> build;
    std::vector<SPoint> inside;
    std::vector<SPoint> outside;
};

TEST(HotSpotTest, AnswersForThePointsOfItsArea) {
    const auto rect = [](CHotSpot& spot) { spot.SetRect(10, 10, 20, 20); };
    // The slanted edge is the line x + y = 10, so (5, 5) lies on it and counts as inside, while
    // (6, 6) sums to 12 and falls outside.
    const auto clockwise = [](CHotSpot& spot) {
        spot.AddPoint(0, 0);
        spot.AddPoint(10, 0);
        spot.AddPoint(0, 10);
    };
    const SHotSpotCase cases[] = {
        {"new", [](CHotSpot&) {}, {}, {{0, 0}, {5, 5}, {-1, -1}}},
        {"two corners", [](CHotSpot& s) { s.AddPoint(0, 0), s.AddPoint(10, 10); }, {}, {{0, 0}, {5, 5}}},
        {"rectangle: right and bottom edges outside",
         rect,
         {{10, 10}, {19, 19}, {15, 10}},
         {{20, 15}, {15, 20}, {9, 15}, {15, 9}, {20, 20}}},
        {"clockwise triangle: its edge inside", clockwise, {{2, 2}, {5, 5}, {0, 0}, {9, 0}}, {{6, 6}, {9, 9}, {-1, 0}}},
        {"anticlockwise triangle contains nothing inside",
         [](CHotSpot& s) {
             // The same corners as the clockwise triangle with the last two swapped, so only the
             // winding differs: (2, 2) is inside there and must be outside here.
             s.AddPoint(0, 0);
             s.AddPoint(0, 10);
             s.AddPoint(10, 0);
         },
         {},
         {{2, 2}, {3, 1}, {6, 6}}},
        {"offset moves the rectangle",
         [&](CHotSpot& s) {
             // Less the offset, (119, 19) is (19, 19), still inside, and (120, 15) is (20, 15), on
             // the excluded right edge.
             rect(s);
             s.SetOffset(100, 0);
         },
         {{110, 10}, {119, 19}},
         {{10, 10}, {120, 15}, {109, 10}}},
        {"points then a rectangle: the rectangle alone",
         [&](CHotSpot& s) {
             clockwise(s);
             rect(s);
         },
         {{15, 15}},
         {{2, 2}}},
        {"far-off points do not wrap around", rect, {}, {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}}},
        // Taken in 32 bits, this point less the offset would wrap to (2, 2).
        {"far-off offset does not wrap around",
         [&](CHotSpot& s) {
             // The clockwise triangle contains (2, 2), so a wrapped subtraction would show up as a
             // false hit.
             clockwise(s);
             s.SetOffset(INT32_MAX, INT32_MAX);
         },
         {},
         {{INT32_MIN + 1, INT32_MIN + 1}}},
    };
    for (const SHotSpotCase& row : cases) {
        CHotSpot spot(nullptr);
        row.build(spot);
        for (const SPoint& point : row.inside)
            EXPECT_TRUE(spot.Contains(point.x, point.y)) << row.name << ": " << point.x << ", " << point.y;
        for (const SPoint& point : row.outside)
            EXPECT_FALSE(spot.Contains(point.x, point.y)) << row.name << ": " << point.x << ", " << point.y;
    }
}

TEST(HotSpotTest, CornersWidenTheBoundsAndEnableFromTheThird) {
    CHotSpot spot(nullptr);
    spot.AddPoint(30, 40);
    EXPECT_EQ(spot.GetBounds(), (CHotSpot::SRect{30, 40, 30, 40})) << "the first corner sets the bounds";
    spot.AddPoint(10, 50);
    EXPECT_FALSE(spot.IsEnabled());
    spot.AddPoint(20, 5);
    EXPECT_TRUE(spot.IsEnabled());
    EXPECT_FALSE(spot.IsRectangle());
    // The bounds run over all three corners: x from 10 to 30 and y from 5 to 50, with right and
    // bottom being the largest coordinates themselves, not one past them.
    EXPECT_EQ(spot.GetBounds(), (CHotSpot::SRect{10, 5, 30, 50}));

    spot.SetRect(0, 0, 4, 4);
    EXPECT_TRUE(spot.GetPoints().empty()) << "a rectangle drops the corners";
    EXPECT_TRUE(spot.IsRectangle());
}

} // namespace
