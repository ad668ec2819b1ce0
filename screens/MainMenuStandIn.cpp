#include "screens/MainMenuStandIn.h"

#include "app/LogChannel.h"
#include "client/WorldClient.h"
#include "platform/Window.h"
#include "screens/MessageBoxScreen.h"
#include "server/CampaignProfile.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "ui/Interface3D.h"

#include <memory>

void CMainMenuStandIn::Update(CGame& game, const CWorldServer& server, CInterface3D* root, const CWorldClient* client) {
    if (server.zoneKind != ZoneKindMainMenu || game.GetPendingRequest() != CGame::RequestNone)
        return;
    if (autoStart) {
        autoStart = false;
        asked = true;
        RequestNewGame(game);
        return;
    }
    if (root == nullptr || client == nullptr || screenUp)
        return;
    // The server's player mode brings the zone's own screen (a blank one
    // until the menu exists): the stand-in's comes after it, not before.
    const CPlayer* own = client->GetOwnPlayer();
    if (!client->IsLoggedIn() || own == nullptr || own->mode != static_cast<int32_t>(EScreenId::MainMenu))
        return;
    root->SetScreen(std::make_unique<CMainMenuStandInScreen>(*root, *this));
}

bool CMainMenuStandIn::RequestNewGame(CGame& game) {
    // A data set without the campaign's first zone in its zone list stays in
    // the main menu instead of ending the program on the unknown zone.
    if (!GetMapList().FindZone(CCampaignProfile::kStartZone)) {
        Log(ELogChannel::Console) << "No zone \"" << CCampaignProfile::kStartZone
                                  << "\" in the zone list (map.txt): the game stays in the main menu" << std::endl;
        return false;
    }
    game.RequestNewGame();
    return true;
}

CMainMenuStandInScreen::CMainMenuStandInScreen(CInterface3D& root, CMainMenuStandIn& menu)
    : CInterfaceScreen(root), standIn(menu) {}

void CMainMenuStandInScreen::OnActivate() {
    SetRect({0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight});
    standIn.screenUp = true;
}

void CMainMenuStandInScreen::OnClose() {
    standIn.screenUp = false;
}

void CMainMenuStandInScreen::Update() {
    CInterfaceScreen::Update();
    if (asking || interfaceRoot->GetTopScreen() != this || GetGame().GetPendingRequest() != CGame::RequestNone)
        return;
    asking = true;
    interfaceRoot->PushScreen(
        std::make_unique<CMessageBoxScreen>(*interfaceRoot, kTitle, kQuestion, kQuestionCode,
                                            CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                            CMessageBoxScreen::kCentred, GetResources()),
        true, true);
}

void CMainMenuStandInScreen::OnChildClosed(int32_t resultCode) {
    if (resultCode == (kQuestionCode | kResultOk)) {
        // The new game replaces this screen; a refused one is asked for again.
        asking = CMainMenuStandIn::RequestNewGame(GetGame());
    } else if (resultCode == (kQuestionCode | kResultCancel)) {
        platform::PostQuitMessage(0);
    }
}

void CMainMenuStandInScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (handled != 0 || virtualKey != CMessageBoxScreen::kKeyEscape)
        return;
    handled = 1;
    platform::PostQuitMessage(0);
}
