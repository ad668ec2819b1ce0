#include "items/ConstructorKnowledge.h"

#include "core/AsciiCase.h"
#include "core/MsRand.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "net/Stream.h"
#include "server/Party.h"

#include <algorithm>
#include <cmath>

namespace {

// Recipe loot records, each teaching one kind of part.
constexpr const char* kWeaponRecipe = "instruction weapon";
constexpr const char* kArmorRecipe = "instruction armor";
constexpr const char* kQuickItemRecipe = "instruction quick item";
constexpr const char* kPrototypeRecipe = "prototype";
constexpr const char* kRuneRecipe = "rune";
// Records whose category makes them unfit for the traders.
constexpr const char* kScrollCategory = "scroll";
constexpr const char* kWandCategory = "wand";
constexpr const char* kNoMaterialGroup = "none";
// Scrolls are sold in stacks of 20..49.
constexpr int32_t kScrollStackBase = 20;
constexpr int32_t kScrollStackSpread = 30;
// Each saved text costs at least its terminator, a material entry also its three numbers.
constexpr int64_t kMinTextBytes = 1;
constexpr int64_t kMinMaterialBytes = 1 + 3 * 4;

void AddUnique(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

// Shuffles in place with the program's generator: element i swaps with r mod (i + 1).
template <typename T> void Shuffle(std::vector<T>& list) {
    for (size_t i = 1; i < list.size(); ++i)
        std::swap(list[i], list[static_cast<size_t>(CrtRand().Next()) % (i + 1)]);
}

// The first n of the list after a shuffle when it holds more than n, else all of it.
template <typename T> std::vector<T> ChooseSome(std::vector<T>& list, int32_t n) {
    if (n < 0)
        n = 0;
    if (list.size() > static_cast<size_t>(n)) {
        Shuffle(list);
        return std::vector<T>(list.begin(), list.begin() + n);
    }
    return list;
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

void WriteNames(CStream& stream, const std::vector<std::string>& names) {
    stream.WriteInt32(static_cast<int32_t>(names.size()));
    for (const std::string& name : names)
        WriteText(stream, name);
}

int64_t BytesLeft(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// A zero-terminated text; false when the stream ends before the terminator.
bool ReadText(CStream& stream, std::string& text) {
    text.clear();
    while (BytesLeft(stream) > 0) {
        char c = 0;
        stream.Read(&c, 1);
        if (c == '\0')
            return true;
        text.push_back(c);
    }
    return false;
}

// A count that the remaining bytes can back at `perEntry` bytes an entry.
bool ReadCount(CStream& stream, int64_t perEntry, int32_t& count) {
    if (BytesLeft(stream) < 4)
        return false;
    count = stream.ReadInt32();
    return count >= 0 && static_cast<int64_t>(count) * perEntry <= BytesLeft(stream);
}

bool ReadNames(CStream& stream, std::vector<std::string>& names) {
    int32_t count = 0;
    if (!ReadCount(stream, kMinTextBytes, count))
        return false;
    names.resize(static_cast<size_t>(count));
    for (std::string& name : names)
        if (!ReadText(stream, name))
            return false;
    return true;
}

} // namespace

int32_t CConstructorKnowledge::DrawRange(int32_t minimum, int32_t maximum) {
    if (minimum >= maximum)
        return maximum;
    const int64_t span = static_cast<int64_t>(maximum) - minimum + 1;
    const int64_t r = CrtRand().Next();
    return static_cast<int32_t>(minimum + (span * r / CMsRand::kMax) % span);
}

void CConstructorKnowledge::AddWeaponInstruction(const SWeaponPrototype* record) {
    if (record)
        AddUnique(weaponInstructions, record->name);
}

void CConstructorKnowledge::AddArmorInstruction(const SArmorPrototype* record) {
    if (record)
        AddUnique(armorInstructions, record->name);
}

void CConstructorKnowledge::AddQuickItemInstruction(const SQuickItemPrototype* record) {
    if (record)
        AddUnique(quickItemInstructions, record->name);
}

void CConstructorKnowledge::AddSpellPrototype(const SSpellPrototype* record) {
    if (record)
        AddUnique(spellPrototypes, record->code);
}

void CConstructorKnowledge::AddRune(const SSpellRune* record) {
    if (record)
        AddUnique(runes, record->GetCode());
}

void CConstructorKnowledge::AddMaterialStock(const SItemMaterial* material, int32_t minimum, int32_t maximum) {
    if (!material)
        return;
    const SMaterialStock entry{material->name, minimum, maximum, maximum};
    for (SMaterialStock& known : materialStock)
        if (known.material == material->name) {
            known = entry;
            return;
        }
    materialStock.push_back(entry);
}

void CConstructorKnowledge::RerollMaterialStock() {
    for (SMaterialStock& entry : materialStock)
        entry.current = DrawRange(entry.minimum, entry.maximum);
}

void CConstructorKnowledge::SetSkillRanges(std::span<const float, kSkillGroups> lowest,
                                           std::span<const float, kSkillGroups> highest) {
    std::copy(lowest.begin(), lowest.end(), lowestSkills.begin());
    std::copy(highest.begin(), highest.end(), highestSkills.begin());
}

void CConstructorKnowledge::CopySpellKnowledge(const CConstructorKnowledge& other) {
    if (&other == this)
        return;
    spellPrototypes = other.spellPrototypes;
    runes = other.runes;
}

void CConstructorKnowledge::Clear() {
    armorInstructions.clear();
    weaponInstructions.clear();
    quickItemInstructions.clear();
    materialStock.clear();
    spellPrototypes.clear();
    runes.clear();
}

void CConstructorKnowledge::Hold(CItem* item, std::vector<CItem*>& out) {
    if (!item)
        return;
    ++item->refCount;
    out.push_back(item);
}

CItem* CConstructorKnowledge::MakeFinished(int32_t kind, int32_t position, const std::string& materialGroup,
                                           uint32_t materialUnits) {
    CItemManager* manager = owner->GetItemManager();
    if (!manager)
        return nullptr;
    const CItemDatabase& items = GetItemDatabase();
    int32_t materialPosition = -1;
    if (!EqualsNoCase(materialGroup, kNoMaterialGroup) && !materialGroup.empty()) {
        // Any stocked material of the record's group with enough left, chosen at random.
        std::vector<SMaterialStock*> candidates;
        for (SMaterialStock& entry : materialStock) {
            const SItemMaterial* material = items.FindMaterial(entry.material);
            if (material && material->group == materialGroup && entry.current >= 0 &&
                static_cast<uint32_t>(entry.current) >= materialUnits)
                candidates.push_back(&entry);
        }
        if (candidates.empty())
            return nullptr;
        Shuffle(candidates);
        SMaterialStock& picked = *candidates.front();
        picked.current -= static_cast<int32_t>(materialUnits);
        materialPosition = items.materials.GetPosition(items.FindMaterial(picked.material));
    }
    return manager->CreateItem(static_cast<ETypeID>(kind), position, materialPosition);
}

void CConstructorKnowledge::MakeWeapons(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : ChooseSome(weaponInstructions, DrawRange(minimum, maximum))) {
        const SWeaponPrototype* record = items.FindWeapon(name);
        if (record && record->category != kWandCategory)
            Hold(MakeFinished(itemkind::kWeapon, items.weapons.GetPosition(record), record->materialGroup,
                              record->materialUnits),
                 out);
    }
}

void CConstructorKnowledge::MakeArmor(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : ChooseSome(armorInstructions, DrawRange(minimum, maximum))) {
        const SArmorPrototype* record = items.FindArmor(name);
        if (record && record->category != kWandCategory)
            Hold(MakeFinished(itemkind::kArmor, items.armor.GetPosition(record), record->materialGroup,
                              record->materialUnits),
                 out);
    }
}

void CConstructorKnowledge::MakeQuickItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : ChooseSome(quickItemInstructions, DrawRange(minimum, maximum))) {
        const SQuickItemPrototype* record = items.FindQuickItem(name);
        if (!record || record->category == kWandCategory)
            continue;
        CItem* item = MakeFinished(itemkind::kQuickItem, items.quickItems.GetPosition(record), record->materialGroup,
                                   record->materialUnits);
        if (item && record->subtype == SQuickItemPrototype::kScrollSubtype)
            item->count = kScrollStackBase + (kScrollStackSpread * CrtRand().Next() / CMsRand::kMax) % kScrollStackSpread;
        Hold(item, out);
    }
}

