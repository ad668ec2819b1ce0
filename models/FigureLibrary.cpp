/*
 * Turns named model parts stored in archives into shared figure meshes and caches those meshes by
 * model name and three morph values. A request first looks for a cached mesh with close enough
 * values, otherwise makes one, and then reads the parts that mesh lacks, blended by the mesh's own
 * values. Part bytes come from the model's part archive when the model has a .mod entry, else from
 * separate .fig entries. The cache owns one reference to each mesh it holds. Models read straight
 * from the archives' bytes, so the archives must stay open as long as the models do.
 */
#include "models/FigureLibrary.h"

#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MappedFileResource.h"
#include "core/Trace.h"
#include "models/FigureManager.h"
#include "models/FigureMesh.h"
#include "models/ModelFormats.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Figure entries and link tables are read through models/ModelFormats: a
// part whose counts run past its entry, or whose corners or indices point
// outside its own arrays, is rejected as a whole and counts as missing.

namespace {

// Reads a part's figure data blended by a, b, c; throws CFormatError naming the entry.
SFigureData ReadPart(std::span<const std::byte> entry, const std::string& source, float a, float b, float c) {
    CModelCursor cursor(entry, source);
    return ReadFigureData(cursor, a, b, c);
}

// Uses the entry's bytes directly when they can be read as T, else copies them into scratch. The
// result then points at scratch and holds only until scratch is next changed. An empty array also
// takes the copying path and gives an empty span.
template <typename T> std::span<const T> ElementsOf(const SEntryArray<T>& array, std::vector<T>& scratch) {
    if (const std::span<const T> inPlace = array.InPlace(); !inPlace.empty())
        return inPlace;
    scratch.resize(static_cast<size_t>(array.count));
    array.CopyTo(scratch.data());
    return scratch;
}

std::span<const SPositionBlock> BlocksOf(const CAlignedArray<SPositionBlock>& array) {
    return {array.GetData(), static_cast<size_t>(array.GetSize())};
}

// The device's own processor wins; without a device, a pipeline or a processor in it, the global
// pipeline serves, so bounds can be computed with no display.
const CGeometryProcessor& ProcessorOf(const CDXDirect3DDevice* device) {
    if (device != nullptr && device->pipeline && device->pipeline->processor != nullptr)
        return *device->pipeline->processor;
    return GetTLPipeline();
}

// Compares the squared distance, with no square root, so the constant is a squared limit too.
// Differences of 0.1, 0.2 and 0 give 0.01 + 0.04 = 0.05, and that is what must lie below it.
bool ParamsClose(const CFigureMesh& mesh, float m1, float m2, float m3) {
    const float d1 = mesh.morph1 - m1;
    const float d2 = mesh.morph2 - m2;
    const float d3 = mesh.morph3 - m3;
    return d1 * d1 + d2 * d2 + d3 * d3 < CFigureLibrary::kSameParamsDistance;
}

} // namespace

CFigureLibrary::CFigureLibrary(CDXDirect3DDevice* displayDevice, const std::string& resourcesPath)
    : device(displayDevice) {
    models.rehash(100);
    // Attachment order is search order: an entry present in both archives is taken from the
    // figures archive. The results are ignored, so an archive that fails to open is just not
    // searched.
    AttachArchive(resourcesPath + CFigureManager::kFiguresArchive);
    AttachArchive(resourcesPath + CFigureManager::kMenusArchive);
}

CFigureLibrary::~CFigureLibrary() {
    // Meshes that outlive the library must not call back into it.
    for (CFigureMesh* mesh : liveMeshes)
        mesh->DetachLibrary();
    liveMeshes.clear();
    // Gives up the cache's reference only; a mesh with other holders lives on, already detached by
    // the loop above.
    for (auto& [modelName, mesh] : meshes)
        mesh->Release();
    meshes.clear();
    // The models read from the archives' bytes: they go first.
    models.clear();
    archives.clear();
}

