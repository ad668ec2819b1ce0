#pragma once

// CFigureManager: creates and owns the figures (animated meshes) of a world
// and finds the model files in the "figures" archives. Minimal form: its
// factory makes nothing yet; the model code replaces it.

#include "core/ResourceManager.h"

class CFigureManager : public CResourceManager {
public:
    const char* GetClassName() const override { return "CFigureManager"; }
    EClassId GetClassId() const override { return EClassId::FigureManager; }
    const char* GetResourceName() const override { return "figures"; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return nullptr; }
};
