#pragma once

// CFigureMesh: the table of a model's parts for one set of morph parameters
// (each part's two values and its bounds). Made and shared by the figure
// library, counted; the last Release deletes it. Minimal form: a plain table
// that the model code fills from the model files.

#include "core/RefObject.h"
#include "models/BoundingVolume.h"

#include <cstdint>
#include <string>
#include <vector>

struct SFigureMeshPart {
    std::string name;
    uint32_t values[2] = {0, 0};
    CBoundingVolume bounds;
};

class CFigureMesh : public CRefObject {
public:
    // The part of that name (compared without case), or null.
    const SFigureMeshPart* FindPart(const std::string& partName) const;

    std::vector<SFigureMeshPart> parts;
};