int32_t CFigureLibrary::GetMeshCount() const {
    return static_cast<int32_t>(meshes.size());
}

// Counts cached meshes only: models, and meshes still held elsewhere after ClearCache, are not in
// the sum.
int64_t CFigureLibrary::GetMemorySize() const {
    int64_t total = 0;
    for (const auto& [modelName, mesh] : meshes)
        total += mesh->GetMemorySize();
    return total;
}

// The name narrows the search, but the pointer decides, because several meshes can share a name
// with different morph values or through alwaysNew.
bool CFigureLibrary::IsCached(const CFigureMesh* mesh) const {
    if (mesh == nullptr)
        return false;
    const auto [first, last] = meshes.equal_range(mesh->name);
    return std::any_of(first, last, [mesh](const auto& entry) { return entry.second == mesh; });
}

int CFigureLibrary::AttachArchive(const std::string& path) {
    for (const SArchive& attached : archives)
        if (attached.path == path)
            return 1;
    auto archive = std::make_unique<CMappedFileResource>();
    if (!archive->OpenResource(path))
        return 0;
    archives.push_back({path, std::move(archive)});
    return 1;
}

// An empty span can mean a missing entry or an entry of size zero; only the found flag tells them
// apart. The length limit applies to the whole name, extension included.
std::span<const std::byte> CFigureLibrary::FindEntry(const std::string& entryName, bool* found) const {
    if (found != nullptr)
        *found = false;
    if (entryName.size() > kMaxEntryName)
        return {};
    for (const SArchive& attached : archives) {
        uint32_t size = 0;
        if (const std::byte* data = attached.archive->OpenFile(entryName, &size)) {
            if (found != nullptr)
                *found = true;
            return {data, size};
        }
    }
    return {};
}

// The .mod entry alone decides whether a model exists; absent .bon or .anm entries are passed on
// as empty spans. A miss is not remembered, so the archives are searched again next time. The
// library keeps ownership of the returned model.
CFigureModel* CFigureLibrary::GetModel(const std::string& modelName) {
    if (const auto cached = models.find(modelName); cached != models.end())
        return cached->second.get();
    bool hasParts = false;
    const std::span<const std::byte> partData = FindEntry(modelName + ".mod", &hasParts);
    if (!hasParts)
        return nullptr;
    const std::span<const std::byte> boneData = FindEntry(modelName + ".bon");
    const std::span<const std::byte> animationData = FindEntry(modelName + ".anm");
    auto model = std::make_unique<CFigureModel>();
    model->AttachArchives(partData, boneData, animationData, modelName);
    CFigureModel* made = model.get();
    models.emplace(modelName, std::move(model));
    return made;
}

std::span<const std::byte> CFigureLibrary::FindPartData(const std::string& modelName, const std::string& partName,
                                                        bool* found) {
    *found = false;
    // Once a model exists its part archive is the only source, with no fallback to .fig entries.
    // Without one, model "ab" and part "cd" are looked up as "abcd.fig".
    if (CFigureModel* model = GetModel(modelName)) {
        if (partName.size() > kMaxEntryName)
            return {};
        uint32_t size = 0;
        const std::byte* data = model->GetPartArchive().OpenFile(partName, &size);
        if (data == nullptr)
            return {};
        *found = true;
        return {data, size};
    }
    return FindEntry(modelName + partName + ".fig", found);
}

bool CFigureLibrary::ReadPartFor(const CFigureMesh& mesh, const std::string& partName, SFigureData& out) {
    bool found = false;
    const std::span<const std::byte> entry = FindPartData(mesh.name, partName, &found);
    if (!found)
        return false;
    try {
        // The blend uses the mesh's current morph values, so they must be set before any part is
        // read. If reading throws, out is left unassigned.
        out = ReadPart(entry, mesh.name + partName, mesh.morph1, mesh.morph2, mesh.morph3);
    } catch (const CFormatError& error) {
        Trace("CFigureLibrary: part \"%s\" counts as missing: %s\n", partName.c_str(), error.what());
        return false;
    }
    return true;
}

