// CI3DFigure: its set-up and held material and texture, placement on the
// virtual screen, the mesh builders and the draw.
//
// Every builder first checks that what it was asked for fits 16-bit indices
// and a usable base size, collects the whole mesh aside, and only then
// replaces the figure's arrays: a refused build leaves the figure as it was.
// Positions are stored in whole blocks of four; unused lanes of the last
// block stay at the origin, never beyond the block.

#include "ui/I3DFigure.h"

#include "core/FatalError.h"
#include "models/FigureManager.h"
#include "render/Material.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// What 16-bit indices can reach: positions named by corners, corners named by triangles.
constexpr int64_t kMaxPoints = 65536;
constexpr int64_t kMaxCorners = 65536;
// Fewer points enclose no area.
constexpr int32_t kMinSegments = 3;

// The figure drawn opaque; the interface draws figures unfogged.
constexpr uint32_t kOpaque = 255;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// A mesh collected before it replaces the figure's.
struct SFlatMesh {
    std::vector<CVector3> points; // already divided by the base size, z = 0
    std::vector<STexCoord> texCoords;
    std::vector<SFigureCorner> corners;
    std::vector<uint16_t> indices;

    // The casts keep the value only because the builders limit their counts to what 16 bits can
    // name before they add corners.
    void AddCorner(int32_t point, int32_t texCoord) {
        corners.push_back({static_cast<uint16_t>(point), 0, static_cast<uint16_t>(texCoord)});
    }
    void AddTriangle(int32_t a, int32_t b, int32_t c) {
        indices.push_back(static_cast<uint16_t>(a));
        indices.push_back(static_cast<uint16_t>(b));
        indices.push_back(static_cast<uint16_t>(c));
    }
    // The two triangles over four corners c..c + 3 laid out left-top,
    // left-bottom, right-top, right-bottom.
    void AddQuadTriangles(int32_t c) {
        // Both triangles share the diagonal c + 1 to c + 2 and run anticlockwise as seen on the
        // screen, so the two halves face the same way.
        AddTriangle(c, c + 1, c + 2);
        AddTriangle(c + 1, c + 3, c + 2);
    }
    // The corners of a texture rectangle in the order of a quad's corners.
    void AddRectTexCoords(float left, float top, float right, float bottom) {
        texCoords.push_back(TexelToTexCoord(left, top));
        texCoords.push_back(TexelToTexCoord(left, bottom));
        texCoords.push_back(TexelToTexCoord(right, top));
        texCoords.push_back(TexelToTexCoord(right, bottom));
    }
};

// Every coordinate is divided by the base, so zero or a non-finite value would spoil the mesh. A
// negative base passes: Apply multiplies by the same base and the sign cancels.
bool UsableBase(float base) {
    return std::isfinite(base) && base != 0.0f;
}

// The counts are 64 bits wide so that a product of two large numbers is not cut to 32 bits before
// the comparison. A count of 65536 still fits, since the highest index is then 65535.
bool Fits(int64_t points, int64_t corners) {
    return points <= kMaxPoints && corners <= kMaxCorners;
}

// Replaces the figure's mesh by the collected one and places the figure at
// the origin point: the stored units are virtual units / base, so the scale
// brings them back to the camera-space size at that depth.
void Apply(CI3DFigure& figure, const SFlatMesh& mesh, float depth, float base, float originX, float originY) {
    figure.SetFlatMeshData(mesh.points, mesh.texCoords, mesh.corners, mesh.indices);

    figure.SetScreenPosition(originX, originY, depth);
    // A half width of 100 units with base 50 is stored as 2, and the scale of 50 units brings it
    // back to 100. The depth must be the one used for the position, or the figure appears at the
    // wrong size.
    figure.SetScale(base * InterfaceLength(1.0f, depth));
    // An empty volume: the view test answers "crossing", so the figure is
    // always drawn, clipped to the view.
    figure.bounds.Clear();
    figure.bounds.flags = 0;
    figure.CommitGeometry();
}

