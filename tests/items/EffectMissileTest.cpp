// Missiles: the flight to a target and the step that arrives, the client's
// lift over the ground, the launching unit's hand in the first update, a
// target that goes away, the update and saved records, and what a client
// copy shows: the spell missile's sound and parts, the weapon missile's
// figure from its arrival in record 80 to its removal in record 82.

#include "items/EffectArrow.h"
#include "items/EffectArrowFigure.h"
#include "items/EffectManager.h"

#include "net/MemoryStream.h"
#include "server/Player.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tests/support/RecordingSoundManager.h"
#include "tests/support/StreamBytes.h"
#include "world/MapObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kSpellSpeed = 0.6666667f;
constexpr float kWeaponSpeed = 1.3333334f;
// Positions travel as 16-bit steps of about 1/120 of a unit (z: 1/341);
// velocities as half floats.
constexpr float kPositionTolerance = 0.01f;
constexpr float kHalfTolerance = 0.002f;
// The server targets' aim point stands this high above their feet.
constexpr float kAimHeight = 1.3f;

// A client world on level ground of a height the test chooses, showing
// effects through a recording presenter.
class CMissileClientWorld : public CWorldClient {
public:
    float GetSurfaceHeight(float /*x*/, float /*y*/) override { return ground; }
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }

    float ground = 0.0f;
    CRecordingEffectPresenter presenter{*this};
};

CEffectMissile* MakeMissile(CWorld& world, EClassId kind, int32_t key = -1) {
    auto* missile =
        dynamic_cast<CEffectMissile*>(world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(kind), key));
    EXPECT_NE(missile, nullptr) << "kind " << static_cast<int>(kind);
    return missile;
}

// The record a server effect sends: output A (to a player that has never
// seen it) or output B (the change since it was last encoded).
CMemoryStream Sent(CEffect& effect, bool againstB) {
    effect.SetChanged();
    effect.WriteUpdateForSend();
    const CPacketStream& output = againstB ? effect.GetDeltaStream().output2 : effect.GetDeltaStream().output1;
    CMemoryStream record;
    record.Write(output.GetBuffer(), output.GetLength());
    record.Seek(0);
    return record;
}

void ExpectNear(const CVector3& a, const CVector3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

std::vector<uint8_t> RecordBytes(const CHitRecord& record) {
    CMemoryStream stream;
    record.Write(stream);
    return BytesOf(stream);
}

// A record of every field set, none to its default.
CHitRecord MarkedRecord() {
    CHitRecord record;
    record.shares = {0.5f, 0.0f, 0.25f, 0.0f, 0.0f, 0.125f, 0.0f};
    record.weaponValue = 17;
    record.attackValue = CHitRecord::kDecided;
    record.damage = 1.0e30f;
    record.armorFactor = 0.75f;
    record.bodyPart = 2;
    record.attackKind = 3;
    record.power = 1.0f;
    record.calledShot = 1;
    record.reserved = {7, 8, 9};
    return record;
}

} // namespace

class MissileTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        if (HasFatalFailure())
            return;
        client.Create();
        client.SetSoundManager(&sounds);
    }
    void TearDown() override {
        client.Destroy();
        UnitServerTest::TearDown();
    }
    // A unit of the server world whose aim point is kAimHeight above its feet.
    CUnit* Target(const CVector3& at) {
        CUnit* unit = MakeUnit("grey_wolf", at, 2);
        unit->bounds.centre = {0.0f, 0.0f, 1.0f};
        unit->bounds.boxMax = {0.3f, 0.3f, 0.6f};
        return unit;
    }
    static CVector3 AimOf(const CUnit& unit) {
        return {unit.localPosition.x, unit.localPosition.y, unit.localPosition.z + kAimHeight};
    }
    // A unit of the client world under the key: its launch point is 1.25
    // above its feet, and so is its aim point.
    CUnit* ClientUnit(int32_t key, const CVector3& at) {
        auto* unit = dynamic_cast<CUnit*>(
            client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kMonsterKind, key));
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        unit->localPosition = at;
        unit->worldPosition = at;
        unit->bounds.centre = {0.0f, 0.0f, 1.25f};
        unit->bounds.boxMax = {};
        return unit;
    }

    // Declared first: the client world's effects stop their sounds on it.
    CRecordingSoundManager sounds;
    CMissileClientWorld client;
};

