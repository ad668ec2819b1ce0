/*
 * Drives an animation system through a plain manager and checks its clock, its queue, its pose
 * updates and the life of its nodes. Records are played or queued, time is set or advanced, and
 * the pose is then computed from the tracks the system gave its nodes. The skeleton has to be
 * listed with AddNode and linked by FindRoot before a pose can reach it. Nodes and tracks come
 * from the manager's pools and return there when the system is cleared or released.
 */
#include "models/AnimationSystem2.h"

#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationTrack.h"
#include "tests/models/AnimationTestData.h"
#include "tests/support/PlainAnimationManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace animation_test;

namespace {

// The top bit of the code marks a looping record.
SAnimationEntry Record(const char* name, uint32_t length, bool looping) {
    SAnimationEntry record;
    record.name = name;
    record.frameCount = length;
    record.code = looping ? 0x80000000u : 0u;
    return record;
}

// Gives each test a fresh manager and one system on which the test holds a reference. The
// reference taken in SetUp is the one TearDown releases, so a test that releases the system itself
// must put another in its place. TearDown runs before the manager member is destroyed, so the
// manager is still there to take the system back.
class AnimationSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager.Create();
        system = static_cast<CAnimationSystem2*>(manager.RegisterInstant(CAnimationSystem2::kKindCode));
        ++system->refCount;
    }
    void TearDown() override { system->Release(); }

    // root -> a -> b, as a link table would list them.
    void AddSkeleton() {
        system->AddNode(nullptr, "root", "");
        system->AddNode(nullptr, "a", "root");
        system->AddNode(nullptr, "b", "a");
        // The result tells whether a root was found and is not its index, which would be 0 here.
        ASSERT_EQ(system->FindRoot(), 1);
    }

    CPlainAnimationManager manager;
    CAnimationSystem2* system = nullptr;
};

TEST_F(AnimationSystemTest, TimeWrapsLoopsAndHoldsTheEndOfOthers) {
    struct SCase {
        const char* name;
        uint32_t length;
        uint32_t code;
        float advance;
        float expected;
    };
    // Time is wrapped only while it exceeds the length: 25 becomes 15 and then 5, while 30 stops
    // at 10 and never reaches 0. A record with the two top bits set, 0xC0000000, holds its end
    // like one that does not loop. The case of 3000001 leaves 1 after a million lengths of 3, and
    // a float still holds that number exactly.
    const std::vector<SCase> cases = {
        {"looping, wraps twice", 10, 0x80000000u, 25.0f, 5.0f},
        {"looping, wraps once", 10, 0x80000000u, 12.0f, 2.0f},
        {"not looping, holds the end", 10, 0, 12.0f, 10.0f},
        {"a start piece does not loop", 10, 0xC0000000u, 12.0f, 10.0f},
        {"the length itself is inside", 10, 0x80000000u, 10.0f, 10.0f},
        {"a whole number of lengths ends at the length", 10, 0x80000000u, 30.0f, 10.0f},
        {"many wraps at once", 3, 0x80000000u, 3e6f + 1.0f, 1.0f},
        {"looping of length 0 holds 0", 0, 0x80000000u, 3.0f, 0.0f},
        {"not looping of length 0 holds 0", 0, 0, 3.0f, 0.0f},
    };
    // The cases share one system, so PlayAnimation has to start the clock again at 0. Otherwise
    // the second case would begin at 5 and end at 7 instead of 2.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SAnimationEntry record = Record("r", c.length, false);
        record.code = c.code;
        system->PlayAnimation(&record);
        system->AdvanceTime(c.advance);
        EXPECT_FLOAT_EQ(system->GetTime(), c.expected);
        EXPECT_EQ(system->GetCurrent(), &record);
    }
}

