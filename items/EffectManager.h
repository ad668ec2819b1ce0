#pragma once

// CEffectManager: creates and owns the world's transient effects (sounds,
// lights, particles, missiles). Minimal form: its factory makes nothing yet;
// the effect code replaces it. Owned by the world, destroyed last of all.

#include "core/BaseManager.h"

class CEffectManager : public CBaseManager {
public:
    const char* GetClassName() const override { return "CEffectManager"; }
    EClassId GetClassId() const override { return EClassId::EffectManager; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return nullptr; }
};
