// The demo models read back with the game's model readers: whole archives,
// skeletons that stand on the ground at every morph blend, animations that do
// what their names say, databases whose records the server's timelines find,
// and the zone's objects and the menu rectangles that name them.

#include "tests/tools/ArchiveImage.h"
#include "tests/tools/DemoZoneFixture.h"

#include "core/ByteReader.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/MenuRects.h"
#include "models/ModelFormats.h"
#include "rules/UnitCommand.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/TempDir.h"
#include "tools/DemoBattleHud.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoModels.h"
#include "tools/DemoTextures.h"
#include "tools/DemoZone.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

// One model as the readers see it, blended by a, b, c.
struct SReadModel {
    // Kept in the order of the link table, root first. Pose walks it once from the front, so a
    // parent has to come before its children.
    std::vector<SSkeletonLink> links;
    std::map<std::string, SFigureData> figures;
    // Offsets from the parent node, blended by the same a, b, c as the figures. Pose takes no
    // notice of the root's own offset.
    std::map<std::string, CVector3> bones;
    // Keyed by animation name, then by node name. It stays empty for a model that has no ".anm"
    // entry, as with the arrow.
    std::map<std::string, std::map<std::string, STrackBlock>> animations;
    std::vector<std::unique_ptr<CArchiveImage>> archives; // the figures point into them
};

// Packs the demo models and the effect models into one archive on the first call and hands out the
// same bytes afterwards, so the many ReadModel calls don't rebuild it. The static vector lives to
// the end of the program, which keeps the returned reference valid.
const std::vector<std::byte>& FiguresArchive() {
    static const std::vector<std::byte> archive = [] {
        std::vector<SDemoModel> models = BuildDemoModels();
        for (SDemoModel& model : BuildDemoEffectModels())
            models.push_back(std::move(model));
        return BuildDemoFiguresArchive(models);
    }();
    return archive;
}

// Follows the nesting of the archives: "figures.res" holds a ".mod", a ".bon" and perhaps an
// ".anm" per model, and each of these is an archive with one entry per node (or per animation,
// then per node). The morph blend is applied while reading, so another blend needs another call.
SReadModel ReadModel(const std::string& name, float a, float b, float c) {
    SReadModel model;
    auto figures = std::make_unique<CArchiveImage>(FiguresArchive(), "figures.res");
    auto parts = std::make_unique<CArchiveImage>(figures->Entry(name + ".mod"), name + ".mod");
    auto bones = std::make_unique<CArchiveImage>(figures->Entry(name + ".bon"), name + ".bon");
    // The link table is stored among the parts, under the model's own name. It decides which nodes
    // are read: a part without a link would not show up here, which is why a test below also
    // counts the archive's entries.
    model.links = ReadLinkTable(parts->Entry(name), name);
    for (const SSkeletonLink& link : model.links) {
        CModelCursor cursor(parts->Entry(link.node), link.node);
        model.figures[link.node] = ReadFigureData(cursor, a, b, c);
        model.bones[link.node] = ReadBoneOffset(bones->Entry(link.node), link.node, a, b, c);
    }
    // A figure that never moves has no animation archive.
    if (figures->Has(name + ".anm")) {
        auto animations = std::make_unique<CArchiveImage>(figures->Entry(name + ".anm"), name + ".anm");
        for (const std::string& animationName : animations->Names()) {
            auto tracks = std::make_unique<CArchiveImage>(animations->Entry(animationName), animationName);
            for (const std::string& node : tracks->Names())
                model.animations[animationName][node] = ReadTrackBlock(tracks->Entry(node), node);
            // Moving the unique_ptr hands over ownership while the image stays at its heap
            // address. Images held by value would shift whenever the vector grew, and whatever
            // points into them would be left dangling.
            model.archives.push_back(std::move(tracks));
        }
        model.archives.push_back(std::move(animations));
    }
    // Handed over last, because the local pointers are null after the move and the reads above
    // still go through them.
    model.archives.push_back(std::move(figures));
    model.archives.push_back(std::move(parts));
    model.archives.push_back(std::move(bones));
    return model;
}

// A node's place in model space, with the turns and offsets of all its ancestors already applied.
struct SNodePlace {
    CVector3 position;
    CQuaternion rotation;
};

// The skeleton placed as the game places it: a child sits at its parent
// plus the bone turned by the parent; its rotation is its track's times its
// parent's; the root sits at its track's position. No animation, or a node
// without keys, gives the rest pose.
std::map<std::string, SNodePlace> Pose(const SReadModel& model, const std::string& animation = "", uint32_t key = 0) {
    // A null pointer here means the rest pose. An animation name the model lacks makes at() throw,
    // so a misspelt name can't pass quietly as the rest pose.
    const std::map<std::string, STrackBlock>* tracks = nullptr;
    if (!animation.empty())
        tracks = &model.animations.at(animation);
    std::map<std::string, SNodePlace> places;
    for (const SSkeletonLink& link : model.links) {
        // The default values mean no turn and no shift; they stand when the node has no track or
        // its track has no keys of that kind.
        CQuaternion rotation;
        CVector3 position;
        if (tracks && tracks->contains(link.node)) {
            const STrackBlock& track = tracks->at(link.node);
            // A key past the end holds the last one: with 31 keys, key 40 reads index 30.
            // Rotations and positions are clamped separately, so a track may have fewer keys of
            // one kind than of the other.
            if (!track.rotations.empty())
                rotation = track.rotations[std::min<size_t>(key, track.rotations.size() - 1)];
            if (!track.positions.empty())
                position = track.positions[std::min<size_t>(key, track.positions.size() - 1)];
        }
        // The reference stays good during the lookup of the parent, since a std::map never moves
        // its elements. That lookup uses at(), which throws if the link table lists a child before
        // its parent.
        SNodePlace& place = places[link.node];
        if (link.parent.empty()) {
            place = {position, rotation};
        } else {
            const SNodePlace& parent = places.at(link.parent);
            // A child's own position keys are not used; its place comes from the bone alone. With
            // an unturned parent at (0, 0, 1) and a bone of (0.2, 0, 0.5) the child stands at
            // (0.2, 0, 1.5).
            place.position = CVector3::Add(parent.position, parent.rotation.RotateVector(model.bones.at(link.node)));
            CQuaternion::Multiply(place.rotation, rotation, parent.rotation);
        }
    }
    return places;
}

