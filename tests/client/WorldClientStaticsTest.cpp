// The frozen static objects of a zone reach the client from this program's
// own server world when the zone loads, never as updates: both worlds of one
// process joined over the local link, on the demo map with a map-object file
// of trees.

#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"
#include "server/PlayerServer.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/MapPacketWriter.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreesZoneWriter.h"
#include "tools/DemoZone.h"
#include "world/MapObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Two nameless trees freeze; the named one is active and replicated like any
// object in view (all stand within sight of the view point).
const std::vector<SZoneTree> kTrees = {
    {5, "", {20.0f, 20.0f, 0.0f}},
    {6, "", {30.0f, 24.0f, 0.0f}},
    {7, "speaking oak", {24.0f, 30.0f, 0.0f}},
};
constexpr int kJoinTicks = 60;

class WorldClientStaticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetGameSettings().WorkPath = dir.Path().string() + "/";
        GetGameSettings().ResourcesPath = (dir.Path() / "res").string() + "/";
        WriteServerTestResources(dir.Path() / "res");
        dir.WriteFile("res/aiinfo.res", BuildDemoAIInfo());
        const auto map = dir.WriteFile("maps/demo.mpr", BuildDemoMap());
        dir.WriteFile("maps/demo.grp", BuildAIGraphFile(map, dir.Path() / "res"));
        dir.WriteFile("maps/other.mpr", BuildDemoMap());
        dir.WriteFile("maps/trees.mob", BuildTreesZone(kTrees));
        server.Create();
        client.Create();
        ASSERT_TRUE(server.NewZone("demo.mpr", "trees.mob", "trees"));
        ASSERT_EQ(server.GetFrozenStaticObjects().Size(), 2u);
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
        std::erase_if(GetMapList().zones, [](const SZoneRecord& record) { return record.name == "other"; });
        GetGameSettings() = savedSettings;
        WorkPath = savedWorkPath;
        ResourcesPath = savedResourcesPath;
    }

    // Both worlds tick until the client stands in the zone the server sent.
    bool Join(const std::string& mapName) {
        for (int i = 0; i < kJoinTicks; ++i) {
            client.Segment();
            server.Segment();
            if (client.IsLoggedIn() && client.GetZone().mapName == mapName && client.FindObject(7) != nullptr)
                return true;
        }
        return false;
    }
    int32_t CountObjects(int32_t objectKey) const {
        return static_cast<int32_t>(
            std::count_if(client.GetObjects().begin(), client.GetObjects().end(),
                          [&](const CMapObject* object) { return object->GetKey() == objectKey; }));
    }
    void ExpectTreesAsTheFileHasThem() {
        for (const SZoneTree& tree : kTrees) {
            SCOPED_TRACE(tree.key);
            EXPECT_EQ(CountObjects(tree.key), 1);
            const CMapObject* shown = client.FindObject(tree.key);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->GetKind(), CMapObjectManager::kTreeKind);
            EXPECT_FLOAT_EQ(shown->localPosition.x, tree.position.x);
            EXPECT_FLOAT_EQ(shown->localPosition.y, tree.position.y);
        }
    }

    CGameSettings savedSettings = GetGameSettings();
    std::string savedWorkPath = WorkPath;
    std::string savedResourcesPath = ResourcesPath;
    CTempDir dir;
    CWorldServer& server = GetWorldServer();
    CWorldClient& client = GetWorldClient();
};

TEST_F(WorldClientStaticsTest, TheClientBuildsTheFrozenObjectsOnceAlsoWhenTheZoneStartsAgain) {
    client.ConnectLocal(server.GetLocalLinkListener());
    server.SetGameType(1);
    ASSERT_TRUE(Join("demo.mpr"));
    ExpectTreesAsTheFileHasThem();

    // The same files again: the server keeps its frozen objects and sends
    // the zone anew; the client builds them again, once, and stays linked.
    ASSERT_TRUE(server.NewZone("demo.mpr", "trees.mob", "trees"));
    client.ClearDeferredCalls();
    const auto reloaded = [this] {
        const std::vector<std::string>& calls = client.GetDeferredCalls();
        return std::find(calls.begin(), calls.end(), "OnNetworkZoneLoaded") != calls.end();
    };
    for (int i = 0; i < kJoinTicks && !reloaded(); ++i) {
        client.Segment();
        server.Segment();
    }
    ASSERT_TRUE(reloaded());
    ASSERT_TRUE(Join("demo.mpr"));
    EXPECT_FALSE(client.IsDisconnected());
    ExpectTreesAsTheFileHasThem();
}

TEST_F(WorldClientStaticsTest, AZoneTheServerWorldDoesNotHoldGetsNoneOfItsFrozenObjects) {
    SZoneRecord other;
    other.name = "other";
    other.mapFile = "other";
    other.objectFile = "other";
    GetMapList().zones.push_back(other);
    client.ConnectLocal(server.GetLocalLinkListener());
    server.SetGameType(1);
    ASSERT_TRUE(Join("demo.mpr"));

    // A peer's zone this program's server world could not follow.
    SMapPacket packet;
    packet.mapName = "other.mpr";
    packet.objectName = "other.mob";
    CMemoryStream body = MapPacket(packet);
    CMemoryStream record;
    ASSERT_TRUE(WriteSubStream(record, body));
    std::vector<CPlayer*> players = server.CollectPlayers();
    ASSERT_EQ(players.size(), 1u);
    CPlayerServer* end = players[0]->GetServerEnd();
    end->GetOutgoing().WriteUInt8(RecordZoneData);
    end->GetOutgoing().Write(record.GetBuffer(), record.GetLength());
    end->Send();
    ASSERT_EQ(client.Segment(), 1);

    EXPECT_EQ(client.GetZone().mapName, "other.mpr");
    EXPECT_FALSE(client.IsDisconnected());
    for (const SZoneTree& tree : kTrees)
        EXPECT_EQ(client.FindObject(tree.key), nullptr) << tree.key;
}

} // namespace
