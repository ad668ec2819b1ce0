#include "models/FigureLibrary.h"

#include "core/ByteReader.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MappedFileResource.h"
#include "core/Trace.h"
#include "models/FigureManager.h"
#include "models/FigureMesh.h"
#include "render/DXDirect3DDevice.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

// Figure data, as the library reads it (little-endian, nothing padded):
//
//   FIG layout: "FIG" + version byte, then int32 P, N, U, I, C, A (position
//   blocks, normal blocks, texture coordinates, triangle indices, corners,
//   lighting attributes), 4 reserved bytes, int32 material key, int32 texture
//   kind; bounds (320 bytes for "FIG8", else 40; skipped here); P position
//   blocks (FIG8: 384 bytes, x of 8 frames x 4 lanes, then y, then z; else
//   48 bytes: x, y, z of 4 lanes); N normal blocks of 64 bytes; U pairs u, v;
//   I uint16 indices; C corners of three uint16; A 4-byte attribute records.
//
//   Older layout (no magic): int32 material key, int32 texture kind, bounds
//   of six frames (240 bytes, skipped), int32 P and P blocks of 288 bytes (x
//   of 6 frames x 4 lanes, then y, then z), int32 N and N normal blocks,
//   int32 U and U pairs, int32 S and S records of 52 bytes (skipped), int32 C
//   and C corners, int32 A and A records, int32 I and I indices.
//
//   Link table: uint32 K, then K times part name and parent name, each an
//   int32 length and that many bytes.
//
// A part whose counts run past its entry, or whose corners or indices point
// outside its own arrays, is rejected as a whole and counts as missing.

static_assert(std::endian::native == std::endian::little, "figure arrays are copied as they lie");

