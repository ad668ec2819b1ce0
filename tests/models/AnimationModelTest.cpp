// The animation system over real model archives through the figure manager:
// skeleton, bones and tracks come from written ".mod", ".bon" and ".anm"
// archives (or loose ".ast" entries), played for an owner object and handed
// to an attached figure.

#include "models/AnimationSystem2.h"

#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationTrack.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "models/MenuRects.h"
#include "tests/models/AnimationTestData.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "world/Object3D.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace animation_test;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A unit-like owner: its animation speed comes from its database's factors.
class CTestOwner : public CObject3D {
public:
    const char* GetClassName() const override { return "CTestOwner"; }
    EClassId GetClassId() const override { return EClassId::Unit; }
};

STrackBlock Track(std::vector<CVector3> positions, std::vector<CQuaternion> rotations = {}) {
    STrackBlock track;
    track.positions = std::move(positions);
    track.rotations = std::move(rotations);
    return track;
}

// A bone is blended from eight frames by the morph parameters. With the same vector in all of them
// its offset does not depend on the parameters.
std::vector<CVector3> SameFrames(const CVector3& v) {
    return std::vector<CVector3>(8, v);
}

// "orc": body "bd" (root), head "hd" on it, hand "lh1" on the head. The bone
// of "hd" grows with the first morph parameter.
STestModel OrcModel() {
    STestModel orc;
    orc.name = "orc";
    orc.parts = {{"hd", WriteFigFigure(MakeTestFigure(8, 4), '8')}};
    orc.links = {{"bd", ""}, {"hd", "bd"}, {"lh1", "hd"}};
    // Only frame 1 differs, so the head's offset goes from z 1 to z 3 with the first morph
    // parameter.
    std::vector<CVector3> head = SameFrames({0.0f, 0.0f, 1.0f});
    head[1] = {0.0f, 0.0f, 3.0f}; // frame 1: morph (1, 0, 0)
    orc.bones = {{"hd", WriteBoneOffset(head)}, {"lh1", WriteBoneOffset(SameFrames({1.0f, 0.0f, 0.0f}))}};
    // Two keys, so time 0.5 falls halfway between them: x is 3 and the turn is 45 degrees.
    STrackBlock turning = Track({{2.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 0.0f}}, {AboutZ(0.0f), AboutZ(kPi / 2)});
    STrackBlock headTrack = Track({});
    // Two frames of two vertices, stored frame after frame: the last offset, (-2, -4, -6), belongs
    // to vertex 1 in the second frame.
    headTrack.vertexFrameCount = 2;
    headTrack.verticesPerFrame = 2;
    headTrack.offsets = {{0, 0, 0}, {0, 0, 0}, {10, 20, 30}, {-2, -4, -6}};
    // Neither animation has a block for the hand, and bow has none for the head. The tests rely on
    // these gaps to see what a node does without a track of its own.
    orc.animations = {{"walk", {{"bd", turning}, {"hd", headTrack}}}, {"bow", {{"bd", Track({{0.0f, 0.0f, -1.0f}})}}}};
    return orc;
}

class AnimationModelTest : public ::testing::Test {
protected:
    // ResourcesPath and the menu rectangles are global, so they are saved before anything changes
    // them. Both archives have to be written before manager.Create runs.
    void SetUp() override {
        savedResources = ResourcesPath;
        savedRects = GetMenuRects();
        ResourcesPath = dir.Path().string() + "/";
        dir.WriteFile("menus.res", BuildMenusArchive());
        CResourceArchiveWriter figures;
        AddModelArchives(figures, OrcModel());
        // "elf" has no part archive: its pieces are loose entries.
        figures.Add("elf.lnk", WriteLinkTable({{"bd", ""}, {"hd", "bd"}}));
        figures.Add("elfbdjump.ast", WriteTrackBlock(Track({{0.0f, 0.0f, 5.0f}})));
        dir.WriteFile("figures.res", figures.Build());
        ASSERT_EQ(manager.Create(), 1);

        system = static_cast<CAnimationSystem2*>(manager.RegisterInstant(CAnimationSystem2::kKindCode));
        // The fixture's own reference, given back by Release in TearDown.
        ++system->refCount;
        // The owner is a member of the fixture and not a heap object, so it starts with a count of
        // 1 that the fixture does not release.
        owner.refCount = 1;
        owner.modelName = "orc";
        system->SetOwnerObject(&owner);
    }
    // The system is released before the manager that registered it is destroyed. The globals are
    // put back so that the next test finds them as they were.
    void TearDown() override {
        system->Release();
        manager.Destroy();
        ResourcesPath = savedResources;
        GetMenuRects() = savedRects;
    }

