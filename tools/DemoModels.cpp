#include "tools/DemoModels.h"

#include "core/AsciiCase.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "models/FigureManager.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoBattleHud.h"
#include "tools/DemoColour.h"
#include "tools/DemoItems.h"
#include "tools/DemoSky.h"
#include "world/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <functional>
#include <initializer_list>
#include <map>
#include <numbers>
#include <span>
#include <utility>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// ---- Morph frames -------------------------------------------------------------
//
// Each axis of the morph cube scales the model between a low and a high
// factor whose mean is 1, so the middle of the cube is the model as designed.

struct SMorphRange {
    float bulkLow, bulkHigh;     // a: x and y
    float heightLow, heightHigh; // b: z
    float sizeLow, sizeHigh;     // c: all three
};

constexpr SMorphRange kCreatureMorph{0.85f, 1.15f, 0.92f, 1.08f, 0.95f, 1.05f};
constexpr SMorphRange kPlantMorph{0.8f, 1.2f, 0.85f, 1.15f, 0.9f, 1.1f};
constexpr SMorphRange kBuildingMorph{0.9f, 1.1f, 0.95f, 1.05f, 0.95f, 1.05f};

CVector3 FrameScale(const SMorphRange& range, int frame) {
    const float bulk = (frame & 1) ? range.bulkHigh : range.bulkLow;
    const float height = ((frame >> 1) & 1) ? range.heightHigh : range.heightLow;
    const float size = (frame >> 2) ? range.sizeHigh : range.sizeLow;
    return {bulk * size, bulk * size, height * size};
}

SDemoFrames ScaledFrames(const SMorphRange& range, const CVector3& designed) {
    SDemoFrames frames{};
    for (int i = 0; i < 8; ++i) {
        const CVector3 s = FrameScale(range, i);
        frames[static_cast<size_t>(i)] = {designed.x * s.x, designed.y * s.y, designed.z * s.z};
    }
    return frames;
}

CVector3 Normalised(const CVector3& v) {
    const float length = v.Length();
    return length > 0.0f ? CVector3::Scale(v, 1.0f / length) : CVector3{0.0f, 0.0f, 1.0f};
}

// ---- Geometry -----------------------------------------------------------------
//
// A part's figure is built as designed (the middle of the morph cube) and
// scaled into its eight frames at the end. Triangles are flat shaded: every
// corner has its own normal and colour entry, and each triangle is turned so
// that its normal points away from the solid it belongs to.

// Texture bands: each model's texture is four horizontal bands, and each
// part maps its texture coordinates into one of them.
constexpr int kBands = 4;

class CPartBuilder {
public:
    CPartBuilder(SDemoPart& target, int band, const CVector3& scale = {1.0f, 1.0f, 1.0f})
        : part(target), vLow(static_cast<float>(band) / kBands), inflate(scale) {}

    // Every vertex is scaled about the node by the builder's factors (an
    // armour piece is its bare part made bigger).
    uint16_t Vertex(const CVector3& p) {
        designed.push_back({p.x * inflate.x, p.y * inflate.y, p.z * inflate.z});
        return static_cast<uint16_t>(designed.size() - 1);
    }

    // One triangle over three vertices with their texture coordinates (v in
    // 0..1 within the band), turned to face away from `inside`.
    void Triangle(std::array<uint16_t, 3> v, std::array<SDemoPart::STexCoord, 3> uv, const CVector3& inside) {
        const CVector3& a = designed[v[0]];
        const CVector3& b = designed[v[1]];
        const CVector3& c = designed[v[2]];
        CVector3 normal = CVector3::Cross(CVector3::Subtract(b, a), CVector3::Subtract(c, a));
        if (normal.Length() < 1e-9f)
            return; // degenerate: nothing to draw
        const CVector3 centre = CVector3::Scale(CVector3::Add(CVector3::Add(a, b), c), 1.0f / 3.0f);
        if (CVector3::Dot(normal, CVector3::Subtract(centre, inside)) < 0.0f) {
            std::swap(v[1], v[2]);
            std::swap(uv[1], uv[2]);
            normal = normal.Negate();
        }
        normal = Normalised(normal);
        for (int i = 0; i < 3; ++i) {
            const auto corner = static_cast<uint16_t>(part.corners.size());
            part.normals.push_back(normal);
            part.texCoords.push_back({uv[static_cast<size_t>(i)].u, vLow + uv[static_cast<size_t>(i)].v / kBands});
            part.corners.push_back({v[static_cast<size_t>(i)], corner, corner});
            part.indices.push_back(corner);
        }
    }

    void Quad(uint16_t a, uint16_t b, uint16_t c, uint16_t d, float u0, float u1, float v0, float v1,
              const CVector3& inside) {
        Triangle({a, b, c}, {{{u0, v0}, {u1, v0}, {u1, v1}}}, inside);
        Triangle({a, c, d}, {{{u0, v0}, {u1, v1}, {u0, v1}}}, inside);
    }

    // Writes the figure's frames.
    void Finish(const SMorphRange& range) {
        part.positions.clear();
        for (const CVector3& p : designed)
            part.positions.push_back(ScaledFrames(range, p));
    }

private:
    SDemoPart& part;
    float vLow;
    CVector3 inflate;
    std::vector<CVector3> designed;
};

// One cross-section of a lathed solid: its place along the axis and its two
// radii (across the axis, in the right-handed order of the axes that follow
// it: for z, x then y; for y, z then x; for x, y then z).
struct SRing {
    float along;
    float r1;
    float r2;
};

enum class EAxis { X, Y, Z };

CVector3 OnAxes(EAxis axis, float along, float c1, float c2) {
    switch (axis) {
    case EAxis::X:
        return {along, c1, c2};
    case EAxis::Y:
        return {c2, along, c1};
    case EAxis::Z:
    default:
        return {c1, c2, along};
    }
}

// A solid turned about an axis through `origin`, closed at both ends.
void AddLathe(CPartBuilder& builder, const CVector3& origin, EAxis axis, std::initializer_list<SRing> rings, int sides,
              float phase = 0.0f) {
    const std::vector<SRing> list(rings);
    std::vector<std::vector<uint16_t>> ids(list.size());
    for (size_t r = 0; r < list.size(); ++r)
        for (int s = 0; s < sides; ++s) {
            const float angle = phase + 2.0f * kPi * static_cast<float>(s) / static_cast<float>(sides);
            const CVector3 local =
                OnAxes(axis, list[r].along, list[r].r1 * std::cos(angle), list[r].r2 * std::sin(angle));
            ids[r].push_back(builder.Vertex(CVector3::Add(origin, local)));
        }
    const auto axisPoint = [&](float along) { return CVector3::Add(origin, OnAxes(axis, along, 0.0f, 0.0f)); };
    const float last = static_cast<float>(list.size() - 1);
    for (size_t r = 0; r + 1 < list.size(); ++r) {
        const CVector3 inside = axisPoint(0.5f * (list[r].along + list[r + 1].along));
        for (int s = 0; s < sides; ++s) {
            const int t = (s + 1) % sides;
            const float u0 = static_cast<float>(s) / static_cast<float>(sides);
            const float u1 = static_cast<float>(s + 1) / static_cast<float>(sides);
            builder.Quad(ids[r][static_cast<size_t>(s)], ids[r][static_cast<size_t>(t)],
                         ids[r + 1][static_cast<size_t>(t)], ids[r + 1][static_cast<size_t>(s)], u0, u1,
                         static_cast<float>(r) / last, static_cast<float>(r + 1) / last, inside);
        }
    }
    // The caps close each end with a fan round its axis point.
    const CVector3 middle = axisPoint(0.5f * (list.front().along + list.back().along));
    for (const size_t r : {size_t{0}, list.size() - 1}) {
        const uint16_t centre = builder.Vertex(axisPoint(list[r].along));
        const float v = r == 0 ? 0.0f : 1.0f;
        for (int s = 0; s < sides; ++s) {
            const int t = (s + 1) % sides;
            builder.Triangle({centre, ids[r][static_cast<size_t>(s)], ids[r][static_cast<size_t>(t)]},
                             {{{0.5f, v}, {0.0f, v}, {1.0f, v}}}, middle);
        }
    }
}