void CConstructorKnowledge::MakeRecipe(const char* shape, const std::string& taught, int32_t minimum, int32_t maximum,
                                       std::vector<CItem*>& out) {
    CItemManager* manager = owner->GetItemManager();
    // Without the recipe record in the database the trader offers no such recipes.
    if (!manager || !GetItemDatabase().FindLoot(shape))
        return;
    CItem* item = manager->CreateItemFromText(std::string(shape) + "." + taught);
    if (item)
        item->count = DrawRange(minimum, maximum);
    Hold(item, out);
}

void CConstructorKnowledge::MakeWeaponInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& name : weaponInstructions)
        MakeRecipe(kWeaponRecipe, name, minimum, maximum, out);
}

void CConstructorKnowledge::MakeArmorInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& name : armorInstructions)
        MakeRecipe(kArmorRecipe, name, minimum, maximum, out);
}

void CConstructorKnowledge::MakeQuickItemInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : quickItemInstructions) {
        const SQuickItemPrototype* record = items.FindQuickItem(name);
        if (record && record->category != kScrollCategory)
            MakeRecipe(kQuickItemRecipe, name, minimum, maximum, out);
    }
}

void CConstructorKnowledge::MakePrototypeItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& code : spellPrototypes)
        if (GetSpellDatabase().FindPrototype(code))
            MakeRecipe(kPrototypeRecipe, code, minimum, maximum, out);
}

