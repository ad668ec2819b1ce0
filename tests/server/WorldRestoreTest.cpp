// Restoring a saved zone into the world that holds it: every object of the
// old zone goes (units that hold one another among them) and comes back from
// the save, while the frozen statics of the zone's file stay and forget the
// ones that went.

#include "server/WorldServer.h"

#include "items/EffectArrow.h"
#include "items/SpellVisual.h"
#include "net/MemoryStream.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TreesZoneWriter.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFrozenKey = 5;
const CVector3 kFrozenPlace{100.0f, 100.0f, 0.0f};

// A map-object file of one unit without a name that is not active: the zone
// freezes it with the other statics, and it stays when the zone is made again.
std::vector<std::byte> BuildFrozenUnitZone(int32_t kindCode) {
    auto record = std::make_unique<CMobUnitRecord>();
    record->key = kFrozenKey;
    record->kindCode = kindCode;
    record->unitPrototypeName = "townsman";
    record->modelName = "none";
    record->position = kFrozenPlace;
    record->orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    record->player = 0;
    record->active = false;
    std::vector<std::unique_ptr<CMobRecord>> records;
    records.push_back(std::move(record));
    return BuildMobFile(records);
}

// The offset of the first byte where the two differ, -1 when they are the same.
int64_t FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const auto [left, right] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return left == a.end() && right == b.end() ? -1 : left - a.begin();
}

void WriteBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

class WorldRestoreTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        const SFlatTestZone& zone = SharedFlatTestZone();
        const std::filesystem::path maps = zone.map.parent_path();
        // The zone's graph as the fixture loaded it, where the world looks for it beside the map.
        CMemoryStream graph;
        world.GetAIMap().GetPathFinder().Write(graph);
        WriteBytes(maps / "flat.grp", graph.GetBuffer(), static_cast<size_t>(graph.GetLength()));
        const std::vector<std::byte> objects = BuildFrozenUnitZone(KindOf("townsman"));
        WriteBytes(maps / "frozen.mob", objects.data(), objects.size());
        savedWork = WorkPath;
        savedResources = ResourcesPath;
        WorkPath = maps.parent_path().string() + "/";
        ResourcesPath = zone.resources.string() + "/";
        ASSERT_TRUE(world.NewZone(zone.map.filename().string(), "frozen.mob", "restore"));
        frozen = dynamic_cast<CUnit*>(world.GetFrozenStaticObjects().Find(kFrozenKey));
        ASSERT_NE(frozen, nullptr) << "the nameless, inactive unit of the file is frozen";
    }
    void TearDown() override {
        WorkPath = savedWork;
        ResourcesPath = savedResources;
        UnitServerTest::TearDown();
    }
    std::vector<uint8_t> SaveBytes() {
        CMemoryStream stream;
        world.SaveWorld(stream);
        stream.Seek(0);
        return BytesOf(stream);
    }
    void Restore(const std::vector<uint8_t>& bytes) {
        CMemoryStream stream = StreamOf(bytes);
        ASSERT_EQ(world.LoadSave(stream), 1);
    }
    // A unit of side 0 or 1 at the place, hostile to the other side.
    CUnit* MakeFoe(const std::string& prototype, const CVector3& place, int32_t side) {
        CUnit* unit = MakeUnit(prototype, place, side);
        if (unit)
            unit->SetHostileMask(1u << (1 - side));
        return unit;
    }
    // Objects of the kind waiting in the map-object manager's pool.
    int32_t Pooled(const CUnit* unit) { return world.GetMapObjectManager()->GetPooledCount(unit->GetKind()); }

    std::string savedWork;
    std::string savedResources;
    CUnit* frozen = nullptr;
};

} // namespace