// Callers pass steps below the total and reach the start again by index, not by a full-turn angle,
// so rounding leaves no seam.
float Angle(int32_t step, int32_t steps) {
    return static_cast<float>(2.0 * std::numbers::pi * step / steps);
}

// Takes one reference on the new object and gives back the one held before.
template <typename T> void Hold(T*& holder, T* object) {
    // The new reference comes before the release: setting the object already held must not let its
    // count fall to zero in between.
    if (object != nullptr)
        ++object->refCount;
    T* old = holder;
    // The holder names the new object before the old one is released, so it never points at
    // something Release may have destroyed.
    holder = object;
    if (old != nullptr)
        old->Release();
}

CBaseObject* MakeInterfaceFigure() {
    return new CI3DFigure;
}

} // namespace

void RegisterInterfaceFigureKind() {
    CFigureManager::SetKindMaker(CFigureManager::kInterfaceFigureKind, MakeInterfaceFigure);
}

CI3DFigure* CreateI3DFigure(CFigureManager& manager, const std::string& name) {
    // Done at each creation, so no start-up order has to be kept; a repeat sets the same maker
    // again.
    RegisterInterfaceFigureKind();
    // Null when the manager returns null or an object of another type, so the caller has to check.
    return dynamic_cast<CI3DFigure*>(manager.CreateInterfaceFigure(name));
}

// ---- The interface projection ----

CVector3 InterfaceToCamera(float x, float y, float z) {
    // At x = 0 the bracket is -1, the left edge of the view, and at x = 1 / kVirtualUnit it is 0,
    // the middle. Multiplying by z cancels the perspective division, so a point keeps its place on
    // the screen at any depth. y is not negated: it grows downwards in camera space too.
    return {(x * kVirtualUnit - 1.0f) * kInterfaceTanHalfFov * z,
            (y * kVirtualUnit - kVirtualCentreY) * kInterfaceTanHalfFov * z, z};
}

CVector3 CameraToInterface(const CVector3& position) {
    const float z = position.z;
    // Depth 0 has no projection; the result is then the centre of the virtual screen instead of a
    // division by zero.
    const float across = z != 0.0f ? position.x / z / kInterfaceTanHalfFov : 0.0f;
    const float down = z != 0.0f ? position.y / z / kInterfaceTanHalfFov : 0.0f;
    // The inverse of InterfaceToCamera: the same steps undone in reverse order, with z handed
    // through.
    return {(across + 1.0f) / kVirtualUnit, down / kVirtualUnit + kVirtualCentreY / kVirtualUnit, z};
}

// The distance between two InterfaceToCamera points at one depth. The centre offsets cancel out,
// so only the factors remain; the result grows with z, which keeps the apparent size constant.
float InterfaceLength(float length, float z) {
    return length * z * kInterfaceTanHalfFov * kVirtualUnit;
}

STexCoord TexelToTexCoord(float tx, float ty) {
    // Texel (0, 0) is the top left one and gives u = kHalfTexel, v = 1 - kHalfTexel. Texture rows
    // count downwards while v counts upwards, hence the subtraction.
    return {tx * kTexelSize + kHalfTexel, 1.0f - ty * kTexelSize - kHalfTexel};
}

// ---- Set-up ----

CI3DFigure::~CI3DFigure() {
    // Released here as well as in Destroy, for a figure deleted while it still holds them.
    ReleaseAndClear(material);
    ReleaseAndClear(texture);
}

int CI3DFigure::Create() {
    COwnedFigure::Create();
    // Create may run on a figure already in use, so references held from before are given back and
    // not just overwritten.
    ReleaseAndClear(material);
    ReleaseAndClear(texture);
    scaleMatrix = CMatrix4{};
    colour[0] = colour[1] = colour[2] = 1.0f;
    constantDiffuse = 0xFF000000u;
    constantSpecular = 0xFF000000u;
    localOrientation = CQuaternion{};
    worldOrientation = CQuaternion{};
    // A depth other than 0 matters: at 0 InterfaceToCamera folds all points into one and
    // CameraToInterface can only answer with the centre.
    localPosition = {0.0f, 0.0f, 10.0f};
    worldPosition = localPosition;
    visible = 1;
    return 1;
}

