#include "client/ClientSpecificManager.h"

#include "client/MapObjectClientSpecific.h"
#include "client/Object3DClientSpecific.h"
#include "client/UnitClientSpecific.h"
#include "models/FigureClientSpecific.h"
#include "client/PlayerClient.h"
#include "client/TorchObjectClientSpecific.h"

#include <array>

namespace {

using FFactory = CBaseObject* (*)();

template <class T> CBaseObject* Make() {
    return new T;
}

// One entry per kind from 69 to 75; kind 74 makes nothing.
constexpr std::array<FFactory, 7> kFactories = {
    &Make<CFigureClientSpecific>,    // 69 figure companion
    &Make<CObject3DClientSpecific>,  // 70 3D-object companion
    &Make<CMapObjectClientSpecific>, // 71 map-object companion
    &Make<CUnitClientSpecific>,      // 72 unit companion
    &Make<CPlayerClient>,            // 73 client end of the player link
    nullptr,                         // 74 none
    &Make<CTorchObjectClientSpecific>, // 75 torch companion
};

} // namespace

CBaseObject* CClientSpecificManager::CreateInstant(ETypeID kindCode) {
    if (kindCode < kFirstKind || kindCode > kLastKind)
        return nullptr;
    const FFactory factory = kFactories[static_cast<size_t>(kindCode - kFirstKind)];
    return factory ? factory() : nullptr;
}
