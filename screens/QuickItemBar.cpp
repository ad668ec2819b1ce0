/*
 * Shows a unit's items as clickable pictures in two rows and turns clicks on them into actions of
 * the battle screen. Show rebuilds everything: figures and entries grow in step, one of each per
 * picture, and slotMap leads from a slot to their common index, or -1 for an empty slot. Mouse
 * releases go to Arm, UseAtOnce or ArmForObject, which set the screen's action and then the mark,
 * so highlightedSlot follows what was armed here. Each entry holds a reference on its item,
 * dropped by the next Show or the destructor.
 */
#include "screens/QuickItemBar.h"

#include "client/WorldClient.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "screens/BattleScreen.h"
#include "screens/HudBarParts.h"
#include "screens/SkillBar.h"
#include "screens/SpellBar.h"
#include "server/Player.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr int32_t kQuestItemKind = 0x3009;
constexpr int32_t kCellSize = 64;
constexpr float kDepth = 20.0f;
constexpr float kLowerY = 575.0f;
// The row heights are the centres of the hot spots: the lower row spans 550 to 600, so 575, and
// the upper one 500 to 550, so 525.
constexpr float kUpperY = 525.0f;
constexpr float kLowerRest = 0.55f;
constexpr float kLowerOn = 0.65f;
constexpr float kUpperRest = 0.85f;
constexpr float kUpperOn = 1.0f;

// Labels: cost, value A, B, C, area, duration, value D, none, one target,
// metres, seconds, varies.
constexpr std::array<int32_t, 12> kLabelNumbers{7, 8, 9, 10, 11, 12, 13, 21, 22, 26, 27, 28};

// The item texture's cell of picture n.
std::array<int32_t, 2> ItemCell(int32_t n) {
    // Eight cells of 64 x 64 in two columns: pictures 0 to 3 run down from (128, 0), 4 to 7 from
    // (192, 0). Picture 5 lands at (192, 64).
    return n < 4 ? std::array<int32_t, 2>{128, kCellSize * n} : std::array<int32_t, 2>{192, kCellSize * (n - 4)};
}

// Slot k of a row lies k columns of 50 left of the right edge.
int32_t SlotLeft(int32_t slot) {
    // The modulo gives both rows the same columns: slots 0 and 4 start at 670, slots 3 and 7 at
    // 520, the window's left edge.
    return 670 - 50 * (slot % CQuickItemBar::kLowerSlots);
}

// Drops the fraction, so 12.9 gives "12"; NaN and infinities give "0".
std::string Int(float value) {
    if (!std::isfinite(value))
        return "0";
    // The upper bound rounds to 2147483648 as a float, one more than int32_t can hold, hence the
    // cast to int64_t.
    return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(value, -2147483648.0f, 2147483647.0f))));
}

bool CarriesSpell(const CItem& item) {
    const int32_t subtype = item.GetSubtype();
    return (subtype == hud_bar::kChargedSubtype || subtype == hud_bar::kScrollSubtype) && item.GetSpell() != nullptr;
}

} // namespace

// Hot spots are added in slot order because the index HotSpotAt returns is used directly as the
// slot number. They stay for the life of the bar; Show only changes their tooltips.
CQuickItemBar::CQuickItemBar(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    SetRect({520, 500, 720, 600});
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        CHotSpot& spot = AddHotSpot();
        const int32_t top = slot < kLowerSlots ? 550 : 500;
        spot.SetRect(SlotLeft(slot), top, SlotLeft(slot) + 50, top + 50);
        spot.SetTooltip(0, 1, 0);
    }
    labels = hud_bar::ItemLabels(GetResources(), kLabelNumbers);
}

CQuickItemBar::~CQuickItemBar() {
    for (SEntry& entry : entries)
        if (entry.item != nullptr)
            entry.item->Release();
}

// Accepts any number, including the -1 of a point outside every hot spot, so callers need no range
// check of their own.
int32_t CQuickItemBar::GetFigureOfSlot(int32_t slot) const {
    return slot >= 0 && slot < kSlotCount ? slotMap[static_cast<size_t>(slot)] : -1;
}

CI3DFigure* CQuickItemBar::GetSlotFigure(int32_t slot) const {
    const int32_t figure = GetFigureOfSlot(slot);
    return figure >= 0 && figure < static_cast<int32_t>(figures.size()) ? figures[static_cast<size_t>(figure)]
                                                                        : nullptr;
}

