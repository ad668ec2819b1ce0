#pragma once

// CBridgeManager: the walkable surfaces that buildings and levers carry above
// the terrain (bridges, decks, ramps). Each surface is one flat quadrilateral
// face of a bridge part's box, kept when the face is level or gently sloped.
// The client world embeds one, fills it as bridge carriers arrive and drops
// an object's surfaces by its key when the object leaves or is rebuilt.
//
// It answers heights for walking and landing, the surface normal under a
// point, and whether a point lies on any bridge. It never holds the carrying
// objects (surfaces name their owner by key) and never changes the terrain.
// Main thread only.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstdint>
#include <list>

struct CBoundingVolume;
class CDecalClipper;
class CFigure;

class CBridgeManager : public CBaseObject {
public:
    // A face whose normal points less steeply up than this is a wall or a
    // slope too steep to walk (about 37 degrees).
    static constexpr float kMinimumNormalZ = 0.8f;
    // How far beyond a surface's edges a point still counts: generous for
    // heights, tight for the question whether a point is on a bridge at all.
    static constexpr float kHeightTolerance = 0.5f;
    static constexpr float kOnBridgeTolerance = 0.1f;

    struct SSurface {
        int32_t ownerKey = -1;
        // The part's sphere in the world: far surfaces are rejected by it.
        CVector3 centre;
        float radius = 0.0f;
        CVector3 origin;
        CVector3 axisU;
        CVector3 axisV;
        CVector3 normal;
        float lengthU = 0.0f;
        float lengthV = 0.0f;
    };

    // Both empty the list; Create answers 1.
    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CBridgeManager"; }
    EClassId GetClassId() const override { return EClassId::BridgeManager; }

    // Adds the walkable faces of a bridge part's box placed by the object's
    // position and orientation; answers how many faces were kept.
    int32_t AddBridge(int32_t ownerKey, const CBoundingVolume& part, const CVector3& position,
                      const CQuaternion& orientation);
    // One face from a corner and its two neighbours along the edges: added at
    // the head of the list (1, `added` set for the caller to fill in owner,
    // centre and radius) unless it is too steep or degenerate (0).
    int AddBridgePlane(const CVector3& origin, const CVector3& cornerA, const CVector3& cornerB, const CVector3& normal,
                       SSurface** added = nullptr);
    void RemoveBridges(int32_t ownerKey);
    void Clear() { surfaces.clear(); }

    // The highest surface at (x, y), never below the default.
    float GetHeight(const CVector3& point, float defaultHeight) const;
    // The highest surface above height 0 at (x, y) and its normal; 0 and
    // (0, 0, 1) where there is none.
    void GetHeightAndNormal(float x, float y, CVector3& normal, float& height) const;
    bool IsOnBridge(float x, float y) const;

    const std::list<SSurface>& GetSurfaces() const { return surfaces; }

    // Lays a decal on a bridge part: hands the clipper (set up for the decal
    // in world space) every triangle of the figure as it stands in the world,
    // the figure placed in its object and the object at `position` turned by
    // `orientation`. Answers the triangles handed over; triangles whose
    // indices point outside the figure's arrays are left out.
    static int32_t ClipDecalOnFigure(CDecalClipper& clipper, const CFigure& figure, const CVector3& position,
                                     const CQuaternion& orientation);

private:
    // Newest first; every query walks the whole list.
    std::list<SSurface> surfaces;
};
