#pragma once

// CGameMode: the two facts about the running game that the rules and the
// world server read: whether it is a network game, and the zone kind the
// rules go by (EZoneKind). The game session writes them (the network flag
// follows its client session: set while one lives); the simulation only
// reads them, so it never needs the session (CGame) itself. One global
// record (GetGameMode). Main thread only.

#include <cstdint>

class CGameMode {
public:
    bool IsNetworkGame() const { return networkGame; }
    void SetNetworkGame(bool network) { networkGame = network; }

    // The zone kind as the rules read it (EZoneKind): kept equal to the
    // world server's zone kind by the session's zone change and the
    // command-line start.
    int32_t modeValue = 0;

private:
    bool networkGame = false;
};

CGameMode& GetGameMode();
