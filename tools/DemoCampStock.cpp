#include "tools/DemoCampStock.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "server/Party.h"

#include <stdexcept>
#include <string>

namespace {

// Stores `count` of the item made from the text and lets the made one go.
CItem* Add(CParty& party, const std::string& text, int32_t count) {
    CItem* made = party.GetItemManager()->CreateItemFromText(text);
    if (made == nullptr)
        throw std::runtime_error("the demo items make no " + text);
    made->count = count;
    CItem* stored = party.AddItem(made, true, true);
    ++made->refCount;
    made->Release();
    return stored;
}

// A construction part: the loot record with the index of what it teaches.
void AddPart(CParty& party, const std::string& record, int32_t index, int32_t count) {
    CItem* made = party.GetItemManager()->CreateItemFromText(record);
    auto* part = dynamic_cast<CItemLoot*>(made);
    if (part == nullptr || index < 0)
        throw std::runtime_error("the demo items make no " + record + " part");
    part->partIndex = index;
    made->count = count;
    party.AddItem(made, true, true);
    ++made->refCount;
    made->Release();
}

} // namespace

void AddDemoCampStock(CParty& party) {
    party.money += kDemoCampMoney;
    for (CPartyMember& member : party.members)
        member.stats.experience += kDemoCampExperience;

    // To sell.
    Add(party, "wolf pelt", 3);
    Add(party, "club.oak", 1);
    // To repair: a spare sword worn to half.
    if (CItem* worn = Add(party, "short_sword.iron", 1); worn != nullptr && worn->wear.maxCondition > 0.0f)
        worn->wear.condition = worn->wear.maxCondition * kDemoWornCondition;
    // To build a dagger from: its instruction and as much iron as it needs (and some over).
    const CItemDatabase& items = GetItemDatabase();
    const SWeaponPrototype* dagger = items.FindWeapon("dagger");
    if (dagger == nullptr)
        throw std::runtime_error("the demo items have no dagger");
    AddPart(party, "instruction weapon", items.weapons.GetPosition(dagger), 1);
    Add(party, "material.iron", static_cast<int32_t>(dagger->materialUnits) + 2);
    // To build a spell from: the fire arrow's prototype and two reach runes.
    const CSpellDatabase& spells = GetSpellDatabase();
    AddPart(party, "prototype", spells.FindPrototypeIndex("firearrow"), 1);
    AddPart(party, "rune", spells.FindRuneIndex("r"), 2);
}
