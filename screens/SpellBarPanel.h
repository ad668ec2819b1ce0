#pragma once

// CSpellBarPanel: the shown member's eight spell items in a row of cells at
// the top or bottom of the screen, one of them framed on request. Reads the
// member from its screen each time. Main thread only; a child of its
// inventory screen.

#include "screens/CampPanel.h"

#include <cstdint>

class CItem;

class CSpellBarPanel : public CCampPanel {
public:
    static constexpr int32_t kSpellCode = 1;
    static constexpr int32_t kCells = 8;

    explicit CSpellBarPanel(CInventoryScreen& owner);

    void Create(bool topRow);
    void HighlightSpell(CItem* item);
    int32_t GetHighlight() const { return highlighted; }

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    int32_t top = 0;
    int32_t highlighted = -1;
};
