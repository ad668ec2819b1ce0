#pragma once

// CItemConstructor: builds items from kind, shape, material and modifiers.
// Not a manager; the world creates it without owner and destroys it. Minimal
// form: the item code replaces it.

#include "core/BaseObject.h"

class CItemConstructor : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CItemConstructor"; }
    EClassId GetClassId() const override { return EClassId::ItemConstructor; }
};
