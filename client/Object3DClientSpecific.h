#pragma once

// CObject3DClientSpecific: the client companion (kind 70) of every 3D object
// of the client world: static map objects, units, menu models. It knows how
// its object looks on screen: it sorts the object's body-part figures into a
// primary and a secondary texture slot and, within each, by material; it
// draws them through the renderer with the lights near the object, its scale
// and the fade at the map border, keeping the object's screen rectangle for
// picking; it answers the pick tests, lights the object up while it is
// highlighted, pulses its materials for spell effects and lays a wounds
// texture over the primary one.
//
// The companion manager makes it; its object holds it (one reference) and
// it points back at the object uncounted. It holds one reference on every
// texture, material and figure it lists and gives them all back in Destroy.
// It never changes the figures' geometry or the object's placement beyond
// the world matrix it writes before drawing. Main thread only.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "models/BoundingVolume.h"
#include "core/TransformTypes.h" // SScreenRect, SPositionBlock, STexCoord
#include "world/Object3DSpecific.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CLight;
class CLightManager;
class CMaterial;
class CRenderEffectInstance;
class CTexture;
class CVisualizator;
class CWorldClient;
namespace platform {
class CClock;
}

// The figures of one material within a texture slot; holds the material and
// each figure with one reference.
struct CMaterialGroup {
    CMaterial* material = nullptr;
    std::vector<CFigure*> figures;
};

// One texture of the object and its figures by material. The texture is held
// by the companion's texture list, not here.
struct CObject3DTextureSlot {
    CTexture* texture = nullptr;
    std::vector<CMaterialGroup> groups;
};

class CObject3DClientSpecific : public CObject3DSpecific {
public:
    // Bits of the owner's flag word read or written here.
    static constexpr uint32_t kOwnerDrawn = 0x20;
    static constexpr uint32_t kOwnerHidden = 0x40;
    static constexpr uint32_t kOwnerNeverHighlighted = 0x100;
    static constexpr uint32_t kOwnerStaticLighting = 0x200;
    static constexpr uint32_t kOwnerLightingCached = 0x400;
    static constexpr uint32_t kOwnerNoBorderFade = 0x800;
    // The companion's own flag: the shadow needs building again.
    static constexpr uint32_t kShadowDirty = 0x08;
    // Texture flag of alpha-tested textures (tree leaves).
    static constexpr uint32_t kTextureAlphaTested = 0x2000;
    // Light flags.
    static constexpr uint32_t kLightSwitchedOff = 0x80;
    static constexpr uint32_t kLightDynamic = 0x100;
    // Material flag: the material has a specular colour.
    static constexpr uint32_t kMaterialSpecular = 0x10;
    // The factory kind of trees, whose textures are alpha-tested.
    static constexpr ETypeID kTreeKind = 53;
    // Wounds textures are plain textures.
    static constexpr int32_t kWoundsTextureKind = 6;
    // The renderer's state-block effect for blended overlays.
    static constexpr int32_t kOverlayEffect = 4;
    // A figure parked this far from its object (squared) is not drawn.
    static constexpr float kParkedDistanceSquared = 1e9f;
    // A light reaches the object within its range plus this margin.
    static constexpr float kLightMargin = 10.0f;
    // The pipeline stacks an object's matrices go on: the screen and clip
    // stacks always, the lighting stack only while lighting is recomputed.
    static constexpr int32_t kScreenStack = 1;
    static constexpr int32_t kClipStack = 2;
    static constexpr int32_t kLightingStack = 3;

    CObject3DClientSpecific();
    ~CObject3DClientSpecific() override;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CObject3DClientSpecific"; }
    EClassId GetClassId() const override { return EClassId::Object3DClientSpecific; }

