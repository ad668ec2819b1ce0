#pragma once

// CGame: the current game and its pending request (main menu, load, new
// game, go to a zone, join, host), one global object (GetGame). The main loop
// hands it the request once per frame after the worlds ticked. Minimal form:
// the request bookkeeping and the mode value; the game flow replaces it.

#include <cstdint>

class CGame {
public:
    enum ERequest : int32_t {
        RequestNone = 0,
        RequestMainMenu = 1,
    };

    // Handles the pending request and clears it.
    void HandleRequest();
    // Drops the network sessions and asks for the main menu.
    void Disconnect();
    bool IsNetworkGame() const { return false; }
    // Replaces the multiplayer session client by a fresh one.
    void RestartSessionClient() {}

    int32_t GetPendingRequest() const { return pendingRequest; }
    // The mode value the game flow tests (7 after a command-line zone start).
    int32_t modeValue = 0;
    uint8_t statusByte = 0;

private:
    int32_t pendingRequest = RequestNone;
};

CGame& GetGame();