// Every vertex of a part where the pose puts it.
std::vector<CVector3> PlacedVertices(const SReadModel& model, const std::map<std::string, SNodePlace>& pose,
                                     const std::string& part) {
    // Takes all lanes of every position block, not a vertex count. Any filler lanes in a last
    // block are therefore measured too and must lie within the part, or the extents built from
    // this list grow.
    const SFigureData& figure = model.figures.at(part);
    const SNodePlace& place = pose.at(part);
    std::vector<CVector3> out;
    for (const SPositionBlock& block : figure.positions)
        for (int32_t lane = 0; lane < SPositionBlock::kLanes; ++lane)
            out.push_back(CVector3::Add(place.position, place.rotation.RotateVector(block.Get(lane))));
    return out;
}

// An axis-aligned box that starts inside out, so the first point added sets both ends: after (1,
// 2, 3) alone, low and high are both (1, 2, 3). With no points it stays inverted, low above high.
struct SExtent {
    CVector3 low{1e30f, 1e30f, 1e30f};
    CVector3 high{-1e30f, -1e30f, -1e30f};
    void Add(const CVector3& v) {
        low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
        high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
    }
};

// One box around all the named parts together, in model space. A name missing from the model makes
// the at() calls in PlacedVertices throw.
SExtent ExtentOf(const SReadModel& model, const std::map<std::string, SNodePlace>& pose,
                 const std::vector<std::string>& parts) {
    SExtent extent;
    for (const std::string& part : parts)
        for (const CVector3& v : PlacedVertices(model, pose, part))
            extent.Add(v);
    return extent;
}

// Names in link order, so the root comes first.
std::vector<std::string> AllParts(const SReadModel& model) {
    std::vector<std::string> parts;
    for (const SSkeletonLink& link : model.links)
        parts.push_back(link.node);
    return parts;
}

// The body a creature shows: its parts without the second hair style.
std::vector<std::string> BodyParts(const SReadModel& model) {
    // Erasing a name that isn't in the list does nothing, which lets the same function serve
    // trees, houses and posts that have neither hair nor weapons.
    std::vector<std::string> parts = AllParts(model);
    std::erase(parts, "hr.01");
    // Weapons show only in hand; a pike would reach past any body.
    for (const std::string& weaponPart : DemoWeaponPartNames())
        std::erase(parts, weaponPart);
    return parts;
}

// Parts the human and the wolf must both have. The test below copies the list and adds "baserh3"
// for each of them.
const std::vector<std::string> kUnitPartNames = {"hd",  "bd",  "hp",  "lh1", "lh2", "lh3", "rh1", "rh2",
                                                 "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3", "hr.00"};

} // namespace

// ---- The archives ----------------------------------------------------------------

TEST(DemoModels, EveryModelReadsBackWholeWithItsPartsBonesAndFourAnimations) {
    const struct {
        const char* model;
        std::vector<std::string> nodes; // nodes it must have
    } rows[] = {
        {kDemoHumanModel,
         [] {
             auto names = kUnitPartNames;
             names.push_back("baserh3");
             return names;
         }()},
        {kDemoWolfModel,
         [] {
             auto names = kUnitPartNames;
             names.push_back("baserh3");
             return names;
         }()},
        {kDemoTreeModel, {"trunk", "crown"}},
        {kDemoHouseModel, {"BASE_deck"}},
        {kDemoTorchPostModel, {"post", "feet", "bowl"}},
    };
    // Opened beside ReadModel because the checks further down look at the raw entries: their
    // layout, their byte sizes and how many there are. None of that survives in the blended
    // result.
    CArchiveImage figures(FiguresArchive(), "figures.res");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        const std::string name = row.model;
        // ReadModel accepts a model without ".anm", so the presence of all three entries has to be
        // checked here.
        for (const char* extension : {".mod", ".bon", ".anm"})
            EXPECT_TRUE(figures.Has(name + extension)) << extension;
        const SReadModel model = ReadModel(name, 0.5f, 0.5f, 0.5f);

        // One root, first; every parent listed before its children.
        ASSERT_FALSE(model.links.empty());
        EXPECT_TRUE(model.links.front().parent.empty());
        std::set<std::string> seen;
        for (const SSkeletonLink& link : model.links) {
            // Compares two truths: having no parent, and being the first link by address. It fails
            // both for a second root and for a first link that has a parent.
            EXPECT_TRUE(link.parent.empty() == (&link == &model.links.front())) << link.node;
            // The set holds just the nodes listed so far, so a parent that comes later in the
            // table fails. Pose depends on this order.
            EXPECT_TRUE(link.parent.empty() || seen.contains(link.parent)) << link.node << " before " << link.parent;
            // insert() reports false for a name already in the set. Two nodes of one name would
            // collapse into a single entry in the maps of SReadModel and hide one of them.
            EXPECT_TRUE(seen.insert(link.node).second) << "two nodes named " << link.node;
        }
        for (const std::string& node : row.nodes)
            EXPECT_TRUE(seen.contains(node)) << node;

        // Every part: an eight-frame figure that has triangles, and an eight-frame bone.
        CArchiveImage parts(figures.Entry(name + ".mod"), name + ".mod");
        CArchiveImage bones(figures.Entry(name + ".bon"), name + ".bon");
        for (const SSkeletonLink& link : model.links) {
            // Asked of the stored bytes, since a figure that has been read holds just the one
            // blended shape.
            EXPECT_EQ(DetectFigureLayout(parts.Entry(link.node)), EFigureLayout::Fig8) << link.node;
            EXPECT_EQ(bones.Entry(link.node).size(), kBoneEightFrameBytes) << link.node;
            const SFigureData& figure = model.figures.at(link.node);
            EXPECT_GT(figure.indices.count, 0) << link.node;
            // The indices form a list of triangles, three to each, so a remainder would mean a
            // triangle cut short.
            EXPECT_EQ(figure.indices.count % 3, 0) << link.node;
            EXPECT_GE(figure.attributes.count, figure.corners.count) << "a colour entry per corner " << link.node;
        }
        EXPECT_EQ(parts.Names().size(), model.links.size() + 1) << "the parts and the link table";

        // The four animations, each with a track for every node; the root's
        // keys carry its position.
        std::set<std::string> animationNames;
        for (const auto& [animation, tracks] : model.animations) {
            animationNames.insert(animation);
            EXPECT_EQ(tracks.size(), model.links.size()) << animation;
            const STrackBlock& root = tracks.at(model.links.front().node);
            // Equal counts let one key number pick a matching position and turn. If they differed,
            // Pose would clamp the shorter list and pair a late turn with an earlier place.
            EXPECT_EQ(root.positions.size(), root.rotations.size()) << animation;
        }
        // Compares whole sets, so an extra animation fails as well as a missing one.
        EXPECT_EQ(animationNames, (std::set<std::string>{"idle", "walk", "strike", "death"}));
    }
}

