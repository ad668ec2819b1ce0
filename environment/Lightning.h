#pragma once

// CLightning: one lightning bolt of a spell or an event, drawn as a jagged,
// flickering strip from a start point to an end point with six secondary
// bolts and, by its look, a glowing ball at its end (and start).
//
// Bolts are made by the client world's CLightningManager, started by the
// lightning effect between two points with a strength (its sign picks the
// look, its size the widths), re-aimed while the effect lasts and released by
// it. Their shapes mix random pairs of basis curves from the manager's table
// and change smoothly over the bolt time (a quadratic B-spline over three
// shapes) with a fresh jitter every draw. A bolt changes only when started,
// re-aimed or drawn; it never saves state. Main thread only: the shape
// buffers and the glow's sprite arrays are shared by all bolts.

#include "core/BaseObject.h"
#include "core/Math.h"
#include "models/BoundingVolume.h"
#include "render/Texture.h"

#include <array>
#include <cstdint>
#include <vector>

class CIsaacRandom;
class CLightningManager;
class CVisualizator3D;

// One random mix of two basis curves.
struct SBoltShape {
    std::array<int32_t, 2> curve{};
    std::array<float, 2> weight{};

    // Two random curves 0..15 with weights whose pair has the amplitude as its length.
    static SBoltShape Make(float amplitude, CIsaacRandom& random);
};

// One strip: the main bolt or a secondary one.
struct SLightningBolt {
    static constexpr int32_t kFewestPoints = 48;
    static constexpr int32_t kMostPoints = 72;
    // Shapes: current, previous, older.
    static constexpr int32_t kCurrent = 0;
    static constexpr int32_t kPrevious = 1;
    static constexpr int32_t kOlder = 2;

    // Start and end; the point count follows the length and the sides lie
    // across the bolt, each as long as the bolt (at most 15).
    void SetEnds(const CVector3& from, const CVector3& to);
    // All six shapes made anew.
    void MakeShapes(float amplitude, CIsaacRandom& random);
    // The points at bolt time t: the shape values along the two sides, their
    // straight trend removed, over the straight line.
    void Build(float t, float amplitude, CIsaacRandom& random);
    int32_t PointCount() const { return static_cast<int32_t>(points.size()); }
    // Where the steps lead: one step beyond the last point.
    CVector3 End() const;

    CVector3 start;
    CVector3 side1;
    CVector3 side2;
    CVector3 step;
    std::array<SBoltShape, 3> shapeA{};
    std::array<SBoltShape, 3> shapeB{};
    float lastTime = 0.0f;
    std::vector<CVector3> points;
    float width = 0.0f;
};

class CLightning : public CBaseObject {
public:
    static constexpr int32_t kBranches = 6;
    static constexpr int32_t kTextureKind = 6;
    static constexpr int32_t kGlowSprites = 8;
    static constexpr uint32_t kGlowColour = 0xA0FFFFFFu;

    int Create() override;
    void Destroy() override;
    const char* GetClassName() const override { return "CLightning"; }
    EClassId GetClassId() const override { return EClassId::Lightning; }

    // Sets the bolt up between the points with the strength and look.
    void Start(const CVector3& from, const CVector3& to, float newStrength, bool demon);
    // Re-aims a started bolt.
    void SetEnds(const CVector3& from, const CVector3& to);
    // Draws the bolt (nothing when it lies outside the view); answers 1.
    int Draw(CVisualizator3D& renderer);

    // Rebuilds every strip at the current bolt time.
    void Update();
    void UpdateBounds();
    // The amplitude of the shapes for the look.
    float Amplitude() const;

    // The client time in ticks divided by 4.
    static float BoltTime();

    CTexturePtr boltTexture;
    CTexturePtr glowTexture;
    CBoundingVolume bounds;
    SLightningBolt main;
    std::array<SLightningBolt, kBranches> branches;
    std::array<float, kBranches> branchFraction{};
    float strength = 1.0f;
    float swing = 0.1f;

private:
    void AimBranch(int32_t i, const CVector3& from, const CVector3& to);
    void OffsetBranch(int32_t i, const CVector3& from, const CVector3& to);
    void DrawGlow(CVisualizator3D& renderer, const CVector3& at, float size);
};
