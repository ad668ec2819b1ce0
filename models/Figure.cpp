/*
 * Reads, keeps and places the geometry of one mesh, and projects its vertices for a shadow. Saving
 * and drawing work through the six span members, which are only views: the shared variant points
 * them at its own positions and normals and, where alignment allows, straight at the data it read,
 * while the owned variant points them at its own copies. Loading a variant runs from LoadData
 * through LoadGeometry, which picks ReadFig or ReadOldFig, to ReadGeometry, which calls
 * TakeGeometry so that the variant stores the arrays and sets the views. After a backing array is
 * resized or replaced, the views must be set again before use.
 */
#include "models/Figure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Shared scratch of the offset-applied positions: it only grows, and none of
// its users may be entered twice at once.
CAlignedArray<SPositionBlock>& OffsetScratch() {
    static CAlignedArray<SPositionBlock> scratch;
    return scratch;
}
// Only the capacity is compared, so the array's size need not equal n afterwards. Callers have to
// carry their own element count.
template <typename T> void GrowScratch(CAlignedArray<T>& scratch, int32_t n) {
    if (n > scratch.GetCapacity())
        scratch.SetSize(n);
}

template <typename T> std::span<const T> SpanOf(const CAlignedArray<T>& array) {
    return {array.GetData(), static_cast<size_t>(array.GetSize())};
}

template <typename T> void CopyInto(CAlignedArray<T>& out, std::span<const T> in) {
    out.SetSize(static_cast<int32_t>(in.size()));
    // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!in.empty())
        std::memcpy(out.GetData(), in.data(), in.size_bytes());
}

template <typename T> void CopyInto(CAlignedArray<T>& out, const SEntryArray<T>& in) {
    out.SetSize(in.count);
    in.CopyTo(out.GetData());
}

// The entry's elements where they lie when their address allows it, else a copy.
template <typename T> std::span<const T> InPlaceOrCopy(const SEntryArray<T>& in, CAlignedArray<T>& copy) {
    // An empty answer also covers an entry without elements, which then simply ends as a copy of
    // size 0.
    if (const std::span<const T> inPlace = in.InPlace(); !inPlace.empty()) {
        // The copy kept from an earlier read is emptied, since the returned view does not refer to
        // it.
        copy.SetSize(0);
        return inPlace;
    }
    CopyInto(copy, in);
    return SpanOf(copy);
}

// Serves normals as well as positions, since a reflection at x = 0 or y = 0 changes just the sign
// of that one component in both.
void MirrorLanes(CAlignedArray<SPositionBlock>& blocks, bool alongX) {
    for (SPositionBlock& block : blocks)
        for (float& value : alongX ? block.x : block.y)
            value = -value;
}

// Swapping the first two indices turns a triangle (4, 5, 6) into (5, 4, 6). The test on i + 2
// leaves one or two leftover indices at the end untouched.
void ReverseWinding(CAlignedArray<uint16_t>& indices) {
    for (int32_t i = 0; i + 2 < indices.GetSize(); i += 3)
        std::swap(indices[i], indices[i + 1]);
}

} // namespace

// ---- CFigure ----------------------------------------------------------------------------

CFigure::~CFigure() {
    // Another holder of a reference may keep the companion alive, so its back pointer is cleared
    // before this reference is given up.
    if (companion)
        companion->figure = nullptr;
    ReleaseAndClear(companion);
}

// Resets state that a reused figure could still carry. The names and the vertex offsets are not
// touched here; Destroy empties those.
int CFigure::Create() {
    flags = 0;
    // Nothing is attached yet: a pooled figure gave its companion back in Destroy.
    companion = nullptr;
    ownerObject = nullptr;
    materialKey = 0;
    textureKind = 0;
    headerRadius = 0.0f;
    DropGeometry();
    textureOffsetU = 0.0f;
    textureOffsetV = 0.0f;
    constantDiffuse = 0xFFFFFFFFu;
    constantSpecular = 0xFFFFFFFFu;
    bounds.Clear();
    localPosition = {};
    localOrientation = {};
    return 1;
}

void CFigure::Destroy() {
    name.clear();
    modelName.clear();
    vertexOffsets.SetSize(0);
    DropGeometry();
    materialKey = 0;
    textureKind = 0;
    if (companion)
        companion->figure = nullptr;
    ReleaseAndClear(companion);
    ownerObject = nullptr;
    // This also clears FlagRead, without which a reused figure would refuse to read new data.
    flags = 0;
}

