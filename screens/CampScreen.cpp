/*
 * Runs the camp: a trader's shops, the constructors, repair, and the dressing and training of
 * heroes, one mode at a time. OnActivate pauses the server, reads the trader, then builds the
 * figures, the panels and display units of the heroes before it picks the first mode; OnClose
 * takes this down again. SwitchMode decides which panels are visible. While the camp is open,
 * drawing a frame runs ComputeTotals, which settles the cost and whether accept and cancel are
 * lit. Baskets hold the items of a pending deal, and camp_rules supplies prices and acceptance.
 */
#include "screens/CampScreen.h"

#include "audio/MusicSystem.h"
#include "client/WorldClient.h"
#include "app/LogChannel.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "models/AnimationDatabase.h"
#include "platform/TextContext.h"
#include "render/Visualizator3D.h"
#include "rules/PerkTable.h"
#include "screens/EquipmentPanel.h"
#include "screens/HeroInfoPanel.h"
#include "screens/InventoryPanel.h"
#include "screens/ItemConstructorPanel.h"
#include "screens/RepairPanel.h"
#include "screens/SkillsPanel.h"
#include "screens/SpellBarPanel.h"
#include "screens/SpellConstructorPanel.h"
#include "screens/TradePanel.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/WorldAccess.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InfoPanel.h"
#include "ui/ItemIcons.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

namespace tf = platform::textformat;
using namespace inventory_colours;

constexpr float kBase = 100.0f;
constexpr float kFigureLayer = 3.0f;
constexpr float kBackdropDepth = 100.0f;
constexpr uint32_t kBackdropColour = 0xFF16120Eu;
// Brightness of a button that is not chosen or cannot be used now; 1.0 is full.
constexpr float kGreyLevel = 0.5f;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr int32_t kEscape = 27;
constexpr int32_t kEnter = 13;
constexpr int32_t kBackspace = 8;
constexpr uint32_t kIdleAnimation = 33;
const char* const kDefaultTheme = "ruvev";
const char* const kSlotSound = "buttons\\camp\\slot.wav";
const char* const kMoveSound = "buttons\\camp\\move.wav";
const char* const kPutOnSound = "buttons\\camp\\put_on.wav";
const char* const kPutOffSound = "buttons\\camp\\put_off.wav";
const char* const kBuySound = "buttons\\camp\\buy.wav";
const char* const kRefuseSound = "buttons\\messbox\\cancel.wav";
const char* const kLeaveSound = "buttons\\globalmap\\transit.wav";

// The first rectangle is the hot spot and the figure's place, in pixels of the 800 x 600 screen;
// the second is the figure's picture in the texture. tip is the tooltip code, help the code of the
// text shown on the right while the pointer is over a mode button.
struct SSpotRow {
    int32_t left, top, right, bottom;
    int32_t u1, v1, u2, v2; // 0 width: no figure
    int32_t tip;
    int32_t help;
};
// Accept, cancel, the two turn spots, modes 0..6 and the exit.
constexpr SSpotRow kSpots[12] = {
    {12, 450, 52, 490, 165, 172, 205, 212, 20200, 0},   {148, 450, 188, 490, 165, 214, 205, 254, 20201, 0},
    {300, 470, 330, 500, 0, 0, 0, 0, 0, 0},             {470, 470, 500, 500, 0, 0, 0, 0, 0, 0},
    {620, 430, 660, 460, 2, 193, 42, 223, 20100, 105},  {620, 460, 660, 490, 2, 224, 42, 254, 20101, 106},
    {660, 460, 700, 490, 43, 224, 83, 254, 20105, 101}, {700, 460, 740, 490, 84, 224, 124, 254, 20106, 103},
    {660, 430, 700, 460, 43, 193, 83, 223, 20102, 100}, {700, 430, 740, 460, 84, 193, 124, 223, 20103, 102},
    {740, 430, 780, 460, 125, 193, 165, 223, 20104, 104}, {740, 460, 780, 490, 125, 224, 165, 254, 20107, 107},
};
// Figures of the screen, in the order of the spots that have one.
constexpr size_t kAcceptFigure = 0;
constexpr size_t kCancelFigure = 1;
constexpr size_t kFirstModeFigure = 2;
// The two turn spots have no figure, so from the modes on a figure's index is its row in kSpots
// less 2: the exit is row 11 and figure 9.
constexpr size_t kExitFigure = 9;

// Indexed by ECampMode 0..6. A key without a text is shown itself as the mode's name.
constexpr std::array<const char*, 7> kModeTexts{"mode_weapons",  "mode_spells",     "mode_spelltrade",
                                                "mode_spellconstr", "mode_itemtrade", "mode_itemconstr",
                                                "mode_itemrepair"};
// In ECampMode order too, without the exit, for which GetTutorialSection returns null.
constexpr std::array<const char*, 7> kTutorials{"camp_weapons",    "camp_skills",      "camp_spell_trade",
                                                "camp_spell_constr", "camp_item_trade", "camp_item_constr",
                                                "camp_repair"};

bool IsWeaponOrArmor(const CItem* item) {
    return item != nullptr && (item->GetKind() == itemkind::kWeapon || item->GetKind() == itemkind::kArmor);
}

bool IsEquipmentPart(const CItem* item) {
    return IsWeaponOrArmor(item) || (item != nullptr && item->GetKind() == itemkind::kQuickItem);
}

// An item without an icon state counts as not taken from the shop. ComputeTotals adds the buying
// price to construction parts that are marked.
bool Marked(const CItem* item) {
    const CItemIconState* state = item != nullptr ? CItemIconState::Find(*item) : nullptr;
    return state != nullptr && state->takenFromShop != 0;
}

// Null entries are skipped, and the first match in list order wins.
CItem* FirstOf(const CParty& list, bool (*test)(const CItem*)) {
    for (CItem* item : list.items)
        if (item != nullptr && test(item))
            return item;
    return nullptr;
}

} // namespace

CCampScreen::CCampScreen(CInterface3D& root, bool overHeroScreen, CWorldClient& world)
    : CInventoryScreen(root, world), openedOverHeroScreen(overHeroScreen) {}

