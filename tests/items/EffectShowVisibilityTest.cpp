// The show-visibility effect: on the server it sees with its viewer every
// tick and ends once a unit is gone; at the client the grid each update
// brings reveals its tiles in a fog of the client world, and the effect's
// end lets those tiles fade.

#include "items/EffectShowVisibility.h"

#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "environment/VisFogManager.h"
#include "items/EffectManager.h"
#include "net/MemoryStream.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Cells = std::set<std::pair<int32_t, int32_t>>;

// The fog's cells that are (or are no longer) in view.
Cells Shown(const CVisibilityFog& fog, bool visible) {
    Cells shown;
    for (const auto& [cellKey, cell] : fog.GetCells())
        if ((cell.visible != 0) == visible)
            shown.insert({cell.column, cell.row});
    return shown;
}

class EffectShowVisibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        server.Create();
        client.Create();
        sent = Make(server);
        copy = Make(client);
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }
    static CEffectShowVisibility* Make(CWorld& world) {
        auto* made = dynamic_cast<CEffectShowVisibility*>(
            world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(EClassId::EffectShowVisibility), -1));
        EXPECT_NE(made, nullptr);
        return made;
    }
    // The server's grid: the square of half size r about (x, y), the listed tiles in view.
    void See(int32_t x, int32_t y, int32_t r, const Cells& tiles) {
        CVisionArea& grid = sent->GetGrid();
        grid.Reset();
        grid.Extend(x, y, r);
        for (const auto& [column, row] : tiles)
            grid.Mark(column, row);
    }
    // The record a client that does (againstB) or does not yet know the effect reads.
    int32_t Deliver(bool againstB) {
        sent->SetChanged();
        sent->WriteUpdateForSend();
        const CPacketStream& output = againstB ? sent->GetDeltaStream().output2 : sent->GetDeltaStream().output1;
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return copy->ReadUpdateFromStream(againstB ? 1 : 0, record);
    }
    CVisFogManager& Fogs() { return *client.GetVisFog(); }
    // The client world's fog the copy holds.
    CVisibilityFog* Fog() const { return dynamic_cast<CVisibilityFog*>(copy->GetFog()); }

    CWorldClient server;
    CWorldClient client;
    CEffectShowVisibility* sent = nullptr;
    CEffectShowVisibility* copy = nullptr;
};

} // namespace

TEST_F(EffectShowVisibilityTest, AnUpdatesGridRevealsItsTilesInOneFog) {
    const Cells first{{10, 20}, {11, 20}, {12, 22}};
    See(11, 21, 2, first);
    ASSERT_EQ(Deliver(false), 1);
    CVisibilityFog* fog = Fog();
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(Fogs().GetFogs().size(), 1u);
    EXPECT_EQ(Shown(*fog, true), first);

    // The next update moves the view: the same fog shows it, the tiles left behind hide.
    const Cells second{{12, 22}, {13, 22}};
    See(12, 22, 2, second);
    ASSERT_EQ(Deliver(true), 1);
    EXPECT_EQ(copy->GetFog(), fog);
    EXPECT_EQ(Fogs().GetFogs().size(), 1u);
    EXPECT_EQ(Shown(*fog, true), second);
    EXPECT_EQ(Shown(*fog, false), (Cells{{10, 20}, {11, 20}}));
}

TEST_F(EffectShowVisibilityTest, AFreshCopyTakesANewFogAndLetsTheOldOneGo) {
    See(5, 5, 1, {{5, 5}});
    ASSERT_EQ(Deliver(false), 1);
    CVisibilityFog* before = Fog();
    ASSERT_NE(before, nullptr);
    ASSERT_EQ(Deliver(false), 1);
    EXPECT_NE(copy->GetFog(), before);
    EXPECT_EQ(Fogs().GetFogs().size(), 2u) << "the old fog lives on in the manager until it has faded";
    EXPECT_EQ(before->refCount, 1) << "only the manager holds it";
    EXPECT_TRUE(Shown(*before, true).empty()) << "what it showed fades";
    EXPECT_EQ(Shown(*Fog(), true), (Cells{{5, 5}}));
}

