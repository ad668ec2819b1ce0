// A lightning bolt: its shapes over the bolt time, its strips and its glow.
// The shapes draw from the program's ISAAC generator; the time is the client
// world's tick count plus its draw fraction, never a clock of its own.

#include "environment/Lightning.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "core/IsaacRandom.h"
#include "environment/LightningManager.h"
#include "render/GeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cmath>

namespace {

// Build makes new shapes once per whole unit of bolt time, so a bolt takes on a new shape every 4
// ticks.
constexpr float kTicksPerBoltTime = 4.0f;
// Shapes catch up at most this much time in one call.
constexpr float kLongestCatchUp = 100.0f;
// Between these lengths the point count grows with the bolt; outside them SetEnds uses the fixed
// smallest or largest count.
constexpr float kShortBolt = 10.0f;
constexpr float kLongBolt = 15.0f;
constexpr float kPointsPerUnit = 5.0f;
// Jitter curves are looked up this many rows further down the basis table, so jitter and the slow
// shapes never share a row.
constexpr int32_t kJitterRows = 16;
constexpr int32_t kShapeCurves = 16;
// The direction the first side is crossed with.
constexpr CVector3 kSideAxis{0.013f, -0.0666f, 1.0f};

// The share of the main bolt's length each branch covers, measured back from the end: 0.2 starts a
// branch 80% of the way along, 0.9 starts it near the beginning.
constexpr std::array<float, CLightning::kBranches> kBranchFractions = {0.2f, 0.3f, 0.5f, 0.8f, 0.9f, 0.9f};
// The swing frequencies of each branch along the two sides.
constexpr float kSwingFrequencies[CLightning::kBranches][2] = {{2.0f, 3.0f}, {2.5f, 1.8f}, {0.3f, 0.8f},
                                                               {1.2f, 1.3f}, {3.0f, 5.1f}, {2.1f, 1.76f}};
// A bolt whose ends differ in height by 30 (within 0.01) swings little whatever its look.
constexpr float kSkyStrikeHeight = 30.0f;
constexpr float kSkyStrikeTolerance = 0.01f;
constexpr float kCalmSwing = 0.05f;
constexpr float kWildSwing = 0.3f;
constexpr float kTextureBand = 0.25f;
constexpr float kTextureLengthScale = 0.6f;
constexpr float kGlowScale = 0.11f;
constexpr float kSmallestGlow = 0.5f;
constexpr float kLargestGlow = 1.2f;
constexpr int32_t kGlowCells = 15;
constexpr float kCell = 0.25f;
// Sprite centres beyond this are no place a bolt stands; the cell arithmetic stays defined.
constexpr float kFarthestGlow = 1.0e8f;

// The division is done in double because a float cannot hold every 32-bit number. Both 0 and 1 can
// come out.
float UnitRandom(CIsaacRandom& random) {
    return static_cast<float>(static_cast<double>(random.Next()) / 4294967295.0);
}

// A zero or non-finite vector gives the zero vector, so parallel or coinciding inputs flatten a
// bolt's sides instead of spreading NaN into its points.
CVector3 ScaledTo(const CVector3& v, float length) {
    const float current = v.Length();
    if (current == 0.0f || !std::isfinite(current))
        return {};
    return CVector3::Scale(v, length / current);
}

CVector3 Lerp(const CVector3& from, const CVector3& to, float f) {
    // f of the way back from the end: f start + (1 - f) end.
    return CVector3::Add(CVector3::Scale(from, f), CVector3::Scale(to, 1.0f - f));
}

// The shape values of one side, one per point.
std::array<float, CLightningManager::kSamples> shapeX;
// Scratch space that Build overwrites for each strip and uses up before it returns; nothing may
// rely on it between calls.
std::array<float, CLightningManager::kSamples> shapeY;

// Sums three shapes of two curves each, weighted by w, and adds the jitter at full weight. The
// count must not exceed kSamples, which Build ensures.
void ShapeValues(const std::array<SBoltShape, 3>& shapes, const SBoltShape& jitter, const float w[3], int32_t count,
                 std::array<float, CLightningManager::kSamples>& out) {
    const CLightningManager::Table& table = CLightningManager::BasisTable();
    for (int32_t i = 0; i < count; ++i) {
        float value = 0.0f;
        for (int32_t s = 0; s < 3; ++s)
            for (int32_t e = 0; e < 2; ++e)
                value += table[shapes[s].curve[e]][i] * shapes[s].weight[e] * w[s];
        for (int32_t e = 0; e < 2; ++e)
            value += table[jitter.curve[e] + kJitterRows][i] * jitter.weight[e];
        out[i] = value;
    }
}

} // namespace