CCampScreen::~CCampScreen() {
    // OnClose releases the constructors' results as well; this covers a screen destroyed without
    // being closed.
    ReleaseBuilt();
}

CParty* CCampScreen::GetParty() const {
    // An override, when set, takes the place of the party of the running world.
    return partyOverride != nullptr ? partyOverride : CWorldAccess::GetParty();
}

// Null while there is no trader. Otherwise the list lies inside the trader's record, so the shop
// panels work on the record itself and not on a copy.
CParty* CCampScreen::GetItemShop() const {
    return trader != nullptr ? &trader->itemStock : nullptr;
}

CParty* CCampScreen::GetSpellShop() const {
    return trader != nullptr ? &trader->spellStock : nullptr;
}

// ---- Activation ----

bool CCampScreen::ReadTrader() {
    // All is reset first, so that a second activation keeps no shop or factors from an earlier
    // trader.
    spellTrade = false;
    itemTrade = false;
    trader = nullptr;
    factors.fill(0.0f);
    const CParty* party = GetParty();
    const float stage = party != nullptr ? party->values.Get("constr.current") : 0.0f;
    int32_t stageKey = 0;
    // A key with a record opens that trader's shops, and a key without one returns false, which
    // sends the player back. A positive stage that gives no key, such as 0.5, is logged and the
    // camp opens without a trader; a stage of 0 does the same silently.
    if (stage > 0.0f && camp_rules::ParseTraderStage(stage, stageKey)) {
        trader = GetCampaignProfile().FindPlayerRecord(stageKey);
        if (trader == nullptr) {
            Log(ELogChannel::Console) << "The camp has no trader of stage " << stageKey << "; back to the zone"
                                      << std::endl;
            return false;
        }
        spellTrade = trader->spellTrade != 0;
        itemTrade = trader->itemTrade != 0;
        factors = trader->priceFactors;
    } else if (stage > 0.0f) {
        Log(ELogChannel::Console) << "The camp stage " << stage << " names no trader" << std::endl;
    }
    // A switch is on at exactly 1; other values count as off.
    auto value = [party](const char* name) { return party != nullptr && party->values.Get(name) == 1.0f; };
    noConstruction = value("i.noconstr");
    // The off value is read before the on value, so when both are 1 and there is a trader, the
    // trade ends up on.
    if (value("i.offspellconstr"))
        spellTrade = false;
    // A trade cannot be switched on without a trader to hold its shop.
    if (value("i.onspellconstr") && trader != nullptr)
        spellTrade = true;
    if (value("i.offitemconstr"))
        itemTrade = false;
    if (value("i.onitemconstr") && trader != nullptr)
        itemTrade = true;
    return true;
}

// Figures are added in the order of kSpots, and the figure constants rely on that. The backdrop
// has to come after them, or each index would be off by one.
void CCampScreen::BuildScreenFigures() {
    RemoveAllTextures();
    AddTexture("campinfo", 3);
    RemoveAllHotSpots();
    RemoveAllFigures();
    for (const SSpotRow& row : kSpots) {
        AddHotSpot().SetRect(row.left, row.top, row.right, row.bottom);
        if (row.u1 == row.u2)
            continue;
        if (CI3DFigure* figure = AddFigure(nullptr))
            figure->SetQuad(kFigureLayer, kBase, static_cast<float>(row.left), static_cast<float>(row.top),
                            static_cast<float>(row.right), static_cast<float>(row.bottom), static_cast<float>(row.u1),
                            static_cast<float>(row.v1), static_cast<float>(row.u2), static_cast<float>(row.v2));
    }
    const auto& shapes = GetFigures();
    if (shapes.size() > kExitFigure)
        std::fill(std::begin(shapes[kExitFigure]->colour), std::end(shapes[kExitFigure]->colour), kGreyLevel);
    // Behind everything: the camp hides the zone it was opened over.
    if (CI3DFigure* backdrop = AddFigure(nullptr)) {
        backdrop->SetTexture(nullptr);
        backdrop->SetUntextured(kBackdropColour);
        backdrop->SetQuad(kBackdropDepth, kBase, 0, 0, 800, 600, 0, 0, 1, 1);
    }
    CreateSlotsPanel();
    RemoveAllSurfaces();
    moneySurface = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 0, 400, 200, 500,
                                                            CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    titleSurface = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 600, 400, 800, 430,
                                                            CI3DSurface::kTransparent | CI3DSurface::kActive, true));
}

// ReadTrader must have run, because spellTrade and itemTrade decide which shop panels are made.
// This is why the other methods test their panel pointers for null before using them.
void CCampScreen::BuildPanels() {
    // The baskets come first, since the trade, constructor and repair panels are handed pointers
    // to them.
    for (auto& basket : baskets) {
        basket = std::make_unique<CParty>();
        basket->Create();
    }
    CParty* party = GetParty();
    rightInfo = &MakeControl<CInfoPanel>(*this, static_cast<int32_t>(EPanelKind::InfoPanel));
    rightInfo->Create(600, 100);
    heroInfoPanel = &MakeControl<CHeroInfoPanel>(*this);
    heroInfoPanel->Create(party);
    leftInfo = &MakeControl<CInfoPanel>(*this, static_cast<int32_t>(EPanelKind::InfoPanel));
    leftInfo->Create(0, 100);
    partyStrip = &MakeControl<CInventoryPanel>(*this, static_cast<int32_t>(EPanelKind::PartyItems));
    partyStrip->Create(party, false);
    equipmentPanel = &MakeControl<CEquipmentPanel>(*this);
    equipmentPanel->Create(true);
    spellBar = &MakeControl<CSpellBarPanel>(*this);
    spellBar->Create(true);
    skillsPanel = &MakeControl<CSkillsPanel>(*this);
    skillsPanel->Create(party);
    if (spellTrade) {
        shopSpellsStrip = &MakeControl<CInventoryPanel>(*this, static_cast<int32_t>(EPanelKind::ShopSpells));
        shopSpellsStrip->Create(GetSpellShop(), true);
        shopSpellsStrip->SetTabSet(1);
        shopSpellsStrip->SetPriceKind(static_cast<int32_t>(EPriceKind::SpellBought));
        spellTradePanel = &MakeControl<CTradePanel>(*this, static_cast<int32_t>(EPanelKind::SpellTrade));
        spellTradePanel->Create(GetBasket(SpellsToBuy), GetBasket(SpellsToSell), true, false);
        spellConstructor = &MakeControl<CSpellConstructorPanel>(*this);
        spellConstructor->Create(GetBasket(SpellParts));
    }
    if (itemTrade) {
        shopItemsStrip = &MakeControl<CInventoryPanel>(*this, static_cast<int32_t>(EPanelKind::ShopItems));
        shopItemsStrip->Create(GetItemShop(), true);
        shopItemsStrip->SetTabSet(2);
        shopItemsStrip->SetPriceKind(static_cast<int32_t>(EPriceKind::ItemBought));
        itemTradePanel = &MakeControl<CTradePanel>(*this, static_cast<int32_t>(EPanelKind::ItemTrade));
        itemTradePanel->Create(GetBasket(ItemsToBuy), GetBasket(ItemsToSell), false, false);
        itemConstructor = &MakeControl<CItemConstructorPanel>(*this);
        itemConstructor->Create(GetBasket(ItemParts));
        repairPanel = &MakeControl<CRepairPanel>(*this);
        repairPanel->Create(GetBasket(ToRepair));
    }
}

