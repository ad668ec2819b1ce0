#pragma once

// CPlayerManager: creates and owns the players of a world. Its factory makes
// a CPlayer for every kind code; the server world registers players under
// the next free key and finds them by player number. The world creates it
// first and destroys it first.

#include "core/BaseManager.h"
#include "server/Player.h"

class CPlayerManager : public CBaseManager {
public:
    // The kind code under which the server world registers its players.
    static constexpr ETypeID kPlayerKind = 73;

    const char* GetClassName() const override { return "CPlayerManager"; }
    EClassId GetClassId() const override { return EClassId::PlayerManager; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return new CPlayer; }
};
