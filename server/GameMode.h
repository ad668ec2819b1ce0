#pragma once

// CGameMode: the two facts about the running game that the rules and the
// world server read: whether it is a network game, and the zone kind the
// rules go by (EZoneKind). The game session writes them; the simulation only
// reads them, so it never needs the session (CGame) itself. One global
// record (GetGameMode). Main thread only.

#include <cstdint>

class CGameMode {
public:
    // No network session exists yet: every game is a single game.
    bool IsNetworkGame() const { return false; }

    // The zone kind as the rules read it (EZoneKind): kept equal to the
    // world server's zone kind by the session's zone change and the
    // command-line start.
    int32_t modeValue = 0;
};

CGameMode& GetGameMode();
