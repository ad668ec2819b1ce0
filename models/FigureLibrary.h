#pragma once

// CFigureLibrary: the client world's builder and cache of figure meshes, one
// mesh per model name and set of morph parameters, so that every object that
// shows a model with (nearly) the same parameters shares one copy of its
// geometry. It reads the model archives itself, beside the figure manager:
// it attaches "figures.res" and "menus.res" as memory-mapped archives and
// keeps its own CFigureModel per model name.
//
// Ownership: the client world holds the library by count; the library holds
// the display device, its archives, its models (never dropped while it
// lives) and one reference on every cached mesh. The meshes it hands out
// carry no reference for the caller: a caller that keeps one takes its own.
// A mesh may outlive the library; the library detaches every mesh it made
// when it goes away. Main thread only.

#include "models/FigureLibraryBase.h"
#include "models/FigureMesh.h"
#include "render/DXObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CDXDirect3DDevice;
class CFigureModel;
class CMappedFileResource;
struct SFigureData;

class CFigureLibrary : public CFigureLibraryBase {
public:
    // Parameters closer than this (squared distance) share a mesh.
    static constexpr float kSameParamsDistance = 0.00001f;
    // Entry names are composed in 512-byte buffers; a longer name is missing.
    static constexpr size_t kMaxEntryName = 511;

    // Holds the device (null: meshes hold geometry but draw nothing) and
    // attaches resourcesPath + "figures.res", then + "menus.res".
    CFigureLibrary(CDXDirect3DDevice* displayDevice, const std::string& resourcesPath);
    ~CFigureLibrary() override;

    int32_t GetMeshCount() const override;
    int64_t GetMemorySize() const override;
    CFigureMesh* GetMesh(const std::string& modelName, std::span<const std::string> partNames, float m1, float m2,
                         float m3, bool alwaysNew) override;
    // A model without a link table ends the program ("Can't find link file").
    CFigureMesh* GetMeshByLink(const std::string& modelName, float m1, float m2, float m3, bool alwaysNew) override;
    void ClearCache() override;
    // A mesh this kind of library did not make (not a CFigureMesh) gives null.
    CFigureMesh* SetMeshParams(CFigureMeshBase* mesh, float m1, float m2, float m3) override;

    // Loads one missing part into the mesh at the mesh's parameters; true
    // when the mesh has the part afterwards.
    bool LoadPart(CFigureMesh& mesh, const std::string& partName);
    // Attaches an archive unless one of exactly this path is attached (1);
    // a file that cannot be opened is skipped (0).
    int AttachArchive(const std::string& path);
    // The model of that name (cached; names compare byte for byte), or null
    // when no attached archive holds its ".mod" entry.
    CFigureModel* GetModel(const std::string& modelName);

    CDXDirect3DDevice* GetDevice() const { return device.Get(); }
    size_t GetArchiveCount() const { return archives.size(); }
    size_t GetModelCount() const { return models.size(); }
    // Whether the cache holds the mesh.
    bool IsCached(const CFigureMesh* mesh) const;

    // Book-keeping of the meshes this library made (their constructor and destructor).
    void RememberMesh(CFigureMesh* mesh) { liveMeshes.insert(mesh); }
    void ForgetMesh(CFigureMesh* mesh) { liveMeshes.erase(mesh); }

private:
    struct SArchive {
        std::string path;
        std::unique_ptr<CMappedFileResource> archive;
    };

    // The entry's bytes from the first attached archive holding it; empty
    // when none does (or the name is too long). `found` tells an empty entry from none.
    std::span<const std::byte> FindEntry(const std::string& entryName, bool* found = nullptr) const;
    // The figure data of a part: from the model's part archive, or else
    // model name + part name + ".fig" in the attached archives.
    std::span<const std::byte> FindPartData(const std::string& modelName, const std::string& partName, bool* found);
    // The part's figure data read and blended for the mesh's parameters;
    // false (with a trace) when it is missing or damaged.
    bool ReadPartFor(const CFigureMesh& mesh, const std::string& partName, SFigureData& out);
    // Reads the part's figure data blended for the mesh's parameters and
    // adds it; false (with a trace) when it is missing or damaged.
    bool LoadPartData(CFigureMesh& mesh, const std::string& partName);
    // Re-blends only the positions of a part already in the mesh.
    bool ReblendPart(CFigureMesh& mesh, const std::string& partName);
    // The first cached mesh of the model within kSameParamsDistance.
    CFigureMesh* FindCached(const std::string& modelName, float m1, float m2, float m3) const;
    CFigureMesh* MakeMesh(const std::string& modelName, float m1, float m2, float m3);

    CDXPtr<CDXDirect3DDevice> device;
    std::vector<SArchive> archives;
    std::unordered_map<std::string, std::unique_ptr<CFigureModel>> models;
    std::multimap<std::string, CFigureMesh*> meshes;
    std::set<CFigureMesh*> liveMeshes;
};