// Goes by the kind code of the member's prototype, and without an object manager nobody counts as
// human. StepMember and MakeHeroUnits pass over members who fail this test.
bool CCampScreen::IsHuman(int32_t index) const {
    const CParty* party = GetParty();
    if (party == nullptr || index < 0 || static_cast<size_t>(index) >= party->members.size())
        return false;
    const CMapObjectManager* manager = GetResources().GetMapObjectManager();
    const std::string& prototype = party->members[static_cast<size_t>(index)].prototypeName;
    return manager != nullptr && manager->GetKindCode(prototype) == CMapObjectManager::kHumanoidKind;
}

// Gives human members a second unit for display, created from a copy of the member under a raised
// key. heroUnits and heroKeys run parallel to the party's members; null and -1 mark a member
// without such a unit, and OnClose removes the others by key. A member whose unit cannot be made
// can still be chosen, just without a figure.
void CCampScreen::MakeHeroUnits() {
    const CParty* party = GetParty();
    heroUnits.assign(party != nullptr ? party->members.size() : 0, nullptr);
    heroKeys.assign(heroUnits.size(), -1);
    if (party == nullptr)
        return;
    CWorldClient& world = GetResources();
    CMapObjectManager* manager = world.GetMapObjectManager();
    for (size_t i = 0; i < party->members.size(); ++i) {
        if (!IsHuman(static_cast<int32_t>(i)) || manager == nullptr)
            continue;
        CPartyMember copy = party->members[i];
        // Added in 64 bits, so a key near the int32 limit is recognised as too large instead of
        // overflowing.
        const int64_t raised = static_cast<int64_t>(copy.unitKey) + kHeroKeyOffset;
        // The camp's copy needs a key no object of the zone uses.
        if (copy.unitKey < 0 || raised > INT32_MAX || manager->FindInstant(static_cast<int32_t>(raised)) != nullptr ||
            world.FindObject(static_cast<int32_t>(raised)) != nullptr) {
            Log(ELogChannel::Console) << "The camp cannot show hero " << copy.name << ": key " << raised
                                      << " is taken" << std::endl;
            continue;
        }
        copy.unitKey = static_cast<int32_t>(raised);
        if (world.AddMemberObjects(std::span(&copy, 1), true) != 1)
            continue;
        CUnit* unit = CWorldAccess::GetUnit(copy.unitKey);
        if (unit == nullptr)
            continue;
        heroUnits[i] = unit;
        heroKeys[i] = copy.unitKey;
        if (const SAnimationEntry* idle = unit->CObject3D::FindAnimationEntry(kIdleAnimation))
            unit->SetAnimation(0, idle->name);
        if (CUnitSpecific* companion = unit->GetUnitSpecific()) {
            companion->SelectWeapon(-1);
            companion->RefreshEquipment();
        }
        unit->UpdateHealthFromStats(party->members[i].stats);
        if (CUnitSpecific* companion = unit->GetUnitSpecific())
            companion->RefreshWounds();
        RebuildArmor(GetParty()->members[i]);
    }
}

// Works when the record's restockPending is set and clears it afterwards, so the stock is kept
// until the flag is set again. The lowest and highest skill among the members, per skill group,
// must reach the trader before the two restock calls.
void CCampScreen::RestockTrader() {
    const CParty* party = GetParty();
    if (trader == nullptr || trader->restockPending == 0 || party == nullptr)
        return;
    constexpr size_t kGroups = CConstructorKnowledge::kSkillGroups;
    std::array<float, kGroups> lowest;
    std::array<float, kGroups> highest;
    // Both ends start far outside the skills, so the first member replaces them: members with 12
    // and 30 give the range 12 to 30.
    lowest.fill(1e20f);
    highest.fill(-1e20f);
    const CPerkTable& perks = GetPerkTable();
    for (const CPartyMember& member : party->members)
        for (size_t s = 0; s < kGroups; ++s) {
            const float skill = member.stats.GetSkill(perks, static_cast<int32_t>(s));
            lowest[s] = std::min(lowest[s], skill);
            highest[s] = std::max(highest[s], skill);
        }
    trader->SetSkillRanges(lowest, highest);
    trader->RestockSpells();
    trader->RestockItems();
    trader->restockPending = 0;
}

void CCampScreen::StartMusic() {
    CMusicSystem* music = GetResources().GetMusic();
    if (music == nullptr)
        return;
    const SZoneRecord* zone = GetMapList().FindZone(CWorldAccess::GetPartyZone());
    // The theme follows the island of the party's zone; an unknown zone, or one without an island,
    // gets the default.
    music->PlayConstructor(zone != nullptr && !zone->island.empty() ? zone->island : kDefaultTheme);
}