namespace {

constexpr uint32_t kFig8Magic = 0x38474946; // "FIG8"
constexpr uint32_t kFigMagicMask = 0x00FFFFFF;
constexpr uint32_t kFigMagic = 0x00474946; // "FIG"
constexpr int64_t kFigHeaderBytes = 40;
constexpr int64_t kFig8BoundsBytes = 320;
constexpr int64_t kFigBoundsBytes = 40;
constexpr int64_t kFig8BlockBytes = 384;
constexpr int64_t kFigBlockBytes = 48;
constexpr int64_t kOldBoundsEnd = 248;
constexpr int64_t kOldBlockBytes = 288;
constexpr int64_t kOldSkippedRecordBytes = 52;
constexpr int64_t kNormalBlockBytes = 64;

enum class EFrames { One, Six, Eight };

// Where the arrays of one figure lie in its entry.
struct SFigureData {
    EFrames frames = EFrames::One;
    int32_t materialKey = 0;
    int32_t textureKind = 0;
    int32_t blockCount = 0;
    std::span<const std::byte> positions;
    std::span<const std::byte> normals;
    std::span<const std::byte> texCoords;
    std::span<const std::byte> indices;
    std::span<const std::byte> corners;
    std::span<const std::byte> attributes;
};

// A count of the entry: never negative, and its elements must fit in what is left.
int32_t ReadCount(CByteReader& reader, int64_t elementBytes, const char* what) {
    const int64_t at = static_cast<int64_t>(reader.Position());
    const int32_t count = reader.I32(what);
    if (count < 0)
        reader.FailAt(static_cast<uint64_t>(at), std::string("expected a count of ") + what + ", found " +
                                                     std::to_string(count));
    if (static_cast<uint64_t>(count) * static_cast<uint64_t>(elementBytes) > reader.Remaining())
        reader.FailAt(static_cast<uint64_t>(at), std::string(what) + ": " + std::to_string(count) + " of " +
                                                     std::to_string(elementBytes) + " bytes, found " +
                                                     std::to_string(reader.Remaining()) + " bytes left");
    return count;
}

std::span<const std::byte> TakeArray(CByteReader& reader, int32_t count, int64_t elementBytes, const char* what) {
    return reader.Take(static_cast<uint64_t>(count) * static_cast<uint64_t>(elementBytes), what);
}

// The header counts come before the arrays in the FIG layout.
int32_t HeaderCount(CByteReader& reader, const char* what) {
    const int64_t at = static_cast<int64_t>(reader.Position());
    const int32_t count = reader.I32(what);
    if (count < 0)
        reader.FailAt(static_cast<uint64_t>(at), std::string("expected a count of ") + what + ", found " +
                                                     std::to_string(count));
    return count;
}

// Checks that every corner and index stays inside the part's own arrays, so
// that nothing downstream reads past them.
void CheckTopology(const SFigureData& figure, int32_t normalBlocks, int32_t texCoordCount, int32_t cornerCount,
                   const std::string& source) {
    const int64_t vertices = int64_t{4} * figure.blockCount;
    const int64_t colours = int64_t{4} * normalBlocks;
    for (int32_t c = 0; c < cornerCount; ++c) {
        const std::byte* at = figure.corners.data() + 6 * static_cast<size_t>(c);
        const uint16_t position = bytes::LoadU16(at);
        const uint16_t colour = bytes::LoadU16(at + 2);
        const uint16_t texCoord = bytes::LoadU16(at + 4);
        if (position >= vertices || colour >= colours || texCoord >= texCoordCount)
            throw CFormatError(source, 0,
                               "corner " + std::to_string(c) + " (" + std::to_string(position) + ", " +
                                   std::to_string(colour) + ", " + std::to_string(texCoord) + ") points past " +
                                   std::to_string(vertices) + " vertices, " + std::to_string(colours) +
                                   " colours or " + std::to_string(texCoordCount) + " texture coordinates");
    }
    const size_t indexCount = figure.indices.size() / 2;
    for (size_t i = 0; i < indexCount; ++i) {
        const uint16_t index = bytes::LoadU16(figure.indices.data() + 2 * i);
        if (index >= cornerCount)
            throw CFormatError(source, 0,
                               "triangle index " + std::to_string(i) + " is " + std::to_string(index) + ", past " +
                                   std::to_string(cornerCount) + " corners");
    }
}

SFigureData ReadFigureData(std::span<const std::byte> entry, const std::string& source) {
    CByteReader reader(entry, source);
    SFigureData figure;
    int32_t normalBlocks = 0;
    int32_t texCoordCount = 0;
    int32_t cornerCount = 0;
    if (entry.size() >= 4 && (bytes::LoadU32(entry.data()) & kFigMagicMask) == kFigMagic) {
        const uint32_t magic = reader.U32("the magic");
        figure.frames = magic == kFig8Magic ? EFrames::Eight : EFrames::One;
        const int32_t p = HeaderCount(reader, "position blocks");
        const int32_t n = HeaderCount(reader, "normal blocks");
        const int32_t u = HeaderCount(reader, "texture coordinates");
        const int32_t i = HeaderCount(reader, "triangle indices");
        const int32_t c = HeaderCount(reader, "corners");
        const int32_t a = HeaderCount(reader, "lighting attributes");
        reader.Skip(4, "the reserved word");
        figure.materialKey = reader.I32("the material key");
        figure.textureKind = reader.I32("the texture kind");
        reader.Skip(figure.frames == EFrames::Eight ? kFig8BoundsBytes : kFigBoundsBytes, "the bounds");
        figure.blockCount = p;
        figure.positions =
            TakeArray(reader, p, figure.frames == EFrames::Eight ? kFig8BlockBytes : kFigBlockBytes, "positions");
        figure.normals = TakeArray(reader, n, kNormalBlockBytes, "normals");
        figure.texCoords = TakeArray(reader, u, 8, "texture coordinates");
        figure.indices = TakeArray(reader, i, 2, "triangle indices");
        figure.corners = TakeArray(reader, c, 6, "corners");
        figure.attributes = TakeArray(reader, a, 4, "lighting attributes");
        normalBlocks = n;
        texCoordCount = u;
        cornerCount = c;
    } else {
        figure.frames = EFrames::Six;
        figure.materialKey = reader.I32("the material key");
        figure.textureKind = reader.I32("the texture kind");
        reader.Seek(std::min<uint64_t>(kOldBoundsEnd, entry.size()));
        if (entry.size() < kOldBoundsEnd)
            reader.Fail("expected the bounds (240 bytes), found " + std::to_string(entry.size() - 8) +
                        " bytes left");
        figure.blockCount = ReadCount(reader, kOldBlockBytes, "position blocks");
        figure.positions = TakeArray(reader, figure.blockCount, kOldBlockBytes, "positions");
        normalBlocks = ReadCount(reader, kNormalBlockBytes, "normal blocks");
        figure.normals = TakeArray(reader, normalBlocks, kNormalBlockBytes, "normals");
        texCoordCount = ReadCount(reader, 8, "texture coordinates");
        figure.texCoords = TakeArray(reader, texCoordCount, 8, "texture coordinates");
        const int32_t skipped = ReadCount(reader, kOldSkippedRecordBytes, "52-byte records");
        reader.Skip(static_cast<uint64_t>(skipped) * kOldSkippedRecordBytes, "52-byte records");
        cornerCount = ReadCount(reader, 6, "corners");
        figure.corners = TakeArray(reader, cornerCount, 6, "corners");
        const int32_t a = ReadCount(reader, 4, "lighting attributes");
        figure.attributes = TakeArray(reader, a, 4, "lighting attributes");
        const int32_t i = ReadCount(reader, 2, "triangle indices");
        figure.indices = TakeArray(reader, i, 2, "triangle indices");
    }
    CheckTopology(figure, normalBlocks, texCoordCount, cornerCount, source);
    return figure;
}

float Lerp(float p, float q, float t) {
    return p + t * (q - p);
}

// Blends the position blocks of the figure for a, b, c into `out` (fourth lane 1.0).
void BlendPositions(const SFigureData& figure, float a, float b, float c, CAlignedArray<SPositionBlock>& out) {
    out.SetSize(figure.blockCount);
    const int32_t frameCount = figure.frames == EFrames::Eight ? 8 : figure.frames == EFrames::Six ? 6 : 1;
    const size_t blockFloats = static_cast<size_t>(3 * 4 * frameCount);
    float f[8];
    for (int32_t block = 0; block < figure.blockCount; ++block) {
        const std::byte* base = figure.positions.data() + static_cast<size_t>(block) * blockFloats * 4;
        SPositionBlock& target = out[block];
        float* axes[3] = {target.x, target.y, target.z};
        for (int32_t axis = 0; axis < 3; ++axis) {
            const std::byte* frames = base + static_cast<size_t>(axis * frameCount * 4) * 4;
            for (int32_t lane = 0; lane < 4; ++lane) {
                for (int32_t k = 0; k < frameCount; ++k)
                    f[k] = bytes::LoadF32(frames + static_cast<size_t>(k * 4 + lane) * 4);
                float v = f[0];
                if (figure.frames == EFrames::Eight)
                    v = Lerp(Lerp(Lerp(f[0], f[1], a), Lerp(f[2], f[3], a), b),
                             Lerp(Lerp(f[4], f[5], a), Lerp(f[6], f[7], a), b), c);
                else if (figure.frames == EFrames::Six)
                    v = Lerp(Lerp(Lerp(f[0], f[1], a), f[2], b), Lerp(Lerp(f[3], f[4], a), f[5], b), c);
                axes[axis][lane] = v;
            }
        }
        std::fill(std::begin(target.w), std::end(target.w), 1.0f);
    }
}

template <typename T>
std::span<const T> CopyArray(std::span<const std::byte> data, std::vector<T>& scratch) {
    scratch.resize(data.size() / sizeof(T));
    if (!data.empty())
        std::memcpy(scratch.data(), data.data(), scratch.size() * sizeof(T));
    return scratch;
}

std::span<const SPositionBlock> CopyBlocks(std::span<const std::byte> data, CAlignedArray<SPositionBlock>& scratch) {
    const int32_t count = static_cast<int32_t>(data.size() / sizeof(SPositionBlock));
    scratch.SetSize(count);
    if (count > 0)
        std::memcpy(scratch.GetData(), data.data(), static_cast<size_t>(count) * sizeof(SPositionBlock));
    return {scratch.GetData(), static_cast<size_t>(count)};
}

const CGeometryProcessor& ProcessorOf(const CDXDirect3DDevice* device) {
    if (device != nullptr && device->pipeline && device->pipeline->processor != nullptr)
        return *device->pipeline->processor;
    return GetTLPipeline();
}

bool ParamsClose(const CFigureMesh& mesh, float m1, float m2, float m3) {
    const float d1 = mesh.morph1 - m1;
    const float d2 = mesh.morph2 - m2;
    const float d3 = mesh.morph3 - m3;
    return d1 * d1 + d2 * d2 + d3 * d3 < CFigureLibrary::kSameParamsDistance;
}

// The part names of a link table, in order; throws on a damaged table.
std::vector<std::string> ReadLinkParts(std::span<const std::byte> entry, const std::string& source) {
    CByteReader reader(entry, source);
    const uint32_t count = reader.U32("the link count");
    std::vector<std::string> partNames;
    for (uint32_t i = 0; i < count; ++i) {
        for (int k = 0; k < 2; ++k) {
            const int64_t at = static_cast<int64_t>(reader.Position());
            const int32_t length = reader.I32("a name length");
            if (length < 0)
                reader.FailAt(static_cast<uint64_t>(at), "expected a name length, found " + std::to_string(length));
            std::string text = reader.Text(static_cast<uint64_t>(length), "a name");
            if (k == 0)
                partNames.push_back(std::move(text));
        }
    }
    return partNames;
}

} // namespace

