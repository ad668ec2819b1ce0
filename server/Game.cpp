/*
 * Keeps one pending request: Disconnect sets it, HandleRequest resets it to none.
 */
#include "server/Game.h"

void CGame::HandleRequest() {
    pendingRequest = RequestNone;
}

void CGame::Disconnect() {
    statusByte = 0;
    pendingRequest = RequestMainMenu;
}

CGame& GetGame() {
    static CGame game;
    return game;
}