void CI3DFigure::Destroy() {
    // The figure's own references go first, while the base part is still set up.
    ReleaseAndClear(material);
    ReleaseAndClear(texture);
    COwnedFigure::Destroy();
}

// The figure takes a reference of its own and the caller keeps the one it has. Null just drops the
// held material.
void CI3DFigure::SetMaterial(CMaterial* newMaterial) {
    Hold(material, newMaterial);
}

void CI3DFigure::SetTexture(CTexture* newTexture) {
    Hold(texture, newTexture);
}

// ---- Placement ----

void CI3DFigure::SetScreenPosition(float x, float y, float z) {
    // Only the position changes. After a move to another depth the figure looks larger or smaller
    // until SetScale gets base * InterfaceLength(1, z), as Apply does.
    localPosition = InterfaceToCamera(x, y, z);
    worldPosition = localPosition;
}

CVector3 CI3DFigure::GetScreenPosition() const {
    return CameraToInterface(localPosition);
}

// Writes all three axes and so undoes an earlier SetScaleY. The builders call it through Apply.
void CI3DFigure::SetScale(float s) {
    scaleMatrix.m[0][0] = s;
    scaleMatrix.m[1][1] = s;
    scaleMatrix.m[2][2] = s;
}

// Has to follow SetScale or a builder, since both set the y axis again.
void CI3DFigure::SetScaleY(float s) {
    scaleMatrix.m[1][1] = s;
}

// ---- Low-level mesh operations ----

void CI3DFigure::InitFlatMesh() {
    // The mesh is flat, so one block with the same normal in each lane serves all its corners.
    ownNormals.SetSize(1);
    for (int32_t lane = 0; lane < SPositionBlock::kLanes; ++lane) {
        ownNormals[0].Set(lane, {0.0f, 0.0f, 1.0f});
        // Zero marks a direction, which a translation must not move; positions carry 1 instead.
        ownNormals[0].w[lane] = 0.0f;
    }
    diffuseColours.SetSize(SPositionBlock::kLanes);
    specularColours.SetSize(SPositionBlock::kLanes);
}

// Counts blocks, not points, and resets every lane, so points have to be written after this call.
void CI3DFigure::SetBlockCount(int32_t n) {
    n = std::max(n, 0);
    ownPositions.SetSize(n);
    for (int32_t block = 0; block < n; ++block)
        for (int32_t lane = 0; lane < SPositionBlock::kLanes; ++lane) {
            ownPositions[block].Set(lane, {});
            ownPositions[block].w[lane] = 1.0f;
        }
}

void CI3DFigure::SetTexCoordCount(int32_t n) {
    n = std::max(n, 0);
    ownTexCoords.SetSize(n);
    std::fill_n(ownTexCoords.GetData(), n, STexCoord{0.0f, 0.0f});
}

void CI3DFigure::SetIndexCount(int32_t n) {
    n = std::max(n, 0);
    ownIndices.SetSize(n);
    // Zero indices form triangles without area until the real ones are copied in.
    std::fill_n(ownIndices.GetData(), n, uint16_t{0});
}

void CI3DFigure::SetCornerCount(int32_t n) {
    n = std::max(n, 0);
    ownCorners.SetSize(n);
    std::fill_n(ownCorners.GetData(), n, SFigureCorner{});
}

// ---- Builders ----