const CQuickItemBar::SEntry* CQuickItemBar::EntryOfSlot(int32_t slot) const {
    const int32_t figure = GetFigureOfSlot(slot);
    return figure >= 0 && figure < static_cast<int32_t>(entries.size()) ? &entries[static_cast<size_t>(figure)]
                                                                        : nullptr;
}

// Old figures, map and entries are all dropped before anything is added, since figure indices
// restart at 0. With quick items in places 0 and 2 and one quest item, slots 0, 2 and 4 map to
// figures 0, 1 and 2.
void CQuickItemBar::Show(CUnit* shown) {
    unit = shown;
    RemoveAllFigures();
    figures.clear();
    figureCount = 0;
    highlightedSlot = -1;
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        GetHotSpot(static_cast<size_t>(slot)).SetTooltip(0, 1, 0);
    slotMap.fill(-1);
    for (SEntry& entry : entries)
        if (entry.item != nullptr)
            entry.item->Release();
    entries.clear();
    if (unit == nullptr)
        return;

    const auto append = [&](CItem* item, uint8_t unitItem, int32_t slot, float x, float y) -> bool {
        const int32_t figure = figureCount;
        AddItem(item->GetPictureName(), item->GetPictureTexture());
        // AddItem reports failure only by leaving figureCount alone. Stopping here takes no
        // reference and adds no entry, which keeps entries and figures aligned.
        if (figureCount == figure)
            return false;
        ++item->refCount;
        // The entry and the map must be in place before PlaceInSlot, which finds the figure
        // through slotMap; GetTooltip later finds the item the same way.
        entries.push_back({unitItem, item->GetKey(), item});
        slotMap[static_cast<size_t>(slot)] = figure;
        PlaceInSlot(slot, x, y);
        return true;
    };
    // A quick item keeps its own place, so a missing one leaves a gap. Centres run leftwards: k =
    // 2 gives x = 595.
    for (int32_t k = 0; k < kLowerSlots; ++k) {
        CItem* item = unit->GetQuickItem(k);
        if (item == nullptr || !append(item, 1, k, 695.0f - 50.0f * k, kLowerY))
            continue;
        std::string text;
        GetTooltip(k, text);
        GetHotSpot(static_cast<size_t>(k)).SetTooltipText(text, 1, 0);
    }
    // The quest items the player holds, only beside the own hero.
    const CPlayer* player = GetResources().GetOwnPlayer();
    if (player == nullptr || !player->IsHero(unit))
        return;
    // Quest items close up instead: slot advances only after a successful append, so skipped
    // objects leave no gap, and items beyond the fourth are not shown.
    int32_t slot = kLowerSlots;
    for (CBaseObject* object : player->GetReceivedItems()) {
        if (slot >= kSlotCount)
            break;
        auto* item = dynamic_cast<CItem*>(object);
        if (item == nullptr || item->GetKind() != kQuestItemKind)
            continue;
        if (!append(item, 0, slot, 695.0f - 50.0f * (slot - kLowerSlots), kUpperY))
            break;
        GetHotSpot(static_cast<size_t>(slot)).SetTooltipText(hud_bar::ItemTitle(GetResources(), *item), 1, 0);
        ++slot;
    }
}

void CQuickItemBar::PlaceInSlot(int32_t slot, float x, float y) {
    if (CI3DFigure* figure = GetSlotFigure(slot))
        figure->SetScreenPosition(x, y, kDepth);
    SetHighlight(slot, false);
}

// The picture number, not the slot, picks the texture cell, so pictures stay apart even when slots
// have gaps. Both counters change only at the end; after a failure the next item reuses the same
// cell.
void CQuickItemBar::AddItem(const std::string& figureName, const std::string& imageName) {
    if (figureCount >= kSlotCount)
        return;
    const int32_t n = figureCount;
    const std::array<int32_t, 2> cell = ItemCell(n);
    if (!GetTextures().empty())
        LoadImageToTexture(GetTextures().front(), imageName, kCellSize, kCellSize, kCellSize, kCellSize, cell[0],
                           cell[1]);
    CI3DFigure* figure = figureName.empty() ? nullptr : AddFigure(figureName.c_str());
    if (figure != nullptr) {
        figure->localOrientation = CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float>);
    } else {
        // Without its figure the item still shows: a flat picture of its image.
        figure = AddFigure(nullptr);
        if (figure == nullptr)
            return;
        figure->SetQuad(kDepth, 20.0f, 680.0f, 560.0f, 720.0f, 600.0f, 0.0f, 0.0f, static_cast<float>(kCellSize),
                        static_cast<float>(kCellSize));
    }
    hud_bar::SetFixedColours(*figure, static_cast<float>(cell[0]), static_cast<float>(cell[1] + kCellSize));
    figures.push_back(figure);
    figureCount = n + 1;
}

