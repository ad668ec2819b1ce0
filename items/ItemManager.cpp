/*
 * Turns item texts, table positions and spell texts into items. A text is split into a name,
 * further pieces and a bracket part; the name selects a prototype, and the shared item constructor
 * is then driven through a fixed sequence: manager, begin, shape, material, optional count or
 * spell, end, manager cleared. Spell containers take another path, where the spell is made first
 * and attached to a finished item. A spell that ends up with no holder goes back to its manager,
 * so the creating methods call DropUnheldSpell only after the item has had its chance to take it.
 */
#include "items/ItemManager.h"

#include "app/LogChannel.h"
#include "core/FatalError.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "world/World.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace {

// Compared with the low 16 bits of a position only, so both 0xFFFF and -1 count as unset.
constexpr uint32_t kUnsetPosition = 0xFFFFu;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(std::string_view text) {
    // The two ends move towards each other and stop when they meet, so a text of blanks alone
    // gives an empty string.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can have.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// An item text taken apart: the pieces between the points (trimmed, lower
// case, empty ones kept) and the text in square brackets.
struct SItemText {
    std::vector<std::string> pieces;
    std::string extra;
};

// "Iron Sword.Steel [ Fire ]" gives the pieces "iron sword" and "steel" and the extra text "Fire".
// The extra text is trimmed but keeps its case.
SItemText ParseItemText(const std::string& text) {
    SItemText parsed;
    std::string_view rest = text;
    // The bracket part is cut off before the split, so points inside it do not make pieces. It
    // runs from the first '[' to the end of the text, and only brackets at its outer ends are
    // stripped.
    if (const size_t open = text.find('['); open != std::string::npos) {
        std::string_view extra = std::string_view(text).substr(open);
        while (!extra.empty() && extra.front() == '[')
            extra.remove_prefix(1);
        while (!extra.empty() && extra.back() == ']')
            extra.remove_suffix(1);
        parsed.extra = Trim(extra);
        rest = std::string_view(text).substr(0, open);
    }
    size_t start = 0;
    // A piece is pushed before the test for a further point, so there is at least one even for an
    // empty text. Callers rely on this when they take pieces.front() unchecked.
    while (true) {
        const size_t point = rest.find('.', start);
        parsed.pieces.push_back(
            Lower(Trim(rest.substr(start, point == std::string_view::npos ? rest.npos : point - start))));
        if (point == std::string_view::npos)
            break;
        start = point + 1;
    }
    return parsed;
}

// The first table that has the name, in the order weapons, armour, quick items, quest items, loot.
const SItemPrototype* FindPrototype(const std::string& name) {
    // The order matters when two tables share a name: a weapon hides a quick item of the same
    // name.
    const CItemDatabase& items = GetItemDatabase();
    if (const SItemPrototype* found = items.FindWeapon(name))
        return found;
    if (const SItemPrototype* found = items.FindArmor(name))
        return found;
    if (const SItemPrototype* found = items.FindQuickItem(name))
        return found;
    if (const SItemPrototype* found = items.FindQuestItem(name))
        return found;
    return items.FindLoot(name);
}

// What a construction part teaches, by part kind: the position of the name
// in its index (-1 when absent); 0 for other part kinds.
int32_t TaughtPosition(int32_t partKind, const std::string& name) {
    const CItemDatabase& items = GetItemDatabase();
    // The numbering must match the switch in CItemLoot::GetPrice, which later reads the position
    // back from the same tables.
    switch (partKind) {
    case 0:
        return items.weapons.GetPosition(items.FindWeapon(name));
    case 1:
        return items.armor.GetPosition(items.FindArmor(name));
    case 2:
        return items.quickItems.GetPosition(items.FindQuickItem(name));
    case 3:
        return GetSpellDatabase().FindPrototypeIndex(name);
    case 4:
        return GetSpellDatabase().FindRuneIndex(name);
    default:
        return 0;
    }
}

template <typename T> void NamesOf(const CItemTable<T>& table, std::vector<std::string>& names) {
    // Resizing first discards surplus entries the caller passed in, and the rest are overwritten,
    // so index i is the name at table position i.
    names.resize(table.rows.size());
    for (size_t i = 0; i < table.rows.size(); ++i)
        names[i] = table.rows[i].name;
}

} // namespace

