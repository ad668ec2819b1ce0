#pragma once

// The interface projection: how a point of the 800 x 600 virtual screen at a
// depth becomes a position in front of the fixed interface camera, and back;
// and how a texel of a 256 x 256 interface texture becomes a texture
// coordinate. Interface figures (CI3DFigure, below) and menu models place
// themselves with it.
//
// The camera looks along +z with a horizontal field of view of 2 pi / 7 on a
// 4:3 view, y growing downwards: the virtual width 0..800 spans the view at
// every depth, so depth only orders what is drawn.

#include "core/Math.h"
#include "core/TransformTypes.h"
#include "models/Figure.h"

#include <cstdint>
#include <span>
#include <string>

class CFigureManager;
class CMaterial;
class CTexture;
class CVisualizator3D;

// tan(pi / 7): half the interface camera's horizontal field of view.
inline constexpr float kInterfaceTanHalfFov = 0.48157462f;
// 1 / 400: the 800 virtual units of the width map onto 2.
inline constexpr float kVirtualUnit = 0.0025f;
// 600 / 800: where the height's middle lies in units of half the width.
inline constexpr float kVirtualCentreY = 0.75f;
// Texels of the interface textures, and the half-texel shift to texel centres.
inline constexpr float kTexelSize = 1.0f / 256.0f;
inline constexpr float kHalfTexel = 1.0f / 512.0f;

// The camera-space position of the virtual point (x, y) shown at depth z.
CVector3 InterfaceToCamera(float x, float y, float z);
// The virtual point and depth of a camera-space position; a position at
// depth 0 answers the screen's centre (400, 300).
CVector3 CameraToInterface(const CVector3& position);
// The camera-space length of a virtual length shown at depth z.
float InterfaceLength(float length, float z);
// The texture coordinate of a texel point: v counts from the bottom, and
// both move half a texel towards larger texel coordinates.
STexCoord TexelToTexCoord(float tx, float ty);

// Kind 67: the interface's figure: a flat textured mesh that the interface
// builds in code (panels, buttons, frames, bars, grids, discs) or reads from a
// figure file, placed in front of the fixed interface camera so that it covers
// the same part of the 800 x 600 virtual screen at whatever depth it is given.
// Its window owns it and draws it in the interface's 3D pass.
//
// A drawing class: the figure manager makes it through the maker that
// RegisterInterfaceFigureKind sets, and the simulation never names it. A
// builder that is given sizes it cannot store (too few or too many points for
// 16-bit indices, a zero base size) answers false and leaves the figure as it
// was; storage always comes in whole blocks of four positions.
class CI3DFigure : public COwnedFigure {
public:
    ~CI3DFigure() override;

    // The figure's own set-up, no material and no texture, identity scale and
    // orientation, colour (1, 1, 1), fixed colours 0xFF000000, position
    // (0, 0, 10), visible. Answers 1.
    int Create() override;
    // Lets go of the material and the texture, then the figure's own Destroy.
    void Destroy() override;
    const char* GetClassName() const override { return "CI3DFigure"; }
    EClassId GetClassId() const override { return EClassId::I3DFigure; }

    // ---- Placement ----
    // Position of the virtual point (x, y) shown at depth z.
    void SetScreenPosition(float x, float y, float z);
    // The virtual point and depth of the position (x 400, y 300 at depth 0).
    CVector3 GetScreenPosition() const;
    void SetScale(float s);
    void SetScaleY(float s);
    float GetScale() const { return scaleMatrix.m[0][0]; }

    // ---- Builders ----
    // Rectangles and points are virtual coordinates, texture rectangles
    // texels of a 256 x 256 texture; `depth` places the figure, `base`
    // divides every stored coordinate (callers use 100).
    bool SetQuad(float depth, float base, float x1, float y1, float x2, float y2, float left, float top, float right,
                 float bottom);
    bool SetGrid(float depth, float base, float x1, float y1, float x2, float y2, float left, float top, float right,
                 float bottom, int32_t columns, int32_t rows);
    bool SetFrame(float depth, float base, float x1, float y1, float x2, float y2, float border, float left, float top,
                  float right, float bottom);
    bool SetSlicedFrame(float depth, float base, float x1, float y1, float x2, float y2, float border, float left,
                        float top, float right, float bottom);
    // Any segment count from 3 up to what 16-bit indices reach.
    bool SetDisc(float depth, float base, float centreX, float centreY, float radius, int32_t segments, float textureU,
                 float textureV, float textureRadius);
    bool SetRing(float depth, float base, float centreX, float centreY, float outerRadius, int32_t segments,
                 float width, float left, float top, float right, float bottom);
    bool SetTriangle(float depth, float base, float x0, float y0, float x1, float y1, float x2, float y2, float u0,
                     float v0, float u1, float v1, float u2, float v2);
    // SetQuad of base 100 from a virtual rectangle and a texel rectangle, each
    // anything with left, top, right and bottom.
    template <class At, class Texels> bool SetQuadOver(float depth, const At& at, const Texels& texels) {
        return SetQuad(depth, 100.0f, static_cast<float>(at.left), static_cast<float>(at.top),
                       static_cast<float>(at.right), static_cast<float>(at.bottom), static_cast<float>(texels.left),
                       static_cast<float>(texels.top), static_cast<float>(texels.right),
                       static_cast<float>(texels.bottom));
    }
    // Drawn without a texture, in one constant colour (0xAARRGGBB).
    void SetUntextured(uint32_t argb);
    // Replaces the mesh by a flat one of these points (z = 0), texture
    // coordinates, corners and triangle indices; the caller places it and
    // commits the geometry.
    void SetFlatMeshData(std::span<const CVector3> points, std::span<const STexCoord> meshTexCoords,
                         std::span<const SFigureCorner> meshCorners, std::span<const uint16_t> meshIndices);

    // ---- Low-level mesh operations (negative counts give empty arrays) ----
    // One normal block (0, 0, 1) and the two per-corner colour arrays of four entries.
    void InitFlatMesh();
    // n blocks of four positions at (0, 0, 0) with w = 1.
    void SetBlockCount(int32_t n);
    void SetTexCoordCount(int32_t n);
    void SetIndexCount(int32_t n);
    // n corners, all at position, normal and texture coordinate 0.
    void SetCornerCount(int32_t n);

    // ---- Drawing ----
    // Held with one reference each; the owning window sets them.
    void SetMaterial(CMaterial* newMaterial);
    void SetTexture(CTexture* newTexture);
    CMaterial* GetMaterial() const { return material; }
    CTexture* GetTexture() const { return texture; }
    // Draws the figure in its colour through the renderer's transform
    // pipeline, which it leaves as it found it. An invisible figure touches
    // nothing. Answers 1; a texture or figure the renderer refuses ends the program.
    int Draw(CVisualizator3D& renderer);

    int32_t visible = 0;
    float colour[3] = {1.0f, 1.0f, 1.0f};
    // Its diagonal x, y, z is the figure's scale.
    CMatrix4 scaleMatrix;

private:
    CMaterial* material = nullptr;
    CTexture* texture = nullptr;
};

// Lets every figure manager make interface figures (kind 67). The interface
// calls it before it first asks for one; calling it again changes nothing.
void RegisterInterfaceFigureKind();
// The manager's interface figure read from name + ".fig" (CreateInterfaceFigure),
// with the kind registered first; null when none can be made.
CI3DFigure* CreateI3DFigure(CFigureManager& manager, const std::string& name);