// An axis-aligned box from `low` to `high`.
void AddBox(CPartBuilder& builder, const CVector3& low, const CVector3& high) {
    uint16_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = builder.Vertex({(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z});
    const CVector3 inside = CVector3::Scale(CVector3::Add(low, high), 0.5f);
    const int faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        builder.Quad(v[f[0]], v[f[1]], v[f[2]], v[f[3]], 0.0f, 1.0f, 0.0f, 1.0f, inside);
}

// ---- Parts ---------------------------------------------------------------------

struct SPartPlan {
    std::string name;
    std::string parent;
    CVector3 bone;
    int band;
    int32_t materialKey;
    int32_t textureKind;
    std::function<void(CPartBuilder&)> shape;
    CVector3 scale{1.0f, 1.0f, 1.0f};
};

std::vector<SDemoPart> BuildParts(const SMorphRange& range, const std::vector<SPartPlan>& plans) {
    std::vector<SDemoPart> parts;
    parts.reserve(plans.size());
    for (const SPartPlan& plan : plans) {
        SDemoPart part;
        part.name = plan.name;
        part.parent = plan.parent;
        part.bone = ScaledFrames(range, plan.bone);
        part.materialKey = plan.materialKey;
        part.textureKind = plan.textureKind;
        CPartBuilder builder(part, plan.band, plan.scale);
        plan.shape(builder);
        builder.Finish(range);
        parts.push_back(std::move(part));
    }
    return parts;
}

// Material keys of the material table.
constexpr int32_t kLeather = 17;
constexpr int32_t kWood = 18;
constexpr int32_t kMetal = 19;
constexpr int32_t kSkin = 21;
constexpr int32_t kStone = 22;

// Texture kinds: 1 fills the primary texture slot, 2 the secondary.
constexpr int32_t kPrimaryKind = 1;
constexpr int32_t kSecondaryKind = 2;

// Lathe along z hanging down from the node: a limb segment of `length`.
std::function<void(CPartBuilder&)> Limb(float length, float top, float bottom, int sides = 6) {
    return [=](CPartBuilder& b) {
        AddLathe(b, {}, EAxis::Z, {{-length, bottom, bottom}, {-0.5f * length, top, top}, {0.0f, top, top}}, sides);
    };
}

// The human's hips stand this high; the walk swings each thigh this far (radians) either way.
constexpr float kHumanHipHeight = 0.88f;
constexpr float kHumanThighSwing = 0.45f;

// Human bands: skin, tunic, trousers, boots and hair.
enum EHumanBand { kHumanSkin, kHumanTunic, kHumanTrousers, kHumanBoots };

std::vector<SPartPlan> HumanPlans() {
    std::vector<SPartPlan> plans = {
        {"hp",
         "",
         {},
         kHumanTrousers,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z, {{0.84f, 0.14f, 0.10f}, {0.93f, 0.17f, 0.11f}, {1.02f, 0.15f, 0.10f}}, 8);
         }},
        {"bd",
         "hp",
         {0.0f, 0.0f, 1.0f},
         kHumanTunic,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z,
                      {{0.0f, 0.15f, 0.10f}, {0.25f, 0.17f, 0.11f}, {0.45f, 0.21f, 0.12f}, {0.53f, 0.11f, 0.08f}}, 8);
         }},
        {"hd",
         "bd",
         {0.0f, 0.0f, 0.55f},
         kHumanSkin,
         kSkin,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z,
                      {{0.0f, 0.05f, 0.05f},
                       {0.07f, 0.05f, 0.05f},
                       {0.09f, 0.09f, 0.10f},
                       {0.19f, 0.10f, 0.11f},
                       {0.27f, 0.08f, 0.09f},
                       {0.30f, 0.03f, 0.03f}},
                      8);
             // The nose shows which way the head looks.
             AddLathe(b, {0.0f, -0.10f, 0.17f}, EAxis::Y, {{-0.03f, 0.01f, 0.01f}, {0.0f, 0.02f, 0.015f}}, 4);
         }},
        {"hr.00",
         "hd",
         {},
         kHumanBoots,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {0.0f, 0.01f, 0.0f}, EAxis::Z,
                      {{0.15f, 0.105f, 0.115f}, {0.25f, 0.095f, 0.105f}, {0.315f, 0.04f, 0.04f}}, 8);
         }},
        {"hr.01",
         "hd",
         {},
         kHumanBoots,
         kLeather,
         kPrimaryKind,
         // Long hair: it falls behind the head to the nape and frames the
         // face at the sides, but stays behind the chin (no beard).
         [](CPartBuilder& b) {
             AddLathe(
                 b, {0.0f, 0.06f, 0.0f}, EAxis::Z,
                 {{-0.04f, 0.06f, 0.045f}, {0.10f, 0.105f, 0.085f}, {0.21f, 0.112f, 0.125f}, {0.32f, 0.04f, 0.04f}}, 8);
         }},
    };
    const char* const armNames[2][3] = {{"lh1", "lh2", "lh3"}, {"rh1", "rh2", "rh3"}};
    for (int side = 0; side < 2; ++side) {
        const char* const* names = armNames[side];
        plans.push_back({names[0],
                         "bd",
                         {side == 0 ? 0.22f : -0.22f, 0.0f, 0.47f},
                         kHumanTunic,
                         kLeather,
                         kPrimaryKind,
                         Limb(0.30f, 0.05f, 0.042f)});
        plans.push_back(
            {names[1], names[0], {0.0f, 0.0f, -0.30f}, kHumanSkin, kSkin, kPrimaryKind, Limb(0.26f, 0.041f, 0.034f)});
        plans.push_back(
            {names[2], names[1], {0.0f, 0.0f, -0.26f}, kHumanSkin, kSkin, kPrimaryKind, [](CPartBuilder& b) {
                 AddLathe(b, {}, EAxis::Z, {{-0.10f, 0.02f, 0.015f}, {-0.06f, 0.04f, 0.025f}, {0.0f, 0.03f, 0.02f}}, 6);
             }});
    }
    // The weapon node in the right hand: a short grip.
    plans.push_back({"baserh3", "rh3", {0.0f, 0.0f, -0.07f}, kHumanBoots, kMetal, kPrimaryKind, [](CPartBuilder& b) {
                         AddLathe(b, {}, EAxis::Y, {{-0.05f, 0.012f, 0.012f}, {0.05f, 0.012f, 0.012f}}, 4);
                     }});
    const char* const legNames[2][3] = {{"ll1", "ll2", "ll3"}, {"rl1", "rl2", "rl3"}};
    const char* const legParents[2][3] = {{"hp", "ll1", "ll2"}, {"hp", "rl1", "rl2"}};
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 0.1f : -0.1f;
        plans.push_back({legNames[side][0],
                         legParents[side][0],
                         {x, 0.0f, kHumanHipHeight},
                         kHumanTrousers,
                         kLeather,
                         kPrimaryKind,
                         Limb(0.44f, 0.07f, 0.05f)});
        plans.push_back({legNames[side][1],
                         legParents[side][1],
                         {0.0f, 0.0f, -0.44f},
                         kHumanTrousers,
                         kLeather,
                         kPrimaryKind,
                         Limb(0.40f, 0.05f, 0.04f)});
        plans.push_back({legNames[side][2],
                         legParents[side][2],
                         {0.0f, 0.0f, -0.40f},
                         kHumanBoots,
                         kLeather,
                         kPrimaryKind,
                         [](CPartBuilder& b) {
                             AddLathe(b, {0.0f, 0.0f, 0.0f}, EAxis::Y,
                                      {{-0.17f, 0.02f, 0.03f}, {-0.08f, 0.035f, 0.05f}, {0.05f, 0.035f, 0.045f}}, 6);
                         }});
    }
    return plans;
}

// The armour figures of the humanoid: a worn piece shows "<part>.armorNN"
// instead of each bare part of its group. Each is its bare part made a
// little bigger, on the same bone, textured by the band its piece's layer
// paints: mail and jackets the tunic band of the body texture, the helmet
// (a closed one) the upper half of the equipment texture. Under a helmet
// the hair shrinks inside it.
std::vector<SPartPlan> HumanArmourPlans(const std::vector<SPartPlan>& bare) {
    const auto find = [&](const std::string& name) -> const SPartPlan& {
        return *std::find_if(bare.begin(), bare.end(), [&](const SPartPlan& plan) { return plan.name == name; });
    };
    struct SPiece {
        int32_t figure;
        std::vector<std::string> parts;
        int32_t materialKey;
        CVector3 scale;
    };
    const SPiece pieces[] = {
        {kDemoMailFigure, {"bd", "lh1", "lh2", "rh1", "rh2"}, kMetal, {1.12f, 1.12f, 1.0f}},
        {kDemoJacketFigure, {"bd", "lh1", "lh2", "rh1", "rh2"}, kLeather, {1.08f, 1.08f, 1.0f}},
    };
    std::vector<SPartPlan> plans;
    for (const SPiece& piece : pieces)
        for (const std::string& name : piece.parts) {
            SPartPlan plan = find(name);
            plan.name = DemoArmourPartName(name, piece.figure);
            plan.band = kHumanTunic;
            plan.materialKey = piece.materialKey;
            plan.scale = piece.scale;
            plans.push_back(std::move(plan));
        }
    // The hands keep their skin under the sleeves.
    for (const SPiece& piece : pieces)
        for (const char* hand : {"lh3", "rh3"}) {
            SPartPlan plan = find(hand);
            plan.name = DemoArmourPartName(hand, piece.figure);
            plans.push_back(std::move(plan));
        }
    SPartPlan helmet = find("hd");
    helmet.name = DemoArmourPartName("hd", kDemoHelmetFigure);
    helmet.band = 0;
    helmet.materialKey = kMetal;
    helmet.textureKind = kSecondaryKind;
    helmet.scale = {1.15f, 1.15f, 1.1f};
    plans.push_back(std::move(helmet));
    for (const char* hair : {"hr.00", "hr.01"}) {
        SPartPlan fringe = find(hair);
        fringe.name = DemoArmourPartName(hair, kDemoHelmetFigure);
        fringe.scale = {0.9f, 0.9f, 0.9f};
        plans.push_back(std::move(fringe));
    }
    return plans;
}

// ---- Weapons ------------------------------------------------------------------
//
// The humanoid's weapon figures: for every demo weapon the parts the item
// names give it (a blade, haft or bow in a hand, a quiver on the back), each
// on a node under the hand or body part that carries it, so it moves as that
// part does, and a small node at the weapon's tip named by the weapon's base
// name (where its shots leave from). A weapon held in the right hand has its
// grip where the hand closes ("baserh3") and points forward (-y). Weapons
// paint the lower half of the equipment texture (the secondary slot).

constexpr int kWeaponBand = 2;
// Where a hand closes round a grip, below the hand's node.
const CVector3 kGrip{0.0f, 0.0f, -0.07f};

using WeaponShape = std::function<void(CPartBuilder&)>;

WeaponShape Blade(float length, float width) {
    return [=](CPartBuilder& b) {
        AddLathe(b, {}, EAxis::Y, {{-0.02f, 0.016f, 0.016f}, {0.09f, 0.016f, 0.016f}}, 5);
        AddBox(b, {-0.07f, -0.035f, -0.015f}, {0.07f, -0.02f, 0.015f});
        AddLathe(b, {}, EAxis::Y,
                 {{-0.035f, width, 0.006f}, {-length + 0.1f, 0.8f * width, 0.005f}, {-length, 0.002f, 0.002f}}, 4);
    };
}

WeaponShape Haft(float back, float front, float radius) {
    return [=](CPartBuilder& b) { AddLathe(b, {}, EAxis::Y, {{back, radius, radius}, {-front, radius, radius}}, 6); };
}