void CCampScreen::OnActivate() {
    left = false;
    CWorldAccess::SetServerPaused(1);
    // Without a party, or with a stage whose record is missing: straight back to the zone.
    if (GetParty() == nullptr || !ReadTrader()) {
        left = true;
        CWorldAccess::ReturnToZone();
        return;
    }
    // This order matters: the panels need the trades that ReadTrader found, and choosing the first
    // member needs both the hero panel and the display units.
    BuildScreenFigures();
    BuildPanels();
    MakeHeroUnits();
    // From -1 a step of +1 begins at member 0, so the first human in the party is chosen.
    currentIndex = -1;
    if (!StepMember(1)) {
        Log(ELogChannel::Console) << "ERROR: no human personages in the party; leaving the camp" << std::endl;
        Exit();
        return;
    }
    if (CTextManager* texts = GetResources().GetTexts())
        for (size_t i = 0; i < kModeTexts.size(); ++i)
            if (!texts->GetString(kModeTexts[i], modeNames[i]))
                modeNames[i] = kModeTexts[i];
    modeNames[7] = "quit";
    // The mode is set before SwitchMode is called, so the wanted mode equals the current one and
    // no switching sound plays on opening.
    mode = itemTrade ? ECampMode::ItemTrade : spellTrade ? ECampMode::SpellTrade : ECampMode::Weapons;
    SwitchMode(mode);
    RestockTrader();
    StartMusic();
}

void CCampScreen::OnClose() {
    CWorldAccess::SetServerPaused(0);
    if (const CParty* party = GetParty()) {
        // Removal goes by key. The copies are given the raised keys of the display units, so the
        // members' own units are not the ones removed.
        std::vector<CPartyMember> shown;
        for (size_t i = 0; i < heroKeys.size() && i < party->members.size(); ++i)
            if (heroKeys[i] >= 0) {
                shown.push_back(party->members[i]);
                shown.back().unitKey = heroKeys[i];
            }
        if (!shown.empty())
            GetResources().RemoveMemberObjects(shown);
    }
    heroUnits.clear();
    heroKeys.clear();
    ReleaseBuilt();
    // The info panels let go of their items before the baskets, which may hold some of those
    // items, are destroyed.
    if (rightInfo != nullptr)
        rightInfo->ShowItem(nullptr);
    if (leftInfo != nullptr)
        leftInfo->ShowItem(nullptr);
    for (auto& basket : baskets)
        if (basket != nullptr)
            basket->Destroy();
    CInventoryScreen::OnClose();
}

// ---- Members ----

bool CCampScreen::StepMember(int32_t direction) {
    const CParty* party = GetParty();
    const int32_t count = party != nullptr ? static_cast<int32_t>(party->members.size()) : 0;
    if (count == 0)
        return false;
    int32_t index = currentIndex;
    for (int32_t step = 0; step <= count; ++step) {
        // Walks the party as a ring. With 3 members, +1 leads from 2 to 0 and -1 from 0 to 2;
        // adding count keeps the remainder from being negative.
        index = ((index + direction) % count + count) % count;
        // A lone human is met again after a full round. Nothing is chosen anew then, but the step
        // still counts as a success.
        if (IsHuman(index)) {
            if (index != currentIndex)
                ChooseMember(index);
            return true;
        }
    }
    return false;
}

void CCampScreen::NextMember() {
    StepMember(1);
}

void CCampScreen::PreviousMember() {
    StepMember(-1);
}

void CCampScreen::ChooseMember(int32_t index) {
    currentIndex = index;
    const CPartyMember* member = GetCurrentMember();
    if (member == nullptr)
        return;
    // The name is looked for in order: the display unit's, the member's own, then the text entry
    // made of "pers " and the prototype name. If that fails as well, it is empty.
    std::string name;
    if (CUnit* unit = GetMemberUnit(index))
        name = unit->unitName;
    if (name.empty())
        name = member->name;
    if (name.empty())
        if (CTextManager* texts = GetResources().GetTexts(); texts == nullptr || !texts->GetString("pers " + member->prototypeName, name))
            name.clear();
    if (heroInfoPanel != nullptr)
        heroInfoPanel->SetMember(index, name);
    if (skillsPanel != nullptr)
        skillsPanel->SelectMember(index);
    // Dresses the chosen member's unit and, through OnStatsChanged, updates its health and redraws
    // the hero panel.
    OnEquipmentChanged();
}

// Null for an index outside the list and for a member without a display unit, so callers have to
// test the result.
CUnit* CCampScreen::GetMemberUnit(int32_t memberIndex) {
    return memberIndex >= 0 && static_cast<size_t>(memberIndex) < heroUnits.size()
               ? heroUnits[static_cast<size_t>(memberIndex)]
               : nullptr;
}

// Points into the party's member list. Ask for it again after a change to the party instead of
// keeping it.
CPartyMember* CCampScreen::GetCurrentMember() {
    CParty* party = GetParty();
    if (party == nullptr || currentIndex < 0 || static_cast<size_t>(currentIndex) >= party->members.size())
        return nullptr;
    return &party->members[static_cast<size_t>(currentIndex)];
}

void CCampScreen::OnEquipmentChanged() {
    CPartyMember* member = GetCurrentMember();
    CUnit* unit = GetMemberUnit(currentIndex);
    if (member != nullptr && unit != nullptr) {
        // The slots are emptied and the member's weapons added again, so the unit matches the list
        // whatever it carried before. The weapon choice is applied afterwards, when the weapons
        // are in place.
        for (int32_t slot = 0; slot < static_cast<int32_t>(CParty::kMaxWeapons); ++slot)
            unit->RemoveWeapon(slot);
        for (CItem* weapon : member->weapons)
            if (weapon != nullptr)
                unit->AddWeapon(weapon);
        unit->RefreshEquipment();
        if (CUnitSpecific* companion = unit->GetUnitSpecific()) {
            companion->SelectWeapon(member->weaponChoice);
            companion->RefreshEquipment();
        }
    }
    OnStatsChanged();
}

void CCampScreen::OnStatsChanged() {
    CPartyMember* member = GetCurrentMember();
    if (CUnit* unit = GetMemberUnit(currentIndex); unit != nullptr && member != nullptr) {
        unit->UpdateHealthFromStats(member->stats);
        if (CUnitSpecific* companion = unit->GetUnitSpecific())
            companion->RefreshWounds();
    }
    if (heroInfoPanel != nullptr)
        heroInfoPanel->Redraw();
}