TEST_F(AnimationSystemTest, AQueuedRecordFollowsWithItsTracksWhenTheCurrentEnds) {
    AddSkeleton();
    SAnimationEntry a = Record("a", 10, true);
    SAnimationEntry b = Record("b", 10, false);
    system->PlayAnimation(&a);
    system->QueueAnimation(&b);
    system->AdvanceTime(8.0f);
    EXPECT_EQ(system->GetCurrent(), &a);
    // The clock reaches 13, which is 3 past the end of the first record, and those 3 carry over
    // into the second. The first record loops, yet a waiting record takes over at its end instead
    // of another round.
    system->AdvanceTime(5.0f);
    EXPECT_EQ(system->GetCurrent(), &b);
    EXPECT_FLOAT_EQ(system->GetTime(), 3.0f);
    EXPECT_TRUE(system->GetQueue().empty());
    // The change of record has to reach the nodes too, or they would go on moving by the old one.
    for (const CAnimationNode* node : system->nodes) {
        ASSERT_NE(node->currentTrack, nullptr);
        EXPECT_EQ(node->currentTrack->record, &b) << node->name;
    }
}

TEST_F(AnimationSystemTest, ARecordShorterThanTheStepPassesStraightOn) {
    SAnimationEntry a = Record("a", 4, false);
    SAnimationEntry b = Record("b", 2, false);
    SAnimationEntry c = Record("c", 10, false);
    system->PlayAnimation(&a);
    system->QueueAnimation(&b);
    system->QueueAnimation(&c);
    // Of the 7, the first record uses 4 and the second 2, which leaves 1 for the third. One step
    // may therefore pass through several records.
    system->AdvanceTime(7.0f);
    EXPECT_EQ(system->GetCurrent(), &c);
    EXPECT_FLOAT_EQ(system->GetTime(), 1.0f);
}

TEST_F(AnimationSystemTest, AQueuedRecordWithNothingCurrentStartsAtZero) {
    SAnimationEntry a = Record("a", 10, false);
    system->QueueAnimation(&a);
    EXPECT_EQ(system->GetCurrent(), nullptr);
    // Queueing alone starts nothing. The next time change takes the record from the queue, and the
    // 7 is dropped because it was not meant for this record's clock.
    system->SetTime(7.0f);
    EXPECT_EQ(system->GetCurrent(), &a);
    EXPECT_EQ(system->GetTime(), 0.0f);
}

TEST_F(AnimationSystemTest, ThePoseIsRecomputedOnlyAfterAChange) {
    AddSkeleton();
    SAnimationEntry a = Record("a", 10, true);
    system->PlayAnimation(&a);
    system->SetTime(4.0f);
    EXPECT_TRUE(system->IsDirty());
    system->UpdatePose();
    EXPECT_FALSE(system->IsDirty());
    // Setting the time it already has is no change, so the pose stays valid.
    system->SetTime(4.0f);
    EXPECT_FALSE(system->IsDirty());
    system->AdvanceTime(0.5f);
    EXPECT_TRUE(system->IsDirty());
    // This clears the flag although the tracks still stand at 4 while the clock is at 4.5.
    system->UpdateRootPose();
    EXPECT_FALSE(system->IsDirty());
    for (const CAnimationNode* node : system->nodes)
        EXPECT_EQ(node->currentTrack->time, 4.0f) << "the root pose evaluates nothing";
}

