#pragma once

// The two program-wide session holders: the session server of a hosting
// program and the session client of every multiplayer program. Both are null
// at start; the game flow sets them when it hosts or joins and clears them
// when it closes the sessions; at exit each releases what it still holds.
// A holder answers null for a session that is gone or ended in place (dead).
//
// The client is held as its counted base, so that this file need not know the
// client's class; GetSessionClient and SetSessionClient convert where the
// caller knows it. Main thread only.

class CRefCounted;
class CSessionServer;
class CSessionClient;

CSessionServer* GetSessionServer();
// Holds the server (one reference); releases the one held before. Null clears.
void SetSessionServer(CSessionServer* server);

CRefCounted* GetSessionClientObject();
void SetSessionClientObject(CRefCounted* client);

template <class Client = CSessionClient> Client* GetSessionClient() {
    return static_cast<Client*>(GetSessionClientObject());
}
template <class Client = CSessionClient> void SetSessionClient(Client* client) {
    SetSessionClientObject(client);
}
