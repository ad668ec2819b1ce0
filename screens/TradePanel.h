#pragma once

// CTradePanel: the 4 x 4 cells in the middle of the camp (or the exchange)
// that show two baskets: what is about to be bought in the upper two rows
// and sold in the lower two, each with its count and (not in the exchange)
// its price. A click on an entry goes to the screen with the panel's kind.
//
// CRepairPanel, its sibling over the same grid, is in RepairPanel.h. The
// baskets are not owned. Main thread only; a child of its inventory screen.

#include "screens/CampPanel.h"

#include <cstdint>

class CI3DSurface;
class CParty;

// The 4 x 4 grid of 100 x 100 cells over (200,100)-(600,500) that the trade
// and repair panels share: quads of four textures (one per quarter), cell
// frames, and drawing entries with counts and prices.
namespace basket_grid {
inline constexpr int32_t kCells = 16;
// The textures name + "1".."4"; one surface over the window.
CI3DSurface* Build(CCampPanel& panel, const char* textureStem);
// The cell (0..15) under a point, -1 outside.
int32_t CellAt(CCampPanel& panel, int32_t x, int32_t y);
float CellX(int32_t cell);
float CellY(int32_t cell);
// Draws the list's entries from cell `firstCell` on (at most `cells`), with
// the counts (from `minCount` up) and, for price kind < 9, the prices.
void DrawEntries(CCampPanel& panel, CVisualizator3D& renderer, CI3DSurface* surface, const CParty* list,
                 int32_t firstCell, int32_t cells, int32_t minCount, int32_t priceKind);
} // namespace basket_grid

class CTradePanel : public CCampPanel {
public:
    CTradePanel(CInventoryScreen& owner, int32_t reportedKind);

    // Spell trade prices the halves as spells (kinds 0 and 1), otherwise as
    // items (4 and 5); the exchange shows no prices.
    void Create(CParty* upper, CParty* lower, bool spellTrade, bool exchange);
    CParty* GetUpper() const { return upper; }
    CParty* GetLower() const { return lower; }
    // The cell codes of the upper and lower halves.
    int32_t UpperCode() const;
    int32_t LowerCode() const;

    CItem* GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) override;
    int Draw(CVisualizator3D& renderer) override;

private:
    CParty* upper = nullptr;
    CParty* lower = nullptr;
    int32_t upperPrice = 4;
    int32_t lowerPrice = 5;
    bool spellTrade = false;
    bool exchange = false;
    CI3DSurface* surface = nullptr;
};
