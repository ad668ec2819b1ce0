/*
 * Builds one item at a time: a manager registers an empty item, the setters note shape, material
 * and spell, and EndCreateItem runs Compose, which fills the item in one step. Compose works on a
 * copy of the prototype, so the shared database row stays as loaded, and the item takes its values
 * from that copy. The shape and material are plain pointers that must stay valid until the build
 * ends. BeginCreateItem clears both, so it has to come before SetShape and SetMaterial.
 */
#include "items/ItemConstructor.h"

#include "core/FatalError.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellManager.h"

#include <memory>

namespace {

// A record of the item's own class to compose into, or null when the shape
// belongs to another table.
std::unique_ptr<SItemPrototype> ComposedRecordFor(const CItem& item, const SItemPrototype& shape) {
    // The copy has the full derived type, so the class's own fields come along for InitFromRecord.
    // Quick items and spell items both draw on quick item prototypes. A shape of another type
    // fails the cast and falls through to the null at the end, which makes Compose fail.
    switch (item.GetClassId()) {
    case EClassId::ItemWeapon:
        if (const auto* weapon = dynamic_cast<const SWeaponPrototype*>(&shape))
            return std::make_unique<SWeaponPrototype>(*weapon);
        break;
    case EClassId::ItemArmor:
        if (const auto* armor = dynamic_cast<const SArmorPrototype*>(&shape))
            return std::make_unique<SArmorPrototype>(*armor);
        break;
    case EClassId::ItemQuick:
    case EClassId::ItemSpell:
        if (const auto* quick = dynamic_cast<const SQuickItemPrototype*>(&shape))
            return std::make_unique<SQuickItemPrototype>(*quick);
        break;
    case EClassId::ItemQuest:
        if (const auto* quest = dynamic_cast<const SQuestItemPrototype*>(&shape))
            return std::make_unique<SQuestItemPrototype>(*quest);
        break;
    case EClassId::ItemLoot:
        if (const auto* loot = dynamic_cast<const SLootPrototype*>(&shape))
            return std::make_unique<SLootPrototype>(*loot);
        break;
    default:
        break;
    }
    return nullptr;
}

// The shape's position in the table of its kind; -1 when it lies in none.
int32_t PositionOf(const SItemPrototype& shape) {
    // The tables compare addresses, so the shape must be the database row itself; an equal copy
    // elsewhere gives -1.
    const CItemDatabase& items = GetItemDatabase();
    if (const auto* weapon = dynamic_cast<const SWeaponPrototype*>(&shape))
        return items.weapons.GetPosition(weapon);
    if (const auto* armor = dynamic_cast<const SArmorPrototype*>(&shape))
        return items.armor.GetPosition(armor);
    if (const auto* quick = dynamic_cast<const SQuickItemPrototype*>(&shape))
        return items.quickItems.GetPosition(quick);
    if (const auto* quest = dynamic_cast<const SQuestItemPrototype*>(&shape))
        return items.questItems.GetPosition(quest);
    if (const auto* loot = dynamic_cast<const SLootPrototype*>(&shape))
        return items.loot.GetPosition(loot);
    return -1;
}

bool NeedsMaterial(const CItem& item) {
    return item.GetClassId() == EClassId::ItemWeapon || item.GetClassId() == EClassId::ItemArmor;
}

} // namespace

CItemConstructor::~CItemConstructor() {
    SetManager(nullptr);
    ReleaseItem();
}

int CItemConstructor::Create() {
    Destroy();
    return 1;
}

void CItemConstructor::Destroy() {
    SetManager(nullptr);
    ReleaseItem();
    material = nullptr;
    shape = nullptr;
    spell = nullptr;
}

CItemManager* CItemConstructor::SetManager(CItemManager* newManager) {
    // The old count drops before the new one rises and neither step releases anything, so setting
    // the same manager again leaves its count as it was.
    if (manager)
        --manager->refCount;
    manager = newManager;
    if (manager)
        ++manager->refCount;
    return manager;
}

void CItemConstructor::ReleaseItem() {
    ReleaseAndClear(item);
}

int32_t CItemConstructor::BeginCreateItem(ETypeID kindCode, int32_t wantedKey) {
    CItem* made = manager ? dynamic_cast<CItem*>(manager->RegisterInstant(kindCode, wantedKey)) : nullptr;
    if (!made)
        ReportFatalError("CItemConstructor::BeginCreateItem.\n");
    // This point relies on ReportFatalError not returning, since the new item is used unchecked
    // below. An item left over from an unfinished build is released here.
    ReleaseItem();
    item = made;
    ++item->refCount;
    material = nullptr;
    shape = nullptr;
    count = 1;
    return 1;
}

