#pragma once

// CHoover: the loot gatherer of a server world. When a unit is looted it
// gives what the unit yields: the loot items its prototype record names,
// money drawn from the record's two ranges (each paid with its percent
// chance), the unit's quick items and backpack, and the armour and weapons
// of a unit with a persistent (named) key. The unit is emptied of what was
// taken and marked looted, so that a second gathering yields nothing. One
// per server world, made with it; it keeps no state between calls. Main
// thread only.

#include "core/BaseObject.h"

#include <cstdint>
#include <vector>

class CItemManager;
class CUnit;
struct SLootMoney;

class CHoover : public CBaseObject {
public:
    // The unit flag that marks a unit as looted.
    static constexpr uint32_t kLootedFlag = 0x100000;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CHoover"; }
    EClassId GetClassId() const override { return EClassId::Hoover; }

    // Gathers the unit's loot: every item taken is appended to `items`, those
    // made from the prototype's loot texts (in `itemMaker`) also to
    // `lootItems`; each item appended carries one hold, which passes to
    // whoever receives the list. `money` gets the money drawn. False, with
    // nothing touched (not even `money`), when the unit was looted before.
    // A loot text that names no item is skipped.
    bool GatherLoot(CItemManager* itemMaker, CUnit& unit, std::vector<CBaseObject*>& items,
                    std::vector<CBaseObject*>& lootItems, int32_t& money);

    // The amount a money range gives before its chance: with the maximum
    // above the minimum, minimum + (maximum - minimum) x draw / (2^32 - 1) cut to a
    // whole number; else the minimum rounded to the nearest (ties to even).
    // Within the int32 range (a value that is not a number gives 0).
    static int32_t DrawAmount(const SLootMoney& range, uint32_t draw);
    // Whether the percent roll of a 0..32767 value, 1 to 100 (32767 rolls
    // 1), pays at the chance: chance 100 always does, 0 never.
    static bool Pays(float chance, int roll);
};