void CI3DFigure::SetFlatMeshData(std::span<const CVector3> points, std::span<const STexCoord> meshTexCoords,
                                 std::span<const SFigureCorner> meshCorners, std::span<const uint16_t> meshIndices) {
    // Checks nothing: the caller must keep points and corners within 16-bit reach. It neither
    // places the figure nor commits the geometry; for the builders Apply does both.
    const auto pointCount = static_cast<int32_t>(points.size());
    InitFlatMesh();
    // Rounds up to whole blocks: 5 points give (5 + 3) / 4 = 2 blocks, and the last three lanes
    // keep the origin from SetBlockCount. Point 4 goes to block 1, lane 0.
    SetBlockCount((pointCount + SPositionBlock::kLanes - 1) / SPositionBlock::kLanes);
    for (int32_t i = 0; i < pointCount; ++i)
        ownPositions[i / SPositionBlock::kLanes].Set(i % SPositionBlock::kLanes, points[static_cast<size_t>(i)]);
    SetTexCoordCount(static_cast<int32_t>(meshTexCoords.size()));
    std::copy(meshTexCoords.begin(), meshTexCoords.end(), ownTexCoords.GetData());
    SetCornerCount(static_cast<int32_t>(meshCorners.size()));
    std::copy(meshCorners.begin(), meshCorners.end(), ownCorners.GetData());
    SetIndexCount(static_cast<int32_t>(meshIndices.size()));
    std::copy(meshIndices.begin(), meshIndices.end(), ownIndices.GetData());
    // Attributes of an earlier mesh must not stay behind with the new one.
    ownAttributes.SetSize(0);
}

// Draw then hands the renderer a null texture. The top byte of argb is alpha; the constant
// specular colour is left as it was.
void CI3DFigure::SetUntextured(uint32_t argb) {
    SetTexture(nullptr);
    constantDiffuse = argb;
    flags |= CFigure::FlagConstantColours;
}

bool CI3DFigure::SetQuad(float depth, float base, float x1, float y1, float x2, float y2, float left, float top,
                         float right, float bottom) {
    if (!UsableBase(base))
        return false;
    // Half sizes, because the figure's origin is the centre of the rectangle. From x1 = 100 to x2
    // = 300 with base 50, w is 2 and the centre lies at 200.
    const float w = (x2 - x1) / 2.0f / base;
    const float h = (y2 - y1) / 2.0f / base;
    // A mirrored rectangle reads its columns from the right edge of each
    // texel, so both edges move one texel down to show the same texels.
    if (right < left) {
        // For example left 64 and right 0 become 63 and -1, which covers columns 63 down to 0.
        left -= 1.0f;
        right -= 1.0f;
    }
    SFlatMesh mesh;
    mesh.points = {{-w, -h, 0.0f}, {-w, h, 0.0f}, {w, -h, 0.0f}, {w, h, 0.0f}};
    mesh.AddRectTexCoords(left, top, right, bottom);
    for (int32_t k = 0; k < 4; ++k)
        mesh.AddCorner(k, k);
    mesh.AddQuadTriangles(0);
    Apply(*this, mesh, depth, base, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f);
    return true;
}

bool CI3DFigure::SetGrid(float depth, float base, float x1, float y1, float x2, float y2, float left, float top,
                         float right, float bottom, int32_t columns, int32_t rows) {
    if (!UsableBase(base) || columns < 1 || rows < 1)
        return false;
    // Four corners to a cell make the corner limit the tighter one: 128 by 128 cells need exactly
    // 65536 corners and pass, 129 by 128 need 66048 and are refused.
    const int64_t points = (int64_t{columns} + 1) * (int64_t{rows} + 1);
    const int64_t cells = int64_t{columns} * rows;
    if (!Fits(points, 4 * cells))
        return false;
    SFlatMesh mesh;
    // Steps in stored units. The origin is the top left corner here, not the centre, so the points
    // count up from zero.
    const float stepX = (x2 - x1) / base / static_cast<float>(columns);
    const float stepY = (y2 - y1) / base / static_cast<float>(rows);
    for (int32_t j = 0; j <= rows; ++j)
        for (int32_t i = 0; i <= columns; ++i)
            mesh.points.push_back({static_cast<float>(i) * stepX, static_cast<float>(j) * stepY, 0.0f});
    // Four coordinates serve the whole grid: each cell shows the full texture rectangle again.
    mesh.AddRectTexCoords(left, top, right, bottom);
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            // Points lie row by row, columns + 1 to a row. With 3 columns, cell (1, 1) has p = 5,
            // its lower neighbour 9 and on the right 6 and 10.
            const int32_t p = j * (columns + 1) + i;
            const auto c = static_cast<int32_t>(mesh.corners.size());
            mesh.AddCorner(p, 0);
            mesh.AddCorner(p + columns + 1, 1);
            mesh.AddCorner(p + 1, 2);
            mesh.AddCorner(p + columns + 2, 3);
            mesh.AddQuadTriangles(c);
        }
    Apply(*this, mesh, depth, base, x1, y1);
    return true;
}