// Emptying the spans frees nothing, because the storage behind them belongs to the variant or to
// the source data. Only the colour arrays are the base figure's own.
void CFigure::DropGeometry() {
    positions = {};
    normals = {};
    texCoords = {};
    corners = {};
    attributes = {};
    indices = {};
    diffuseColours.SetSize(0);
    specularColours.SetSize(0);
}

// The base call comes first because the matrix is built from the world orientation and position it
// composes. The formula expects a unit quaternion. A quarter turn about z (w = z = 0.7071) gives
// m[0][0] = 1 - 2 * 0.5 = 0 and m[0][1] = 2 * 0.5 = 1, so the local x axis ends up along world y.
void CFigure::UpdateTransform(const CQuaternion& parentOrientation, const CVector3& parentPosition) {
    CPositionedObject::UpdateTransform(parentOrientation, parentPosition);
    const float w = worldOrientation.w, x = worldOrientation.x, y = worldOrientation.y, z = worldOrientation.z;
    float(&m)[4][4] = worldMatrix.m;
    m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    m[0][1] = 2.0f * (x * y + w * z);
    m[0][2] = 2.0f * (x * z - w * y);
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (x * y - w * z);
    m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    m[1][2] = 2.0f * (y * z + w * x);
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (x * z + w * y);
    m[2][1] = 2.0f * (y * z - w * x);
    m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    m[2][3] = 0.0f;
    m[3][0] = worldPosition.x;
    m[3][1] = worldPosition.y;
    m[3][2] = worldPosition.z;
    m[3][3] = 1.0f;
}

// Writes the current views rather than a variant's own arrays, so own arrays that were changed in
// size must be committed first. The bounds written are the header's, not the fitted volume.
void CFigure::Save(CStream& file) const {
    SFigureRecordView view;
    view.name = name;
    view.positions = positions;
    view.normals = normals;
    view.texCoords = texCoords;
    view.corners = corners;
    view.attributes = attributes;
    view.indices = indices;
    view.centre = headerCentre;
    view.boxMin = headerBoxMin;
    view.boxMax = headerBoxMax;
    view.radius = headerRadius;
    view.materialKey = materialKey;
    view.textureKind = textureKind;
    WriteFigureRecord(file, view);
}

// The spans are copied, not their elements, so the storage behind the other figure's arrays must
// stay in place for as long as this figure uses them. The texture offsets restart at zero.
void CFigure::CopyFigure(const CFigure& other) {
    CopyPlacement(other);
    name = other.name;
    texCoords = other.texCoords;
    corners = other.corners;
    attributes = other.attributes;
    indices = other.indices;
    headerCentre = other.headerCentre;
    headerBoxMin = other.headerBoxMin;
    headerBoxMax = other.headerBoxMax;
    headerRadius = other.headerRadius;
    materialKey = other.materialKey;
    textureKind = other.textureKind;
    textureOffsetU = 0.0f;
    textureOffsetV = 0.0f;
}

void CFigure::LoadData(CModelCursor& /*cursor*/, float /*a*/, float /*b*/, float /*c*/) {
    flags |= FlagRead;
}

void CFigure::ReadFig(CModelCursor& /*cursor*/, float /*a*/, float /*b*/, float /*c*/) {}

void CFigure::ReadOldFig(CModelCursor& /*cursor*/, float /*a*/, float /*b*/, float /*c*/) {}

// The layout is judged from the bytes at the cursor onward, so the cursor must already stand at
// the entry. A figure that was read before returns at once and leaves the cursor where it is.
void CFigure::LoadGeometry(CModelCursor& cursor, float a, float b, float c) {
    if (flags & FlagRead)
        return;
    const bool old = DetectFigureLayout(cursor.Data().subspan(cursor.Position())) == EFigureLayout::Old;
    if (old)
        ReadOldFig(cursor, a, b, c);
    else
        ReadFig(cursor, a, b, c);
}

