/*
 * Gathers timing and render counts while a run is measured and turns them into averages, extremes
 * and a text report on request. Start must come first: frames and tick times that arrive earlier
 * are not recorded. OnFrame and OnServerTick then only add to running sums, maxima and a list of
 * tick times, which keeps the per-frame work small. The medians and means are worked out when a
 * getter or Report asks for them.
 */
#include "app/FrameStatistics.h"

#include <algorithm>
#include <cstdio>
#include <vector>

void CFrameStatistics::Start(uint32_t now, int32_t limit) {
    *this = CFrameStatistics();
    // Set after the reset above, which clears every field including the list of tick times, so a
    // second Start begins a fresh run.
    started = true;
    frameLimit = limit;
    startTime = now;
    // Makes the first frame's interval run from Start instead of from clock value 0.
    lastFrame = now;
}

void CFrameStatistics::OnFrame(uint32_t now, const SFrameLoad& load) {
    if (!started)
        return;
    // Unsigned difference: the clock may wrap.
    const uint32_t interval = now - lastFrame;
    lastFrame = now;
    ++frames;
    totalFrameTime += interval;
    worstFrameTime = std::max(worstFrameTime, interval);
    totalVertices += load.vertices;
    totalTriangles += load.triangles;
    totalDrawCalls += load.drawCalls;
    // Each count keeps its own maximum, so the three may come from different frames.
    mostLoad.vertices = std::max(mostLoad.vertices, load.vertices);
    mostLoad.triangles = std::max(mostLoad.triangles, load.triangles);
    mostLoad.drawCalls = std::max(mostLoad.drawCalls, load.drawCalls);
}

void CFrameStatistics::OnServerTick(double milliseconds) {
    // Counted even before Start, but Start sets the count back to 0.
    ++serverTicks;
    if (started)
        serverTickTimes.push_back(milliseconds);
}

double CFrameStatistics::GetMedianServerTickTime() const {
    if (serverTickTimes.empty())
        return 0.0;
    // Sorts a copy, so the stored times keep their order of arrival and the method can stay const.
    std::vector<double> sorted = serverTickTimes;
    std::sort(sorted.begin(), sorted.end());
    const size_t middle = sorted.size() / 2;
    // For 4, 10, 6, 8 the sorted middle pair is 6 and 8, giving 7. An even count here is at least
    // 2, so middle - 1 is valid.
    return sorted.size() % 2 == 1 ? sorted[middle] : 0.5 * (sorted[middle - 1] + sorted[middle]);
}

double CFrameStatistics::GetWorstServerTickTime() const {
    return serverTickTimes.empty() ? 0.0 : *std::max_element(serverTickTimes.begin(), serverTickTimes.end());
}

SFrameLoad CFrameStatistics::GetMeanLoad() const {
    if (frames == 0)
        return {};
    // Whole-number division drops the fraction: 10 vertices over 4 frames give 2.
    auto mean = [this](uint64_t total) { return static_cast<uint32_t>(total / frames); };
    return {mean(totalVertices), mean(totalTriangles), mean(totalDrawCalls)};
}

double CFrameStatistics::GetMeanFrameTime() const {
    return frames == 0 ? 0.0 : static_cast<double>(totalFrameTime) / static_cast<double>(frames);
}

std::string CFrameStatistics::Report(float clientSpeed) const {
    const SFrameLoad mean = GetMeanLoad();
    char text[768];
    // The arguments must follow the order and types of the format; a text too long for the buffer
    // is cut, not overrun.
    std::snprintf(text, sizeof text,
                  "Statistics\n"
                  "  frames:            %u\n"
                  "  elapsed:           %u ms\n"
                  "  server ticks:      %u\n"
                  "  server tick:       median %.2f ms, worst %.2f ms\n"
                  "  client ticks:      %u\n"
                  "  mean frame time:   %.2f ms\n"
                  "  worst frame time:  %u ms\n"
                  "  vertices:          %u a frame, most %u\n"
                  "  triangles:         %u a frame, most %u\n"
                  "  draw calls:        %u a frame, most %u\n"
                  "  client speed:      %.3f\n",
                  frames, GetElapsed(), serverTicks, GetMedianServerTickTime(), GetWorstServerTickTime(), clientTicks,
                  GetMeanFrameTime(), worstFrameTime, mean.vertices, mostLoad.vertices, mean.triangles,
                  mostLoad.triangles, mean.drawCalls, mostLoad.drawCalls, static_cast<double>(clientSpeed));
    return text;
}
