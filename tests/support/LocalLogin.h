#pragma once

// A client world and a server world of the same process, joined over the
// local link and ticked (client first: its records reach the server in the
// same tick) until the client is logged in to a single game.

#include "client/WorldClient.h"
#include "server/WorldServer.h"
#include "tests/support/ServerTestResources.h"

// False when the client did not log in within the ticks a local login takes.
inline bool LogInLocally(CWorldClient& client, CWorldServer& server) {
    UseServerTestResources();
    server.Create();
    client.Create();
    client.ConnectLocal(server.GetLocalLinkListener());
    server.SetGameType(1);
    for (int i = 0; i < 3; ++i) {
        client.Segment();
        server.Segment();
    }
    if (!client.IsLoggedIn())
        return false;
    client.Segment();
    return true;
}
