// The effect commands as the server world runs them: texts compiled into
// its world script make the world's own effects through its effect manager
// and update map; ids are read from the script's floats as each command
// wants; the storm's and the trap's world scripts leave their effects.

#include "script/Script.h"

#include "items/EffectLightning.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "server/WorldAccess.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Tests run against the one script the world owns, so records left by one Run are still there for
// the next. They check two sides: the script's records, which carry the ids, and the world's
// active effects, which hold the objects.
class ScriptFxWorldTest : public UnitServerTest {
protected:
    CScript& Script() { return world.GetWorldScript(); }
    // Compiles the text into the world script and runs its first calls.
    void Run(const std::string& text) {
        ASSERT_TRUE(Compiles(Script(), text)) << text;
        Script().Segment();
    }
    // Follows a record's holder by key into the active effects, so a non-null answer proves that
    // the effect is in the world and of the asked type. An empty holder, a missing key and another
    // type all give null.
    template <class Effect> Effect* Active(const CObjectPtr& holder) {
        return holder ? dynamic_cast<Effect*>(world.GetActiveEffects().Find(holder.GetKey())) : nullptr;
    }
    // Serves effects that no script record holds. The order is that of the active effects, so
    // callers must not count on it.
    template <class Effect> std::vector<Effect*> ActiveOf() {
        std::vector<Effect*> found;
        for (const auto& [key, object] : world.GetActiveEffects())
            if (auto* effect = dynamic_cast<Effect*>(object))
                found.push_back(effect);
        return found;
    }
};

struct SIdCase {
    const char* text;
    // Which list the record is in: 'l' light slots, 'p' particle sources,
    // 'b' lightning, 'f' effect sources.
    char list;
    int32_t id;
};

// Ties go to the even number: 2.5 gives 2, 3.5 gives 4 and -3.5 gives -4. Bolts drop the fraction
// instead, so 1.9 gives 1 and -0.9 gives 0. An id that comes out as -1 is stored as -2, whether
// rounded there (-0.6) or given as such (the bolt's -1), while a given -2 stays -2.
TEST_F(ScriptFxWorldTest, IdsAreRoundedExceptThoseOfBoltsWhichAreTruncated) {
    const SIdCase cases[] = {
        {"CreateParticleSource(2.5, 1, 1, 0, 1, \"Fire\")", 'p', 2},
        {"CreateParticleSource(3.5, 1, 1, 0, 1, \"Fire\")", 'p', 4},
        {"CreateParticleSource(-0.4, 1, 1, 0, 1, \"Fire\")", 'p', 0},
        {"CreateParticleSource(-0.6, 1, 1, 0, 1, \"Fire\")", 'p', -2},
        {"CreateLightning(1.9, 0, 0, 9, 1, 1, 0, -7)", 'b', 1},
        {"CreateLightning(-0.9, 0, 0, 9, 1, 1, 0, -7)", 'b', 0},
        {"CreateLightning(-1, 0, 0, 9, 1, 1, 0, -7)", 'b', -2},
        {"CreateFXSource(7.5, 1, 1, 0, 5, 50, \"a.wav\")", 'f', 8},
        {"CreateRandomizedFXSource(-2, 1, 1, 0, 5, 50, 1, 2, 3, \"a.wav\")", 'f', -2},
        {"CreatePointLight(-3.5, 1, 1, 1, 5, 255, 255, 255)", 'l', -4},
        {"CreatePointLight(0.5, 1, 1, 1, 5, 255, 255, 255)", 'l', 0},
    };
    for (const SIdCase& row : cases) {
        // Compiling a new text keeps the effect records, so without the reset the second particle
        // row would find two sources and fail its size check.
        Script().Reset();
        Run(std::string("WorldScript( ") + row.text + " )");
        switch (row.list) {
        case 'l':
            EXPECT_EQ(Script().lights[0].id, row.id) << row.text;
            EXPECT_NE(Active<CEffectPointLight>(Script().lights[0].light), nullptr) << row.text;
            break;
        case 'p':
            ASSERT_EQ(Script().particleSources.size(), 1u) << row.text;
            EXPECT_EQ(Script().particleSources.front().id, row.id) << row.text;
            break;
        case 'b':
            ASSERT_EQ(Script().lightning.size(), 1u) << row.text;
            EXPECT_EQ(Script().lightning.front().id, row.id) << row.text;
            EXPECT_NE(Active<CEffectLightning>(Script().lightning.front().effect), nullptr) << row.text;
            break;
        default:
            ASSERT_EQ(Script().fxSources.size(), 1u) << row.text;
            EXPECT_EQ(Script().fxSources.front().id, row.id) << row.text;
            break;
        }
    }
    Script().Reset();
    // A bolt's delete truncates as its create does.
    Run("WorldScript( CreateLightning(1, 0, 0, 9, 1, 1, 0, -7) CreateLightning(1.7, 0, 0, 9, 1, 1, 0, -7) "
        "DeleteLightning(1.9) )");
    EXPECT_TRUE(Script().lightning.empty());
}