    // ---- The companion's operations ----
    // Files the figure under its texture kind and material key; 1 when it is
    // (or already was) listed, 0 when no slot takes its kind.
    int AddFigurePart(CFigure* figure) override;
    // The figure taken out of its group (and released) by name; the figure or null.
    int RemoveFigurePartByName(const std::string& partName) override;
    int RemoveFigurePart(CFigure* figure) override;
    CFigure* FindFigure(const std::string& partName) override;
    CFigure* FindFigureByKind(int32_t figureKind) override;
    void GetScale(float& x, float& y, float& z) const override;
    // Draws through the program's renderer; with a rectangle the owner's
    // screen rectangle is refilled (the rectangle handed in is the owner's).
    int Draw(int32_t pass, const SScreenRect* rect = nullptr) override;
    // Builds the shadow when it is due (Object3DClientSpecific_Shadow.cpp)
    // and lays it on the ground; 1, but for the fatal failures.
    int DrawShadow(int32_t pass) override;
    void OnFiguresLoaded() override;
    // The point is the rectangle's left and top.
    int HitTestPoint(const SScreenRect* point) override;
    int HitTestRect(const SScreenRect* rect) override;
    int HitTestFigures(const SScreenRect* point) override;
    void SetHighlighted(bool on) override;

    // The draw itself; `rect`, when given, receives the union of the drawn
    // figures' rectangles. Answers 1; a figure the renderer cannot draw ends the program.
    int Draw(CVisualizator& renderer, SScreenRect* rect);

    // ---- Textures and materials ----
    // Stores the names and, for a name that is given, not "none" and a bare
    // file name, puts that texture in the slot. Answers 1.
    int SetTextureNames(const char* primary, const char* secondary);
    // Every material refilled from its number's current definition.
    void RefreshMaterials();
    // The listed texture of the same kind replaced (the new one held, the old
    // one released and answered, null when there was none).
    CTexture* ReplaceTexture(CTexture* texture);
    CTexture* FindOrAddTexture(int32_t textureKind);
    CMaterial* FindOrAddMaterial(int32_t textureKind, int32_t materialKey);
    CMaterial* FindMaterial(int32_t textureKind, int32_t materialKey) const;
    // The walk over every material; null at the end.
    CMaterial* FirstMaterial();
    CMaterial* NextMaterial();

    // ---- Wounds overlay ----
    // 0 without a primary slot or when the wounds texture cannot be loaded.
    int UpdateWoundsTexture(const std::string& name);
    void ReleaseWoundsTexture();

    // ---- Material pulses ----
    void PulseTransparency(float dt);
    void ResetTransparency();
    void PulseRedGlow(float dt);
    void ResetGlow();
    // The pulse value of a phase: 0.2 up to 0.7 and back within 30 units.
    static float PulseValue(float phase);

    // ---- Shadows (Object3DClientSpecific_Shadow.cpp) ----
    // Shadows are on ("ShadowQuality" above 0) and the owner's class casts them.
    bool HasShadow() const;
    // HasShadow, and the stored shadow is not wholly outside the view.
    bool IsShadowVisible() const override;
    // Lets go of the stored shadow: decal, texture, extent and volume.
    void FreeShadow();
    // The direction the owner's shadow falls along at `at`: the lights'
    // weighted directions, never from lower than 20 degrees above the
    // horizon, straight down when no light contributes. Unit length.
    static CVector3 ShadowLightDirection(CLightManager* lights, const CVector3& at);
    CTexture* GetShadowTexture() const { return shadowTexture; }
    // Relative to the owner's position; flags 0 while the decal is empty.
    const CBoundingVolume& GetShadowVolume() const { return shadowVolume; }
    const CAlignedArray<SPositionBlock>& GetShadowPositions() const { return shadowPositions; }
    const CAlignedArray<STexCoord>& GetShadowTexCoords() const { return shadowTexCoords; }
    const CAlignedArray<uint16_t>& GetShadowIndices() const { return shadowIndices; }
    int32_t GetShadowVertexCount() const { return shadowVertexCount; }

    // Bits of the owner's flag word that keep its shadow away: its own
    // hidden bit and the companions' hidden bit.
    static constexpr uint32_t kOwnerNoShadow = 0x48;
    // Lights that cast no shadow, and lights whose shadow weighs ten times.
    static constexpr uint32_t kLightNoShadow = 0x400;
    static constexpr uint32_t kLightStrong = 0x800;
    // The light-aligned extent of the projected figures (the texture's frame).
    float shadowMinX = 0.0f;
    float shadowMinY = 0.0f;
    float shadowMaxX = 0.0f;
    float shadowMaxY = 0.0f;