// ---- SBoltShape and SLightningBolt ----

SBoltShape SBoltShape::Make(float amplitude, CIsaacRandom& random) {
    SBoltShape shape;
    for (int32_t e = 0; e < 2; ++e) {
        shape.curve[e] = static_cast<int32_t>(random.Next() % kShapeCurves);
        shape.weight[e] = static_cast<float>(static_cast<double>(random.Next()) * 2.0 / 4294967295.0) - 1.0f;
    }
    // Scaling to the amplitude keeps every shape equally strong: weights 0.3 and -0.4 have length
    // 0.5, so amplitude 1.5 turns them into 0.9 and -1.2.
    const float length = std::sqrt(shape.weight[0] * shape.weight[0] + shape.weight[1] * shape.weight[1]);
    // Two zero weights stay zero rather than becoming NaN.
    const float scale = length > 0.0f ? amplitude / length : 0.0f;
    shape.weight[0] *= scale;
    shape.weight[1] *= scale;
    return shape;
}

// Sets the line, the sides and the number of points, but places no points; Build must run before
// they are valid for the new ends.
void SLightningBolt::SetEnds(const CVector3& from, const CVector3& to) {
    start = from;
    const CVector3 d = CVector3::Subtract(to, from);
    float length = d.Length();
    int32_t count = 0;
    // Written as a negation so that a NaN length also takes this branch and gets a usable count.
    if (!(length >= kShortBolt)) {
        count = kFewestPoints;
    } else if (length > kLongBolt) {
        count = kMostPoints;
        length = kLongBolt;
    } else {
        // Rounds down to a multiple of 4: length 12.5 gives 62 and then 60. Lengths 10 and 15 give
        // 48 and 72, so the count meets both fixed values without a jump.
        count = static_cast<int32_t>(std::nearbyint(kPointsPerUnit * length)) & ~3;
    }
    if (!std::isfinite(length))
        length = 0.0f;
    // The axis is tilted slightly off z, so a bolt that runs straight up or down still gets a
    // side. Crossing that side with the bolt gives the second one, perpendicular to both.
    side1 = ScaledTo(CVector3::Cross(d, kSideAxis), length);
    side2 = ScaledTo(CVector3::Cross(side1, d), length);
    step = CVector3::Divide(d, static_cast<float>(count));
    points.resize(static_cast<size_t>(count));
}

void SLightningBolt::MakeShapes(float amplitude, CIsaacRandom& random) {
    for (SBoltShape& shape : shapeA)
        shape = SBoltShape::Make(amplitude, random);
    for (SBoltShape& shape : shapeB)
        shape = SBoltShape::Make(amplitude, random);
}

CVector3 SLightningBolt::End() const {
    return CVector3::Add(start, CVector3::Scale(step, static_cast<float>(points.size())));
}

