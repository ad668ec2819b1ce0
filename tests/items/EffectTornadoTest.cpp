// The tornado: its launch, its life and the hits it deals on the server, its
// update and saved state, and what its client copy shows and plays.

#include "items/EffectTornado.h"

#include "client/WorldClient.h"
#include "items/EffectManager.h"
#include "net/MemoryStream.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tests/support/RecordingPositionalSounds.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

class EffectTornadoTest : public UnitServerTest {
protected:
    CEffectTornado* Make(CWorld& in, int32_t key = -1) {
        auto* made = dynamic_cast<CEffectTornado*>(
            in.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(EClassId::EffectTornado), key));
        EXPECT_NE(made, nullptr);
        return made;
    }
    // What a copy reads of the effect's state now: all of it (a new copy) or
    // the change since the last record (a copy that knows the effect).
    static CMemoryStream Sent(CEffect& effect, bool againstB) {
        effect.WriteUpdateForSend();
        const CPacketStream& output = againstB ? effect.GetDeltaStream().output2 : effect.GetDeltaStream().output1;
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return record;
    }
    // The hits a unit took since `from` with no attacker, 5 points at the
    // body: every hit is logged, landed or not.
    static int32_t HitsSince(const CLogCapture& log, size_t from, const CUnit* unit) {
        const std::string line = "Unit " + std::to_string(unit->GetKey()) + " was attacked by xz skill=";
        int32_t hits = 0;
        for (size_t i = from; i < log.received.size(); ++i)
            if (log.received[i].starts_with(line) && log.received[i].find(" damage=5 destHL=Body") != std::string::npos)
                ++hits;
        return hits;
    }
};

// A client world that shows and plays through recorders.
class CTornadoClient : public CWorldClient {
public:
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }
    CPositionalSoundPlayer* GetPositionalSoundPlayer() override { return &sounds; }

    CRecordingEffectPresenter presenter;
    CRecordingPositionalSounds sounds;
};

} // namespace

// 100 units at 0.1 a tick: 1000 ticks remain, so it lives 1001 steps; the
// units of a player that it passes are hit every 8 ticks while more than 20
// remain, and units of no player never.
TEST_F(EffectTornadoTest, ATornadoLivesItsTicksAndHitsThePlayersUnitsEveryEighthTick) {
    CUnit* hero = MakeUnit("townsman", {10.0f, 60.0f, 0.0f});
    CUnit* stray = MakeUnit("townsman", {10.0f, 60.0f, 0.0f});
    ASSERT_TRUE(hero && stray);
    // Protected: every hit is still taken (and logged) but none hurts.
    GivePlayer(hero, 1)->godMode = 1;
    CEffectTornado* tornado = Make(world);
    tornado->Launch({10.0f, 60.0f, 0.0f}, {110.0f, 60.0f, 0.0f}, 0.1f);
    ASSERT_EQ(tornado->remainingTicks, 1000);

    CLogCapture log;
    SetLogFilter(LogCategoryAi);
    std::vector<int32_t> hitAt;
    int32_t steps = 0;
    for (int32_t alive = 1; alive != 0 && steps < 2000; ++steps) {
        // Both units keep in the whirl's path.
        PlaceUnit(hero, tornado->GetPosition());
        PlaceUnit(stray, CVector3::Add(tornado->GetPosition(), {1.0f, 0.0f, 0.0f}));
        const int32_t remaining = tornado->remainingTicks;
        const size_t before = log.received.size();
        alive = tornado->Segment();
        const int32_t hits = HitsSince(log, before, hero);
        ASSERT_LE(hits, 1) << "at " << remaining;
        if (hits == 1)
            hitAt.push_back(remaining);
        ASSERT_EQ(HitsSince(log, before, stray), 0) << "at " << remaining;
    }
    EXPECT_EQ(steps, 1001);
    std::vector<int32_t> expected;
    for (int32_t remaining = 1000; remaining > 20; remaining -= 8)
        expected.push_back(remaining);
    EXPECT_EQ(hitAt, expected);
    EXPECT_EQ(expected.back(), 24);
    EXPECT_NEAR(tornado->GetPosition().x, 110.1f, 0.01f) << "it moved every step";
}

