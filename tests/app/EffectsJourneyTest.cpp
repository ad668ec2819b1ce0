// The demo zone through the game's own loop. A spell: in a new game Aldren
// is told to cast his fire arrow at the nearest wolf, as the battle screen's
// order would. The arrow flies on both worlds: the client's copy carries its
// trail and its orange light while in flight, and the wolf is hurt once it
// lands. The zone's script: its wolf quest is in the quest log. The pictures
// of both are kept for people to look at.

#include "tests/app/JourneyHarness.h"

#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "items/EffectArrow.h"
#include "items/EffectManager.h"
#include "items/Spell.h"
#include "rules/UnitServer.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kFireArrowKind = 0;
constexpr int kCastFrames = 400;
constexpr int kFlightFrames = 200;

class EffectsJourneyTest : public JourneyTest {
protected:
    // The living wolf nearest the unit, or null.
    static CUnit* NearestWolf(const CUnit& from) {
        std::vector<CUnit*> units;
        GetWorldServer().CollectUnits(units);
        CUnit* nearest = nullptr;
        float best = 0.0f;
        for (CUnit* unit : units) {
            if (unit->IsDead() || unit->GetName().find("wolf") == std::string::npos)
                continue;
            const float distance = CVector3::GroundDistanceSquared(unit->localPosition, from.localPosition);
            if (!nearest || distance < best) {
                nearest = unit;
                best = distance;
            }
        }
        return nearest;
    }

    // The spell slot holding a spell of the kind, or -1.
    static int32_t SlotOf(const CUnitServer& half, int32_t spellKind) {
        for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot)
            if (const CSpell* spell = half.GetSpellRecord(slot); spell && spell->GetSpellKind() == spellKind)
                return slot;
        return -1;
    }
};

TEST_F(EffectsJourneyTest, AldrensFireArrowFliesWithItsTrailAndLightAndBurnsTheWolf) {
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil([] { return ClientSettled() && PartyOnScreen(); }, kLoadFrames, "the party on the screen"));
    const std::vector<int32_t> keys = PartyKeys();
    ASSERT_FALSE(keys.empty());
    CUnit* aldren = nullptr;
    for (const int32_t key : keys)
        if (CUnit* member = ServerUnit(key); member && member->GetName() == "Aldren")
            aldren = member;
    ASSERT_NE(aldren, nullptr) << "Aldren is in the party";
    CUnitServer* half = CUnitServer::ServerHalf(aldren);
    ASSERT_NE(half, nullptr);
    const int32_t slot = SlotOf(*half, kFireArrowKind);
    ASSERT_GE(slot, 0) << "Aldren knows the fire arrow";
    CUnit* wolf = NearestWolf(*aldren);
    ASSERT_NE(wolf, nullptr);
    const int32_t wolfKey = wolf->GetKey();
    const float health = wolf->GetServerSpecific()->vitals.health;

    CEffectManager& serverEffects = *GetWorldServer().GetEffectManager();
    const int32_t lastBefore = serverEffects.GetLastKey();
    ASSERT_TRUE(half->CastSpellAtUnit(slot, wolf, 1));

    // The cast lets the arrow go: one of the server's new effects, whose copy the client shows.
    CEffectArrow* copy = nullptr;
    ASSERT_TRUE(RunUntil(
        [&] {
            for (int32_t key = lastBefore + 1; key <= serverEffects.GetLastKey() && copy == nullptr; ++key)
                copy = dynamic_cast<CEffectArrow*>(GetWorldClient().GetEffectManager()->FindInstant(key));
            return copy != nullptr && copy->particlePart.particleKind != 0;
        },
        kCastFrames, "the fire arrow's copy on the client"));
    EXPECT_EQ(copy->particlePart.particleKind, 8209) << "the fire arrow's smoke trail";
    EXPECT_GT(copy->lightPart.radius, 0.0f) << "it carries a light";
    EXPECT_GT(copy->lightPart.colour.x, copy->lightPart.colour.z) << "a warm light";
    GetWorldClient().CenterCamera(copy->GetPosition());
    EXPECT_NE(TakePicture("fire_arrow"), nullptr);

    ASSERT_TRUE(RunUntil(
        [&] {
            CUnit* target = ServerUnit(wolfKey);
            return target == nullptr || target->IsDead() != 0 || target->GetServerSpecific()->vitals.health < health;
        },
        kFlightFrames, "the wolf hurt by the arrow"));
}

} // namespace

namespace {

// The zone's script through the same loop: the party comes in, the script
// gives the wolves' quest, and the quest log opened by its key lists it
// (its picture is kept for people to look at).
TEST_F(EffectsJourneyTest, TheZoneScriptsWolfQuestShowsInTheQuestLog) {
    constexpr uint8_t kObjectivesAction = 4;
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil([] { return ClientSettled() && PartyOnScreen(); }, kLoadFrames, "the party on the screen"));
    ASSERT_TRUE(RunUntil([] { return CWorldAccess::GetPartyValue("q.gz1g.demo_wolves") == 1.0f; }, kLoadFrames,
                         "the wolves' quest in the party's values"));
    const std::optional<uint32_t> key = KeyOf(kObjectivesAction);
    ASSERT_TRUE(key.has_value());
    Press(*key);
    // The first time the log opens, its tutorial page comes over it; Esc closes the page.
    if (RunUntil([] { return TopScreenName().find("TutorialScreen") != std::string::npos; }, 20, "")) {
        constexpr uint32_t kScanEscape = 0x01;
        Press(kScanEscape);
    }
    ASSERT_TRUE(
        RunUntil([] { return TopScreenName().find("bjectives") != std::string::npos; }, 20, "the quest log on top"))
        << TopScreenName();
    EXPECT_NE(TakePicture("quest_log"), nullptr);
}

} // namespace

namespace {

// The gate torch burns on the client: its companion made the campfire's
// flame atop the post, and the flame keeps sprites alive.
TEST_F(EffectsJourneyTest, TheGateTorchBurnsAndSmokesOnTheClient) {
    ASSERT_TRUE(StartNewGame());
    ASSERT_TRUE(RunUntil([] { return ClientSettled() && PartyOnScreen(); }, kLoadFrames, "the party on the screen"));
    CParticleManager* particles = GetWorldClient().GetParticles();
    ASSERT_NE(particles, nullptr);
    const auto flame = [particles]() -> CParticle* {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(particles); object; object = walk.Next()) {
            auto* effect = static_cast<CParticle*>(object);
            const CVector3 at = effect->GetWorldPosition();
            if (effect->GetKind() == 8193 && std::fabs(at.x - 40.0f) < 0.01f && std::fabs(at.y - 60.0f) < 0.01f)
                return effect;
        }
        return nullptr;
    };
    ASSERT_TRUE(RunUntil([&] { return flame() != nullptr; }, 40, "the torch's flame"));
    EXPECT_GT(flame()->GetWorldPosition().z, 1.5f) << "atop its post";
    for (int frame = 0; frame < 30; ++frame)
        ASSERT_TRUE(Frame());
    EXPECT_GT(flame()->GetSpriteCount(), 10);
    EXPECT_NE(TakePicture("gate_torch"), nullptr);
}

} // namespace
