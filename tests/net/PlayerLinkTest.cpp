#include "client/WorldClient.h"
#include "net/Link.h"
#include "net/LinkListener.h"
#include "net/PacketSqueeze.h"
#include "client/PlayerClient.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "server/WorldServer.h"
#include "tests/app/LogCapture.h"
#include "tests/support/ServerTestResources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A server world and a client world of one process, the client connected
// over the local link pair.
class PlayerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLogFilter(LogCategoryNet);
        UseServerTestResources();
        server.Create();
        client.Create();
        client.ConnectLocal(server.GetLocalLinkListener());
    }
    void TearDown() override {
        client.Destroy();
        server.Destroy();
    }

    // Client first: its records reach the server in the same tick.
    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            client.Segment();
            server.Segment();
        }
    }
    bool Logged(const std::string& line) const {
        return std::any_of(log.received.begin(), log.received.end(),
                           [&](const std::string& text) { return text.find(line) != std::string::npos; });
    }
    CPlayer* ServerPlayer() {
        std::vector<CPlayer*> players = server.CollectPlayers();
        return players.empty() ? nullptr : players.front();
    }
    // Sends a packet of raw records from the client's end, squeezed as its end would.
    void SendRaw(const std::vector<uint8_t>& records) {
        CPlayerClient* end = client.GetOwnPlayer()->GetClientEnd();
        end->GetOutgoing().Write(records.data(), static_cast<int32_t>(records.size()));
        end->Send();
    }

    CLogCapture log;
    CWorldServer server;
    CWorldClient client;
};

TEST_F(PlayerLinkTest, TheClientIsLoggedInWithinThreeTicks) {
    server.SetGameType(1);
    Tick(3);
    EXPECT_TRUE(Logged("Accepted player 0"));
    EXPECT_TRUE(client.IsLoggedIn());
    EXPECT_TRUE(Logged("party received on client"));
    ASSERT_NE(ServerPlayer(), nullptr);
    EXPECT_EQ(ServerPlayer()->GetServerEnd()->GetLinkState(), CPlayerServer::kStateInZone);
    // The client learnt its player's key on the server.
    EXPECT_EQ(client.GetOwnPlayer()->GetKey(), ServerPlayer()->GetKey());
}

TEST_F(PlayerLinkTest, ALinkWaitsForTheGameType) {
    Tick(3);
    EXPECT_EQ(ServerPlayer(), nullptr);
    server.SetGameType(1);
    Tick(1);
    EXPECT_NE(ServerPlayer(), nullptr);
    EXPECT_TRUE(Logged("Accepted player 0"));
}

TEST_F(PlayerLinkTest, AnOldClientIsRefusedAndTheServerRunsOn) {
    server.SetGameType(1);
    // The client's first tick would log in: a hand-made login of version 99 goes instead.
    CPlayerClient* end = client.GetOwnPlayer()->GetClientEnd();
    end->SetLinkState(CPlayerClient::kStateLoginSent);
    std::vector<uint8_t> login(1 + kLoginRecordSize, 0);
    login[0] = RequestLogin;
    login[1] = 99;
    std::memcpy(&login[5], "name", 4);
    std::memcpy(&login[5 + kLoginNameSize], "word", 4);
    SendRaw(login);
    const int32_t tickBefore = server.tickCounter;
    server.Segment(); // admits the link
    server.Segment(); // reads the login, refuses it, closes the link
    server.Segment(); // drops the closed link
    EXPECT_TRUE(Logged("Disconnecting player 0"));
    EXPECT_EQ(ServerPlayer(), nullptr);
    EXPECT_EQ(server.tickCounter, tickBefore + 3);
    // The refusal came as plain text; the client has no handler for it and drops its link.
    client.Segment();
    EXPECT_TRUE(Logged("Packet has no handler prevID=ff curID=11"));
}

