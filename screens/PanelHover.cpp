/*
 * Asks the visible panels in list order and shows the first hit, preferring an item to its cell's
 * help.
 */
#include "screens/PanelHover.h"

#include "screens/CampPanel.h"
#include "ui/InfoPanel.h"

bool ShowPanelHover(CInfoPanel& info, std::initializer_list<CCampPanel*> panels, int32_t x, int32_t y) {
    for (CCampPanel* panel : panels) {
        if (panel == nullptr || !panel->IsVisible())
            continue;
        // Zero means no cell here, so the search goes on.
        int32_t code = 0;
        if (CItem* item = panel->GetItemAtPoint(x, y, code)) {
            info.ShowItem(item);
            return true;
        }
        if (code != 0) {
            info.ShowCampHelp(code);
            return true;
        }
    }
    return false;
}