// A thin rod from one point to another, as a box round the segment's
// bounding box (the demo's strings and arrows run along the axes).
void AddRod(CPartBuilder& b, const CVector3& from, const CVector3& to, float half) {
    AddBox(b, {std::min(from.x, to.x) - half, std::min(from.y, to.y) - half, std::min(from.z, to.z) - half},
           {std::max(from.x, to.x) + half, std::max(from.y, to.y) + half, std::max(from.z, to.z) + half});
}

struct SWeaponPart {
    std::string name;
    std::string parent;
    CVector3 bone;
    WeaponShape shape;
};

// The parts of one weapon of the class, named as the item names them, in
// their order, with the tip where the base node goes.
std::vector<SWeaponPart> WeaponParts(const SWeaponPrototype& weapon, CVector3& tip) {
    std::vector<std::string> names;
    GetWeaponFigureParts(&weapon, names);
    std::vector<SWeaponPart> parts;
    const auto at = [&](size_t i) -> const std::string& { return names.at(i); };
    switch (weapon.itemClass) {
    case 0: // sword
        parts.push_back({at(0), "rh3", kGrip, Blade(0.8f, 0.03f)});
        tip = {0.0f, -0.8f, 0.0f};
        break;
    case 1: // axe: a haft with a head standing up at its end
        parts.push_back({at(0), "rh3", kGrip, [](CPartBuilder& b) {
                             Haft(0.1f, 0.55f, 0.018f)(b);
                             AddBox(b, {-0.012f, -0.56f, -0.02f}, {0.012f, -0.44f, 0.15f});
                         }});
        tip = {0.0f, -0.5f, 0.15f};
        break;
    case 2: // dagger
        parts.push_back({at(0), "rh3", kGrip, Blade(0.34f, 0.022f)});
        tip = {0.0f, -0.34f, 0.0f};
        break;
    case 3: // pike: a long haft with an iron point
        parts.push_back({at(0), "rh3", kGrip, [](CPartBuilder& b) {
                             Haft(0.7f, 1.2f, 0.017f)(b);
                             AddLathe(b, {}, EAxis::Y, {{-1.2f, 0.03f, 0.012f}, {-1.42f, 0.002f, 0.002f}}, 4);
                         }});
        tip = {0.0f, -1.42f, 0.0f};
        break;
    case 4: // club: thickening towards its end
        parts.push_back(
            {at(0), "rh3", kGrip, [](CPartBuilder& b) {
                 AddLathe(
                     b, {}, EAxis::Y,
                     {{0.08f, 0.02f, 0.02f}, {-0.2f, 0.03f, 0.03f}, {-0.5f, 0.055f, 0.055f}, {-0.58f, 0.03f, 0.03f}},
                     7);
             }});
        tip = {0.0f, -0.58f, 0.0f};
        break;
    case 5: // bow: the stave in the left hand, strung, a quiver on the back, an arrow in the right hand
        parts.push_back({at(0), "lh3", kGrip, [](CPartBuilder& b) {
                             AddLathe(b, {}, EAxis::Z,
                                      {{-0.06f, 0.02f, 0.018f}, {0.35f, 0.014f, 0.012f}, {0.7f, 0.006f, 0.006f}}, 5);
                         }});
        parts.push_back({at(1), at(0), {}, [](CPartBuilder& b) {
                             AddLathe(b, {}, EAxis::Z,
                                      {{-0.7f, 0.006f, 0.006f}, {-0.35f, 0.014f, 0.012f}, {0.06f, 0.02f, 0.018f}}, 5);
                         }});
        parts.push_back({at(2), at(0), {}, [](CPartBuilder& b) {
                             AddRod(b, {0.0f, 0.1f, 0.0f}, {0.0f, 0.1f, 0.68f}, 0.003f);
                         }});
        parts.push_back({at(3), at(0), {}, [](CPartBuilder& b) {
                             AddRod(b, {0.0f, 0.1f, -0.68f}, {0.0f, 0.1f, 0.0f}, 0.003f);
                         }});
        parts.push_back({at(4), "bd", {0.1f, 0.14f, 0.2f}, [](CPartBuilder& b) {
                             AddLathe(b, {}, EAxis::Z, {{-0.25f, 0.05f, 0.045f}, {0.22f, 0.055f, 0.05f}}, 7);
                         }});
        parts.push_back({at(5), at(4), {}, [](CPartBuilder& b) {
                             for (const float x : {-0.02f, 0.0f, 0.02f})
                                 AddRod(b, {x, 0.0f, 0.2f}, {x, 0.0f, 0.36f}, 0.004f);
                         }});
        parts.push_back({at(6), "rh3", kGrip, [](CPartBuilder& b) {
                             AddLathe(b, {}, EAxis::Y,
                                      {{0.05f, 0.005f, 0.005f}, {-0.62f, 0.005f, 0.005f}, {-0.7f, 0.001f, 0.001f}}, 4);
                         }});
        tip = {0.0f, -0.7f, 0.0f};
        break;
    case 6: // crossbow: a stock with two prongs and their strings
        parts.push_back({at(0), "rh3", kGrip, [](CPartBuilder& b) {
                             AddBox(b, {-0.02f, -0.55f, -0.02f}, {0.02f, 0.15f, 0.03f});
                         }});
        parts.push_back({at(1), at(0), {}, [](CPartBuilder& b) {
                             AddBox(b, {0.0f, -0.55f, 0.0f}, {0.3f, -0.52f, 0.02f});
                         }});
        parts.push_back({at(2), at(0), {}, [](CPartBuilder& b) {
                             AddBox(b, {-0.3f, -0.55f, 0.0f}, {0.0f, -0.52f, 0.02f});
                         }});
        parts.push_back({at(3), at(0), {}, [](CPartBuilder& b) {
                             AddRod(b, {0.0f, -0.4f, 0.03f}, {0.29f, -0.4f, 0.03f}, 0.003f);
                         }});
        parts.push_back({at(4), at(0), {}, [](CPartBuilder& b) {
                             AddRod(b, {-0.29f, -0.4f, 0.03f}, {0.0f, -0.4f, 0.03f}, 0.003f);
                         }});
        parts.push_back({at(5), "bd", {0.1f, 0.14f, 0.2f}, [](CPartBuilder& b) {
                             AddLathe(b, {}, EAxis::Z, {{-0.25f, 0.05f, 0.045f}, {0.22f, 0.055f, 0.05f}}, 7);
                         }});
        parts.push_back({at(6), at(5), {}, [](CPartBuilder& b) {
                             for (const float x : {-0.02f, 0.0f, 0.02f})
                                 AddRod(b, {x, 0.0f, 0.2f}, {x, 0.0f, 0.36f}, 0.004f);
                         }});
        tip = {0.0f, -0.55f, 0.03f};
        break;
    default:
        break;
    }
    return parts;
}

// The plans of every demo weapon's parts and base nodes; parts two weapons
// share (a quiver) come once.
std::vector<SPartPlan> HumanWeaponPlans() {
    CItemDatabase items;
    items.LoadFromBytes(BuildDemoItems(), "demo items");
    std::vector<SPartPlan> plans;
    const auto has = [&](const std::string& name) {
        return std::any_of(plans.begin(), plans.end(), [&](const SPartPlan& plan) { return plan.name == name; });
    };
    for (int32_t w = 0; w < items.GetWeaponCount(); ++w) {
        const SWeaponPrototype& weapon = *items.GetWeapon(w);
        const int32_t material = EqualsNoCase(weapon.materialGroup, "metal") ? kMetal : kWood;
        CVector3 tip;
        const std::vector<SWeaponPart> parts = WeaponParts(weapon, tip);
        for (const SWeaponPart& part : parts)
            if (!has(part.name))
                plans.push_back({part.name, part.parent, part.bone, kWeaponBand, material, kSecondaryKind, part.shape});
        std::string base;
        if (parts.empty() || !GetWeaponBaseName(&weapon, base) || has(base))
            continue;
        // The base node hangs from the part that holds the tip.
        const std::string& holder = weapon.itemClass == 5 ? parts.back().name : parts.front().name;
        plans.push_back({base, holder, tip, kWeaponBand, material, kSecondaryKind, [](CPartBuilder& b) {
                             AddBox(b, {-0.004f, -0.004f, -0.004f}, {0.004f, 0.004f, 0.004f});
                         }});
    }
    return plans;
}

// Wolf bands: fur, dark back, pale belly, nose and claws.
enum EWolfBand { kWolfFur, kWolfBack, kWolfBelly, kWolfNose };

// The wolf's hips stand this high; its trot swings each leg this far (radians) either way.
constexpr float kWolfHipHeight = 0.50f;
constexpr float kWolfLegSwing = 0.4f;