// A network player's names may fill their whole fields without a
// terminator: the names end at the field's last byte, and the login is taken.
class PlayerLinkFullNamesTest : public PlayerLinkTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(PlayerLinkFullNamesTest, NamesFillingTheirFieldsLogIn) {
    server.SetGameType(GetParam());
    CPlayerClient* end = client.GetOwnPlayer()->GetClientEnd();
    end->SetLinkState(CPlayerClient::kStateLoginSent);
    std::vector<uint8_t> login(1 + kLoginRecordSize, 0);
    login[0] = RequestLogin;
    login[1] = static_cast<uint8_t>(kProtocolVersion);
    std::fill_n(login.begin() + 5, kLoginNameSize, 'n');
    // The 64th byte is past what the name test examines: it need not even be printable.
    std::fill_n(login.begin() + 5 + kLoginNameSize, kLoginNameSize - 1, 'p');
    login[4 + 2 * kLoginNameSize] = 0xFF;
    SendRaw(login);
    server.Segment(); // admits the link
    server.Segment(); // reads the login
    ASSERT_NE(ServerPlayer(), nullptr);
    EXPECT_EQ(ServerPlayer()->GetServerEnd()->GetLinkState(), CPlayerServer::kStateInZone);
    EXPECT_FALSE(Logged("Disconnecting player"));
}

INSTANTIATE_TEST_SUITE_P(NetworkGames, PlayerLinkFullNamesTest,
                         ::testing::Values(GameTypeNetwork, GameTypeNetworkOther));

TEST_F(PlayerLinkTest, OrdersBeforeLoginArePassedOverQuietly) {
    server.SetGameType(1);
    client.GetOwnPlayer()->GetClientEnd()->SetLinkState(CPlayerClient::kStateLoginSent);
    // A move order of no units: before login the rest of the packet is ignored.
    SendRaw({RequestMove, 0, 0, 0, 0, 0, 0, 0, 0});
    Tick(2);
    ASSERT_NE(ServerPlayer(), nullptr);
    EXPECT_EQ(ServerPlayer()->GetServerEnd()->GetLinkState(), CPlayerServer::kStateLoggedOut);
    EXPECT_FALSE(Logged("Disconnecting player"));
}

struct SBadPacket {
    const char* name;
    std::vector<uint8_t> records;
    const char* logged;
};

class PlayerLinkBadPacketTest : public PlayerLinkTest, public ::testing::WithParamInterface<SBadPacket> {};

TEST_P(PlayerLinkBadPacketTest, AMalformedPacketDropsOnlyThatLink) {
    server.SetGameType(1);
    Tick(3);
    ASSERT_TRUE(client.IsLoggedIn());
    SendRaw(GetParam().records);
    server.Segment();
    EXPECT_TRUE(Logged(GetParam().logged)) << GetParam().name;
    EXPECT_TRUE(Logged("Disconnecting player 0")) << GetParam().name;
    EXPECT_EQ(ServerPlayer(), nullptr) << GetParam().name;
    // The server keeps ticking without it.
    server.Segment();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerLinkBadPacketTest,
    ::testing::Values(SBadPacket{"UnknownId", {200}, "Serv packet has no handler prevID=ff curID=c8"},
                      SBadPacket{
                          "RefusedRequest", {RequestRefused}, "Serv error during parsing command prevID=ff curID=37"},
                      SBadPacket{"SecondLogin", {RequestLogin}, "Serv error during parsing command prevID=ff curID=0"},
                      SBadPacket{"CutRecord",
                                 {RequestViewCentre, 0, 0, 0x80, 0x3F, 0, 0},
                                 "Serv error during parsing command prevID=ff curID=40"},
                      SBadPacket{"CountBeyondTheRecord",
                                 {RequestMove, 0xFF, 0xFF, 0, 0},
                                 "Serv error during parsing command prevID=ff curID=30"}),
    [](const ::testing::TestParamInfo<SBadPacket>& row) { return std::string(row.param.name); });

} // namespace