CBaseObject* CItemManager::CreateInstant(ETypeID kindCode) {
    // Gives a bare object with its default field values; an unknown code gives null.
    switch (kindCode) {
    case itemkind::kWeapon:
        return new CItemWeapon;
    case itemkind::kArmor:
        return new CItemArmor;
    case itemkind::kQuickItem:
        return new CItemQuick;
    case itemkind::kLoot:
        return new CItemLoot;
    case itemkind::kSpellItem:
        return new CItemSpell;
    case itemkind::kQuestItem:
        return new CItemQuest;
    default:
        return nullptr;
    }
}

CItemConstructor* CItemManager::GetConstructor() const {
    // A constructor set on this manager wins over the world's. Null results when neither is there,
    // so callers have to test.
    if (constructor)
        return constructor;
    CManagerContainer* holder = GetOwnContainer();
    CWorld* world = holder ? holder->GetWorld() : nullptr;
    return world ? world->GetItemConstructor() : nullptr;
}

CSpellManager* CItemManager::GetSpellManager() const {
    if (spells)
        return spells;
    CManagerContainer* holder = GetOwnContainer();
    CWorld* world = holder ? holder->GetWorld() : nullptr;
    return world ? world->GetSpellManager() : nullptr;
}

void CItemManager::DropUnheldSpell(CSpell* spell) {
    // All three conditions are needed: a count above 0 means something still holds the spell, and
    // without an owner there is no manager to return it to. Null is accepted, so callers pass a
    // failed spell straight in.
    if (spell && spell->refCount == 0 && spell->GetOwner())
        spell->GetOwner()->ReleaseInstance(spell);
}

int32_t CItemManager::ParseCount(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    bool negative = false;
    // The sign is consumed whether it is plus or minus; only a minus sets the flag.
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    // Accumulated past the int32 range only as far as it takes to saturate.
    int64_t value = 0;
    // One above the int32 maximum. Capping at each digit keeps the product far inside int64,
    // however long the text: "99999999999" sticks at 2147483648 and is returned as 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        value = std::min(kLimit, value * 10 + (text[at] - '0'));
    // A stack holds no fewer than no items.
    if (negative)
        return 0;
    return static_cast<int32_t>(std::min(value, int64_t{std::numeric_limits<int32_t>::max()}));
}

bool CItemManager::NamesItem(const std::string& text) {
    const SItemText parsed = ParseItemText(text);
    const std::string& first = parsed.pieces.front();
    // The container name is tested apart from the tables, as in CreateItemFromText, so the answer
    // is true even without a record of that name.
    return first == kSpellContainerName || FindPrototype(first) != nullptr;
}

CItem* CItemManager::CreateItemFromText(const std::string& text) {
    CItemConstructor* builder = GetConstructor();
    if (!builder)
        ReportFatalError("Can't create item \"%s\".\nNo item constructor\n", text.c_str());
    const SItemText parsed = ParseItemText(text);
    const std::string& first = parsed.pieces.front();

    // This has to precede the prototype search: the container's record is a quick item, so the
    // normal path would build it by that record's kind and not as a spell item.
    if (first == kSpellContainerName) {
        CSpellManager* spellManager = GetSpellManager();
        CSpell* spell = spellManager ? spellManager->CreateSpell(parsed.extra) : nullptr;
        if (!spell)
            return nullptr;
        CItem* item = BuildSpellItem(spell);
        // If no item was built, the spell still has count 0 and is given back here.
        DropUnheldSpell(spell);
        return item;
    }

    const SItemPrototype* prototype = FindPrototype(first);
    if (!prototype)
        ReportFatalError("Can't find prototype for item \"%s\".\n", first.c_str());

    // The builder may belong to the world and outlive this call, so the manager is set for this
    // one item and cleared again after EndCreateItem.
    builder->SetManager(this);
    builder->BeginCreateItem(prototype->GetKind(), -1);
    builder->SetShape(prototype);
    // The second piece is tried as a material whatever the prototype is. For a construction part
    // it names the thing taught, and that meaning is applied after the build.
    builder->SetMaterial(parsed.pieces.size() > 1 ? GetItemDatabase().FindMaterial(parsed.pieces[1]) : nullptr);
    CSpell* spell = nullptr;
    if (!parsed.extra.empty()) {
        // For the loot record "material" the brackets hold a number, so "[25]" sets a count of 25;
        // for other prototypes they hold a spell text.
        if (prototype->name == kMaterialLootName) {
            builder->SetCount(ParseCount(parsed.extra));
        } else if (CSpellManager* spellManager = GetSpellManager()) {
            spell = spellManager->CreateSpell(parsed.extra);
            builder->SetSpell(spell);
        }
    }
    CItem* item = builder->EndCreateItem();
    builder->SetManager(nullptr);
    // A scroll keeps its own spell: the one from the brackets then goes unused.
    DropUnheldSpell(spell);
    if (!item)
        ReportFatalError("Can't create item \"%s\".\nCheck shape and material names\n", text.c_str());

    // Done on the finished item because partKind is read from it. For a part of kind 0 with second
    // piece "iron sword", partIndex becomes that weapon's table position, or -1 if there is none.
    if (auto* loot = dynamic_cast<CItemLoot*>(item);
        loot && loot->lootType == SLootPrototype::kConstructionPart && parsed.pieces.size() >= 2)
        loot->partIndex = TaughtPosition(loot->partKind, parsed.pieces[1]);
    return item;
}