TEST_F(EffectShowVisibilityTest, TheEffectsEndFadesItsTilesAndTheFogGoesWhenTheyAreGone) {
    See(3, 4, 1, {{3, 4}, {4, 4}});
    ASSERT_EQ(Deliver(false), 1);
    CVisibilityFog* fog = Fog();
    ASSERT_NE(fog, nullptr);
    for (int32_t i = 0; i < 20; ++i)
        Fogs().Segment();
    ASSERT_EQ(fog->GetCells().size(), 2u);

    client.GetEffectManager()->ReleaseInstance(copy);
    copy = nullptr;
    ASSERT_EQ(Fogs().GetFogs().size(), 1u);
    EXPECT_TRUE(Shown(*fog, true).empty());
    EXPECT_EQ(Shown(*fog, false).size(), 2u);
    for (int32_t i = 0; i < 200 && !Fogs().GetFogs().empty(); ++i)
        Fogs().Segment();
    EXPECT_TRUE(Fogs().GetFogs().empty());
}

TEST_F(EffectShowVisibilityTest, ADamagedGridKeepsWhatWasShown) {
    See(3, 4, 1, {{3, 4}});
    ASSERT_EQ(Deliver(false), 1);
    CVisibilityFog* fog = Fog();
    ASSERT_NE(fog, nullptr);
    // A grid claiming more bytes than it carries.
    CMemoryStream blob;
    blob.WriteInt32(0);
    blob.WriteInt32(0);
    blob.WriteInt32(1000);
    blob.WriteInt32(1000);
    CMemoryStream record;
    ASSERT_TRUE(WriteSubStream(record, blob));
    record.Seek(0);
    EXPECT_EQ(copy->ReadUpdateFromStream(1, record), 0);
    EXPECT_EQ(copy->GetFog(), fog);
    EXPECT_EQ(Shown(*fog, true), (Cells{{3, 4}}));
}

namespace {

// The server's side: a zone with units, and a client world whose copy takes
// what the server's effect sends.
class EffectShowVisibilityServerTest : public UnitServerTest {
protected:
    void SetUp() override {
        UnitServerTest::SetUp();
        client.Create();
    }
    void TearDown() override {
        client.Destroy();
        UnitServerTest::TearDown();
    }
    // Sight of 10 within a cone ahead, for a unit facing +y.
    static void Senses(CUnit* unit) {
        CUnitServer& half = Half(unit);
        half.stats.perception[0] = 10.0f;
        half.stats.exposure[0] = 100.0f;
        half.stats.sightCone = 0.5f;
        half.sightFactor = 1.0f;
        half.visibilityFactor = 1.0f;
        unit->localOrientation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    static Cells Marked(const CVisionArea& grid) {
        Cells marked;
        for (int32_t row = 0; row < grid.GetHeight(); ++row)
            for (int32_t column = 0; column < grid.GetWidth(); ++column)
                if (grid.IsMarked(grid.GetOriginX() + column, grid.GetOriginY() + row))
                    marked.insert({grid.GetOriginX() + column, grid.GetOriginY() + row});
        return marked;
    }
    // What the copy takes from the effect's last encoding: all of it (a new
    // copy) or the change (a copy that knows the effect).
    static int32_t Deliver(CEffect& from, CEffect& to, bool againstB) {
        from.WriteUpdateForSend();
        const CPacketStream& output = againstB ? from.GetDeltaStream().output2 : from.GetDeltaStream().output1;
        CMemoryStream record;
        record.Write(output.GetBuffer(), output.GetLength());
        record.Seek(0);
        return to.ReadUpdateFromStream(againstB ? 1 : 0, record);
    }

    CWorldClient client;
};

} // namespace

// Each tick the effect stands where the viewer stands and holds what the
// viewer sees, the caster's detectability setting the reach; what it sends
// is revealed in the copy's fog. The first tick after the caster has gone
// ends it.
TEST_F(EffectShowVisibilityServerTest, TheViewersSightReachesTheFogUntilTheCasterIsGone) {
    CUnit* viewer = MakeUnit("town_guard", {40.0f, 40.0f, 0.0f});
    CUnit* caster = MakeUnit("townsman", {30.0f, 45.0f, 0.0f});
    ASSERT_TRUE(viewer && caster);
    Senses(viewer);
    Senses(caster);
    auto* sight = dynamic_cast<CEffectShowVisibility*>(
        world.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(EClassId::EffectShowVisibility), -1));
    ASSERT_NE(sight, nullptr);
    sight->SetUnits(caster->GetKey(), viewer->GetKey());
    world.AddToUpdate(sight);
    const int32_t key = sight->GetKey();

