#pragma once

// CServerListEntry: one server as the connection screen's browser lists it:
// where it is, how it was found, how long it took to answer and how long the
// entry stays. The concrete class (CSessionServerInfo) adds what the server
// tells about itself and writes and reads only that: the entry's own fields
// never travel. The browser owns its entries through counted pointers.

#include "net/NetObject.h"
#include "platform/Sockets.h"

#include <cstdint>

// How a browser entry was found.
enum EServerSource : int32_t {
    ServerSourceLocalNetwork = 0,
    ServerSourceAddressBook = 1,
    ServerSourceMasterList = 2,
};

class CServerListEntry : public CNetObject {
public:
    // The round-trip time of a server that has not answered (shown as such).
    static constexpr float kNoAnswerTime = 9.999f;

    SNetAddress address;
    // Seconds until the entry is dropped or marked unanswered.
    float timer = 0.0f;
    float roundTripTime = kNoAnswerTime;
    // 1 when the server speaks another version of the session protocol.
    uint8_t versionDiffers = 0;
    int32_t source = ServerSourceLocalNetwork;

protected:
    CServerListEntry() = default;
    CServerListEntry(const CServerListEntry&) = default;
    CServerListEntry& operator=(const CServerListEntry&) = default;
};