TEST_F(ScriptFxWorldTest, CreateCommandsMakeTheWorldsEffectsAndDeletesTakeThemOut) {
    // The first three commands leave a record under their id for a later delete. CreateFX takes no
    // id and leaves no record, so its sound has to be looked for among the active effects.
    Run("WorldScript( CreatePointLight(1, 10, 20, 1, 80, 255, 128, 0) "
        "CreateParticleSource(2, 11, 21, 0.5, 1.5, \"mushroom\") "
        "CreateFXSource(3, 12, 22, 0, 5, 50, \"nature\\river.wav\") "
        "CreateFX(13, 23, 0, 60, 150, \"nature\\thunder\\2.wav\") )");

    auto* light = Active<CEffectPointLight>(Script().lights[0].light);
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->colour.x, 1.0f);
    // Colours are given as 0 to 255 and held as 0 to 1: 255 gives 1, and 128 / 255 gives 0.50196.
    EXPECT_NEAR(light->colour.y, 0.50196f, 1e-5f);
    EXPECT_EQ(light->colour.z, 0.0f);
    EXPECT_EQ(light->radius, 80.0f);
    EXPECT_EQ(light->GetPosition().y, 20.0f);

    auto* particle = Active<CEffectParticle>(Script().particleSources.front().effect);
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->particleKind, 8206);
    EXPECT_EQ(particle->scale, 1.5f);
    EXPECT_EQ(particle->GetPosition().z, 0.5f);
    EXPECT_EQ(Script().particleSources.front().lifetime, 199) << "of 200, one tick lived";

    auto* river = Active<CEffectSound>(Script().fxSources.front().effect);
    ASSERT_NE(river, nullptr);
    EXPECT_EQ(river->GetSoundName(), "nature\\river.wav");
    EXPECT_EQ(river->loop, 1) << "a held sound loops";
    EXPECT_EQ(river->minimumRadius, 5.0f);
    EXPECT_EQ(river->maximumRadius, 50.0f);

    const std::vector<CEffectSound*> sounds = ActiveOf<CEffectSound>();
    ASSERT_EQ(sounds.size(), 2u);
    const CEffectSound* thunder = sounds[0] == river ? sounds[1] : sounds[0];
    EXPECT_EQ(thunder->GetSoundName(), "nature\\thunder\\2.wav");
    EXPECT_EQ(thunder->loop, 0);
    EXPECT_EQ(thunder->GetPosition().x, 13.0f);

    // The keys are read while the effects still stand, since the pointers must not be followed
    // after the deletes.
    const int32_t lightKey = light->GetKey();
    const int32_t particleKey = particle->GetKey();
    const int32_t riverKey = river->GetKey();
    // This text replaces the first one, yet the records made by the first are still there for the
    // deletes to find by id.
    Run("WorldScript( DeletePointLight(1) DeleteParticleSource(2) DeleteFXSource(3) )");
    for (const int32_t key : {lightKey, particleKey, riverKey})
        EXPECT_FALSE(world.GetActiveEffects().Contains(key)) << key;
    EXPECT_TRUE(Script().particleSources.empty());
    EXPECT_TRUE(Script().fxSources.empty());
    EXPECT_FALSE(Script().lights[0].light);
}

