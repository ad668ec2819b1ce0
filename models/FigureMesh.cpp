/*
 * Packs the parts of a model end to end into six shared arrays and finds a part again by name
 * through `ranges`, so lighting, drawing, shadows and removal work on slices of common storage.
 * AddPart appends and RemovePart closes the gap, and both keep data and ranges in step. For a
 * draw, SetConstantColours or LightPart fills the caller's two colour arrays, a draw method hands
 * them to DrawPart, and DrawPart stores the part's screen rectangle, which UpdateScreenRect merges
 * afterwards. For a shadow, ProjectShadow writes out one point per vertex lane, and
 * RasterizeShadow takes points in the same vertex order, in texel units. Offsets pass through
 * PositionsWithOffsets, which leaves the stored positions as they are.
 */
#include "models/FigureMesh.h"

#include "models/FigureLibrary.h"
#include "platform/GraphicsDevice.h"
#include "render/DXDirect3DDevice.h"
#include "render/GraphicsLib2D.h"
#include "render/Light.h"
#include "render/Material.h"
#include "render/TLPipeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The serial of the last mesh made (main thread only, as every mesh operation).
uint32_t meshSerials = 0;

// Appends a part's array and answers where it went.
template <typename Array, typename T> SElementRange AppendTo(Array& array, std::span<const T> items) {
    // The size before the insert is the new range's start: 20 items added to an array of 100 give
    // {100, 20}. An empty part array still gets a valid start with count 0.
    const int32_t first = static_cast<int32_t>(array.size());
    array.insert(array.end(), items.begin(), items.end());
    return {first, static_cast<int32_t>(items.size())};
}

SElementRange AppendBlocks(CAlignedArray<SPositionBlock>& array, std::span<const SPositionBlock> blocks) {
    const int32_t first = array.GetSize();
    // No blocks means no resize, so the array stays untouched and the answer is its end with count
    // 0.
    if (!blocks.empty()) {
        array.SetSize(first + static_cast<int32_t>(blocks.size()));
        // GetData is read after SetSize because growing may move the storage.
        std::copy(blocks.begin(), blocks.end(), array.GetData() + first);
    }
    return {first, static_cast<int32_t>(blocks.size())};
}

template <typename T> void EraseRange(std::vector<T>& array, const SElementRange& range) {
    array.erase(array.begin() + range.first, array.begin() + range.first + range.count);
}

void EraseBlocks(CAlignedArray<SPositionBlock>& array, const SElementRange& range) {
    SPositionBlock* data = array.GetData();
    // The blocks behind the range slide down over it. The target lies below the source, so copying
    // front to back reads a block before it is overwritten.
    std::copy(data + range.first + range.count, data + array.GetSize(), data + range.first);
    // Shrinking within the capacity keeps the storage; to 0 frees it.
    array.SetSize(array.GetSize() - range.count);
}

// 0..255 of a colour channel, truncated toward zero.
uint32_t ChannelByte(float value) {
    const float scaled = value * 255.0f;
    // Written so that a value that is not a number gives 0.
    if (!(scaled > 0.0f))
        return 0;
    // 0.5 scales to 127.5 and gives 127. The cap at 255 keeps a bright channel out of its
    // neighbour's bits once the bytes are packed, and avoids converting a float too large for the
    // integer.
    return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

} // namespace

// The counter is raised before it is used, so the first mesh gets serial 1. With a null owner the
// mesh is registered nowhere and has no device: it still holds geometry, but its draws answer 2.
CFigureMesh::CFigureMesh(CFigureLibrary* owner, std::string modelName, float m1, float m2, float m3)
    : CFigureMeshBase(++meshSerials), morph1(m1), morph2(m2), morph3(m3), library(owner) {
    name = std::move(modelName);
    if (library != nullptr) {
        device = library->GetDevice();
        // Pairs with ForgetMesh in the destructor, so the library's record of the mesh ends with
        // the mesh.
        library->RememberMesh(this);
    }
}

CFigureMesh::~CFigureMesh() {
    // DetachLibrary has cleared the pointer if the library went first, so a mesh that outlives it
    // does not call into a destroyed object.
    if (library != nullptr)
        library->ForgetMesh(this);
}

void CFigureMesh::SetMorphParams(float m1, float m2, float m3) {
    morph1 = m1;
    morph2 = m2;
    morph3 = m3;
}

