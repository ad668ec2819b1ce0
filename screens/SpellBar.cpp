/*
 * Builds and runs the column of spell pictures for one unit. Show walks the unit's spell slots and
 * has AddSpell append a hot spot and a figure for each filled one, while slotOfFigure keeps the
 * way back from picture to slot. The hot spots, spellFigures and slotOfFigure share one index, so
 * they must grow and be emptied together. A mouse release on a picture goes either to Arm, which
 * hands the slot to the battle screen for a later world click, or to QuickCast, which sets the
 * action, casts and cancels in one go.
 */
#include "screens/SpellBar.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "screens/BattleScreen.h"
#include "screens/HudBarParts.h"
#include "screens/QuickItemBar.h"
#include "screens/SkillBar.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "world/Unit.h"

#include <array>
#include <numbers>

namespace {

constexpr int32_t kLeft = 760;
constexpr int32_t kRight = 800;
constexpr int32_t kBottom = 510;
constexpr int32_t kRow = 40;
constexpr float kCentreX = 780.0f;
constexpr float kBottomCentreY = 490.0f;
constexpr float kDepth = 40.0f;
constexpr int32_t kCellSize = 64;
constexpr float kMarkedScale = 1.15f;

// Labels: cost, school, value A, B, C, area, duration, value D, none, one
// target, metres, seconds, varies.
constexpr std::array<int32_t, 13> kLabelNumbers{7, 18, 8, 9, 10, 11, 12, 13, 21, 22, 26, 27, 28};

// The spell texture's cell of picture n.
std::array<int32_t, 2> SpellCell(int32_t n) {
    // Pictures 0 to 3 go down the column at x 128 and 4 to 7 down the one at x 192, so picture 5
    // gets the cell at 192, 64.
    return n < 4 ? std::array<int32_t, 2>{128, kCellSize * n} : std::array<int32_t, 2>{192, kCellSize * (n - 4)};
}

// Drops the fraction toward zero: 3.9 gives "3" and -3.9 gives "-3". As a float the upper limit
// rounds to 2147483648, one more than int32_t holds, hence the cast to int64_t.
std::string Int(float value) {
    if (!std::isfinite(value))
        return "0";
    return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(value, -2147483648.0f, 2147483647.0f))));
}

} // namespace