// Skill and mana are maximised separately and may come from different members: one with 40 and 20
// and another with 10 and 80 give 40 and 80. Members who are not human count too.
void CCampScreen::GetPartyMaxima(int32_t school, int32_t& skill, int32_t& mana) {
    skill = 0;
    mana = 0;
    const CParty* party = GetParty();
    if (party == nullptr)
        return;
    const CPerkTable& perks = GetPerkTable();
    // The first member's figures are taken as they are, so values that are all below 0 do not come
    // out as 0.
    bool first = true;
    for (const CPartyMember& member : party->members) {
        const int32_t memberSkill =
            camp_rules::ClampToInt32(std::nearbyint(static_cast<double>(member.stats.GetSkill(perks, school))));
        const int32_t memberMana = camp_rules::ClampToInt32(static_cast<double>(member.stats.GetMaxMana(perks)) /
                                                            static_cast<double>(member.stats.GetManaCostFactor()));
        skill = first ? memberSkill : std::max(skill, memberSkill);
        mana = first ? memberMana : std::max(mana, memberMana);
        first = false;
    }
}

int32_t CCampScreen::GetPrice(CItem* item, int32_t priceKind) {
    return camp_rules::GetItemPrice(item, priceKind, factors);
}

bool CCampScreen::CanAccept(CItem* item, int32_t panelKind) {
    camp_rules::SAcceptState state;
    state.mode = mode;
    state.member = GetCurrentMember();
    // The spans look straight into the baskets and are used just during this call. A missing
    // basket leaves its span empty.
    if (const CParty* parts = GetBasket(SpellParts))
        state.spellParts = parts->items;
    if (const CParty* parts = GetBasket(ItemParts))
        state.itemParts = parts->items;
    state.builtItem = builtItem;
    state.partyMaxima = [this](int32_t school, int32_t& skill, int32_t& mana) { GetPartyMaxima(school, skill, mana); };
    return camp_rules::CanAccept(state, item, panelKind);
}

// ---- Modes ----

bool CCampScreen::IsModeAvailable(ECampMode wanted) const {
    // A constructor needs its trade too, because BuildPanels makes it along with the trade's
    // panels. noConstruction shuts both constructors but leaves trading and repair open.
    switch (wanted) {
    case ECampMode::Weapons:
    case ECampMode::Spells:
    case ECampMode::Exit:
        return true;
    case ECampMode::SpellTrade:
        return spellTrade;
    case ECampMode::SpellConstruction:
        return spellTrade && !noConstruction;
    case ECampMode::ItemTrade:
    case ECampMode::Repair:
        return itemTrade;
    case ECampMode::ItemConstruction:
        return itemTrade && !noConstruction;
    }
    return false;
}

void CCampScreen::SwitchMode(ECampMode wanted) {
    if (wanted == ECampMode::Exit) {
        Exit();
        return;
    }
    // A mode the camp lacks falls back to the current one, which is then set up again without a
    // sound.
    if (!IsModeAvailable(wanted))
        wanted = mode;
    // These panels are all hidden first because several modes share some of them. The party strip
    // and the right info panel are not in the list and stay as they are.
    for (CInterfaceWindow* panel :
         std::initializer_list<CInterfaceWindow*>{equipmentPanel, spellBar, skillsPanel, heroInfoPanel, leftInfo,
                                                  spellTradePanel, spellConstructor, shopSpellsStrip, itemTradePanel,
                                                  itemConstructor, repairPanel, shopItemsStrip})
        if (panel != nullptr)
            panel->Show(false, false);
    // Prices on the party strip are switched off here and come back in the two trade modes, each
    // with its own selling kind.
    if (partyStrip != nullptr)
        partyStrip->SetPriceKind(static_cast<int32_t>(EPriceKind::None));
    auto show = [](CInterfaceWindow* panel) {
        if (panel != nullptr)
            panel->Show(true, true);
    };
    switch (wanted) {
    case ECampMode::Weapons:
        show(heroInfoPanel);
        show(equipmentPanel);
        break;
    case ECampMode::Spells:
        show(heroInfoPanel);
        show(spellBar);
        show(skillsPanel);
        break;
    case ECampMode::SpellTrade:
        show(leftInfo);
        ShowLeftHelp(101);
        show(spellTradePanel);
        show(shopSpellsStrip);
        if (partyStrip != nullptr)
            partyStrip->SetPriceKind(static_cast<int32_t>(EPriceKind::SpellSold));
        break;
    case ECampMode::SpellConstruction:
        // No help is requested for this mode here: ComputeTotals shows it while the basket is
        // empty, and shows the spell in question once the parts give one. Item construction works
        // the same way.
        show(leftInfo);
        show(spellConstructor);
        show(shopSpellsStrip);
        break;
    case ECampMode::ItemTrade:
        show(leftInfo);
        ShowLeftHelp(100);
        show(itemTradePanel);
        show(shopItemsStrip);
        if (partyStrip != nullptr)
            partyStrip->SetPriceKind(static_cast<int32_t>(EPriceKind::ItemSold));
        break;
    case ECampMode::ItemConstruction:
        show(leftInfo);
        show(itemConstructor);
        show(shopItemsStrip);
        break;
    case ECampMode::Repair:
        show(leftInfo);
        ShowLeftHelp(104);
        show(repairPanel);
        show(shopItemsStrip);
        break;
    case ECampMode::Exit:
        break;
    }
    if (wanted != mode)
        GetInterface()->PlayInterfaceSound(kSlotSound, false);
    mode = wanted;
    if (heroInfoPanel != nullptr)
        heroInfoPanel->SetMode(static_cast<int32_t>(mode));
    if (skillsPanel != nullptr)
        skillsPanel->SelectMember(currentIndex);
    ShowModeName();
    PlaceAcceptCancel();
    const auto& shapes = GetFigures();
    // m is the ECampMode value; the figure is found by adding 2 and the hot spot by adding
    // kFirstModeSpot. The exit, m = 7, is shown in each mode.
    for (int32_t m = 0; m < 8; ++m) {
        const size_t at = kFirstModeFigure + static_cast<size_t>(m);
        if (at >= shapes.size())
            continue;
        const float level = m == static_cast<int32_t>(mode) ? 1.0f : kGreyLevel;
        std::fill(std::begin(shapes[at]->colour), std::end(shapes[at]->colour), level);
        // The buttons of modes the camp does not offer are not shown at all.
        shapes[at]->visible = m == 7 || IsModeAvailable(static_cast<ECampMode>(m)) ? 1 : 0;
        CHotSpot& spot = GetHotSpot(static_cast<size_t>(kFirstModeSpot + m));
        if (shapes[at]->visible != 0)
            spot.SetTooltip(kSpots[kFirstModeSpot + m].tip, 1, 0);
        else
            spot.SetTooltipText("", 0, 0);
    }
    GetInterface()->ShowTutorial(false);
}