bool CFigureMesh::AddPart(const std::string& partName, const SFigurePartArrays& arrays) {
    // Checked before anything is appended: a second set of data under the same name would lie in
    // the arrays with no range to reach or remove it.
    if (ranges.contains(partName))
        return false;
    SFigurePartRange range;
    range.positions = AppendBlocks(positions, arrays.positions);
    range.normals = AppendBlocks(normals, arrays.normals);
    range.texCoords = AppendTo(texCoords, arrays.texCoords);
    range.corners = AppendTo(corners, arrays.corners);
    range.attributes = AppendTo(attributes, arrays.attributes);
    range.indices = AppendTo(indices, arrays.indices);
    ranges.emplace(partName, range);
    return true;
}

bool CFigureMesh::SetPartPositions(const std::string& partName, std::span<const SPositionBlock> blocks) {
    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return false;
    // The limit stops a long input from running into the next part's blocks. Five blocks for a
    // part of three write three; two blocks leave the third as it was.
    const size_t count = std::min(blocks.size(), static_cast<size_t>(range->positions.count));
    std::copy_n(blocks.begin(), count, positions.GetData() + range->positions.first);
    return true;
}

// The factors are element sizes in bytes: 6 for a corner of three 16-bit indices, 8 for a texture
// coordinate, 64 for a block, 4 for an attribute, 2 for an index. Ten corners and three position
// blocks add 60 + 192 = 252. Sizes are counted, not spare capacity, and `parts` may still include
// records of removed parts.
int64_t CFigureMesh::GetMemorySize() const {
    return int64_t{sizeof(CFigureMesh)} + 6 * static_cast<int64_t>(corners.size()) +
           8 * static_cast<int64_t>(texCoords.size()) + 64 * int64_t{positions.GetSize()} +
           64 * int64_t{normals.GetSize()} + 4 * static_cast<int64_t>(attributes.size()) +
           2 * static_cast<int64_t>(indices.size()) +
           static_cast<int64_t>(sizeof(SFigurePartInfo)) * static_cast<int64_t>(parts.size());
}

const SFigurePartRange* CFigureMesh::FindRange(const std::string& partName) const {
    const auto found = ranges.find(partName);
    // The pointer leads into the map, so it holds while other parts are added or removed and ends
    // when this part is removed.
    return found != ranges.end() ? &found->second : nullptr;
}

void CFigureMesh::UpdateScreenRect() {
    // Starting inverted lets the first non-empty rectangle replace all four edges through min and
    // max, with no special case for it.
    screenRect = {kUnsetRectLow, kUnsetRectLow, kUnsetRectHigh, kUnsetRectHigh};
    for (const auto& [partName, info] : parts) {
        const SScreenRect& r = info.screenRect;
        // An empty rectangle such as 0, 0, 0, 0 would otherwise drag the union's left and top
        // edges to the screen origin.
        if (IsEmptyRect(r))
            continue;
        screenRect.left = std::min(screenRect.left, r.left);
        screenRect.top = std::min(screenRect.top, r.top);
        screenRect.right = std::max(screenRect.right, r.right);
        screenRect.bottom = std::max(screenRect.bottom, r.bottom);
    }
}

bool CFigureMesh::HasPart(const std::string& partName) const {
    return ranges.contains(partName);
}

void CFigureMesh::GetPartNames(std::vector<std::string>& out) const {
    for (const auto& [partName, range] : ranges)
        out.push_back(partName);
}

bool CFigureMesh::LoadPart(const std::string& partName) {
    if (library != nullptr)
        library->LoadPart(*this, partName);
    // The answer comes from `ranges` and not from the library call, so a part that is already
    // there gives true even on a detached mesh.
    return HasPart(partName);
}

bool CFigureMesh::RemovePart(const std::string& partName) {
    const auto found = ranges.find(partName);
    if (found == ranges.end())
        return false;
    // Copied because erasing the map entry destroys the range, while its numbers are needed for
    // the six arrays and the shifts below.
    const SFigurePartRange removed = found->second;
    ranges.erase(found);

    EraseBlocks(positions, removed.positions);
    EraseBlocks(normals, removed.normals);
    EraseRange(texCoords, removed.texCoords);
    EraseRange(corners, removed.corners);
    EraseRange(attributes, removed.attributes);
    EraseRange(indices, removed.indices);

    // Parts lie in every array in the order they were added, so what lay
    // behind the removed range in one array moves down by its count there.
    // Deciding array by array keeps parts with empty ranges in place.
    for (auto& [otherName, other] : ranges) {
        // All() hands out non-const pointers, hence a local copy of the const range.
        SFigurePartRange gone = removed;
        const std::array<SElementRange*, 6> goneRanges = gone.All();
        const std::array<SElementRange*, 6> otherRanges = other.All();
        for (size_t i = 0; i < otherRanges.size(); ++i) {
            const SElementRange& g = *goneRanges[i];
            // With {4, 3} removed, a range starting at 7 moves to 4. An empty range that starts at
            // 4 stays there, since 4 is below 7, and an array in which the removed part had
            // nothing needs no shift.
            if (g.count > 0 && otherRanges[i]->first >= g.first + g.count)
                otherRanges[i]->first -= g.count;
        }
    }
    return true;
}