// Switching a slot on does not put the previous one to rest, so callers run SetAllAtRest first.
// Switching off clears highlightedSlot only if it names this slot; an empty slot changes nothing.
void CQuickItemBar::SetHighlight(int32_t slot, bool on) {
    CI3DFigure* figure = GetSlotFigure(slot);
    if (figure == nullptr)
        return;
    const bool lower = slot < kLowerSlots;
    const float scale = lower ? (on ? kLowerOn : kLowerRest) : (on ? kUpperOn : kUpperRest);
    hud_bar::SetLook(*figure, scale, on ? hud_bar::kMarkSpecular : hud_bar::kNoSpecular);
    if (on)
        highlightedSlot = slot;
    else if (highlightedSlot == slot)
        highlightedSlot = -1;
}

void CQuickItemBar::Cancel() {
    owner.CancelAction();
    SetAllAtRest();
}

void CQuickItemBar::SetAllAtRest() {
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        SetHighlight(slot, false);
    highlightedSlot = -1;
}

// Only this bar's slot, the spell bar and the skill bar show what is armed.
static void ClearOtherMarks(CBattleScreen& owner) {
    if (CSpellBar* spells = owner.GetSpellBar())
        spells->ClearMarks();
    if (CSkillBar* skills = owner.GetSkillBar())
        skills->ClearMarks();
}

// Handles lower-row items only; a slot that is empty or in the upper row cancels the current
// action instead.
void CQuickItemBar::Arm(int32_t slot) {
    if (unit == nullptr)
        return;
    const SEntry* entry = EntryOfSlot(slot);
    if (entry == nullptr || entry->unitItem == 0 || slot >= kLowerSlots) {
        Cancel();
        return;
    }
    CInterface3D& root = *GetInterface();
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    // This test must precede SetAllAtRest, which forgets the marked slot; otherwise a second click
    // would arm again instead of cancelling.
    if (slot == highlightedSlot) {
        Cancel();
        return;
    }
    const CItem& item = *entry->item;
    const int32_t subtype = item.GetSubtype();
    // Items of other subtypes get the click sound only; an action armed earlier and its mark stay
    // as they were.
    if (subtype != hud_bar::kChargedSubtype && subtype != hud_bar::kScrollSubtype)
        return;
    const CSpell* spell = item.GetSpell();
    // The spell decides whether the next world click needs an object or just a point. Without a
    // spell the action is set to none and no slot is marked.
    const int32_t mode = spell == nullptr                 ? CBattleScreen::kActionNone
                         : hud_bar::TargetsObject(*spell) ? CBattleScreen::kActionItemAtObject
                                                          : CBattleScreen::kActionItemAtPoint;
    owner.SetAction(mode, slot, -1);
    SetAllAtRest();
    ClearOtherMarks(owner);
    if (mode != CBattleScreen::kActionNone)
        SetHighlight(slot, true);
}

// The first click of a double click has normally been through Arm already, so the slot may be
// marked; unlike Arm, this does not treat that as a request to cancel.
void CQuickItemBar::UseAtOnce(int32_t slot) {
    const SEntry* entry = EntryOfSlot(slot);
    if (unit == nullptr || entry == nullptr || entry->unitItem == 0 || slot >= kLowerSlots)
        return;
    // The use calls below take no slot number, so the action naming the slot has to be set before
    // them.
    owner.SetAction(CBattleScreen::kActionItemAtObject, slot, -1);
    ClearOtherMarks(owner);
    SetAllAtRest();
    SetHighlight(slot, true);
    CInterface3D& root = *GetInterface();
    const CItem& item = *entry->item;
    if (CarriesSpell(item)) {
        const CSpell& spell = *item.GetSpell();
        // A unit-aimed spell goes to the unit nearest the shown one, any other to the shown unit
        // itself. With no unit found, a different sound plays and the action is cancelled.
        CUnit* target = spell.IsUnitAimed() ? GetResources().FindNearestUnit(unit) : unit;
        if (target == nullptr) {
            root.PlayInterfaceSound(hud_bar::kNoMagicSound, false);
            Cancel();
            return;
        }
        if (hud_bar::TargetsObject(spell))
            owner.UseSlotOnObject(target, true, false);
        else
            owner.UseSlotAtPoint(target->worldPosition, target, true);
    }
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    Cancel();
}