void SLightningBolt::Build(float t, float amplitude, CIsaacRandom& random) {
    // A bolt that was not drawn for a while catches up here. Time beyond the limit is not lost,
    // because lastTime advances only by the units worked off and the next call continues from
    // there.
    float g = std::min(t - lastTime, kLongestCatchUp);
    if (!std::isfinite(g))
        g = 0.0f;
    while (g > 1.0f) {
        // Shapes move from the oldest place to the newest, so none is overwritten before it has
        // been copied.
        for (std::array<SBoltShape, 3>* shapes : {&shapeA, &shapeB}) {
            (*shapes)[kOlder] = (*shapes)[kPrevious];
            (*shapes)[kPrevious] = (*shapes)[kCurrent];
            (*shapes)[kCurrent] = SBoltShape::Make(amplitude, random);
        }
        lastTime += 1.0f;
        g -= 1.0f;
    }
    const float u = g;
    // The weights of current, previous and older add up to 1: u = 0.5 gives 0.125, 0.75 and 0.125.
    // At u = 1 they are 0.5, 0.5 and 0, and after the shift at u = 0 the same two shapes again
    // have 0.5 each, so the bolt does not jump when a new shape enters.
    const float w[3] = {u * u / 2.0f, -u * u + u + 0.5f, u * u / 2.0f - u + 0.5f};
    const int32_t n = std::min(PointCount(), CLightningManager::kSamples);
    // A strip whose ends were never set has no points, and the slopes below would index before the
    // arrays.
    if (n == 0)
        return;
    // Made anew on every call and not kept, so the strip flickers even when the bolt time has
    // hardly moved.
    const SBoltShape jitterA = SBoltShape::Make(amplitude, random);
    const SBoltShape jitterB = SBoltShape::Make(amplitude, random);
    ShapeValues(shapeA, jitterA, w, n, shapeX);
    ShapeValues(shapeB, jitterB, w, n, shapeY);
    const float count = static_cast<float>(n);
    // Subtracting this trend puts point 0 exactly on the start. The last point keeps only 1/n of
    // the difference between the first and last values, so the strip stays close to its line at
    // both ends.
    const float slopeX = (shapeX[n - 1] - shapeX[0]) / count;
    const float slopeY = (shapeY[n - 1] - shapeY[0]) / count;
    for (int32_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const float x = shapeX[i] - (shapeX[0] + fi * slopeX);
        const float y = shapeY[i] - (shapeY[0] + fi * slopeY);
        CVector3 p = CVector3::Add(start, CVector3::Scale(step, fi));
        p.AddAssign(CVector3::Scale(side1, x));
        p.AddAssign(CVector3::Scale(side2, y));
        points[static_cast<size_t>(i)] = p;
    }
}

// ---- CLightning ----

float CLightning::BoltTime() {
    const CWorldClient& world = GetWorldClient();
    return (static_cast<float>(world.tickCounter) + world.GetInterpolationFraction()) / kTicksPerBoltTime;
}

int CLightning::Create() {
    strength = 1.0f;
    swing = 0.1f;
    boltTexture.Reset();
    glowTexture.Reset();
    // Only an owner that is a lightning manager gets the bolt registered; with another owner, or
    // none, creation still succeeds.
    if (auto* manager = dynamic_cast<CLightningManager*>(GetOwner()))
        manager->AddFresh(this);
    return 1;
}

void CLightning::Destroy() {
    strength = 1.0f;
    swing = 0.1f;
    boltTexture.Reset();
    glowTexture.Reset();
}

// The sign of the strength picks the look throughout this class: positive, negative and zero each
// have their own amplitude, widths, branch layout and glow.
float CLightning::Amplitude() const {
    if (strength > 0.0f)
        return 1.5f;
    if (strength < 0.0f)
        return 1.0f;
    return 2.0f;
}

// Fixes the branch's sides and point count from its shortened line. Update later replaces its
// start and step, but leaves these as they are.
void CLightning::AimBranch(int32_t i, const CVector3& from, const CVector3& to) {
    branches[i].SetEnds(Lerp(from, to, branchFraction[i]), to);
}

