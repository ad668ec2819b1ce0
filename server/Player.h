#pragma once

// CPlayer: one player of a game session (a person at a machine or the
// computer side). Minimal form: only what units ask of a player (its number,
// its unit map, receiving items and broken-weapon reports); the game-session
// code replaces it with the full player.
//
// The player's manager owns it. The unit map holds one counted reference per
// unit; a unit points back at its player uncounted and leaves the map through
// CUnit::SetPlayer. Received items are held the same way.

#include "core/BaseObject.h"
#include "net/PlayerServer.h"

#include <memory>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class CItem;

class CPlayer : public CBaseObject {
public:
    ~CPlayer() override;

    // Every field back to its constructed value (players are pooled and reused).
    int Create() override;
    void Destroy() override { DropLinks(); }
    // Every unit leaves the player (CUnit::SetPlayer, so none keeps pointing
    // back here) and the received items are let go.
    void DropLinks() override;
    const char* GetClassName() const override { return "CPlayer"; }
    EClassId GetClassId() const override { return EClassId::Player; }

    // Enters the unit once, holding a reference.
    void AddUnit(CBaseObject* unit) {
        if (!unit || HasUnit(unit))
            return;
        ++unit->refCount;
        units.push_back(unit);
    }
    // Erases the unit and gives its reference back.
    void RemoveUnit(CBaseObject* unit) {
        auto found = std::find(units.begin(), units.end(), unit);
        if (found == units.end())
            return;
        units.erase(found);
        unit->Release();
    }
    bool HasUnit(const CBaseObject* unit) const { return std::find(units.begin(), units.end(), unit) != units.end(); }

    // Takes over the references of the listed items.
    void GiveItems(std::vector<CBaseObject*>& items) {
        receivedItems.insert(receivedItems.end(), items.begin(), items.end());
        items.clear();
    }
    void ReportBrokenWeapon(int32_t unitKey, int32_t slot) { brokenWeaponReports.emplace_back(unitKey, slot); }

    // Whether the unit is one of this player's heroes (party members).
    bool IsHero(const CBaseObject* unit) const {
        return unit && std::find(heroKeys.begin(), heroKeys.end(), unit->key) != heroKeys.end();
    }
    // Every unit of the player that is tamed (its server half's tame step is
    // not 0) leaves the player.
    void ReleaseTamedUnits();
    void MarkItemChanged(CBaseObject* item) { changedItems.push_back(item ? item->key : -1); }
    CPlayerServer* GetLink() const { return link.get(); }

    // The player's bit in the units' relation masks, 0..31.
    int32_t playerNumber = 0;
    // 1 for the player whose units lift blockers out of their paths.
    int32_t kind = 0;
    // Script "GodMode": not 0 ignores hits on the units; above 0 running is
    // free; above 1 the units strike with the default record.
    int32_t godMode = 0;
    // The server end of the player's link; none for a player without one.
    std::unique_ptr<CPlayerServer> link;
    std::vector<int32_t> heroKeys;
    std::vector<int32_t> changedItems;
    // Units of this player, in the order they joined.
    std::vector<CBaseObject*> units;
    std::vector<CBaseObject*> receivedItems;
    std::vector<std::pair<int32_t, int32_t>> brokenWeaponReports;
    // Keys of the trap items its units laid (the trap objects come with the item code).
    std::vector<int32_t> placedTraps;
};