void CConstructorKnowledge::MakeRuneItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& code : runes)
        if (GetSpellDatabase().FindRune(code))
            MakeRecipe(kRuneRecipe, code, minimum, maximum, out);
}

void CConstructorKnowledge::MakeMaterials(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    CItemManager* manager = owner->GetItemManager();
    if (!manager || !GetItemDatabase().FindLoot(CItemManager::kMaterialLootName))
        return;
    for (const SMaterialStock& entry : ChooseSome(materialStock, DrawRange(minimum, maximum))) {
        if (!GetItemDatabase().FindMaterial(entry.material))
            continue;
        const int32_t count = DrawRange(entry.minimum, entry.maximum);
        Hold(manager->CreateItemFromText(std::string(CItemManager::kMaterialLootName) + "." + entry.material + "[" +
                                         std::to_string(count) + "]"),
             out);
    }
}

void CConstructorKnowledge::MakeSpellContainers(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    CItemManager* manager = owner->GetItemManager();
    if (!manager)
        return;
    const CSpellDatabase& spells = GetSpellDatabase();
    int32_t left = DrawRange(minimum, maximum);
    for (const std::string& code : spellPrototypes) {
        if (left <= 0)
            break;
        const SSpellPrototype* prototype = spells.FindPrototype(code);
        if (!prototype || prototype->castingSkill < 0 || prototype->castingSkill >= kSkillGroups)
            continue;
        const float skill = highestSkills[static_cast<size_t>(prototype->castingSkill)];
        if (std::nearbyint(skill) < static_cast<float>(prototype->requiredSkill))
            continue;
        CItem* item = manager->CreateSpellContainer(code, owner->GetSpellManager());
        if (item) {
            Hold(item, out);
            --left;
        }
    }
}

void CConstructorKnowledge::Write(CStream& stream) const {
    WriteNames(stream, armorInstructions);
    WriteNames(stream, weaponInstructions);
    WriteNames(stream, quickItemInstructions);
    stream.WriteInt32(static_cast<int32_t>(materialStock.size()));
    for (const SMaterialStock& entry : materialStock) {
        WriteText(stream, entry.material);
        stream.WriteInt32(entry.minimum);
        stream.WriteInt32(entry.maximum);
        stream.WriteInt32(entry.current);
    }
    WriteNames(stream, spellPrototypes);
    WriteNames(stream, runes);
}

bool CConstructorKnowledge::Read(CStream& stream) {
    std::vector<std::string> armor, weapons, quickItems, prototypeCodes, runeCodes;
    std::vector<SMaterialStock> materials;
    if (!ReadNames(stream, armor) || !ReadNames(stream, weapons) || !ReadNames(stream, quickItems))
        return false;
    int32_t materialCount = 0;
    if (!ReadCount(stream, kMinMaterialBytes, materialCount))
        return false;
    materials.resize(static_cast<size_t>(materialCount));
    for (SMaterialStock& entry : materials) {
        if (!ReadText(stream, entry.material) || BytesLeft(stream) < 12)
            return false;
        entry.minimum = stream.ReadInt32();
        entry.maximum = stream.ReadInt32();
        entry.current = stream.ReadInt32();
    }
    if (!ReadNames(stream, prototypeCodes) || !ReadNames(stream, runeCodes))
        return false;

    // Taken over whole: only what the databases know becomes known again.
    const CItemDatabase& items = GetItemDatabase();
    const CSpellDatabase& spells = GetSpellDatabase();
    Clear();
    for (const std::string& name : armor)
        AddArmorInstruction(items.FindArmor(Lowered(name)));
    for (const std::string& name : weapons)
        AddWeaponInstruction(items.FindWeapon(Lowered(name)));
    for (const std::string& name : quickItems)
        AddQuickItemInstruction(items.FindQuickItem(Lowered(name)));
    for (const SMaterialStock& entry : materials) {
        const SItemMaterial* material = items.FindMaterial(Lowered(entry.material));
        if (!material)
            continue;
        AddMaterialStock(material, entry.minimum, entry.maximum);
        for (SMaterialStock& known : materialStock)
            if (known.material == material->name)
                known.current = entry.current;
    }
    for (const std::string& code : prototypeCodes)
        AddSpellPrototype(spells.FindPrototype(code));
    for (const std::string& code : runeCodes)
        AddRune(spells.FindRune(code));
    return true;
}