// Moves both ends by the same random offset, so the strip runs parallel to the main bolt. Each
// coordinate shifts by at most 5% of the length, up to 1 for a bolt 20 long.
void CLightning::OffsetBranch(int32_t i, const CVector3& from, const CVector3& to) {
    CIsaacRandom& random = GetIsaacRandom();
    const float r = 0.05f * CVector3::Distance(to, from);
    CVector3 offset;
    offset.y = -r + 2.0f * r * UnitRandom(random);
    offset.x = -r + 2.0f * r * UnitRandom(random);
    offset.z = -r + 2.0f * r * UnitRandom(random);
    branches[i].SetEnds(CVector3::Add(from, offset), CVector3::Add(to, offset));
}

// Sets ends, time and shapes for every strip before the first Update, which needs them all. The
// strength comes first, since swing, amplitude, widths and branch layout follow from it.
void CLightning::Start(const CVector3& from, const CVector3& to, float newStrength, bool demon) {
    CIsaacRandom& random = GetIsaacRandom();
    const float t0 = BoltTime();
    strength = newStrength;
    swing = strength > 0.0f ? kCalmSwing : kWildSwing;
    // Comes after the choice by strength because it overrides it.
    if (std::fabs(std::fabs(to.z - from.z) - kSkyStrikeHeight) <= kSkyStrikeTolerance)
        swing = kCalmSwing;
    const float amplitude = Amplitude();

    main.SetEnds(from, to);
    // Starting at the present time keeps Build from replacing the fresh shapes in a long catch-up.
    main.lastTime = t0;
    main.MakeShapes(amplitude, random);
    if (strength > 0.0f)
        main.width = strength;
    else if (strength < 0.0f)
        main.width = -1.5f * strength;
    else
        main.width = 4.0f;

    for (int32_t i = 0; i < kBranches; ++i) {
        SLightningBolt& branch = branches[i];
        if (strength != 0.0f) {
            branchFraction[i] = kBranchFractions[i];
            AimBranch(i, from, to);
            branch.lastTime = t0;
            branch.MakeShapes(amplitude, random);
            // The random factor runs from 0.7 to 1.5, so a branch is between 0.35 and 0.75 times
            // the strength wide.
            branch.width = 0.5f * std::fabs(strength) * (0.7f + 0.8f * UnitRandom(random));
        } else {
            OffsetBranch(i, from, to);
            branch.lastTime = t0;
            branch.MakeShapes(amplitude, random);
            branch.width = 2.45f + 2.8f * UnitRandom(random);
        }
    }

    // The bounds are taken from the points, so the points have to be built first.
    Update();
    UpdateBounds();
    // Draw moves the points without measuring the bounds again, so the box gets a margin of one
    // unit on each side. The radius is then recomputed to reach the larger corner.
    bounds.boxMin = CVector3::Subtract(bounds.boxMin, {1.0f, 1.0f, 1.0f});
    bounds.boxMax = CVector3::Add(bounds.boxMax, {1.0f, 1.0f, 1.0f});
    bounds.radius = bounds.boxMax.Length();

    if (demon) {
        boltTexture.Set(kTextureKind, "DemonLightning");
        glowTexture.Set(kTextureKind, "DemonLight");
    } else {
        boltTexture.Set(kTextureKind, "Lightning");
        glowTexture.Set(kTextureKind, "SmtgLight");
    }
}

// Shapes, widths and times are kept, so a re-aimed bolt goes on moving smoothly. With strength 0
// each call also picks new random offsets for the parallel strips.
void CLightning::SetEnds(const CVector3& from, const CVector3& to) {
    main.SetEnds(from, to);
    for (int32_t i = 0; i < kBranches; ++i) {
        if (strength != 0.0f)
            AimBranch(i, from, to);
        else
            OffsetBranch(i, from, to);
    }
    // Draw never rebuilds bolts of negative strength, so their points must follow the new ends
    // here.
    if (strength < 0.0f)
        Update();
    UpdateBounds();
}

