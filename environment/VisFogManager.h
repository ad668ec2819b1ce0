#pragma once

// The fog of visibility: soft, animated sprites on the ground cells of an
// area a show-visibility effect reveals.
//
// A CVisibilityFog keeps one set of cells keyed by their grid position. Each
// cell fades in while it lies inside the most recently given visible area,
// fades out once it has left it and is dropped when it has faded; a cell is
// never moved after it is made. The client world's one CVisFogManager owns
// every fog, the shared 4 x 4 atlas texture "VisionFog", ticks the fogs while
// the world is not paused and draws them in the effect pass. A fog whose
// effect has let it go lives on in the manager until its last cell is gone.
// Fog is never saved. Main thread only: the sprite arrays of the draw are
// shared by all fogs.

#include "core/BaseManager.h"
#include "core/Math.h"
#include "models/BoundingVolume.h"
#include "render/Texture.h"
#include "world/VisibilityFogBase.h"

#include <array>
#include <cstdint>
#include <list>
#include <unordered_map>
#include <vector>

class CVisionArea;
class CVisualizator3D;

// One revealed ground cell.
struct SFogCell {
    int16_t column = 0;
    int16_t row = 0;
    // The sprite centre, fixed when the cell is made.
    CVector3 position;
    float alpha = 0.0f;
    // 1 while the cell lies inside the most recently given area.
    uint8_t visible = 0;
    // The atlas tile shown, 0 to 14.
    uint8_t frame = 0;
};

class CVisibilityFog : public CBaseObject, public CVisibilityFogBase {
public:
    // Fogs with more cells than this are culled against the view as a whole.
    static constexpr size_t kCulledAbove = 12000;
    static constexpr int32_t kFrames = 15;
    static constexpr float kSpriteSize = 0.4f;
    // A cell fainter than this after a tick is dropped.
    static constexpr float kFadedAlpha = 0.01f;

    ~CVisibilityFog() override;

    // Both empty the cells.
    int Create() override;
    void Destroy() override;
    // One fade step of every cell; nonzero while the fog must stay: someone
    // besides the manager holds it, or it still has cells.
    int Segment() override;
    const char* GetClassName() const override { return "CVisibilityFog"; }
    EClassId GetClassId() const override { return EClassId::VisibilityFog; }

    // The keeper's reference is an ordinary counted one.
    void Hold() override { ++refCount; }
    void Release() override { CBaseObject::Release(); }
    // The area's set bytes become the visible cells: existing cells are
    // marked, new ones made with a jittered position on the ground. Cells
    // outside the 16-bit grid range are left out.
    void SetVisibleArea(const CVisionArea& area) override;
    // Hands the cells to the renderer as sprites with the bound texture; a
    // large fog outside the view draws nothing. Answers 1 when nothing had to
    // be drawn, else the renderer's answer.
    int Draw(CVisualizator3D& renderer);

    // The map key of a cell; wide enough that no two grid positions share one.
    static int64_t CellKey(int32_t row, int32_t column) { return int64_t{row} * 65536 + column; }

    const std::unordered_map<int64_t, SFogCell>& GetCells() const { return cells; }
    const CBoundingVolume& GetBounds() const { return bounds; }
    bool HasValidBounds() const { return boundsValid; }

private:
    void Clear();
    void ComputeBounds();

    CBoundingVolume bounds;
    std::unordered_map<int64_t, SFogCell> cells;
    bool boundsValid = false;
    // The keys faded in this tick; kept from tick to tick for its room.
    std::vector<int64_t> faded;
};

class CVisFogManager : public CBaseManager {
public:
    static constexpr ETypeID kFogKind = 0;
    static constexpr int32_t kTextureKind = 6;
    static constexpr const char* kTextureName = "VisionFog";
    static constexpr int32_t kAtlasTiles = 16;
    // u0, v0, u1, v1 of one atlas tile.
    using AtlasRect = std::array<float, 4>;

    using CBaseManager::Create;

    ~CVisFogManager() override;

    // The manager's own set-up, whose answer it gives.
    int Create() override;
    // Lets the texture and every fog go.
    void Destroy() override;
    // Ticks every fog and releases those that have faded away; answers 0.
    int Segment() override;
    // A new fog, whatever kind is asked for.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    const char* GetClassName() const override { return "CVisFogManager"; }
    EClassId GetClassId() const override { return EClassId::VisFogManager; }

    // A new or pooled fog, held by the manager's list. A caller that keeps
    // the pointer adds its own reference. Null when none can be made.
    CVisibilityFog* AddFog();
    // Binds the atlas (taking it at the first draw) and draws every fog in
    // creation order. Answers 1, or 0 when the texture could not be bound
    // (and no fog is drawn).
    int Draw(CVisualizator3D& renderer);

    const std::list<CVisibilityFog*>& GetFogs() const { return fogs; }
    // Tile n: column n mod 4 from the left, row n div 4 from the top.
    static const AtlasRect& GetAtlasRect(int32_t tile);

    CTexturePtr texture;

private:
    void ReleaseFogs();

    std::list<CVisibilityFog*> fogs;
};