bool CFigureMesh::GetPartGeometry(const std::string& partName, SFigurePartGeometry& out) const {
    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return false;
    out.positions = positions.GetData() + range->positions.first;
    out.corners = corners.data() + range->corners.first;
    out.indices = indices.data() + range->indices.first;
    // Counts single indices, not triangles: 12 triangles give 36.
    out.indexCount = range->indices.count;
    out.blockCount = range->positions.count;
    return true;
}

bool CFigureMesh::SetConstantColours(const std::string& partName, uint32_t colourA, uint32_t colourB,
                                     CColourArray& arrayA, CColourArray& arrayB) {
    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return false;
    // Sized by normal blocks, not position blocks, as the two counts are kept apart: 3 normal
    // blocks of four lanes need 12 colours.
    const int32_t count = SPositionBlock::kLanes * range->normals.count;
    arrayA.SetSize(count);
    arrayB.SetSize(count);
    std::fill(arrayA.begin(), arrayA.end(), colourA);
    std::fill(arrayB.begin(), arrayB.end(), colourB);
    return true;
}

bool CFigureMesh::LightPart(const std::string& partName, std::span<CLight* const> lights, const CMaterial& material,
                            uint32_t alpha, CColourArray& arrayA, CColourArray& arrayB) {
    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return false;
    const int32_t count = SPositionBlock::kLanes * range->normals.count;
    arrayA.SetSize(count);
    arrayB.SetSize(count);
    // Without a device or its pipeline no lighting runs: array A is sized but gets no lit colours,
    // while array B is still filled below.
    if (device && device->pipeline) {
        const float diffuse[3] = {material.material.diffuse[0], material.material.diffuse[1],
                                  material.material.diffuse[2]};
        device->pipeline->processor->LightVertices(
            std::span<const SPositionBlock>(positions.GetData() + range->positions.first,
                                            static_cast<size_t>(range->positions.count)),
            std::span<const SPositionBlock>(normals.GetData() + range->normals.first,
                                            static_cast<size_t>(range->normals.count)),
            std::span<const uint32_t>(attributes.data() + range->attributes.first,
                                      static_cast<size_t>(range->attributes.count)),
            lights, diffuse, std::span<uint32_t>(arrayA.GetData(), static_cast<size_t>(count)));
    }
    // The word is laid out as alpha, red, green, blue from the top byte down. Alpha 255 with
    // specular 1, 0.5, 0 gives 0xFFFF7F00; without the material's specular flag the lower three
    // bytes stay 0. Only the low 8 bits of alpha count.
    uint32_t specular = (alpha & 0xFFu) << 24;
    if ((material.flags & kMaterialSpecular) != 0) {
        const auto& s = material.material.specular;
        specular |= ChannelByte(s[0]) << 16 | ChannelByte(s[1]) << 8 | ChannelByte(s[2]);
    }
    std::fill(arrayB.begin(), arrayB.end(), specular);
    return true;
}

std::span<const SPositionBlock> CFigureMesh::PositionsWithOffsets(const SFigurePartRange& range,
                                                                  std::span<const CVector3> offsets,
                                                                  CAlignedArray<SPositionBlock>& scratch) const {
    const SPositionBlock* own = positions.GetData() + range.positions.first;
    const size_t blockCount = static_cast<size_t>(range.positions.count);
    // Without offsets the caller reads the mesh's own blocks and nothing is copied. Leaving early
    // for a part without blocks also spares the scratch a SetSize(0), which would free its
    // storage.
    if (offsets.empty() || blockCount == 0)
        return {own, blockCount};
    scratch.SetSize(static_cast<int32_t>(blockCount));
    SPositionBlock* out = scratch.GetData();
    const size_t vertexCount = blockCount * SPositionBlock::kLanes;
    for (size_t i = 0; i < vertexCount; ++i) {
        // Vertices are numbered through the blocks lane by lane: with four lanes, vertex 6 is lane
        // 2 of block 1.
        const size_t block = i / SPositionBlock::kLanes;
        const int32_t lane = static_cast<int32_t>(i % SPositionBlock::kLanes);
        CVector3 p = own[block].Get(lane);
        // Fewer offsets than vertices is allowed: the rest are copied unmoved, so the scratch is
        // filled to its end. Surplus offsets are ignored.
        if (i < offsets.size())
            p.AddAssign(offsets[i]);
        out[block].Set(lane, p);
    }
    // The result points into the scratch and lasts until the next call that uses the same scratch.
    return {out, blockCount};
}

