/*
 * Draws a horizontally scrolling row of portraits, one per name, and passes a clicked name to the
 * inventory screen. The base strip supplies the scroll position and highlight, while the names are
 * read through a pointer, so the list given to Create must outlive its use here. Draw and EntryAt
 * share one geometry of cells 100 units wide starting at x = 50, and must change together.
 */
#include "screens/MultiInventoryPanel.h"

#include "screens/InventoryScreen.h"
#include "ui/I3DFigure.h"

#include <cmath>

namespace {

constexpr float kBase = 100.0f;
const char* const kClickSound = "buttons\\battle\\on_off.wav";

} // namespace

CMultiInventoryPanel::CMultiInventoryPanel(CInventoryScreen& screen, int32_t reportedKind)
    : CScrollStrip(screen, reportedKind) {}

void CMultiInventoryPanel::Create(const std::vector<std::string>* entries, bool topRow, bool withTooltips) {
    names = entries;
    // Old textures go first, so a repeated Create does not pile them up.
    RemoveAllTextures();
    AddTexture("InventoryM01", 3);
    LayoutStrip(topRow, withTooltips ? 40400 : 0, withTooltips ? 40401 : 0);
    SetTabsReact(false);
    const auto& shapes = GetFigures();
    // The tab figures come from LayoutStrip, so they can be hidden only after it.
    for (int32_t t = 0; t < kTabs; ++t)
        if (kFirstTabFigure + static_cast<size_t>(t) < shapes.size())
            shapes[kFirstTabFigure + static_cast<size_t>(t)]->visible = 0;
}

int32_t CMultiInventoryPanel::RebuildView() {
    return names != nullptr ? static_cast<int32_t>(names->size()) : 0;
}

int32_t CMultiInventoryPanel::EntryAt(int32_t x, int32_t y) {
    if (!IsVisible() || HotSpotAt(x, y) != kItemArea || names == nullptr)
        return -1;
    const CInterface3D::SPoint point = GetInterface()->ToVirtualPoint({x, y});
    // At position 3.5 a click at x = 260 gives 2.1 + 3.5 = 5.6, so entry 5. Draw centres that
    // entry at (2 - 0.5 + 1) * 100 = 250, covering 200 to 300.
    const int32_t index = static_cast<int32_t>(std::trunc((static_cast<float>(point.x) - 50.0f) * 0.01f + GetPosition()));
    return index >= 0 && static_cast<size_t>(index) < names->size() ? index : -1;
}

void CMultiInventoryPanel::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (HotSpotAt(x, y) != kItemArea) {
        CScrollStrip::OnLButtonDown(keys, x, y);
        return;
    }
    handled = 1;
    GetInterface()->PlayInterfaceSound(kClickSound, false);
    const int32_t entry = EntryAt(x, y);
    // A click past the last name still sounds and counts as handled, but reports nothing.
    if (entry >= 0)
        GetOwner().OnListEntryClicked((*names)[static_cast<size_t>(entry)]);
}

int CMultiInventoryPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    const int32_t size = RebuildView();
    PlaceScrollingFigures();
    const float position = GetPosition();
    const float f = position - std::floor(position);
    const int32_t first = static_cast<int32_t>(std::trunc(position));
    const float layer = IsTopRow() ? 8.0f : 4.0f;
    const float y = static_cast<float>(GetTop());
    const auto& shapes = GetFigures();
    const int32_t framed = GetHighlight();
    if (kHighlightFigure < shapes.size()) {
        CI3DFigure* frame = shapes[kHighlightFigure];
        const int32_t cell = framed - first;
        // The frame shows only if the highlighted entry exists and falls in a visible cell; it is
        // set before the base draw below, with the portraits following.
        frame->visible = framed >= 0 && framed < size && cell >= 0 && cell < kCells ? 1 : 0;
        if (frame->visible != 0) {
            const float centre = (static_cast<float>(cell) - f + 1.0f) * 100.0f;
            frame->SetSlicedFrame(0.9f * layer, kBase, centre - 40.0f, y + 10.0f, centre + 40.0f, y + 90.0f, 8, 0, 0, 1,
                                  1);
        }
    }
    CCampPanel::Draw(renderer);
    for (int32_t i = 0; i < kCells; ++i) {
        const int32_t k = first + i;
        if (names == nullptr || k < 0 || k >= size)
            break;
        const float centre = (static_cast<float>(i) - f + 1.0f) * 100.0f;
        GetOwner().DrawPortrait(renderer, {nullptr, centre, y + 50.0f, 1.5f * layer, 100.0f, GetPanelKind()},
                                (*names)[static_cast<size_t>(k)]);
    }
    return 1;
}
