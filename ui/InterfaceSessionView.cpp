/*
 * Passes chat lines, player status changes and completed exchanges straight to the interface root,
 * keeping nothing; the exchange references become pointers there.
 */
#include "ui/InterfaceSessionView.h"

#include "ui/Interface3D.h"

void CInterfaceSessionView::ShowChatLine(const std::string& text, int32_t serial) {
    root.AddChatMessage(text, serial);
}

void CInterfaceSessionView::RefreshPlayerStatus(int32_t value) {
    root.RefreshPlayerStatus(value);
}

void CInterfaceSessionView::CompleteExchange(CParty& partnerOffer, CParty& ownOffer, CParty& party) {
    root.ReportExchange(&partnerOffer, &ownOffer, &party);
}
