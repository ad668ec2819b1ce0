#pragma once

// CReplicaEntry: what one connection knows about one object this end shares
// with its peer: the version last sent (or, for guaranteed classes, last
// acknowledged), the network id the peer knows it by, and the object while it
// is shared. The connection's maps and priority sets hold it, and so do the
// records of packets in flight, so an entry outlives the sharing until every
// packet that carried it is acknowledged or given up.

#include "net/NetObject.h"
#include "net/RefCounted.h"

#include <cstdint>

class CReplicaEntry : public CRefCounted {
public:
    static constexpr uint8_t kGuaranteedFlag = 0x01;
    // Version 0 means "must be sent"; 1 also marks a removal already sent.
    static constexpr uint32_t kMustSend = 0;
    static constexpr uint32_t kRemovalSent = 1;

    bool IsGuaranteed() const { return (flags & kGuaranteedFlag) != 0; }
    int GetLevel() const { return flags >> 1; }
    // The key of the own-entries-by-id map: class << 16 | id.
    uint32_t GetKey() const { return (uint32_t{classByte} << 16) | netId; }

    uint32_t version = kMustSend;
    uint16_t netId = 0; // 0: no id yet
    uint8_t classByte = 0;
    uint8_t flags = 0;        // bit 0 guaranteed, bits 1..7 the priority level
    uint64_t order = 0;       // place within its priority level: sharing order
    bool listed = false;      // still in its priority level's set
    CRefPtr<CNetObject> object; // null once the object is unshared
};