TEST_F(WorldRestoreTest, UnitsThatHoldOneAnotherRestoreAndSaveTheSameBytes) {
    CUnit* guard = MakeFoe("town_guard", {40.0f, 40.0f, 0.0f}, 0);
    CUnit* wolf = MakeFoe("grey_wolf", {43.0f, 40.0f, 0.0f}, 1);
    CUnit* second = MakeFoe("town_guard", {40.0f, 44.0f, 0.0f}, 0);
    ASSERT_TRUE(guard && wolf && second);
    guard->AddBackpackItem(MakeItem("healing potion"));
    wolf->AddBackpackItem(MakeItem("healing potion"));
    // A fight fills targets and what each sees; the holds a save keeps are set besides.
    Tick(30);
    Half(guard).ai.lastAttacker = wolf;
    Half(wolf).ai.lastAttacker = guard;
    Half(second).ai.orderTarget = wolf;
    Half(wolf).AddKnownUnit(second);
    const int32_t guardKey = guard->GetKey();
    const int32_t wolfKey = wolf->GetKey();

    const std::vector<uint8_t> first = SaveBytes();
    Restore(first);
    const std::vector<uint8_t> restored = SaveBytes();
    Restore(restored);
    EXPECT_EQ(SaveBytes(), restored) << "a restored world saves what it was restored from";

    auto* guardAgain = dynamic_cast<CUnit*>(world.GetObjectByKey(guardKey));
    auto* wolfAgain = dynamic_cast<CUnit*>(world.GetObjectByKey(wolfKey));
    ASSERT_TRUE(guardAgain && wolfAgain);
    EXPECT_EQ(Half(guardAgain).ai.lastAttacker.Get(), wolfAgain) << "holds come back between the new objects";
    EXPECT_EQ(Half(wolfAgain).ai.lastAttacker.Get(), guardAgain);
    EXPECT_EQ(world.GetFrozenStaticObjects().Find(kFrozenKey), frozen) << "the frozen unit stays itself";
}

TEST_F(WorldRestoreTest, AKeptObjectForgetsTheObjectsThatGo) {
    struct SRow {
        const char* what;
        std::function<void(CUnitServer&, CUnit*)> hold;
        std::function<bool(CUnitServer&)> holds;
    };
    const SRow rows[] = {
        {"last attacker", [](CUnitServer& half, CUnit* other) { half.ai.lastAttacker = other; },
         [](CUnitServer& half) { return static_cast<bool>(half.ai.lastAttacker); }},
        {"order target", [](CUnitServer& half, CUnit* other) { half.ai.orderTarget = other; },
         [](CUnitServer& half) { return static_cast<bool>(half.ai.orderTarget); }},
        {"known unit", [](CUnitServer& half, CUnit* other) { half.AddKnownUnit(other); },
         [](CUnitServer& half) { return !half.knownUnits.empty(); }},
    };
    for (const SRow& row : rows) {
        CUnit* wolf = MakeUnit("grey_wolf", {40.0f, 40.0f, 0.0f}, 1);
        ASSERT_NE(wolf, nullptr) << row.what;
        const int32_t wolfKey = wolf->GetKey();
        const int32_t pooled = Pooled(wolf);
        row.hold(Half(frozen), wolf);

        world.CloseZone();
        EXPECT_EQ(world.GetFrozenStaticObjects().Find(kFrozenKey), frozen) << row.what;
        EXPECT_FALSE(row.holds(Half(frozen))) << row.what;
        EXPECT_EQ(world.GetMapObjectManager()->FindInstant(wolfKey), nullptr) << row.what;
        EXPECT_EQ(Pooled(wolf), pooled + 1) << row.what << ": nothing holds the wolf, it went back to its pool";
    }
}

TEST_F(WorldRestoreTest, ObjectsThatGoAndHoldOneAnotherAllGoBackToTheirPools) {
    CUnit* guard = MakeFoe("town_guard", {40.0f, 40.0f, 0.0f}, 0);
    CUnit* wolf = MakeFoe("grey_wolf", {43.0f, 40.0f, 0.0f}, 1);
    CUnit* other = MakeFoe("grey_wolf", {46.0f, 40.0f, 0.0f}, 1);
    ASSERT_TRUE(guard && wolf && other);
    Tick(30);
    // Each holds the ones deleted before and after it.
    Half(guard).ai.lastAttacker = wolf;
    Half(wolf).ai.lastAttacker = guard;
    Half(other).ai.orderTarget = guard;
    Half(guard).AddKnownUnit(other);
    Half(wolf).AddKnownUnit(other);
    const int32_t guards = Pooled(guard);
    const int32_t wolves = Pooled(wolf);

    world.CloseZone();
    EXPECT_EQ(Pooled(guard), guards + 1);
    EXPECT_EQ(Pooled(wolf), wolves + 2);
}

