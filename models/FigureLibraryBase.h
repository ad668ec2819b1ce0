#pragma once

// What the world and its objects ask of a figure library, without the
// drawing library itself (models/FigureLibrary.h): the world holds its
// library through this base, so it builds without the renderer.

#include "core/RefObject.h"

#include <cstdint>
#include <span>
#include <string>

class CFigureMeshBase;

// What the world and its objects ask of a figure library.
class CFigureLibraryBase : public CRefObject {
public:
    ~CFigureLibraryBase() override = default;

    virtual int32_t GetMeshCount() const = 0;
    // The bytes the cached meshes use.
    virtual int64_t GetMemorySize() const = 0;
    // A mesh of the model holding at least the named parts (those with data).
    virtual CFigureMeshBase* GetMesh(const std::string& modelName, std::span<const std::string> partNames, float m1,
                                     float m2, float m3, bool alwaysNew) = 0;
    // A mesh of the model holding the parts its link table lists.
    virtual CFigureMeshBase* GetMeshByLink(const std::string& modelName, float m1, float m2, float m3,
                                           bool alwaysNew) = 0;
    // Drops the cache's reference on every mesh and empties the cache.
    virtual void ClearCache() = 0;
    // A mesh of the same model for new parameters: the same mesh re-blended
    // in place when nobody else holds it, else another one.
    virtual CFigureMeshBase* SetMeshParams(CFigureMeshBase* mesh, float m1, float m2, float m3) = 0;
};