// The drawn speed lies in [0.096, 0.144); the path is crossed in whole ticks
// at that speed; a path of no length leaves a still tornado of one step.
TEST_F(EffectTornadoTest, ALaunchCrossesItsPathAtADrawnSpeed) {
    struct SRow {
        const char* what;
        CVector3 from;
        CVector3 to;
    };
    const SRow rows[] = {
        {"east", {10.0f, 10.0f, 0.0f}, {60.0f, 10.0f, 0.0f}},
        {"diagonal", {80.0f, 80.0f, 0.0f}, {30.0f, 40.0f, 0.0f}},
        {"rising", {20.0f, 20.0f, 0.0f}, {20.0f, 50.0f, 40.0f}},
    };
    world.tickCounter = 345;
    for (const SRow& row : rows) {
        for (int draw = 0; draw < 20; ++draw) {
            CEffectTornado* tornado = Make(world);
            tornado->Launch(row.from, row.to);
            const CVector3 path = CVector3::Subtract(row.to, row.from);
            const float speed = tornado->GetVelocity().Length();
            EXPECT_GE(speed, 0.096f) << row.what;
            EXPECT_LT(speed, 0.144f) << row.what;
            EXPECT_NEAR(CVector3::Dot(tornado->GetVelocity(), path), speed * path.Length(), 1e-3f) << row.what;
            EXPECT_NEAR(static_cast<float>(tornado->remainingTicks) * speed, path.Length(), speed / 2.0f) << row.what;
            EXPECT_EQ(tornado->GetPosition().x, row.from.x) << row.what;
            EXPECT_EQ(tornado->startTick, 345) << row.what;
            EXPECT_EQ(tornado->IsMoving(), 1) << row.what;
            EXPECT_NE(tornado->flags & CEffect::kFlagChanged, 0u) << row.what;
            world.GetEffectManager()->ReleaseInstance(tornado);
        }
    }
    CEffectTornado* still = Make(world);
    still->Launch({5.0f, 5.0f, 0.0f}, {5.0f, 5.0f, 0.0f});
    EXPECT_EQ(still->remainingTicks, 0);
    EXPECT_EQ(still->IsMoving(), 0);
    EXPECT_EQ(still->Segment(), 0);
}

