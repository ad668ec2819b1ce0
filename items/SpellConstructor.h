#pragma once

// CSpellConstructor: builds spells from prototypes and runes. Not a manager;
// the world creates it without owner and destroys it. Minimal form: the
// spell code replaces it.

#include "core/BaseObject.h"

class CSpellConstructor : public CBaseObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CSpellConstructor"; }
    EClassId GetClassId() const override { return EClassId::SpellConstructor; }
};