// Passes the item's key along with the slot, where quick items pass -1, and hands the screen the
// item's use descriptor before setting the action.
void CQuickItemBar::ArmForObject(int32_t slot) {
    const SEntry* entry = EntryOfSlot(slot);
    if (entry == nullptr)
        return;
    CInterface3D& root = *GetInterface();
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    if (slot == highlightedSlot) {
        Cancel();
        return;
    }
    const SItemUseAction use = entry->item->GetUseAction();
    owner.SetUseDescriptor({use.kind, use.argument, use.extra});
    owner.SetAction(CBattleScreen::kActionQuestItem, slot, entry->itemKey);
    SetAllAtRest();
    ClearOtherMarks(owner);
    SetHighlight(slot, true);
}

// Leaves the text empty for an empty slot and gives the title alone for an item without a spell.
void CQuickItemBar::GetTooltip(int32_t slot, std::string& text) const {
    text.clear();
    const SEntry* entry = EntryOfSlot(slot);
    if (entry == nullptr)
        return;
    const CItem& item = *entry->item;
    text = hud_bar::ItemTitle(GetResources(), item);
    const CSpell* spell = item.GetSpell();
    if (spell == nullptr)
        return;
    // Labels are taken by position, so the order of kLabelNumbers must match: entry 0 is the cost
    // label used below, 1 to 11 the spell value labels.
    const hud_bar::SSpellValueLabels valueLabels{labels[1], labels[2], labels[3], labels[4],  labels[5], labels[6],
                                                 labels[7], labels[8], labels[9], labels[10], labels[11]};
    const int32_t subtype = item.GetSubtype();
    if (subtype == hud_bar::kChargedSubtype) {
        // Mana cost 5, maximum charge 30 and charge 12.7 read as the cost label followed by "5/30
        // (12)".
        text += " \n" + labels[0] + " " + Int(spell->manaCost) + "/" + Int(item.maxCharge) + " (" + Int(item.charge) +
                ")\n";
        hud_bar::AppendSpellValues(text, *spell, valueLabels, false);
    } else if (subtype == hud_bar::kScrollSubtype) {
        text += " \n";
        hud_bar::AppendSpellValues(text, *spell, valueLabels, true);
    }
}

int CQuickItemBar::Draw(CVisualizator3D& renderer) {
    return hud_bar::DrawWithSpecular(*this, renderer);
}

void CQuickItemBar::Update() {
    // Upper slots are left out because their tooltip is only the title set in Show, with no charge
    // to keep current.
    for (int32_t slot = 0; slot < kLowerSlots; ++slot) {
        const SEntry* entry = EntryOfSlot(slot);
        CHotSpot& spot = GetHotSpot(static_cast<size_t>(slot));
        if (entry == nullptr || entry->unitItem == 0 || !spot.IsTooltipOpen())
            continue;
        std::string text;
        GetTooltip(slot, text);
        spot.ReplaceTooltipText(text);
    }
}

// Treats an empty slot like a miss, so presses, releases and moves over it are not taken as hits
// on an item.
int32_t CQuickItemBar::FilledSlotAt(int32_t x, int32_t y) const {
    const int32_t slot = HotSpotAt(x, y);
    return GetFigureOfSlot(slot) >= 0 ? slot : -1;
}

void CQuickItemBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(FilledSlotAt(x, y));
}

void CQuickItemBar::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t slot = ReleaseMouseOnSpot(FilledSlotAt(x, y));
    if (slot < 0)
        return;
    const SEntry* entry = EntryOfSlot(slot);
    // Only filled slots get this far, so the other branch receives the quest items of the upper
    // row; for them a double click is handled like a single one.
    if (slot < kLowerSlots && entry != nullptr && entry->unitItem != 0) {
        if (GetInterface()->IsDoubleClick())
            UseAtOnce(slot);
        else
            Arm(slot);
    } else {
        ArmForObject(slot);
    }
}

void CQuickItemBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (FilledSlotAt(x, y) >= 0)
        handled = 1;
}
