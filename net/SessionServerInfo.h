#pragma once

// CSessionServerInfo: what a session server tells a browser about itself, in
// the answer to a server-list query (after the protocol id of the info
// datagram), in the address book's cache of that answer, and as made from a
// game description of the master server's list. Not a replicated kind: it is
// written and read directly.
//
// Wire form: name (text), mode i32, quest (text), players u8, max players u8,
// password u8; a text is its bytes and a zero byte. A text longer than
// kMaxSessionTextLength makes Read fail, as does a read past the end.

#include "net/ServerListEntry.h"

#include <string>

class CSessionServerInfo : public CServerListEntry {
public:
    void DestroyInPlace() override;
    CClonable* Clone() const override;
    void Write(CBitWriter& writer) const override;
    bool Read(CBitReader& reader) override;

    std::string name = "?";
    // The session mode (the multiplayer zone set).
    int32_t mode = 4;
    // The current quest's display text, empty when none.
    std::string quest = "?";
    uint8_t players = 0;
    uint8_t maxPlayers = 0;
    // 1 when the session asks for a password.
    uint8_t password = 0;
};
