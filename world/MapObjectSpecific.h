#pragma once

// CMapObjectSpecific: the companion of a map object (kind 71). The server
// world's companion (CMapObjectServer) holds the object's health and hit
// handling; the client's shows health changes and effects.
//
// The host holds one counted reference (CMapObject::SetSpecific); the
// companion keeps an uncounted back pointer and is never called without it.

#include "core/BaseObject.h"

#include <cstdint>

class CMapObject;
class CStream;
struct CHitRecord;

class CMapObjectSpecific : public CBaseObject {
public:
    int Create() override {
        host = nullptr;
        return 1;
    }
    void Destroy() override { host = nullptr; }
    int Segment() override { return 0; }
    bool Read(CStream& /*stream*/) override { return true; }
    void Write(CStream& /*stream*/) override {}

    virtual void OnSpellEffectsChanged(int32_t /*firstUpdate*/) {}
    virtual void EmptyHook() {}
    // The host's TakeHit forwards here; map-object companions take no hits this way.
    virtual int TakeHit(CHitRecord& /*hit*/, CMapObject* /*attacker*/) { return 0; }
    virtual void ShowHitPoints(int32_t /*amount*/, int32_t /*reportBits*/) {}
    virtual int IsDead() = 0;
    virtual int IsBodyDestroyed() = 0;
    // The host's quest state (0, 1 or 2).
    virtual void SetState(int32_t /*value*/) {}

    // Uncounted back pointer to the map object this companion serves.
    CMapObject* host = nullptr;
};
