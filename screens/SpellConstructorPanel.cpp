/*
 * Draws the board on which a spell is put together from a prototype and runes, and answers which
 * part lies under the mouse. The parts stay in the party's item list: each cell is found anew by
 * counting through that list with NthOf, so the board holds no item pointers. Draw paints the
 * board, the items and the pulsing glow that shows which cells come next, then WriteTexts
 * refreshes the skill and mana lines. The helpers in constructor_glow take the panel as a
 * parameter and keep no state.
 */
#include "screens/SpellConstructorPanel.h"

#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "items/Item.h"
#include "items/SpellDatabase.h"
#include "render/Visualizator3D.h"
#include "screens/CampRules.h"
#include "screens/InventoryScreen.h"
#include "server/Party.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/ItemIcons.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kBase = 100.0f;
constexpr float kPartLayer = 6.0f;
constexpr float kGlowLayer = 3.0f;

uint32_t Channel(float v) {
    return static_cast<uint32_t>(std::clamp(static_cast<int32_t>(std::trunc(v)), 0, 255));
}

uint32_t Argb(float a, float r, float g, float b) {
    return Channel(a) << 24 | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
}

// Swings between 1 and 0, starting at 1 for phase 0; a full beat takes 2 pi / 5, about 1.26, of
// phase.
float Pulse(float phase) {
    return (std::cos(5.0f * phase) + 1.0f) * 0.5f;
}

} // namespace

namespace constructor_glow {

// Cells fill downwards in columns of four: cell 5 is in the second column, second row, with its
// centre at 550, 250.
float PartX(int32_t i) {
    return 450.0f + 100.0f * static_cast<float>(i / 4);
}
float PartY(int32_t i) {
    return 150.0f + 100.0f * static_cast<float>(i % 4);
}

// Uses the same centres as the drawing, so a click hits the item that is seen there.
void AddPartCells(CCampPanel& panel, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = static_cast<int32_t>(PartX(i));
        const int32_t y = static_cast<int32_t>(PartY(i));
        panel.AddHotSpot().SetRect(x - 50, y - 50, x + 50, y + 50);
    }
}

// The count n goes down only on items that pass the test, because && stops earlier for the others.
// With n = 1 the first match is skipped and the second returned; too few matches give null. A
// stack counts as one item.
CItem* NthOf(const CParty* list, bool (*test)(const CItem*), int32_t n) {
    if (list == nullptr)
        return nullptr;
    for (CItem* item : list->items)
        if (item != nullptr && test(item) && n-- == 0)
            return item;
    return nullptr;
}

// Goes from a half-clear grey (130, 80, 80, 80) at pulse 0 to a strong yellow (240, 160, 160, 0)
// at pulse 1. Blue starts from the same grey.
uint32_t Yellow(float phase) {
    const float m = Pulse(phase);
    return Argb(130.0f + 110.0f * m, 80.0f + 80.0f * m, 80.0f + 80.0f * m, 80.0f * (1.0f - m));
}

uint32_t Blue(float phase) {
    const float m = Pulse(phase);
    return Argb(130.0f + 110.0f * m, 80.0f * (1.0f - m), 80.0f * (1.0f - m), 80.0f + 80.0f * m);
}

void DrawGlows(CCampPanel& panel, CVisualizator3D& renderer, const std::vector<SGlow>& glows) {
    if (glows.empty())
        return;
    // One temporary figure is reshaped and drawn for each glow. It must be removed at the end, or
    // it would stay among the panel's own figures and pile up with every frame.
    CI3DFigure* frame = panel.AddFigure(nullptr);
    if (frame == nullptr)
        return;
    frame->SetTexture(nullptr);
    for (const SGlow& glow : glows) {
        const auto& r = panel.GetHotSpot(static_cast<size_t>(glow.spot)).GetBounds();
        const float x = static_cast<float>(r.left + r.right) * 0.5f;
        const float y = static_cast<float>(r.top + r.bottom) * 0.5f;
        frame->SetUntextured(glow.colour);
        if (frame->SetSlicedFrame(kGlowLayer, kBase, x - 40.0f, y - 40.0f, x + 40.0f, y + 40.0f, 8, 0, 0, 1, 1))
            frame->Draw(renderer);
    }
    panel.RemoveFigure(frame);
}

