#pragma once

// CPlayerManager: creates and owns the players of a world. Minimal form: its
// factory makes nothing yet; the game-session code replaces it. The world
// creates it first and destroys it first.

#include "core/BaseManager.h"

class CPlayerManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CPlayerManager"; }
    EClassId GetClassId() const override { return EClassId::PlayerManager; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return nullptr; }
};