// ---- The effects' figures ----------------------------------------------------------

// The arrow flies along the axis a figure is turned along its flight (-y),
// head first; the bird's one animation, the first of its archive, beats both
// wings together, up and down.
TEST(DemoEffectFigures, TheArrowFliesHeadFirstAndTheBirdBeatsItsWings) {
    // First a pass over all the effect models, asking that their parts have triangles; then the
    // arrow and the bird are measured one by one.
    for (const SDemoModel& model : BuildDemoEffectModels()) {
        SCOPED_TRACE(model.name);
        const SReadModel read = ReadModel(model.name, 0.5f, 0.5f, 0.5f);
        ASSERT_FALSE(read.links.empty());
        for (const SSkeletonLink& link : read.links)
            EXPECT_GT(read.figures.at(link.node).indices.count, 0) << link.node;
    }

    const SReadModel arrow = ReadModel(kDemoArrowModel, 0.5f, 0.5f, 0.5f);
    const auto rest = Pose(arrow);
    const SExtent whole = ExtentOf(arrow, rest, AllParts(arrow));
    EXPECT_GT(whole.high.y - whole.low.y, 0.5f) << "an arrow's length";
    EXPECT_LT(whole.high.x - whole.low.x, 0.1f);
    EXPECT_LT(whole.high.z - whole.low.z, 0.1f);
    // Along -y the lowest y is the front. The head's lowest y equals the whole arrow's, so no
    // other part reaches further forward.
    EXPECT_NEAR(ExtentOf(arrow, rest, {"head"}).low.y, whole.low.y, 1e-4f) << "the head leads";
    // This model takes the path through ReadModel that finds no ".anm" entry.
    EXPECT_TRUE(arrow.animations.empty());

    const SReadModel bird = ReadModel(kDemoBirdModel, 0.5f, 0.5f, 0.5f);
    ASSERT_EQ(bird.animations.size(), 1u);
    const std::string beat = bird.animations.begin()->first;
    const SDemoModel birdModel = BuildDemoModel(kDemoBirdModel);
    // The built model is consulted for the length of the beat, while the poses come from the
    // archive. The loop includes the key at "length" itself, as an animation has one key more than
    // its length.
    const SDemoAnimation* animation = birdModel.FindAnimation(beat);
    ASSERT_NE(animation, nullptr);
    float lowest = 1e9f;
    float highest = -1e9f;
    for (uint32_t key = 0; key <= animation->length; ++key) {
        const auto pose = Pose(bird, beat, key);
        const SExtent left = ExtentOf(bird, pose, {"lwing"});
        const SExtent right = ExtentOf(bird, pose, {"rwing"});
        // The tips: the lowest or highest point of each wing, whichever moved.
        const float leftTip = std::fabs(left.low.z) > std::fabs(left.high.z) ? left.low.z : left.high.z;
        // The sign is kept, so a raised wing differs from a lowered one: with low.z at -0.3 and
        // high.z at 0.05 the tip is -0.3.
        const float rightTip = std::fabs(right.low.z) > std::fabs(right.high.z) ? right.low.z : right.high.z;
        // Compared at each key, because wings beating in opposite phase would reach the same
        // extremes over the whole cycle.
        EXPECT_NEAR(leftTip, rightTip, 1e-3f) << "key " << key;
        lowest = std::min(lowest, leftTip);
        highest = std::max(highest, leftTip);
    }
    // The tips must pass well below and well above zero, so a wing that moves on one side alone
    // fails.
    EXPECT_LT(lowest, -0.15f);
    EXPECT_GT(highest, 0.15f);
}

// ---- Skeletons and morph frames ----------------------------------------------------