void CLightning::Update() {
    CIsaacRandom& random = GetIsaacRandom();
    const float t = BoltTime();
    const float amplitude = Amplitude();
    // The main bolt is built first because the branches below start from its finished points.
    main.Build(t, amplitude, random);
    const int32_t mainCount = main.PointCount();
    if (strength != 0.0f && mainCount > 0) {
        const CVector3 mainEnd = main.End();
        for (int32_t i = 0; i < kBranches; ++i) {
            SLightningBolt& branch = branches[i];
            const float f = branchFraction[i];
            // The sway is a share of the side vectors: swing 0.3 and f = 0.2 give 0.06, at most
            // 0.9 along a side of length 15. Branches that start nearer the end sway less.
            const float h = swing * f;
            CVector3 target = mainEnd;
            target.AddAssign(CVector3::Scale(main.side1, h * std::sin(t * kSwingFrequencies[i][0] / 4.0f)));
            target.AddAssign(CVector3::Scale(main.side2, h * std::sin(t * kSwingFrequencies[i][1] / 4.0f)));
            // Picks the main bolt's point where the branch leaves it: f = 0.2 with 48 points gives
            // 38.4, so point 38. The clamp keeps the index inside the array.
            const auto m = static_cast<int32_t>(std::nearbyint((1.0f - f) * static_cast<float>(mainCount)));
            branch.start = main.points[static_cast<size_t>(std::clamp(m, 0, mainCount - 1))];
            if (branch.PointCount() > 0)
                branch.step =
                    CVector3::Divide(CVector3::Subtract(target, branch.start), static_cast<float>(branch.PointCount()));
        }
    }
    // With strength 0 the branches skip the step above and are built along the lines OffsetBranch
    // gave them.
    for (SLightningBolt& branch : branches)
        branch.Build(t, amplitude, random);
}

// Needs built points. The box is stored relative to its centre: x from 2 to 10 gives centre 6 and
// a box from -4 to 4, so the length of boxMax is also the radius of the enclosing sphere.
void CLightning::UpdateBounds() {
    CVector3 lowest{1e30f, 1e30f, 1e30f};
    CVector3 highest{-1e30f, -1e30f, -1e30f};
    const auto widen = [&](const SLightningBolt& bolt) {
        for (const CVector3& p : bolt.points) {
            lowest = {std::min(lowest.x, p.x), std::min(lowest.y, p.y), std::min(lowest.z, p.z)};
            highest = {std::max(highest.x, p.x), std::max(highest.y, p.y), std::max(highest.z, p.z)};
        }
    };
    widen(main);
    for (const SLightningBolt& branch : branches)
        widen(branch);
    bounds.centre = CVector3::Scale(CVector3::Add(lowest, highest), 0.5f);
    bounds.boxMin = CVector3::Subtract(lowest, bounds.centre);
    bounds.boxMax = CVector3::Subtract(highest, bounds.centre);
    bounds.radius = bounds.boxMax.Length();
    bounds.flags |= CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
}

