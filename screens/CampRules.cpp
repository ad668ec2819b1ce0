/*
 * Computes the camp's prices and decides whether an item may leave a panel, from values handed in
 * plus the item, spell and perk tables. CanAccept picks one check per camp mode; the two
 * construction checks read the parts already in the basket through FirstOf and CountOf and compare
 * them with what the new part needs. Price questions run from PriceTotal through GetItemPrice to
 * ComputePrice, whose results become integers through ClampToInt32. No state is kept between
 * calls, so their order does not matter.
 */
#include "screens/CampRules.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "screens/InventoryScreen.h"
#include "server/PartyMember.h"
#include "ui/ItemIcons.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace camp_rules {

namespace {

constexpr int32_t kRepair = static_cast<int32_t>(EPriceKind::Repair);

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // tolower needs a value in unsigned char range, so a negative char is cast before the call.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Weapons and armour are the kinds whose price drops with wear and that the repair mode takes.
bool WearsDown(const CItem& item) {
    return item.GetKind() == itemkind::kWeapon || item.GetKind() == itemkind::kArmor;
}

const CItemLoot* AsPart(const CItem* item) {
    return item != nullptr ? dynamic_cast<const CItemLoot*>(item) : nullptr;
}

// Drops the fraction, so a mana cost of 12.9 asks for 12; Rounded below goes to the nearest whole
// number instead.
int32_t Truncated(float value) {
    return ClampToInt32(static_cast<double>(value));
}

// With the default rounding mode a half goes to the even neighbour: 39.5 and 40.5 both give 40.
int32_t Rounded(float value) {
    return ClampToInt32(std::nearbyint(static_cast<double>(value)));
}

// Counts units, not entries: a stack of 3 and an item whose count is 0 make 4, since an entry
// stands for at least one.
int32_t CountOf(std::span<CItem* const> parts, bool (*test)(const CItem*)) {
    int32_t n = 0;
    for (const CItem* part : parts)
        if (test(part))
            n += std::max(part->count, 1);
    return n;
}

const CItem* FirstOf(std::span<CItem* const> parts, bool (*test)(const CItem*)) {
    for (const CItem* part : parts)
        if (test(part))
            return part;
    return nullptr;
}

bool IsEquipmentPart(const CItem* item) {
    return item != nullptr && (item->GetKind() == itemkind::kWeapon || item->GetKind() == itemkind::kArmor ||
                               item->GetKind() == itemkind::kQuickItem);
}

// Both stay 0 when no partyMaxima callback was set, so a part with a need of 1 or more is then
// refused.
void Maxima(const SAcceptState& state, int32_t school, int32_t& skill, int32_t& mana) {
    skill = 0;
    mana = 0;
    if (state.partyMaxima)
        state.partyMaxima(school, skill, mana);
}

bool CanAcceptWeapons(CItem* item, int32_t panelKind) {
    const int32_t kind = item->GetKind();
    const bool wearable = kind == itemkind::kWeapon || kind == itemkind::kArmor;
    // A piece worn to nothing may come off but not go on.
    if (wearable && panelKind == static_cast<int32_t>(EPanelKind::PartyItems) &&
        std::nearbyint(item->wear.condition) < 1.0f)
        return false;
    return wearable || kind == itemkind::kQuickItem;
}

bool CanAcceptSpells(const SAcceptState& state, CItem* item, int32_t panelKind) {
    // The shown member's skill and mana matter just when the spell leaves the party strip; from
    // other panels it may go freely.
    if (panelKind != static_cast<int32_t>(EPanelKind::PartyItems))
        return true;
    const CSpell* spell = IsSpellItem(item) ? item->GetSpell() : nullptr;
    return spell != nullptr && state.member != nullptr && MemberCanUseSpell(*state.member, *spell);
}

// Decides what may join the spell constructor's basket. A finished spell or a prototype needs the
// basket empty, and a rune needs a prototype there first, so the parts are either one spell or one
// prototype with its runes. Taking a part out of the constructor is allowed at once.
bool CanAcceptSpellPart(const SAcceptState& state, CItem* item, int32_t panelKind) {
    if (panelKind == static_cast<int32_t>(EPanelKind::SpellConstructor))
        return true;
    if (panelKind != static_cast<int32_t>(EPanelKind::PartyItems) &&
        panelKind != static_cast<int32_t>(EPanelKind::ShopSpells))
        return false;
    const auto parts = state.spellParts;
    if (IsSpellItem(item))
        return parts.empty();
    if (IsPrototypeItem(item)) {
        const SSpellPrototype* prototype = GetPrototypeOf(item);
        if (!parts.empty() || prototype == nullptr)
            return false;
        int32_t skill = 0, mana = 0;
        Maxima(state, prototype->school, skill, mana);
        return mana >= Truncated(prototype->manaCost) && skill >= prototype->requiredSkill;
    }
    if (!IsRuneItem(item))
        return false;
    SRuneFacts rune;
    const CItem* prototypeItem = FirstOf(parts, IsPrototypeItem);
    const SSpellPrototype* prototype = GetPrototypeOf(prototypeItem);
    if (!GetRuneFacts(item, rune) || FirstOf(parts, IsSpellItem) != nullptr || prototype == nullptr ||
        !PrototypeAllowsGroup(*prototype, rune.group) || CountOf(parts, IsRuneItem) >= kMaxRunes)
        return false;
    // The new rune counts once and each held stack by its count. With a prototype of skill 20, a
    // new rune of 5 and a stack of two runes of 10, the school skill must reach 20 + 5 + 20 = 45.
    int64_t skillNeeded = static_cast<int64_t>(prototype->requiredSkill) + rune.skill;
    double manaNeeded = static_cast<double>(prototype->manaCost) + rune.mana;
    for (const CItem* part : parts) {
        SRuneFacts held;
        if (IsRuneItem(part) && GetRuneFacts(part, held)) {
            skillNeeded += static_cast<int64_t>(held.skill) * std::max(part->count, 1);
            manaNeeded += static_cast<double>(held.mana) * std::max(part->count, 1);
        }
    }
    int32_t skill = 0, mana = 0;
    Maxima(state, prototype->school, skill, mana);
    // Mana is summed with its fractions and truncated once at the end: 10.5 + 3.4 + 3.4 = 17.3
    // asks for 17.
    return skill >= skillNeeded && mana >= ClampToInt32(manaNeeded);
}

// Decides what may join the item constructor's basket, which starts with either an instruction, to
// be followed by material, or one finished piece to take apart. A spell is accepted once the parts
// have produced builtItem.
bool CanAcceptItemPart(const SAcceptState& state, CItem* item, int32_t panelKind) {
    if (panelKind == static_cast<int32_t>(EPanelKind::ItemConstructor))
        return true;
    if (panelKind != static_cast<int32_t>(EPanelKind::PartyItems) &&
        panelKind != static_cast<int32_t>(EPanelKind::ShopItems))
        return false;
    const auto parts = state.itemParts;
    if (IsInstructionItem(item) || IsEquipmentPart(item))
        return parts.empty();
    if (IsMaterialItem(item)) {
        if (FirstOf(parts, IsEquipmentPart) != nullptr)
            return false;
        const SItemPrototype* shape = GetInstructionShape(FirstOf(parts, IsInstructionItem));
        if (shape == nullptr)
            return false;
        // The first material must belong to the group the shape names; later ones must be the very
        // same material, and are taken while the units in the basket are below materialUnits.
        const CItem* held = FirstOf(parts, IsMaterialItem);
        if (held == nullptr)
            return EqualsNoCase(shape->materialGroup, GetMaterialGroup(item));
        return held->GetMaterialPosition() == item->GetMaterialPosition() &&
               static_cast<int64_t>(CountOf(parts, IsMaterialItem)) < static_cast<int64_t>(shape->materialUnits);
    }
    if (IsSpellItem(item)) {
        const CItem* built = state.builtItem;
        const CSpell* spell = item->GetSpell();
        if (built == nullptr || spell == nullptr || FirstOf(parts, IsSpellItem) != nullptr)
            return false;
        // A quick item takes a spell with or without an item rune, other built items need the
        // rune. The spell's required skill is held against spellCapacity and its mana cost against
        // maxCharge.
        const bool fits = built->GetKind() == itemkind::kQuickItem || spell->HasItemRune();
        return fits && built->spellCapacity >= spell->requiredSkill && built->maxCharge >= spell->manaCost;
    }
    return false;
}

} // namespace