CSpellBar::CSpellBar(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {
    // The height of 320 is eight rows of 40, one for each of kMaxSpells.
    SetRect({kLeft, 190, kRight, kBottom});
    // SpellTooltip picks the labels by position, so the order of kLabelNumbers must match its
    // indices.
    labels = hud_bar::ItemLabels(GetResources(), kLabelNumbers);
}

CSpellBar::~CSpellBar() = default;

int32_t CSpellBar::GetSlotOfFigure(int32_t index) const {
    return index >= 0 && index < spellCount ? slotOfFigure[static_cast<size_t>(index)] : -1;
}

CI3DFigure* CSpellBar::GetSpellFigure(int32_t index) const {
    return index >= 0 && index < spellCount ? spellFigures[static_cast<size_t>(index)] : nullptr;
}

// Asks the unit again on each call instead of keeping item pointers, so a slot emptied since Show
// gives null here.
CItem* CSpellBar::ItemOfFigure(int32_t index) const {
    const int32_t slot = GetSlotOfFigure(index);
    return unit != nullptr && slot >= 0 ? unit->GetSpellItem(slot) : nullptr;
}

void CSpellBar::Show(CUnit* shown) {
    unit = shown;
    RemoveAllFigures();
    RemoveAllHotSpots();
    spellCount = 0;
    markedIndex = -1;
    // The figures have just been removed, so the old pointers must go before anything reads them.
    spellFigures.fill(nullptr);
    slotOfFigure.fill(-1);
    if (unit == nullptr)
        return;
    for (int32_t slot = 0; slot < kMaxSpells; ++slot) {
        const CItem* item = unit->GetSpellItem(slot);
        if (item == nullptr)
            continue;
        const int32_t figure = spellCount;
        AddSpell(item->GetPictureName(), item->GetPictureTexture());
        // An unchanged count means AddSpell refused the picture, so there is no new hot spot to
        // label.
        if (spellCount == figure)
            continue;
        // With slots 0, 2 and 5 filled, pictures 0, 1 and 2 get those slots, and their tooltips
        // name actions 30, 31 and 32.
        slotOfFigure[static_cast<size_t>(figure)] = slot;
        // The tooltip goes with the picture, and names the key that arms it.
        GetHotSpot(static_cast<size_t>(figure)).SetTooltipText(SpellTooltip(*item), 1, kFirstSpellAction + figure);
    }
}

std::string CSpellBar::SpellTooltip(const CItem& item) const {
    CWorldClient& world = GetResources();
    std::string text = hud_bar::ItemTitle(world, item);
    const CSpell* spell = item.GetSpell();
    if (spell == nullptr)
        return text;
    text += " \n" + labels[0] + " " + Int(spell->manaCost) + "  ";
    std::string school = "Unknown";
    if (const SSpellPrototype* prototype = spell->GetPrototype())
        if (CTextManager* texts = world.GetTexts()) {
            // Looked up into a separate string, so that a failed lookup leaves "Unknown" in place.
            std::string found;
            if (texts->GetString("school_" + std::to_string(prototype->school), found))
                school = found;
        }
    text += labels[1] + " " + school + " \n";
    const hud_bar::SSpellValueLabels valueLabels{labels[2], labels[3], labels[4],  labels[5],  labels[6], labels[7],
                                                 labels[8], labels[9], labels[10], labels[11], labels[12]};
    hud_bar::AppendSpellValues(text, *spell, valueLabels, false);
    return text;
}

void CSpellBar::AddSpell(const std::string& figureName, const std::string& imageName) {
    if (spellCount >= kMaxSpells)
        return;
    const int32_t n = spellCount;
    // The older pictures and their hot spots move up one row.
    for (int32_t i = 0; i < n; ++i) {
        // With two pictures present, the first moves up two rows to 390..430 and the second one
        // row to 430..470, which frees 470..510 for the new one.
        const int32_t rows = n - i;
        GetHotSpot(static_cast<size_t>(i)).SetRect(kLeft, kBottom - kRow - kRow * rows, kRight, kBottom - kRow * rows);
        if (CI3DFigure* older = spellFigures[static_cast<size_t>(i)])
            older->SetScreenPosition(kCentreX, kBottomCentreY - static_cast<float>(kRow * rows), kDepth);
    }
    // The hot spot is added even if no figure can be made below; a null figure is stored then, so
    // the indices stay in step.
    CHotSpot& spot = AddHotSpot();
    spot.SetRect(kLeft, kBottom - kRow, kRight, kBottom);
    spot.SetTooltip(0, 1, 0);

    const std::array<int32_t, 2> cell = SpellCell(n);
    if (!GetTextures().empty())
        LoadImageToTexture(GetTextures().front(), imageName, kCellSize, kCellSize, kCellSize, kCellSize, cell[0],
                           cell[1]);
    CI3DFigure* figure = figureName.empty() ? nullptr : AddFigure(figureName.c_str());
    if (figure != nullptr) {
        figure->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, std::numbers::pi_v<float>);
    } else {
        // Without its figure the spell still shows: a flat picture of its image.
        figure = AddFigure(nullptr);
        if (figure != nullptr)
            figure->SetQuad(kDepth, kDepth, static_cast<float>(kLeft), static_cast<float>(kBottom - kRow),
                            static_cast<float>(kRight), static_cast<float>(kBottom), 0.0f, 0.0f,
                            static_cast<float>(kCellSize), static_cast<float>(kCellSize));
    }
    if (figure != nullptr) {
        figure->SetScreenPosition(kCentreX, kBottomCentreY, kDepth);
        hud_bar::SetFixedColours(*figure, static_cast<float>(cell[0]), static_cast<float>(cell[1] + kCellSize));
    }
    spellFigures[static_cast<size_t>(n)] = figure;
    spellCount = n + 1;
    SetMark(n, false);
}

void CSpellBar::SetMark(int32_t index, bool on) {
    if (CI3DFigure* figure = GetSpellFigure(index))
        hud_bar::SetLook(*figure, on ? kMarkedScale : 1.0f, on ? hud_bar::kMarkSpecular : hud_bar::kNoSpecular);
    markedIndex = index;
}