    // The top bit of the code makes the animation loop; the other code bits stay 0, since the
    // tests hand the record over directly and do not search for it by code.
    SAnimationEntry Record(const char* name, uint32_t length, bool looping = false) const {
        SAnimationEntry record;
        record.name = name;
        record.frameCount = length;
        record.code = looping ? 0x80000000u : 0u;
        return record;
    }

    CTempDir dir;
    std::string savedResources;
    CMenuRectTable savedRects{};
    CFigureManager manager;
    CTestOwner owner;
    CAnimationSystem2* system = nullptr;
};

TEST_F(AnimationModelTest, APlayedAnimationPlacesTheSkeletonFromTheModelsTracks) {
    ASSERT_EQ(system->LoadSkeleton("orc"), 1);
    const SAnimationEntry walk = Record("walk", 1, true);
    system->PlayAnimation(&walk);
    system->SetTime(0.5f);
    system->UpdatePose();

    const CAnimationNode* bd = system->FindNode("bd");
    const CAnimationNode* hd = system->FindNode("hd");
    const CAnimationNode* lh1 = system->FindNode("lh1");
    ASSERT_EQ(system->GetRoot(), bd);
    ExpectNear(bd->worldPosition, {3.0f, 0.0f, 0.0f});
    ExpectNear(bd->worldRotation, AboutZ(kPi / 4));
    // No block for the hand: an empty track, so it only follows its parents.
    EXPECT_EQ(lh1->currentTrack->GetPositionCount(), 0);
    ExpectNear(hd->worldPosition, {3.0f, 0.0f, 1.0f});
    // The hand sits 1 along x from the head, and the body's turn of 45 degrees swings that offset
    // to about (0.707, 0.707).
    const float half = std::sqrt(0.5f);
    ExpectNear(lh1->worldPosition, {3.0f + half, half, 1.0f});
}

TEST_F(AnimationModelTest, TheRootMovesByTheSpeedFactorAndTheOwnersScaledRootOffset) {
    // Factors 1, 2, 3: at the third morph parameter 0.5 the speed is (1 + 1) / 2 = 1.
    // At 1 it is 1.5.
    auto database = std::make_unique<CAnimationDatabase>();
    database->firstFactor = 1.0f;
    database->baseFactor = 2.0f;
    database->secondFactor = 4.0f;
    SAnimationEntry walk = Record("walk", 1, true);
    walk.firstFactor = 1.0f;
    walk.baseFactor = 2.0f;
    walk.secondFactor = 4.0f;
    owner.SetAnimationDatabase(std::move(database));
    // With the third parameter at 1 the second factor counts in full, so the speed is 4 / 2 = 2.
    // It doubles the x of the first track key from 2 to 4, and the root offset is taken off after
    // the same doubling, which gives a z of -4.
    owner.morphParams[2] = 1.0f;
    owner.rootOffset = {0.0f, 0.0f, 2.0f};

    system->SetMorphParams(0.0f, 0.0f, 1.0f);
    ASSERT_EQ(system->LoadSkeleton("orc"), 1);
    system->PlayAnimation(&walk);
    system->UpdatePose();
    // Speed at 1: (1 + 3) / 2 = 2; track position (2, 0, 0); root offset 2 x (0, 0, 2).
    ExpectNear(system->GetRoot()->worldPosition, {4.0f, 0.0f, -4.0f});
}

TEST_F(AnimationModelTest, NewMorphParametersReblendTheBonesAndPlaceTheSkeletonAtOnce) {
    ASSERT_EQ(system->LoadSkeleton("orc"), 1);
    // Without a record the nodes stand at their bone offsets, so only the morph blend can move the
    // head.
    system->PlayAnimation(nullptr);
    system->UpdatePose();
    ExpectNear(system->FindNode("hd")->worldPosition, {0.0f, 0.0f, 1.0f});
    // The head goes to 1 + 0.5 x (3 - 1) = 2, and the hand rises with its parent. No UpdatePose
    // follows, because SetMorphParams has to place the nodes itself.
    system->SetMorphParams(0.5f, 0.0f, 0.0f);
    EXPECT_FALSE(system->IsDirty());
    ExpectNear(system->FindNode("hd")->worldPosition, {0.0f, 0.0f, 2.0f});
    ExpectNear(system->FindNode("lh1")->worldPosition, {1.0f, 0.0f, 2.0f});
}