int32_t CItemConstructor::SetShape(const SItemPrototype* prototype) {
    shape = prototype;
    return 1;
}

int32_t CItemConstructor::SetMaterial(const SItemMaterial* newMaterial) {
    material = newMaterial;
    return 1;
}

int32_t CItemConstructor::SetSpell(CSpell* newSpell) {
    spell = newSpell;
    return 1;
}

bool CItemConstructor::Compose() {
    if (!item || !shape)
        return false;
    if (NeedsMaterial(*item) && !material)
        return false;
    std::unique_ptr<SItemPrototype> record = ComposedRecordFor(*item, *shape);
    // The position is looked up for the shape, not for the composed copy, which lies in no table.
    const int32_t position = PositionOf(*shape);
    if (!record || position < 0)
        return false;

    // Quick items, quest items, loot and spell items may come without a material and then keep the
    // prototype's own numbers.
    if (material) {
        record->price = ComposeItemPrice(*shape, material);
        record->weight = shape->weight * material->weightFactor;
        record->charge = shape->charge + material->chargeBonus;
        record->durability = shape->durability * material->durabilityFactor;
        record->spellCapacity = shape->spellCapacity + material->capacityBonus;
    }
    if (auto* weapon = dynamic_cast<SWeaponPrototype*>(record.get()); weapon && material) {
        const auto [minimum, spread] = ComposeWeaponDamage(*weapon, *material);
        weapon->minDamage = minimum;
        weapon->damageSpread = spread;
    } else if (auto* armor = dynamic_cast<SArmorPrototype*>(record.get()); armor && material) {
        // The scale is multiplied into the values here: a value of 10 with factor 1.5 and scale 2
        // becomes 30. The scale field itself stays in the record unchanged.
        for (size_t d = 0; d < kDamageKindCount; ++d) {
            armor->mainProtection.values[d] *= material->protectionFactors[d] * armor->mainProtection.scale;
            armor->sideProtection.values[d] *= material->protectionFactors[d] * armor->sideProtection.scale;
        }
    } else if (auto* loot = dynamic_cast<SLootPrototype*>(record.get());
               loot && material && loot->lootType == SLootPrototype::kMaterialLoot) {
        loot->partIndex = material->index;
    }
    // The item takes its values before any spell is set, because SetSpell moves the price by the
    // spell's price and needs the composed price as its base.
    item->InitFromRecord(*record);

    const auto* quick = dynamic_cast<const SQuickItemPrototype*>(shape);
    if (item->GetClassId() == EClassId::ItemQuick && quick && quick->subtype == SQuickItemPrototype::kScrollSubtype) {
        // A scroll always carries its own spell, and its price already counts it.
        CSpellManager* spells = manager ? manager->GetSpellManager() : nullptr;
        spell = spells ? spells->CreateSpell(quick->spellText) : nullptr;
        item->AttachSpell(spell);
    } else if (spell) {
        item->SetSpell(spell);
    }

    // Position 3 with material index 5 gives 0x00030005. Without a material the low half is 0, the
    // same as for material 0. The index must equal the material's row position, because lookups by
    // record word use it as one.
    const uint32_t low = material ? static_cast<uint32_t>(material->index) & 0xFFFFu : 0u;
    item->savedValue = static_cast<int32_t>(low | (static_cast<uint32_t>(position) << 16));
    item->count = count;
    return true;
}

CItem* CItemConstructor::EndCreateItem() {
    if (!Compose()) {
        ReleaseItem();
        // The spell belongs to the caller; a failed build must not keep a pointer to it.
        spell = nullptr;
        return nullptr;
    }
    CItem* finished = item;
    // A plain decrement gives up the build's hold without releasing the item. The manager stays
    // set, so the next build can begin at once.
    --finished->refCount;
    item = nullptr;
    spell = nullptr;
    count = 1;
    return finished;
}

int32_t CItemConstructor::CancelCreateItem() {
    ReleaseItem();
    spell = nullptr;
    material = nullptr;
    shape = nullptr;
    return 1;
}

bool CItemConstructor::GetSpellLimits(float& capacity, float& itemCharge) const {
    // Before an item is begun, a shape alone is enough for an answer. The sums repeat those in
    // Compose and must change with them: a capacity of 20 with a bonus of 5 gives 25. On false the
    // outputs are left untouched.
    if (!shape || (item && NeedsMaterial(*item) && !material))
        return false;
    capacity = static_cast<float>(shape->spellCapacity + (material ? material->capacityBonus : 0));
    itemCharge = shape->charge + (material ? material->chargeBonus : 0.0f);
    return true;
}
