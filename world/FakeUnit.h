#pragma once

// CFakeUnit: the unit double. It is a unit in every query (class id of a
// unit) but answers its own class name; its look is meant to come from a
// prepared scene instead of the unit model's figures. The world's map-object
// manager creates it under kind 57 and owns it.
// Minimal form: the scene and its loader do not exist in this build, so no
// scene is ever held and LoadScene always reports failure; the scene code
// replaces it.

#include "world/Unit.h"

#include <cstdint>
#include <string>

class CFakeUnit : public CUnit {
public:
    const char* GetClassName() const override { return "CFakeUnit"; }

    // Loads the named scene into this double (the value goes to the loader
    // unchanged); 0 when it cannot be loaded, which is always the case while
    // there is no scene loader.
    virtual int LoadScene(const std::string& /*fileName*/, int32_t /*value*/) { return 0; }
};