void CFigure::ReadGeometry(CModelCursor& cursor, float a, float b, float c, EFigureLayout layout) {
    if (flags & FlagRead)
        return;
    // Read whole before anything changes: a bad entry leaves the figure as it was.
    SFigureData data =
        layout == EFigureLayout::Old ? ReadOldFigLayout(cursor, a, b, c) : ReadFigLayout(cursor, a, b, c);
    // For the older layout the header fields keep their former values, and its bounds reach only
    // the volume set below.
    if (data.layout != EFigureLayout::Old) {
        headerCentre = data.centre;
        headerBoxMin = data.boxMin;
        headerBoxMax = data.boxMax;
        headerRadius = data.radius;
    }
    materialKey = data.materialKey;
    textureKind = data.textureKind;
    // These values stay in force when the variant has no own positions; otherwise FitBounds
    // computes the volume again from the vertices.
    bounds.centre = data.centre;
    bounds.radius = data.radius;
    bounds.flags |= CBoundingVolume::SphereValid;
    bounds.SetBox(data.boxMin, data.boxMax);
    // Has to run before FitBounds and before the lanes are counted, as both depend on what the
    // variant stores here: its own positions and the normals view.
    TakeGeometry(data);
    FitBounds();
    // Each normal block has four lanes, so 3 blocks need 12 colours.
    const int32_t lanes = static_cast<int32_t>(normals.size()) * 4;
    diffuseColours.SetSize(lanes);
    specularColours.SetSize(lanes);
    std::fill(diffuseColours.begin(), diffuseColours.end(), 0u);
    // The older layout carries no fog: its vertices start black with fog 255.
    std::fill(specularColours.begin(), specularColours.end(), data.layout == EFigureLayout::Old ? 0xFF000000u : 0u);
    // Set last, so that an exception on the way leaves the figure open to another read.
    flags |= FlagRead;
}

// Attaching the current companion again returns early, so its count does not rise. A null argument
// just detaches the present one.
CFigureSpecific* CFigure::AttachSpecific(CFigureSpecific* specific) {
    if (specific == companion)
        return specific;
    if (specific)
        ++specific->refCount;
    if (companion)
        companion->figure = nullptr;
    ReleaseAndClear(companion);
    companion = specific;
    if (companion)
        companion->figure = this;
    return specific;
}

void CFigure::SetVertexOffsets(std::span<const CVector3> offsets) {
    CopyInto(vertexOffsets, offsets);
}

std::span<const SPositionBlock> CFigure::GetOffsetPositions() const {
    if (vertexOffsets.IsEmpty() || positions.empty())
        return positions;
    CAlignedArray<SPositionBlock>& scratch = OffsetScratch();
    const auto blockCount = static_cast<int32_t>(positions.size());
    GrowScratch(scratch, blockCount);
    std::memcpy(scratch.GetData(), positions.data(), positions.size_bytes());
    // Surplus offsets are ignored, and vertices beyond the last offset keep their place. Offset 6
    // goes to block 1, lane 2, from 6 / 4 and 6 % 4.
    const int32_t offsetCount = std::min(vertexOffsets.GetSize(), blockCount * 4);
    for (int32_t k = 0; k < offsetCount; ++k) {
        SPositionBlock& block = scratch[k / 4];
        const int32_t lane = k % 4;
        block.x[lane] += vertexOffsets[k].x;
        block.y[lane] += vertexOffsets[k].y;
        block.z[lane] += vertexOffsets[k].z;
    }
    // The length comes from this figure's blocks, because the scratch may have grown for a larger
    // one.
    return {scratch.GetData(), positions.size()};
}

// Fits to the stored positions without the vertex offsets, and counts every lane, four per block.
void CFigure::FitBounds() {
    const std::span<const SPositionBlock> own = GetOwnPositions();
    if (!own.empty())
        ComputeBounds(bounds, own, static_cast<int32_t>(own.size() * 4));
}

// The extents are read as well as written, so the caller must start them off. Only the turn is
// applied, not the world position, which makes the result relative to the figure's place.
void CFigure::AddRotatedBoxExtents(float& maxX, float& maxY, float& maxZ, float& minX, float& minY, float& minZ) const {
    // Comparing squares avoids a root: the limit is 10000 * 10000.
    if (CVector3::Dot(localPosition, localPosition) > kParkedDistanceSquared)
        return;
    // Bits 0, 1 and 2 of the number choose the maximum on x, y and z: corner 5, binary 101, takes
    // maximum x, minimum y and maximum z. After a turn any of the eight can be outermost. The box
    // is stored relative to the centre, which is therefore added before turning.
    for (int32_t corner = 0; corner < 8; ++corner) {
        const CVector3 offset{(corner & 1) ? bounds.boxMax.x : bounds.boxMin.x,
                              (corner & 2) ? bounds.boxMax.y : bounds.boxMin.y,
                              (corner & 4) ? bounds.boxMax.z : bounds.boxMin.z};
        const CVector3 p = worldOrientation.RotateVector(CVector3::Add(bounds.centre, offset));
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
        maxZ = std::max(maxZ, p.z);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        minZ = std::min(minZ, p.z);
    }
}