int CLightning::Draw(CVisualizator3D& renderer) {
    boltTexture.Load();
    renderer.SetTexture(0, boltTexture.Get());
    if (!renderer.pipeline)
        return 1;
    const int32_t view = renderer.pipeline->ClassifyVolume(bounds);
    if (view == CTLPipeline::kVolumeOutside)
        return 1;
    // Done only after the visibility test, so unseen bolts cost no rebuild and catch up when they
    // are next drawn. Bolts of negative strength keep the points of their last Start or SetEnds.
    if (strength >= 0.0f)
        Update();

    CIsaacRandom& random = GetIsaacRandom();
    const auto drawStrip = [&](const SLightningBolt& bolt) {
        float textureLength = 0.0f;
        float textureOffset = 0.0f;
        if (strength >= 0.0f) {
            // The texture length follows the strip's length, 6 for a strip 10 long. The random
            // offset picks one of four bands (0, 0.25, 0.5 or 0.75) anew for each strip and draw.
            textureLength = kTextureLengthScale * bolt.step.Length() * static_cast<float>(bolt.PointCount());
            textureOffset = static_cast<float>(random.Next() % 4) * kTextureBand;
        }
        renderer.DrawRibbon({bolt.PointCount(), bolt.points.data()}, view, bolt.width, textureLength, textureOffset,
                            kTextureBand);
    };
    drawStrip(main);
    for (const SLightningBolt& branch : branches)
        drawStrip(branch);

    // A bolt 20 long gives 2.2, which positive strength cuts to 1.2 and strength 0 keeps. Negative
    // strength draws no glow.
    float size = kGlowScale * CVector3::Distance(main.End(), main.start);
    if (strength > 0.0f)
        size = std::clamp(size, kSmallestGlow, kLargestGlow);
    if (strength >= 0.0f)
        DrawGlow(renderer, main.End(), size);
    if (strength == 0.0f)
        DrawGlow(renderer, main.start, size);
    return 1;
}

// Builds a ball from eight sprites stacked from its centre towards the eye, each as large as the
// ball's cross-section at that depth.
void CLightning::DrawGlow(CVisualizator3D& renderer, const CVector3& at, float size) {
    static std::array<SSpriteCentre, kGlowSprites> centres;
    static std::array<SSpriteLook, kGlowSprites> looks;
    // Texture rectangles on a grid of four by four, counted row by row from v = 0.75 downwards;
    // cell 5 starts at u = 0.25, v = 0.5. The looks point into this array, so it must outlive the
    // call.
    static std::array<std::array<float, 4>, kGlowCells> cells = [] {
        std::array<std::array<float, 4>, kGlowCells> built{};
        for (int32_t k = 0; k < kGlowCells; ++k) {
            const float u = static_cast<float>(k % 4) * kCell;
            const float v = 0.75f - static_cast<float>(k / 4) * kCell;
            built[k] = {u, v, u + kCell, v + kCell};
        }
        return built;
    }();

    glowTexture.Load();
    renderer.SetTexture(0, glowTexture.Get());
    CVector3 toEye = CVector3::Subtract(::GetCamera().localPosition, at);
    toEye = ScaledTo(toEye, 1.0f);

    const CWorld* world = GetWorld();
    const int64_t tick = world != nullptr ? world->tickCounter : 0;
    // Mixing in the x position makes glows at different places show different cells in the same
    // tick. Non-finite values become 0 and large ones are clamped, because converting them to an
    // integer would be undefined.
    const float across = std::isfinite(at.x) ? std::clamp(15.0f * at.x, -kFarthestGlow, kFarthestGlow) : 0.0f;
    // Cells count round the atlas the positive way, whatever the signs.
    int64_t first = (tick + static_cast<int64_t>(std::nearbyint(across))) % kGlowCells;
    // The remainder keeps the sign of the dividend: tick 0 and x = -0.4 give -6, which becomes
    // cell 9.
    if (first < 0)
        first += kGlowCells;

    for (int32_t j = 0; j < kGlowSprites; ++j) {
        // Runs from 0 to 0.875, so the root below stays real; more than nine sprites would make
        // its argument negative. The order is from the farthest sprite to the one nearest the eye.
        const float along = 0.125f * static_cast<float>(j);
        const CVector3 centre = CVector3::Add(at, CVector3::Scale(toEye, along * size));
        centres[j] = {centre.x, centre.y, centre.z, size * std::sqrt(1.0f - along * along)};
        // Steps of 2 round 15 cells do not repeat within eight sprites: first = 10 gives 10, 12,
        // 14, 1, 3, 5, 7, 9.
        looks[j] = {kGlowColour, cells[static_cast<size_t>((first + 2 * j) % kGlowCells)].data()};
    }
    renderer.DrawSprites(false, kGlowSprites, centres.data(), looks.data());
}
