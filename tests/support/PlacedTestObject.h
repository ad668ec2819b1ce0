#pragma once

// Something placed in the world and nothing more: for tests of placement,
// orientation and the matrices built from them.

#include "core/PositionedObject.h"

class CPlaced : public CPositionedObject {
public:
    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CPlaced"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};
