#pragma once

// CRepairPanel: the camp's repair basket in the 4 x 4 grid of the trade
// panel, each entry with its count and repair price. The basket is not
// owned. Main thread only; a child of the camp screen.

#include "screens/CampPanel.h"

#include <cstdint>

class CI3DSurface;
class CParty;

class CRepairPanel : public CCampPanel {
public:
    static constexpr int32_t kCellCode = 25;

    explicit CRepairPanel(CInventoryScreen& owner);

    void Create(CParty* basket);
    CParty* GetList() const { return list; }

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    CParty* list = nullptr;
    CI3DSurface* surface = nullptr;
};