namespace {

// Limits the value before the cast, because converting a float outside the int32 range is
// undefined. A coordinate of 1.0 gives 255, and 0.5 gives 127.5, which becomes the even 128 in the
// default rounding mode.
int32_t TexelUnits(float coordinate) {
    const float scaled = std::nearbyint(coordinate * 255.0f);
    // NaN fails both comparisons and gives 0, while an infinity goes to the limit of its sign.
    if (!std::isfinite(scaled))
        return scaled > 0.0f ? INT32_MAX : (scaled < 0.0f ? INT32_MIN : 0);
    // This is 2 to the power 31, the first float past the range. Its negative still fits an int32,
    // so the lower test is strict.
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled < -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

} // namespace

SShadowTexelPoint ShadowTexelOf(const STexCoord& uv) {
    return {TexelUnits(uv.u), TexelUnits(uv.v)};
}

int32_t ProjectShadowPoints(std::span<const SPositionBlock> blocks, const CMatrix4& matrix,
                            std::span<SShadowPoint> output, SShadowExtent& extent) {
    const size_t count = blocks.size() * SPositionBlock::kLanes;
    // Tested before the loop, so a short output leaves the extent unchanged too.
    if (output.size() < count)
        return 0;
    // Points follow lane order: point 9 comes from block 2, lane 1. The extent is never reset
    // here, so several calls can gather into one.
    for (size_t i = 0; i < count; ++i) {
        const CVector3 p = blocks[i / SPositionBlock::kLanes].Get(static_cast<int32_t>(i % SPositionBlock::kLanes));
        const SShadowPoint q{RowDot(matrix, 0, p), RowDot(matrix, 1, p)};
        output[i] = q;
        extent.minX = std::min(extent.minX, q.x);
        extent.minY = std::min(extent.minY, q.y);
        extent.maxX = std::max(extent.maxX, q.x);
        extent.maxY = std::max(extent.maxY, q.y);
    }
    return static_cast<int32_t>(count);
}

int32_t CFigure::ProjectShadow(const CGeometryProcessor& /*pipeline*/, const CMatrix4& matrix,
                               std::span<SShadowPoint> output, SShadowExtent& extent) const {
    return ProjectShadowPoints(GetOffsetPositions(), matrix, output, extent);
}

// ---- CSharedFigure ----------------------------------------------------------------------

CSharedFigure::~CSharedFigure() = default;

int CSharedFigure::Create() {
    return CFigure::Create();
}

// The arrays go first and the base call then drops the views that may still point at them, so the
// views must not be used in between.
void CSharedFigure::Destroy() {
    ownPositions.SetSize(0);
    ownNormals.SetSize(0);
    copiedTexCoords.SetSize(0);
    copiedCorners.SetSize(0);
    copiedAttributes.SetSize(0);
    copiedIndices.SetSize(0);
    CFigure::Destroy();
}

std::span<const SPositionBlock> CSharedFigure::GetOwnPositions() const {
    return SpanOf(ownPositions);
}

void CSharedFigure::LoadData(CModelCursor& cursor, float a, float b, float c) {
    LoadGeometry(cursor, a, b, c);
}

void CSharedFigure::ReadFig(CModelCursor& cursor, float a, float b, float c) {
    ReadGeometry(cursor, a, b, c, EFigureLayout::Fig8);
}

void CSharedFigure::ReadOldFig(CModelCursor& cursor, float a, float b, float c) {
    ReadGeometry(cursor, a, b, c, EFigureLayout::Old);
}

// The own arrays are replaced before the views are taken, since a view made earlier would refer to
// the old storage. The passed data gives up its positions and normals.
void CSharedFigure::TakeGeometry(SFigureData& data) {
    ownPositions = std::move(data.positions);
    ownNormals = std::move(data.normals);
    positions = SpanOf(ownPositions);
    normals = SpanOf(ownNormals);
    texCoords = InPlaceOrCopy(data.texCoords, copiedTexCoords);
    indices = InPlaceOrCopy(data.indices, copiedIndices);
    corners = InPlaceOrCopy(data.corners, copiedCorners);
    attributes = InPlaceOrCopy(data.attributes, copiedAttributes);
}

// ---- COwnedFigure ------------------------------------------------------------------------

COwnedFigure::~COwnedFigure() = default;

int COwnedFigure::Create() {
    return CFigure::Create();
}

void COwnedFigure::EmptyOwnArrays() {
    ownPositions.SetSize(0);
    ownNormals.SetSize(0);
    ownCorners.SetSize(0);
    ownAttributes.SetSize(0);
    ownIndices.SetSize(0);
    ownTexCoords.SetSize(0);
}

void COwnedFigure::Destroy() {
    EmptyOwnArrays();
    CFigure::Destroy();
}

std::span<const SPositionBlock> COwnedFigure::GetOwnPositions() const {
    return SpanOf(ownPositions);
}

// Only CFormatError becomes false; other exceptions go on to the caller.
bool COwnedFigure::LoadPlacement(CStream& file) {
    try {
        Load(file);
        return true;
    } catch (const CFormatError&) {
        return false;
    }
}

// The whole record is read before the first assignment, so a bad one changes nothing. Refilling
// the own arrays can move their storage, hence the views must not be used until CommitGeometry has
// run.
void COwnedFigure::Load(CStream& file) {
    SFigureRecord record = ReadFigureRecord(file);
    name = std::move(record.name);
    CopyInto(ownPositions, std::span<const SPositionBlock>(record.positions));
    CopyInto(ownNormals, std::span<const SPositionBlock>(record.normals));
    CopyInto(ownTexCoords, std::span<const STexCoord>(record.texCoords));
    CopyInto(ownCorners, std::span<const SFigureCorner>(record.corners));
    CopyInto(ownAttributes, std::span<const SLightAttribute>(record.attributes));
    CopyInto(ownIndices, std::span<const uint16_t>(record.indices));
    headerCentre = record.centre;
    headerBoxMin = record.boxMin;
    headerBoxMax = record.boxMax;
    headerRadius = record.radius;
    materialKey = record.materialKey;
    textureKind = record.textureKind;
}

void COwnedFigure::LoadData(CModelCursor& cursor, float a, float b, float c) {
    LoadGeometry(cursor, a, b, c);
}

void COwnedFigure::ReadFig(CModelCursor& cursor, float a, float b, float c) {
    ReadGeometry(cursor, a, b, c, EFigureLayout::Fig8);
}

void COwnedFigure::ReadOldFig(CModelCursor& cursor, float a, float b, float c) {
    ReadGeometry(cursor, a, b, c, EFigureLayout::Old);
}

// The topology is copied even when it could be used in place, so no view refers to the source data
// afterwards.
void COwnedFigure::TakeGeometry(SFigureData& data) {
    ownPositions = std::move(data.positions);
    ownNormals = std::move(data.normals);
    CopyInto(ownTexCoords, data.texCoords);
    CopyInto(ownIndices, data.indices);
    CopyInto(ownCorners, data.corners);
    CopyInto(ownAttributes, data.attributes);
    CommitGeometry();
}

// A reflection turns triangles inside out, and reversing the winding keeps the same side facing
// outward. The arrays change in place, so views already committed show the mirrored geometry, and
// a second call restores the first state.
void COwnedFigure::MirrorX() {
    MirrorLanes(ownPositions, true);
    MirrorLanes(ownNormals, true);
    ReverseWinding(ownIndices);
}

void COwnedFigure::MirrorY() {
    MirrorLanes(ownPositions, false);
    MirrorLanes(ownNormals, false);
    ReverseWinding(ownIndices);
}

// Needed after any change to the size of an own array, because the views hold bare pointers and
// lengths. The colour arrays only get their size here; their values are filled in elsewhere, for a
// read figure by ReadGeometry.
int32_t COwnedFigure::CommitGeometry() {
    positions = SpanOf(ownPositions);
    normals = SpanOf(ownNormals);
    texCoords = SpanOf(ownTexCoords);
    corners = SpanOf(ownCorners);
    attributes = SpanOf(ownAttributes);
    indices = SpanOf(ownIndices);
    diffuseColours.SetSize(ownNormals.GetSize() * 4);
    specularColours.SetSize(ownNormals.GetSize() * 4);
    return ownIndices.GetSize();
}