TEST(MissileFactoryTest, TheEffectManagerMakesBothMissilesByTheirKinds) {
    const struct {
        ETypeID kind;
        const char* className;
    } rows[] = {{'N', "CEffectArrow"}, {'[', "CEffectArrowFigure"}};
    CEffectManager manager;
    for (const auto& row : rows) {
        std::unique_ptr<CBaseObject> made(manager.CreateInstant(row.kind));
        ASSERT_NE(dynamic_cast<CEffectMissile*>(made.get()), nullptr) << row.className;
        EXPECT_STREQ(made->GetClassName(), row.className);
        EXPECT_EQ(static_cast<ETypeID>(made->GetClassId()), row.kind);
    }
}

// ---- Flight -------------------------------------------------------------------------------------

TEST_F(MissileTest, AMissileArrivesInTheStepThatReachesItsTarget) {
    const struct {
        const char* name;
        EClassId kind;
        float distance;
        int arrivesIn;
        float speed;
    } rows[] = {
        {"a weapon's, 10 away: 7 steps, then the rest", EClassId::EffectArrowFigure, 10.0f, 8, kWeaponSpeed},
        {"a spell's, 0.5 away", EClassId::EffectArrow, 0.5f, 1, kSpellSpeed},
        {"a spell's, 10 away: 14 steps, then the rest", EClassId::EffectArrow, 10.0f, 15, kSpellSpeed},
    };
    float y = 40.0f;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CUnit* target = Target({60.0f, y, 0.0f});
        y += 10.0f;
        const CVector3 aim = AimOf(*target);
        CEffectMissile* missile = MakeMissile(world, row.kind);
        ASSERT_NE(missile, nullptr);
        missile->SetPosition({aim.x - row.distance, aim.y, aim.z - 0.5f});
        missile->SetTarget(target->GetKey());
        int steps = 0;
        for (int alive = 1; alive != 0 && steps < 50;) {
            const float before = missile->GetPosition().x;
            alive = missile->Segment();
            ++steps;
            if (alive != 0) {
                EXPECT_NEAR(missile->GetPosition().x - before, row.speed, 1e-5f) << "step " << steps;
                EXPECT_EQ(missile->HasHit(), 0) << "step " << steps;
            }
        }
        EXPECT_EQ(steps, row.arrivesIn);
        EXPECT_EQ(missile->HasHit(), 1);
        ExpectNear(missile->GetPosition(), aim, 1e-4f);
    }
}

