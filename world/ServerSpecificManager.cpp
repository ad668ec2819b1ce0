#include "world/ServerSpecificManager.h"

#include "server/PlayerServer.h"
#include "rules/UnitServer.h"
#include "world/MapObjectServer.h"
#include "world/Object3DServer.h"
#include "world/TorchSpecific.h"

#include <array>

namespace {

using FFactory = CBaseObject* (*)();

template <class T> CBaseObject* Make() {
    return new T;
}

// One entry per kind from 70 to 75; kind 74 makes nothing.
constexpr std::array<FFactory, 6> kFactories = {
    &Make<CObject3DServer>,      // 70
    &Make<CMapObjectServer>,     // 71
    &Make<CUnitServer>,          // 72 unit server half
    &Make<CPlayerServer>,        // 73 server end of the player link
    nullptr,                     // 74 none
    &Make<CTorchObjectSpecific>, // 75 torch companion
};

} // namespace

CBaseObject* CServerSpecificManager::CreateInstant(ETypeID kindCode) {
    if (kindCode < kFirstKind || kindCode > kLastKind)
        return nullptr;
    const FFactory factory = kFactories[static_cast<size_t>(kindCode - kFirstKind)];
    return factory ? factory() : nullptr;
}
