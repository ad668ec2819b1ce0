#include "server/WorldServer.h"

#include "world/ServerSpecificManager.h"

#include <memory>

CWorldServer::~CWorldServer() {
    CWorldServer::Destroy();
}

int CWorldServer::Create() {
    CWorld::Create();
    auto companions = std::make_unique<CServerSpecificManager>();
    companions->Create(this);
    SetSpecificManager(std::move(companions));
    gameType = 0;
    relations.Reset();
    return 1;
}

void CWorldServer::Destroy() {
    CWorld::Destroy();
    gameType = 0;
    relations.Reset();
}

int CWorldServer::Segment() {
    ++tickCounter;
    return 1;
}

bool CWorldServer::NewZone(const std::string& /*mapName*/, const std::string& /*mobFile*/, int32_t /*flags*/) {
    return false;
}

int32_t CWorldServer::SetGameType(int32_t type) {
    if (gameType != 0)
        return gameType;
    gameType = type;
    if (type == 2 || type == 3)
        CreateNetLinkListener();
    return type;
}

CWorldServer& GetWorldServer() {
    static CWorldServer world;
    return world;
}