// A client copy near the ground climbs toward 1 above it, by half of what
// it lacks (at most 1) in a step, measured where it leaves; high enough, and
// always on the server, it flies the straight line. Its step over the
// ground stays the same.
TEST_F(MissileTest, AClientCopyIsLiftedOverTheGroundAndTheServersFliesStraight) {
    client.ground = 2.0f;
    // The client's target aims 1.5 above the ground, 20 ahead.
    CUnit* clientTarget = ClientUnit(500, {40.0f, 10.0f, 2.25f});
    ASSERT_NE(clientTarget, nullptr);
    const struct {
        const char* name;
        float above;
        float after;
    } rows[] = {
        {"0.8 above", 0.8f, 0.9f},
        {"on the ground", 0.0f, 0.5f},
        {"below the ground", -0.7f, 0.5f},
        {"1.5 above, level with the aim", 1.5f, 1.5f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CEffectMissile* copy = MakeMissile(client, EClassId::EffectArrowFigure);
        ASSERT_NE(copy, nullptr);
        copy->SetPosition({20.0f, 10.0f, client.ground + row.above});
        copy->SetTarget(clientTarget->GetKey());
        EXPECT_EQ(copy->Segment(), 1);
        EXPECT_NEAR(copy->GetPosition().z - client.ground, row.after, 1e-5f);
        EXPECT_NEAR(copy->GetPosition().x, 20.0f + kWeaponSpeed, 1e-5f);
        EXPECT_EQ(copy->GetPosition().y, 10.0f);
    }

    CUnit* target = Target({70.0f, 60.0f, 0.0f});
    const CVector3 aim = AimOf(*target);
    CEffectMissile* missile = MakeMissile(world, EClassId::EffectArrowFigure);
    ASSERT_NE(missile, nullptr);
    const CVector3 start{aim.x - 20.0f, aim.y, world.GetSurfaceHeight(aim.x - 20.0f, aim.y) + 0.8f};
    missile->SetPosition(start);
    missile->SetTarget(target->GetKey());
    EXPECT_EQ(missile->Segment(), 1);
    EXPECT_NEAR(missile->GetPosition().z, start.z + (aim.z - start.z) * kWeaponSpeed / 20.0f, 1e-5f);
}

// The shooter's hand is where the missile leaves: a client places a copy
// there while the update still says "launched" and the shooter is known to
// it; any later update places it where the server has it.
TEST_F(MissileTest, TheFirstUpdateAfterLaunchPlacesTheMissileAtTheShootersHand) {
    CUnit* shooter = MakeUnit("townsman", {30.0f, 30.0f, 0.0f});
    CUnit* target = Target({40.0f, 30.0f, 0.0f});
    ASSERT_TRUE(shooter && target);
    ASSERT_NE(ClientUnit(shooter->GetKey(), {30.0f, 30.0f, 0.0f}), nullptr);
    const CVector3 hand{30.0f, 30.0f, 1.25f};
    const CVector3 sent{30.5f, 30.0f, 2.0f};
    const struct {
        const char* name;
        EClassId kind;
        bool knownShooter;
    } rows[] = {
        {"a weapon's", EClassId::EffectArrowFigure, true},
        {"a spell's", EClassId::EffectArrow, true},
        {"a shooter the client does not know", EClassId::EffectArrowFigure, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CEffectMissile* missile = MakeMissile(world, row.kind);
        ASSERT_NE(missile, nullptr);
        missile->SetPosition(sent);
        missile->SetTarget(target->GetKey());
        missile->SetLaunched();
        const int32_t launcher = row.knownShooter ? shooter->GetKey() : 999999;
        if (auto* figure = dynamic_cast<CEffectArrowFigure*>(missile))
            figure->SetLauncher(launcher);
        else
            dynamic_cast<CEffectArrow&>(*missile).SetLauncher(launcher);
        CEffectMissile* copy = MakeMissile(client, row.kind, missile->GetKey());
        ASSERT_NE(copy, nullptr);

        CMemoryStream enters = Sent(*missile, false);
        ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
        EXPECT_EQ(copy->IsLaunched(), 1);
        ExpectNear(copy->GetPosition(), row.knownShooter ? hand : sent, kPositionTolerance);

        missile->Segment();
        EXPECT_EQ(missile->IsLaunched(), 0) << "a step forgets the launch";
        CMemoryStream moves = Sent(*missile, true);
        ASSERT_EQ(copy->ReadUpdateFromStream(1, moves), 1);
        EXPECT_EQ(copy->IsLaunched(), 0);
        ExpectNear(copy->GetPosition(), missile->GetPosition(), kPositionTolerance);
    }
}

// A target that goes away stops the missile where it is and ends it: the
// spell missile's owner finds the hit flag set, the weapon missile has no
// one to hand its hit to.
TEST_F(MissileTest, AMissileWhoseTargetIsGoneStopsWhereItIsAndEnds) {
    for (const EClassId kind : {EClassId::EffectArrowFigure, EClassId::EffectArrow}) {
        SCOPED_TRACE(static_cast<int>(kind));
        CUnit* target = Target({60.0f, 60.0f, 0.0f});
        ASSERT_NE(target, nullptr);
        const int32_t targetKey = target->GetKey();
        CEffectMissile* missile = MakeMissile(world, kind);
        ASSERT_NE(missile, nullptr);
        missile->SetPosition({50.0f, 60.0f, 1.3f});
        missile->SetTarget(targetKey);
        if (auto* figure = dynamic_cast<CEffectArrowFigure*>(missile))
            figure->SetHitRecord(CHitRecord{});
        world.AddToUpdate(missile);
        world.StepWorld(false);
        world.StepWorld(false);
        ASSERT_EQ(missile->HasHit(), 0);
        const CVector3 before = missile->GetPosition();

        ++missile->refCount; // looked at after the world lets go of it
        world.DeleteObject(targetKey);
        ASSERT_EQ(world.GetObjectByKey(targetKey), nullptr);
        world.StepWorld(false);
        EXPECT_FALSE(world.GetActiveEffects().Contains(missile->GetKey())) << "it ended";
        EXPECT_EQ(missile->HasHit(), 1);
        EXPECT_EQ(missile->IsMoving(), 0);
        ExpectNear(missile->GetPosition(), before, 0.0f);
        missile->Release();
    }
}

// The weapon missile hands its hit to the target when it arrives; a shooter
// that is gone by then strikes as no one, and the hit still lands.
TEST_F(MissileTest, AWeaponMissilesHitLandsOnArrivalEvenWhenItsShooterIsGone) {
    for (const bool shooterStays : {true, false}) {
        SCOPED_TRACE(shooterStays ? "the shooter stays" : "the shooter is gone");
        CUnit* shooter = MakeUnit("townsman", {50.0f, 60.0f, 0.0f});
        CUnit* target = Target({60.0f, 60.0f, 0.0f});
        ASSERT_TRUE(shooter && target);
        auto* missile = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
        ASSERT_NE(missile, nullptr);
        missile->SetPosition({50.0f, 60.0f, 1.3f});
        missile->SetTarget(target->GetKey());
        missile->SetLauncher(shooter->GetKey());
        missile->SetHitRecord(CHitRecord{}); // kills what it hits
        world.AddToUpdate(missile);
        if (!shooterStays)
            world.DeleteObject(shooter->GetKey());
        int ticks = 0;
        while (world.GetActiveEffects().Contains(missile->GetKey()) && ticks < 20) {
            EXPECT_FALSE(target->IsDead()) << "tick " << ticks;
            world.StepWorld(false);
            ++ticks;
        }
        EXPECT_EQ(ticks, 8);
        EXPECT_TRUE(target->IsDead());
    }
}

// ---- Records ------------------------------------------------------------------------------------

// The velocity sent heads for the target's place when the update is made;
// a later change reaches a copy that knows the missile as a change.
TEST_F(MissileTest, AnUpdateCarriesTheSpellMissileAndHeadsForTheTargetsPlaceNow) {
    CUnit* target = Target({60.0f, 60.0f, 0.0f});
    auto* arrow = dynamic_cast<CEffectArrow*>(MakeMissile(world, EClassId::EffectArrow));
    ASSERT_TRUE(target && arrow);
    arrow->SetPosition({50.0f, 60.0f, 1.3f});
    arrow->SetTarget(target->GetKey());
    arrow->SetLauncher(41);
    arrow->soundName = "magic\\Firearrow\\circle.wav";
    arrow->lightColour = {1.0f, 0.5f, 0.0f};
    arrow->lightRadius = 6.0f;
    arrow->particleKind = 8209;
    arrow->particleScale = 1.5f;
    PlaceUnit(target, {60.0f, 70.0f, 0.0f}); // moved since the missile's last step
    auto* copy = dynamic_cast<CEffectArrow*>(MakeMissile(client, EClassId::EffectArrow, arrow->GetKey()));
    ASSERT_NE(copy, nullptr);

    CMemoryStream enters = Sent(*arrow, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    EXPECT_EQ(enters.GetPosition(), enters.GetLength());
    EXPECT_EQ(copy->GetTargetKey(), target->GetKey());
    EXPECT_EQ(copy->launcherKey, 41);
    EXPECT_EQ(copy->soundName, "magic\\Firearrow\\circle.wav");
    ExpectNear(copy->lightColour, {1.0f, 0.5f, 0.0f}, 0.0f);
    EXPECT_EQ(copy->lightRadius, 6.0f);
    EXPECT_EQ(copy->particleKind, 8209);
    EXPECT_EQ(copy->particleScale, 1.5f);
    ExpectNear(copy->GetPosition(), {50.0f, 60.0f, 1.3f}, kPositionTolerance);
    const float diagonal = kSpellSpeed / std::sqrt(2.0f);
    ExpectNear(copy->GetVelocity(), {diagonal, diagonal, arrow->GetVelocity().z}, kHalfTolerance);
    EXPECT_NEAR(arrow->GetVelocity().x, diagonal, 1e-6f) << "the server aimed as it encoded";

    arrow->particleScale = 2.5f;
    arrow->lightRadius = 4.0f;
    CMemoryStream changes = Sent(*arrow, true);
    ASSERT_EQ(copy->ReadUpdateFromStream(1, changes), 1);
    EXPECT_EQ(copy->particleScale, 2.5f);
    EXPECT_EQ(copy->lightRadius, 4.0f);
    EXPECT_EQ(copy->soundName, "magic\\Firearrow\\circle.wav") << "kept from the first record";
    EXPECT_EQ(copy->particleKind, 8209);

    // The client's particle manager cannot make this kind: the record fails.
    arrow->particleKind = 9000;
    CMemoryStream broken = Sent(*arrow, true);
    EXPECT_EQ(copy->ReadUpdateFromStream(1, broken), 0);
    EXPECT_EQ(copy->particleKind, 8209);
}

TEST_F(MissileTest, AnUpdateCarriesTheWeaponMissile) {
    CUnit* target = Target({60.0f, 60.0f, 0.0f});
    auto* missile = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
    ASSERT_TRUE(target && missile);
    missile->SetPosition({56.0f, 57.0f, 1.3f});
    missile->SetTarget(target->GetKey());
    missile->SetLauncher(41);
    missile->SetHitRecord(MarkedRecord());
    auto* copy =
        dynamic_cast<CEffectArrowFigure*>(MakeMissile(client, EClassId::EffectArrowFigure, missile->GetKey()));
    ASSERT_NE(copy, nullptr);
    CMemoryStream enters = Sent(*missile, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);
    EXPECT_EQ(enters.GetPosition(), enters.GetLength());
    EXPECT_EQ(copy->GetTargetKey(), target->GetKey());
    EXPECT_EQ(copy->launcherKey, 41);
    ExpectNear(copy->GetPosition(), {56.0f, 57.0f, 1.3f}, kPositionTolerance);
    ExpectNear(copy->GetVelocity(), {0.8f * kWeaponSpeed, 0.6f * kWeaponSpeed, 0.0f}, kHalfTolerance);
    // The hit stays on the server: the copy's record is blank, all zero but
    // a neutral armour factor.
    std::vector<uint8_t> blank(CHitRecord::kRecordSize, 0);
    const float neutral = 1.0f;
    std::memcpy(blank.data() + 40, &neutral, 4);
    EXPECT_EQ(RecordBytes(copy->GetHitRecord()), blank);

    missile->Segment();
    CMemoryStream moves = Sent(*missile, true);
    ASSERT_EQ(copy->ReadUpdateFromStream(1, moves), 1);
    ExpectNear(copy->GetPosition(), missile->GetPosition(), kPositionTolerance);
    EXPECT_EQ(copy->launcherKey, 41);
}

// A weapon missile saved in flight keeps its 60-byte hit record as it is;
// loaded again, it flies on and its hit lands when it arrives.
TEST_F(MissileTest, AWeaponMissileSavedInFlightLandsItsHitAfterLoading) {
    CUnit* shooter = MakeUnit("townsman", {50.0f, 60.0f, 0.0f});
    CUnit* target = Target({60.0f, 60.0f, 0.0f});
    auto* missile = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
    ASSERT_TRUE(shooter && target && missile);
    missile->SetPosition({50.0f, 60.0f, 1.3f});
    missile->SetTarget(target->GetKey());
    missile->SetLauncher(shooter->GetKey());
    missile->SetLaunched();
    // The default record kills what it hits; the carried fields mark it.
    CHitRecord record;
    record.weaponValue = 17;
    record.reserved = {7, 8, 9};
    missile->SetHitRecord(record);
    world.AddToUpdate(missile);
    for (int i = 0; i < 3; ++i)
        world.StepWorld(false);
    ASSERT_TRUE(world.GetActiveEffects().Contains(missile->GetKey()));

    CMemoryStream saved;
    missile->Write(saved);
    const std::vector<uint8_t> bytes = BytesOf(saved);
    ASSERT_EQ(bytes.size(), 101u) << "place, target, shooter, velocity, hit flag, figure, record, launched";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 40, bytes.begin() + 100), RecordBytes(record));
    int32_t figureKey = 0;
    std::memcpy(&figureKey, bytes.data() + 36, 4);
    EXPECT_EQ(figureKey, -1) << "a server's missile has no figure";
    const CVector3 at = missile->GetPosition();
    const CVector3 velocity = missile->GetVelocity();

    // The saved missile goes; the one loaded from its record takes its place.
    world.RemoveFromUpdate(missile->GetKey());
    auto* loaded = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
    ASSERT_NE(loaded, nullptr);
    CMemoryStream load = StreamOf(bytes);
    ASSERT_TRUE(loaded->Read(load));
    EXPECT_EQ(load.GetPosition(), load.GetLength());
    ExpectNear(loaded->GetPosition(), at, 0.0f);
    ExpectNear(loaded->GetVelocity(), velocity, 0.0f);
    EXPECT_EQ(loaded->IsMoving(), 1);
    EXPECT_EQ(loaded->GetTargetKey(), target->GetKey());
    EXPECT_EQ(loaded->launcherKey, shooter->GetKey());
    EXPECT_EQ(RecordBytes(loaded->GetHitRecord()), RecordBytes(record));
    CMemoryStream again;
    loaded->Write(again);
    EXPECT_EQ(BytesOf(again), bytes);

    world.AddToUpdate(loaded);
    for (int tick = 1; tick <= 5; ++tick) {
        EXPECT_FALSE(target->IsDead()) << "tick " << tick;
        world.StepWorld(false);
    }
    EXPECT_TRUE(target->IsDead()) << "5 more steps: 8 in all";
    EXPECT_FALSE(world.GetActiveEffects().Contains(loaded->GetKey()));
}

// The spell missile's record keeps every field; one saved before the
// launcher was kept is read without it.
TEST_F(MissileTest, ASpellMissilesSavedRecordRoundTripsAndOlderOnesLackTheLauncher) {
    auto* arrow = dynamic_cast<CEffectArrow*>(MakeMissile(world, EClassId::EffectArrow));
    ASSERT_NE(arrow, nullptr);
    arrow->SetPosition({12.5f, -3.25f, 4.0f});
    arrow->SetTarget(77);
    arrow->SetVelocity({0.5f, 0.25f, 0.0f});
    arrow->hit = 1;
    arrow->soundName = "magic\\AcidRay\\loop.wav";
    arrow->lightColour = {0.25f, 1.0f, 0.5f};
    arrow->lightRadius = 6.5f;
    arrow->particleKind = 8210;
    arrow->particleScale = 1.75f;
    arrow->SetLauncher(9);
    arrow->SetLaunched();
    CMemoryStream saved;
    arrow->Write(saved);
    const std::vector<uint8_t> bytes = BytesOf(saved);
    const size_t nameEnd = 32 + arrow->soundName.size() + 1;
    ASSERT_EQ(bytes.size(), nameEnd + 12 + 4 + 4 + 4 + 4 + 1);

    const struct {
        const char* name;
        int32_t version;
        size_t cut;
        int32_t launcher;
        uint8_t launched;
    } rows[] = {
        {"today's record", CStream::kCurrentVersion, 0, 9, 1},
        {"version 67, the first with the launcher", 67, 0, 9, 1},
        {"version 66", 66, 5, -1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* loaded = dynamic_cast<CEffectArrow*>(MakeMissile(world, EClassId::EffectArrow));
        ASSERT_NE(loaded, nullptr);
        CMemoryStream load = StreamOf(std::vector<uint8_t>(bytes.begin(), bytes.end() - row.cut));
        load.dataVersion = row.version;
        ASSERT_TRUE(loaded->Read(load));
        EXPECT_EQ(load.GetPosition(), load.GetLength());
        ExpectNear(loaded->GetPosition(), {12.5f, -3.25f, 4.0f}, 0.0f);
        EXPECT_EQ(loaded->GetTargetKey(), 77);
        ExpectNear(loaded->GetVelocity(), {0.5f, 0.25f, 0.0f}, 0.0f);
        EXPECT_EQ(loaded->IsMoving(), 1);
        EXPECT_EQ(loaded->HasHit(), 1);
        EXPECT_EQ(loaded->soundName, "magic\\AcidRay\\loop.wav");
        ExpectNear(loaded->lightColour, {0.25f, 1.0f, 0.5f}, 0.0f);
        EXPECT_EQ(loaded->lightRadius, 6.5f);
        EXPECT_EQ(loaded->particleKind, 8210);
        EXPECT_EQ(loaded->particleScale, 1.75f);
        EXPECT_EQ(loaded->launcherKey, row.launcher);
        EXPECT_EQ(loaded->IsLaunched(), row.launched);
    }
}

// A record the reader cannot use changes nothing of the missile it was read into.
TEST_F(MissileTest, ASavedMissileRecordThatCannotBeUsedIsRefused) {
    auto* arrow = dynamic_cast<CEffectArrow*>(MakeMissile(world, EClassId::EffectArrow));
    auto* figure = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
    ASSERT_TRUE(arrow && figure);
    arrow->SetTarget(77);
    arrow->soundName = "a.wav";
    arrow->particleKind = 8210;
    figure->SetTarget(78);
    CMemoryStream arrowSaved;
    arrow->Write(arrowSaved);
    CMemoryStream figureSaved;
    figure->Write(figureSaved);
    const std::vector<uint8_t> arrowBytes = BytesOf(arrowSaved);
    const std::vector<uint8_t> figureBytes = BytesOf(figureSaved);
    std::vector<uint8_t> badKind = arrowBytes;
    const int32_t unmakeable = 9000;
    std::memcpy(badKind.data() + 32 + 6 + 16, &unmakeable, 4);

    const struct {
        const char* name;
        EClassId kind;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"a spell missile of a particle kind no client can make", EClassId::EffectArrow, badKind},
        {"a spell missile cut short", EClassId::EffectArrow,
         std::vector<uint8_t>(arrowBytes.begin(), arrowBytes.end() - 1)},
        {"a weapon missile cut inside its hit record", EClassId::EffectArrowFigure,
         std::vector<uint8_t>(figureBytes.begin(), figureBytes.begin() + 70)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CEffectMissile* loaded = MakeMissile(world, row.kind);
        ASSERT_NE(loaded, nullptr);
        loaded->SetTarget(5);
        CMemoryStream load = StreamOf(row.bytes);
        EXPECT_FALSE(loaded->Read(load));
        EXPECT_EQ(loaded->GetTargetKey(), 5);
        EXPECT_EQ(loaded->GetPosition().x, 0.0f);
    }
}

// ---- What a client copy shows ---------------------------------------------------------------------

// The spell missile's copy plays its flight sound looping and shows its
// emitter and a moving light made from its own fields; the parts follow it
// as it flies, and its reset stops the sound and lets emitter and light go.
TEST_F(MissileTest, ASpellMissilesCopyPlaysItsSoundLoopingAndTakesItsPartsAlong) {
    CUnit* target = Target({60.0f, 60.0f, 0.0f});
    auto* arrow = dynamic_cast<CEffectArrow*>(MakeMissile(world, EClassId::EffectArrow));
    ASSERT_TRUE(target && arrow);
    ASSERT_NE(ClientUnit(target->GetKey(), target->localPosition), nullptr);
    arrow->SetPosition({50.0f, 60.0f, 1.5f});
    arrow->SetTarget(target->GetKey());
    arrow->soundName = "magic\\Firearrow\\circle.wav";
    arrow->lightColour = {1.0f, 0.5f, 0.0f};
    arrow->lightRadius = 6.0f;
    arrow->particleKind = 8209;
    arrow->particleScale = 1.5f;
    auto* copy = dynamic_cast<CEffectArrow*>(MakeMissile(client, EClassId::EffectArrow, arrow->GetKey()));
    ASSERT_NE(copy, nullptr);
    CMemoryStream enters = Sent(*arrow, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);

    ASSERT_EQ(sounds.played.size(), 1u);
    const CRecordingSoundManager::SPlayed& played = sounds.played.front();
    EXPECT_EQ(played.sampleName, "magic\\Firearrow\\circle.wav");
    EXPECT_TRUE(played.positional);
    EXPECT_EQ(played.minRadius, 0.0f);
    EXPECT_EQ(played.maxRadius, 30.0f);
    ExpectNear(played.position, copy->GetPosition(), 0.0f);
    EXPECT_EQ(copy->soundPart.loop, 1);
    EXPECT_EQ(copy->particlePart.particleKind, 8209);
    EXPECT_EQ(copy->particlePart.scale, 1.5f);
    ExpectNear(copy->lightPart.colour, {1.0f, 0.5f, 0.0f}, 0.0f);
    EXPECT_EQ(copy->lightPart.radius, 6.0f);
    EXPECT_EQ(copy->lightPart.lightFlags, 0x840);
    EXPECT_EQ(copy->lightPart.IsMoving(), 1) << "a moving light";
    EXPECT_EQ(copy->lightPart.GetKey(), -1) << "the parts are no manager's";
    ASSERT_EQ(client.presenter.emitters.size(), 1u);
    const SRecordedEmitter& emitter = *client.presenter.emitters.front();
    EXPECT_EQ(emitter.kind, 8209);
    ASSERT_EQ(client.presenter.lights.size(), 1u);
    const SRecordedLight& light = *client.presenter.lights.front();
    ExpectNear(light.colour, {1.0f, 0.5f, 0.0f}, 0.0f);
    EXPECT_EQ(light.range, 6.0f);
    EXPECT_EQ(light.flags & 0x840u, 0x840u);

    for (int i = 0; i < 3; ++i)
        copy->Segment();
    EXPECT_GT(copy->GetPosition().x, 51.0f);
    for (const CEffect* part : {static_cast<const CEffect*>(&copy->particlePart),
                                static_cast<const CEffect*>(&copy->lightPart),
                                static_cast<const CEffect*>(&copy->soundPart)})
        ExpectNear(part->GetPosition(), copy->GetPosition(), 0.0f);
    EXPECT_EQ(sounds.played.size(), 1u) << "moved, not started again";
    ExpectNear(emitter.position, copy->GetPosition(), 0.0f);
    ExpectNear(light.position, copy->GetPosition(), 1e-5f);
    EXPECT_EQ(client.presenter.emitters.size(), 1u);
    EXPECT_EQ(client.presenter.lights.size(), 1u);

    copy->Reset();
    EXPECT_EQ(sounds.stopped, std::vector<int32_t>{played.handle});
    EXPECT_EQ(copy->soundPart.GetSoundName(), "");
    EXPECT_EQ(copy->particlePart.particleKind, 0);
    EXPECT_TRUE(emitter.stopped);
    EXPECT_TRUE(emitter.Released());
    EXPECT_EQ(light.releases, 1);
}

// The weapon missile's copy shows a figure that follows it through the
// client world and faces along its flight, until its reset removes it.
TEST_F(MissileTest, AWeaponMissilesFigureFollowsItsCopyAndFacesItsFlight) {
    CUnit* target = Target({40.0f, 30.0f, 0.0f});
    auto* missile = dynamic_cast<CEffectArrowFigure*>(MakeMissile(world, EClassId::EffectArrowFigure));
    ASSERT_TRUE(target && missile);
    ASSERT_NE(ClientUnit(target->GetKey(), target->localPosition), nullptr);
    missile->SetPosition({30.0f, 20.0f, 1.5f});
    missile->SetTarget(target->GetKey());
    auto* copy =
        dynamic_cast<CEffectArrowFigure*>(MakeMissile(client, EClassId::EffectArrowFigure, missile->GetKey()));
    ASSERT_NE(copy, nullptr);
    CMemoryStream enters = Sent(*missile, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, enters), 1);

    ASSERT_EQ(client.presenter.figures.size(), 1u);
    const CRecordingEffectPresenter::SFigure& made = client.presenter.figures.front();
    EXPECT_EQ(made.model, "efar1");
    EXPECT_EQ(made.texture, "arrow01");
    ExpectNear(made.position, copy->GetPosition(), 0.0f);
    EXPECT_EQ(copy->GetFigureKey(), made.key);
    EXPECT_LT(made.key, 0) << "a client-only key";
    CMapObject* figure = client.FindObject(made.key);
    ASSERT_NE(figure, nullptr);

    for (int i = 0; i < 3; ++i) {
        copy->Segment();
        ExpectNear(figure->localPosition, copy->GetPosition(), 0.0f);
    }
    const float side = 1.0f / std::sqrt(2.0f);
    ExpectNear(figure->GetHeading(), {side, side, 0.0f}, 1e-4f);

    copy->Reset();
    EXPECT_EQ(client.presenter.removedFigures, std::vector<int32_t>{made.key});
    EXPECT_EQ(client.FindObject(made.key), nullptr);
    EXPECT_EQ(copy->GetFigureKey(), -1);
}

// ---- Through the link ---------------------------------------------------------------------------

class MissileLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LogInLocally(client, server));
        std::vector<CPlayer*> players = server.CollectPlayers();
        ASSERT_FALSE(players.empty());
        players.front()->GetServerEnd()->SetLinkState(CPlayerServer::kStateInZone);
        players.front()->GetServerEnd()->viewPoint = {0.0f, 0.0f, 0.0f};
        players.front()->notificationFlags = 0;
        server.zoneLive = 1;
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }
    void Tick() {
        server.Segment();
        client.Segment();
    }

    CWorldServer server;
    CMissileClientWorld client;
};

