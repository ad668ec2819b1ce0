/*
 * Checks the counts and time figures that CFrameStatistics draws from a start time, a frame limit
 * and the tick and frame events reported to it. The tests pass every time as a plain number, so no
 * real clock takes part and the figures can be worked out by hand. Start comes before the frames:
 * it gives the base for the first frame's time and the limit that decides completion, where 0
 * means no limit.
 */
#include "app/FrameStatistics.h"

#include <gtest/gtest.h>

#include <vector>

TEST(FrameStatistics, CountsFramesTicksAndFrameTimes) {
    CFrameStatistics stats;
    stats.Start(1000, 3);
    stats.OnServerTick(3.0);
    stats.OnServerTick(5.0);
    stats.OnClientTick();
    // A frame's time runs from the previous frame, or from Start for the first: 16, 34 and 10 add
    // up to 60, so the mean is 20 and the worst 34.
    stats.OnFrame(1016);
    stats.OnFrame(1050);
    EXPECT_FALSE(stats.IsComplete());
    stats.OnFrame(1060);
    EXPECT_TRUE(stats.IsComplete());
    EXPECT_EQ(stats.GetFrames(), 3u);
    EXPECT_EQ(stats.GetServerTicks(), 2u);
    EXPECT_EQ(stats.GetClientTicks(), 1u);
    EXPECT_DOUBLE_EQ(stats.GetMeanFrameTime(), 20.0);
    EXPECT_EQ(stats.GetWorstFrameTime(), 34u);
    EXPECT_EQ(stats.GetElapsed(), 60u);
}

TEST(FrameStatistics, FrameTimesSurviveTheClockWrapping) {
    CFrameStatistics stats;
    stats.Start(0xFFFFFFF0u, 0);
    // The difference is taken in 32 unsigned bits: 0x10 - 0xFFFFFFF0 gives 0x20.
    stats.OnFrame(0x10u);
    EXPECT_EQ(stats.GetWorstFrameTime(), 0x20u);
    EXPECT_FALSE(stats.IsComplete()); // no limit
}

TEST(FrameStatistics, IgnoresFramesBeforeStart) {
    CFrameStatistics stats;
    stats.OnFrame(50);
    EXPECT_EQ(stats.GetFrames(), 0u);
    EXPECT_FALSE(stats.IsStarted());
}

TEST(FrameStatistics, ReportNamesEveryFigure) {
    CFrameStatistics stats;
    stats.Start(0, 2);
    stats.OnServerTick(7.25);
    // Two frames sum to 4001 vertices and 41 draw calls; the means 2000.5 and 20.5 are reported as
    // 2000 and 20.
    stats.OnFrame(10, {1000, 400, 10});
    stats.OnFrame(30, {3001, 200, 31});
    const std::string report = stats.Report(1.5f);
    for (const char* line :
         {"frames:            2", "server ticks:      1", "server tick:       median 7.25 ms, worst 7.25 ms",
          "client ticks:      0", "mean frame time:   15.00 ms", "worst frame time:  20 ms",
          "vertices:          2000 a frame, most 3001", "triangles:         300 a frame, most 400",
          "draw calls:        20 a frame, most 31", "client speed:      1.500"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// The middle of the server ticks' times in any order of arrival, the mean of
// the two middle ones for an even count, and the longest tick beside it: one
// slow tick among many moves the worst figure and leaves the median.
TEST(FrameStatistics, ServerTickMedianAndWorst) {
    struct SCase {
        const char* name;
        std::vector<double> times;
        double median;
        double worst;
    };
    const SCase cases[] = {
        {"no tick", {}, 0.0, 0.0},
        {"one tick", {4.5}, 4.5, 4.5},
        {"odd count, unsorted", {9.0, 1.0, 30.0, 2.0, 3.0}, 3.0, 30.0},
        {"even count", {8.0, 2.0, 6.0, 4.0}, 5.0, 8.0},
        {"one stall among steady ticks", {2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 120.0}, 2.0, 120.0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CFrameStatistics stats;
        stats.Start(0, 1);
        for (const double time : c.times)
            stats.OnServerTick(time);
        EXPECT_EQ(stats.GetServerTicks(), c.times.size());
        EXPECT_DOUBLE_EQ(stats.GetMedianServerTickTime(), c.median);
        EXPECT_DOUBLE_EQ(stats.GetWorstServerTickTime(), c.worst);
    }
}