int32_t CFigureMesh::DrawPart(const std::string& partName, uint32_t flags, bool twoPass, CDXDirectDrawSurface* texture1,
                              CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                              std::span<const CVector3> offsets, float uOffset, float vOffset) {
    // Shared by the two offset draws; only grows.
    static CAlignedArray<SPositionBlock> offsetPositions;

    const auto found = ranges.find(partName);
    if (found == ranges.end())
        return 2;
    const SFigurePartRange& range = found->second;
    // Creates the part's record on its first draw. The range check comes first, so an unknown name
    // leaves no record behind.
    SFigurePartInfo& info = parts[partName];
    if (!device) {
        info.screenRect = {};
        return 2;
    }
    const std::span<const SPositionBlock> drawn = PositionsWithOffsets(range, offsets, offsetPositions);

    // The colour arrays must cover the part's normal lanes before the device
    // reads (or, for constant colours, writes) them.
    const int32_t colourCount = SPositionBlock::kLanes * range.normals.count;
    if (arrayA.GetSize() < colourCount)
        arrayA.SetSize(colourCount);
    if (arrayB.GetSize() < colourCount)
        arrayB.SetSize(colourCount);

    // Filled after the resizing above, since growing a colour array may move its storage and leave
    // an earlier pointer stale.
    CMeshDrawRecord record;
    record.positions = drawn.data();
    record.positionBlockCount = static_cast<uint32_t>(drawn.size());
    record.colourBlockCount = static_cast<uint32_t>(range.normals.count);
    record.diffuse = arrayA.GetData();
    record.specular = arrayB.GetData();
    record.texCoords = texCoords.data() + range.texCoords.first;
    // The device reads corners as three 16-bit indices each.
    static_assert(sizeof(SFigureCorner) == 3 * sizeof(uint16_t));
    // A part without corners passes null rather than a pointer to where its empty range happens to
    // start.
    record.corners =
        range.corners.count > 0 ? reinterpret_cast<const uint16_t*>(corners.data() + range.corners.first) : nullptr;
    record.cornerCount = static_cast<uint32_t>(range.corners.count);
    record.indices = indices.data() + range.indices.first;
    record.indexCount = static_cast<uint32_t>(range.indices.count);
    record.uOffset = uOffset;
    record.vOffset = vOffset;
    record.alpha = 255;
    record.flags = flags;

    platform::CGraphicsDevice& gfx = device->GetDevice();
    // Specular is a device-wide render state, so it is switched on just for this draw and off
    // again straight after, whatever the draw answered. It ends off rather than at its earlier
    // value.
    const bool specular = (flags & kDrawSpecular) != 0;
    if (specular)
        gfx.SetRenderState(platform::RS_SPECULARENABLE, 1);
    const int32_t result = twoPass ? device->DrawMeshTwoPass(texture1, texture2, record) : device->DrawMesh(record);
    if (specular)
        gfx.SetRenderState(platform::RS_SPECULARENABLE, 0);

    // The device's rectangle is taken when the caller asked for it and something was drawn (result
    // 0 or 1). Otherwise the old one is cleared, so UpdateScreenRect does not merge a place the
    // part no longer covers.
    if ((flags & kDrawScreenRect) != 0 && result != 2)
        info.screenRect = device->screenRect;
    else
        info.screenRect = {};
    return result;
}

int32_t CFigureMesh::DrawOffset(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB,
                                std::span<const CVector3> offsets, float uOffset, float vOffset) {
    return DrawPart(partName, flags, false, nullptr, nullptr, arrayA, arrayB, offsets, uOffset, vOffset);
}

