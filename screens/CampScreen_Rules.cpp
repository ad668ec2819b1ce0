// The camp's moves: what a click on an item does in each panel and mode,
// putting on and taking off, accepting and cancelling the baskets, building
// spells and items from parts and taking them apart, and the full assortment
// of the console's "give" command. What may move is asked of the camp's
// rules first (screens/CampRules.h); prices come from there too.

#include "screens/CampScreen.h"

#include "app/LogChannel.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellContainer.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "rules/UnitServer.h"
#include "screens/HeroInfoPanel.h"
#include "screens/InventoryPanel.h"
#include "screens/SkillsPanel.h"
#include "server/CampaignProfile.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/WorldAccess.h"
#include "ui/ItemIcons.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kPutOnSound = "buttons\\camp\\put_on.wav";
const char* const kPutOffSound = "buttons\\camp\\put_off.wav";
// Played for each accept that goes through, in the skill, repair and building modes as well as in
// the trades.
const char* const kBuySound = "buttons\\camp\\buy.wav";
// Serves two cases: a click the rules refuse, and a cancel that is carried out.
const char* const kRefuseSound = "buttons\\messbox\\cancel.wav";
const char* const kLeaveSound = "buttons\\globalmap\\transit.wav";
// Item records the camp makes parts from.
const char* const kPrototypeRecord = "prototype";
const char* const kRuneRecord = "rune";
const char* const kMaterialRecord = "material";
// The order is a rule: TakeItemApart picks the record by 0 for a weapon, 1 for armour and 2 for
// the rest, and BuildItem reads a part's partKind through the same order.
const char* const kInstructionRecords[3] = {"instruction weapon", "instruction armor", "instruction quick item"};
constexpr int32_t kAssortmentInstructions = 10;
constexpr int32_t kAssortmentMaterials = 20;
constexpr int32_t kAssortmentSpellParts = 10;

// Panel kinds travel through the screen's virtual methods as int32_t, so comparisons against
// EPanelKind need this cast.
constexpr int32_t Kind(EPanelKind kind) {
    return static_cast<int32_t>(kind);
}

bool IsWeaponOrArmor(const CItem* item) {
    return item != nullptr && (item->GetKind() == itemkind::kWeapon || item->GetKind() == itemkind::kArmor);
}

// Tells a whole piece of equipment from loose parts in the item basket; Accept looks for the thing
// to take apart with it. Null counts as no equipment.
bool IsEquipmentPart(const CItem* item) {
    return IsWeaponOrArmor(item) || (item != nullptr && item->GetKind() == itemkind::kQuickItem);
}

// Compares addresses only and never reads through the item, so it may be asked about an entry that
// a move has just taken out of the list.
bool Holds(const CParty* list, const CItem* item) {
    return list != nullptr && std::find(list->items.begin(), list->items.end(), item) != list->items.end();
}

// The mark lives in the item's icon state. An item without such a state counts as unmarked, and
// SendBack then gives it to the party.
bool Marked(const CItem* item) {
    const CItemIconState* state = item != nullptr ? CItemIconState::Find(*item) : nullptr;
    return state != nullptr && state->takenFromShop != 0;
}

void ClearMark(CItem* item) {
    if (CItemIconState* state = item != nullptr ? CItemIconState::Find(*item) : nullptr)
        state->takenFromShop = 0;
}

// Items whose maximum condition is zero have nothing to restore and stay as they are.
void RestoreCondition(CItem* item) {
    if (item != nullptr && item->wear.maxCondition > 0.0f)
        item->wear.condition = item->wear.maxCondition;
}