    // Where the companions read the system timer for `litTime`; null puts
    // the program's clock back.
    static void SetClock(platform::CClock* clock);
    // The terrain's fade (0..255) at the map border for a position; until
    // the terrain offers one, everything draws opaque.
    using FBorderFade = uint32_t (*)(float x, float y);
    static void SetBorderFade(FBorderFade fade);
    // How dark a unit's shadow is drawn (0..1), asked of the unit's client
    // half; null puts back full strength for every unit.
    using FShadowStrength = float (*)(const CObject3D& unit);
    static void SetShadowStrength(FShadowStrength strength);

    CObject3DTextureSlot* GetPrimarySlot() const { return primarySlot.get(); }
    CObject3DTextureSlot* GetSecondarySlot() const { return secondarySlot.get(); }
    const std::vector<CTexture*>& GetTextures() const { return textures; }
    const std::vector<CMaterial*>& GetMaterials() const { return materials; }
    CTexture* GetWoundsTexture() const { return woundsTexture; }
    CRenderEffectInstance* GetWoundsEffect() const { return woundsEffect; }
    const std::string& GetPrimaryName() const { return primaryName; }
    const std::string& GetSecondaryName() const { return secondaryName; }
    uint32_t GetLitTime() const { return litTime; }

    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float scaleZ = 1.0f;
    // Union of the rectangles of the figures drawn in the last draw that asked for one.
    SScreenRect screenRect{};
    float pulsePhase = 0.0f;

private:
    // The slot that takes a texture kind (primary for kinds 1, 3, 4, 6..9,
    // 11, 13..16; secondary for the rest).
    static bool IsPrimaryKind(int32_t textureKind);
    CObject3DTextureSlot* SlotOfTexture(int32_t textureKind) const;
    CWorldClient* GetClientWorld() const;
    // Releases every slot with its groups, textures and materials.
    void ReleaseContents();
    void ReleaseShadow();
    // The fade at the map border for a position (0..255).
    static uint32_t BorderFadeAt(float x, float y);
    // Shadow steps: projection and rasterising into the shared scratch
    // texture, the copy into the own texture, the decal; false when the
    // figures cast nothing (the decal is then left empty).
    bool RasterizeShadow(const CVector3& light, const CQuaternion& alignment);
    void BuildShadowDecal(const CVector3& light, const CQuaternion& alignment, bool onBridges);
    void ClearShadowDecal();
    // Loads the named texture into a slot, by the manager's copy when it has one.
    void ApplyTextureName(CObject3DTextureSlot* slot, const std::string& name);
    // The lights that reach the owner now; clears its cached lighting when a dynamic one does.
    void GatherLights(std::vector<CLight*>& lights, const CLight* sun);
    // Advances the pulse phase and answers the value.
    float AdvancePulse(float dt);

    std::unique_ptr<CObject3DTextureSlot> primarySlot;
    std::unique_ptr<CObject3DTextureSlot> secondarySlot;
    std::vector<CTexture*> textures;
    std::vector<CMaterial*> materials;
    // The emissive colours saved by each highlight, one stack per entry of `materials`.
    std::vector<std::vector<std::array<float, 4>>> savedEmissive;
    int32_t materialIndex = -1;
    CTexture* shadowTexture = nullptr;
    CAlignedArray<SPositionBlock> shadowPositions;
    CAlignedArray<STexCoord> shadowTexCoords;
    CAlignedArray<uint16_t> shadowIndices;
    int32_t shadowVertexCount = 0;
    CBoundingVolume shadowVolume;
    CTexture* woundsTexture = nullptr;
    CRenderEffectInstance* woundsEffect = nullptr;
    std::string primaryName;
    std::string secondaryName;
    uint32_t litTime = 0;
};
