/*
 * Shows the current member's spell items as a strip of eight cells, 100 pixels each, and frames
 * the highlighted one. Create lays out the hot spots and figures and must run before the strip can
 * be hit or drawn. HighlightSpell stores a cell index, which Draw turns into the frame's place on
 * each call.
 */
#include "screens/SpellBarPanel.h"

#include "items/Item.h"
#include "screens/InventoryScreen.h"
#include "server/PartyMember.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"

#include <algorithm>

namespace {

constexpr float kBase = 100.0f;
constexpr float kItemLayer = 12.0f;
constexpr float kBackgroundLayer = 16.0f;
constexpr float kFrameLayer = 10.0f;
constexpr uint32_t kHighlightColour = 0xFF8B8B37u;

// An index of -1 or one past the end of the member's list gives null, so callers need no range
// check of their own.
CItem* SpellAt(const CPartyMember* member, int32_t index) {
    if (member == nullptr || index < 0 || static_cast<size_t>(index) >= member->spellItems.size())
        return nullptr;
    return member->spellItems[static_cast<size_t>(index)];
}

} // namespace

CSpellBarPanel::CSpellBarPanel(CInventoryScreen& screen) : CCampPanel(screen, static_cast<int32_t>(EPanelKind::Worn)) {}

void CSpellBarPanel::Create(bool topRow) {
    top = topRow ? 0 : 500;
    SetRect({0, top, 800, top + 100});
    RemoveAllTextures();
    AddTexture("campslots", 0);
    RemoveAllHotSpots();
    for (int32_t i = 0; i < kCells; ++i)
        AddHotSpot().SetRect(100 * i, top, 100 * i + 100, top + 100);
    RemoveAllFigures();
    // The frame must be the first figure added, because Draw takes the front figure as the frame.
    // Its size here is provisional; Draw sets the real one.
    if (CI3DFigure* frame = AddFigure(nullptr)) {
        frame->SetTexture(nullptr);
        frame->SetUntextured(kHighlightColour);
        frame->SetSlicedFrame(kFrameLayer, kBase, -40, -40, 40, 40, 8, 0, 0, 1, 1);
        frame->visible = 0;
    }
    const float y = static_cast<float>(top);
    if (CI3DFigure* background = AddFigure(nullptr))
        background->SetGrid(kBackgroundLayer, kBase, 0, y, 800, y + 100, 14, 142, 114, 242, 8, 1);
    highlighted = -1;
}

// Finds the item by pointer and keeps its position, so the highlight stays with the cell if the
// list changes later. An item the member does not hold clears it.
void CSpellBarPanel::HighlightSpell(CItem* item) {
    highlighted = -1;
    const CPartyMember* member = GetOwner().GetCurrentMember();
    if (member == nullptr || item == nullptr)
        return;
    const auto found = std::find(member->spellItems.begin(), member->spellItems.end(), item);
    if (found != member->spellItems.end())
        highlighted = static_cast<int32_t>(found - member->spellItems.begin());
}

CItem* CSpellBarPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    if (!IsVisible())
        return nullptr;
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0)
        return nullptr;
    // Set for an empty cell too, so a caller can tell it from a miss, which leaves 0.
    cellCode = kSpellCode;
    return SpellAt(GetOwner().GetCurrentMember(), spot);
}

int CSpellBarPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    const CPartyMember* member = GetOwner().GetCurrentMember();
    const float y = static_cast<float>(top) + 50.0f;
    if (!GetFigures().empty()) {
        CI3DFigure* frame = GetFigures().front();
        frame->visible = SpellAt(member, highlighted) != nullptr ? 1 : 0;
        // Cell 2 has its centre at 250, so its frame runs from 210 to 290. For -1 the result is
        // off the screen, but the frame is hidden then.
        const float x = 100.0f * static_cast<float>(highlighted) + 50.0f;
        frame->SetSlicedFrame(kFrameLayer, kBase, x - 40.0f, y - 40.0f, x + 40.0f, y + 40.0f, 8, 0, 0, 1, 1);
    }
    CCampPanel::Draw(renderer);
    for (int32_t i = 0; i < kCells; ++i)
        GetOwner().DrawItem(renderer,
                            {SpellAt(member, i), 100.0f * static_cast<float>(i) + 50.0f, y, kItemLayer, 100.0f,
                             GetPanelKind()});
    return 1;
}
