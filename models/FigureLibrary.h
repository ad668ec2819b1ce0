#pragma once

// CFigureLibrary: the client's counted loader of figure meshes, shared by
// whoever holds it; the last Release deletes it. Minimal form: it loads no
// mesh (every request answers null); the model code replaces it with the
// mesh loading.

#include "core/RefObject.h"

#include <cstdint>
#include <string>
#include <vector>

class CFigureMesh;

class CFigureLibrary : public CRefObject {
public:
    // The mesh of the whole model at the morph parameters, or null. The
    // answer carries one reference taken for the caller.
    virtual CFigureMesh* GetModelMesh(const std::string& /*modelName*/, float /*morph0*/, float /*morph1*/,
                                      float /*morph2*/, int32_t /*value*/) {
        return nullptr;
    }
    // The mesh of the named parts, or null; one reference taken for the caller.
    virtual CFigureMesh* GetPartsMesh(const std::string& /*modelName*/, const std::vector<std::string>& /*partNames*/,
                                      float /*morph0*/, float /*morph1*/, float /*morph2*/, int32_t /*value*/) {
        return nullptr;
    }
};