bool CFigureLibrary::LoadPartData(CFigureMesh& mesh, const std::string& partName) {
    // Scratch for arrays whose entry bytes do not suit their type's alignment; only grows.
    static std::vector<STexCoord> texCoords;
    // Being static, the scratch is shared by all calls: two loads must not overlap.
    static std::vector<SFigureCorner> corners;
    static std::vector<uint32_t> attributes;
    static std::vector<uint16_t> indices;

    SFigureData figure;
    if (!ReadPartFor(mesh, partName, figure))
        return false;
    SFigurePartInfo& info = mesh.parts[partName];
    info.materialKey = figure.materialKey;
    info.textureKind = figure.textureKind;
    const std::span<const SPositionBlock> positions = BlocksOf(figure.positions);
    // The count is in positions, four to a block: 3 blocks pass 12.
    ProcessorOf(device.Get()).ComputeBounds(info.bounds, positions, 4 * figure.positions.GetSize());

    // The attribute records are kept as 32-bit words; only the lighting reads them.
    static_assert(sizeof(SLightAttribute) == sizeof(uint32_t));
    attributes.resize(static_cast<size_t>(figure.attributes.count));
    if (figure.attributes.count > 0)
        std::memcpy(attributes.data(), figure.attributes.bytes.data(), attributes.size() * sizeof(uint32_t));

    // These spans borrow from the local figure, the entry's bytes or the scratch above, so AddPart
    // must take what it needs before this call returns.
    SFigurePartArrays arrays;
    arrays.positions = positions;
    arrays.normals = BlocksOf(figure.normals);
    arrays.texCoords = ElementsOf(figure.texCoords, texCoords);
    arrays.corners = ElementsOf(figure.corners, corners);
    arrays.attributes = attributes;
    arrays.indices = ElementsOf(figure.indices, indices);
    mesh.AddPart(partName, arrays);
    return true;
}

// Replaces only the positions and bounds of a part; normals, texture coordinates, corners and
// indices stay as first loaded.
bool CFigureLibrary::ReblendPart(CFigureMesh& mesh, const std::string& partName) {
    SFigureData figure;
    if (!ReadPartFor(mesh, partName, figure))
        return false;
    const std::span<const SPositionBlock> positions = BlocksOf(figure.positions);
    ProcessorOf(device.Get()).ComputeBounds(mesh.parts[partName].bounds, positions, 4 * figure.positions.GetSize());
    return mesh.SetPartPositions(partName, positions);
}

// A part already present is left untouched, so repeated requests cost no reading. The answer comes
// from the mesh itself after the attempt, not from the loader's result.
bool CFigureLibrary::LoadPart(CFigureMesh& mesh, const std::string& partName) {
    if (mesh.HasPart(partName))
        return true;
    LoadPartData(mesh, partName);
    return mesh.HasPart(partName);
}

// Closeness is not exact equality, and the first match is taken, so the mesh found may have
// slightly different morph values from those asked for.
CFigureMesh* CFigureLibrary::FindCached(const std::string& modelName, float m1, float m2, float m3) const {
    const auto [first, last] = meshes.equal_range(modelName);
    for (auto it = first; it != last; ++it)
        if (ParamsClose(*it->second, m1, m2, m3))
            return it->second;
    return nullptr;
}

CFigureMesh* CFigureLibrary::MakeMesh(const std::string& modelName, float m1, float m2, float m3) {
    auto* mesh = new CFigureMesh(this, modelName, m1, m2, m3);
    ++mesh->refCount; // the cache's
    meshes.emplace(modelName, mesh);
    return mesh;
}

