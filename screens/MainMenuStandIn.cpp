#include "screens/MainMenuStandIn.h"

#include "server/Game.h"
#include "server/WorldServer.h"

void CMainMenuStandIn::Update(CGame& game, const CWorldServer& server) {
    if (asked || server.zoneKind != ZoneKindMainMenu || game.GetPendingRequest() != CGame::RequestNone)
        return;
    game.RequestNewGame();
    asked = true;
}