std::vector<SPartPlan> WolfPlans() {
    std::vector<SPartPlan> plans = {
        {"hp",
         "",
         {},
         kWolfFur,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {0.0f, 0.0f, 0.55f}, EAxis::Y,
                      {{0.02f, 0.13f, 0.12f}, {0.25f, 0.14f, 0.13f}, {0.42f, 0.09f, 0.08f}}, 8);
             // The tail hangs from the rump.
             AddLathe(b, {0.0f, 0.42f, 0.58f}, EAxis::Y, {{0.0f, 0.035f, 0.035f}, {0.30f, 0.02f, 0.02f}}, 5);
         }},
        {"bd",
         "hp",
         {0.0f, 0.0f, 0.55f},
         kWolfBack,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y,
                      {{-0.45f, 0.10f, 0.09f}, {-0.30f, 0.17f, 0.14f}, {-0.05f, 0.15f, 0.13f}, {0.08f, 0.13f, 0.12f}},
                      8);
         }},
        {"hd",
         "bd",
         {0.0f, -0.45f, 0.12f},
         kWolfFur,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y,
                      {{-0.30f, 0.035f, 0.03f}, {-0.15f, 0.07f, 0.06f}, {-0.05f, 0.09f, 0.08f}, {0.05f, 0.07f, 0.07f}},
                      8);
         }},
        {"hr.00",
         "hd",
         {0.0f, 0.0f, 0.0f},
         kWolfBack,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             // Ears on the crown of the head.
             for (const float x : {0.05f, -0.05f})
                 AddLathe(b, {x, -0.02f, 0.06f}, EAxis::Z, {{0.0f, 0.03f, 0.02f}, {0.08f, 0.008f, 0.006f}}, 4);
         }},
    };
    const auto leg = [&](const char* const names[3], const char* parent, CVector3 hip) {
        plans.push_back({names[0], parent, hip, kWolfFur, kLeather, kPrimaryKind, Limb(0.22f, 0.05f, 0.036f)});
        plans.push_back({names[1],
                         names[0],
                         {0.0f, 0.0f, -0.22f},
                         kWolfBelly,
                         kLeather,
                         kPrimaryKind,
                         Limb(0.25f, 0.032f, 0.026f)});
        plans.push_back(
            {names[2], names[1], {0.0f, 0.0f, -0.25f}, kWolfNose, kLeather, kPrimaryKind, [](CPartBuilder& b) {
                 AddLathe(b, {}, EAxis::Y, {{-0.08f, 0.015f, 0.02f}, {-0.05f, 0.025f, 0.035f}, {0.02f, 0.02f, 0.03f}},
                          5);
             }});
    };
    const char* const leftFore[3] = {"lh1", "lh2", "lh3"};
    const char* const rightFore[3] = {"rh1", "rh2", "rh3"};
    const char* const leftHind[3] = {"ll1", "ll2", "ll3"};
    const char* const rightHind[3] = {"rl1", "rl2", "rl3"};
    leg(leftFore, "bd", {0.09f, -0.32f, -0.05f});
    leg(rightFore, "bd", {-0.09f, -0.32f, -0.05f});
    // The bite's point: the right forepaw's claws.
    plans.push_back({"baserh3", "rh3", {0.0f, -0.06f, 0.0f}, kWolfNose, kLeather, kPrimaryKind, [](CPartBuilder& b) {
                         AddLathe(b, {}, EAxis::Y, {{-0.03f, 0.008f, 0.008f}, {0.0f, 0.012f, 0.012f}}, 4);
                     }});
    // The root stands on the ground: the hind legs hang from the hips' height.
    leg(leftHind, "hp", {0.09f, 0.32f, kWolfHipHeight});
    leg(rightHind, "hp", {-0.09f, 0.32f, kWolfHipHeight});
    return plans;
}

std::vector<SPartPlan> TreePlans() {
    return {
        {"trunk",
         "",
         {},
         0,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z,
                      {{0.0f, 0.36f, 0.36f}, {0.3f, 0.25f, 0.25f}, {2.6f, 0.16f, 0.16f}, {3.0f, 0.1f, 0.1f}}, 7);
         }},
        {"crown",
         "trunk",
         {0.0f, 0.0f, 2.4f},
         1,
         kWood,
         kSecondaryKind,
         [](CPartBuilder& b) {
             AddLathe(
                 b, {}, EAxis::Z,
                 {{-0.4f, 0.3f, 0.3f}, {0.3f, 1.5f, 1.4f}, {1.2f, 1.6f, 1.5f}, {2.0f, 1.0f, 1.0f}, {2.6f, 0.2f, 0.2f}},
                 9);
         }},
    };
}

// House bands: stone walls, wooden deck and door, roof tiles.
enum EHouseBand { kHouseStone, kHouseWood, kHouseRoof };

std::vector<SPartPlan> HousePlans() {
    return {
        {"BASE_deck",
         "",
         {},
         kHouseWood,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddBox(b, {-3.0f, -2.6f, 0.0f}, {3.0f, 2.6f, 0.3f});
         }},
        {"walls",
         "BASE_deck",
         {0.0f, 0.0f, 0.3f},
         kHouseStone,
         kStone,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddBox(b, {-2.5f, -2.0f, 0.0f}, {2.5f, 2.0f, 2.4f});
         }},
        {"roof",
         "walls",
         {0.0f, 0.0f, 2.4f},
         kHouseRoof,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             // A gable: a three-sided prism along x with its ridge on top.
             AddLathe(b, {0.0f, 0.0f, 0.4f}, EAxis::X, {{-2.8f, 2.4f, 1.2f}, {2.8f, 2.4f, 1.2f}}, 3, kPi / 2.0f);
         }},
        {"door",
         "walls",
         {0.4f, -2.0f, 0.0f},
         kHouseWood,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddBox(b, {-0.8f, -0.06f, 0.0f}, {0.0f, 0.0f, 1.9f});
         }},
    };
}

// ---- Effect figures ----------------------------------------------------------------
//
// Two small figures the effects show on a client: the flying arrow of a bow
// shot and the bird that circles a unit. Both are rigid (every morph frame
// is the figure as designed) and point forward along -y, the axis a figure
// is turned along its flight by; each stands round its own origin, the
// effect's position.

constexpr SMorphRange kRigidMorph{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Arrow bands: shaft, head, fletching.
enum EArrowBand { kArrowShaft, kArrowHead, kArrowFletching };
constexpr float kArrowTail = 0.36f;
constexpr float kArrowNeck = -0.28f;
constexpr float kArrowTip = -0.37f;

std::vector<SPartPlan> ArrowPlans() {
    return {
        {"shaft",
         "",
         {},
         kArrowShaft,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y, {{kArrowNeck, 0.008f, 0.008f}, {kArrowTail, 0.008f, 0.008f}}, 5);
         }},
        {"head",
         "shaft",
         {0.0f, kArrowNeck, 0.0f},
         kArrowHead,
         kMetal,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y, {{0.0f, 0.02f, 0.02f}, {kArrowTip - kArrowNeck, 0.001f, 0.001f}}, 4);
         }},
        {"fletching",
         "shaft",
         {0.0f, kArrowTail - 0.08f, 0.0f},
         kArrowFletching,
         kLeather,
         kPrimaryKind,
         [](CPartBuilder& b) {
             // Two vanes crossed along the shaft.
             AddBox(b, {-0.03f, -0.06f, -0.002f}, {0.03f, 0.07f, 0.002f});
             AddBox(b, {-0.002f, -0.06f, -0.03f}, {0.002f, 0.07f, 0.03f});
         }},
    };
}

// Bird bands: back and head, wings, belly, beak and tail.
enum EBirdBand { kBirdBack, kBirdWing, kBirdBelly, kBirdBeak };
// Where the wings join the body, either side of it.
constexpr float kBirdShoulder = 0.035f;
constexpr float kBirdSpan = 0.42f;

std::vector<SPartPlan> BirdPlans() {
    // A wing along x (outwards by `side`): flat, its chord narrowing to the tip.
    const auto wing = [](float side) {
        return [side](CPartBuilder& b) {
            AddLathe(b, {}, EAxis::X,
                     {{0.0f, 0.07f, 0.006f}, {side * 0.25f, 0.06f, 0.005f}, {side * kBirdSpan, 0.015f, 0.003f}}, 4);
        };
    };
    return {
        {"body",
         "",
         {},
         kBirdBack,
         kSkin,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y,
                      {{-0.16f, 0.022f, 0.022f},
                       {-0.1f, 0.04f, 0.038f},
                       {0.02f, 0.05f, 0.045f},
                       {0.12f, 0.025f, 0.025f}},
                      6);
         }},
        {"beak",
         "body",
         {0.0f, -0.16f, 0.0f},
         kBirdBeak,
         kSkin,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y, {{0.0f, 0.012f, 0.012f}, {-0.05f, 0.001f, 0.001f}}, 4);
         }},
        {"lwing", "body", {kBirdShoulder, -0.02f, 0.02f}, kBirdWing, kSkin, kPrimaryKind, wing(1.0f)},
        {"rwing", "body", {-kBirdShoulder, -0.02f, 0.02f}, kBirdWing, kSkin, kPrimaryKind, wing(-1.0f)},
        {"tail",
         "body",
         {0.0f, 0.12f, 0.0f},
         kBirdBelly,
         kSkin,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Y, {{0.0f, 0.004f, 0.02f}, {0.12f, 0.003f, 0.06f}}, 4);
         }},
    };
}

// ---- The torch post ----------------------------------------------------------------
//
// A wooden post on two crossed feet with an iron fire bowl on top: a torch
// burns its flame on the bowl's rim (kDemoTorchPostTop above the ground).
// Rigid, so that the rim stays where the flame is set at every morph.

// Torch post bands: wood, dark wood, iron, soot.
enum ETorchBand { kTorchWood, kTorchDarkWood, kTorchIron, kTorchSoot };
constexpr float kTorchPostHeight = 1.85f;

std::vector<SPartPlan> TorchPostPlans() {
    return {
        {"post",
         "",
         {},
         kTorchWood,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z, {{0.0f, 0.1f, 0.1f}, {0.2f, 0.085f, 0.085f}, {kTorchPostHeight, 0.07f, 0.07f}},
                      6);
         }},
        {"feet",
         "post",
         {},
         kTorchDarkWood,
         kWood,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddBox(b, {-0.3f, -0.05f, 0.0f}, {0.3f, 0.05f, 0.1f});
             AddBox(b, {-0.05f, -0.3f, 0.0f}, {0.05f, 0.3f, 0.1f});
         }},
        {"bowl",
         "post",
         {0.0f, 0.0f, kTorchPostHeight},
         kTorchIron,
         kMetal,
         kPrimaryKind,
         [](CPartBuilder& b) {
             AddLathe(b, {}, EAxis::Z,
                      {{0.0f, 0.05f, 0.05f},
                       {0.12f, 0.1f, 0.1f},
                       {kDemoTorchPostTop - kTorchPostHeight, 0.17f, 0.17f}},
                      8);
         }},
    };
}

// ---- Animations -----------------------------------------------------------------

