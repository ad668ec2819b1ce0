// The quest bird of the client world: what attaching it makes, where it
// starts, its flight in to the unit, round it and away, the floor it keeps
// above ground and bridges, and its wings.

#include "items/EffectMoshka.h"

#include "client/WorldClient.h"
#include "items/EffectManager.h"
#include "tests/support/RecordingEffectPresenter.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A client world that shows through a recording presenter, answers every
// line of sight from the test and has ground (and bridges) at set heights.
class CBirdWorld : public CWorldClient {
public:
    CEffectPresenter* GetEffectPresenter() override { return &presenter; }
    float GetLineOfSight(const CVector3& from, const CVector3& to) override {
        rays.emplace_back(from, to);
        return sight ? sight(from, to) : 1.0f;
    }
    float GetSurfaceHeight(float /*x*/, float /*y*/) override { return ground; }
    float GetBridgeHeight(const CVector3& /*point*/, float defaultHeight) override {
        return bridge ? std::max(*bridge, defaultHeight) : defaultHeight;
    }

    std::function<float(const CVector3&, const CVector3&)> sight;
    std::vector<std::pair<CVector3, CVector3>> rays;
    float ground = 0.0f;
    std::optional<float> bridge;
    CRecordingEffectPresenter presenter;
};

constexpr int32_t kUnitKey = 77;
const CVector3 kUnitPlace{100.0f, 100.0f, 2.0f};

float GroundDistance(const CVector3& a, const CVector3& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

class EffectMoshkaTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
        CBaseObject* made = world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, kUnitKey);
        unit = ToUnit(made);
        ASSERT_NE(unit, nullptr);
        unit->localPosition = kUnitPlace;
        bird = dynamic_cast<CEffectMoshka*>(
            world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(EClassId::EffectMoshka), -1));
        ASSERT_NE(bird, nullptr);
    }
    void TearDown() override { world.Destroy(); }

    // One client tick of the bird; answers its state after it.
    int32_t Tick() {
        ++world.tickCounter;
        bird->Segment();
        return bird->state;
    }
    CRecordingFigure* Figure() const { return dynamic_cast<CRecordingFigure*>(bird->GetFigure()); }
    // Ticks until the state changes (at most `limit`); answers the ticks taken.
    int32_t TicksInState(int32_t limit = 1000) {
        const int32_t from = bird->state;
        int32_t ticks = 0;
        while (ticks < limit && bird->GetFigure() && bird->state == from) {
            Tick();
            ++ticks;
        }
        return ticks;
    }

    CBirdWorld world;
    CUnit* unit = nullptr;
    CEffectMoshka* bird = nullptr;
};

} // namespace

TEST_F(EffectMoshkaTest, AttachingMakesTheHighlightedBirdCarryingItsBubbles) {
    bird->Attach(kUnitKey);
    CRecordingFigure* figure = Figure();
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(figure->modelShown, "unmobi");
    EXPECT_EQ(figure->textureShown, "bird00");
    EXPECT_EQ(world.presenter.highlights, (std::vector<std::pair<int32_t, bool>>{{figure->GetKey(), true}}));
    EXPECT_EQ(figure->refCount, 2) << "the world's hold and the bird's";

    SRecordedEmitter* bubbles = world.presenter.LastEmitter();
    ASSERT_NE(bubbles, nullptr);
    EXPECT_EQ(bird->GetEmitter(), bubbles);
    EXPECT_EQ(bubbles->kind, 8252);
    EXPECT_EQ(bubbles->sizeFactor, 0.5f);
    EXPECT_EQ(bubbles->carrier, figure);
    EXPECT_EQ(bubbles->holds, 2) << "the bird's and its carrier's";

    EXPECT_EQ(bird->state, CEffectMoshka::StateApproaching);
    EXPECT_EQ(bird->energy, 200.0f);
    EXPECT_EQ(bird->unitKey, kUnitKey);
    // Every ray sees: the first candidate, on the widest circle, lowest.
    ASSERT_EQ(world.rays.size(), 1u);
    EXPECT_NEAR(GroundDistance(figure->localPosition, kUnitPlace), 50.0f, 1e-3f);
    EXPECT_EQ(figure->localPosition.z, kUnitPlace.z + 30.0f);
    EXPECT_EQ(world.rays[0].first.z, kUnitPlace.z + 1.5f) << "seen from the unit's eyes";

    // Attached to a key that names nothing, it makes nothing and does nothing.
    auto* lost = dynamic_cast<CEffectMoshka*>(world.GetEffectManager()->RegisterInstant('d', -1));
    ASSERT_NE(lost, nullptr);
    lost->Attach(999);
    EXPECT_EQ(lost->GetFigure(), nullptr);
    EXPECT_EQ(world.presenter.figures.size(), 1u);
    ++world.tickCounter;
    EXPECT_EQ(lost->Segment(), 1);
}

