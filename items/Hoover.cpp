/*
 * Empties a unit of its loot and collects it as held items and a sum of money. GatherLoot first
 * turns the prototype's loot texts into new items and draws its two money ranges through
 * DrawAmount and Pays, then moves over the quick items, the backpack and, for a named key, the
 * armour and weapons. The looted flag guards the start and is set at the end.
 */
#include "items/Hoover.h"

#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "core/NamedValues.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "rules/UnitDatabase.h"
#include "world/Unit.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// 1 / (2^32 - 1): a 32-bit draw as a share of the range, the largest draw the whole of it.
constexpr double kPerDraw = 2.3283064370807974e-10;

// The limits are tested before the cast, since converting an out-of-range double to an integer is
// undefined; the cast itself cuts toward zero.
int32_t ToMoney(double value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void Hold(CItem* item, std::vector<CBaseObject*>& list) {
    ++item->refCount;
    list.push_back(item);
}

} // namespace

int32_t CHoover::DrawAmount(const SLootMoney& range, uint32_t draw) {
    const double low = range.minAmount;
    const double high = range.maxAmount;
    // For a range of 10 to 20, a draw of 2147483648 is about half the span and gives 15.
    if (high > low)
        return ToMoney(std::trunc(low + static_cast<double>(draw) * (high - low) * kPerDraw));
    return ToMoney(std::nearbyint(low));
}

bool CHoover::Pays(float chance, int roll) {
    // A roll of 16384 gives 1638400 / 32767 = 50, so 51 percent, which pays at a chance of 51 or
    // more.
    const int percent = (100 * roll / CMsRand::kMax) % 100 + 1;
    return static_cast<float>(percent) <= chance;
}

bool CHoover::GatherLoot(CItemManager* itemMaker, CUnit& unit, std::vector<CBaseObject*>& items,
                         std::vector<CBaseObject*>& lootItems, int32_t& money) {
    if (unit.flags & kLootedFlag)
        return false;
    int64_t total = 0;
    if (const SUnitPrototype* prototype = unit.GetPrototype()) {
        if (itemMaker)
            for (const std::string& text : prototype->lootItems)
                if (CItemManager::NamesItem(text))
                    if (CItem* item = itemMaker->CreateItemFromText(text)) {
                        Hold(item, items);
                        lootItems.push_back(item);
                    }
        for (const SLootMoney* range : {&prototype->lootMoneyA, &prototype->lootMoneyB}) {
            // The amount is drawn before the chance is known, so both generators advance equally
            // whether or not the range pays.
            const int32_t amount = DrawAmount(*range, GetIsaacRandom().Next());
            if (Pays(range->chance, CrtRand().Next()))
                total += amount;
        }
    }
    money = total < 0 ? 0 : ToMoney(static_cast<double>(total));

    for (int32_t slot = 0; slot < CUnit::kQuickSlots; ++slot) {
        if (CItem* item = unit.GetQuickItem(slot))
            Hold(item, items);
        // The list's hold is already taken, so the item outlives its removal from the slot.
        unit.RemoveQuickItem(slot);
    }
    for (CItem* item : unit.backpack)
        if (item)
            Hold(item, items);
    // Emptied only after the loop above, whose iteration must not see the backpack change.
    while (!unit.backpack.empty())
        unit.RemoveBackpackItem(0);

    if (IsNameId(unit.GetKey())) {
        for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
            // Taking it off hands over the slot's hold.
            if (CItem* item = unit.UnequipArmor(position))
                items.push_back(item);
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot) {
            if (CItem* item = unit.GetWeapon(slot))
                Hold(item, items);
            unit.RemoveWeapon(slot);
        }
    }
    unit.flags |= kLootedFlag;
    return true;
}