// Builds four mitred sides and leaves the middle open. Each side carries the whole texture
// rectangle, its top edge along the outer border. The border has to stay below half the shorter
// side, or the inner corners cross over.
bool CI3DFigure::SetFrame(float depth, float base, float x1, float y1, float x2, float y2, float border, float left,
                          float top, float right, float bottom) {
    if (!UsableBase(base))
        return false;
    const float cx = (x1 + x2) / 2.0f;
    const float cy = (y1 + y2) / 2.0f;
    const auto at = [&](float x, float y) { return CVector3{(x - cx) / base, (y - cy) / base, 0.0f}; };
    SFlatMesh mesh;
    // Outer and inner corner by turns, round the frame from the top left.
    mesh.points = {at(x1, y1), at(x1 + border, y1 + border), at(x2, y1), at(x2 - border, y1 + border),
                   at(x2, y2), at(x2 - border, y2 - border), at(x1, y2), at(x1 + border, y2 - border)};
    mesh.AddRectTexCoords(left, top, right, bottom);
    constexpr int32_t kPoints = 8;
    // Side k runs from outer point 2k and inner point 2k + 1 to the next pair. The modulo closes
    // the frame: the last side uses 6, 7, 0 and 1.
    for (int32_t k = 0; k < 4; ++k) {
        const auto c = static_cast<int32_t>(mesh.corners.size());
        mesh.AddCorner(2 * k, 0);
        mesh.AddCorner(2 * k + 1, 1);
        mesh.AddCorner((2 * k + 2) % kPoints, 2);
        mesh.AddCorner((2 * k + 3) % kPoints, 3);
        mesh.AddQuadTriangles(c);
    }
    Apply(*this, mesh, depth, base, cx, cy);
    return true;
}

// Unlike SetFrame, lays the texture once over the whole rectangle and leaves out the middle, so
// the border shows only the margin of the picture.
bool CI3DFigure::SetSlicedFrame(float depth, float base, float x1, float y1, float x2, float y2, float border,
                                float left, float top, float right, float bottom) {
    if (!UsableBase(base))
        return false;
    const float cx = (x1 + x2) / 2.0f;
    const float cy = (y1 + y2) / 2.0f;
    const auto at = [&](float x, float y) { return CVector3{(x - cx) / base, (y - cy) / base, 0.0f}; };
    // The border in texels: the same share of the texture as of the
    // rectangle (none for a rectangle without width or height).
    const float width = x2 - x1;
    const float height = y2 - y1;
    // A border of 20 on a rectangle 200 wide is a tenth of it, so 64 texels give an inset of 6.4.
    // The signed difference makes the inset follow a mirrored texture rectangle.
    const float insetU = width != 0.0f ? border * (right - left) / width : 0.0f;
    const float insetV = height != 0.0f ? border * (bottom - top) / height : 0.0f;
    SFlatMesh mesh;
    // Outer corners 0 to 3, then inner corners 4 to 7, both in the order AddRectTexCoords uses.
    // That match lets corner k pair point k with texture coordinate k.
    mesh.points = {at(x1, y1),
                   at(x1, y2),
                   at(x2, y1),
                   at(x2, y2),
                   at(x1 + border, y1 + border),
                   at(x1 + border, y2 - border),
                   at(x2 - border, y1 + border),
                   at(x2 - border, y2 - border)};
    mesh.AddRectTexCoords(left, top, right, bottom);
    mesh.AddRectTexCoords(left + insetU, top + insetV, right - insetU, bottom - insetV);
    for (int32_t k = 0; k < 8; ++k)
        mesh.AddCorner(k, k);
    // Two triangles to a side, in the order top, right, bottom, left, all wound like
    // AddQuadTriangles.
    static constexpr int32_t kRing[8][3] = {{0, 4, 2}, {4, 6, 2}, {2, 6, 3}, {6, 7, 3},
                                            {3, 7, 1}, {7, 5, 1}, {1, 5, 0}, {5, 4, 0}};
    for (const auto& triangle : kRing)
        mesh.AddTriangle(triangle[0], triangle[1], triangle[2]);
    Apply(*this, mesh, depth, base, cx, cy);
    return true;
}

