#pragma once

// CMultiInventoryPanel: a scrolling strip of heroes shown by their faces,
// over a list of names the owner keeps (the multiplayer hero list). A click
// on a face plays a click and hands the entry's name to the owner's
// OnListEntryClicked; the highlighted entry is framed. The strip has no tabs.
// Main thread only; a child of its inventory screen.

#include "screens/ScrollStrip.h"

#include <cstdint>
#include <string>
#include <vector>

class CMultiInventoryPanel : public CScrollStrip {
public:
    CMultiInventoryPanel(CInventoryScreen& owner, int32_t reportedKind);

    // Lays the strip out over the names (not owned) at the top or bottom
    // with the texture "InventoryM01"; the arrows' tooltips unless told not to.
    void Create(const std::vector<std::string>* entries, bool topRow, bool withTooltips);
    void SetHighlightedEntry(int32_t index) { SetHighlight(index); }
    int32_t GetHighlightedEntry() const { return GetHighlight(); }
    // The entry under the point, or -1.
    int32_t EntryAt(int32_t x, int32_t y);

    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    int Draw(CVisualizator3D& renderer) override;

protected:
    int32_t RebuildView() override;

private:
    const std::vector<std::string>* names = nullptr;
};
