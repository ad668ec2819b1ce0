#pragma once

// CGeometryProcessor: the transform library. It turns world positions into
// screen or clip-space points with outside flags, expands sprites, clips
// indexed triangles in clip space, projects clip-space vertices to the screen
// and writes vertex fog. The renderer keeps one (GetTLPipeline), set up with
// the viewport size, the projection and the fog range each time the camera is
// applied; tests make their own.
//
// Matrices are read the pipeline's way (core/TransformTypes.h). A "screen"
// matrix is the full world-to-screen matrix (viewport x flip x projection x
// view): the transform divides by w. A "clip" matrix is world to clip space
// (flip x projection x view), where the view volume is -w <= x <= w,
// -w <= y <= w, 0 <= z <= w; screen points follow from it with the viewport
// size: x = w2 + w2 X / W, y = h2 - h2 Y / W, z = Z / W, rhw = 1 / W.
//
// The clipping transforms answer a summary (ETransformSummary): all inside
// (flags all 0), all outside (the flags share a bit: every position lies
// beyond one face) or some outside. All inside, their output is screen points;
// otherwise clip-space points (x, y, z, w in the x, y, z, rhw fields) for the
// caller to clip and then project with ProjectVertices.
//
// Every operation works on as many items as all its spans hold; none keeps a
// pointer past its call. Main thread only.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <span>

class CLight;
struct CBoundingVolume;

// A sprite centre as the sprite draw hands it: world position and half size.
struct SSpriteCentre {
    float x;
    float y;
    float z;
    float size;
};
static_assert(sizeof(SSpriteCentre) == 16);

class CGeometryProcessor {
public:
    // Size of the render target in pixels.
    void SetViewportSize(float width, float height);
    // The sun for the figures' lighting; held, not owned (null: none).
    void SetLight(const CLight* light);
    // Ambient colour, each channel 0..1.
    void SetAmbient(float red, float green, float blue);
    // The projection, given transposed (as the renderer hands it).
    void SetProjection(const CMatrix4& transposedProjection);
    // Distances from the eye where vertex fog starts and where it is full.
    void SetFogRange(float start, float end);

    // The volume's sphere and box around the first `count` positions (flags
    // sphere and box valid); no positions clear both flags. The arithmetic is
    // the models' (models/BoundingVolume.h), so figures fitted without a
    // renderer get the same bits.
    void ComputeBounds(CBoundingVolume& volume, std::span<const SPositionBlock> blocks, int32_t count) const;

    int32_t TransformPointsClip(const CMatrix4& clip, std::span<const CVector3> points,
                                std::span<STransformedPoint> out, std::span<uint8_t> flags) const;
    // As TransformPointsClip on blocks: four outputs and flags per block.
    int32_t TransformClip(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                          std::span<STransformedPoint> out, std::span<uint8_t> flags) const;
    void TransformPoints(const CMatrix4& screen, std::span<const CVector3> points,
                         std::span<STransformedPoint> out) const;
    void Transform(const CMatrix4& screen, std::span<const SPositionBlock> blocks,
                   std::span<STransformedPoint> out) const;
    // The terrain forms both take the clip matrix; the plain one projects with the viewport size.
    int32_t TransformTerrainClip(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                                 std::span<STransformedPoint> out, std::span<uint8_t> flags) const;
    void TransformTerrain(const CMatrix4& clip, std::span<const SPositionBlock> blocks,
                          std::span<STransformedPoint> out) const;
    // Four camera-facing corners per centre (screen order: top left, top
    // right, bottom right, bottom left), sized by the projection, written as
    // screen x, y, z, rhw into the vertices with one flag per corner.
    int32_t ExpandSprites(const CMatrix4& transposedClip, std::span<const SSpriteCentre> centres,
                          std::span<STexturedScreenVertex> corners, std::span<uint8_t> flags) const;
    // TransformPoints with the matrix given transposed.
    void TransformPointsWith(const CMatrix4& transposedScreen, std::span<const CVector3> points,
                             std::span<STransformedPoint> out) const;

    // Eye-space positions (x, y, z) to screen vertices through the projection.
    void ProjectPoints(std::span<STexturedScreenVertex> vertices) const;
    // Clip-space vertices (x, y, z, w) to screen vertices.
    void ProjectVertices(std::span<STexturedScreenVertex> vertices) const;
    // Writes the fog factor of each screen vertex's depth into its specular
    // alpha: 255 up to the fog start, 0 from the fog end.
    void ApplyFog(std::span<STexturedScreenVertex> vertices) const;

    // Clips indexed triangles of clip-space vertices against the view volume.
    // Unflagged triangles pass as they are, triangles beyond one face vanish,
    // the rest are cut into fans; vertices made on the faces are appended at
    // vertexCount (flag 0). The surviving indices are written to indicesOut
    // from 0; vertexCount and indexCount answer the new counts. The arrays grow
    // as needed; triangles that would need more than 16-bit indices are left out.
    void ClipTriangles(CAlignedArray<STexturedScreenVertex>& vertices, CAlignedArray<uint8_t>& flags,
                       std::span<const uint16_t> indicesIn, CAlignedArray<uint16_t>& indicesOut, int32_t& vertexCount,
                       int32_t& indexCount) const;

    // Vertex lighting: one opaque colour per entry of `colours` that has a
    // normal (lane i of normal block i / 4): the ambient colour, plus the sun
    // and every point light that is switched on, each times the material's
    // diffuse colour, clamped to 1. A point light reaches the position of the
    // same index (the origin when the positions are fewer). The attribute
    // records are accepted for the callers' sake and not read.
    void LightVertices(std::span<const SPositionBlock> positions, std::span<const SPositionBlock> normals,
                       std::span<const uint32_t> attributes, std::span<CLight* const> lights, const float diffuse[3],
                       std::span<uint32_t> colours) const;

    float GetViewportWidth() const { return viewportWidth; }
    float GetViewportHeight() const { return viewportHeight; }
    const CLight* GetLight() const { return light; }
    const CMatrix4& GetProjection() const { return projection; }
    float GetFogStart() const { return fogStart; }
    float GetFogEnd() const { return fogEnd; }

private:
    STransformedPoint ToScreen(float x, float y, float z, float w) const;
    int32_t ClipTransform(const CMatrix4& clip, int32_t count, const auto& positionAt, std::span<STransformedPoint> out,
                          std::span<uint8_t> flags) const;

    float viewportWidth = 0.0f;
    float viewportHeight = 0.0f;
    const CLight* light = nullptr;
    float ambient[3] = {};
    CMatrix4 projection; // untransposed
    float fogStart = 0.0f;
    float fogEnd = 0.0f;
};

// The renderer's transform library.
CGeometryProcessor& GetTLPipeline();