// Each candidate that cannot see the unit moves the next one 5 closer (never
// nearer than 4) and 3 higher; after 64 the last one is taken.
TEST_F(EffectMoshkaTest, TheStartSearchNarrowsAndRisesAndStopsAfterSixtyFourTries) {
    struct SRow {
        const char* what;
        size_t seesAtRay; // 0: none does
        size_t rays;
        float radius;
        float height;
    };
    const SRow rows[] = {
        {"the first sees", 1, 1, 50.0f, 30.0f},
        {"the third sees", 3, 3, 40.0f, 36.0f},
        {"the twelfth sees: the radius stays at 4", 12, 12, 4.0f, 63.0f},
        {"none sees: the last", 0, 64, 4.0f, 219.0f},
    };
    for (const SRow& row : rows) {
        world.rays.clear();
        world.sight = [&](const CVector3&, const CVector3&) {
            return world.rays.size() == row.seesAtRay ? 0.51f : 0.5f;
        };
        const CVector3 start = bird->PickStartPoint(kUnitPlace);
        EXPECT_EQ(world.rays.size(), row.rays) << row.what;
        EXPECT_NEAR(GroundDistance(start, kUnitPlace), row.radius, 1e-3f) << row.what;
        EXPECT_EQ(start.z, kUnitPlace.z + row.height) << row.what;
        ASSERT_FALSE(world.rays.empty());
        EXPECT_EQ(world.rays.back().second.z, start.z) << row.what;
    }
}

// In, round and away: it circles within five of the unit for 101 ticks,
// 1.5 from it and 3.2 above it once it has caught up, then leaves for a point
// 50 away and goes idle the tick after it has got there.
TEST_F(EffectMoshkaTest, TheBirdFliesInCirclesTheUnitAndLeaves) {
    bird->Attach(kUnitKey);
    CRecordingFigure* figure = Figure();
    ASSERT_NE(figure, nullptr);

    const int32_t approach = TicksInState();
    EXPECT_LT(approach, 200) << "it arrives before its energy runs out";
    ASSERT_EQ(bird->state, CEffectMoshka::StateCircling);
    EXPECT_LT(GroundDistance(figure->localPosition, kUnitPlace), 5.0f);
    EXPECT_EQ(bird->energy, 100.0f);
    EXPECT_EQ(bird->heightOffset, 30.0f);

    int32_t circling = 1;
    float closest = 1e9f;
    float farthest = 0.0f;
    while (Tick() == CEffectMoshka::StateCircling && circling < 1000) {
        ++circling;
        if (circling > 60) {
            closest = std::min(closest, GroundDistance(figure->localPosition, kUnitPlace));
            farthest = std::max(farthest, GroundDistance(figure->localPosition, kUnitPlace));
            EXPECT_NEAR(figure->localPosition.z, kUnitPlace.z + 3.2f, 1e-4f);
        }
    }
    EXPECT_EQ(circling, 101);
    EXPECT_NEAR(closest, 1.5f, 1e-4f);
    EXPECT_NEAR(farthest, 1.5f, 1e-4f);
    ASSERT_EQ(bird->state, CEffectMoshka::StateLeaving);
    const CVector3 destination = bird->GetPosition();
    EXPECT_NEAR(GroundDistance(destination, kUnitPlace), 50.0f, 1e-3f);
    EXPECT_EQ(destination.z, kUnitPlace.z + 30.0f);
    EXPECT_EQ(bird->energy, 150.0f);

    SRecordedEmitter* bubbles = world.presenter.LastEmitter();
    const int32_t figureKey = figure->GetKey();
    int32_t leaving = 0;
    while (bird->GetFigure() && leaving < 1000) {
        const bool there = figure->localPosition.x == destination.x && figure->localPosition.y == destination.y &&
                           figure->localPosition.z == destination.z;
        Tick();
        ++leaving;
        EXPECT_EQ(bird->GetFigure() == nullptr, there) << "it goes the tick after it got there, tick " << leaving;
    }
    EXPECT_LT(leaving, 150);
    EXPECT_EQ(world.presenter.removedFigures, std::vector<int32_t>{figureKey});
    EXPECT_EQ(figure->refCount, 0);
    EXPECT_EQ(bubbles->stops, 1);
    EXPECT_EQ(bubbles->holds, 0);
    EXPECT_EQ(bubbles->carrier, nullptr);
    EXPECT_EQ(bird->unitKey, -1);

    // Idle until attached again.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Tick(), CEffectMoshka::StateApproaching);
    EXPECT_EQ(world.presenter.figures.size(), 1u);
}

