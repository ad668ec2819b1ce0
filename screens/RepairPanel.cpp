/*
 * Lays the basket's items over numbered grid cells: Create supplies the list and the surface,
 * after which drawing and hit tests read the list afresh on each call.
 */
#include "screens/RepairPanel.h"

#include "items/Item.h"
#include "screens/InventoryScreen.h"
#include "screens/TradePanel.h"
#include "server/Party.h"
#include "ui/I3DSurface.h"

CRepairPanel::CRepairPanel(CInventoryScreen& screen) : CCampPanel(screen, static_cast<int32_t>(EPanelKind::Repair)) {}

void CRepairPanel::Create(CParty* basket) {
    list = basket;
    surface = basket_grid::Build(*this, "repair");
}

CItem* CRepairPanel::GetItemAtPoint(int32_t x, int32_t y, int32_t& cellCode) {
    cellCode = 0;
    const int32_t cell = basket_grid::CellAt(*this, x, y);
    if (cell < 0)
        return nullptr;
    // An empty cell still reports its code, so a null item with this code differs from a miss.
    cellCode = kCellCode;
    if (list == nullptr)
        return nullptr;
    // Null entries take no cell: in A, null, B, cell 1 is B.
    int32_t seen = 0;
    for (CItem* item : list->items)
        if (item != nullptr && seen++ == cell)
            return item;
    return nullptr;
}

int CRepairPanel::Draw(CVisualizator3D& renderer) {
    if (!IsVisible())
        return 1;
    CCampPanel::Draw(renderer);
    if (surface != nullptr)
        surface->Clear();
    basket_grid::DrawEntries(*this, renderer, surface, list, 0, basket_grid::kCells, 2,
                             static_cast<int32_t>(EPriceKind::Repair));
    return 1;
}