bool CI3DFigure::SetDisc(float depth, float base, float centreX, float centreY, float radius, int32_t segments,
                         float textureU, float textureV, float textureRadius) {
    if (!UsableBase(base) || segments < kMinSegments || !Fits(segments, segments))
        return false;
    SFlatMesh mesh;
    for (int32_t k = 0; k < segments; ++k) {
        const float a = Angle(k, segments);
        // Step 0 lies to the right of the centre, and as y grows downwards the points run
        // clockwise on the screen. The texture circle uses the same angle, so the picture is not
        // turned.
        mesh.points.push_back({radius * std::cos(a) / base, radius * std::sin(a) / base, 0.0f});
        mesh.texCoords.push_back(
            TexelToTexCoord(textureU + textureRadius * std::cos(a), textureV + textureRadius * std::sin(a)));
        mesh.AddCorner(k, k);
    }
    // A fan from point 0, needing no centre point: 5 segments give (0, 2, 1), (0, 3, 2) and (0, 4,
    // 3). Naming k + 1 before k reverses the clockwise points to the winding of the other meshes.
    for (int32_t k = 1; k <= segments - 2; ++k)
        mesh.AddTriangle(0, k + 1, k);
    Apply(*this, mesh, depth, base, centreX, centreY);
    return true;
}

bool CI3DFigure::SetRing(float depth, float base, float centreX, float centreY, float outerRadius, int32_t segments,
                         float width, float left, float top, float right, float bottom) {
    // Two points and four corners to a segment, so at most 16384 segments pass.
    if (!UsableBase(base) || segments < kMinSegments || !Fits(2 * int64_t{segments}, 4 * int64_t{segments}))
        return false;
    // A width equal to the outer radius brings the inner points together at the centre.
    const float innerRadius = outerRadius - width;
    SFlatMesh mesh;
    for (int32_t k = 0; k < segments; ++k) {
        const float a = Angle(k, segments);
        const float c = std::cos(a) / base;
        const float s = std::sin(a) / base;
        // Outer points get even indices and inner ones odd, which the corners below rely on.
        mesh.points.push_back({outerRadius * c, outerRadius * s, 0.0f});
        mesh.points.push_back({innerRadius * c, innerRadius * s, 0.0f});
    }
    mesh.AddRectTexCoords(left, top, right, bottom);
    for (int32_t k = 0; k < segments; ++k) {
        // The last segment returns to the first pair of points: with 8 segments, k = 7 uses points
        // 14, 15, 0 and 1.
        const int32_t next = (k + 1) % segments;
        const auto c = static_cast<int32_t>(mesh.corners.size());
        mesh.AddCorner(2 * k, 0);
        mesh.AddCorner(2 * k + 1, 1);
        mesh.AddCorner(2 * next, 2);
        mesh.AddCorner(2 * next + 1, 3);
        mesh.AddQuadTriangles(c);
    }
    Apply(*this, mesh, depth, base, centreX, centreY);
    return true;
}

