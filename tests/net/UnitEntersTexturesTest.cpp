#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "net/DeltaStream.h"
#include "net/MemoryStream.h"
#include "net/PacketId.h"
#include "client/PlayerClient.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/UnitSnapshot.h"
#include "server/WorldServer.h"
#include "tests/support/DemoRuleDatabases.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabaseArchive.h"
#include "tools/DemoModels.h"
#include "tests/support/LocalLogin.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A client logged in to a server of the same process; the server's end
// writes the enter-view record of one of its units.
class UnitEntersTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LogInLocally(client, server));
        std::vector<CPlayer*> players = server.CollectPlayers();
        ASSERT_FALSE(players.empty());
        end = players.front()->GetServerEnd();
        ASSERT_NE(end, nullptr);
        sent = ToUnit(server.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kHumanoidKind, kKey));
        ASSERT_NE(sent, nullptr);
        server.GetMapObjectManager()->ApplyDefaultPrototype(sent);
        sent->StoreUpdateReference();
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }

    // The record 64 the server end writes for the unit, reached by the client.
    void Enter() {
        end->SendObjectEnters(*sent);
        end->Send();
        client.Segment();
    }
    CObject3DClientSpecific* ShownCompanion() {
        CMapObject* shown = client.FindObject(kKey);
        return shown ? dynamic_cast<CObject3DClientSpecific*>(shown->GetSpecific3D()) : nullptr;
    }

    static constexpr int32_t kKey = 5200;
    CWorldServer server;
    CWorldClient client;
    CPlayerServer* end = nullptr;
    CUnit* sent = nullptr;
};

TEST_F(UnitEntersTexturesTest, AUnitWithoutAComposedLookKeepsItsModelsTextures) {
    // The join snapshot holds the unit, but it wears nothing.
    end->joinSnapshot.AddUnit(*sent);
    Enter();
    ASSERT_NE(client.FindObjectLook(kKey), nullptr);
    EXPECT_EQ(client.FindObjectLook(kKey)->textureName, "none");
    CObject3DClientSpecific* companion = ShownCompanion();
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->GetPrimaryName(), "");
    EXPECT_EQ(companion->GetSecondaryName(), "");
}

TEST_F(UnitEntersTexturesTest, TheComposedNamesTheRecordCarriesReachTheUnitsCompanion) {
    struct SRow {
        const char* primary;
        const char* secondary;
        const char* keptPrimary;
        const char* keptSecondary;
    };
    const SRow rows[] = {
        {"prot3p", "prot3s", "prot3p", "prot3s"},
        {"mo77p", "none", "mo77p", ""},
    };
    int32_t key = 6000;
    for (const SRow& row : rows) {
        // Written as the server writes the record for a unit whose look it named.
        sent->WriteUpdateToBlock();
        auto& out = end->GetOutgoing();
        out.WriteUInt8(RecordObjectEnters);
        out.WriteInt32(++key);
        out.WriteInt32(CMapObjectManager::kHumanoidKind);
        out.WriteInt32(sent->savedValue);
        out.WriteInt32(static_cast<int32_t>(sent->flags));
        for (float m : sent->morphParams)
            out.WriteFloat(m);
        for (const std::string& text :
             {std::string("guard"), std::string("none"), std::string(row.primary), std::string(row.secondary)})
            out.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
        out.WriteUInt16(0);
        out.Write("", 1);
        out.WriteInt32(0);
        sent->GetUpdateBlock().record1.FlushBits();
        out.Write(sent->GetUpdateBlock().record1.GetBuffer(), sent->GetUpdateBlock().record1.GetLength());
        end->Send();
        client.Segment();

        CMapObject* shown = client.FindObject(key);
        ASSERT_NE(shown, nullptr) << row.primary;
        auto* companion = dynamic_cast<CObject3DClientSpecific*>(shown->GetSpecific3D());
        ASSERT_NE(companion, nullptr) << row.primary;
        EXPECT_EQ(companion->GetPrimaryName(), row.keptPrimary);
        EXPECT_EQ(companion->GetSecondaryName(), row.keptSecondary);
    }
}

// The server keeps the unit's prototype values from the zone load as its
// reference and sends only what changed since: a unit entering view must
// still arrive with them, its maximum health above all (its health ratio, its
// wounds and the numbers over its hits are read against it).
TEST_F(UnitEntersTexturesTest, AnEnteringUnitArrivesWithThePrototypesVitalsTheServerKeptUnchanged) {
    LoadDemoRuleDatabases();
    // The client shows the wolf with the demo's figures and animations.
    CTempDir dir;
    const auto databases = dir.WriteFile("res/database.res", BuildDemoDatabaseArchive());
    client.GetMapObjectManager()->AttachResource(databases.string());
    AttachDemoModels(client, dir.Path() / "res");
    CMapObjectManager& manager = *server.GetMapObjectManager();
    ASSERT_EQ(manager.ApplyPrototypeToObject(sent, "grey_wolf"), 1);
    sent->ApplyPrototype("grey_wolf");
    sent->StoreUpdateReference();
    ASSERT_GT(sent->vitals.maxHealth, 0);
    // A hit since the zone load: only the health differs from the reference.
    CMapObjectServer* half = sent->GetServerSpecific();
    ASSERT_NE(half, nullptr);
    half->vitals.health -= 4.0f;
    sent->SetChanged(UpdateChannelVitals);
    Enter();
    CMapObject* shown = client.FindObject(kKey);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->vitals.maxHealth, sent->vitals.maxHealth);
    EXPECT_EQ(shown->vitals.health, sent->vitals.maxHealth - 4);
    GetUnitDatabase().Clear();
}

} // namespace