void CCampScreen::ShowLeftHelp(int32_t code) {
    // The help is written once: the totals ask for it every frame.
    if (leftInfo == nullptr || leftHelp == code)
        return;
    leftInfo->ShowCampHelp(code);
    leftHelp = code;
}

void CCampScreen::ShowLeftItem(CItem* item) {
    if (leftInfo == nullptr)
        return;
    leftInfo->ShowItem(item);
    // The item has replaced the help, so the next ShowLeftHelp must write again even when it
    // brings the same code as before.
    leftHelp = 0;
}

void CCampScreen::ShowModeName() {
    if (titleSurface == nullptr)
        return;
    titleSurface->Clear();
    titleSurface->DrawText(modeNames[static_cast<size_t>(mode)], {0, 10, 200, 30}, 0, kWhite, tf::kCenter, true);
}

void CCampScreen::PlaceAcceptCancel() {
    // In the weapons mode the accept button repairs what the shown hero wears, so it needs the
    // item trade and construction allowed, the same test as in ComputeTotals.
    const bool shown = mode != ECampMode::Weapons || (itemTrade && !noConstruction);
    const auto& shapes = GetFigures();
    // i serves as figure index and as hot spot index, which agree for the first two rows of
    // kSpots.
    for (size_t i : {kAcceptFigure, kCancelFigure}) {
        if (i < shapes.size())
            shapes[i]->visible = shown ? 1 : 0;
        CHotSpot& spot = GetHotSpot(i);
        if (shown) {
            spot.SetRect(kSpots[i].left, kSpots[i].top, kSpots[i].right, kSpots[i].bottom);
            spot.SetTooltip(kSpots[i].tip, 1, 0);
        } else {
            // Hiding the figure does not affect its hot spot, so the rectangle is emptied as well.
            spot.SetRect(0, 0, 0, 0);
            spot.SetTooltipText("", 0, 0);
        }
    }
}

const char* CCampScreen::GetTutorialSection() {
    const auto at = static_cast<size_t>(mode);
    return at < kTutorials.size() ? kTutorials[at] : nullptr;
}

// ---- Totals ----

void CCampScreen::ComputeTotals() {
    // Works out the pending deal afresh: total is positive when the party pays and negative when
    // it earns. canAccept and canCancel light the two buttons, and an empty actionLabel keeps
    // DrawTexts from printing a cost. In the construction modes this also builds the result and
    // shows it on the left, so a call does more than add up prices.
    total = 0;
    canAccept = false;
    canCancel = false;
    deconstructing = false;
    actionLabel.clear();
    const CParty* party = GetParty();
    CPartyMember* member = GetCurrentMember();
    auto sumOf = [this](const CParty* list, int32_t priceKind) -> int64_t {
        return list != nullptr ? camp_rules::PriceTotal(list->items, priceKind, factors) : 0;
    };
    switch (mode) {
    case ECampMode::Weapons:
        if (itemTrade && !noConstruction && member != nullptr) {
            // Weapons and armour of the shown member are summed at their repair price. When
            // nothing is worn down, total stays 0 and there is nothing to accept.
            for (const auto* list : {&member->weapons, &member->armor})
                for (CItem* item : *list)
                    if (item != nullptr)
                        total += GetPrice(item, static_cast<int32_t>(EPriceKind::Repair));
            canAccept = total > 0;
            actionLabel = "camp_repair_all";
        }
        break;
    case ECampMode::Spells:
        // The cost here is experience and not money, which is why the money test at the end skips
        // this mode.
        if (skillsPanel != nullptr && skillsPanel->HasChanges()) {
            canAccept = true;
            canCancel = true;
            total = skillsPanel->GetPendingCost();
            actionLabel = "camp_level_up";
        }
        break;
    case ECampMode::SpellTrade:
    case ECampMode::ItemTrade: {
        const bool spells = mode == ECampMode::SpellTrade;
        const CParty* toBuy = GetBasket(spells ? SpellsToBuy : ItemsToBuy);
        const CParty* toSell = GetBasket(spells ? SpellsToSell : ItemsToSell);
        if ((toBuy != nullptr && !toBuy->items.empty()) || (toSell != nullptr && !toSell->items.empty())) {
            actionLabel = spells ? "camp_spell_trade" : "camp_item_trade";
            canAccept = true;
            canCancel = true;
            // Purchases less sales: buying for 120 and selling for 150 gives -30, so the party
            // earns 30.
            total = sumOf(toBuy, static_cast<int32_t>(spells ? EPriceKind::SpellBought : EPriceKind::ItemBought)) -
                    sumOf(toSell, static_cast<int32_t>(spells ? EPriceKind::SpellSold : EPriceKind::ItemSold));
        }
        break;
    }
    case ECampMode::SpellConstruction:
    case ECampMode::ItemConstruction: {
        const bool spells = mode == ECampMode::SpellConstruction;
        const CParty* parts = GetBasket(spells ? SpellParts : ItemParts);
        // A spell is released and built again on each pass, while an item, once built, is kept in
        // builtItem and reused as long as that pointer is set.
        if (spells)
            ReleaseBuilt();
        if (parts == nullptr || parts->items.empty()) {
            ShowLeftHelp(spells ? 103 : 102);
            break;
        }
        canCancel = true;
        const int32_t partPrice = static_cast<int32_t>(spells ? EPriceKind::SpellPart : EPriceKind::ItemPart);
        const int32_t buyKind = static_cast<int32_t>(spells ? EPriceKind::SpellBought : EPriceKind::ItemBought);
        const int32_t apartKind =
            static_cast<int32_t>(spells ? EPriceKind::SpellDeconstruction : EPriceKind::ItemDeconstruction);
        bool (*whole)(const CItem*) = spells ? IsSpellItem : IsEquipmentPart;
        for (CItem* part : parts->items) {
            if (part == nullptr)
                continue;
            // A finished spell or piece in the basket means taking it apart. Its price replaces
            // what was summed so far and ends the loop. If it was taken from the shop, the buying
            // price comes on top: 30 for the work and 200 for the piece make 230.
            if (whole(part)) {
                deconstructing = true;
                canAccept = true;
                total = GetPrice(part, apartKind) + (Marked(part) ? GetPrice(part, buyKind) : 0);
                ShowLeftItem(part);
                actionLabel = spells ? "camp_spell_deconstr" : "camp_item_deconstr";
                break;
            }
            total += GetPrice(part, partPrice) + (Marked(part) ? GetPrice(part, buyKind) : 0);
        }
        if (!deconstructing) {
            if (spells)
                BuildSpell();
            else if (builtItem == nullptr)
                BuildItem();
            CItem* built = spells ? builtSpell : builtItem;
            if (built != nullptr) {
                // A built item can be used as it is, but a spell must also be within the party's
                // best skill and mana in the prototype's school. One beyond them is still shown on
                // the left, though it cannot be accepted.
                bool usable = true;
                if (spells) {
                    const SSpellPrototype* prototype = camp_rules::GetPrototypeOf(FirstOf(*parts, IsPrototypeItem));
                    const CSpell* spell = built->GetSpell();
                    int32_t skill = 0, mana = 0;
                    if (prototype != nullptr)
                        GetPartyMaxima(prototype->school, skill, mana);
                    usable = prototype != nullptr && spell != nullptr &&
                             mana >= camp_rules::ClampToInt32(spell->manaCost) && skill >= spell->requiredSkill;
                }
                canAccept = usable;
                ShowLeftItem(built);
                if (usable)
                    actionLabel = spells ? "camp_spell_constr" : "camp_item_constr";
            }
        }
        // The sum of loose parts is dropped when they give no result that can be accepted.
        if (!canAccept)
            total = 0;
        break;
    }
    case ECampMode::Repair: {
        const CParty* basket = GetBasket(ToRepair);
        if (basket != nullptr && !basket->items.empty()) {
            actionLabel = "camp_item_repair";
            canAccept = true;
            canCancel = true;
            total = sumOf(basket, static_cast<int32_t>(EPriceKind::Repair));
        }
        break;
    }
    case ECampMode::Exit:
        break;
    }
    // When money is short, total keeps its value, so the price can still be read while the accept
    // button is grey.
    if (mode != ECampMode::Spells && (party == nullptr || !camp_rules::CanAfford(party->money, total)))
        canAccept = false;
}