// Clears the panel's textures, figures and hot spots, so callers add their own hot spots after
// this call and count them from 0.
void BuildBoard(CCampPanel& panel, const char* textureStem) {
    panel.SetRect({200, 100, 600, 500});
    panel.RemoveAllTextures();
    panel.RemoveAllFigures();
    constexpr float kQuads[4][4] = {{200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
    for (int32_t i = 0; i < 4; ++i) {
        CTexture* quarter = panel.AddTexture(textureStem + std::to_string(i + 1), 3);
        if (CI3DFigure* quad = panel.AddFigure(nullptr)) {
            quad->SetTexture(quarter);
            // The texture window 28..228 is 200 wide, as is each quarter of the board, so the
            // picture is not scaled.
            quad->SetQuad(2.0f * kPartLayer, kBase, kQuads[i][0], kQuads[i][1], kQuads[i][2], kQuads[i][3], 28, 28, 228,
                          228);
        }
    }
    panel.RemoveAllHotSpots();
}

} // namespace constructor_glow

using constructor_glow::NthOf;
using constructor_glow::PartX;
using constructor_glow::PartY;

CSpellConstructorPanel::CSpellConstructorPanel(CInventoryScreen& screen)
    : CCampPanel(screen, static_cast<int32_t>(EPanelKind::SpellConstructor)) {}

void CSpellConstructorPanel::Create(CParty* parts) {
    list = parts;
    constructor_glow::BuildBoard(*this, "constrspell");
    // The order of these hot spots is fixed, since GetItemAtPoint compares their indices with the
    // cell constants: spell, prototype, runes, then the two text lines.
    AddHotSpot().SetRect(200, 250, 300, 350);
    AddHotSpot().SetRect(300, 250, 400, 350);
    constructor_glow::AddPartCells(*this, kRuneCells);
    AddHotSpot().SetRect(200, 450, 400, 470);
    AddHotSpot().SetRect(200, 470, 400, 490);
    RemoveAllSurfaces();
    surface = AddSurface(std::make_unique<CI3DSurface>(*GetInterface(), 200, 450, 400, 490,
                                                       CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    // Forces the first WriteTexts to fill the new surface even if the lines are the same as
    // before.
    written = false;
    // The text keys serve as labels when there is no text manager.
    skillText = "infoitem_35";
    manaText = "infoitem_36";
    if (CTextManager* texts = GetResources().GetTexts()) {
        texts->GetString("infoitem_35", skillText);
        texts->GetString("infoitem_36", manaText);
    }
}

// Chooses by what the list holds: a finished spell needs no hint, a prototype lights the rune
// cells in blue, and with neither of them the spell and prototype cells light up in yellow.
std::vector<CSpellConstructorPanel::SGlow> CSpellConstructorPanel::GetGlow() const {
    std::vector<SGlow> glow;
    if (NthOf(list, IsSpellItem, 0) != nullptr)
        return glow;
    if (NthOf(list, IsPrototypeItem, 0) != nullptr) {
        for (int32_t i = 0; i < kRuneCells; ++i)
            glow.push_back({kFirstRuneCell + i, constructor_glow::Blue(phase)});
    } else {
        glow.push_back({kSpellCell, constructor_glow::Yellow(phase)});
        glow.push_back({kPrototypeCell, constructor_glow::Yellow(phase)});
    }
    return glow;
}

void CSpellConstructorPanel::WriteTexts() {
    // The old lines are moved out first, so the new ones can be compared with them below.
    const std::vector<std::string> previous = std::move(lines);
    lines.clear();
    const CItem* prototypeItem = NthOf(list, IsPrototypeItem, 0);
    const SSpellPrototype* prototype = camp_rules::GetPrototypeOf(prototypeItem);
    if (prototype == nullptr) {
        lines = {skillText, manaText};
    } else {
        int64_t skillNeeded = prototype->requiredSkill;
        double manaNeeded = prototype->manaCost;
        for (const CItem* part : list->items) {
            camp_rules::SRuneFacts rune;
            if (camp_rules::GetRuneFacts(part, rune)) {
                // A count below 1 still counts as one rune. A prototype of skill 20 with a stack
                // of three runes of skill 5 needs 20 + 3 * 5 = 35.
                const int32_t count = std::max(part->count, 1);
                skillNeeded += static_cast<int64_t>(rune.skill) * count;
                manaNeeded += static_cast<double>(rune.mana) * count;
            }
        }
        // Runes may lower the sum but not below the prototype's own cost: 30 with runes of -10 in
        // all gives 20, and 30 is shown.
        manaNeeded = std::max(manaNeeded, static_cast<double>(prototype->manaCost));
        int32_t bestSkill = 0;
        int32_t bestMana = 0;
        GetOwner().GetPartyMaxima(prototype->school, bestSkill, bestMana);
        char line[160];
        // Shows the party's best value first and the needed one in brackets. A label too long for
        // the buffer is cut off by snprintf, not written past its end.
        std::snprintf(line, sizeof line, "%s %d (%lld)", skillText.c_str(), bestSkill,
                      static_cast<long long>(skillNeeded));
        lines.emplace_back(line);
        std::snprintf(line, sizeof line, "%s %d (%d)", manaText.c_str(), bestMana, camp_rules::ClampToInt32(manaNeeded));
        lines.emplace_back(line);
    }
    // Written again only when the figures change: the board is drawn every frame.
    if (surface == nullptr || (lines == previous && written))
        return;
    written = true;
    // The old text has to be wiped first, or the new figures would be drawn over it.
    surface->Clear();
    surface->DrawText(lines[0], {10, 0, 200, 20}, 0, inventory_colours::kGold, 0, true);
    surface->DrawText(lines[1], {10, 20, 200, 40}, 0, inventory_colours::kGold, 0, true);
}

CItem* CSpellConstructorPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    if (!IsVisible())
        return nullptr;
    const int32_t spot = HotSpotAt(x, y);
    if (spot == kSpellCell) {
        // The code is set whether or not the cell holds an item, so a null result with a code
        // means an empty cell. The two text lines below have codes but no item at all.
        cellCode = 19;
        return NthOf(list, IsSpellItem, 0);
    }
    if (spot == kPrototypeCell) {
        cellCode = 20;
        return NthOf(list, IsPrototypeItem, 0);
    }
    if (spot >= kFirstRuneCell && spot < kFirstRuneCell + kRuneCells) {
        cellCode = 21;
        return NthOf(list, IsRuneItem, spot - kFirstRuneCell);
    }
    if (spot == kFirstRuneCell + kRuneCells)
        cellCode = 26;
    else if (spot == kFirstRuneCell + kRuneCells + 1)
        cellCode = 27;
    return nullptr;
}

int CSpellConstructorPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    CCampPanel::Draw(renderer);
    CInventoryScreen& screen = GetOwner();
    const int32_t reported = GetPanelKind();
    // The centres 250, 300 and 350, 300 are those of the first two hot spots set in Create and
    // must move with them.
    screen.DrawItem(renderer, {NthOf(list, IsSpellItem, 0), 250.0f, 300.0f, kPartLayer, 100.0f, reported});
    screen.DrawItem(renderer, {NthOf(list, IsPrototypeItem, 0), 350.0f, 300.0f, kPartLayer, 100.0f, reported});
    for (int32_t i = 0; i < kRuneCells; ++i)
        screen.DrawItem(renderer, {NthOf(list, IsRuneItem, i), PartX(i), PartY(i), kPartLayer, 100.0f, reported});
    // The phase stands still while a finished spell lies on the board, as GetGlow returns nothing
    // then.
    if (NthOf(list, IsSpellItem, 0) == nullptr)
        AdvanceGlow(static_cast<float>(renderer.GetFrameTime()) / 1000.0f);
    constructor_glow::DrawGlows(*this, renderer, GetGlow());
    WriteTexts();
    return 1;
}
