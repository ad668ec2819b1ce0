/*
 * Checks how a skeleton node gets its bone offset from stored bytes, and how a pose spreads from
 * the root to the nodes below it. The reading tests blend six or eight stored vectors by the
 * node's three morph values and watch how far the byte cursor moves. The placement tests build
 * trees with CSkeleton, set track values by hand and call UpdateTransform on the root, so that a
 * child's world position and rotation come through its parent. No animation system or manager
 * takes part.
 */
#include "models/AnimationNode.h"

#include "core/FormatError.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationTrack.h"
#include "tests/models/AnimationTestData.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <span>
#include <vector>

using namespace animation_test;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

std::vector<CVector3> NumberedFrames(int count) {
    std::vector<CVector3> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back({float(i), float(10 * i), float(-i)});
    return frames;
}

// With eight frames the morph values add 1, 2 and 4 to the frame index, so 0.5 for all three gives
// 0.5 + 1 + 2 = 3.5. With six frames the third value adds 3, and 1, 1, 1 lands on the last frame,
// 5, not on 1 + 2 + 3.
TEST(AnimationNodeTest, BoneBlendsMoveTheCursorByOneEntryAndBlendByTheMorphParameters) {
    struct SCase {
        const char* name;
        int frames;
        float a, b, c;
        CVector3 expected;
    };
    // Frame i is (i, 10 i, -i): a blend's x is the frame index it lands on.
    const std::vector<SCase> cases = {
        {"eight at 0, 0, 0", 8, 0, 0, 0, {0, 0, 0}},
        {"eight at 1, 1, 1", 8, 1, 1, 1, {7, 70, -7}},
        {"eight at 1, 0, 0", 8, 1, 0, 0, {1, 10, -1}},
        {"eight at 0, 1, 0", 8, 0, 1, 0, {2, 20, -2}},
        {"eight at 0, 0, 1", 8, 0, 0, 1, {4, 40, -4}},
        {"eight at 0.5, 0.5, 0.5", 8, 0.5f, 0.5f, 0.5f, {3.5f, 35, -3.5f}},
        {"six at 0, 0, 0", 6, 0, 0, 0, {0, 0, 0}},
        {"six at 1, 1, 1", 6, 1, 1, 1, {5, 50, -5}},
        {"six at 1, 0, 0", 6, 1, 0, 0, {1, 10, -1}},
        {"six at 0, 1, 0", 6, 0, 1, 0, {2, 20, -2}},
        {"six at 0, 0, 1", 6, 0, 0, 1, {3, 30, -3}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> bytes = WriteBoneOffset(NumberedFrames(c.frames));
        bytes.resize(bytes.size() + 5); // the next entry's bytes stay untouched
        CAnimationNode node;
        node.Create();
        node.morph1 = c.a;
        node.morph2 = c.b;
        node.morph3 = c.c;
        std::span<const std::byte> cursor(bytes);
        if (c.frames == 8)
            node.ReadBones8(cursor, "hd");
        else
            node.ReadBones6(cursor, "hd");
        // Eight vectors of 12 bytes make an entry of 96 bytes and six make 72. Whatever the morph
        // values, the reader must step over the whole entry, or the next one would be read from
        // the wrong place.
        EXPECT_EQ(cursor.size(), 5u);
        ExpectNear(node.boneOffset, c.expected);
    }
}

TEST(AnimationNodeTest, AShortBoneEntryIsRefusedAndTheOffsetStays) {
    // Seven vectors are one too few for ReadBones8, which needs 96 bytes.
    const std::vector<std::byte> bytes = WriteBoneOffset(NumberedFrames(7)); // 84 bytes
    CAnimationNode node;
    node.Create();
    node.boneOffset = {1, 2, 3};
    std::span<const std::byte> cursor(bytes);
    EXPECT_THROW(node.ReadBones8(cursor, "bd"), CFormatError);
    // A refused read leaves the cursor where it was, so nothing of the entry counts as consumed.
    EXPECT_EQ(cursor.size(), bytes.size());
    ExpectNear(node.boneOffset, {1, 2, 3});
    // One byte less than the 72 that ReadBones6 needs.
    std::span<const std::byte> shortCursor = std::span<const std::byte>(bytes).first(71);
    EXPECT_THROW(node.ReadBones6(shortCursor, "bd"), CFormatError);
    ExpectNear(node.boneOffset, {1, 2, 3});
}

// A skeleton of plain nodes, each with a track of one pose, linked as the
// animation system links them.
class CSkeleton {
public:
    // The skeleton owns nodes and tracks through unique_ptr, so the returned reference and the raw
    // parent and track pointers stay valid while the vectors grow. The turn is used only when the
    // node gets a track.
    CAnimationNode& Add(CAnimationNode* parent, const CVector3& bone, const CQuaternion& turn, bool withTrack = true) {
        auto node = std::make_unique<CAnimationNode>();
        node->Create();
        // Names are numbered because AddChild turns away a second child of the same name.
        node->name = "n" + std::to_string(nodes.size());
        node->boneOffset = bone;
        if (parent) {
            node->parent = parent;
            parent->AddChild(node.get());
        }
        if (withTrack) {
            auto track = std::make_unique<CAnimationTrack>();
            track->Create();
            track->rotation = turn;
            node->currentTrack = track.get();
            tracks.push_back(std::move(track));
        }
        nodes.push_back(std::move(node));
        return *nodes.back();
    }
    // Needs a node that was added with a track.
    CAnimationTrack& TrackOf(const CAnimationNode& node) { return *node.currentTrack; }

    std::vector<std::unique_ptr<CAnimationNode>> nodes;
    std::vector<std::unique_ptr<CAnimationTrack>> tracks;
};

TEST(AnimationNodeTest, AChildSitsAtItsBoneTurnedByItsParent) {
    CSkeleton skeleton;
    // A quarter turn about z takes the child's bone (1, 0, 0) to (0, 1, 0), which puts the child
    // at (3, 4, 5) + (0, 1, 0) = (3, 5, 5).
    CAnimationNode& root = skeleton.Add(nullptr, {}, AboutZ(kPi / 2));
    skeleton.TrackOf(root).position = {3, 4, 5};
    CAnimationNode& child = skeleton.Add(&root, {1, 0, 0}, AboutX(kPi / 2));
    CAnimationNode& grandchild = skeleton.Add(&child, {0, 1, 0}, CQuaternion{});

    root.UpdateTransform({});

    ExpectNear(root.worldPosition, {3, 4, 5});
    ExpectNear(child.worldPosition, {3, 5, 5});
    // The child's own turn comes on the left of its parent's.
    CQuaternion expected;
    CQuaternion::Multiply(expected, AboutX(kPi / 2), AboutZ(kPi / 2));
    ExpectNear(child.worldRotation, expected);
    // The grandchild's bone is turned by the child's combined rotation, not by the child's own
    // turn alone.
    ExpectNear(grandchild.worldPosition, CVector3::Add(child.worldPosition, expected.RotateVector({0, 1, 0})));
}

TEST(AnimationNodeTest, TheRootSitsAtItsTrackPositionTimesTheSpeedFactorMinusTheRootOffset) {
    struct SCase {
        const char* name;
        float low, base, high, morph3;
        float factor;
    };
    // The factor is the blend from low to high by morph3, divided by base: (2 + 0.5 * (4 - 2)) / 2
    // = 1.5, and at morph3 = 1 it is 3 / 4 = 0.75. With all three speeds zero the factor is 1, so
    // there is no division by zero.
    const std::vector<SCase> cases = {
        {"no record speeds", 0, 0, 0, 0.7f, 1.0f},
        {"blend at 0.5", 2, 2, 4, 0.5f, 1.5f},
        {"blend at 1", 1, 4, 3, 1.0f, 0.75f},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAnimationEntry record;
        record.firstFactor = c.low;
        record.baseFactor = c.base;
        record.secondFactor = c.high;
        CSkeleton skeleton;
        // The bone offset of 100 must not show in the result, since a root is placed by its track
        // alone.
        CAnimationNode& root = skeleton.Add(nullptr, {100, 100, 100}, AboutZ(0.3f));
        root.morph3 = c.morph3;
        skeleton.TrackOf(root).position = {2, -4, 6};
        skeleton.TrackOf(root).record = &record;
        root.UpdateTransform({1, 1, 1});
        // The offset is subtracted after scaling: with factor 1.5 the root lands on (3 - 1, -6 -
        // 1, 9 - 1) = (2, -7, 8).
        ExpectNear(root.worldPosition, {2 * c.factor - 1, -4 * c.factor - 1, 6 * c.factor - 1});
        ExpectNear(root.worldRotation, AboutZ(0.3f));
    }
}

TEST(AnimationNodeTest, ANodeWithoutATrackTakesTheRestPoseAndARootWithoutOneStays) {
    CSkeleton skeleton;
    CAnimationNode& root = skeleton.Add(nullptr, {}, AboutZ(kPi / 2));
    // Without a track this node adds no turn of its own. It passes the root's quarter turn on, so
    // both bones point along y and the node below ends at (0, 2, 0).
    CAnimationNode& bare = skeleton.Add(&root, {1, 0, 0}, {}, false);
    CAnimationNode& below = skeleton.Add(&bare, {1, 0, 0}, AboutX(0.5f));
    root.UpdateTransform({});
    ExpectNear(bare.worldPosition, {0, 1, 0});
    ExpectNear(bare.worldRotation, AboutZ(kPi / 2));
    ExpectNear(below.worldPosition, {0, 2, 0});

    CSkeleton still;
    CAnimationNode& bareRoot = still.Add(nullptr, {}, {}, false);
    // With no track there is no position to start from, so even the root offset of 1, 1, 1 is not
    // subtracted.
    bareRoot.worldPosition = {7, 7, 7};
    bareRoot.UpdateTransform({1, 1, 1});
    ExpectNear(bareRoot.worldPosition, {7, 7, 7});
}

TEST(AnimationNodeTest, ALongChainIsPlacedWithoutRecursion) {
    CSkeleton skeleton;
    CAnimationNode* last = &skeleton.Add(nullptr, {}, {});
    CAnimationNode& root = *last;
    // One call frame per level could exhaust the stack at this depth.
    constexpr int kLength = 100000;
    for (int i = 0; i < kLength; ++i)
        last = &skeleton.Add(last, {0, 0, 1}, {}, false);
    root.UpdateTransform({});
    // The sum of the unit steps is exact, because a float holds whole numbers up to 2^24 without
    // rounding.
    ExpectNear(last->worldPosition, {0, 0, float(kLength)});
}

TEST(AnimationNodeTest, ChildrenAreUniqueByName) {
    CAnimationNode parent, a, b;
    parent.Create();
    a.Create();
    b.Create();
    a.name = b.name = "hd";
    EXPECT_TRUE(parent.AddChild(&a));
    EXPECT_FALSE(parent.AddChild(&b));
    EXPECT_EQ(parent.children.size(), 1u);
}

} // namespace