void CSpellBar::Cancel() {
    owner.CancelAction();
    ClearMarks();
}

// Touches only the pictures and the marked index. The battle screen's action stays set, which is
// why Arm can call this after SetAction.
void CSpellBar::ClearMarks() {
    for (int32_t i = 0; i < spellCount; ++i)
        if (CI3DFigure* figure = spellFigures[static_cast<size_t>(i)])
            hud_bar::SetLook(*figure, 1.0f, hud_bar::kNoSpecular);
    markedIndex = -1;
}

void CSpellBar::Arm(int32_t index) {
    if (index < 0 || index >= spellCount)
        return;
    CInterface3D& root = *GetInterface();
    if (index == markedIndex) {
        root.PlayInterfaceSound(hud_bar::kClickSound, false);
        Cancel();
        return;
    }
    if (markedIndex >= 0)
        SetMark(markedIndex, false);
    SetMark(index, true);
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    const CItem* item = ItemOfFigure(index);
    const CSpell* spell = item != nullptr ? item->GetSpell() : nullptr;
    if (spell == nullptr)
        return;
    // The action carries the slot, not the picture index: with slots 0, 2 and 5 filled, picture 1
    // arms slot 2.
    owner.SetAction(hud_bar::TargetsObject(*spell) ? CBattleScreen::kActionSpellAtObject
                                                   : CBattleScreen::kActionSpellAtPoint,
                    GetSlotOfFigure(index), -1);
    if (CQuickItemBar* items = owner.GetQuickItemBar())
        items->SetAllAtRest();
    ClearMarks();
    if (CSkillBar* skills = owner.GetSkillBar())
        skills->ClearMarks();
    // ClearMarks has also reset this picture and the marked index, so both are set again.
    SetMark(index, true);
}

void CSpellBar::QuickCast(int32_t index) {
    if (unit == nullptr || index < 0 || index >= spellCount)
        return;
    // The UseSlot calls below are given no slot, so it has to be passed on as the action first.
    owner.SetAction(CBattleScreen::kActionSpellAtObject, GetSlotOfFigure(index), -1);
    if (CQuickItemBar* items = owner.GetQuickItemBar())
        items->SetAllAtRest();
    ClearMarks();
    if (CSkillBar* skills = owner.GetSkillBar())
        skills->ClearMarks();
    SetMark(index, true);
    CInterface3D& root = *GetInterface();
    const CItem* item = ItemOfFigure(index);
    if (const CSpell* spell = item != nullptr ? item->GetSpell() : nullptr) {
        // A spell that is not aimed at a unit takes the caster as its target. For the others the
        // nearest unit is looked up, and finding none ends in the refusal sound with nothing cast.
        CUnit* target = unit;
        if (spell->IsUnitAimed())
            target = GetResources().FindNearestUnit(unit);
        if (target == nullptr) {
            root.PlayInterfaceSound(hud_bar::kNoMagicSound, false);
            Cancel();
            return;
        }
        if (hud_bar::TargetsObject(*spell))
            owner.UseSlotOnObject(target, false, false);
        else
            owner.UseSlotAtPoint(target->worldPosition, target, false);
    }
    root.PlayInterfaceSound(hud_bar::kClickSound, false);
    // Takes back the action and the mark set above, so the spell does not stay armed for the next
    // world click.
    Cancel();
}

int CSpellBar::Draw(CVisualizator3D& renderer) {
    return hud_bar::DrawWithSpecular(*this, renderer);
}

int32_t CSpellBar::SpellSpotAt(int32_t x, int32_t y) const {
    return hud_bar::SpotBelow(*this, x, y, spellCount);
}

void CSpellBar::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    TakeMouseOnSpot(SpellSpotAt(x, y));
}

void CSpellBar::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = ReleaseMouseOnSpot(SpellSpotAt(x, y));
    if (spot < 0)
        return;
    // The first release of a double click has already gone to Arm; the second one lands here and
    // casts.
    if (GetInterface()->IsDoubleClick())
        QuickCast(spot);
    else
        Arm(spot);
}

void CSpellBar::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    if (SpellSpotAt(x, y) >= 0)
        handled = 1;
}