CQuaternion Rx(float angle) {
    return CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, angle);
}
CQuaternion Ry(float angle) {
    return CQuaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, angle);
}
CQuaternion Rz(float angle) {
    return CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, angle);
}
// a, then b.
CQuaternion Then(const CQuaternion& a, const CQuaternion& b) {
    CQuaternion out;
    CQuaternion::Multiply(out, b, a);
    return out;
}

// A value through keyed times, eased between keys and held outside them.
float Keyed(float t, std::initializer_list<std::pair<float, float>> keys) {
    const std::vector<std::pair<float, float>> list(keys);
    if (t <= list.front().first)
        return list.front().second;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        const auto& [t0, v0] = list[i];
        const auto& [t1, v1] = list[i + 1];
        if (t <= t1) {
            const float s = (t - t0) / (t1 - t0);
            return v0 + (v1 - v0) * s * s * (3.0f - 2.0f * s);
        }
    }
    return list.back().second;
}

using RotationAt = std::function<CQuaternion(float key)>;
using PositionAt = std::function<CVector3(float key)>;

// An animation of `length` keys: every node of the model gets a track, the
// ones without a motion of their own one key at rest.
SDemoAnimation MakeAnimation(const std::string& name, uint32_t length, const std::vector<SDemoPart>& parts,
                             const std::map<std::string, RotationAt>& rotations, const PositionAt& rootPosition) {
    SDemoAnimation animation;
    animation.name = name;
    animation.length = length;
    for (const SDemoPart& part : parts) {
        SDemoTrack track;
        track.node = part.name;
        const auto motion = rotations.find(DemoBarePartName(part.name));
        const bool root = part.parent.empty();
        const uint32_t keys = motion != rotations.end() || root ? length + 1 : 1;
        for (uint32_t k = 0; k < keys; ++k) {
            const auto key = static_cast<float>(k);
            track.rotations.push_back(motion != rotations.end() ? motion->second(key) : CQuaternion{});
            if (root)
                track.positions.push_back(rootPosition ? rootPosition(key) : CVector3{});
        }
        animation.tracks.push_back(std::move(track));
    }
    return animation;
}

// The phase of a looping key: 0 at key 0, 2 pi at `length`.
float Phase(float key, uint32_t length) {
    return 2.0f * kPi * key / static_cast<float>(length);
}

constexpr uint32_t kHumanIdle = 40;
constexpr uint32_t kHumanWalk = 24;
constexpr uint32_t kHumanStrike = 20;
constexpr uint32_t kHumanStrikeHit = 10;
constexpr uint32_t kHumanDeath = 30;
constexpr uint32_t kDeathGround = 24; // the key the body lies still

std::vector<SDemoAnimation> HumanAnimations(const std::vector<SDemoPart>& parts) {
    std::vector<SDemoAnimation> animations;
    // Breathing: the chest rises and falls, the arms and head follow.
    {
        const auto p = [](float k) { return Phase(k, kHumanIdle); };
        animations.push_back(MakeAnimation(
            "idle", kHumanIdle, parts,
            {{"bd", [=](float k) { return Rx(-0.025f * std::sin(p(k))); }},
             {"hd", [=](float k) { return Then(Rx(0.02f * std::sin(p(k))), Rz(0.06f * std::sin(p(k)))); }},
             {"lh1", [=](float k) { return Ry(-0.08f - 0.02f * std::sin(p(k))); }},
             {"rh1", [=](float k) { return Ry(0.08f + 0.02f * std::sin(p(k))); }}},
            [=](float k) {
                return CVector3{0.0f, 0.0f, -0.004f * (1.0f - std::cos(p(k)))};
            }));
    }
    // A walk cycle: the legs swing opposite to each other, each arm with the
    // other side's leg; knees bend as their leg comes forward; the body bobs
    // twice a cycle.
    {
        const auto p = [](float k) { return Phase(k, kHumanWalk); };
        const auto knee = [=](float k, float offset) {
            return Rx(0.55f * std::max(0.0f, std::sin(p(k) + offset + kPi / 3.0f)));
        };
        animations.push_back(
            MakeAnimation("walk", kHumanWalk, parts,
                          {{"ll1", [=](float k) { return Rx(-kHumanThighSwing * std::sin(p(k))); }},
                           {"rl1", [=](float k) { return Rx(kHumanThighSwing * std::sin(p(k))); }},
                           {"ll2", [=](float k) { return knee(k, 0.0f); }},
                           {"rl2", [=](float k) { return knee(k, kPi); }},
                           {"ll3", [=](float k) { return Rx(0.2f * std::sin(p(k))); }},
                           {"rl3", [=](float k) { return Rx(-0.2f * std::sin(p(k))); }},
                           {"lh1", [=](float k) { return Then(Ry(-0.06f), Rx(0.35f * std::sin(p(k)))); }},
                           {"rh1", [=](float k) { return Then(Ry(0.06f), Rx(-0.35f * std::sin(p(k)))); }},
                           {"lh2", [=](float) { return Rx(-0.25f); }},
                           {"rh2", [=](float) { return Rx(-0.25f); }},
                           {"bd", [=](float k) { return Rz(0.08f * std::sin(p(k))); }},
                           {"hp", [=](float k) { return Rz(-0.06f * std::sin(p(k))); }}},
                          [=](float k) {
                              return CVector3{0.0f, 0.0f, 0.02f * std::cos(2.0f * p(k)) - 0.02f};
                          }));
    }
    // A strike: the right arm rises over the head and chops down at the hit
    // key, the body turns into it and the left leg steps forward.
    {
        const float hit = static_cast<float>(kHumanStrikeHit);
        const float end = static_cast<float>(kHumanStrike);
        animations.push_back(
            MakeAnimation("strike", kHumanStrike, parts,
                          {{"rh1",
                            [=](float k) {
                                return Rx(Keyed(k, {{0, 0}, {6, -2.6f}, {hit, -0.9f}, {14, -0.6f}, {end, 0}}));
                            }},
                           {"rh2",
                            [=](float k) {
                                return Rx(Keyed(k, {{0, 0}, {6, -0.8f}, {hit, -0.1f}, {end, 0}}));
                            }},
                           {"lh1",
                            [=](float k) {
                                return Rx(Keyed(k, {{0, 0}, {6, 0.3f}, {hit, -0.2f}, {end, 0}}));
                            }},
                           {"bd",
                            [=](float k) {
                                return Then(Rz(Keyed(k, {{0, 0}, {6, 0.25f}, {hit, -0.2f}, {end, 0}})),
                                            Rx(Keyed(k, {{0, 0}, {hit, 0.15f}, {end, 0}})));
                            }},
                           {"ll1",
                            [=](float k) {
                                return Rx(Keyed(k, {{0, 0}, {hit, -0.3f}, {end, 0}}));
                            }},
                           {"rl1",
                            [=](float k) {
                                return Rx(Keyed(k, {{0, 0}, {hit, 0.25f}, {end, 0}}));
                            }}},
                          nullptr));
    }
    // A death: the knees give, the body falls backwards over the feet and
    // comes to rest on the ground with a small bounce; the arms fly up.
    {
        const float ground = static_cast<float>(kDeathGround);
        const float end = static_cast<float>(kHumanDeath);
        const auto fall = [=](float k) {
            if (k >= ground)
                return Keyed(k, {{ground, 1.0f}, {27, 0.95f}, {end, 1.0f}});
            const float s = k / ground;
            return s * s;
        };
        animations.push_back(MakeAnimation("death", kHumanDeath, parts,
                                           {{"hp", [=](float k) { return Rx(-0.5f * kPi * fall(k)); }},
                                            {"ll1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {8, -0.5f}, {end, -0.2f}}));
                                             }},
                                            {"rl1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {8, -0.4f}, {end, -0.1f}}));
                                             }},
                                            {"ll2",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {8, 0.7f}, {20, 0.3f}, {end, 0.2f}}));
                                             }},
                                            {"rl2",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {8, 0.6f}, {20, 0.3f}, {end, 0.1f}}));
                                             }},
                                            {"lh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {12, -1.8f}, {end, -2.6f}}));
                                             }},
                                            {"rh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {14, -1.5f}, {end, -2.4f}}));
                                             }},
                                            {"hd",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, -0.3f}, {end, 0.1f}}));
                                             }}},
                                           // The back comes to rest on the ground, not in it.
                                           [=](float k) {
                                               const float s = Keyed(k, {{0, 0}, {ground, 1.0f}});
                                               return CVector3{0.0f, 0.15f * s, 0.12f * s};
                                           }));
    }
    return animations;
}

constexpr uint32_t kWolfIdle = 40;
constexpr uint32_t kWolfWalk = 20;
constexpr uint32_t kWolfStrike = 16;
constexpr uint32_t kWolfStrikeHit = 8;
constexpr uint32_t kWolfDeath = 30;

