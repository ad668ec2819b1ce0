#pragma once

// CSpellManager: creates and owns the spells and spell containers of a world.
// Minimal form: its factory makes nothing yet; the spell code replaces it.
// Before the world destroys its managers every spell drops its links.

#include "core/BaseManager.h"

class CSpellManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CSpellManager"; }
    EClassId GetClassId() const override { return EClassId::SpellManager; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return nullptr; }
};
