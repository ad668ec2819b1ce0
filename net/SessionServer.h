#pragma once

// CSessionServer: the multiplayer session of the hosting program. Stand-in:
// only the question the game's link listener asks of it, whether the session
// player bound to a connection has joined the game; the lobby, its players and
// their links replace it.

#include "net/NetHost.h"

#include <algorithm>
#include <vector>

class CSessionServer : public CNetHost {
public:
    // Whether the player record bound to the connection is in the joined state.
    bool HasJoined(const CNetConnection* connection) const {
        return connection != nullptr && std::find(joined.begin(), joined.end(), connection) != joined.end();
    }
    // Stand-in state: the connections whose player has joined.
    void MarkJoined(const CNetConnection* connection) { joined.push_back(connection); }

private:
    std::vector<const CNetConnection*> joined;
};