// At every corner of the morph cube (and in its middle) the rest pose stands
// on the ground and reaches its height: the bones scale with their figures.
TEST(DemoModels, TheRestPoseStandsOnTheGroundAtEveryMorphBlend) {
    const struct {
        const char* model;
        float lowestTop, highestTop; // at the middle of the cube
    } rows[] = {
        {kDemoHumanModel, 1.75f, 1.95f},
        {kDemoWolfModel, 0.7f, 1.0f},
        {kDemoTreeModel, 4.5f, 5.5f},
        {kDemoHouseModel, 3.8f, 4.6f},
        {kDemoTorchPostModel, kDemoTorchPostTop - 0.01f, kDemoTorchPostTop + 0.01f},
    };
    // Each row is the a, b, c handed to ReadModel. The last one is the middle of the cube, the
    // blend for which the heights above are given.
    const float corners[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0.5f, 0.5f, 0.5f}};
    for (const auto& row : rows) {
        for (const auto& m : corners) {
            SCOPED_TRACE(std::string(row.model) + " at " + std::to_string(m[0]) + ", " + std::to_string(m[1]) + ", " +
                         std::to_string(m[2]));
            const SReadModel model = ReadModel(row.model, m[0], m[1], m[2]);
            const SExtent extent = ExtentOf(model, Pose(model), BodyParts(model));
            EXPECT_NEAR(extent.low.z, 0.0f, 0.03f) << "the lowest point is on the ground";
            // 0.5 is exact in a float, so the comparison is reliable, and the middle row is the
            // one that has it as its first value. At the other blends the height differs by
            // design, so there just the ground contact is checked.
            if (m[0] == 0.5f) {
                EXPECT_GT(extent.high.z, row.lowestTop);
                EXPECT_LT(extent.high.z, row.highestTop);
            }
        }
    }
}

// Changes one blend value at a time and holds the others at 0.5: the first drives the bulk, the
// second the height. Each has to move its own measure clearly and leave the other within a
// centimetre-sized 0.01.
TEST(DemoModels, MorphFramesVaryHeightAndBulk) {
    for (const char* name : {kDemoHumanModel, kDemoWolfModel, kDemoTreeModel}) {
        SCOPED_TRACE(name);
        // Reads the model afresh for each blend, because the blend is applied during reading and
        // can't be changed afterwards.
        const auto extent = [&](float a, float b, float c) {
            const SReadModel model = ReadModel(name, a, b, c);
            return ExtentOf(model, Pose(model), BodyParts(model));
        };
        const SExtent narrow = extent(0, 0.5f, 0.5f);
        const SExtent wide = extent(1, 0.5f, 0.5f);
        // A ratio and not a fixed gain, so one limit suits models of different size: a narrow body
        // 0.5 across must grow beyond 0.6.
        EXPECT_GT(wide.high.x - wide.low.x, 1.2f * (narrow.high.x - narrow.low.x));
        EXPECT_NEAR(wide.high.z, narrow.high.z, 0.01f) << "bulk leaves the height";
        const SExtent shorter = extent(0.5f, 0, 0.5f);
        const SExtent taller = extent(0.5f, 1, 0.5f);
        EXPECT_GT(taller.high.z, 1.1f * shorter.high.z);
        EXPECT_NEAR(taller.high.x - taller.low.x, shorter.high.x - shorter.low.x, 0.01f) << "height leaves the bulk";
    }
}

// ---- Animations ----------------------------------------------------------------------

TEST(DemoModels, WalkCyclesLoopAndSwingTheLegsInTurn) {
    const struct {
        const char* model;
        const char* leftFoot;
        const char* rightFoot;
    } rows[] = {{kDemoHumanModel, "ll3", "rl3"}, {kDemoWolfModel, "lh3", "rh3"}};
    // The feet are named per model: the wolf is judged by "lh3" and "rh3", the human by "ll3" and
    // "rl3".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        const SReadModel model = ReadModel(row.model, 0.5f, 0.5f, 0.5f);
        const auto& walk = model.animations.at("walk");
        const size_t keys = walk.at(model.links.front().node).rotations.size();
        // Keeps the subtraction below from wrapping on an empty track and the sampled keys apart:
        // the smallest count let through, 5, gives length 4 and samples keys 1 and 3. With 33 keys
        // they are 8 and 24.
        ASSERT_GT(keys, 4u);
        const uint32_t length = static_cast<uint32_t>(keys - 1);
        // The last key is the first again, so the loop has no seam.
        for (const auto& [node, track] : walk) {
            const CQuaternion& first = track.rotations.front();
            const CQuaternion& last = track.rotations.back();
            // The dot product of two unit quaternions is 1 when they are equal. The same turn
            // written with opposite signs gives -1 and fails, so the last key must repeat the
            // first in sign too.
            EXPECT_NEAR(first.w * last.w + first.x * last.x + first.y * last.y + first.z * last.z, 1.0f, 1e-4f) << node;
        }
        // Positive when the left foot leads. With the left foot at y -0.2 and the right at 0.2 the
        // result is 0.4.
        const auto ahead = [&](uint32_t key) {
            const auto pose = Pose(model, "walk", key);
            return pose.at(row.rightFoot).position.y - pose.at(row.leftFoot).position.y;
        };
        // Facing -y: the foot with the smaller y is ahead.
        EXPECT_GT(ahead(length / 4), 0.15f) << "left foot ahead a quarter into the cycle";
        EXPECT_LT(ahead(3 * length / 4), -0.15f) << "right foot ahead three quarters into it";
    }
}

