#pragma once

// CFrameStatistics: what the statistics output reports for a run that was
// started with "-benchmark_N" (or with "CreateOutputInfo" set): frames drawn,
// server and client ticks, the time between frames (mean and worst), what
// the renderer drew per frame (vertices, triangles, draw calls: mean and
// most), how long the server world's ticks took to compute (median and
// worst) and the client speed. The shell feeds it from the main loop with times of its
// clock; once the frame count is reached it asks the program to end.

#include <cstdint>
#include <string>
#include <vector>

// What the renderer counted in one frame.
struct SFrameLoad {
    uint32_t vertices = 0;
    uint32_t triangles = 0;
    uint32_t drawCalls = 0;
};

class CFrameStatistics {
public:
    // frameLimit <= 0: count without a limit.
    void Start(uint32_t now, int32_t frameLimit);
    bool IsStarted() const { return started; }

    // A server tick that took that many milliseconds of real time to compute.
    void OnServerTick(double milliseconds);
    void OnClientTick() { ++clientTicks; }
    void OnFrame(uint32_t now, const SFrameLoad& load = {});

    // True once the frame limit has been reached.
    bool IsComplete() const { return frameLimit > 0 && frames >= static_cast<uint32_t>(frameLimit); }

    uint32_t GetFrames() const { return frames; }
    uint32_t GetServerTicks() const { return serverTicks; }
    uint32_t GetClientTicks() const { return clientTicks; }
    double GetMeanFrameTime() const;
    uint32_t GetWorstFrameTime() const { return worstFrameTime; }
    uint32_t GetElapsed() const { return lastFrame - startTime; }
    // Of the server ticks' compute times: the middle one (the mean of the
    // two middle ones for an even count) and the longest; 0 without ticks.
    double GetMedianServerTickTime() const;
    double GetWorstServerTickTime() const;
    // Per frame: the mean of each count, and the largest of each.
    SFrameLoad GetMeanLoad() const;
    const SFrameLoad& GetMostLoad() const { return mostLoad; }

    // A short report, one value per line.
    std::string Report(float clientSpeed) const;

private:
    bool started = false;
    int32_t frameLimit = 0;
    uint32_t startTime = 0;
    uint32_t lastFrame = 0;
    uint32_t frames = 0;
    uint32_t serverTicks = 0;
    uint32_t clientTicks = 0;
    // Every server tick's compute time since Start, kept only once started:
    // a benchmark run is a few thousand ticks, while a game that never
    // starts the statistics would pile them up without end.
    std::vector<double> serverTickTimes;
    uint64_t totalFrameTime = 0;
    uint32_t worstFrameTime = 0;
    uint64_t totalVertices = 0;
    uint64_t totalTriangles = 0;
    uint64_t totalDrawCalls = 0;
    SFrameLoad mostLoad;
};
