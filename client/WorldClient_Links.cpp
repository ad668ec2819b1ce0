// How the client world reaches the server: the own player's in-process link
// of single play (a network link once a session client exists), the main
// loop's link queries, disconnection, the pause request and the server's
// command to centre the camera. A connect always starts from an empty client
// world; the zone arrives later in the map packet.

#include "client/WorldClient.h"

#include "client/Camera.h"
#include "net/Link.h"
#include "net/LinkListener.h"
#include "net/LocalLink.h"
#include "net/NetConnection.h"
#include "client/PlayerClient.h"
#include "server/Player.h"

void CWorldClient::ConnectLocal(CLocalLinkListener* serverListener) {
    ReleaseNetLinkListener();
    if (serverListener == nullptr)
        return;
    const CRefPtr<CLocalLink> clientEnd = CLocalLink::CreateLocalPair(*serverListener);
    StartConnection(clientEnd.Get());
}

bool CWorldClient::ConnectNetwork() {
    const SSessionHooks& hooks = GetSessionHooks();
    CNetConnection* connection = hooks.sessionConnection ? hooks.sessionConnection() : nullptr;
    if (connection == nullptr || connection->IsDead())
        return false;
    CreateNetLinkListener();
    const CRefPtr<CUpdateStream> link = GetNetLinkListener()->ConnectClient(connection);
    StartConnection(link.Get());
    return true;
}

void CWorldClient::StartConnection(CLink* link) {
    ClearObjects();
    ResetZoneState();
    if (!ownPlayer)
        return;
    // The player disconnects the link it had before taking the new one.
    ownPlayer->SetLink(nullptr);
    ownPlayer->SetLink(link);
}

void CWorldClient::Disconnect() {
    if (ownPlayer)
        ownPlayer->Disconnect();
}

CLink* CWorldClient::GetOwnLink() const {
    return ownPlayer ? ownPlayer->GetLink() : nullptr;
}

CPlayerClient* CWorldClient::GetPlayerClient() const {
    return ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
}

// A link the server closed still hands out what it sent before: its last
// packet may be the one that sends the client on to the next zone. So the
// loop's queries ask for waiting packets, not for a reachable server.
bool CWorldClient::HasServerData() const {
    const CLink* link = GetOwnLink();
    return link && link->HasPacket();
}

int32_t CWorldClient::GetPendingUpdates() const {
    const CLink* link = GetOwnLink();
    return link ? link->CountPackets() : 0;
}

bool CWorldClient::IsLoggedIn() const {
    const CPlayerClient* end = GetPlayerClient();
    return end && end->GetLinkState() == CPlayerClient::kStateLoggedIn;
}

bool CWorldClient::IsDisconnected() const {
    if (!ownPlayer || !ownPlayer->GetClientEnd())
        return false;
    const CLink* link = ownPlayer->GetLink();
    return !link || link->IsDead() || (!link->IsConnected() && !link->HasPacket());
}

void CWorldClient::RequestPause(bool pause) {
    if (CPlayerClient* end = GetPlayerClient())
        end->SendPause(pause);
}

int CWorldClient::CenterCamera(const CVector3& point) {
    CCamera& view = camera ? *camera : ::GetCamera();
    view.MoveTo({point.x, point.y, view.focus.z});
    view.PlaceAroundFocus();
    view.KeepAboveGround();
    return 1;
}
