// Hosting a network game through the game's own loop, as the console's
// "server gz1g" does it: the session server opens on the port the "Session
// Port" setting names (0 here: the system chooses, on the loopback address
// only), the host's own session client logs in to it, and once accepted the
// host leaves the base for gz1g, where its hero stands in the zone on both
// worlds. Every frame runs the network tick. A picture of the hosted zone is
// kept for people to look at.

#include "tests/app/JourneyHarness.h"

#include "app/Console.h"
#include "app/GameSettings.h"
#include "core/Dib.h"
#include "app/StartupOptions.h"
#include "core/WinRegistry.h"
#include "net/NetConnection.h"
#include "net/NetworkSessions.h"
#include "net/SessionClient.h"
#include "net/SessionGlobals.h"
#include "net/SessionServer.h"
#include "server/GameMode.h"
#include "server/WorldServer.h"
#include "screens/MessageBoxScreen.h"
#include "server/session/Game.h"
#include "ui/Interface3D.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Frames for the console's host to be logged in and in its zone.
constexpr int kHostFrames = 400;

class NetworkJourneyTest : public JourneyTest {
protected:
    void TearDown() override {
        GetGame().CloseSessions();
        JourneyTest::TearDown();
    }

    // The console's access word in clear: the built-in one, unscrambled.
    static std::string AccessWord() {
        std::string word;
        for (const uint8_t byte : CConsole::BuiltInAccessWord())
            word += static_cast<char>(byte ^ CConsole::kScrambleKey);
        return word;
    }

    // The host's own client is in and its hero stands in gz1g on both worlds.
    static bool HostPlaysInTheZone() {
        if (!GetGame().IsSessionClientConnected() || ServerZone() != "gz1g" || !ClientSettled())
            return false;
        const std::vector<int32_t> keys = PartyKeys();
        return keys.size() == 1 && ServerUnit(keys.front()) != nullptr && ClientUnit(keys.front()) != nullptr;
    }
};

