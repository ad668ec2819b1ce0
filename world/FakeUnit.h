#pragma once

// CFakeUnit: the unit double, a unit-shaped stand-in the world's map-object
// manager creates under kind 57 and owns. Minimal form: a unit with its own
// class name; the double's own code replaces it.

#include "world/Unit.h"

class CFakeUnit : public CUnit {
public:
    const char* GetClassName() const override { return "CFakeUnit"; }
};