std::vector<SDemoAnimation> WolfAnimations(const std::vector<SDemoPart>& parts) {
    std::vector<SDemoAnimation> animations;
    {
        const auto p = [](float k) { return Phase(k, kWolfIdle); };
        animations.push_back(MakeAnimation(
            "idle", kWolfIdle, parts,
            {{"bd", [=](float k) { return Rx(0.02f * std::sin(p(k))); }},
             {"hd", [=](float k) { return Then(Rz(0.15f * std::sin(p(k))), Rx(0.04f * std::sin(2.0f * p(k)))); }}},
            [=](float k) {
                return CVector3{0.0f, 0.0f, -0.003f * (1.0f - std::cos(p(k)))};
            }));
    }
    // A trot: diagonal pairs of legs swing together.
    {
        const auto p = [](float k) { return Phase(k, kWolfWalk); };
        const auto swing = [=](float sign) {
            return [=](float k) { return Rx(sign * kWolfLegSwing * std::sin(p(k))); };
        };
        const auto lower = [=](float offset) {
            return [=](float k) { return Rx(0.35f * std::max(0.0f, std::sin(p(k) + offset))); };
        };
        animations.push_back(MakeAnimation("walk", kWolfWalk, parts,
                                           {{"lh1", swing(-1.0f)},
                                            {"rl1", swing(-1.0f)},
                                            {"rh1", swing(1.0f)},
                                            {"ll1", swing(1.0f)},
                                            {"lh2", lower(0.0f)},
                                            {"rl2", lower(0.0f)},
                                            {"rh2", lower(kPi)},
                                            {"ll2", lower(kPi)},
                                            {"hd", [=](float k) { return Rx(0.05f * std::sin(2.0f * p(k))); }}},
                                           [=](float k) {
                                               return CVector3{0.0f, 0.0f, 0.015f * std::cos(2.0f * p(k)) - 0.015f};
                                           }));
    }
    // A lunge: the head rears up, then snaps forward and down at the bite.
    {
        const float hit = static_cast<float>(kWolfStrikeHit);
        const float end = static_cast<float>(kWolfStrike);
        animations.push_back(MakeAnimation("strike", kWolfStrike, parts,
                                           {{"hd",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {5, -0.4f}, {hit, 0.35f}, {end, 0}}));
                                             }},
                                            {"bd",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {5, -0.1f}, {hit, 0.15f}, {end, 0}}));
                                             }},
                                            {"lh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {hit, -0.5f}, {end, 0}}));
                                             }},
                                            {"rh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {hit, -0.5f}, {end, 0}}));
                                             }}},
                                           [=](float k) {
                                               return CVector3{0.0f, Keyed(k, {{0, 0}, {hit, -0.3f}, {end, 0}}), 0.0f};
                                           }));
    }
    // A death: the wolf rolls over onto its left side, legs splayed.
    {
        const float ground = static_cast<float>(kDeathGround);
        const float end = static_cast<float>(kWolfDeath);
        animations.push_back(MakeAnimation("death", kWolfDeath, parts,
                                           {{"hp",
                                             [=](float k) {
                                                 const float s = std::min(k / ground, 1.0f);
                                                 return Ry(0.5f * kPi * s * s);
                                             }},
                                            {"hd",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, 0.3f}, {end, 0.35f}}));
                                             }},
                                            {"lh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, -0.4f}, {end, -0.35f}}));
                                             }},
                                            {"rh1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, -0.3f}, {end, -0.3f}}));
                                             }},
                                            {"ll1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, 0.4f}, {end, 0.35f}}));
                                             }},
                                            {"rl1",
                                             [=](float k) {
                                                 return Rx(Keyed(k, {{0, 0}, {ground, 0.3f}, {end, 0.3f}}));
                                             }}},
                                           // It comes to lie on its flank, not in the ground.
                                           [=](float k) {
                                               return CVector3{0.0f, 0.0f, 0.14f * Keyed(k, {{0, 0}, {ground, 1.0f}})};
                                           }));
    }
    return animations;
}

std::vector<SDemoAnimation> TreeAnimations(const std::vector<SDemoPart>& parts) {
    constexpr uint32_t kIdle = 60, kWind = 30, kShudder = 12, kFall = 40;
    std::vector<SDemoAnimation> animations;
    const auto p = [](float k, uint32_t length) { return Phase(k, length); };
    animations.push_back(MakeAnimation(
        "idle", kIdle, parts,
        {{"crown",
          [=](float k) { return Then(Rx(0.015f * std::sin(p(k, kIdle))), Ry(0.01f * std::sin(2.0f * p(k, kIdle)))); }}},
        nullptr));
    // Strong wind.
    animations.push_back(MakeAnimation(
        "walk", kWind, parts,
        {{"trunk", [=](float k) { return Rx(0.02f * std::sin(p(k, kWind))); }},
         {"crown",
          [=](float k) { return Then(Rx(0.05f * std::sin(p(k, kWind))), Ry(0.03f * std::sin(2.0f * p(k, kWind)))); }}},
        nullptr));
    // A blow shakes the tree, dying away.
    animations.push_back(MakeAnimation(
        "strike", kShudder, parts,
        {{"trunk",
          [=](float k) {
              return Ry(0.04f * std::sin(4.0f * p(k, kShudder)) * (1.0f - k / static_cast<float>(kShudder)));
          }},
         {"crown",
          [=](float k) {
              return Rx(0.06f * std::sin(4.0f * p(k, kShudder)) * (1.0f - k / static_cast<float>(kShudder)));
          }}},
        nullptr));
    // Felled: it topples forwards ever faster until the crown meets the ground.
    constexpr float kFallenAngle = 1.12f;
    animations.push_back(MakeAnimation("death", kFall, parts,
                                       {{"trunk",
                                         [=](float k) {
                                             const float s = k / static_cast<float>(kFall);
                                             return Rx(kFallenAngle * s * s);
                                         }},
                                        {"crown",
                                         [=](float k) {
                                             return Rx(Keyed(k, {{0, 0}, {38, 0.2f}, {40, 0.1f}}));
                                         }}},
                                       nullptr));
    return animations;
}

std::vector<SDemoAnimation> HouseAnimations(const std::vector<SDemoPart>& parts) {
    constexpr uint32_t kIdle = 40, kDoor = 40, kShudder = 12, kCollapse = 40;
    std::vector<SDemoAnimation> animations;
    const auto p = [](float k, uint32_t length) { return Phase(k, length); };
    // The door rattles a little in the wind.
    animations.push_back(MakeAnimation(
        "idle", kIdle, parts, {{"door", [=](float k) { return Rz(0.03f * std::sin(p(k, kIdle))); }}}, nullptr));
    // Someone goes in: the door swings open and shut.
    animations.push_back(MakeAnimation(
        "walk", kDoor, parts, {{"door", [=](float k) { return Rz(1.3f * std::sin(0.5f * p(k, kDoor))); }}}, nullptr));
    animations.push_back(MakeAnimation(
        "strike", kShudder, parts,
        {{"walls",
          [=](float k) {
              return Rx(0.01f * std::sin(4.0f * p(k, kShudder)) * (1.0f - k / static_cast<float>(kShudder)));
          }},
         {"roof",
          [=](float k) {
              return Ry(0.02f * std::sin(4.0f * p(k, kShudder)) * (1.0f - k / static_cast<float>(kShudder)));
          }}},
        nullptr));
    // It falls in: the walls lean, the roof slides off, the door drops.
    const auto collapse = [=](float k) {
        const float s = k / static_cast<float>(kCollapse);
        return s * s;
    };
    animations.push_back(
        MakeAnimation("death", kCollapse, parts,
                      {{"walls", [=](float k) { return Rx(0.25f * collapse(k)); }},
                       {"roof", [=](float k) { return Then(Rx(0.6f * collapse(k)), Ry(0.3f * collapse(k))); }},
                       {"door", [=](float k) { return Rx(1.2f * collapse(k)); }}},
                      nullptr));
    return animations;
}

// The torch post stands still; a blow shakes it and it topples when broken.
std::vector<SDemoAnimation> TorchPostAnimations(const std::vector<SDemoPart>& parts) {
    constexpr uint32_t kIdle = 40, kShudder = 12, kFall = 40;
    constexpr float kFallenAngle = 1.4f;
    std::vector<SDemoAnimation> animations;
    animations.push_back(MakeAnimation("idle", kIdle, parts, {}, nullptr));
    animations.push_back(MakeAnimation("walk", kIdle, parts, {}, nullptr));
    animations.push_back(MakeAnimation(
        "strike", kShudder, parts,
        {{"post",
          [=](float k) {
              return Ry(0.05f * std::sin(4.0f * Phase(k, kShudder)) * (1.0f - k / static_cast<float>(kShudder)));
          }}},
        nullptr));
    animations.push_back(MakeAnimation("death", kFall, parts,
                                       {{"post",
                                         [=](float k) {
                                             const float s = std::min(k / static_cast<float>(kDeathGround), 1.0f);
                                             return Rx(kFallenAngle * s * s);
                                         }}},
                                       nullptr));
    return animations;
}

// The bird's one animation, its first: a wing beat, the wings rolling up
// and down about the body's long axis in turn with each other.
constexpr uint32_t kBirdBeat = 10;
constexpr float kBirdBeatAngle = 0.7f;

std::vector<SDemoAnimation> BirdAnimations(const std::vector<SDemoPart>& parts) {
    const auto beat = [](float k) { return kBirdBeatAngle * std::sin(Phase(k, kBirdBeat)); };
    return {MakeAnimation("fly", kBirdBeat, parts,
                          {{"lwing", [=](float k) { return Ry(beat(k)); }},
                           {"rwing", [=](float k) { return Ry(-beat(k)); }}},
                          nullptr)};
}

// ---- Animation databases ---------------------------------------------------------
//
// Codes: bits 0..14 weapons, 15..17 posture, 18..21 rate class, 22..29
// situation, 30 a start piece, 31 a loop. The server asks a unit's database
// with the codes its timelines compose; records without weapon bits answer
// any unit whose wanted code has none, records with all fifteen answer any
// weapon and every armour layer.

constexpr uint32_t kAnyWeapon = 0x7FFFu;
constexpr uint32_t kNoWeapon = 0;
constexpr uint32_t kFullChance = 100;

// A humanoid's: relaxed and combat idles; walk and run start pieces and
// cycles, limping cycles; the generic strike, which also serves the casts;
// deaths standing in each hit direction and while moving.
constexpr uint32_t kHumanIdleCodes[] = {0x80580000u, 0x80590000u};
constexpr uint32_t kHumanWalkCodes[] = {0x40140000u, 0x40150000u, 0x40100000u, 0x40110000u,
                                        0x80150000u, 0x80110000u, 0x80550000u, 0x80950000u};
constexpr uint32_t kHumanStrikeCodes[] = {0x02890000u, 0x028c0000u, 0x018c0000u, 0x029c0000u, 0x019c0000u};
constexpr uint32_t kHumanDeathCodes[] = {0x061c0000u, 0x065c0000u, 0x069c0000u, 0x06dc0000u,
                                         0x071c0000u, 0x021d0000u, 0x041c0000u};
