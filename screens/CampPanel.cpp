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
    if (CItem* item = GetItemAtPoint(x, y, cellCode))
        owner->OnItemClicked(item, panelKind);
    else if (cellCode != 0)
        owner->OnEmptyCellClicked(cellCode, panelKind);
}
