// The show-visibility effect at the client: the grid each update brings
// reveals its tiles in a fog of the client world, and the effect's end lets
// those tiles fade.

#include "items/EffectShowVisibility.h"

#include "client/WorldClient.h"
#include "core/BaseManager.h"
#include "environment/VisFogManager.h"
#include "items/EffectManager.h"
#include "net/MemoryStream.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace {

using Cells = std::set<std::pair<int32_t, int32_t>>;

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
    static Cells Shown(const CVisibilityFog& fog, bool visible) {
        Cells shown;
        for (const auto& [cellKey, cell] : fog.GetCells())
            if ((cell.visible != 0) == visible)
                shown.insert({cell.column, cell.row});
        return shown;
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
