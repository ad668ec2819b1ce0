#pragma once

// CInterfaceSessionView: the interface root's side of the session client's
// view seam. Chat and event lines go to the chat window, player-list changes
// and completed exchanges to the top screen. The shell installs one for the
// interface root's lifetime (SetSessionClientView).

#include "net/SessionClientView.h"

class CInterface3D;

class CInterfaceSessionView : public ISessionClientView {
public:
    explicit CInterfaceSessionView(CInterface3D& interfaceRoot) : root(interfaceRoot) {}

    void ShowChatLine(const std::string& text, int32_t serial) override;
    void RefreshPlayerStatus(int32_t value) override;
    void CompleteExchange(CParty& partnerOffer, CParty& ownOffer, CParty& party) override;

private:
    CInterface3D& root;
};
