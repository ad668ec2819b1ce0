#pragma once

// CPlayerClient: the client world's end of the local player's link. Every
// client tick it runs the login (the hero upload when a new party must go
// first, then the login record) and, once logged in, reports the view centre;
// each receive handles one packet of the server's records.

#include "net/PlayerSpecific.h"

#include <cstdint>

class CPlayerClient : public CPlayerSpecific {
public:
    // Link states of the client end.
    static constexpr int32_t kStateLoggedOut = 0;
    static constexpr int32_t kStateLoginSent = 1;
    static constexpr int32_t kStateLoggedIn = 2;
    static constexpr int32_t kStateOutOfZone = 3;

    CPlayerClient();

    // Link state 0, streams, compressors and the send-party flag reset; the
    // handler table built.
    int Create() override;
    // The same resets without rebuilding the table.
    void Destroy() override;
    void Reset() override { Destroy(); }
    // The login by link state; once logged in, request 64 with the view centre.
    int Segment() override;
    const char* GetClassName() const override { return "CPlayerClient"; }
    EClassId GetClassId() const override { return EClassId::PlayerClient; }

    void OnObjectMapsCleared() override {}
    void Leave() override {}
    // Handles one waiting packet: 1 when there was none or it was handled,
    // 0 when the link is missing or the packet cannot be parsed (logged with
    // both record ids).
    int Receive() override;
    // Squeezes the records written since the last send onto the link: 1 at
    // once without a link (the records wait), 0 on a broken link (the records
    // are dropped).
    int Send();

    // Set whenever the game session handled a request: the hero goes up with the next login.
    void SetSendParty(bool send) { sendParty = send ? 1 : 0; }
    bool GetSendParty() const { return sendParty != 0; }
    // The incoming records of the packet being handled.
    CPacketStream& GetIncoming() { return incoming; }

private:
    static bool HandleLoginAccepted(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleLinkClosed(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleParty(CPlayerSpecific& end, CMemoryStream& in);
    void WriteLogin();

    CPacketStream incoming;
    uint8_t sendParty = 0;
};