// Takes the moment of the hit from the built model's record and the poses from the archive, so the
// two have to agree on when the blow lands.
TEST(DemoModels, AStrikeRaisesTheRightArmAndChopsDownInFrontAtItsHit) {
    const SReadModel model = ReadModel(kDemoHumanModel, 0.5f, 0.5f, 0.5f);
    const SDemoModel demo = BuildDemoModel(kDemoHumanModel);
    const auto record = std::find_if(demo.records.begin(), demo.records.end(),
                                     [](const SAdbEntrySpec& r) { return r.name == "strike"; });
    // The iterator is dereferenced right after this, so a missing record has to stop the test
    // here.
    ASSERT_NE(record, demo.records.end());
    const auto rest = Pose(model);
    // One key past the halfway point to the hit: for a hit at frame 12 this is key 7.
    const auto raised = Pose(model, "strike", record->hitFrame / 2 + 1);
    const auto hit = Pose(model, "strike", record->hitFrame);
    EXPECT_GT(raised.at("rh3").position.z, rest.at("hd").position.z) << "the hand above the head";
    // The model faces -y, so a hand reaching forward has a smaller y than at rest.
    EXPECT_LT(hit.at("rh3").position.y, rest.at("rh3").position.y - 0.3f) << "the hand in front at the hit";
    EXPECT_LT(hit.at("lh3").position.z, rest.at("bd").position.z) << "the left arm stays down";
}

TEST(DemoModels, DeathsEndLyingOnTheGroundAndIdlesStayInPlace) {
    const struct {
        const char* model;
        float standingAbove; // the highest point before
        float lyingBelow;    // and after
    } rows[] = {
        {kDemoHumanModel, 1.7f, 0.7f},
        {kDemoWolfModel, 0.7f, 0.35f},
        {kDemoTreeModel, 4.5f, 3.0f},
        {kDemoTorchPostModel, 2.1f, 0.7f},
    };
    // Compares the first and the last key of the death, then walks through the whole idle.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.model);
        const SReadModel model = ReadModel(row.model, 0.5f, 0.5f, 0.5f);
        const std::string root = model.links.front().node;
        const size_t deathKeys = model.animations.at("death").at(root).rotations.size();
        // Key 0 of the death itself is measured and not the rest pose, so the animation has to
        // begin upright.
        const SExtent standing = ExtentOf(model, Pose(model, "death", 0), BodyParts(model));
        const SExtent lying =
            ExtentOf(model, Pose(model, "death", static_cast<uint32_t>(deathKeys - 1)), BodyParts(model));
        EXPECT_GT(standing.high.z, row.standingAbove);
        EXPECT_LT(lying.high.z, row.lyingBelow);
        EXPECT_GT(lying.low.z, -0.35f) << "sunk into the ground";

        const size_t idleKeys = model.animations.at("idle").at(root).rotations.size();
        // Looks at the root alone: the limbs may sway, but the model as a whole must not drift
        // from its origin.
        for (uint32_t key = 0; key < idleKeys; ++key) {
            const CVector3 place = Pose(model, "idle", key).at(root).position;
            EXPECT_LT(std::hypot(place.x, place.y, place.z), 0.01f) << "key " << key;
        }
    }
}

// ---- Animation databases --------------------------------------------------------------

TEST(DemoModels, DatabaseRecordsNameTheAnimationsWithTheirLengths) {
    // The records and the animations lie in two separate archives, tied together by name. This
    // test holds them to each other for each model of BuildDemoModels.
    CArchiveImage database(BuildDemoDatabaseArchive(), "database.res");
    for (const SDemoModel& demo : BuildDemoModels()) {
        SCOPED_TRACE(demo.name);
        const std::string entry = demo.name + ".adb";
        const CAnimationDatabase adb = CAnimationDatabase::Parse(database.Entry(entry), entry);
        ASSERT_FALSE(adb.entries.empty());
        const SReadModel model = ReadModel(demo.name, 0.5f, 0.5f, 0.5f);
        std::set<std::string> named;
        for (const SAnimationEntry& record : adb.entries) {
            // Must stop the test on a failure, because the next line fetches the tracks with at().
            ASSERT_TRUE(model.animations.contains(record.name)) << record.name;
            const auto& tracks = model.animations.at(record.name);
            // A record counts the steps between keys, so 30 frames go with 31 keys, the first at
            // frame 0.
            EXPECT_EQ(record.frameCount + 1, tracks.at(model.links.front().node).rotations.size()) << record.name;
            EXPECT_LE(record.hitFrame, record.frameCount) << record.name;
            named.insert(record.name);
        }
        // The set merges records that share an animation. As each recorded name was found in the
        // model above, equal sizes mean that no animation is left without a record.
        EXPECT_EQ(named.size(), model.animations.size()) << "every animation has a record";
    }
}

// A death record says where the body lies (bits 22..24 of its second flag
// word: 1 ahead, 2 behind, 3 left, 4 right of a model facing -y); the
// animation must leave the body there.
TEST(DemoModels, DeathRecordsSayWhereTheirAnimationLeavesTheBody) {
    CArchiveImage database(BuildDemoDatabaseArchive(), "database.res");
    for (const SDemoModel& demo : BuildDemoModels()) {
        SCOPED_TRACE(demo.name);
        const std::string entry = demo.name + ".adb";
        const CAnimationDatabase adb = CAnimationDatabase::Parse(database.Entry(entry), entry);
        const SReadModel model = ReadModel(demo.name, 0.5f, 0.5f, 0.5f);
        const std::string root = model.links.front().node;
        const size_t keys = model.animations.at("death").at(root).rotations.size();
        // The middle of the body's box, not the root's position: a body that topples about its
        // feet shifts its middle even if the root hardly moves.
        const auto centre = [&](const std::map<std::string, SNodePlace>& pose) {
            const SExtent extent = ExtentOf(model, pose, BodyParts(model));
            return CVector3::Scale(CVector3::Add(extent.low, extent.high), 0.5f);
        };
        // The way from the standing middle to the lying one; its x and y tell the side on which
        // the body came down.
        const CVector3 moved =
            CVector3::Subtract(centre(Pose(model, "death", static_cast<uint32_t>(keys - 1))), centre(Pose(model)));
        uint32_t expected = 0;
        // A shift of 0.25 or less along the ground counts as no direction, and the record must
        // then hold 0. Height is left out, since a fall always lowers the middle.
        if (std::hypot(moved.x, moved.y) > 0.25f) {
            // The longer axis decides, and a tie goes to y. A shift of (0.1, -0.8) expects 1 and
            // one of (0.9, 0.2) expects 3.
            if (std::fabs(moved.y) >= std::fabs(moved.x))
                expected = moved.y < 0.0f ? 1 : 2;
            else
                expected = moved.x > 0.0f ? 3 : 4;
        }
        // A database may hold several death records under different codes. They share one
        // animation, so they must all carry the same value.
        for (const SAnimationEntry& record : adb.entries) {
            if (record.name != "death")
                continue;
            // The second flag word starts at byte 24 of the raw record. Shifting by 22 and masking
            // with 7 leaves the three bits: 0x800000 gives 2.
            const uint32_t second = bytes::LoadU32(record.record.data() + 24);
            EXPECT_EQ((second >> 22) & 0x7u, expected) << std::hex << record.code;
        }
    }
}