TEST_F(NetworkJourneyTest, TheConsolesServerHostsGz1gAndItsOwnClientPlaysThere) {
    {
        CWinRegistry registry;
        ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey), 1);
        ASSERT_EQ(registry.SetDWordInt(GetGameSettings().NetworkSection, "Session Port", 0), 1);
    }
    ASSERT_TRUE(Start(""));
    ASSERT_TRUE(Frame());
    EXPECT_EQ(GetSessionServer(), nullptr) << "the menu opens no session";
    GetGame().SetSessionBindAddress({127, 0, 0, 1});

    GetConsole().ExecuteConsoleCommand(AccessWord());
    GetConsole().ExecuteConsoleCommand("server gz1g");
    CSessionServer* server = GetSessionServer();
    ASSERT_NE(server, nullptr);
    EXPECT_TRUE(GetGameMode().IsNetworkGame());

    // Every frame the network tick runs, and the host gets to its zone.
    int framesRun = 0;
    const int ticksBefore = networkSessionTicks;
    const auto hostInZone = [&] {
        ++framesRun;
        return HostPlaysInTheZone();
    };
    ASSERT_TRUE(RunUntil(hostInZone, kHostFrames, "the host's hero in gz1g"));
    EXPECT_GE(networkSessionTicks - ticksBefore, framesRun - 1);

    // The own client came in over the loopback address, to the port the server bound.
    ASSERT_EQ(GetSessionServer(), server) << "the session lives on";
    ASSERT_EQ(server->GetConnections().size(), 1u);
    const SNetAddress from = server->GetConnections().front()->GetAddress();
    EXPECT_EQ(from.GetOctets(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
    ASSERT_NE(GetSessionClient(), nullptr);
    EXPECT_EQ(GetSessionClient()->GetOwnRecord().hostFlag, 1);
    ASSERT_NE(server->GetZoneInfo(), nullptr) << "joining players learn the zone";
    EXPECT_EQ(server->GetZoneInfo()->zone, "gz1g");
    EXPECT_EQ(GetWorldServer().GetGameType(), GameTypeNetwork);
    for (const std::string& target : ClientExitTargets())
        EXPECT_EQ(target, CGame::kBaseExitZone) << "every way out leads back to the base";

    // A few more frames: the hero stays, the session too.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Frame());
    EXPECT_TRUE(HostPlaysInTheZone());
    EXPECT_NE(TakePicture("network_host_gz1g"), nullptr);
}

// When the host goes, the client loses its link, the interface opens the
// "disconnect" box, and its OK leaves the session for the main menu. The host
// here is this program's own server, which tells its client goodbye as a
// closing host does.
TEST_F(NetworkJourneyTest, WhenTheHostGoesTheBoxsOkLeadsToTheMainMenu) {
    {
        CWinRegistry registry;
        ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey), 1);
        ASSERT_EQ(registry.SetDWordInt(GetGameSettings().NetworkSection, "Session Port", 0), 1);
    }
    ASSERT_TRUE(Start(""));
    ASSERT_TRUE(Frame());
    GetGame().SetSessionBindAddress({127, 0, 0, 1});
    GetConsole().ExecuteConsoleCommand(AccessWord());
    GetConsole().ExecuteConsoleCommand("server gz1g");
    ASSERT_TRUE(RunUntil(HostPlaysInTheZone, kHostFrames, "the host's hero in gz1g"));

    CSessionServer* server = GetSessionServer();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->GetConnections().size(), 1u);
    const CNetConnection& link = *server->GetConnections().front();
    server->SendDisconnect(link.GetAddress(), link.GetLinkId());

    const auto boxOnTop = [] {
        const auto* box = dynamic_cast<const CMessageBoxScreen*>(GetInterface3D().GetTopScreen());
        return box != nullptr && box->GetResultCode() == CInterfaceScreen::kResultAskLeaveSession;
    };
    ASSERT_TRUE(RunUntil(boxOnTop, kHostFrames, "the disconnect box"));
    EXPECT_EQ(GetSessionClient()->GetState(), 0) << "the client went idle";

    AnswerBox(true);
    ASSERT_TRUE(RunUntil(
        [] { return GetWorldServer().zoneKind == ZoneKindMainMenu && GetSessionClient() == nullptr; }, kHostFrames,
        "the main menu"))
        << "top screen: " << TopScreenName();
    EXPECT_EQ(GetSessionServer(), nullptr) << "leaving closes the host's session too";
    EXPECT_FALSE(GetGameMode().IsNetworkGame());
}

} // namespace

namespace {

// A player who puts "server gz1g" in autoexec.cfg hosts from the first new
// game the main menu starts: the script runs while that game is being set up, and the host must still end
// in its network zone with its hero on both worlds, not in the single game
// the new game was building.
TEST_F(NetworkJourneyTest, AServerCommandInAutoexecDuringANewGameHostsTheZone) {
    {
        CWinRegistry registry;
        ASSERT_EQ(registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey), 1);
        ASSERT_EQ(registry.SetDWordInt(GetGameSettings().NetworkSection, "Session Port", 0), 1);
    }
    game.WriteFile("autoexec.cfg", AccessWord() + "\nserver gz1g\n");
    ASSERT_TRUE(Start("-sessionaddress_127.0.0.1"));
    ASSERT_TRUE(ChooseNewGame());
    ASSERT_TRUE(RunUntil(HostPlaysInTheZone, kHostFrames, "the host's hero in gz1g"))
        << "server zone " << ServerZone() << ", game type " << GetWorldServer().GetGameType();
    EXPECT_EQ(GetWorldServer().GetGameType(), GameTypeNetwork);
    for (const std::string& target : ClientExitTargets())
        EXPECT_EQ(target, CGame::kBaseExitZone) << "the client sees the network zone's exits";
}

} // namespace
