#pragma once

// CSessionServer: the multiplayer session of the hosting program. Stand-in:
// only the question the game's link listener asks of it, whether the session
// player bound to a connection has joined the game; the lobby, its players and
// their links replace it.

#include "net/NetHost.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class CSessionServer : public CNetHost {
public:
    // Whether the player record bound to the connection is in the joined state.
    bool HasJoined(const CNetConnection* connection) const {
        return connection != nullptr && std::find(joined.begin(), joined.end(), connection) != joined.end();
    }
    // The unit key of the session leader's hero; -1 until the lobby exists
    // (waiting for the game session issue).
    int32_t GetLeaderUnitKey() const { return -1; }
    // Sends the session event to the player's session record (waiting, as above).
    void SendEvent(int32_t /*event*/, int32_t /*playerNumber*/) {}
    // Stand-in state: the connections whose player has joined.
    void MarkJoined(const CNetConnection* connection) { joined.push_back(connection); }

private:
    std::vector<const CNetConnection*> joined;
};