void CCampScreen::DrawTexts() {
    // The totals come first because the label, the amount and the brightness of the buttons below
    // use them.
    ComputeTotals();
    moneyLines.clear();
    const CParty* party = GetParty();
    std::string top;
    const std::string labelKey = mode == ECampMode::Spells ? "camp_current_exp" : "camp_current_money";
    std::string label = labelKey;
    if (CTextManager* texts = GetResources().GetTexts())
        texts->GetString(labelKey, label);
    const int32_t amount = mode == ECampMode::Spells ? (skillsPanel != nullptr ? skillsPanel->GetSnapshotFreeExperience() : 0)
                                                     : (party != nullptr ? party->money : 0);
    top = label + " " + std::to_string(amount);
    // moneyLines receives the same lines as the surface, and receives them even when there is no
    // surface.
    moneyLines.push_back(top);
    if (moneySurface != nullptr) {
        moneySurface->Clear();
        moneySurface->DrawText(top, {0, 10, 200, 30}, 0, kWhite, tf::kCenter, true);
    }
    if (!actionLabel.empty()) {
        std::string shown = actionLabel;
        if (CTextManager* texts = GetResources().GetTexts())
            texts->GetString(actionLabel, shown);
        char amountText[32];
        // The sign is turned to show the change for the party: a total of 250 prints -250 and a
        // total of -40 prints +40. Zero is written apart, since the + flag would give +0.
        if (total == 0)
            std::snprintf(amountText, sizeof amountText, "0");
        else
            std::snprintf(amountText, sizeof amountText, "%+lld", static_cast<long long>(-total));
        moneyLines.push_back(shown);
        moneyLines.emplace_back(amountText);
        if (moneySurface != nullptr) {
            moneySurface->DrawText(shown, {0, 30, 200, 50}, 0, kWhite, tf::kCenter, true);
            moneySurface->DrawText(amountText, {0, 50, 200, 70}, 0, kWhite, tf::kCenter, true);
        }
    }
    const auto& shapes = GetFigures();
    if (shapes.size() > kCancelFigure) {
        std::fill(std::begin(shapes[kAcceptFigure]->colour), std::end(shapes[kAcceptFigure]->colour),
                  canAccept ? 1.0f : kGreyLevel);
        std::fill(std::begin(shapes[kCancelFigure]->colour), std::end(shapes[kCancelFigure]->colour),
                  canCancel ? 1.0f : kGreyLevel);
    }
}

// ---- Drawing and input ----

