#pragma once

// CEffectManager: the world's registry and factory of effects (sounds,
// ambient sound sets, particle emitters, point lights). The kind code of an
// effect is the number of its class id; kinds the factory does not know make
// nothing, which a client takes for a broken record. Owned by the world,
// which creates and destroys it; it owns and pools the effects it registers.

#include "core/BaseManager.h"

class CEffectManager : public CBaseManager {
public:
    using CBaseManager::Create;

    const char* GetClassName() const override { return "CEffectManager"; }
    EClassId GetClassId() const override { return EClassId::EffectManager; }
    CBaseObject* CreateInstant(ETypeID kindCode) override;
};