bool CI3DFigure::SetTriangle(float depth, float base, float x0, float y0, float x1, float y1, float x2, float y2,
                             float u0, float v0, float u1, float v1, float u2, float v2) {
    if (!UsableBase(base))
        return false;
    SFlatMesh mesh;
    // The origin is the first corner, so the other two are offsets from it. The fourth point only
    // fills the block; no corner names it.
    mesh.points = {{0.0f, 0.0f, 0.0f},
                   {(x1 - x0) / base, (y1 - y0) / base, 0.0f},
                   {(x2 - x0) / base, (y2 - y0) / base, 0.0f},
                   {0.0f, 0.0f, 0.0f}};
    mesh.texCoords = {TexelToTexCoord(u0, v0), TexelToTexCoord(u1, v1), TexelToTexCoord(u2, v2)};
    for (int32_t k = 0; k < 3; ++k)
        mesh.AddCorner(k, k);
    // The caller's order is kept and so decides the winding; anticlockwise on the screen matches
    // the other builders.
    mesh.AddTriangle(0, 1, 2);
    Apply(*this, mesh, depth, base, x0, y0);
    return true;
}

// ---- Drawing ----

int CI3DFigure::Draw(CVisualizator3D& renderer) {
    // A hidden figure counts as a successful draw and touches no renderer state.
    if (visible == 0)
        return 1;
    if (renderer.SetTexture(0, texture) == 0)
        ReportFatalError("CI3DFigure::Draw.\n SetTexture failed.\n");

    // The scale acts first, then the orientation and the position. A stack
    // that refuses a push (it is full) is not popped for it afterwards.
    CTLPipeline* stacks = renderer.pipeline.Get();
    const CMatrix4 world = CMatrix4::Placement(localOrientation, localPosition);
    int32_t pushed[2] = {0, 0};
    constexpr int32_t kStacks[2] = {CTLPipeline::kStackScreen, CTLPipeline::kStackClip};
    if (stacks != nullptr)
        for (int32_t i = 0; i < 2; ++i) {
            const int32_t before = stacks->Count(kStacks[i]);
            stacks->PushMatrix(kStacks[i], world).PushMatrix(kStacks[i], scaleMatrix);
            // Counts what really went on, 0 to 2: with room for one matrix the second push has no
            // effect, and just one pop follows.
            pushed[i] = stacks->Count(kStacks[i]) - before;
        }

    // Channels outside 0..1 (or not numbers) stop at the ends rather than
    // spilling into their neighbours.
    const auto channel = [](float value) -> uint32_t {
        // Written as a negation because a comparison with NaN is false; NaN thus ends up as 0 and
        // never reaches the cast.
        if (!(value > 0.0f))
            return 0;
        if (value >= 1.0f)
            return 255;
        return static_cast<uint32_t>(std::nearbyint(value * 255.0f));
    };
    // The ambient colour belongs to the renderer and is shared with whatever is drawn next, so it
    // is put back after the draw.
    const uint32_t previous = renderer.ambientColor;
    // Each channel is at most 255, so the sums cannot carry into the next byte. Colour 1, 0.5, 0
    // gives 255, 128, 0 and so 0xFFFF8000.
    renderer.SetAmbientColor(kOpaqueBlack + channel(colour[0]) * 65536u + channel(colour[1]) * 256u +
                             channel(colour[2]));
    // Orientation and position are left at their defaults because the pushed matrices already hold
    // them; passing them here would apply them twice.
    const int32_t drawn = renderer.DrawFigureRect(this, CQuaternion{}, CVector3{}, 0.0f, kOpaque, nullptr);
    renderer.SetAmbientColor(previous);
    if (drawn == 0)
        ReportFatalError("CI3DFigure::Draw.\n CFigure::Draw failed.\n");

    // Both stacks return to the depth they had on entry, or the next figure would inherit this
    // one's placement.
    if (stacks != nullptr)
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t n = 0; n < pushed[i]; ++n)
                stacks->PopMatrix(kStacks[i]);
    return 1;
}