    world.StepWorld(false);
    EXPECT_EQ(sight->GetPosition().x, 40.0f) << "it stands where the viewer stands";
    EXPECT_EQ(sight->GetPosition().y, 40.0f);
    EXPECT_EQ(sight->updateStamp, world.updateCounter) << "changed in this tick";
    const Cells seen = Marked(sight->GetGrid());
    EXPECT_TRUE(seen.contains({WorldToTile(40.0f), WorldToTile(48.0f)})) << "ahead of the viewer";
    EXPECT_FALSE(seen.contains({WorldToTile(40.0f), WorldToTile(34.0f)})) << "behind it";

    auto* copy = dynamic_cast<CEffectShowVisibility*>(
        client.GetEffectManager()->RegisterInstant(static_cast<ETypeID>(EClassId::EffectShowVisibility), key));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(Deliver(*sight, *copy, false), 1);
    const auto* fog = dynamic_cast<const CVisibilityFog*>(copy->GetFog());
    ASSERT_NE(fog, nullptr);
    EXPECT_EQ(Shown(*fog, true), seen);

    // The viewer turns about: the next tick sends what it sees now.
    viewer->localOrientation = {1.0f, 0.0f, 0.0f, 0.0f};
    world.StepWorld(false);
    const Cells behind = Marked(sight->GetGrid());
    EXPECT_TRUE(behind.contains({WorldToTile(40.0f), WorldToTile(34.0f)}));
    ASSERT_EQ(Deliver(*sight, *copy, true), 1);
    EXPECT_EQ(Shown(*fog, true), behind);

    world.DeleteObject(caster->GetKey());
    world.StepWorld(false);
    EXPECT_FALSE(world.GetActiveEffects().Contains(key)) << "ended at the first tick without its caster";
    EXPECT_EQ(world.GetEffectManager()->FindInstant(key), nullptr) << "and let go";
}

// Saved, the effect keeps only the two units' keys; a record cut short is refused.
TEST_F(EffectShowVisibilityServerTest, TheSavedStateIsTheTwoKeys) {
    auto* sight = dynamic_cast<CEffectShowVisibility*>(world.GetEffectManager()->RegisterInstant('^', -1));
    ASSERT_NE(sight, nullptr);
    sight->SetUnits(12, 34);
    CMemoryStream saved;
    sight->Write(saved);
    ASSERT_EQ(saved.GetLength(), 8);
    auto* loaded = dynamic_cast<CEffectShowVisibility*>(world.GetEffectManager()->RegisterInstant('^', -1));
    ASSERT_NE(loaded, nullptr);
    saved.Seek(0);
    ASSERT_TRUE(loaded->Read(saved));
    EXPECT_EQ(loaded->GetCasterKey(), 12);
    EXPECT_EQ(loaded->GetViewerKey(), 34);

    CMemoryStream cut;
    cut.Write(saved.GetBuffer(), 7);
    cut.Seek(0);
    loaded->SetUnits(-1, -1);
    EXPECT_FALSE(loaded->Read(cut));
    EXPECT_EQ(loaded->GetCasterKey(), -1);
}
