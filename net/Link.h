#pragma once

// CLink: the counted packet link of one player (an in-process queue pair or a
// framed network stream). Interface only until the link classes land.

#include "net/MemoryStream.h"
#include "net/RefCounted.h"

#include <cstdint>

class CLink : public CClonable {
public:
    virtual bool IsConnected() const { return false; }
    virtual bool IsOpen() const { return false; }
    virtual bool HasPacket() const { return false; }
    virtual int32_t CountPackets() const { return HasPacket() ? 1 : 0; }
    virtual bool Send(CMemoryStream& /*packet*/) { return true; }
    virtual bool Receive(CMemoryStream& /*target*/) { return true; }
    virtual void Pump() {}
    virtual void Disconnect() {}
};
