#include "screens/CampPanel.h"

#include "screens/InventoryScreen.h"

CCampPanel::CCampPanel(CInventoryScreen& screen, int32_t reportedKind)
    : CInterfaceWindow(*screen.GetInterface(), screen.GetResources()), owner(&screen), panelKind(reportedKind) {}

CItem* CCampPanel::GetItemAtPoint(int32_t /*x*/, int32_t /*y*/, int32_t& cellCode) {
    cellCode = 0;
    return nullptr;
}

void CCampPanel::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    int32_t cellCode = 0;
    CItem* item = GetItemAtPoint(x, y, cellCode);
    // A click on a panel's cell is the panel's, whatever the screen makes of it.
    if (item != nullptr || cellCode != 0)
        handled = 1;
    if (item != nullptr)
        owner->OnItemClicked(item, panelKind);
    else if (cellCode != 0)
        owner->OnEmptyCellClicked(cellCode, panelKind);
}
