#pragma once

// The camp's rules that need no screen: what an item costs at a trader, what
// may leave which panel in each camp mode, which strip tabs a click on an
// empty cell brings up, how amounts are written short, and whether a stored
// trader stage names a trader at all.
//
// Prices come from the item's value, the trader's nine factors and, for
// weapons and armour, their wear; every price fits an int32 and totals are
// summed in 64 bits, so no saved factor or value can wrap a price into a
// gift. Nothing here moves an item or touches a party: the camp screen
// (screens/CampScreen.h) does that after asking.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

class CItem;
class CPartyMember;
class CSpell;
struct SItemPrototype;
struct SSpellPrototype;

// The camp's modes; Exit is a request and never stays current.
enum class ECampMode : int32_t {
    Weapons = 0,
    Spells = 1,
    SpellTrade = 2,
    SpellConstruction = 3,
    ItemTrade = 4,
    ItemConstruction = 5,
    Repair = 6,
    Exit = 7,
};

namespace camp_rules {

inline constexpr size_t kPriceFactors = 9;
using PriceFactors = std::array<float, kPriceFactors>;

// Limits of the baskets and of what a member holds.
inline constexpr int32_t kTradeBasketCapacity = 8;
inline constexpr int32_t kRepairBasketCapacity = 16;
inline constexpr int32_t kMaxRunes = 8;
// Rune groups from this one on go into any prototype.
inline constexpr int32_t kFreeRuneGroup = 5;

// How worn a piece is, 0 (whole) .. 1; 0 when the maximum is not above 0 or
// either figure is not a number.
float GetWear(float condition, float maxCondition);
// A double as an int32, truncated toward zero and clamped; NaN is 0.
int32_t ClampToInt32(double value);
// The price of a thing of value v at a price kind (EPriceKind 0..8): a worn
// weapon or armour (`wearsDown`) sells and buys for less by its repair
// share; repair costs at least 1 when there is wear and a repair factor.
int32_t ComputePrice(float value, float wear, bool wearsDown, int32_t priceKind, const PriceFactors& factors);
// The item's price by its value, condition and kind; 0 for an unknown kind or no item.
int32_t GetItemPrice(const CItem* item, int32_t priceKind, const PriceFactors& factors);
// The sum of count x price over the items, saturating at kTotalLimit so that
// no stack of any size can wrap a total (and two totals still subtract).
inline constexpr int64_t kTotalLimit = INT64_MAX / 4;
int64_t PriceTotal(std::span<CItem* const> items, int32_t priceKind, const PriceFactors& factors);
// Whether money covers the total, both taken as 64-bit sums.
bool CanAfford(int64_t money, int64_t total);
// Money less a total, kept within int32 (a total above the money never
// reaches this: accepting is refused before).
int32_t Spend(int32_t money, int64_t total);

// An amount for a narrow column: 999, 1.5k, 25k, 2.5m, 250m, 1.5g; a
// negative amount counts as the largest one.
std::string FormatAmount(int32_t amount);

// The trader key a stored stage value names: a finite value of at least 1
// that fits an int32, truncated. False (no trader) for anything else.
bool ParseTraderStage(float value, int32_t& key);

// The tab after `current` when it lies in [first, first + count) and is not
// the last of it; otherwise `first`.
int32_t NextTabInRange(int32_t current, int32_t first, int32_t count);

// The tabs a click on an empty cell brings up (when tabs switch by
// themselves): the party strip's tab and one shop strip's tab, either fixed
// or the next of a range. -1 where nothing changes.
struct STabChoice {
    int32_t partyTab = -1;
    int32_t shopPanelKind = -1; // EPanelKind::ShopSpells or ShopItems
    int32_t shopTab = -1;
    int32_t rangeFirst = -1;
    int32_t rangeCount = 0;
};
STabChoice ChooseTabs(int32_t cellCode);

// The record of a construction part item (its part index into its table),
// or null when the item is no such part or the index is outside the table.
const SSpellPrototype* GetPrototypeOf(const CItem* item);
struct SRuneFacts {
    int32_t group = 0;
    int32_t skill = 0;
    float mana = 0.0f;
};
bool GetRuneFacts(const CItem* item, SRuneFacts& out);
// The shape an instruction item teaches; null for other items.
const SItemPrototype* GetInstructionShape(const CItem* item);
// The group name of a material item's material; empty for other items.
std::string GetMaterialGroup(const CItem* item);
// Whether a rune of that group goes into a spell of the prototype.
bool PrototypeAllowsGroup(const SSpellPrototype& prototype, int32_t group);

// What CanAccept looks at: the mode, the shown member, the two constructors'
// parts, the item built from them (shown before accepting), and how to ask
// the party's best skill and mana in a school.
struct SAcceptState {
    ECampMode mode = ECampMode::Weapons;
    const CPartyMember* member = nullptr;
    std::span<CItem* const> spellParts;
    std::span<CItem* const> itemParts;
    const CItem* builtItem = nullptr;
    std::function<void(int32_t school, int32_t& skill, int32_t& mana)> partyMaxima;
};
// Whether the item may leave the panel (EPanelKind) in the state.
bool CanAccept(const SAcceptState& state, CItem* item, int32_t panelKind);
// Whether the member can cast the spell: skill in its school (rounded) at
// least its level, and mana over the cost factor (truncated) at least its
// cost (truncated).
bool MemberCanUseSpell(const CPartyMember& member, const CSpell& spell);

} // namespace camp_rules