namespace {

// Adds to the demo zone fixture a way from a timeline to an animation's name. Timelines hold
// record numbers, which mean something just within the unit's own database.
class DemoZoneModels : public DemoZoneWorld {
protected:
    // The name of the database record a timeline's first entry plays.
    static std::string FirstAnimation(CUnit* unit, const CAnimSequence& timeline) {
        // Failures come back as text and not as an assertion, so the caller's EXPECT_EQ prints the
        // reason beside the name it wanted.
        if (timeline.Empty())
            return "(empty timeline)";
        const SAnimEntry& first = timeline.entries.front();
        // An entry may leave its first slot unused, marked kNone; the second slot then names the
        // record.
        const uint8_t index = first.animation != SAnimEntry::kNone ? first.animation : first.second;
        // The result may be null for a number without a record; the text below then shows that
        // number.
        const SAnimationEntry* record = unit->GetAnimationDatabase()->GetEntry(index);
        return record ? record->name : "(no record " + std::to_string(index) + ")";
    }
};

} // namespace

// A guard (a humanoid in armour with a spear) and a wolf (a beast without a
// weapon) find a record for what the server asks of them.
TEST_F(DemoZoneModels, TheServersTimelinesFindTheModelsAnimations) {
    for (const int32_t key : {kDemoSentryKey, 3}) {
        CUnit* unit = UnitOf(key);
        ASSERT_NE(unit, nullptr);
        SCOPED_TRACE(unit->modelName);
        ASSERT_NE(unit->GetAnimationDatabase(), nullptr);
        CUnitServer& half = Half(unit);

        EXPECT_EQ(FirstAnimation(unit, half.GetWalkTimeline()), "walk");
        CAnimSequence timeline;
        half.BuildActionTimeline(timeline, CommandAttack, 0);
        EXPECT_EQ(FirstAnimation(unit, timeline), "strike");
        // These are the values 0 to 4 placed in bits 22 to 24, the same field the death records
        // use: 2 << 22 is 0x800000. A killing blow from any of these directions has to find a
        // death, whether the unit stands or moves.
        for (const uint32_t direction : {0u, 0x400000u, 0x800000u, 0xc00000u, 0x1000000u}) {
            // The one timeline object is filled again by each call, so a failed build must stop
            // the test before an earlier result is read as the new one.
            ASSERT_TRUE(half.BuildReactionTimeline(timeline, direction, true, false)) << direction;
            EXPECT_EQ(FirstAnimation(unit, timeline), "death") << direction;
            ASSERT_TRUE(half.BuildReactionTimeline(timeline, direction, true, true)) << "moving " << direction;
            EXPECT_EQ(FirstAnimation(unit, timeline), "death") << "moving " << direction;
        }
    }
    // The wolf's idle is its own record; a relaxed humanoid's the client picks.
    CUnit* wolf = UnitOf(3);
    EXPECT_EQ(FirstAnimation(wolf, Half(wolf).BuildIdleTimeline()), "idle");
}

// The server reads every node's part bounds through the figure manager: the
// objects' boxes are the models' sizes.
TEST_F(DemoZoneModels, TheFigureManagerSizesTheObjectsByTheirModels) {
    // The part counts of the two units come from their built models, since weapons and hair add to
    // them; those of the objects 5, 6 and 7 are written out.
    const struct {
        int32_t key;
        size_t parts;
        float lowestTop, highestTop;
    } rows[] = {
        {kDemoSentryKey, BuildDemoModel(kDemoHumanModel).parts.size(), 1.75f, 1.95f},
        {3, BuildDemoModel(kDemoWolfModel).parts.size(), 0.7f, 1.0f},
        {5, 2, 4.5f, 5.5f},
        {6, 4, 3.8f, 4.6f},
        {7, 3, kDemoTorchPostTop - 0.05f, kDemoTorchPostTop + 0.05f},
    };
    for (const auto& row : rows) {
        // The cast yields null both for a missing object and for one of another type, so the
        // assertion below catches either.
        auto* object = dynamic_cast<CObject3D*>(world.GetObjectByKey(row.key));
        ASSERT_NE(object, nullptr) << row.key;
        SCOPED_TRACE(object->modelName);
        EXPECT_EQ(object->partNames.size(), row.parts);
        // The box is given relative to its centre, so both are added: a centre at 0.9 with
        // boxMin.z -0.9 and boxMax.z 0.9 spans 0 to 1.8, a fitting height for the sentry.
        const float bottom = object->bounds.centre.z + object->bounds.boxMin.z;
        const float top = object->bounds.centre.z + object->bounds.boxMax.z;
        EXPECT_NEAR(bottom, 0.0f, 0.05f);
        EXPECT_GT(top, row.lowestTop);
        EXPECT_LT(top, row.highestTop);
    }
}