// Gives an item back that was made and taken by nobody.
void Dispose(CItem* made) {
    // A fresh item has no owner yet, so a plain release would have no reference to drop. Counting
    // 0, 1, 0 makes this the last release; a reference somebody else holds in the meantime keeps
    // the item alive.
    if (made != nullptr) {
        ++made->refCount;
        made->Release();
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        // The casts matter: std::tolower is undefined for negative values, which a plain char can
        // have for letters outside ASCII.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// A spell item of the list's item manager carrying a copy of the spell made
// in the list's spell manager; null when either cannot be made.
CItem* MakeSpellItem(CParty& list, const CSpell& spell) {
    CItemManager* items = list.GetItemManager();
    CSpellManager* spells = list.GetSpellManager();
    const CItemDatabase& database = GetItemDatabase();
    // A negative position means that the database has no record for the spell container, and then
    // nothing is made.
    const int32_t position = database.quickItems.GetPosition(database.FindQuickItem(CItemManager::kSpellContainerName));
    if (items == nullptr || spells == nullptr || position < 0)
        return nullptr;
    // The clone belongs to the target list's own spell manager, so the new item does not depend on
    // the one the spell came from. TakeItemApart relies on this when it removes the source item.
    CSpell* copy = spell.Clone(*spells);
    if (copy == nullptr)
        return nullptr;
    CItem* item = items->CreateItem(itemkind::kSpellItem, position, 0, -1);
    if (item != nullptr)
        item->SetSpell(copy);
    return item;
}

// A construction part of the list's manager: the record with its part index.
CItem* MakePart(CParty& list, const std::string& record, int32_t index) {
    CItemManager* items = list.GetItemManager();
    CItem* made = items != nullptr ? items->CreateItemFromText(record) : nullptr;
    // Only loot items carry a part index. The cast also lets a failed creation through as null,
    // which Store accepts.
    if (auto* part = dynamic_cast<CItemLoot*>(made))
        part->partIndex = index;
    return made;
}

// Stores a made item in the list (merging) and lets go of the made one.
CItem* Store(CParty& list, CItem* made, int32_t count) {
    // Accepting null here lets callers pass the result of a maker straight in without a check of
    // their own.
    if (made == nullptr)
        return nullptr;
    // The count must be set before the item is added, because the add takes the whole stack over
    // at once.
    made->count = count;
    CItem* stored = list.AddItem(made, true, true);
    // From here on only the stored entry may be used; the made item can be gone if the list merged
    // it into another stack.
    Dispose(made);
    return stored;
}

} // namespace

// ---- Moves ----

CInventoryPanel* CCampScreen::StripOf(const CParty* list) const {
    // The test must come first: a missing shop is null too, so a null list would otherwise match
    // it and be given a strip. Baskets have no strip and end in the last return.
    if (list == nullptr)
        return nullptr;
    if (list == GetParty())
        return partyStrip;
    if (list == GetSpellShop())
        return shopSpellsStrip;
    if (list == GetItemShop())
        return shopItemsStrip;
    return nullptr;
}

void CCampScreen::ShowIn(const CParty* list, CItem* item) {
    if (CInventoryPanel* strip = StripOf(list))
        strip->ShowItem(item);
}

CItem* CCampScreen::Move(CItem* item, CParty& target, CParty& source, int32_t capacity, bool stack, bool mark) {
    CItem* moved = MoveItem(item, target, source, capacity, stack, mark);
    // Shows the entry that now lies in the target, not the one passed in, since a stack may have
    // merged with another. For a basket target this does nothing.
    ShowIn(&target, moved);
    return moved;
}

void CCampScreen::SendBack(CItem* item, CParty& source, CParty* shop) {
    CParty* party = GetParty();
    // The mark is read before the move. A marked item with a shop goes to the shop; an unmarked
    // one, or a marked one when there is no shop, goes to the party.
    CParty* target = Marked(item) && shop != nullptr ? shop : party;
    if (target == nullptr || item == nullptr)
        return;
    if (CItem* moved = MoveItem(item, *target, source, 0, true, false)) {
        // The entry is home again, so the mark has done its work and must not travel with it into
        // the next basket.
        ClearMark(moved);
        ShowIn(target, moved);
    }
}

void CCampScreen::SendAllBack(CParty& source, CParty* shop) {
    CParty* party = GetParty();
    // Whole stacks, each to where it came from.
    while (!source.items.empty()) {
        // Every pass must shorten the list or the loop would not end: either the whole stack moves
        // away, or the entry is removed below.
        CItem* item = source.items.back();
        CParty* target = Marked(item) && shop != nullptr ? shop : party;
        CItem* moved = target != nullptr ? MoveItemBetween(item, *target, source, 0, true, true, false) : nullptr;
        if (moved == nullptr) {
            // Nowhere to go: the entry is dropped rather than kept in a basket that is going away.
            source.RemoveItem(item, true);
            continue;
        }
        ClearMark(moved);
        ShowIn(target, moved);
    }
}

// For baskets with a single owner, so marks are not looked at. The constructor baskets can mix
// party and shop goods and go through SendAllBack instead.
void CCampScreen::ReturnBasket(CParty& basket, CParty* home) {
    if (home != nullptr)
        ShowIn(home, MoveAllItems(*home, basket));
    else
        basket.RemoveAllItems();
}

void CCampScreen::EmptyConstructor(CParty& parts, CParty* shop) {
    SendAllBack(parts, shop);
}

void CCampScreen::RebuildArmor(CPartyMember& member) {
    // Cleared first because the pieces are added one after another; without it the old figures
    // would be counted again. Call this after each change to the worn armour or its condition.
    member.stats.ClearArmor();
    for (const CItem* piece : member.armor)
        if (piece != nullptr)
            member.stats.AddArmor(ArmorPieceOf(*piece));
}

// Gives one item of the party to the current member. The member takes it first and the party loses
// it only afterwards, so a refusal at a full slot leaves the item where it was.
void CCampScreen::PutOn(CItem* item) {
    CParty* party = GetParty();
    CPartyMember* member = GetCurrentMember();
    if (party == nullptr || member == nullptr || item == nullptr)
        return;
    GetInterface()->PlayInterfaceSound(kPutOnSound, false);
    CUnit* unit = GetMemberUnit(currentIndex);
    bool joined = false;
    const int32_t itemKind = item->GetKind();
    if (itemKind == itemkind::kWeapon) {
        if (member->weapons.size() < CParty::kMaxWeapons && member->AddWeapon(item) != nullptr) {
            // Taking off the last weapon leaves the choice at -1, so the first weapon to arrive
            // has to be chosen here.
            if (member->weapons.size() == 1)
                member->weaponChoice = 0;
            joined = true;
        }
    } else if (itemKind == itemkind::kArmor) {
        const int32_t position = item->GetArmorPosition();
        // One armour position holds one piece, so whatever is worn there goes back to the party
        // first. The loop runs backwards because TakeOff removes entries from this same list.
        for (size_t i = member->armor.size(); i-- > 0;) {
            CItem* worn = member->armor[i];
            if (worn != nullptr && worn->GetArmorPosition() == position)
                TakeOff(worn);
        }
        if (CItem* added = member->AddArmor(item)) {
            if (unit != nullptr) {
                // The member's unit wears the piece as well. EquipArmor hands back what it wore
                // there before, and that reference is let go here.
                if (CItem* previous = unit->EquipArmor(added))
                    previous->Release();
                if (CUnitSpecific* companion = unit->GetUnitSpecific())
                    companion->RefreshEquipment();
            }
            RebuildArmor(*member);
            joined = true;
        }
    } else if (itemKind == itemkind::kQuickItem) {
        // The limit is tested before the add, so a full member is not changed at all.
        joined = member->quickItems.size() < CParty::kMaxQuickItems && member->AddQuickItem(item) != nullptr;
    } else if (itemKind == itemkind::kSpellItem) {
        joined = member->spellItems.size() < CParty::kMaxSpellItems && member->AddSpellItem(item) != nullptr;
    }
    if (!joined)
        return;
    // Comes after the member's add because that still reads the item, which may not outlive its
    // removal. For the same reason the kind was saved at the start and is used below.
    party->RemoveItem(item, false);
    // Only weapons need this call; armour has already refreshed the unit in its own branch.
    if (itemKind == itemkind::kWeapon)
        OnEquipmentChanged();
    if (heroInfoPanel != nullptr)
        heroInfoPanel->Redraw();
}

// The reverse of PutOn: the party gets its entry first, then the member and the unit lose theirs.
// PutOn also uses it to clear an armour position.
void CCampScreen::TakeOff(CItem* item) {
    CParty* party = GetParty();
    CPartyMember* member = GetCurrentMember();
    if (party == nullptr || member == nullptr || item == nullptr)
        return;
    const int32_t itemKind = item->GetKind();
    // Other kinds cannot be worn, so they leave before a sound is played or the party is given
    // anything.
    if (itemKind != itemkind::kWeapon && itemKind != itemkind::kArmor && itemKind != itemkind::kQuickItem &&
        itemKind != itemkind::kSpellItem)
        return;
    GetInterface()->PlayInterfaceSound(kPutOffSound, false);
    // Added while the member still holds the item, since removing it there may free it. The
    // returned entry is the one the strip shows at the end.
    CItem* copy = party->AddItem(item, true, true);
    CUnit* unit = GetMemberUnit(currentIndex);
    if (itemKind == itemkind::kWeapon) {
        const auto found = std::find(member->weapons.begin(), member->weapons.end(), item);
        // The index has to be found before the removal. It decides whether the chosen weapon
        // shifts down.
        const int32_t index = static_cast<int32_t>(found - member->weapons.begin());
        member->RemoveWeapon(item);
        // Keeps the same weapon chosen when one before it goes: with three weapons and choice 2,
        // removing index 0 gives choice 1, which is still the third weapon.
        if (index < member->weaponChoice)
            --member->weaponChoice;
        // Covers the removal of the last entry in the list: with two weapons and choice 1,
        // removing index 1 leaves one weapon and choice 0. With none left the choice becomes -1,
        // which is why the size is cast to a signed type.
        member->weaponChoice = std::min(member->weaponChoice, static_cast<int32_t>(member->weapons.size()) - 1);
        OnEquipmentChanged();
    } else if (itemKind == itemkind::kArmor) {
        if (unit != nullptr) {
            // The unit is asked by position, which must be read before RemoveArmor below lets the
            // piece go. The reference it returns is released here.
            if (CItem* previous = unit->UnequipArmor(item->GetArmorPosition()))
                previous->Release();
            if (CUnitSpecific* companion = unit->GetUnitSpecific()) {
                companion->SelectWeapon(member->weaponChoice);
                companion->RefreshEquipment();
            }
        }
        member->RemoveArmor(item);
        // Only after the removal, otherwise the piece just taken off would still count.
        RebuildArmor(*member);
    } else if (itemKind == itemkind::kQuickItem) {
        member->RemoveQuickItem(item);
    } else {
        member->RemoveSpellItem(item);
    }
    if (heroInfoPanel != nullptr)
        heroInfoPanel->Redraw();
    ShowIn(party, copy);
}

void CCampScreen::OnItemClicked(CItem* item, int32_t panelKind) {
    CInterface3D& root = *GetInterface();
    // The single gate for all clicks: the panel kind says where the item lies, the mode says where
    // it goes, and the moves below rely on this answer.
    if (!CanAccept(item, panelKind)) {
        root.PlayInterfaceSound(kRefuseSound, false);
        return;
    }
    CParty* party = GetParty();
    if (party == nullptr)
        return;
    CParty* spellShop = GetSpellShop();
    CParty* itemShop = GetItemShop();
    const bool shift = root.IsShiftDown();
    // A material under Shift goes one unit at a time, as long as the rules let it.
    auto toItemParts = [&](CParty& source, bool mark) {
        if (shift && IsMaterialItem(item)) {
            // The number of units is fixed before the loop, because the count of the entry falls
            // with each move.
            const int32_t units = std::max(item->count, 1);
            CItem* current = item;
            for (int32_t i = 0; i < units && current != nullptr && Holds(&source, current) &&
                                CanAccept(current, panelKind);
                 ++i) {
                // Must be read before the move, since moving the last unit can end the entry. A
                // stack of 3 moves at counts 3, 2 and 1; at 1 the next entry is null and the loop
                // stops. The rules are asked again for each unit, so it can also stop earlier.
                const bool last = current->count <= 1;
                CItem* next = last ? nullptr : current;
                if (MoveItemBetween(current, *GetBasket(ItemParts), source, 0, false, false, mark) == nullptr)
                    break;
                current = next;
            }
        } else {
            Move(item, *GetBasket(ItemParts), source, 0, false, mark);
        }
        // The finished item was built from the parts as they were before, so it no longer matches.
        ReleaseBuilt();
    };
    switch (static_cast<EPanelKind>(panelKind)) {
    case EPanelKind::Worn:
        TakeOff(item);
        return;
    case EPanelKind::PartyItems:
        switch (mode) {
        case ECampMode::Weapons:
        case ECampMode::Spells:
            // PutOn plays its own sound, hence the return instead of the break that leads to the
            // shared sound below.
            PutOn(item);
            return;
        case ECampMode::SpellTrade:
            Move(item, *GetBasket(SpellsToSell), *party, camp_rules::kTradeBasketCapacity, true, false);
            break;
        // Parts from the party go in without a mark and parts from the shop with one. Both lie in
        // the same basket, and the mark is how SendBack finds the owner later.
        case ECampMode::SpellConstruction:
            Move(item, *GetBasket(SpellParts), *party, 0, false, false);
            break;
        case ECampMode::ItemTrade:
            Move(item, *GetBasket(ItemsToSell), *party, camp_rules::kTradeBasketCapacity, true, false);
            break;
        case ECampMode::ItemConstruction:
            toItemParts(*party, false);
            break;
        case ECampMode::Repair:
            Move(item, *GetBasket(ToRepair), *party, camp_rules::kRepairBasketCapacity, true, false);
            break;
        case ECampMode::Exit:
            return;
        }
        root.PlayInterfaceSound(kPutOnSound, false);
        return;
    case EPanelKind::ShopSpells:
        if (spellShop == nullptr)
            return;
        // Bought goods need no mark: this basket holds only shop goods, so the basket itself tells
        // the owner.
        if (mode == ECampMode::SpellTrade)
            Move(item, *GetBasket(SpellsToBuy), *spellShop, camp_rules::kTradeBasketCapacity, true, false);
        else if (mode == ECampMode::SpellConstruction)
            Move(item, *GetBasket(SpellParts), *spellShop, 0, false, true);
        root.PlayInterfaceSound(kPutOnSound, false);
        return;
    case EPanelKind::ShopItems:
        if (itemShop == nullptr)
            return;
        if (mode == ECampMode::ItemTrade)
            Move(item, *GetBasket(ItemsToBuy), *itemShop, camp_rules::kTradeBasketCapacity, true, false);
        else if (mode == ECampMode::ItemConstruction)
            toItemParts(*itemShop, true);
        root.PlayInterfaceSound(kPutOnSound, false);
        return;
    case EPanelKind::SpellTrade:
    case EPanelKind::ItemTrade: {
        const bool spells = panelKind == Kind(EPanelKind::SpellTrade);
        CParty* toBuy = GetBasket(spells ? SpellsToBuy : ItemsToBuy);
        CParty* toSell = GetBasket(spells ? SpellsToSell : ItemsToSell);
        CParty* shop = spells ? spellShop : itemShop;
        // The basket that holds the item decides its way home: goods to buy return to the shop,
        // goods to sell to the party.
        CParty* target = Holds(toBuy, item) ? shop : party;
        CParty* source = Holds(toBuy, item) ? toBuy : toSell;
        if (target != nullptr && source != nullptr)
            Move(item, *target, *source, 0, true, false);
        break;
    }
    case EPanelKind::SpellConstructor: {
        CParty& parts = *GetBasket(SpellParts);
        // A rune can leave alone. A click on the prototype or on a whole spell empties the
        // constructor, because runes without a prototype build nothing.
        if (IsRuneItem(item))
            SendBack(item, parts, spellShop);
        else
            EmptyConstructor(parts, spellShop);
        break;
    }
    case EPanelKind::ItemConstructor: {
        CParty& parts = *GetBasket(ItemParts);
        if (IsSpellItem(item)) {
            SendBack(item, parts, itemShop);
        } else if (IsMaterialItem(item)) {
            SendBack(item, parts, itemShop);
            // Under Shift all other material goes too. The loop runs backwards and tests the index
            // again, because SendBack shortens the list.
            if (shift)
                for (size_t i = parts.items.size(); i-- > 0;)
                    if (i < parts.items.size() && IsMaterialItem(parts.items[i]))
                        SendBack(parts.items[i], parts, itemShop);
            // Without its material the item is gone, and so is the place of its spell.
            for (CItem* part : parts.items)
                if (IsSpellItem(part)) {
                    // The break has to follow at once: SendBack changes the list that this loop is
                    // walking, so its iterators can no longer be used.
                    SendBack(part, parts, itemShop);
                    break;
                }
        } else {
            // Here the instruction or a whole item was clicked, and the rest cannot be built
            // without it.
            EmptyConstructor(parts, itemShop);
        }
        ReleaseBuilt();
        break;
    }
    case EPanelKind::Repair:
        Move(item, *party, *GetBasket(ToRepair), 0, true, false);
        break;
    case EPanelKind::InfoPanel:
        return;
    }
    root.PlayInterfaceSound(kPutOffSound, false);
}

void CCampScreen::OnEmptyCellClicked(int32_t cellCode, int32_t /*panelKind*/) {
    // With automatic tabs switched off, a click on an empty cell does nothing.
    if (!CInventoryPanel::AutoTabsOn())
        return;
    const camp_rules::STabChoice choice = camp_rules::ChooseTabs(cellCode);
    // A negative tab means that the strip stays on the tab it shows.
    if (choice.partyTab >= 0 && partyStrip != nullptr)
        partyStrip->ShowTab(choice.partyTab);
    CInventoryPanel* shop = choice.shopPanelKind == Kind(EPanelKind::ShopItems)    ? shopItemsStrip
                            : choice.shopPanelKind == Kind(EPanelKind::ShopSpells) ? shopSpellsStrip
                                                                                    : nullptr;
    if (shop == nullptr)
        return;
    // A fixed tab goes before a range. With only a range, each click steps the shop strip through
    // the rangeCount tabs that start at rangeFirst.
    if (choice.shopTab >= 0)
        shop->ShowTab(choice.shopTab);
    else if (choice.rangeCount > 0)
        shop->CycleTab(choice.rangeFirst, choice.rangeCount);
}

// ---- Building ----

void CCampScreen::ReleaseBuilt() {
    // Each pointer owns the one reference that BuildSpell or BuildItem took. It is cleared before
    // the release so that the screen never points at a freed item, and calling this with nothing
    // built is harmless.
    for (CItem** held : {&builtItem, &builtSpell})
        if (*held != nullptr) {
            CItem* item = *held;
            *held = nullptr;
            item->Release();
        }
}

// Makes the spell anew from the parts in the basket. The parts stay there untouched; only Accept
// uses them up and puts the result in their place.
void CCampScreen::BuildSpell() {
    ReleaseBuilt();
    CParty* parts = GetBasket(SpellParts);
    if (parts == nullptr)
        return;
    const SSpellPrototype* prototype = nullptr;
    // If the basket holds more than one prototype, the last one found is used.
    for (const CItem* part : parts->items)
        if (const SSpellPrototype* found = camp_rules::GetPrototypeOf(part))
            prototype = found;
    CSpellConstructor* constructor = parts->GetSpellConstructor();
    if (prototype == nullptr || constructor == nullptr)
        return;
    constructor->SetManager(parts->GetSpellManager());
    if (constructor->BeginConstructSpell(prototype) == 0)
        return;
    for (const CItem* part : parts->items) {
        const auto* loot = dynamic_cast<const CItemLoot*>(part);
        const SSpellRune* rune = loot != nullptr && IsRuneItem(part) ? GetSpellDatabase().GetRune(loot->partIndex) : nullptr;
        if (rune == nullptr)
            continue;
        // A stack counts as that many runes, so 3 equal runes are added 3 times; a count below 1
        // still counts as one.
        for (int32_t n = 0; n < std::max(part->count, 1); ++n)
            if (constructor->AddRune(rune) == 0) {
                // One refused rune ends the whole attempt and no spell is offered, even if the
                // runes before it were taken.
                constructor->SetManager(nullptr);
                return;
            }
    }
    constructor->EndConstructSpell();
    CSpellContainer* container = constructor->GetContainer();
    CItem* made = container != nullptr ? MakeSpellItem(*parts, container->spell) : nullptr;
    constructor->SetManager(nullptr);
    if (made != nullptr) {
        // The screen's own reference, which ReleaseBuilt drops again.
        ++made->refCount;
        builtSpell = made;
    }
}

// Makes the item anew from one instruction, material of one sort and an optional spell. As with
// spells, the parts are left in the basket until Accept.
void CCampScreen::BuildItem() {
    ReleaseBuilt();
    CParty* parts = GetBasket(ItemParts);
    if (parts == nullptr)
        return;
    const CItem* instruction = nullptr;
    const CItem* spellItem = nullptr;
    int32_t materialPosition = -1;
    int64_t units = 0;
    for (const CItem* part : parts->items) {
        if (IsInstructionItem(part))
            instruction = part;
        else if (IsSpellItem(part))
            spellItem = part;
        else if (IsMaterialItem(part)) {
            // Two different materials build nothing. Separate stacks of the same one add up: 3 and
            // 2 make 5 units.
            if (materialPosition >= 0 && materialPosition != part->GetMaterialPosition())
                return;
            materialPosition = part->GetMaterialPosition();
            units += std::max(part->count, 1);
        }
    }
    const SItemPrototype* shape = camp_rules::GetInstructionShape(instruction);
    const SItemMaterial* material = GetItemDatabase().GetMaterial(materialPosition);
    // The amount must match exactly: a shape that needs 5 units is not built from 4 or from 6. The
    // material also has to be of the group the shape asks for, whatever the letter case.
    if (shape == nullptr || material == nullptr || units != static_cast<int64_t>(shape->materialUnits) ||
        !EqualsNoCase(shape->materialGroup, material->group))
        return;
    CItemConstructor* constructor = parts->GetItemConstructor();
    if (constructor == nullptr)
        return;
    constructor->SetManager(parts->GetItemManager());
    const auto* part = dynamic_cast<const CItemLoot*>(instruction);
    // Indexed by partKind, in the same order as kInstructionRecords; the range test below keeps
    // the index within the three entries.
    const ETypeID kinds[3] = {itemkind::kWeapon, itemkind::kArmor, itemkind::kQuickItem};
    if (part == nullptr || part->partKind < 0 || part->partKind > 2)
        return;
    CSpell* spell = nullptr;
    // The constructor gets a clone, so the spell item in the basket keeps its own spell as long as
    // the result is only offered.
    if (spellItem != nullptr && spellItem->GetSpell() != nullptr && parts->GetSpellManager() != nullptr)
        spell = spellItem->GetSpell()->Clone(*parts->GetSpellManager());
    // The steps run in this order and stop at the first refusal; without a spell the last one is
    // skipped. Cancelling then closes the half-made item so that the constructor can begin again.
    if (constructor->BeginCreateItem(kinds[part->partKind]) == 0 || constructor->SetShape(shape) == 0 ||
        constructor->SetMaterial(material) == 0 || (spell != nullptr && constructor->SetSpell(spell) == 0)) {
        constructor->CancelCreateItem();
        return;
    }
    CItem* made = constructor->EndCreateItem();
    if (made != nullptr) {
        ++made->refCount;
        builtItem = made;
    }
}

void CCampScreen::TakeSpellApart(CItem* spellItem) {
    CParty* parts = GetBasket(SpellParts);
    if (parts == nullptr || spellItem == nullptr || spellItem->GetSpell() == nullptr)
        return;
    const CSpell& spell = *spellItem->GetSpell();
    // Everything needed is copied out first, because the spell belongs to the item that is removed
    // below.
    const int32_t prototype = spell.GetSpellKind();
    std::vector<int32_t> runes;
    // Rune numbers start at 1 and a 0 ends the list, while part indices start at 0: the numbers 3,
    // 1, 0 give the runes 2 and 0.
    for (uint8_t number : spell.runeNumbers) {
        if (number == 0)
            break;
        runes.push_back(number - 1);
    }
    parts->RemoveItem(spellItem, true);
    Store(*parts, MakePart(*parts, kPrototypeRecord, prototype), 1);
    for (int32_t rune : runes)
        Store(*parts, MakePart(*parts, kRuneRecord, rune), 1);
}

// Undoes BuildItem: the item becomes one instruction, the full material units of its shape and, if
// it had one, its spell as a spell item.
void CCampScreen::TakeItemApart(CItem* item) {
    CParty* parts = GetBasket(ItemParts);
    if (parts == nullptr || item == nullptr)
        return;
    const int32_t itemKind = item->GetKind();
    const int32_t type = itemKind == itemkind::kWeapon ? 0 : itemKind == itemkind::kArmor ? 1 : 2;
    // The item's place among its prototypes becomes the part index of the instruction. Like the
    // units and the material text, it must be read before the item is removed.
    const int32_t shapeIndex = item->GetPrototypePosition();
    const SItemPrototype* shape = item->GetRecord();
    const SItemMaterial* material = GetItemDatabase().GetMaterial(item->GetMaterialPosition());
    const uint32_t units = shape != nullptr ? shape->materialUnits : 0;
    CItem* spellItem = nullptr;
    // Made now, while the item still owns the spell; it joins the basket only after the removal.
    if (item->GetSpell() != nullptr)
        spellItem = MakeSpellItem(*parts, *item->GetSpell());
    // An empty text stands for an item without a known material, and then no material is given
    // back.
    const std::string materialText = material != nullptr ? std::string(kMaterialRecord) + "." + material->name : "";
    parts->RemoveItem(item, true);
    Store(*parts, MakePart(*parts, kInstructionRecords[type], shapeIndex), 1);
    // The units come back as one stack, so a shape of 5 units returns a count of 5.
    if (!materialText.empty() && units > 0 && parts->GetItemManager() != nullptr)
        Store(*parts, parts->GetItemManager()->CreateItemFromText(materialText), static_cast<int32_t>(units));
    if (spellItem != nullptr)
        Store(*parts, spellItem, 1);
}

// ---- Accept and cancel ----

void CCampScreen::AcceptTrade(CParty& toBuy, CParty& toSell, CParty* shop, bool spells) {
    // Moves the goods of both baskets and lets the trader learn from what was sold. Money is not
    // touched here; Accept pays afterwards with the total it worked out before.
    CParty* party = GetParty();
    if (party == nullptr)
        return;
    // Backwards, because plain loot is removed from the list inside the loop.
    for (size_t i = toSell.items.size(); i-- > 0;) {
        CItem* item = toSell.items[i];
        if (item == nullptr)
            continue;
        // Sold goods are restored to full condition before they reach the shop, even when there is
        // no trader to learn from them.
        RestoreCondition(item);
        if (trader == nullptr)
            continue;
        // In the spell trade a whole spell or a prototype teaches the trader the prototype, and a
        // rune teaches the rune. The rest of the loop is for equipment only.
        if (spells) {
            if (IsSpellItem(item) && item->GetSpell() != nullptr)
                trader->spellKnowledge.AddSpellPrototype(item->GetSpell()->GetPrototype());
            else if (IsPrototypeItem(item))
                trader->spellKnowledge.AddSpellPrototype(camp_rules::GetPrototypeOf(item));
            else if (const auto* rune = dynamic_cast<const CItemLoot*>(item); rune != nullptr && IsRuneItem(item))
                trader->spellKnowledge.AddRune(GetSpellDatabase().GetRune(rune->partIndex));
            continue;
        }
        const SItemPrototype* record = item->GetRecord();
        // Whole equipment teaches through its own record, an instruction through the shape it
        // describes.
        if (item->GetKind() == itemkind::kWeapon)
            trader->itemKnowledge.AddWeaponInstruction(dynamic_cast<const SWeaponPrototype*>(record));
        else if (item->GetKind() == itemkind::kArmor)
            trader->itemKnowledge.AddArmorInstruction(dynamic_cast<const SArmorPrototype*>(record));
        else if (item->GetKind() == itemkind::kQuickItem && IsEquipmentItem(item))
            trader->itemKnowledge.AddQuickItemInstruction(dynamic_cast<const SQuickItemPrototype*>(record));
        else if (const SItemPrototype* shape = camp_rules::GetInstructionShape(item)) {
            // The shape arrives as the common base type, so its real type tells which kind of
            // instruction the trader learns.
            if (const auto* weapon = dynamic_cast<const SWeaponPrototype*>(shape))
                trader->itemKnowledge.AddWeaponInstruction(weapon);
            else if (const auto* armor = dynamic_cast<const SArmorPrototype*>(shape))
                trader->itemKnowledge.AddArmorInstruction(armor);
            else if (const auto* quick = dynamic_cast<const SQuickItemPrototype*>(shape))
                trader->itemKnowledge.AddQuickItemInstruction(quick);
        } else if (const auto* loot = dynamic_cast<const CItemLoot*>(item);
                   loot != nullptr && loot->lootType == SLootPrototype::kPlainLoot) {
            // Plain loot is worth its money, not a place on the trader's shelf.
            toSell.RemoveItem(item, true);
        }
    }
    // Without a shop the sold goods simply vanish; the party does not get them back.
    if (shop != nullptr)
        ShowIn(shop, MoveAllItems(*shop, toSell));
    else
        toSell.RemoveAllItems();
    ShowIn(party, MoveAllItems(*party, toBuy));
}

void CCampScreen::Accept() {
    // Brings the flags, the total and the deconstructing choice up to date before they are used,
    // as the baskets may have changed since the last count.
    ComputeTotals();
    if (!canAccept)
        return;
    CParty* party = GetParty();
    CPartyMember* member = GetCurrentMember();
    GetInterface()->PlayInterfaceSound(kBuySound, false);
    switch (mode) {
    case ECampMode::Weapons:
        // Accepting in this mode repairs what the current member wears and wields, and only where
        // items are traded and construction is not forbidden.
        if (itemTrade && !noConstruction && member != nullptr) {
            for (CItem* item : member->weapons)
                RestoreCondition(item);
            for (CItem* item : member->armor)
                RestoreCondition(item);
            // Worn armour has just changed its condition, so the member's armour figures are
            // worked out again.
            RebuildArmor(*member);
        }
        break;
    case ECampMode::Spells:
        if (skillsPanel != nullptr)
            skillsPanel->Commit(true, true);
        // Returns right after this, so raising skills never reaches the payment below.
        ComputeTotals();
        return;
    case ECampMode::SpellTrade:
        AcceptTrade(*GetBasket(SpellsToBuy), *GetBasket(SpellsToSell), GetSpellShop(), true);
        break;
    case ECampMode::ItemTrade:
        AcceptTrade(*GetBasket(ItemsToBuy), *GetBasket(ItemsToSell), GetItemShop(), false);
        break;
    case ECampMode::SpellConstruction:
    case ECampMode::ItemConstruction: {
        const bool spells = mode == ECampMode::SpellConstruction;
        CParty& parts = *GetBasket(spells ? SpellParts : ItemParts);
        CItem* whole = nullptr;
        for (CItem* part : parts.items)
            if (part != nullptr && (spells ? IsSpellItem(part) : IsEquipmentPart(part))) {
                whole = part;
                break;
            }
        // ComputeTotals decided whether the basket is taken apart or built; the whole item found
        // above is only used in the first case.
        if (deconstructing && whole != nullptr) {
            if (spells)
                TakeSpellApart(whole);
            else
                TakeItemApart(whole);
        } else if (CItem* built = spells ? builtSpell : builtItem) {
            // The parts are used up and the built item takes their place in the basket. It was
            // never an entry there itself, so emptying the list does not remove it.
            parts.RemoveAllItems();
            parts.AddItem(built, false, false);
        }
        // Must follow the add: until the basket has taken the built item, the screen's reference
        // is what keeps it alive.
        ReleaseBuilt();
        break;
    }
    case ECampMode::Repair: {
        CParty& basket = *GetBasket(ToRepair);
        for (CItem* item : basket.items)
            RestoreCondition(item);
        if (party != nullptr)
            ShowIn(party, MoveAllItems(*party, basket));
        break;
    }
    case ECampMode::Exit:
        return;
    }
    if (party != nullptr)
        party->money = camp_rules::Spend(party->money, total);
    ComputeTotals();
}

void CCampScreen::Cancel() {
    ComputeTotals();
    if (!canCancel)
        return;
    GetInterface()->PlayInterfaceSound(kRefuseSound, false);
    CParty* party = GetParty();
    switch (mode) {
    case ECampMode::Spells:
        // The first argument tells the two uses apart: Accept passes true to keep the raises,
        // Cancel and Exit pass false to drop them.
        if (skillsPanel != nullptr)
            skillsPanel->Commit(false, true);
        break;
    case ECampMode::SpellTrade:
        // Each trade basket has one owner: what was to be bought goes back to the shop, what was
        // to be sold to the party.
        ReturnBasket(*GetBasket(SpellsToBuy), GetSpellShop());
        ReturnBasket(*GetBasket(SpellsToSell), party);
        break;
    case ECampMode::ItemTrade:
        ReturnBasket(*GetBasket(ItemsToBuy), GetItemShop());
        ReturnBasket(*GetBasket(ItemsToSell), party);
        break;
    case ECampMode::SpellConstruction:
        // Parts can come from both owners, so each entry follows its own mark.
        EmptyConstructor(*GetBasket(SpellParts), GetSpellShop());
        break;
    case ECampMode::ItemConstruction:
        EmptyConstructor(*GetBasket(ItemParts), GetItemShop());
        break;
    case ECampMode::Repair:
        ReturnBasket(*GetBasket(ToRepair), party);
        break;
    case ECampMode::Weapons:
    case ECampMode::Exit:
        break;
    }
    // Whatever had been built came from parts that are no longer in the basket.
    ReleaseBuilt();
    ComputeTotals();
}

void CCampScreen::Exit() {
    // Leaving happens once; any further call ends here.
    if (left)
        return;
    if (skillsPanel != nullptr)
        skillsPanel->Commit(false, true);
    CParty* party = GetParty();
    // Everything in a basket goes back to where it came from before the baskets go.
    if (baskets[SpellsToBuy] != nullptr) {
        // The test of the first basket stands for all seven, so without baskets nothing is
        // returned. Goods for a shop that does not exist are dropped by ReturnBasket.
        ReturnBasket(*GetBasket(SpellsToBuy), GetSpellShop());
        ReturnBasket(*GetBasket(ItemsToBuy), GetItemShop());
        for (EBasket basket : {SpellsToSell, ItemsToSell, ToRepair})
            ReturnBasket(*GetBasket(basket), party);
        SendAllBack(*GetBasket(SpellParts), GetSpellShop());
        SendAllBack(*GetBasket(ItemParts), GetItemShop());
    }
    ReleaseBuilt();
    GetInterface()->PlayInterfaceSound(kLeaveSound, false);
    // Set before the screen closes, so that a call coming back here on the way out finds the work
    // done.
    left = true;
    // Keep this last: closing can end the screen, so no member should be used after it. Over the
    // hero screen only this screen closes; otherwise the party returns to the zone.
    if (openedOverHeroScreen)
        GetInterface()->CloseTopScreen(0);
    else
        CWorldAccess::ReturnToZone();
}

// ---- The full assortment ----

void CCampScreen::OnAssortmentCommand() {
    const CItemDatabase& database = GetItemDatabase();
    if (CParty* shop = GetItemShop()) {
        // The assortment replaces the stock instead of adding to it, so repeating the command does
        // not pile up goods.
        shop->RemoveAllItems();
        CItemManager* items = shop->GetItemManager();
        CItemConstructor* constructor = shop->GetItemConstructor();
        // Makes one item without a spell from a shape and a material and puts it in the shop. A
        // pair the constructor refuses is cancelled and left out, and the loops go on with the
        // next.
        auto build = [&](ETypeID madeKind, const SItemPrototype* shape, const SItemMaterial* material) {
            if (constructor == nullptr)
                return;
            constructor->SetManager(items);
            if (constructor->BeginCreateItem(madeKind) == 0 || constructor->SetShape(shape) == 0 ||
                constructor->SetMaterial(material) == 0) {
                constructor->CancelCreateItem();
                return;
            }
            Store(*shop, constructor->EndCreateItem(), 1);
        };
        for (int32_t w = 0; w < database.GetWeaponCount(); ++w) {
            const SWeaponPrototype* weapon = database.GetWeapon(w);
            // One stack of instructions for each weapon, then one finished weapon for each
            // material of its group: a weapon whose group has 3 materials adds up to 3 items.
            Store(*shop, MakePart(*shop, kInstructionRecords[0], w), kAssortmentInstructions);
            for (int32_t m = 0; m < database.GetMaterialCount(); ++m)
                if (EqualsNoCase(database.GetMaterial(m)->group, weapon->materialGroup))
                    build(itemkind::kWeapon, weapon, database.GetMaterial(m));
        }
        for (int32_t a = 0; a < database.GetArmorCount(); ++a) {
            const SArmorPrototype* armor = database.GetArmor(a);
            // Armour with this word in its name is left out altogether, both as an instruction and
            // as finished pieces. The search heeds letter case.
            if (armor->name.find("prototype") != std::string::npos)
                continue;
            Store(*shop, MakePart(*shop, kInstructionRecords[1], a), kAssortmentInstructions);
            for (int32_t m = 0; m < database.GetMaterialCount(); ++m)
                if (EqualsNoCase(database.GetMaterial(m)->group, armor->materialGroup))
                    build(itemkind::kArmor, armor, database.GetMaterial(m));
        }
        // Quick items come only as instructions, and only those with "wand" in their name.
        for (int32_t q = 0; q < database.GetQuickItemCount(); ++q)
            if (database.GetQuickItem(q)->name.find("wand") != std::string::npos)
                Store(*shop, MakePart(*shop, kInstructionRecords[2], q), kAssortmentInstructions);
        for (int32_t m = 0; m < database.GetMaterialCount(); ++m)
            if (items != nullptr)
                Store(*shop, items->CreateItemFromText(std::string(kMaterialRecord) + "." + database.GetMaterial(m)->name),
                      kAssortmentMaterials);
    }
    if (CParty* shop = GetSpellShop()) {
        shop->RemoveAllItems();
        const CSpellDatabase& spells = GetSpellDatabase();
        // Runes and prototypes are stocked as loose parts only, ten of each; no finished spells
        // are made.
        for (int32_t r = 0; r < spells.GetRuneCount(); ++r)
            Store(*shop, MakePart(*shop, kRuneRecord, r), kAssortmentSpellParts);
        for (int32_t p = 0; p < spells.GetPrototypeCount(); ++p)
            Store(*shop, MakePart(*shop, kPrototypeRecord, p), kAssortmentSpellParts);
    }
    Log(ELogChannel::Console) << "The shops hold the full assortment" << std::endl;
}
