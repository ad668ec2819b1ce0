#pragma once

// CMapObjectManager: creates, keys and owns every placed object of a world;
// its key map is the world's key map for objects. Minimal form: the name,
// class id and resource name; the full manager with its factory table and
// unit prototypes replaces it.

#include "core/ResourceManager.h"

class CMapObjectManager : public CResourceManager {
public:
    const char* GetClassName() const override { return "CMapObjectManager"; }
    EClassId GetClassId() const override { return EClassId::MapObjectManager; }
    const char* GetResourceName() const override { return "map objects"; }
    CBaseObject* CreateInstant(ETypeID /*kindCode*/) override { return nullptr; }
};