TEST_F(ScriptFxWorldTest, AScriptLightGlidesInTheWorldAndGoesAtTheEnd) {
    // The move from x 0 to 8 with a time of 4.4 takes four ticks at 8 / 4 = 2 each, so x is 2
    // after the first and 8 after three more.
    Run("WorldScript( CreatePointLight(5, 0, 0, 2, 10, 255, 255, 255) MovePointLight(5, 8, 4, 2, 4.4, 0.6) )");
    auto* light = Active<CEffectPointLight>(Script().lights[0].light);
    ASSERT_NE(light, nullptr);
    // That first tick moved the light already: the move came before the light step.
    EXPECT_FLOAT_EQ(light->GetPosition().x, 2.0f);
    EXPECT_NE(light->flags & CEffect::kFlagChanged, 0u);
    ::Tick(Script(), 3);
    EXPECT_FLOAT_EQ(light->GetPosition().x, 8.0f);
    EXPECT_FLOAT_EQ(light->GetPosition().y, 4.0f);
    // Arriving does not remove the light at once: it is still there on the fourth tick, and the
    // fifth takes it out. Its key has to be saved before that.
    const int32_t key = light->GetKey();
    Script().Segment();
    EXPECT_FALSE(Script().lights[0].light);
    EXPECT_FALSE(world.GetActiveEffects().Contains(key));
}

TEST_F(ScriptFxWorldTest, ParticlesFollowAnObjectAndTakeANewSize) {
    CUnit* wolf = MakeUnit("grey_wolf", {30.0f, 30.0f, 0.0f});
    ASSERT_NE(wolf, nullptr);
    // The globals are declared in a text of their own so that the wolf can be assigned before the
    // commands run. They outlast the next compile; slot 0 is o, and n stays empty.
    ASSERT_TRUE(Compiles(Script(), "GlobalVars(o:object, n:object)"));
    Script().globals.objects[0].Assign(wolf);
    Run("WorldScript( CreateParticleSource(1, 0, 0, 1, 1, \"Healing\") CreateParticleSource(2, 0, 0, 1, 1, \"Link\") "
        "AttachParticles(1, o) AttachParticles(2, n) SetParticleSourceSize(1, 2.5) )");
    auto* healing = Active<CEffectParticle>(Script().particleSources.front().effect);
    auto* link = Active<CEffectParticle>(Script().particleSources.back().effect);
    ASSERT_NE(healing, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(healing->carrierKey, wolf->GetKey());
    EXPECT_EQ(healing->scale, 2.5f);
    EXPECT_EQ(link->carrierKey, -1) << "an empty object attaches nothing";
    // This command takes the carrier's key as a number, where AttachParticles takes an object; the
    // .2 shows that a fraction is dropped.
    Run("WorldScript( AttachParticleSource(2, " + std::to_string(wolf->GetKey()) + ".2) )");
    EXPECT_EQ(link->carrierKey, wolf->GetKey());
}

TEST_F(ScriptFxWorldTest, AreaCommandsFillTheAreasThatIsInAreaReads) {
    Run("WorldScript( AddRectToArea(3, 10, 0, 2, 5) AddRoundToArea(3, 2, 2, 3) AddRoundToArea(4.4, 1, 1, 1) )");
    const CScriptArea& area = Script().FindOrAddArea(3);
    ASSERT_EQ(area.shapes.size(), 2u);
    // The low byte of shape tells the kind: non-zero for a rectangle, zero for a round one.
    EXPECT_NE(area.shapes[0].shape & 0xFF, 0);
    // Corners as given, not reordered: this rectangle holds no point.
    EXPECT_EQ(area.shapes[0].values[0], 10.0f);
    EXPECT_EQ(area.shapes[0].values[2], 2.0f);
    EXPECT_EQ(area.shapes[1].shape & 0xFF, 0);
    // A round shape keeps its radius squared: 3 * 3 = 9.
    EXPECT_EQ(area.shapes[1].values[2], 9.0f);
    // From the centre (2, 2), the point (2, 4.5) is 2.5 away and inside, while (2, 5) is exactly 3
    // away and counts as outside. (6, 1) is beyond the circle but would be inside the rectangle if
    // its corners were put in order.
    EXPECT_TRUE(area.Contains(2.0f, 4.5f));
    EXPECT_FALSE(area.Contains(2.0f, 5.0f));
    EXPECT_FALSE(area.Contains(6.0f, 1.0f));
    EXPECT_EQ(Script().areas.size(), 2u);
    EXPECT_EQ(Script().areas[1].id, 4);

    Run("WorldScript( DeleteArea(3) )");
    ASSERT_EQ(Script().areas.size(), 1u);
    EXPECT_EQ(Script().areas[0].id, 4);
}

TEST_F(ScriptFxWorldTest, AStormStrikeLightsFlashesAndThundersThenLeavesNothing) {
    // The midpoint of these two is (41, 39, 22.5), which the checks on the light's x and the
    // bolt's z rely on.
    const CVector3 sky{40.0f, 40.0f, 45.0f};
    const CVector3 ground{42.0f, 38.0f, 0.0f};
    Run(CWorldAccess::LightningScript(sky, ground, 1));
    auto* light = Active<CEffectPointLight>(Script().lights[0].light);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->radius, 80.0f);
    EXPECT_EQ(light->colour.x, 1.0f);
    EXPECT_EQ(light->GetPosition().x, 41.0f);
    const std::vector<CEffectSound*> sounds = ActiveOf<CEffectSound>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->GetSoundName().rfind("nature\\lightning\\", 0), 0u) << sounds[0]->GetSoundName();
    EXPECT_EQ(sounds[0]->loop, 0);
    ASSERT_EQ(Script().lightning.size(), 1u);
    EXPECT_EQ(Script().lightning.front().id, 1);
    // The bolt runs from the sky to the ground, placed at their midpoint.
    auto* bolt = Active<CEffectLightning>(Script().lightning.front().effect);
    ASSERT_NE(bolt, nullptr);
    EXPECT_EQ(bolt->startPoint.z, 45.0f);
    EXPECT_EQ(bolt->endPoint.x, 42.0f);
    EXPECT_EQ(bolt->strength, -7.0f);
    EXPECT_EQ(bolt->GetPosition().z, 22.5f);

    // Takes one id for each bolt standing after each tick, so the single 2 expected below also
    // tells how long that bolt lasted.
    std::vector<int32_t> boltIds;
    // The script has ended when no contexts are left. The bound of 10 keeps a text that never ends
    // from hanging the test; the check after the loop then fails.
    for (int tick = 0; tick < 10 && !Script().contexts.empty(); ++tick) {
        Script().Segment();
        for (const SScriptLightning& record : Script().lightning) {
            boltIds.push_back(record.id);
            EXPECT_NE(Active<CEffectLightning>(record.effect), nullptr);
        }
        EXPECT_EQ(ActiveOf<CEffectLightning>().size(), Script().lightning.size());
    }
    EXPECT_TRUE(Script().contexts.empty());
    EXPECT_EQ(boltIds, std::vector<int32_t>{2}) << "the second bolt stands one tick, after a tick without";
    EXPECT_TRUE(Script().lightning.empty());
    EXPECT_FALSE(Script().lights[0].light);
    EXPECT_TRUE(ActiveOf<CEffectPointLight>().empty());
}