// A circling bird whose way out cannot see the unit keeps circling, looking
// 0.5 higher each tick, and leaves for the first point that sees.
TEST_F(EffectMoshkaTest, ACirclingBirdWithoutAWayOutLooksHigherEachTick) {
    bird->Attach(kUnitKey);
    world.sight = [](const CVector3&, const CVector3&) { return 0.0f; };
    TicksInState();
    ASSERT_EQ(bird->state, CEffectMoshka::StateCircling);
    world.rays.clear();
    // Out of energy after 101 ticks: from then on each tick looks once.
    for (int i = 0; i < 101 + 6; ++i)
        ASSERT_EQ(Tick(), CEffectMoshka::StateCircling);
    ASSERT_EQ(world.rays.size(), 7u);
    for (size_t i = 0; i < world.rays.size(); ++i) {
        const auto& [from, to] = world.rays[i];
        EXPECT_EQ(from.z, kUnitPlace.z) << "from the unit itself";
        EXPECT_NEAR(GroundDistance(to, kUnitPlace), 50.0f, 1e-3f);
        EXPECT_EQ(to.z, kUnitPlace.z + 30.0f + 0.5f * static_cast<float>(i)) << i;
    }
    EXPECT_NEAR(Figure()->localPosition.z, kUnitPlace.z + 3.2f, 1e-4f) << "still circling at its height";
    EXPECT_NEAR(GroundDistance(Figure()->localPosition, kUnitPlace), 1.5f, 1e-4f);

    world.sight = {};
    EXPECT_EQ(Tick(), CEffectMoshka::StateLeaving);
    EXPECT_EQ(bird->GetPosition().z, kUnitPlace.z + 30.0f + 0.5f * 7.0f);
}

// The goal never lies lower than 0.5 above the ground or a bridge under it.
TEST_F(EffectMoshkaTest, TheBirdKeepsClearOfTheGroundAndBridges) {
    struct SRow {
        const char* what;
        float ground;
        std::optional<float> bridge;
        float height;
    };
    const SRow rows[] = {
        {"low ground: 3.2 over the unit", 0.0f, std::nullopt, kUnitPlace.z + 3.2f},
        {"high ground", 10.0f, std::nullopt, 10.5f},
        {"a bridge above the ground", 10.0f, 12.0f, 12.5f},
    };
    for (const SRow& row : rows) {
        world.ground = row.ground;
        world.bridge = row.bridge;
        bird->Reset();
        bird->Attach(kUnitKey);
        TicksInState();
        ASSERT_EQ(bird->state, CEffectMoshka::StateCircling) << row.what;
        for (int i = 0; i < 60; ++i)
            Tick();
        EXPECT_NEAR(Figure()->localPosition.z, row.height, 1e-4f) << row.what;
    }
}

// A model with animations plays its first one and moves it on with the ticks.
TEST_F(EffectMoshkaTest, TheWingsPlayTheModelsFirstAnimation) {
    for (const bool animated : {false, true}) {
        world.presenter.withAnimation = animated;
        bird->Reset();
        bird->Attach(kUnitKey);
        CRecordingFigure* figure = Figure();
        ASSERT_NE(figure, nullptr);
        const SAnimationEntry* first = animated ? figure->GetAnimationEntry(0) : nullptr;
        EXPECT_EQ(figure->animation.GetCurrent(), first) << animated;
        if (!animated)
            continue;
        world.tickCounter = 100;
        bird->lastTime = 98.0f;
        Tick();
        Tick();
        EXPECT_EQ(figure->animation.GetTime(), 4.0f) << "three ticks since the last step, then one";
        EXPECT_EQ(figure->animation.GetCurrent(), first);
    }
}