// The player's client makes the figure when the missile comes into its view
// and removes it when record 82 takes the missile away after it landed.
TEST_F(MissileLinkTest, AWeaponMissilesFigureComesWithRecord80AndGoesWithRecord82) {
    auto* stone = dynamic_cast<CMapObject*>(
        server.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStoneKind, -1));
    ASSERT_NE(stone, nullptr);
    stone->localPosition = {10.0f, 5.0f, 0.0f};
    stone->worldPosition = stone->localPosition;
    auto* missile = dynamic_cast<CEffectArrowFigure*>(MakeMissile(server, EClassId::EffectArrowFigure));
    ASSERT_NE(missile, nullptr);
    missile->SetPosition({0.0f, 5.0f, 1.0f});
    missile->SetTarget(stone->GetKey());
    server.AddToUpdate(missile);
    const int32_t key = missile->GetKey();

    Tick();
    ASSERT_NE(client.GetOwnPlayer()->GetLink(), nullptr) << "the records were read";
    auto* copy = dynamic_cast<CEffectArrowFigure*>(client.GetOwnPlayer()->FindShownEffect(key));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(client.presenter.figures.size(), 1u);
    EXPECT_EQ(client.presenter.figures.front().model, "efar1");
    EXPECT_EQ(client.presenter.figures.front().texture, "arrow01");
    const int32_t figureKey = client.presenter.figures.front().key;
    EXPECT_NE(client.FindObject(figureKey), nullptr);

    int ticks = 1;
    for (; server.GetActiveEffects().Contains(key) && ticks < 20; ++ticks) {
        EXPECT_TRUE(client.presenter.removedFigures.empty()) << "tick " << ticks;
        Tick();
    }
    EXPECT_EQ(ticks, 8) << "landed in its 8th step";
    EXPECT_EQ(client.GetOwnPlayer()->FindShownEffect(key), nullptr) << "record 82 came";
    EXPECT_EQ(client.presenter.removedFigures, std::vector<int32_t>{figureKey});
    EXPECT_EQ(client.FindObject(figureKey), nullptr);
    EXPECT_EQ(client.presenter.figures.size(), 1u);
}