// The game's animation system plays the models' records from the archives:
// a guard struck down lies on the ground when its death has run.
TEST_F(DemoZoneModels, TheAnimationSystemPlaysADeathToTheGround) {
    // Runs the animation system by hand in the order it needs here: blend, skeleton, record, time,
    // then UpdatePose before a position is read.
    CUnit* guard = UnitOf(kDemoSentryKey);
    ASSERT_NE(guard, nullptr);
    CAnimationSystem2* system = guard->GetAnimationSystem();
    ASSERT_NE(system, nullptr);
    const SAnimationEntry* death = nullptr;
    // Keeps the first death record found. The pointer leads into the guard's own database, so no
    // copy is made.
    for (const SAnimationEntry& record : guard->GetAnimationDatabase()->entries)
        if (record.name == "death" && !death)
            death = &record;
    ASSERT_NE(death, nullptr);
    // The middle of the morph cube, the blend at which the human's height is given in the tests
    // above; the head heights below suit that size.
    system->SetMorphParams(0.5f, 0.5f, 0.5f);
    ASSERT_EQ(system->LoadSkeleton(guard->modelName), 1);
    // Without a record the skeleton must stand, which gives the height to compare the fall with.
    system->PlayAnimation(nullptr);
    system->UpdatePose();
    // Fetched once and read again after the death, so it shows the new place as soon as UpdatePose
    // has run.
    const CAnimationNode* head = system->FindNode("hd");
    ASSERT_NE(head, nullptr);
    EXPECT_GT(head->worldPosition.z, 1.4f) << "standing";
    system->PlayAnimation(death);
    // Time is counted in frames here, so advancing by frameCount arrives at the death's last key.
    system->AdvanceTime(static_cast<float>(death->frameCount));
    system->UpdatePose();
    EXPECT_LT(head->worldPosition.z, 0.5f) << "lying";
}

// Every object the zone gives a model names parts the model has and
// textures the texture archive holds.
TEST_F(DemoZoneModels, ItsObjectsNameTheirModelsPartsAndTextures) {
    // Gathers the names in the texture archive once for all the objects. Should that archive be
    // absent, the set stays empty and the lookups below fail.
    std::set<std::string> textures;
    for (const SDemoTextureFile& file : BuildDemoTextureFiles()) {
        if (file.path == "res/textures.res") {
            for (const std::string& name : CArchiveImage(file.bytes, file.path).Names())
                textures.insert(name);
        }
    }
    for (const int32_t key : {kDemoSentryKey, kDemoPatrolKey, 3, 4, 5, 6, 7}) {
        auto* object = dynamic_cast<CMapObject*>(world.GetObjectByKey(key));
        ASSERT_NE(object, nullptr) << key;
        const CMapObjectServer* server = object->GetServerSpecific();
        ASSERT_NE(server, nullptr) << key;
        SCOPED_TRACE(object->modelName);
        const SDemoModel model = BuildDemoModel(object->modelName);
        ASSERT_FALSE(model.parts.empty()) << "object " << key << " names a model the set lacks";
        // A model name the set doesn't know shows up as a model without parts, so this is checked
        // before any part is looked for.
        ASSERT_FALSE(server->texts.empty());
        for (const std::string& part : server->texts)
            EXPECT_NE(model.FindPart(part), nullptr) << part;
        // Objects name a texture without its extension, while the archive lists it with ".mmp".
        EXPECT_TRUE(textures.contains(server->firstText + ".mmp")) << server->firstText;
        // The word "none" stands for no second texture and is not looked up.
        if (server->secondText != "none") {
            EXPECT_TRUE(textures.contains(server->secondText + ".mmp")) << server->secondText;
        }
    }
}

// ---- Menu rectangles ---------------------------------------------------------------------

TEST(DemoMenus, EveryMenuButtonHasItsRectangleOnTheScreenWithoutOverlaps) {
    // Holds a copy of the entry, because the archive image it is read from ends with the block
    // inside the loop.
    std::vector<std::byte> reg;
    for (const SDemoTextureFile& file : BuildDemoTextureFiles()) {
        if (file.path == "res/menus.res") {
            CArchiveImage menus(file.bytes, file.path);
            const auto entry = menus.Entry("menus.reg");
            reg.assign(entry.begin(), entry.end());
        }
    }
    ASSERT_FALSE(reg.empty()) << "menus.res holds no menus.reg";
    CMenuRectTable table{};
    // An empty text means that reading raised no fatal error. Otherwise the message itself appears
    // in the failure.
    ASSERT_EQ(FatalTextOf([&] { ReadMenuRects(reg, table); }), "");
    // Entries 0..5 the main menu's, 6..10 the escape menu's.
    for (const auto& [first, end] : {std::pair{0, 6}, std::pair{6, 11}}) {
        for (int i = first; i < end; ++i) {
            SCOPED_TRACE(i);
            const SMenuRect& r = table[static_cast<size_t>(i)];
            // Left and top must be strictly smaller, so an empty rectangle fails; right and bottom
            // may touch the screen's edge at 800 and 600.
            EXPECT_TRUE(0 <= r.left && r.left < r.right && r.right <= 800) << r.left << ".." << r.right;
            EXPECT_TRUE(0 <= r.top && r.top < r.bottom && r.bottom <= 600) << r.top << ".." << r.bottom;
            // Starts at the menu's own first entry, so each pair within a menu is compared once
            // and a main menu button may share its place with one of the escape menu.
            for (int j = first; j < i; ++j) {
                const SMenuRect& o = table[static_cast<size_t>(j)];
                // Two rectangles are apart if one ends before the other begins along either axis.
                // Shared edges pass: a right of 100 beside a left of 100 is no overlap.
                EXPECT_TRUE(r.right <= o.left || o.right <= r.left || r.bottom <= o.top || o.bottom <= r.top)
                    << "overlaps button " << j;
            }
        }
    }
}