// A beast's stand in the combat posture always.
constexpr uint32_t kBeastIdleCodes[] = {0x80590000u};
constexpr uint32_t kBeastWalkCodes[] = {0x80150000u, 0x80110000u};
constexpr uint32_t kBeastStrikeCodes[] = {0x02890000u};
constexpr uint32_t kBeastDeathCodes[] = {0x061d0000u, 0x065d0000u, 0x069d0000u};
// Map objects play their animations by action number (rate class 1, the
// situation the number) and the menu's idle code.
constexpr uint32_t kObjectIdleCodes[] = {0x80040000u, 0x80590000u};
constexpr uint32_t kObjectWalkCodes[] = {0x80440000u};
constexpr uint32_t kObjectStrikeCodes[] = {0x00840000u};
constexpr uint32_t kObjectDeathCodes[] = {0x00c40000u};

struct SCodeSet {
    std::span<const uint32_t> idle, walk, strike, death;
};

// Where a death leaves the body, relative to the facing (bits 22..24 of a
// death record's second flag word).
enum EBodyLies : uint32_t { kBodyAhead = 1, kBodyBehind = 2, kBodyLeft = 3, kBodyRight = 4 };

// The stride of a walk cycle of `frames` ticks in which each leg swings
// `swing` radians either way from hips `hipHeight` high: each foot steps
// once, so the cycle carries the body two steps. The client plays a walk at
// (ground covered a tick) x 15 / (2 stride), so at this stride the legs keep
// pace with the ground whether the unit walks or runs.
float WalkStride(float hipHeight, float swing, uint32_t frames) {
    const float cycleGround = 2.0f * (2.0f * hipHeight * std::sin(swing));
    return cycleGround * 15.0f / (2.0f * static_cast<float>(frames));
}

// `stride` is the walk's at the model's middle size (0: the walk keeps its own
// pace); a unit's stride grows with its size as its legs do.
void AddRecords(SDemoModel& model, const SCodeSet& codes, uint32_t weapons, EBodyLies body, float stride) {
    const auto add = [&](const char* name, std::span<const uint32_t> list, uint32_t hit, uint32_t secondFlags) {
        const SDemoAnimation* animation = model.FindAnimation(name);
        const uint32_t length = animation ? animation->length : 0;
        // A walk sets a foot down at its start and half way through; a
        // strike lands half way.
        SAdbClientFields client;
        if (std::string_view(name) == "walk") {
            client.stepTimes = {1, length / 2 + 1, 0, 0};
            client.stride = stride * kCreatureMorph.sizeLow;
            client.wideStride = stride * kCreatureMorph.sizeHigh;
        }
        if (std::string_view(name) == "strike")
            client.strikeTime = length / 2;
        for (uint32_t code : list)
            model.records.push_back({name, code | weapons, kFullChance, length, hit, secondFlags, client});
    };
    add("idle", codes.idle, 0, 0);
    add("walk", codes.walk, 0, 0);
    const SDemoAnimation* strike = model.FindAnimation("strike");
    add("strike", codes.strike, strike ? strike->length / 2 : 0, 0);
    add("death", codes.death, kDeathGround, static_cast<uint32_t>(body) << 22);
}

// Creatures: the root moves with the third morph parameter as their size
// does, so a big one's stride covers more ground.
void SetCreatureSpeed(SDemoModel& model) {
    model.speedLow = kCreatureMorph.sizeLow;
    model.speedBase = 1.0f;
    model.speedHigh = kCreatureMorph.sizeHigh;
}

} // namespace

const SDemoPart* SDemoModel::FindPart(const std::string& partName) const {
    for (const SDemoPart& part : parts)
        if (part.name == partName)
            return &part;
    return nullptr;
}

const SDemoAnimation* SDemoModel::FindAnimation(const std::string& animationName) const {
    for (const SDemoAnimation& animation : animations)
        if (animation.name == animationName)
            return &animation;
    return nullptr;
}

SDemoModel BuildDemoModel(const std::string& name) {
    SDemoModel model;
    model.name = name;
    if (name == kDemoHumanModel) {
        std::vector<SPartPlan> plans = HumanPlans();
        std::vector<SPartPlan> armour = HumanArmourPlans(plans);
        plans.insert(plans.end(), armour.begin(), armour.end());
        std::vector<SPartPlan> weapons = HumanWeaponPlans();
        plans.insert(plans.end(), weapons.begin(), weapons.end());
        model.parts = BuildParts(kCreatureMorph, plans);
        model.animations = HumanAnimations(model.parts);
        AddRecords(model, {kHumanIdleCodes, kHumanWalkCodes, kHumanStrikeCodes, kHumanDeathCodes}, kAnyWeapon,
                   kBodyBehind, WalkStride(kHumanHipHeight, kHumanThighSwing, kHumanWalk));
        model.primaryTexture = "humanskin_00";
        SetCreatureSpeed(model);
    } else if (name == kDemoWolfModel) {
        model.parts = BuildParts(kCreatureMorph, WolfPlans());
        model.animations = WolfAnimations(model.parts);
        AddRecords(model, {kBeastIdleCodes, kBeastWalkCodes, kBeastStrikeCodes, kBeastDeathCodes}, kNoWeapon, kBodyLeft,
                   WalkStride(kWolfHipHeight, kWolfLegSwing, kWolfWalk));
        model.primaryTexture = "wolfskin_00";
        SetCreatureSpeed(model);
    } else if (name == kDemoTreeModel) {
        model.parts = BuildParts(kPlantMorph, TreePlans());
        model.animations = TreeAnimations(model.parts);
        AddRecords(model, {kObjectIdleCodes, kObjectWalkCodes, kObjectStrikeCodes, kObjectDeathCodes}, kNoWeapon,
                   kBodyAhead, 0.0f);
        model.primaryTexture = "treeskin_00";
        model.secondaryTexture = "treeleaves_00";
    } else if (name == kDemoHouseModel) {
        model.parts = BuildParts(kBuildingMorph, HousePlans());
        model.animations = HouseAnimations(model.parts);
        AddRecords(model, {kObjectIdleCodes, kObjectWalkCodes, kObjectStrikeCodes, kObjectDeathCodes}, kNoWeapon,
                   kBodyAhead, 0.0f);
        model.primaryTexture = "houseskin_00";
    } else if (name == kDemoTorchPostModel) {
        model.parts = BuildParts(kRigidMorph, TorchPostPlans());
        model.animations = TorchPostAnimations(model.parts);
        AddRecords(model, {kObjectIdleCodes, kObjectWalkCodes, kObjectStrikeCodes, kObjectDeathCodes}, kNoWeapon,
                   kBodyAhead, 0.0f);
        model.primaryTexture = kDemoTorchPostTexture;
    } else if (name == kDemoArrowModel) {
        model.parts = BuildParts(kRigidMorph, ArrowPlans());
        model.primaryTexture = kDemoArrowTexture;
    } else if (name == kDemoBirdModel) {
        model.parts = BuildParts(kRigidMorph, BirdPlans());
        model.animations = BirdAnimations(model.parts);
        model.primaryTexture = kDemoBirdTexture;
    }
    return model;
}

std::vector<SDemoModel> BuildDemoModels() {
    std::vector<SDemoModel> models;
    for (const char* name : {kDemoHumanModel, kDemoWolfModel, kDemoTreeModel, kDemoHouseModel, kDemoTorchPostModel})
        models.push_back(BuildDemoModel(name));
    return models;
}

std::vector<SDemoModel> BuildDemoEffectModels() {
    return {BuildDemoModel(kDemoArrowModel), BuildDemoModel(kDemoBirdModel)};
}

std::string DemoArmourPartName(const std::string& part, int32_t figure) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".armor%.2d", figure);
    return part + suffix;
}

std::string DemoBarePartName(const std::string& part) {
    const size_t at = part.find(".armor");
    return at == std::string::npos ? part : part.substr(0, at);
}

std::vector<std::string> DemoWeaponPartNames() {
    std::vector<std::string> names;
    for (const SPartPlan& plan : HumanWeaponPlans())
        names.push_back(plan.name);
    return names;
}

std::vector<std::string> DemoModelParts(const SDemoModel& model, int32_t hair) {
    std::vector<std::string> names;
    const bool humanoid = model.name == kDemoHumanModel;
    const std::vector<std::string> weaponParts = humanoid ? DemoWeaponPartNames() : std::vector<std::string>{};
    char hairName[16];
    std::snprintf(hairName, sizeof hairName, "hr.%.2d", hair);
    for (const SDemoPart& part : model.parts) {
        if (humanoid && part.name == "baserh3")
            continue; // the weapon's node, not a body part
        if (std::find(weaponParts.begin(), weaponParts.end(), part.name) != weaponParts.end())
            continue; // the weapon in hand shows it
        if (humanoid && part.name.starts_with("hr.") && (hair < 0 || part.name != hairName))
            continue;
        if (DemoBarePartName(part.name) != part.name)
            continue; // worn armour shows it, not the bare body
        names.push_back(part.name);
    }
    return names;
}

// ---- Writing ----------------------------------------------------------------------

