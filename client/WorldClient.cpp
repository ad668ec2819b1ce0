#include "client/WorldClient.h"

#include "app/LogChannel.h"
#include "client/Camera.h"
#include "net/LocalLink.h"
#include "net/PlayerClient.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "world/ClientSpecificManager.h"

#include <memory>

CWorldClient::~CWorldClient() {
    CWorldClient::Destroy();
    // The camera is a global of its own that may already be gone at exit:
    // forget it without touching it.
    camera = nullptr;
}

int CWorldClient::Create() {
    CWorld::Create();
    auto companions = std::make_unique<CClientSpecificManager>();
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    interpolationFraction = 0.0f;
    return 1;
}

void CWorldClient::Destroy() {
    DropOwnLink();
    CWorld::Destroy();
}

int CWorldClient::Segment() {
    ++tickCounter;
    CPlayerClient* end = ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
    if (!end || !ownPlayer->GetLink())
        return 1;
    end->Segment();
    // Every packet that waits is handled: nothing is drawn yet that would
    // want them paced over the frames.
    for (int32_t waiting = ownPlayer->GetLink()->CountPackets(); waiting > 0 && ownPlayer->GetLink(); --waiting)
        if (end->Receive() == 0) {
            Log(ELogChannel::Net) << "Dropping the link to the server" << std::endl;
            ownPlayer->Disconnect();
            break;
        }
    return 1;
}

bool CWorldClient::IsLoggedIn() const {
    const CPlayerClient* end = ownPlayer ? ownPlayer->GetClientEnd() : nullptr;
    return end && end->GetLinkState() == CPlayerClient::kStateLoggedIn;
}

std::string CWorldClient::GetTexturePath() const {
    return WorkPath + "textures\\";
}

void CWorldClient::ConnectLocal(CLocalLinkListener* serverListener) {
    ReleaseNetLinkListener();
    DropOwnLink();
    if (serverListener == nullptr)
        return;
    ownLink = CLocalLink::CreateLocalPair(*serverListener);
    if (!ownPlayer && GetPlayerManager())
        ownPlayer = GetPlayerManager()->AddPlayer();
    if (ownPlayer)
        ownPlayer->SetLink(ownLink.Get());
}

void CWorldClient::DropOwnLink() {
    if (ownPlayer) {
        ownPlayer->Disconnect();
        if (GetPlayerManager())
            GetPlayerManager()->ReleasePlayer(ownPlayer);
        ownPlayer = nullptr;
    }
    if (ownLink)
        ownLink->Disconnect();
    ownLink = nullptr;
}

void CWorldClient::SetCamera(CCamera* newCamera) {
    if (newCamera == camera)
        return;
    if (newCamera)
        ++newCamera->refCount;
    CCamera* old = camera;
    camera = newCamera;
    if (old)
        old->Release();
}

CWorldClient& GetWorldClient() {
    static CWorldClient world;
    return world;
}