CItem* CItemManager::CreateItem(ETypeID kindCode, int32_t prototypePosition, int32_t materialPosition,
                                int32_t wantedKey) {
    CItemConstructor* builder = GetConstructor();
    if (!builder)
        return nullptr;
    // An unset position falls back to the first record of the table instead of failing.
    if ((static_cast<uint32_t>(prototypePosition) & 0xFFFFu) == kUnsetPosition)
        prototypePosition = 0;
    const CItemDatabase& items = GetItemDatabase();
    const SItemPrototype* shape = nullptr;
    const SItemMaterial* material = nullptr;
    // Only weapons and armour look at materialPosition; for other kinds the material stays null.
    // Spell items have no case of their own and take their shape from the quick-item table through
    // the default.
    switch (kindCode) {
    case itemkind::kWeapon:
        shape = items.GetWeapon(prototypePosition);
        material = items.GetMaterial(materialPosition);
        break;
    case itemkind::kArmor:
        shape = items.GetArmor(prototypePosition);
        material = items.GetMaterial(materialPosition);
        break;
    case itemkind::kQuestItem:
        shape = items.GetQuestItem(prototypePosition);
        break;
    case itemkind::kLoot:
        shape = items.GetLoot(prototypePosition);
        break;
    default:
        shape = items.GetQuickItem(prototypePosition);
        break;
    }
    builder->SetManager(this);
    builder->BeginCreateItem(kindCode, wantedKey);
    builder->SetShape(shape);
    builder->SetMaterial(material);
    CItem* item = builder->EndCreateItem();
    builder->SetManager(nullptr);
    return item;
}

CItem* CItemManager::BuildSpellItem(CSpell* spell) {
    const CItemDatabase& items = GetItemDatabase();
    // The record is found by name on each call, so its place in the table is free to change. A
    // missing record gives null, and the caller then disposes of the spell.
    const int32_t position = items.quickItems.GetPosition(items.FindQuickItem(kSpellContainerName));
    if (position < 0)
        return nullptr;
    // The spell is attached after the build and not through the builder, so a failed build leaves
    // it untouched.
    CItem* item = CreateItem(itemkind::kSpellItem, position, 0, -1);
    if (item)
        item->SetSpell(spell);
    return item;
}

CItem* CItemManager::CreateSpellContainer(const std::string& spellText, CSpellManager* spellManager) {
    // The manager passed in takes precedence; null falls back to the one GetSpellManager finds.
    if (!spellManager)
        spellManager = GetSpellManager();
    CSpell* spell = spellManager ? spellManager->CreateSpell(spellText) : nullptr;
    if (!spell) {
        // A spell that cannot be made is logged and gives null, so callers must be ready for no
        // item.
        Log(ELogChannel::Console) << "Spell container \"" << spellText << "\": no spell made" << std::endl;
        return nullptr;
    }
    CItem* item = BuildSpellItem(spell);
    DropUnheldSpell(spell);
    return item;
}

void CItemManager::GetMaterialNames(std::vector<std::string>& names) {
    // This and the three methods below replace the caller's list, and an empty table leaves it
    // empty.
    NamesOf(GetItemDatabase().materials, names);
}

void CItemManager::GetWeaponNames(std::vector<std::string>& names) {
    NamesOf(GetItemDatabase().weapons, names);
}

void CItemManager::GetArmorNames(std::vector<std::string>& names) {
    NamesOf(GetItemDatabase().armor, names);
}

void CItemManager::GetQuickItemNames(std::vector<std::string>& names) {
    NamesOf(GetItemDatabase().quickItems, names);
}