TEST_F(ScriptFxWorldTest, ASprungTrapLeavesAMushroomCloudForItsLifetime) {
    CMobObjectRecord record;
    record.kindCode = CMapObjectManager::kTrapKind;
    record.modelName = "none";
    record.name = "trap";
    record.position = {20.0f, 20.0f, 0.0f};
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    record.active = true;
    auto* trap = dynamic_cast<CTrapObject*>(world.GetObjectByKey(world.CreateMapObject(record)));
    ASSERT_NE(trap, nullptr);
    trap->Arm();
    // Clear ground first, then a wolf steps on it.
    trap->Segment();
    ASSERT_NE(MakeUnit("grey_wolf", {20.0f, 20.9f, 0.0f}, 1), nullptr);
    trap->Segment();
    ASSERT_FALSE(trap->IsArmed());

    // The cloud is made by the world script, so it needs a script tick of its own after the
    // trap's.
    Script().Segment();
    ASSERT_EQ(Script().particleSources.size(), 1u);
    const SScriptParticleSource& cloud = Script().particleSources.front();
    EXPECT_EQ(cloud.id, 100);
    auto* particle = Active<CEffectParticle>(cloud.effect);
    ASSERT_NE(particle, nullptr);
    EXPECT_EQ(particle->particleKind, 8206);
    EXPECT_EQ(particle->GetPosition().x, 20.0f);
    EXPECT_EQ(particle->GetPosition().y, 20.0f);
    // cloud and particle refer to things that the coming ticks remove, so the key is copied out
    // first.
    const int32_t key = particle->GetKey();
    ::Tick(Script(), 200);
    // The source's lifetime is 200 and it has lived one tick already, so 200 more are past its
    // end.
    EXPECT_TRUE(Script().particleSources.empty());
    EXPECT_FALSE(world.GetActiveEffects().Contains(key));
}

} // namespace
