#include "app/FrameStatistics.h"

#include <algorithm>
#include <cstdio>

void CFrameStatistics::Start(uint32_t now, int32_t limit) {
    *this = CFrameStatistics();
    started = true;
    frameLimit = limit;
    startTime = now;
    lastFrame = now;
}

void CFrameStatistics::OnFrame(uint32_t now) {
    if (!started)
        return;
    // Unsigned difference: the clock may wrap.
    const uint32_t interval = now - lastFrame;
    lastFrame = now;
    ++frames;
    totalFrameTime += interval;
    worstFrameTime = std::max(worstFrameTime, interval);
}

double CFrameStatistics::GetMeanFrameTime() const {
    return frames == 0 ? 0.0 : static_cast<double>(totalFrameTime) / static_cast<double>(frames);
}

std::string CFrameStatistics::Report(float clientSpeed) const {
    char text[512];
    std::snprintf(text, sizeof text,
                  "Statistics\n"
                  "  frames:            %u\n"
                  "  elapsed:           %u ms\n"
                  "  server ticks:      %u\n"
                  "  client ticks:      %u\n"
                  "  mean frame time:   %.2f ms\n"
                  "  worst frame time:  %u ms\n"
                  "  client speed:      %.3f\n",
                  frames, GetElapsed(), serverTicks, clientTicks, GetMeanFrameTime(), worstFrameTime,
                  static_cast<double>(clientSpeed));
    return text;
}
