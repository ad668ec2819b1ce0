#pragma once

// ISessionClientView: what the session client shows through the interface.
// The session sits below the interface root and the screens, so it never
// calls them itself: the interface side implements this seam and installs it
// for the program (SetSessionClientView); while none is installed the session
// shows nothing and loses nothing it keeps.
//
// Main thread only, like the session client that calls it.

#include <cstdint>
#include <string>

class CParty;

class ISessionClientView {
public:
    virtual ~ISessionClientView() = default;

    // A chat or event line the server shared, with its running serial.
    virtual void ShowChatLine(const std::string& text, int32_t serial) = 0;
    // The player list changed: 1 when a player came or went, 0 when one changed.
    virtual void RefreshPlayerStatus(int32_t value) = 0;
    // A completed exchange for the top screen (the player-exchange screen)
    // to carry out: what the partner gives, what this player gives, and the
    // party the screen handed over when the player accepted. The parties are
    // the session's copies and live only for the call.
    virtual void CompleteExchange(CParty& partnerOffer, CParty& ownOffer, CParty& party) = 0;
};

namespace detail {
inline ISessionClientView* currentSessionClientView = nullptr;
}

// The installed view, null while there is none.
inline ISessionClientView* GetSessionClientView() {
    return detail::currentSessionClientView;
}
// Installs the view (not owned); null removes it.
inline void SetSessionClientView(ISessionClientView* view) {
    detail::currentSessionClientView = view;
}
