#include "server/Player.h"

#include "world/Unit.h"
#include "world/UnitSpecific.h"

CPlayer::~CPlayer() {
    CPlayer::DropLinks();
}

int CPlayer::Create() {
    DropLinks();
    playerNumber = 0;
    kind = 0;
    godMode = 0;
    link.reset();
    heroKeys.clear();
    changedItems.clear();
    brokenWeaponReports.clear();
    placedTraps.clear();
    return 1;
}

void CPlayer::DropLinks() {
    // A unit points back at its player: it leaves through SetPlayer, which
    // clears that pointer and gives the map's reference back.
    while (!units.empty()) {
        CBaseObject* object = units.back();
        auto* unit = dynamic_cast<CUnit*>(object);
        if (unit && unit->GetPlayer() == this)
            unit->SetPlayer(nullptr);
        if (!units.empty() && units.back() == object) {
            units.pop_back();
            object->Release();
        }
    }
    std::vector<CBaseObject*> items;
    items.swap(receivedItems);
    for (CBaseObject* item : items)
        item->Release();
}

void CPlayer::ReleaseTamedUnits() {
    // A copy: each unit that leaves changes the unit map.
    const std::vector<CBaseObject*> members = units;
    for (CBaseObject* object : members) {
        auto* unit = dynamic_cast<CUnit*>(object);
        if (!unit || unit->GetPlayer() != this)
            continue;
        const CUnitSpecific* half = unit->GetUnitSpecific();
        if (half && half->GetTameStep() != 0)
            unit->SetPlayer(nullptr);
    }
}