int32_t CFigureMesh::Draw(const std::string& partName, uint32_t flags, CColourArray& arrayA, CColourArray& arrayB,
                          float uOffset, float vOffset) {
    // The empty offsets make PositionsWithOffsets return the stored blocks directly, so this path
    // does no per-vertex work.
    return DrawPart(partName, flags, false, nullptr, nullptr, arrayA, arrayB, {}, uOffset, vOffset);
}

int32_t CFigureMesh::DrawTwoPassOffset(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                                       CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                                       std::span<const CVector3> offsets, float uOffset, float vOffset) {
    return DrawPart(partName, flags, true, texture1, texture2, arrayA, arrayB, offsets, uOffset, vOffset);
}

int32_t CFigureMesh::DrawTwoPass(const std::string& partName, uint32_t flags, CDXDirectDrawSurface* texture1,
                                 CDXDirectDrawSurface* texture2, CColourArray& arrayA, CColourArray& arrayB,
                                 float uOffset, float vOffset) {
    return DrawPart(partName, flags, true, texture1, texture2, arrayA, arrayB, {}, uOffset, vOffset);
}

int32_t CFigureMesh::ProjectShadow(const std::string& partName, std::span<const CVector3> offsets,
                                   const CMatrix4& matrix, std::span<SShadowPoint> out, SShadowExtent& extent) {
    // The shadow pass's own scratch; only grows.
    static CAlignedArray<SPositionBlock> shadowPositions;

    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return 0;
    // Room is checked for whole blocks before any projection: three blocks need 12 points, and
    // with 11 nothing is written and the extent keeps its values.
    if (out.size() < static_cast<size_t>(SPositionBlock::kLanes) * static_cast<size_t>(range->positions.count))
        return 0;
    return ProjectShadowPoints(PositionsWithOffsets(*range, offsets, shadowPositions), matrix, out, extent);
}

int32_t CFigureMesh::RasterizeShadow(const std::string& partName, std::span<const SShadowTexelPoint> points,
                                     STriangleRecord& record) {
    // Texture coordinates in texel units; only grows.
    static std::vector<std::array<int32_t, 2>> texels;

    const SFigurePartRange* range = FindRange(partName);
    if (range == nullptr)
        return 0;
    const std::span<const STexCoord> uv(texCoords.data() + range->texCoords.first,
                                        static_cast<size_t>(range->texCoords.count));
    // The scratch may be longer than this part needs and hold texels of an earlier one, so the
    // checks below compare with uv.size(), never with texels.size().
    if (texels.size() < uv.size())
        texels.resize(uv.size());
    for (size_t i = 0; i < uv.size(); ++i) {
        const SShadowTexelPoint texel = ShadowTexelOf(uv[i]);
        texels[i] = {texel.x, texel.y};
    }

    const std::span<const SFigureCorner> partCorners(corners.data() + range->corners.first,
                                                     static_cast<size_t>(range->corners.count));
    const std::span<const uint16_t> partIndices(indices.data() + range->indices.first,
                                                static_cast<size_t>(range->indices.count));
    CGraphicsProcessor2D& rasteriser = GetGraphicsProcessor();
    // Adding 3 to t, instead of subtracting it from the unsigned size, keeps the test right for
    // fewer than three indices. A remainder is ignored: 8 indices give two triangles.
    for (size_t t = 0; t + 3 <= partIndices.size(); t += 3) {
        bool complete = true;
        for (size_t k = 0; k < 3 && complete; ++k) {
            const uint16_t index = partIndices[t + k];
            // The index counts from the part's first corner, so it is checked against the part's
            // own corner count. One bad corner drops the whole triangle.
            if (index >= partCorners.size()) {
                complete = false;
                break;
            }
            const SFigureCorner& corner = partCorners[index];
            if (corner.position >= points.size()) {
                complete = false;
                break;
            }
            // A missing texture coordinate does not drop the triangle, unlike a missing point; the
            // corner falls back to texel 0, 0.
            const std::array<int32_t, 2> texel =
                corner.texCoord < uv.size() ? texels[corner.texCoord] : std::array<int32_t, 2>{0, 0};
            record.corners[k] = {points[corner.position].x, points[corner.position].y, texel[0], texel[1]};
        }
        // The record is reused for every triangle, so after an early stop it mixes new corners
        // with those of the triangle before and must not be filled.
        if (complete)
            rasteriser.FillTriangle(record);
    }
    // Depends on the block count alone, so skipped triangles do not lower it.
    return SPositionBlock::kLanes * range->positions.count;
}
