#pragma once

// The program-wide holder of the session server of a hosting program. Null
// at start; the game flow sets it when it hosts and clears it when it closes
// the sessions; at exit it releases what it still holds. It answers null for
// a server that is gone or ended in place (dead). The session client has its
// own holder beside its class (GetSessionClient, net/SessionClient.h).
// Main thread only.

class CSessionServer;

CSessionServer* GetSessionServer();
// Holds the server (one reference); releases the one held before. Null clears.
void SetSessionServer(CSessionServer* server);
