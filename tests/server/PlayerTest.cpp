/*
 * Checks the records a player keeps of its units, shown objects, changed items and party members,
 * and the manager that makes, re-keys and broadcasts to players. The fixture gives each test a
 * newly created server world, which supplies the units and the player manager. Some tests build a
 * bare player on the stack, and two of those attach a counting companion and detach it again
 * before they end. The others take players from the manager, which arrive with a server end, and
 * hand them back through ReleasePlayer.
 */
#include "server/Player.h"

#include "server/PlayerServer.h"
#include "server/PlayerManager.h"
#include "server/WorldServer.h"
#include "tests/support/ServerTestResources.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A server end that counts the player's events it is told about.
class CountingEnd : public CPlayerServer {
public:
    void OnUnitChanged(CUnit* /*unit*/) override { ++unitChanges; }
    void OnItemChanged(CBaseObject* /*item*/) override { ++itemChanges; }
    void OnObjectMapsCleared() override { ++mapsCleared; }
    int unitChanges = 0;
    int itemChanges = 0;
    int mapsCleared = 0;
};

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseServerTestResources();
        world.Create();
    }
    void TearDown() override { world.Destroy(); }

    CUnit* MakeUnit() {
        auto* unit =
            dynamic_cast<CUnit*>(world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind));
        EXPECT_NE(unit, nullptr);
        return unit;
    }

    CWorldServer world;
};

TEST_F(PlayerTest, ManagerGivesEachNewPlayerItsServerEndAndNumberZero) {
    CPlayer* player = world.GetPlayerManager()->AddPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->playerNumber, 0);
    ASSERT_NE(player->GetServerEnd(), nullptr);
    EXPECT_EQ(player->GetServerEnd()->GetOwningPlayer(), player);
    // The caller's reference on top of none the manager keeps.
    EXPECT_EQ(player->refCount, 1);
    world.GetPlayerManager()->ReleasePlayer(player);
}

TEST_F(PlayerTest, AUnitEntersOnceWithOneReferenceAndResetForgetsIt) {
    CountingEnd end;
    CPlayer player;
    player.SetCompanion(&end);
    CUnit* unit = MakeUnit();
    ++unit->refCount; // the test's own hold keeps the unit registered throughout
    const int32_t unitKey = unit->GetKey();
    // Read after the test's own hold, so the single reference AddUnit takes shows as before + 1,
    // and Reset has to bring the count back to exactly this number.
    const int32_t before = unit->refCount;
    player.AddUnit(unit);
    // The repeated call must change nothing: one list entry, one reference and one notification
    // remain.
    player.AddUnit(unit);
    EXPECT_EQ(player.GetUnits().size(), 1u);
    EXPECT_EQ(unit->refCount, before + 1);
    EXPECT_EQ(player.GetHighestUnitKey(), unit->GetKey());
    EXPECT_EQ(end.unitChanges, 1);

    player.AddShownObject(unit);
    player.Reset();
    EXPECT_TRUE(player.GetUnits().empty());
    EXPECT_EQ(player.GetHighestUnitKey(), 0);
    EXPECT_TRUE(player.GetShownObjects().empty());
    // The highest shown key stays: the client keeps its keys in step with it.
    EXPECT_EQ(player.GetHighestShownObjectKey(), unitKey);
    EXPECT_EQ(unit->refCount, before);
    EXPECT_EQ(end.mapsCleared, 1);
    player.SetCompanion(nullptr);
    unit->Release();
}

TEST_F(PlayerTest, AChangedItemIsListedOnceAndTheCompanionToldEachTime) {
    CountingEnd end;
    CPlayer player;
    player.SetCompanion(&end);
    // Any keyed object stands for the item here.
    CUnit* item = MakeUnit();
    player.MarkItemChanged(item);
    // The list holds a key once, but the notification is not filtered: two marks leave one key and
    // two counted calls.
    player.MarkItemChanged(item);
    EXPECT_EQ(player.GetChangedItems(), std::vector<int32_t>{item->GetKey()});
    EXPECT_EQ(end.itemChanges, 2);
    // The item is in no item manager: the next upkeep drops its key.
    player.UpdateChangedItems();
    EXPECT_TRUE(player.GetChangedItems().empty());
    player.SetCompanion(nullptr);
}

TEST_F(PlayerTest, NoHeroWithoutPartyMembers) {
    CPlayer player;
    CUnit* unit = MakeUnit();
    EXPECT_FALSE(player.IsHero(unit));
    // Membership goes by key: a party member carrying the unit's key is enough to make it a hero.
    player.party.members.emplace_back().unitKey = unit->GetKey();
    EXPECT_TRUE(player.IsHero(unit));
    EXPECT_FALSE(player.IsHero(nullptr));
}

TEST_F(PlayerTest, BroadcastEventSendsTheValueAndNotTheCode) {
    CPlayer* first = world.GetPlayerManager()->AddPlayer();
    CPlayer* second = world.GetPlayerManager()->AddPlayer();
    world.GetPlayerManager()->BroadcastEvent(5, 7);
    for (CPlayer* player : {first, second}) {
        CPacketStream& out = player->GetServerEnd()->GetOutgoing();
        out.Seek(0);
        // One byte of record id, one further byte and a four-byte value make 6. The value 7 is
        // what arrives; the middle byte is read only to step over it.
        EXPECT_EQ(out.GetLength(), 6);
        EXPECT_EQ(out.ReadUInt8(), RecordPlayerValue);
        out.ReadUInt8();
        EXPECT_EQ(out.ReadInt32(), 7);
        world.GetPlayerManager()->ReleasePlayer(player);
    }
}

TEST_F(PlayerTest, ChangingAPlayersKeyFindsItUnderTheNewKeyOnly) {
    CPlayerManager& manager = *world.GetPlayerManager();
    CPlayer* player = manager.AddPlayer();
    // Copied before the change, because afterwards GetKey gives the new key and the old one could
    // no longer be looked up.
    const int32_t oldKey = player->GetKey();
    manager.ChangePlayerKey(player, 4242);
    EXPECT_EQ(player->GetKey(), 4242);
    EXPECT_EQ(manager.FindInstant(4242), player);
    EXPECT_EQ(manager.FindInstant(oldKey), nullptr);
    EXPECT_GE(manager.GetLargestKey(), 4242);
    manager.ReleasePlayer(player);
}

} // namespace