void CCampScreen::FindHovered(int32_t x, int32_t y) {
    // What lies under the pointer is looked for in a fixed order: the mode buttons, the visible
    // panels, then the hints of the skills panel and of the hero panel. The first to answer
    // decides what the right panel shows; if none does, its last contents stay.
    if (rightInfo == nullptr)
        return;
    const int32_t spot = HotSpotAt(x, y);
    if (spot >= kFirstModeSpot && spot <= kExitSpot) {
        const int32_t m = spot - kFirstModeSpot;
        if (spot == kExitSpot || IsModeAvailable(static_cast<ECampMode>(m)))
            ShowRight("help " + std::to_string(kSpots[spot].help), [this, spot] { rightInfo->ShowCampHelp(kSpots[spot].help); });
        SetHoveredItem(nullptr);
        return;
    }
    std::vector<CCampPanel*> order{equipmentPanel, spellBar, partyStrip};
    if (spellTrade)
        order.insert(order.end(), {spellTradePanel, spellConstructor, shopSpellsStrip});
    if (itemTrade)
        order.insert(order.end(), {itemTradePanel, itemConstructor, repairPanel, shopItemsStrip});
    for (CCampPanel* panel : order) {
        if (panel == nullptr || !panel->IsVisible())
            continue;
        int32_t code = 0;
        if (CItem* item = panel->GetItemAtPoint(x, y, code)) {
            SetHoveredItem(item);
            rightInfo->ShowItem(item);
            // The item has replaced the help text. Forgetting which text was shown lets a return
            // to the same cell write its help again.
            rightShown.clear();
            return;
        }
        if (code != 0) {
            SetHoveredItem(nullptr);
            ShowRight("help " + std::to_string(code), [this, code] { rightInfo->ShowCampHelp(code); });
            return;
        }
    }
    SetHoveredItem(nullptr);
    CInfoPanel::SCharacteristicRequest hint;
    if (skillsPanel != nullptr && skillsPanel->IsVisible())
        hint = skillsPanel->GetHint(x, y);
    if (hint.kind < 0 && heroInfoPanel != nullptr && heroInfoPanel->IsVisible())
        hint = heroInfoPanel->GetHint(x, y);
    // The hint is captured by reference, which works because ShowRight calls the function before
    // it returns. All its fields go into the key, so that two different hints are not taken for
    // one.
    if (hint.kind >= 0)
        ShowRight("hint " + std::to_string(hint.kind) + " " + std::to_string(hint.index) + " " +
                      std::to_string(hint.subIndex) + " " + hint.name,
                  [this, &hint] { rightInfo->ShowCharacteristic(hint); });
}

// The string stands for the text to be shown, so two different texts need different strings, or
// the second is not written.
void CCampScreen::ShowRight(const std::string& what, const std::function<void()>& show) {
    // A resting pointer asks for the same text every frame; it is written once.
    if (what == rightShown)
        return;
    show();
    rightShown = what;
}

int CCampScreen::Draw(CVisualizator3D& renderer) {
    // Once the camp has been left, nothing more is computed or drawn.
    if (left)
        return 1;
    const CInterface3D::SInput& input = GetInterface()->GetLastInput();
    if (input.kind == CInterface3D::EInput::MouseMove)
        FindHovered(input.b, input.c);
    // Texts and button levels are settled before the base draws the screen, and the hero preview
    // of the weapons mode is drawn after it.
    DrawTexts();
    CInventoryScreen::Draw(renderer);
    if (mode == ECampMode::Weapons)
        DrawUnitPreview(renderer, GetMemberUnit(currentIndex), turnAngle, 400.0f, true);
    return 1;
}

void CCampScreen::Update() {
    CInventoryScreen::Update();
    const float seconds = static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
    // The hero turns by 2 radians a second while a turn button is held, a full turn in about 3.1
    // s. fmod keeps the angle within one turn in either direction.
    if (turnDirection == 1)
        turnAngle += 2.0f * seconds;
    else if (turnDirection == 2)
        turnAngle -= 2.0f * seconds;
    turnAngle = std::fmod(turnAngle, kTwoPi);
}

void CCampScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    // The base gets the click first, so the panels come before the screen's own buttons. handled
    // then tells that the click was taken, and left that the camp is already being closed.
    CInventoryScreen::OnLButtonDown(keys, x, y);
    if (handled != 0 || left)
        return;
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kAcceptSpot) {
        Accept();
    } else if (spot == kCancelSpot) {
        Cancel();
    } else if ((spot == kTurnLeftSpot || spot == kTurnRightSpot) && mode == ECampMode::Weapons) {
        GetInterface()->PlayInterfaceSound(kMoveSound, false);
        // The mouse is captured so that the release reaches this screen even off the button;
        // OnLButtonUp then stops the turn.
        turnDirection = spot == kTurnLeftSpot ? 1 : 2;
        TakeMouseOnSpot(spot);
    } else if (spot >= kFirstModeSpot && spot <= kExitSpot) {
        const auto wanted = static_cast<ECampMode>(spot - kFirstModeSpot);
        if (wanted != mode)
            SwitchMode(wanted);
    }
}

void CCampScreen::OnLButtonUp(int32_t keys, int32_t x, int32_t y) {
    CInventoryScreen::OnLButtonUp(keys, x, y);
    // Released just when this screen holds the capture, so one held by a panel is left alone.
    if (GetInterface()->GetCapturedHandler() == this)
        ReleaseMouse();
    turnDirection = 0;
}

void CCampScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    // Escape is tested before the chat keys, so it leaves the camp in a network game too. Enter
    // and Backspace serve the chat there and go to the base class otherwise.
    if (virtualKey == kEscape) {
        SwitchMode(ECampMode::Exit);
        return;
    }
    if (GetInterface()->IsNetworkGame() && (virtualKey == kEnter || virtualKey == kBackspace)) {
        if (virtualKey == kEnter)
            GetInterface()->StartChatInput();
        else
            GetInterface()->ClearChatLines();
        handled = 1;
        return;
    }
    CInventoryScreen::OnKeyDown(virtualKey, repeat, keyData);
}

void CCampScreen::OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInventoryScreen::OnKeyUp(virtualKey, repeat, keyData);
}

// Handles a single answer of a child window, the one that asks for the first weapon to be taken
// off; other results change nothing.
void CCampScreen::OnChildClosed(int32_t resultCode) {
    if (resultCode != kTakeFirstWeaponOff)
        return;
    CPartyMember* member = GetCurrentMember();
    CParty* party = GetParty();
    if (member == nullptr || party == nullptr || member->weapons.empty() || member->weapons.front() == nullptr)
        return;
    CItem* weapon = member->weapons.front();
    // The weapon is added to the party while the member still holds it, and taken off after that.
    // From here on the entry AddItem returned is used, not the old pointer.
    CItem* copy = party->AddItem(weapon, true, true);
    member->RemoveWeapon(weapon);
    // The choice may have named the weapon just removed, so it is cleared before
    // OnEquipmentChanged passes it on to the unit.
    member->weaponChoice = -1;
    ShowIn(party, copy);
    OnEquipmentChanged();
}