float GetWear(float condition, float maxCondition) {
    if (!std::isfinite(condition) || !std::isfinite(maxCondition) || maxCondition <= 0.0f)
        return 0.0f;
    // A condition of 30 out of 40 gives 0.25. The clamp turns a condition above the maximum into 0
    // and a negative one into 1.
    return std::clamp(1.0f - condition / maxCondition, 0.0f, 1.0f);
}

int32_t ClampToInt32(double value) {
    if (std::isnan(value))
        return 0;
    // The limits are tested on the double, because casting a value outside int32 is undefined in
    // C++.
    const double truncated = std::trunc(value);
    if (truncated >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (truncated <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(truncated);
}

int32_t ComputePrice(float value, float wear, bool wearsDown, int32_t priceKind, const PriceFactors& factors) {
    if (priceKind < 0 || priceKind >= static_cast<int32_t>(kPriceFactors))
        return 0;
    // Single precision, as the factors and values are kept: 40 x 0.2 x 0.5 is 4, not a hair above it.
    const float factor = factors[static_cast<size_t>(priceKind)];
    // Wear counts for a repair price even when wearsDown is false; for the other kinds it is then
    // dropped.
    const float w = (wearsDown || priceKind == kRepair) ? wear : 0.0f;
    // The share of the value lost to wear. With value 100, factor 1.5, repair factor 0.25 and wear
    // 0.5 it is 12.5: repair costs 12, while a worn piece at another kind costs 150 - 12.5,
    // truncated to 137.
    const float repairShare = value * factors[kRepair] * w;
    if (priceKind == kRepair) {
        if (w == 0.0f || factors[kRepair] == 0.0f)
            return 0;
        return std::max(ClampToInt32(static_cast<double>(repairShare)), 1);
    }
    if (wearsDown)
        return ClampToInt32(static_cast<double>(value * factor - repairShare));
    return ClampToInt32(static_cast<double>(value * factor));
}

int32_t GetItemPrice(const CItem* item, int32_t priceKind, const PriceFactors& factors) {
    if (item == nullptr)
        return 0;
    const bool wears = WearsDown(*item);
    return ComputePrice(item->GetPrice(), GetWear(item->wear.condition, item->wear.maxCondition), wears, priceKind,
                        factors);
}

int64_t PriceTotal(std::span<CItem* const> items, int32_t priceKind, const PriceFactors& factors) {
    int64_t total = 0;
    for (const CItem* item : items) {
        if (item == nullptr)
            continue;
        const int64_t price = GetItemPrice(item, priceKind, factors);
        // A count of 0 or less is priced as one unit. Clamping after each item keeps the total
        // below 2^61 in size, so adding the next product stays inside int64.
        const int64_t count = std::max(item->count, 1);
        // |count x price| < 2^62: the product itself never wraps.
        total = std::clamp<int64_t>(total + count * price, -kTotalLimit, kTotalLimit);
    }
    return total;
}

// The total is negative when a trade earns money, and such a trade passes even with money at 0.
bool CanAfford(int64_t money, int64_t total) {
    return money >= total;
}

// A negative total adds: money 100 and total -40 leave 140.
int32_t Spend(int32_t money, int64_t total) {
    const int64_t left = static_cast<int64_t>(money) - total;
    return static_cast<int32_t>(std::clamp<int64_t>(left, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Amounts below ten thousand or ten million get one rounded decimal in their unit, larger ones
// whole units with the rest dropped: 1960 gives 2.0k, but 25999 gives 25k. Billions keep the
// decimal, so a negative amount comes out as 2.1g.
std::string FormatAmount(int32_t amount) {
    const int64_t a = amount < 0 ? std::numeric_limits<int32_t>::max() : amount;
    char text[32];
    if (a < 1000)
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(a));
    else if (a < 10000)
        std::snprintf(text, sizeof text, "%.1fk", static_cast<double>(a) * 0.001);
    else if (a < 1000000)
        std::snprintf(text, sizeof text, "%dk", static_cast<int32_t>(a / 1000));
    else if (a < 10000000)
        std::snprintf(text, sizeof text, "%.1fm", static_cast<double>(a) * 0.000001);
    else if (a < 1000000000)
        std::snprintf(text, sizeof text, "%dm", static_cast<int32_t>(a / 1000000));
    else
        std::snprintf(text, sizeof text, "%.1fg", static_cast<double>(a) * 0.000000001);
    return text;
}

bool ParseTraderStage(float value, int32_t& key) {
    key = 0;
    // A float cannot hold 2147483647, so the upper bound is tested against 2^31; the largest float
    // below that still fits. 3.7 gives key 3, while 0.5 gives no trader.
    if (!std::isfinite(value) || value < 1.0f || static_cast<double>(value) >= 2147483648.0)
        return false;
    key = static_cast<int32_t>(value);
    return true;
}

// With first 0 and count 4 the tabs go 0, 1, 2, 3, 0, and a current tab outside the range, such as
// 5, starts again at 0.
int32_t NextTabInRange(int32_t current, int32_t first, int32_t count) {
    if (current >= first && current < first + count - 1)
        return current + 1;
    return first;
}

// The braced values follow the order of STabChoice: party tab, shop panel, fixed shop tab, then
// first and count of a range. Code 13 opens item shop tab 5, code 14 steps through tabs 0 to 3 and
// code 21 through tabs 3 and 4. A code without a branch leaves the tabs as they are.
STabChoice ChooseTabs(int32_t cellCode) {
    constexpr int32_t kSpells = static_cast<int32_t>(EPanelKind::ShopSpells);
    constexpr int32_t kItems = static_cast<int32_t>(EPanelKind::ShopItems);
    STabChoice choice;
    if ((cellCode >= 1 && cellCode <= 10) || cellCode == 16) {
        choice.partyTab = 2;
    } else if (cellCode == 13) {
        choice = {2, kItems, 5, -1, 0};
    } else if (cellCode == 14) {
        choice = {0, kItems, -1, 0, 4};
    } else if (cellCode == 15) {
        choice = {0, kItems, 4, -1, 0};
    } else if (cellCode == 19) {
        choice = {2, kSpells, 5, -1, 0};
    } else if (cellCode == 20) {
        choice = {1, kSpells, -1, 0, 3};
    } else if (cellCode == 21) {
        choice = {1, kSpells, -1, 3, 2};
    }
    return choice;
}

// Null may be passed: AsPart then returns null and IsPrototypeItem is not asked.
const SSpellPrototype* GetPrototypeOf(const CItem* item) {
    const CItemLoot* part = AsPart(item);
    return part != nullptr && IsPrototypeItem(item) ? GetSpellDatabase().GetPrototype(part->partIndex) : nullptr;
}

bool GetRuneFacts(const CItem* item, SRuneFacts& out) {
    const CItemLoot* part = AsPart(item);
    const SSpellRune* rune = part != nullptr && IsRuneItem(item) ? GetSpellDatabase().GetRune(part->partIndex) : nullptr;
    if (rune == nullptr)
        return false;
    // The group is the position of the rune's kind letter in kRuneAllowanceKinds, and
    // PrototypeAllowsGroup uses it as an index into runeAllowance. A rune without a letter, or
    // with one not listed, gets the free group.
    const size_t at = rune->GetKindLetter() == '\0' ? std::string_view::npos
                                                    : kRuneAllowanceKinds.find(rune->GetKindLetter());
    out.group = at == std::string_view::npos ? kFreeRuneGroup : static_cast<int32_t>(at);
    out.skill = rune->requiredSkill;
    out.mana = rune->manaCost;
    return true;
}

const SItemPrototype* GetInstructionShape(const CItem* item) {
    const CItemLoot* part = AsPart(item);
    if (part == nullptr || !IsInstructionItem(item))
        return nullptr;
    const CItemDatabase& items = GetItemDatabase();
    // partKind tells which table partIndex counts in: 0 weapons, 1 armour, 2 quick items.
    switch (part->partKind) {
    case 0:
        return items.GetWeapon(part->partIndex);
    case 1:
        return items.GetArmor(part->partIndex);
    case 2:
        return items.GetQuickItem(part->partIndex);
    default:
        return nullptr;
    }
}

std::string GetMaterialGroup(const CItem* item) {
    if (!IsMaterialItem(item))
        return {};
    const SItemMaterial* material = GetItemDatabase().GetMaterial(item->GetMaterialPosition());
    return material != nullptr ? material->group : std::string();
}

// The order of the tests keeps the index within 0..4: groups from 5 up pass before the table is
// read, and negative ones are refused.
bool PrototypeAllowsGroup(const SSpellPrototype& prototype, int32_t group) {
    if (group >= kFreeRuneGroup)
        return true;
    if (group < 0)
        return false;
    return prototype.runeAllowance[static_cast<size_t>(group)] != 0;
}

bool MemberCanUseSpell(const CPartyMember& member, const CSpell& spell) {
    const SSpellPrototype* prototype = spell.GetPrototype();
    if (prototype == nullptr)
        return false;
    const CPerkTable& perks = GetPerkTable();
    const int32_t skill = Rounded(member.stats.GetSkill(perks, prototype->school));
    // Dividing by the cost factor lets the spell's own cost be compared unscaled: at a factor of
    // 1.5, 90 mana are worth 60.
    const double mana =
        static_cast<double>(member.stats.GetMaxMana(perks)) / static_cast<double>(member.stats.GetManaCostFactor());
    return skill >= spell.requiredSkill && ClampToInt32(mana) >= Truncated(spell.manaCost);
}

// The trade and repair modes judge the item alone; the weapons, spells and construction checks
// also depend on the panel it leaves.
bool CanAccept(const SAcceptState& state, CItem* item, int32_t panelKind) {
    if (item == nullptr)
        return false;
    switch (state.mode) {
    case ECampMode::Weapons:
        return CanAcceptWeapons(item, panelKind);
    case ECampMode::Spells:
        return CanAcceptSpells(state, item, panelKind);
    case ECampMode::SpellTrade:
        return IsSpellItem(item) || IsPrototypeItem(item) || IsRuneItem(item);
    case ECampMode::SpellConstruction:
        return CanAcceptSpellPart(state, item, panelKind);
    case ECampMode::ItemTrade:
        return item->GetKind() != itemkind::kQuestItem && !IsSpellItem(item) && !IsPrototypeItem(item) &&
               !IsRuneItem(item);
    case ECampMode::ItemConstruction:
        return CanAcceptItemPart(state, item, panelKind);
    case ECampMode::Repair:
        return WearsDown(*item) && item->wear.condition < item->wear.maxCondition;
    case ECampMode::Exit:
        return false;
    }
    return false;
}

} // namespace camp_rules
