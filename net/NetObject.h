#pragma once

// CNetObject: a counted object whose state one end of a connection keeps on
// its peer. The owner raises the version whenever the state to replicate
// changes; a connection sends an object again only when its version rose.
// The session messages and the server browser's entries are net objects.
//
// Objects name each other across a connection through the reference codec
// below, which works through the connection whose packet is being built or
// read (CNetConnection::GetCurrent). With no current connection every
// reference travels as none.

#include "net/RefCounted.h"

#include <cstdint>

class CBitReader;
class CBitWriter;

class CNetObject : public CClonable {
public:
    uint32_t GetVersion() const { return version; }
    void SetVersion(uint32_t value) { version = value; }
    void RaiseVersion() { ++version; }

    // Stores the state to replicate at the writer's cursor. The caller
    // provides the room; the state of a message is bounded by its own caps.
    virtual void Write(CBitWriter& writer) const = 0;
    // Replaces the state with the one read. False when the bytes do not hold
    // a whole, well-formed state (a read past the end, a text without its
    // zero, a reference of the wrong class): the peer that sent it is faulty.
    virtual bool Read(CBitReader& reader) = 0;

protected:
    CNetObject() = default;
    CNetObject(const CNetObject&) = default;
    CNetObject& operator=(const CNetObject&) = default;

private:
    uint32_t version = 1;
};

// Writes a reference to the object through the current connection: an object
// this end shares, one it received from the peer, or none (null, dead, or
// neither shared nor received).
void WriteNetObjectRef(CBitWriter& writer, const CNetObject* object);

// Reads a reference through the current connection. Null for none, for an
// unknown object this end shared, or with no current connection; a reference
// to a peer object not yet received gives a placeholder that its first state
// fills. `valid` turns false when the reference is malformed (a class that
// no creator makes), which a reader treats as a faulty peer.
CNetObject* ReadNetObjectRef(CBitReader& reader, bool& valid);