namespace {

STestFigureFrame FrameOf(const SDemoPart& part, size_t frame) {
    STestFigureFrame out;
    CVector3 low{1e30f, 1e30f, 1e30f};
    CVector3 high{-1e30f, -1e30f, -1e30f};
    for (const SDemoFrames& p : part.positions) {
        const CVector3& v = p[frame];
        out.vertices.push_back(v);
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
    if (out.vertices.empty())
        return out;
    out.centre = CVector3::Scale(CVector3::Add(low, high), 0.5f);
    out.boxMin = CVector3::Subtract(low, out.centre);
    out.boxMax = CVector3::Subtract(high, out.centre);
    for (const CVector3& v : out.vertices)
        out.radius = std::max(out.radius, CVector3::Distance(v, out.centre));
    return out;
}

std::vector<std::byte> WritePartFigure(const SDemoPart& part) {
    STestFigure figure;
    figure.materialKey = part.materialKey;
    figure.textureKind = part.textureKind;
    for (size_t frame = 0; frame < 8; ++frame)
        figure.frames.push_back(FrameOf(part, frame));
    figure.normals.resize((part.normals.size() + 3) / 4, SPositionBlock{});
    for (size_t i = 0; i < part.normals.size(); ++i) {
        SPositionBlock& block = figure.normals[i / 4];
        block.x[i % 4] = part.normals[i].x;
        block.y[i % 4] = part.normals[i].y;
        block.z[i % 4] = part.normals[i].z;
    }
    for (const SDemoPart::STexCoord& uv : part.texCoords)
        figure.texCoords.push_back({uv.u, uv.v});
    figure.indices = part.indices;
    for (const SDemoPart::SCorner& corner : part.corners)
        figure.corners.push_back({corner.position, corner.normal, corner.texCoord});
    // One lighting record per colour entry, handed to the lighting as it is.
    figure.attributes.resize(figure.normals.size() * 4);
    return WriteFigFigure(figure, '8');
}

STestModel ToWriterModel(const SDemoModel& model) {
    STestModel out;
    out.name = model.name;
    for (const SDemoPart& part : model.parts) {
        out.parts.emplace_back(part.name, WritePartFigure(part));
        out.links.push_back({part.name, part.parent});
        out.bones.emplace_back(part.name, WriteBoneOffset(part.bone));
    }
    for (const SDemoAnimation& animation : model.animations) {
        STestAnimation written;
        written.name = animation.name;
        for (const SDemoTrack& track : animation.tracks) {
            STrackBlock block;
            block.rotations = track.rotations;
            block.positions = track.positions;
            written.tracks.emplace_back(track.node, std::move(block));
        }
        out.animations.push_back(std::move(written));
    }
    return out;
}

} // namespace

std::array<CVector3, 3> DemoHudArrowCorners() {
    constexpr float kHalfBase = 0.15f;
    return {{{0.0f, -kDemoHudArrowFar, 0.0f},
             {-kHalfBase, -kDemoHudArrowNear, 0.0f},
             {kHalfBase, -kDemoHudArrowNear, 0.0f}}};
}

namespace {

// The arrow as one flat triangle facing the viewer, wound as the interface's
// own quads are; its texels map corner for corner onto the arrow picture
// (tip at the middle of its top row, base along its bottom row).
STestFigure HudArrowFigure() {
    constexpr float kOffsetU = 57.0f;
    constexpr float kOffsetV = 36.0f;
    const int32_t* box = kDemoHudArrowTexels;
    const float left = static_cast<float>(box[0]) + 1.0f;
    const float right = static_cast<float>(box[2]) - 1.0f;
    const float top = static_cast<float>(box[1]) + 1.0f;
    const float bottom = static_cast<float>(box[3]) - 1.0f;
    // One normal (and colour entry) per corner, as the model parts have.
    // A texel (x, y) of the upright picture is read at u = x / side and
    // v = 1 - y / side; the screens add the offset to both.
    const auto at = [&](float x, float y) {
        const float side = static_cast<float>(kDemoBattleHudSide);
        return STexCoord{(x - kOffsetU) / side, 1.0f - y / side - kOffsetV / side};
    };
    const std::array<CVector3, 3> corners = DemoHudArrowCorners();

    STestFigure figure;
    STestFigureFrame frame;
    frame.centre = {0.0f, -(kDemoHudArrowNear + kDemoHudArrowFar) / 2.0f, 0.0f};
    frame.boxMin = {-0.15f, -(kDemoHudArrowFar - kDemoHudArrowNear) / 2.0f, 0.0f};
    frame.boxMax = {0.15f, (kDemoHudArrowFar - kDemoHudArrowNear) / 2.0f, 0.0f};
    frame.radius = 0.2f;
    frame.vertices.assign(corners.begin(), corners.end());
    figure.frames.assign(8, frame);
    SPositionBlock normals{};
    for (int32_t lane = 0; lane < SPositionBlock::kLanes; ++lane) {
        normals.Set(lane, {0.0f, 0.0f, 1.0f});
        normals.w[lane] = 0.0f;
    }
    figure.normals = {normals};
    figure.texCoords = {at((left + right) / 2.0f, top), at(left, bottom), at(right, bottom)};
    for (uint16_t k = 0; k < 3; ++k) {
        figure.corners.push_back({k, k, k});
        figure.attributes.push_back({{0, 0, 0, 0}});
    }
    figure.indices = {0, 1, 2};
    return figure;
}

} // namespace

std::vector<std::byte> BuildDemoFiguresArchive(const std::vector<SDemoModel>& models) {
    CResourceArchiveWriter archive;
    for (const SDemoModel& model : models)
        AddModelArchives(archive, ToWriterModel(model));
    AddDemoSkyEntries(archive);
    archive.Add(std::string(kDemoHudArrowFigure) + ".fig", WriteFigFigure(HudArrowFigure()));
    return archive.Build();
}

void AttachDemoModels(CWorld& world, const std::filesystem::path& resourcesFolder) {
    std::filesystem::create_directories(resourcesFolder);
    const std::filesystem::path file = resourcesFolder / "figures.res";
    const std::vector<std::byte> bytes = BuildDemoFiguresArchive(BuildDemoModels());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
    if (CFigureManager* manager = world.GetFigureManager())
        manager->AttachResource(file.string());
}

std::vector<std::byte> BuildDemoAnimationDatabase(const SDemoModel& model) {
    return WriteAnimationDatabase(model.records, model.speedLow, model.speedBase, model.speedHigh);
}

// ---- Textures -----------------------------------------------------------------------

namespace {

constexpr uint32_t kSkinSide = 64;

// A fixed hash of a pixel: the same grain on every run.
float Grain(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<float>((h ^ (h >> 16)) & 0xFF) / 255.0f;
}

struct SRgb {
    uint32_t r, g, b;
};

// A skin of four bands (rows 0..15, 16..31, ...), each a colour with grain.
SDemoPicture Banded(const std::string& name, const std::array<SRgb, kBands>& colours, uint32_t seed) {
    SDemoPicture picture{name, kSkinSide, kSkinSide, false, {}};
    for (uint32_t y = 0; y < kSkinSide; ++y)
        for (uint32_t x = 0; x < kSkinSide; ++x) {
            const SRgb& c = colours[y * kBands / kSkinSide];
            const float shade = 0.85f + 0.3f * Grain(x, y, seed);
            picture.pixels.push_back(Argb(255, static_cast<uint32_t>(static_cast<float>(c.r) * shade),
                                          static_cast<uint32_t>(static_cast<float>(c.g) * shade),
                                          static_cast<uint32_t>(static_cast<float>(c.b) * shade)));
        }
    return picture;
}

// Leaves: green clumps with holes the alpha test cuts out.
SDemoPicture Leaves() {
    SDemoPicture picture{"treeleaves_00.mmp", kSkinSide, kSkinSide, true, {}};
    for (uint32_t y = 0; y < kSkinSide; ++y)
        for (uint32_t x = 0; x < kSkinSide; ++x) {
            const float g = Grain(x / 2, y / 2, 71);
            const uint32_t alpha = g < 0.2f ? 0 : 255;
            picture.pixels.push_back(Argb(alpha, static_cast<uint32_t>(30 + 40 * g), static_cast<uint32_t>(90 + 90 * g),
                                          static_cast<uint32_t>(20 + 30 * g)));
        }
    return picture;
}

} // namespace

std::vector<SDemoPicture> BuildDemoModelPictures() {
    return {
        Banded("humanskin_00.mmp", {{{214, 170, 140}, {150, 40, 36}, {70, 60, 52}, {90, 60, 34}}}, 3),
        Banded("wolfskin_00.mmp", {{{128, 124, 118}, {80, 78, 76}, {190, 184, 170}, {36, 30, 28}}}, 5),
        Banded("treeskin_00.mmp", {{{96, 70, 44}, {96, 70, 44}, {80, 58, 36}, {80, 58, 36}}}, 7),
        Banded("houseskin_00.mmp", {{{150, 148, 140}, {120, 86, 50}, {140, 60, 40}, {120, 86, 50}}}, 9),
        Leaves(),
        Banded(std::string(kDemoArrowTexture) + ".mmp", {{{150, 112, 70}, {170, 172, 178}, {200, 40, 30}, {230, 226, 214}}},
               11),
        Banded(std::string(kDemoBirdTexture) + ".mmp", {{{92, 70, 52}, {60, 50, 44}, {214, 200, 176}, {226, 170, 40}}},
               13),
        Banded(std::string(kDemoTorchPostTexture) + ".mmp",
               {{{118, 86, 54}, {78, 56, 36}, {74, 74, 80}, {38, 34, 32}}}, 15),
    };
}

// ---- Menu rectangles -------------------------------------------------------------------

std::vector<std::byte> BuildDemoMenuRects() {
    // Buttons in a column in the middle of the 800 x 600 menu screen, in the
    // order the player sees them.
    constexpr int32_t kLeft = 300, kRight = 500, kTop = 200, kStep = 50, kHeight = 40;
    const auto row = [&](int32_t index) {
        return SMenuRect{kLeft, kTop + index * kStep, kRight, kTop + index * kStep + kHeight};
    };
    CMenuRectTable table{};
    const EMenuRect mainOrder[] = {MenuRectNewGame, MenuRectLoadGame, MenuRectMultiplayer,
                                   MenuRectOptions, MenuRectCredits,  MenuRectExitGame};
    const EMenuRect escapeOrder[] = {MenuRectEscResumeGame, MenuRectEscSaveGame, MenuRectEscLoadGame,
                                     MenuRectEscOptions, MenuRectEscExitToMainMenu};
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(mainOrder)); ++i)
        table[static_cast<size_t>(mainOrder[i])] = row(i);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(escapeOrder)); ++i)
        table[static_cast<size_t>(escapeOrder[i])] = row(i);
    return BuildMenusReg(table);
}