// The HUD's arrow: the screens find it at the top of "figures.res", and at
// the places and turns they give it (scale 0.8, a figure unit 100 interface
// units at scale 1) each arrow lies on the button or map it belongs to.
TEST(DemoHudArrow, EachArrowLandsOnItsButtonAndShowsThePaintedArrow) {
    // The arrow is a single ".fig" entry at the top of the archive, without link table or bones,
    // so it is read directly and not through ReadModel.
    CArchiveImage figures(FiguresArchive(), "figures.res");
    const std::string entry = std::string(kDemoHudArrowFigure) + ".fig";
    CModelCursor cursor(figures.Entry(entry), entry);
    const SFigureData figure = ReadFigureData(cursor, 0.0f, 0.0f, 0.0f);
    // A single triangle. The areas checked below, rectangles and a circle, are convex, so it lies
    // wholly inside as soon as its three corners do.
    ASSERT_EQ(figure.corners.count, 3);
    ASSERT_EQ(figure.indices.count, 3);

    // Interface units per figure unit, 80 at the scale the screens use.
    constexpr float kScale = 0.8f * 100.0f;
    constexpr float kPi = std::numbers::pi_v<float>;
    struct SPlace {
        const char* what;
        CVector3 at;
        float turn;
        float left, top, right, bottom; // where every point must fall
    };
    // The toggles stand outside the 800 by 600 screen and the figure reaches back onto it. At x
    // 850 the minimap's arrow must lie 50 to 70 units off its origin to fall between 780 and 800,
    // which is 0.625 to 0.875 figure units.
    const SPlace places[] = {
        {"minimap toggle", {850.0f, 20.0f, 0.0f}, -kPi / 2.0f, 780.0f, 0.0f, 800.0f, 160.0f},
        {"unit panel toggle", {-50.0f, 20.0f, 0.0f}, kPi / 2.0f, 0.0f, 0.0f, 20.0f, 220.0f},
        {"message panel toggle", {400.0f, -52.0f, 0.0f}, kPi, 385.0f, 0.0f, 415.0f, 20.0f},
        // The compass stands on the round map (centre 700, 80, radius 64).
        {"compass", {694.0f, 84.0f, 0.0f}, 0.0f, 636.0f, 16.0f, 764.0f, 144.0f},
    };
    for (const SPlace& place : places) {
        SCOPED_TRACE(place.what);
        const CQuaternion turn = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, place.turn);
        for (int32_t i = 0; i < figure.corners.count; ++i) {
            // A corner holds a vertex number, and vertices are packed four to a block: vertex 6 is
            // lane 2 of block 1.
            const int32_t vertex = figure.corners.At(i).position;
            const CVector3 local = figure.positions[vertex / 4].Get(vertex % 4);
            // Scaled first, then turned about the figure's origin, then moved, so the place itself
            // is neither scaled nor turned.
            const CVector3 p = CVector3::Add(place.at, turn.RotateVector(CVector3::Scale(local, kScale)));
            EXPECT_TRUE(p.x >= place.left && p.x <= place.right && p.y >= place.top && p.y <= place.bottom)
                << "corner " << i << " at " << p.x << ", " << p.y;
            // Singles out the compass, the one place without a turn. Its rectangle is just the box
            // around the round map, so the corners are also held to the circle.
            if (place.turn == 0.0f) {
                EXPECT_LE(std::hypot(p.x - 700.0f, p.y - 80.0f), 64.0f) << "corner " << i;
            }
        }
    }

    // Every corner reads, through the screens' offset, an opaque texel of the
    // arrow picture in "battle00" (stored bottom row first).
    const std::vector<uint32_t> texels = BuildDemoBattleHudTexels();
    const float side = static_cast<float>(kDemoBattleHudSide);
    for (int32_t i = 0; i < figure.corners.count; ++i) {
        const STexCoord uv = figure.texCoords.At(figure.corners.At(i).texCoord);
        // On a side of 256 texels the two offsets are whole steps: 0.22265625 is 57 texels and
        // 0.140625 is 36.
        const float u = uv.u + 0.22265625f;
        const float v = uv.v + 0.140625f;
        const auto x = static_cast<int32_t>(std::floor(u * side));
        const auto storedRow = static_cast<int32_t>(std::floor(v * side));
        // Turns the stored row into a picture row counted from the top: with 256 rows, stored row
        // 36 is picture row 219.
        const int32_t y = static_cast<int32_t>(kDemoBattleHudSide) - 1 - storedRow;
        // The four limits are left, top, right and bottom; the right and bottom ones lie just
        // outside the arrow.
        EXPECT_GE(x, kDemoHudArrowTexels[0]) << i;
        EXPECT_LT(x, kDemoHudArrowTexels[2]) << i;
        EXPECT_GE(y, kDemoHudArrowTexels[1]) << i;
        EXPECT_LT(y, kDemoHudArrowTexels[3]) << i;
        // The checks above let the test go on after a failure, so this one has to stop it before
        // the index below can leave the picture.
        ASSERT_TRUE(x >= 0 && x < 256 && storedRow >= 0 && storedRow < 256) << i;
        EXPECT_EQ(texels[static_cast<size_t>(storedRow) * kDemoBattleHudSide + static_cast<size_t>(x)] >> 24, 0xFFu)
            << "corner " << i << " reads a transparent texel";
    }
}
