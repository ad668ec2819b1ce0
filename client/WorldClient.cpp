#include "client/WorldClient.h"

#include "client/Camera.h"
#include "net/LocalLink.h"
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
    return 1;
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
    // Integration point: the own player link takes ownLink here once it exists.
}

void CWorldClient::DropOwnLink() {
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
