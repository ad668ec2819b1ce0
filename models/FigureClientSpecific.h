#pragma once

// CFigureClientSpecific: what draws a figure on a client. The figure manager
// makes one for every figure of the client world (companion kind 69) and the
// figure holds it; the renderer's two figure draws forward to it. It culls the
// figure against the view, animates atlas textures, lights the figure once
// into its colour arrays (or fills constant colours), adds the animation's
// vertex offsets, hands the geometry to the device's mesh drawing or, for
// objects whose geometry lives in a shared figure mesh, to that mesh, keeps
// the screen rectangle the figure covered for picking, and can outline the
// figure's box.
//
// It never changes the figure's geometry and never relights a figure whose
// lit flag is set: lighting is paid once per figure, not per frame. Lights
// handed in are not changed either: they are lit in the figure's own frame
// through private copies. Main thread only: the offset positions and the
// light copies are static scratch shared by every companion.

#include "models/Figure.h"
#include "core/TransformTypes.h"

#include <cstdint>
#include <span>

class CDXDirect3DDevice;
class CFigureMeshBase;
class CLight;
class CMaterial;
class CTexture;

class CFigureClientSpecific : public CFigureSpecific {
public:
    // Draw flags handed to the mesh drawing.
    static constexpr uint32_t kDrawScreenRect = 0x1;
    static constexpr uint32_t kDrawClipped = 0x2;
    static constexpr uint32_t kDrawDeviceColours = 0x4;
    static constexpr uint32_t kDrawSpecular = 0x8;
    // Companion flag: the figure's texture has been animated.
    static constexpr uint32_t kTextureAnimated = 0x200;
    // Material flag: the material has a specular colour.
    static constexpr uint32_t kMaterialSpecular = 0x10;
    // The outline of the figure's box (0xAARRGGBB).
    static constexpr uint32_t kOutlineColour = 0xFFFF0000u;
    // Texture kinds whose atlas frames follow the clock.
    static constexpr int32_t kFirstAtlasKind = 13;
    static constexpr int32_t kLastAtlasKind = 16;

    ~CFigureClientSpecific() override;

    // Flags 0; answers 1.
    int Create() override;
    // Detaches from the figure and clears the flags.
    void Destroy() override;
    const char* GetClassName() const override { return "CFigureClientSpecific"; }
    EClassId GetClassId() const override { return EClassId::FigureClientSpecific; }

    // The full pass: cull, animate, light once (or constant colours), draw,
    // outline. `lights` are the lights that reach the owner; `material` gives
    // the diffuse colour and the specular flag; `fog` (0..255) goes into the
    // specular alpha; `rect`, when given, receives the covered screen
    // rectangle; the two textures make a two-texture draw when both are given.
    // The renderer reaches the passes through the companion's table of
    // operations, so they stay virtual. Answers 1.
    virtual int32_t Draw(CDXDirect3DDevice& device, std::span<CLight* const> lights, const CMaterial& material,
                         uint32_t fog, SScreenRect* rect, CTexture* textureA, CTexture* textureB);
    // The pass without lighting (interface figures, the sky): constant colours
    // or the device's own. Answers 1.
    virtual int32_t DrawPlain(CDXDirect3DDevice& device, uint32_t fog, SScreenRect* rect);

    // The figure's texture offsets for the atlas kinds at a time in ticks;
    // other kinds keep theirs.
    void AnimateTexture(float time);
    // The figure's box as one red line strip, in the figure's own frame, when
    // the figure asks for its outline.
    void DrawBoundingBox(CDXDirect3DDevice& device);

    // Where both passes read the client time (ticks and the fraction of the
    // current one): the client world's unless a test sets its own; null puts
    // the client world's back.
    using FClientClock = float (*)();
    static void SetClientClock(FClientClock clock);

    // Where the figure was last drawn with a rectangle requested.
    SScreenRect screenRect;

private:
    // Animates the atlas kinds (marking the companion) before a pass.
    void AnimateForPass();
    // Lights the figure (or its part of the mesh) in its own frame.
    void LightFigure(CDXDirect3DDevice& device, std::span<CLight* const> lights, const CMaterial& material,
                     uint32_t fog, CFigureMeshBase* mesh);
    // Device mesh drawing of the figure's own geometry; answers the device.
    int32_t DrawOwnGeometry(CDXDirect3DDevice& device, uint32_t drawFlags, uint32_t fog, CTexture* textureA,
                            CTexture* textureB);
    // The rectangle of a pass that drew without a mesh.
    void TakeDeviceRect(const CDXDirect3DDevice& device, int32_t answer, SScreenRect* rect);
};