TEST_F(WorldRestoreTest, AFreshWorldSavesTheSameBytesOnceRestored) {
    struct SRow {
        const char* what;
        int ticks;
    };
    // Just made, the units still carry the mark the object grid gives what it
    // places; after a fight their ticks have cleared it and packed their
    // stats many times.
    const SRow rows[] = {{"units just made", 0}, {"after a fight", 30}};
    for (const SRow& row : rows) {
        world.CloseZone();
        CUnit* guard = MakeFoe("town_guard", {40.0f, 40.0f, 0.0f}, 0);
        CUnit* wolf = MakeFoe("grey_wolf", {43.0f, 40.0f, 0.0f}, 1);
        CUnit* second = MakeFoe("town_guard", {40.0f, 44.0f, 0.0f}, 0);
        ASSERT_TRUE(guard && wolf && second) << row.what;
        Tick(row.ticks);

        const std::vector<uint8_t> first = SaveBytes();
        Restore(first);
        EXPECT_EQ(FirstDifference(SaveBytes(), first), -1) << row.what;
    }
}

// A unit saved on its way walks on from the restore as it would have without
// one: the path it was saved with is kept, not asked for again.
TEST_F(WorldRestoreTest, ARestoredWalkerGoesOnAlongItsPath) {
    constexpr int kSteps = 40;
    constexpr float kNoLimit = 1000000.0f;
    CUnit* walker = MakeUnit("townsman", {40.0f, 40.0f, 0.0f});
    ASSERT_NE(walker, nullptr);
    const int32_t walkerKey = walker->GetKey();
    Half(walker).MoveTo({52.0f, 47.5f, 0.0f}, 0, false, kNoLimit);
    UnderOrder(walker, CUnitAI::kOrderMove);
    Tick(4);
    ASSERT_EQ(Half(walker).motionState, MotionWalking);
    const std::vector<uint8_t> saved = SaveBytes();
    std::vector<CVector3> onward;
    for (int i = 0; i < kSteps; ++i) {
        Tick();
        onward.push_back(walker->localPosition);
    }

    Restore(saved);
    auto* restored = dynamic_cast<CUnit*>(world.GetObjectByKey(walkerKey));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(Half(restored).repathNeeded, 0) << "the saved walk asked for no new path";
    for (int i = 0; i < kSteps; ++i) {
        Tick();
        EXPECT_EQ(restored->localPosition.x, onward[static_cast<size_t>(i)].x) << "step " << i;
        EXPECT_EQ(restored->localPosition.y, onward[static_cast<size_t>(i)].y) << "step " << i;
    }
    // A real change of speed still asks for a new path.
    ASSERT_EQ(Half(restored).repathNeeded, 0);
    Half(restored).stats.poseSpeeds[0] *= 0.5f;
    restored->PackVitals();
    EXPECT_EQ(Half(restored).repathNeeded, 1);
}

// A fire arrow saved in flight flies on from the save and hurts its target when it lands.
TEST_F(WorldRestoreTest, AFireArrowSavedInFlightLandsAfterTheRestore) {
    world.zoneKind = ZoneKindGame;
    CUnit* caster = MakeUnit("townsman", {40.0f, 40.0f, 0.0f});
    CUnit* target = MakeUnit("townsman", {48.0f, 40.0f, 0.0f}, 3);
    ASSERT_NE(caster, nullptr);
    ASSERT_NE(target, nullptr);
    const int32_t casterKey = caster->GetKey();
    const int32_t targetKey = target->GetKey();
    CSpell arrow;
    arrow.SetKindWord(0); // the fire arrow
    arrow.effect.power = 20.0f;
    arrow.targets = 1;
    ASSERT_TRUE(world.CastSpell(arrow, caster, caster->localPosition, target, target->localPosition, 0));
    Tick(3);
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    ASSERT_EQ(world.GetSpellVisuals()[0]->state, CSpellVisual::StateUpdate);

    Restore(SaveBytes());
    ASSERT_EQ(world.GetSpellVisuals().size(), 1u);
    CRefPtr<CSpellVisual> visual = world.GetSpellVisuals()[0];
    auto* restoredTarget = dynamic_cast<CUnit*>(world.GetObjectByKey(targetKey));
    ASSERT_NE(restoredTarget, nullptr);
    EXPECT_EQ(visual->target.Get(), restoredTarget);
    EXPECT_EQ(visual->caster.GetKey(), casterKey);
    ASSERT_NE(dynamic_cast<CEffectArrow*>(visual->mainEffect.Get()), nullptr);
    EXPECT_TRUE(world.GetActiveEffects().Contains(visual->mainEffect.GetKey()));
    const float health = Half(restoredTarget).GetVitals()->health;
    for (int i = 0; i < 30 && visual->state == CSpellVisual::StateUpdate; ++i)
        Tick();
    EXPECT_EQ(visual->state, CSpellVisual::StateEnd);
    EXPECT_LT(Half(restoredTarget).GetVitals()->health, health);
}
