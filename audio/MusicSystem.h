#pragma once

// CMusicSystem: the zone's music themes, played as streams. Least form while
// sound stays off: it keeps the theme chosen for the zone and the start hold
// that keeps the music quiet for the first seconds of a zone, and counts its
// ticks; nothing plays. Owned by the client world.

#include <cstdint>
#include <string>

class CMusicSystem {
public:
    int Create() { return 1; }
    void Segment() { ++segmentCount; }
    // Chooses the island's theme (or "final") for the cave flag and holds the start.
    void SetZoneMode(const std::string& themeName, bool cave) {
        theme = themeName;
        caveTheme = cave;
        startHold = true;
    }
    // Lets the held theme start.
    void ReleaseStartHold() { startHold = false; }
    bool IsStartHeld() const { return startHold; }

    std::string theme;
    bool caveTheme = false;
    int32_t segmentCount = 0;

private:
    bool startHold = false;
};