CFigureMesh* CFigureLibrary::GetMesh(const std::string& modelName, std::span<const std::string> partNames, float m1,
                                     float m2, float m3, bool alwaysNew) {
    if (!alwaysNew) {
        if (CFigureMesh* cached = FindCached(modelName, m1, m2, m3)) {
            // Parts accumulate on a shared mesh: it may hold more than this caller named. New ones
            // are blended with the cached mesh's values, not with m1 to m3, which keeps all its
            // parts consistent. No reference is added for the caller.
            for (const std::string& partName : partNames)
                LoadPart(*cached, partName);
            return cached;
        }
    }
    // With alwaysNew the new mesh still enters the cache, beside any existing one of the same name
    // and values.
    CFigureMesh* mesh = MakeMesh(modelName, m1, m2, m3);
    for (const std::string& partName : partNames)
        LoadPart(*mesh, partName);
    return mesh;
}

CFigureMesh* CFigureLibrary::GetMeshByLink(const std::string& modelName, float m1, float m2, float m3, bool alwaysNew) {
    if (!alwaysNew)
        if (CFigureMesh* cached = FindCached(modelName, m1, m2, m3))
            return cached;

    bool found = false;
    std::span<const std::byte> links;
    // A model keeps its link table in its part archive under the bare model name; otherwise the
    // table is a separate .lnk entry. Either is read only when a mesh has to be made.
    if (CFigureModel* model = GetModel(modelName)) {
        uint32_t size = 0;
        if (modelName.size() <= kMaxEntryName)
            if (const std::byte* data = model->GetPartArchive().OpenFile(modelName, &size)) {
                links = {data, size};
                found = true;
            }
    } else {
        links = FindEntry(modelName + ".lnk", &found);
    }
    if (!found)
        ReportFatalError("Can't find link file for \"%s\"\n", modelName.c_str());
    std::vector<SSkeletonLink> linkTable;
    try {
        linkTable = ReadLinkTable(links, modelName + ".lnk");
    } catch (const CFormatError& error) {
        ReportFatalError("Can't find link file for \"%s\"\n%s\n", modelName.c_str(), error.what());
    }
    CFigureMesh* mesh = MakeMesh(modelName, m1, m2, m3);
    // Parent names only matter to the skeleton.
    for (const SSkeletonLink& link : linkTable)
        LoadPart(*mesh, link.node);
    return mesh;
}

void CFigureLibrary::ClearCache() {
    std::multimap<std::string, CFigureMesh*> dropped;
    // Swapping first leaves the cache already empty while the references are released. Meshes held
    // elsewhere survive but are no longer found, so the next request makes a new one.
    dropped.swap(meshes);
    for (auto& [modelName, mesh] : dropped)
        mesh->Release();
}

// The answer may be a different mesh from the one passed in, so the caller must go on with the
// returned pointer. Null, or a base that is not a CFigureMesh, gives null.
CFigureMesh* CFigureLibrary::SetMeshParams(CFigureMeshBase* base, float m1, float m2, float m3) {
    auto* mesh = dynamic_cast<CFigureMesh*>(base);
    if (mesh == nullptr)
        return nullptr;
    // The caller holds one reference and the cache may hold another; any
    // further holder would see its geometry change under it.
    const int32_t otherHolders = mesh->refCount - 1 - (IsCached(mesh) ? 1 : 0);
    // A cached mesh with 3 references has 3 - 1 - 1 = 1 other holder, so another mesh is fetched
    // or made; with 2 references there is none and it is changed in place.
    if (otherHolders > 0) {
        std::vector<std::string> partNames;
        mesh->GetPartNames(partNames);
        return GetMesh(mesh->name, partNames, m1, m2, m3, false);
    }
    std::vector<std::string> partNames;
    mesh->GetPartNames(partNames);
    // Must come before the loop, since each part is reblended from the values stored in the mesh.
    mesh->SetMorphParams(m1, m2, m3);
    for (const std::string& partName : partNames)
        ReblendPart(*mesh, partName);
    return mesh;
}
