#include "screens/MainMenuStandIn.h"

#include "app/LogChannel.h"
#include "server/CampaignProfile.h"
#include "server/Game.h"
#include "server/MapList.h"
#include "server/WorldServer.h"

void CMainMenuStandIn::Update(CGame& game, const CWorldServer& server) {
    if (asked || server.zoneKind != ZoneKindMainMenu || game.GetPendingRequest() != CGame::RequestNone)
        return;
    asked = true;
    // A data set without the campaign's first zone in its zone list stays in
    // the main menu instead of ending the program on the unknown zone.
    if (!GetMapList().FindZone(CCampaignProfile::kStartZone)) {
        Log(ELogChannel::Console) << "No zone \"" << CCampaignProfile::kStartZone
                                  << "\" in the zone list (map.txt): the game stays in the main menu" << std::endl;
        return;
    }
    game.RequestNewGame();
}