TEST_F(AnimationModelTest, AnAttachedFigureTakesItsNodesPlaceAndVertexOffsets) {
    ASSERT_EQ(system->LoadSkeleton("orc"), 1);
    CFigure* head = manager.CreatePartFigure("orc", "hd", true);
    ASSERT_NE(head, nullptr);
    // The test's own reference. It lets the one taken by AttachFigure show as a count of 2 and
    // keeps the figure alive after DetachFigure.
    ++head->refCount;
    ASSERT_EQ(manager.LoadFigureFile(head, manager.GetModel("orc"), 0.0f, 0.0f, 0.0f), 1);
    // Read before any pose is applied, to compare with the moved vertex later.
    const float restX = head->GetOffsetPositions()[0].x[1];
    // The orc skeleton has no node named tail, so attaching this figure has to fail and leave its
    // reference count alone.
    CFigure* stray = manager.CreatePartFigure("orc", "tail", true);
    ++stray->refCount;

    EXPECT_EQ(system->AttachFigure(stray), 0);
    EXPECT_EQ(stray->refCount, 1);
    EXPECT_EQ(system->AttachFigure(head), 1);
    EXPECT_EQ(head->refCount, 2);
    const SAnimationEntry walk = Record("walk", 1, true);
    system->PlayAnimation(&walk);
    system->SetTime(0.5f);
    system->UpdatePose();
    ExpectNear(head->localPosition, system->FindNode("hd")->worldPosition);
    ExpectNear(head->localOrientation, system->FindNode("hd")->worldRotation);
    // Vertex 1 moved by half of its second frame's offset.
    EXPECT_FLOAT_EQ(head->GetOffsetPositions()[0].x[1], restX - 1.0f);

    EXPECT_EQ(system->DetachFigure(head), 1);
    EXPECT_EQ(head->refCount, 1);
    EXPECT_EQ(system->DetachFigure(head), 0);
    head->Release();
    stray->Release();
}

TEST_F(AnimationModelTest, AQueuedRecordLoadsItsOwnTracksWhenItStarts) {
    ASSERT_EQ(system->LoadSkeleton("orc"), 1);
    // GetCurrent is compared with the address of a record below: the system works with the
    // caller's records, so they have to outlive their use.
    const SAnimationEntry walk = Record("walk", 10, true);
    const SAnimationEntry bow = Record("bow", 10);
    system->PlayAnimation(&walk);
    system->QueueAnimation(&bow);
    // Walk is 10 frames long, so 13 passes its end by 3 and bow starts at time 3. The queued
    // record takes over although walk is marked as looping.
    system->AdvanceTime(13.0f);
    EXPECT_EQ(system->GetCurrent(), &bow);
    EXPECT_FLOAT_EQ(system->GetTime(), 3.0f);
    EXPECT_TRUE(system->GetQueue().empty());
    system->UpdatePose();
    ExpectNear(system->GetRoot()->worldPosition, {0.0f, 0.0f, -1.0f});
    EXPECT_EQ(system->FindNode("hd")->currentTrack->record, &bow);
    EXPECT_EQ(system->FindNode("hd")->currentTrack->GetFrameCount(), 0) << "bow has no block for the head";
}

TEST_F(AnimationModelTest, WithoutTheModelsAnimationNodesTakeLooseTracksOrKeepTheirKeys) {
    // Loose entries are named from model, node and animation, so elf, bd and jump give
    // elfbdjump.ast.
    owner.modelName = "elf";
    ASSERT_EQ(system->LoadSkeleton("elf"), 1);
    CAnimationNode* hd = system->FindNode("hd");
    ASSERT_NE(hd, nullptr);
    system->PlayAnimation(nullptr);
    // The head held keys before: a missing entry leaves them.
    const std::vector<std::byte> held = WriteTrackBlock(Track({{7.0f, 7.0f, 7.0f}}));
    std::span<const std::byte> cursor(held);
    // Gives the head one key by hand. There is no loose jump entry for the head, so this key has
    // to survive the next PlayAnimation.
    hd->currentTrack->Load(cursor, "held");

    const SAnimationEntry jump = Record("jump", 4);
    system->PlayAnimation(&jump);
    system->UpdatePose();
    EXPECT_EQ(system->GetCurrent(), &jump);
    ExpectNear(system->GetRoot()->worldPosition, {0.0f, 0.0f, 5.0f});
    // The old key is kept, yet the track now belongs to the new record and stands at time 0.
    EXPECT_EQ(hd->currentTrack->GetPositionCount(), 1);
    EXPECT_EQ(hd->currentTrack->record, &jump);
    EXPECT_EQ(hd->currentTrack->time, 0.0f);
}

TEST_F(AnimationModelTest, AMissingSkeletonIsFatalThroughTheManager) {
    // Makes the fatal report arrive as an exception, so it has to exist before the failing call.
    CFatalCatcher catcher;
    EXPECT_THROW(system->LoadSkeleton("dwarf"), CFatalReport);
    // A failed load must not leave a partly built skeleton behind.
    EXPECT_TRUE(system->nodes.empty());
}

} // namespace