CFigureLibrary::CFigureLibrary(CDXDirect3DDevice* displayDevice, const std::string& resourcesPath)
    : device(displayDevice) {
    models.rehash(100);
    AttachArchive(resourcesPath + CFigureManager::kFiguresArchive);
    AttachArchive(resourcesPath + CFigureManager::kMenusArchive);
}

CFigureLibrary::~CFigureLibrary() {
    // Meshes that outlive the library must not call back into it.
    for (CFigureMesh* mesh : liveMeshes)
        mesh->DetachLibrary();
    liveMeshes.clear();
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

int64_t CFigureLibrary::GetMemorySize() const {
    int64_t total = 0;
    for (const auto& [modelName, mesh] : meshes)
        total += mesh->GetMemorySize();
    return total;
}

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

bool CFigureLibrary::LoadPartData(CFigureMesh& mesh, const std::string& partName) {
    // Scratch of the part being read; only grows.
    static CAlignedArray<SPositionBlock> blended;
    static CAlignedArray<SPositionBlock> normals;
    static std::vector<STexCoord> texCoords;
    static std::vector<SFigureCorner> corners;
    static std::vector<uint32_t> attributes;
    static std::vector<uint16_t> indices;

    bool found = false;
    const std::span<const std::byte> entry = FindPartData(mesh.name, partName, &found);
    if (!found)
        return false;
    SFigureData figure;
    try {
        figure = ReadFigureData(entry, mesh.name + partName);
    } catch (const CFormatError& error) {
        Trace("CFigureLibrary: part left out: %s\n", error.what());
        return false;
    }
    BlendPositions(figure, mesh.morph1, mesh.morph2, mesh.morph3, blended);
    SFigurePartInfo& info = mesh.parts[partName];
    info.materialKey = figure.materialKey;
    info.textureKind = figure.textureKind;
    const std::span<const SPositionBlock> positions(blended.GetData(), static_cast<size_t>(blended.GetSize()));
    ProcessorOf(device.Get()).ComputeBounds(info.bounds, positions, 4 * figure.blockCount);

    SFigurePartArrays arrays;
    arrays.positions = positions;
    arrays.normals = CopyBlocks(figure.normals, normals);
    arrays.texCoords = CopyArray(figure.texCoords, texCoords);
    arrays.corners = CopyArray(figure.corners, corners);
    arrays.attributes = CopyArray(figure.attributes, attributes);
    arrays.indices = CopyArray(figure.indices, indices);
    mesh.AddPart(partName, arrays);
    return true;
}

bool CFigureLibrary::ReblendPart(CFigureMesh& mesh, const std::string& partName) {
    static CAlignedArray<SPositionBlock> blended;

    bool found = false;
    const std::span<const std::byte> entry = FindPartData(mesh.name, partName, &found);
    if (!found)
        return false;
    SFigureData figure;
    try {
        figure = ReadFigureData(entry, mesh.name + partName);
    } catch (const CFormatError& error) {
        Trace("CFigureLibrary: part not re-blended: %s\n", error.what());
        return false;
    }
    BlendPositions(figure, mesh.morph1, mesh.morph2, mesh.morph3, blended);
    const std::span<const SPositionBlock> positions(blended.GetData(), static_cast<size_t>(blended.GetSize()));
    ProcessorOf(device.Get()).ComputeBounds(mesh.parts[partName].bounds, positions, 4 * figure.blockCount);
    return mesh.SetPartPositions(partName, positions);
}

bool CFigureLibrary::LoadPart(CFigureMesh& mesh, const std::string& partName) {
    if (mesh.HasPart(partName))
        return true;
    LoadPartData(mesh, partName);
    return mesh.HasPart(partName);
}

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
            for (const std::string& partName : partNames)
                LoadPart(*cached, partName);
            return cached;
        }
    }
    CFigureMesh* mesh = MakeMesh(modelName, m1, m2, m3);
    for (const std::string& partName : partNames)
        LoadPart(*mesh, partName);
    return mesh;
}