TEST_F(AnimationSystemTest, PlayingNothingPutsTheSkeletonAtRest) {
    AddSkeleton();
    CAnimationNode* root = system->FindNode("root");
    CAnimationNode* a = system->FindNode("a");
    CAnimationNode* b = system->FindNode("b");
    // These values must not survive: a root is not placed by its bone offset, and its old world
    // position and rotation are overwritten.
    root->boneOffset = {50, 50, 50};
    a->boneOffset = {1, 0, 0};
    b->boneOffset = {0, 2, 0};
    root->worldPosition = {9, 9, 9};
    root->worldRotation = AboutZ(1.0f);

    // A null record is valid input. Each node then gets its own track with no record, so the root
    // is placed at the origin instead of being left where it was.
    system->PlayAnimation(nullptr);
    system->UpdatePose();

    EXPECT_EQ(system->GetCurrent(), nullptr);
    ExpectNear(root->worldPosition, {});
    ExpectNear(root->worldRotation, CQuaternion{});
    ExpectNear(a->worldPosition, {1, 0, 0});
    // With no turns at rest, the offsets simply add up: (1, 0, 0) + (0, 2, 0).
    ExpectNear(b->worldPosition, {1, 2, 0});
    for (const CAnimationNode* node : system->nodes) {
        ASSERT_NE(node->currentTrack, nullptr);
        EXPECT_EQ(node->currentTrack, node->ownTrack);
        EXPECT_EQ(node->currentTrack->node, node);
        EXPECT_EQ(node->currentTrack->record, nullptr);
    }
}

TEST_F(AnimationSystemTest, TheSkeletonLinksOnlyToParentsListedBefore) {
    system->AddNode(nullptr, "hand", "arm"); // its parent comes later: never linked
    system->AddNode(nullptr, "body", "");
    system->AddNode(nullptr, "arm", "body");
    system->AddNode(nullptr, "arm", "body"); // a second "arm" is no second child
    EXPECT_EQ(system->FindRoot(), 1);

    EXPECT_EQ(system->GetRoot(), system->nodes[1]);
    EXPECT_EQ(system->nodes[0]->parent, nullptr);
    // Of two nodes with the same name, the lookup returns the one listed first.
    EXPECT_EQ(system->FindNode("arm"), system->nodes[2]);
    EXPECT_EQ(system->nodes[2]->parent, system->nodes[1]);
    // The second "arm" stays in the node list but gets no parent, because AddChild refused it.
    EXPECT_EQ(system->nodes[3]->parent, nullptr);
    EXPECT_EQ(system->nodes[1]->children, (std::vector<CAnimationNode*>{system->nodes[2]}));
    // The names are appended, so what the vector held before stays in front.
    std::vector<std::string> names{"x"};
    system->GetNodeNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"x", "hand", "body", "arm", "arm"}));

    // The unlinked node is never placed.
    system->nodes[0]->worldPosition = {5, 5, 5};
    system->PlayAnimation(nullptr);
    system->UpdatePose();
    ExpectNear(system->nodes[0]->worldPosition, {5, 5, 5});
}

TEST_F(AnimationSystemTest, FindRootWithoutARootLeavesTheRootAlone) {
    // A node whose named parent is not in the list stays unlinked, and that does not make it a
    // root.
    system->AddNode(nullptr, "a", "x");
    EXPECT_EQ(system->FindRoot(), 0);
    EXPECT_EQ(system->GetRoot(), nullptr);
}

TEST_F(AnimationSystemTest, ClearNodesHandsNodesAndTracksBackToThePools) {
    AddSkeleton();
    // This gives the three nodes their tracks, so that there are tracks to hand back as well.
    system->PlayAnimation(nullptr);
    system->ClearNodes();
    EXPECT_TRUE(system->nodes.empty());
    EXPECT_EQ(system->GetRoot(), nullptr);
    EXPECT_EQ(manager.GetPooledCount(CAnimationNode::kKindCode), 3);
    EXPECT_EQ(manager.GetPooledCount(CAnimationTrack::kKindCode), 3);
    // A released system gives its nodes back as well.
    AddSkeleton();
    system->Release();
    // The count is three again and not six, because the second skeleton was built from the pooled
    // nodes.
    EXPECT_EQ(manager.GetPooledCount(CAnimationNode::kKindCode), 3);
    // TearDown releases whatever system points to, so it needs a live one with a reference of its
    // own.
    system = static_cast<CAnimationSystem2*>(manager.RegisterInstant(CAnimationSystem2::kKindCode));
    ++system->refCount;
    EXPECT_TRUE(system->nodes.empty());
}

} // namespace