// Saved mid-way and loaded into another world's effect manager, it goes on
// along its velocity and ends when the original would.
TEST_F(EffectTornadoTest, ATornadoLoadedFromASaveMovesOn) {
    CEffectTornado* original = Make(world);
    world.tickCounter = 70;
    original->Launch({10.0f, 10.0f, 0.0f}, {40.0f, 50.0f, 0.0f}, 0.125f);
    for (int i = 0; i < 37; ++i)
        ASSERT_EQ(original->Segment(), 1);
    CEffectManager& effects = *world.GetEffectManager();
    CMemoryStream saved;
    effects.Write(saved);
    effects.WriteStates(saved);

    CUnitTestWorld other;
    other.Create();
    saved.Seek(0);
    ASSERT_TRUE(other.GetEffectManager()->Read(saved)) << other.GetEffectManager()->GetReadError();
    ASSERT_TRUE(other.GetEffectManager()->ReadStates(saved)) << other.GetEffectManager()->GetReadError();
    auto* loaded = dynamic_cast<CEffectTornado*>(other.GetEffectManager()->FindInstant(original->GetKey()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->startTick, 70);
    EXPECT_EQ(loaded->remainingTicks, original->remainingTicks);
    EXPECT_EQ(loaded->IsMoving(), 1);
    int32_t steps = 0;
    while (original->Segment() != 0) {
        ASSERT_EQ(loaded->Segment(), 1);
        EXPECT_EQ(loaded->GetPosition().x, original->GetPosition().x);
        EXPECT_EQ(loaded->GetPosition().y, original->GetPosition().y);
        ++steps;
    }
    EXPECT_EQ(loaded->Segment(), 0);
    EXPECT_EQ(steps, 400 - 37);
    other.Destroy();
}

TEST_F(EffectTornadoTest, ASavedStateCutShortOrNotFiniteIsRefused) {
    CEffectTornado* original = Make(world);
    original->Launch({10.0f, 10.0f, 0.0f}, {40.0f, 50.0f, 0.0f}, 0.125f);
    CMemoryStream good;
    original->Write(good);
    const std::vector<uint8_t> bytes = BytesOf(good);
    ASSERT_EQ(bytes.size(), 32u);

    struct SRow {
        const char* what;
        std::vector<uint8_t> data;
    };
    std::vector<SRow> rows;
    rows.push_back({"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1)});
    for (const size_t at : {size_t{0}, size_t{16}}) {
        std::vector<uint8_t> broken = bytes;
        const float nan = std::nanf("");
        std::memcpy(broken.data() + at, &nan, 4);
        rows.push_back({at == 0 ? "position not a number" : "velocity not a number", broken});
    }
    for (const SRow& row : rows) {
        CEffectTornado* copy = Make(world);
        CMemoryStream stream;
        stream.Write(row.data.data(), static_cast<int32_t>(row.data.size()));
        stream.Seek(0);
        EXPECT_FALSE(copy->Read(stream)) << row.what;
        EXPECT_EQ(copy->remainingTicks, 0) << row.what;
        EXPECT_EQ(copy->IsMoving(), 0) << row.what;
    }
}

// The client copy: a whirl warmed up for the ticks it missed and a looping
// wind where the tornado stands, both moving with it; the whirl winds down
// 110 ticks before the end; the copy's end stops both at once.
TEST_F(EffectTornadoTest, TheClientShowsAWindingWhirlWithItsWind) {
    CTornadoClient client;
    client.Create();
    CEffectTornado* original = Make(world);
    original->Launch({20.0f, 30.0f, 1.0f}, {20.0f, 60.0f, 1.0f}, 0.125f);
    ASSERT_EQ(original->remainingTicks, 240);
    client.tickCounter = 1100;

    CEffectTornado* copy = Make(client, original->GetKey());
    CMemoryStream record = Sent(*original, false);
    ASSERT_EQ(copy->ReadUpdateFromStream(0, record), 1);
    EXPECT_EQ(copy->remainingTicks, 240);
    EXPECT_EQ(copy->GetPosition().y, 30.0f) << "the position travels unquantised";

    SRecordedEmitter* whirl = client.presenter.LastEmitter();
    ASSERT_NE(whirl, nullptr);
    EXPECT_EQ(whirl->kind, 8202);
    EXPECT_EQ(whirl->position.y, 30.0f);
    EXPECT_EQ(whirl->sizeFactor, 1.0f);
    // The copy has no start tick of its own: it has run the client's whole count, warmed up 29 times.
    EXPECT_EQ(whirl->advances, 29);
    ASSERT_EQ(client.sounds.sounds.size(), 1u);
    const CRecordingPositionalSounds::SSound& wind = client.sounds.sounds[0];
    EXPECT_EQ(wind.name, "nature\\tornado\\circle.wav");
    EXPECT_TRUE(wind.loop);
    EXPECT_EQ(wind.minRadius, 10.0f);
    EXPECT_EQ(wind.maxRadius, 40.0f);
    EXPECT_EQ(wind.position.y, 30.0f);

    // Stepping on the client: whirl and wind go along; no hits on a client.
    for (int i = 0; i < 240 - 110; ++i)
        copy->Segment();
    EXPECT_EQ(whirl->stops, 0) << "still 111 remain";
    EXPECT_NEAR(whirl->position.y, 30.0f + 130.0f * 0.125f, 1e-3f);
    EXPECT_EQ(wind.moves.size(), 130u);
    EXPECT_EQ(wind.moves.back().y, whirl->position.y);
    copy->Segment();
    EXPECT_EQ(whirl->stops, 1) << "110 remain: it winds down";

    // A later record changes nothing of what the copy holds.
    CMemoryStream later = Sent(*original, true);
    ASSERT_EQ(copy->ReadUpdateFromStream(1, later), 1);
    EXPECT_EQ(client.presenter.emitters.size(), 1u);
    EXPECT_EQ(client.sounds.sounds.size(), 1u);

    client.GetEffectManager()->ReleaseInstance(copy);
    EXPECT_TRUE(whirl->stoppedAtOnce);
    EXPECT_EQ(whirl->holds, 0);
    EXPECT_TRUE(client.sounds.sounds[0].stopped);
    client.Destroy();
}

// How many times a fresh copy warms its whirl up: once for each tick it
// missed but the first, at most 29.
TEST_F(EffectTornadoTest, AFreshWhirlIsWarmedUpForTheTicksItMissed) {
    struct SRow {
        int32_t missed;
        int32_t advanced;
    };
    const SRow rows[] = {{-5, 0}, {0, 0}, {1, 0}, {2, 1}, {30, 29}, {31, 29}, {5000, 29}};
    CTornadoClient client;
    client.Create();
    for (const SRow& row : rows) {
        CEffectTornado* copy = Make(client);
        copy->startTick = 100;
        client.tickCounter = 100 + row.missed;
        copy->Start(0);
        ASSERT_NE(client.presenter.LastEmitter(), nullptr);
        EXPECT_EQ(client.presenter.LastEmitter()->advances, row.advanced) << row.missed;
        client.GetEffectManager()->ReleaseInstance(copy);
    }
    client.Destroy();
}

// A record from a peer whose position or velocity is no number is refused:
// it would reach the whirl and the wind.
TEST_F(EffectTornadoTest, AnUpdateThatIsNoPlaceIsRefused) {
    CTornadoClient client;
    client.Create();
    for (const bool badVelocity : {false, true}) {
        CEffectTornado* original = Make(world);
        original->Launch({20.0f, 30.0f, 1.0f}, {20.0f, 60.0f, 1.0f}, 0.125f);
        const float nan = std::nanf("");
        if (badVelocity)
            original->SetVelocity({0.0f, nan, 0.0f});
        else
            original->SetPosition({nan, 30.0f, 1.0f});
        CEffectTornado* copy = Make(client, original->GetKey());
        CMemoryStream record = Sent(*original, false);
        EXPECT_EQ(copy->ReadUpdateFromStream(0, record), 0) << badVelocity;
        EXPECT_TRUE(client.presenter.emitters.empty()) << badVelocity;
        EXPECT_TRUE(client.sounds.sounds.empty()) << badVelocity;
        client.GetEffectManager()->ReleaseInstance(copy);
    }
    client.Destroy();
}