CFigureMesh* CFigureLibrary::GetMeshByLink(const std::string& modelName, float m1, float m2, float m3,
                                           bool alwaysNew) {
    if (!alwaysNew)
        if (CFigureMesh* cached = FindCached(modelName, m1, m2, m3))
            return cached;

    bool found = false;
    std::span<const std::byte> links;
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
    std::vector<std::string> partNames;
    try {
        partNames = ReadLinkParts(links, modelName + ".lnk");
    } catch (const CFormatError& error) {
        ReportFatalError("Can't find link file for \"%s\"\n%s\n", modelName.c_str(), error.what());
    }
    CFigureMesh* mesh = MakeMesh(modelName, m1, m2, m3);
    for (const std::string& partName : partNames)
        LoadPart(*mesh, partName);
    return mesh;
}

void CFigureLibrary::ClearCache() {
    std::multimap<std::string, CFigureMesh*> dropped;
    dropped.swap(meshes);
    for (auto& [modelName, mesh] : dropped)
        mesh->Release();
}

CFigureMesh* CFigureLibrary::SetMeshParams(CFigureMesh* mesh, float m1, float m2, float m3) {
    if (mesh == nullptr)
        return nullptr;
    // The caller holds one reference and the cache may hold another; any
    // further holder would see its geometry change under it.
    const int32_t otherHolders = mesh->refCount - 1 - (IsCached(mesh) ? 1 : 0);
    if (otherHolders > 0) {
        std::vector<std::string> partNames;
        mesh->GetPartNames(partNames);
        return GetMesh(mesh->name, partNames, m1, m2, m3, false);
    }
    std::vector<std::string> partNames;
    mesh->GetPartNames(partNames);
    mesh->SetMorphParams(m1, m2, m3);
    for (const std::string& partName : partNames)
        ReblendPart(*mesh, partName);
    return mesh;
}
