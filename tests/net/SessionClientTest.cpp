/*
 * Tests what the session client does with the objects it receives and shares. Most tests hand it
 * objects through Deliver, without a server, and look at the recording view, the in-memory maps
 * folder, the net log and the client's own lists. The notice tests add a world server with one
 * player, because a notice changes that player's money. The last two tests run clients and a
 * server over loopback sockets, advancing them by turns on one thread until the expected state
 * appears or a step limit is reached.
 */
#include "net/SessionClient.h"

#include "net/SessionClientView.h"
#include "net/SessionServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/RecordingDatagramSocket.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/SessionTestServer.h"
#include "tests/support/SessionClientTesting.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the client showed through the interface seam.
class CRecordingSessionView : public ISessionClientView {
public:
    // The seam holds one view, and the destructor sets it to null whichever view is registered, so
    // only one recording view should exist at a time.
    CRecordingSessionView() { SetSessionClientView(this); }
    ~CRecordingSessionView() override { SetSessionClientView(nullptr); }

    void ShowChatLine(const std::string& text, int32_t serial) override { lines.emplace_back(text, serial); }
    void RefreshPlayerStatus(int32_t value) override { refreshes.push_back(value); }
    void CompleteExchange(CParty& partnerOffer, CParty& ownOffer, CParty& party) override {
        exchanges.push_back({partnerOffer.money, ownOffer.money, party.money});
    }

    std::vector<std::pair<std::string, int32_t>> lines;
    std::vector<int32_t> refreshes;
    // The money of the three parties, in the order they were handed over.
    std::vector<std::array<int32_t, 3>> exchanges;
};

// A maps folder in memory behind the game hooks.
struct SFakeMaps {
    std::map<std::string, std::vector<std::byte>> files;
    // Counts attempts, including those refused because the name already exists.
    int writes = 0;

    // The hooks capture this object's address, so it must stay in place and outlive the client
    // that uses them.
    void Install(SSessionClientGame& game) {
        game.mapFileExists = [this](const std::string& name) { return files.contains(name); };
        game.writeMapFile = [this](const std::string& name, std::span<const std::byte> bytes) {
            ++writes;
            // An existing file is left as it was and the caller gets false.
            if (files.contains(name))
                return false;
            files[name] = {bytes.begin(), bytes.end()};
            return true;
        };
    }
};

// Neighbouring bytes differ by 7 and wrap at 256: index 0 gives 3, index 36 gives 255 and index 37
// gives 6. Values repeat only after 256 bytes, so in the shorter files used here a chunk put in
// the wrong place changes the content.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

std::vector<std::byte> AsBytes(const std::vector<uint8_t>& bytes) {
    std::vector<std::byte> out(bytes.size());
    std::transform(bytes.begin(), bytes.end(), out.begin(), [](uint8_t b) { return std::byte{b}; });
    return out;
}

CSessionFile* MakeFile(const std::string& name, int32_t size) {
    auto* file = new CSessionFile;
    file->name = name;
    file->SetSize(size);
    return file;
}

// Cuts the piece that starts at index times kChunkSize out of the whole file. The last chunk is
// usually shorter than kChunkSize; the loop then stops at the end of the file and leaves the rest
// of data as constructed.
CSessionFileChunk* MakeChunk(CSessionFile& file, int16_t index, const std::vector<uint8_t>& bytes) {
    auto* chunk = new CSessionFileChunk;
    chunk->file.Assign(&file);
    chunk->index = index;
    const size_t offset = static_cast<size_t>(index) * CSessionFile::kChunkSize;
    for (size_t i = 0; i < CSessionFile::kChunkSize && offset + i < bytes.size(); ++i)
        chunk->data[i] = bytes[offset + i];
    return chunk;
}

class SessionClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        netLogStream = &log;
        SSessionClientGame game;
        maps.Install(game);
        client->SetGameHooks(std::move(game));
    }
    // Runs while the client still exists, so nothing it does during its destruction is written to
    // the log.
    void TearDown() override { netLogStream = nullptr; }

    std::ostringstream log;
    SFakeMaps maps;
    CRecordingSessionView view;
    // Declared last and so destroyed first, while the maps that its hooks point to are still
    // there.
    CRefPtr<CSessionClient> client = MakeTestSessionClient();
};

TEST_F(SessionClientTest, ConstructionSharesAFreshJoinRecordUnderTheSessionProtocol) {
    EXPECT_EQ(client->GetProtocolId(), CNetHost::kSessionProtocolId);
    EXPECT_EQ(client->GetOwnRecord().status, 4);
    EXPECT_EQ(client->GetOwnRecord().hostFlag, 0);
    EXPECT_EQ(client->GetOwnRecord().heroUnitKey, -1);
    std::vector<std::pair<CNetObject*, int>> shared;
    client->CollectShared(shared);
    // A fresh client shares just its own join record.
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].first, &client->GetOwnRecord());
    EXPECT_EQ(shared[0].second, 1);
    // A received object can only be built if its kind has a creator. The failure text converts
    // kind to int, because a uint8_t would be printed as a character.
    for (uint8_t kind = 1; kind <= 17; ++kind)
        EXPECT_NE(client->GetCreator(kind), nullptr) << int(kind);
    const CRefPtr<CServerListEntry> info = client->CreateInfoObject();
    const auto* description = dynamic_cast<const CSessionServerInfo*>(info.Get());
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->name, "?");
    EXPECT_EQ(description->quest, "?");
    EXPECT_EQ(description->mode, 4);
}

// The player link reports the hero's key after every packet: the record is
// shared again only when the key changes.
TEST_F(SessionClientTest, TheHeroUnitKeyRaisesTheOwnRecordOnlyWhenItChanges) {
    CSessionJoinRequest& record = client->GetOwnRecord();
    const uint32_t start = record.GetVersion();
    client->SetOwnHeroUnitKey(-1);
    // The record starts out with -1, so setting -1 again is no change and the version stays.
    EXPECT_EQ(record.GetVersion(), start);
    client->SetOwnHeroUnitKey(1000011214);
    EXPECT_EQ(record.heroUnitKey, 1000011214);
    EXPECT_EQ(record.GetVersion(), start + 1);
    client->SetOwnHeroUnitKey(1000011214);
    EXPECT_EQ(record.GetVersion(), start + 1);
    client->SetOwnHeroUnitKey(-1);
    EXPECT_EQ(record.heroUnitKey, -1);
    // Going back to -1 counts as a change like any other, which makes two raises in all.
    EXPECT_EQ(record.GetVersion(), start + 2);
}

TEST_F(SessionClientTest, PlayerArrivalAndRemovalRefreshThePanelWithOneAnUpdateWithZero) {
    CSessionPlayer& ann = Deliver(*client, MakeSessionPlayer(0, "Ann", "hero", 1, -1));
    CSessionPlayer& bob = Deliver(*client, MakeSessionPlayer(1, "Bob", "hero", 1, -1));
    Deliver(*client, &ann, CNetHost::kUpdated);
    Deliver(*client, &ann, CNetHost::kRemoved);
    // In order: Ann arrives, Bob arrives, Ann is updated, Ann is removed.
    EXPECT_EQ(view.refreshes, (std::vector<int32_t>{1, 1, 0, 1}));
    ASSERT_EQ(client->GetPlayers().size(), 1u);
    EXPECT_EQ(client->GetPlayers()[0].Get(), &bob);
}

TEST_F(SessionClientTest, LinesGoToTheChatWithTheirSerialAndTheOwnLinkNamesTheOwnPlayer) {
    auto* line = new CSessionTextLine;
    line->serial = 12;
    line->text = "^2Ann^7: hi";
    Deliver(*client, line);
    EXPECT_EQ(view.lines, (std::vector<std::pair<std::string, int32_t>>{{"^2Ann^7: hi", 12}}));

    EXPECT_EQ(client->GetOwnPlayer(), nullptr);
    CSessionPlayer& ann = Deliver(*client, MakeSessionPlayer(4, "Ann", "hero", 1, -1));
    // The link tells the client which of the listed players is its own. It refers to the same
    // object, so the result is compared by address, and removing the link leaves no own player.
    auto* link = new CSessionPlayerLink;
    link->player.Assign(&ann);
    Deliver(*client, link);
    EXPECT_EQ(client->GetOwnPlayer(), &ann);
    Deliver(*client, link, CNetHost::kRemoved);
    EXPECT_EQ(client->GetOwnPlayer(), nullptr);
}

TEST_F(SessionClientTest, GameHooksHearOfQuestsAndVariables) {
    std::vector<std::string> calls;
    bool serverHere = false;
    SSessionClientGame game;
    game.markBriefingAvailable = [&](const std::string& text) { calls.push_back("mark " + text); };
    game.clearBriefing = [&](const std::string& text) { calls.push_back("clear " + text); };
    game.loadQuest = [&](const std::string& quest) { calls.push_back("load " + quest); };
    // Reads the local flag at each call, so the test can switch it after the hooks are installed.
    game.sessionServerRunning = [&] { return serverHere; };
    game.updateMultiplayerBriefings = [&] { calls.push_back("briefings"); };
    client->SetGameHooks(std::move(game));

    auto* state = new CSessionQuestState;
    state->text = "wolfden_1";
    Deliver(*client, state);
    Deliver(*client, state, CNetHost::kRemoved);
    auto* quest = new CSessionCurrentQuest;
    quest->text = "wolfden";
    Deliver(*client, quest);
    serverHere = true; // the host's own client: its server loaded the quest already
    auto* again = new CSessionCurrentQuest;
    again->text = "wolfden";
    Deliver(*client, again);
    auto* variable = new CSessionVariable;
    variable->name = "q.wolfden.wolfden";
    Deliver(*client, variable);
    Deliver(*client, variable, CNetHost::kUpdated);
    Deliver(*client, variable, CNetHost::kRemoved);
    // The quest state gives mark on arrival and clear on removal. The first current quest is
    // loaded and the second isn't, as the server is then reported as running. The variable's
    // arrival, update and removal give one briefings call each.
    EXPECT_EQ(calls, (std::vector<std::string>{"mark wolfden_1", "clear wolfden_1", "load wolfden", "briefings",
                                               "briefings", "briefings"}));
    EXPECT_TRUE(client->GetVariables().empty());
    // The later quest becomes the current one even though it wasn't loaded.
    EXPECT_EQ(client->GetCurrentQuest(), again);
}

TEST_F(SessionClientTest, AFileIsRequestedOnlyWhenMissingAndUnderABareName) {
    maps.files["here.mq"] = {std::byte{1}};
    struct SCase {
        const char* name;
        bool requested;
        bool logged;
    };
    // Only a plain name ending in .mq with something before the dot is requested. Path separators,
    // a drive colon, another extension, an empty stem and a line break are refused with a log
    // line, while a file already in the folder is passed over silently.
    const SCase cases[] = {
        {"wolfden.mq", true, false},  {"here.mq", false, false},     {"../wolfden.mq", false, true},
        {"maps/wolfden.mq", false, true}, {"maps\\wolfden.mq", false, true}, {"c:wolfden.mq", false, true},
        {"wolfden.txt", false, true}, {".mq", false, true},           {"wolf\nden.mq", false, true},
    };
    for (const SCase& c : cases) {
        // Each case gets its own client, so the request count starts at zero; the maps folder is
        // shared and keeps here.mq.
        const CRefPtr<CSessionClient> fresh = MakeTestSessionClient();
        SSessionClientGame game;
        maps.Install(game);
        fresh->SetGameHooks(std::move(game));
        log.str("");
        Deliver(*fresh, MakeFile(c.name, 10));
        EXPECT_EQ(fresh->GetOwnFileRequests().size(), c.requested ? 1u : 0u) << c.name;
        EXPECT_EQ(!log.str().empty(), c.logged) << c.name << ": " << log.str();
    }
}

TEST_F(SessionClientTest, AChunkSetAssemblesTheFileByteIdenticalAndDropsItsRequest) {
    const std::vector<uint8_t> bytes = Pattern(130);
    CSessionFile& file = Deliver(*client, MakeFile("wolfden.mq", 130));
    ASSERT_EQ(client->GetOwnFileRequests().size(), 1u);
    // Out of order; the file is written only with the last one.
    Deliver(*client, MakeChunk(file, 2, bytes));
    Deliver(*client, MakeChunk(file, 0, bytes));
    EXPECT_EQ(maps.writes, 0);
    Deliver(*client, MakeChunk(file, 1, bytes));
    EXPECT_EQ(maps.writes, 1);
    // The comparison covers the length too: the file must end at 130 bytes, without the unused
    // tail of the last chunk.
    EXPECT_EQ(maps.files["wolfden.mq"], AsBytes(bytes));
    EXPECT_TRUE(client->GetOwnFileRequests().empty());
    // Removing the header forgets it; its chunks go with the connection.
    Deliver(*client, &file, CNetHost::kRemoved);
    EXPECT_TRUE(client->GetFiles().empty());
}

TEST_F(SessionClientTest, AChunkSetWithARepeatedIndexIsRefusedAndNothingIsWritten) {
    const std::vector<uint8_t> bytes = Pattern(130);
    CSessionFile& file = Deliver(*client, MakeFile("wolfden.mq", 130));
    Deliver(*client, MakeChunk(file, 0, bytes));
    // Chunks 0, 0 and 1 are three, as many as the file needs, so a client that merely counted them
    // would write a file without its last part.
    Deliver(*client, MakeChunk(file, 0, bytes));
    Deliver(*client, MakeChunk(file, 1, bytes));
    // Now every index is present, yet the set is still refused because of the repeated one.
    Deliver(*client, MakeChunk(file, 2, bytes));
    EXPECT_EQ(maps.writes, 0);
    EXPECT_NE(log.str().find("chunk 0 out of place in \"wolfden.mq\""), std::string::npos) << log.str();
}

TEST_F(SessionClientTest, OwnFileRequestsAreCapped) {
    // Goes three past the limit, with a different name each time so that every header would call
    // for a request of its own.
    for (size_t i = 0; i < CSessionClient::kMaxOwnFileRequests + 3; ++i)
        Deliver(*client, MakeFile("f" + std::to_string(i) + ".mq", 10));
    EXPECT_EQ(client->GetOwnFileRequests().size(), CSessionClient::kMaxOwnFileRequests);
    EXPECT_NE(log.str().find("Too many shared files"), std::string::npos);
}

TEST_F(SessionClientTest, TimedRecordsLeaveAfterSixtySeconds) {
    auto* chat = new CSessionChatInput;
    chat->text = "hi";
    client->ShareTimed(60.0f, chat);
    // A command is kept as a timed record just like the chat line, which is why two are counted
    // below.
    client->SendCommand(CSessionCommand::CodeKickById, "3");
    EXPECT_EQ(SharedCommands(*client), (std::vector<SSharedCommand>{{CSessionCommand::CodeKickById, "3"}}));
    std::vector<std::pair<CNetObject*, int>> shared;
    client->CollectShared(shared);
    // The join record, the chat line and the command.
    EXPECT_EQ(shared.size(), 3u);
    for (int i = 0; i < 59; ++i)
        client->Receive(1.0f);
    // After 59 seconds both records are still shared; the next step brings the time to 60.5 and
    // passes their limit.
    EXPECT_EQ(client->GetTimedRecords().size(), 2u);
    client->Receive(1.5f);
    EXPECT_TRUE(client->GetTimedRecords().empty());
}

class SessionNoticeTest : public SessionClientTest {
protected:
    void SetUp() override {
        SessionClientTest::SetUp();
        UseServerTestResources();
        world.Create();
        player = world.AddPlayer(0);
        ASSERT_NE(player, nullptr);
        // These hooks take the place of those set by the base fixture. They read world and
        // zoneMode when called, so a test can change the mode between two Receive calls.
        SSessionClientGame game;
        game.worldServer = [this] { return &world; };
        game.noticesMayApply = [this] { return zoneMode == 3; };
        client->SetGameHooks(std::move(game));
    }
    void TearDown() override {
        world.Destroy();
        SessionClientTest::TearDown();
    }
    void Notice(int32_t type, float value) {
        auto* notice = new CSessionNotice;
        notice->type = type;
        // The field is an integer but carries the bits of a float, so 2.9 travels as its bit
        // pattern and isn't rounded here.
        notice->value = std::bit_cast<int32_t>(value);
        Deliver(*client, notice);
    }

    CWorldServer world;
    CPlayer* player = nullptr;
    // Starts outside mode 3, so notices wait until a test changes it.
    int32_t zoneMode = 1;
};

TEST_F(SessionNoticeTest, MoneyNoticesWaitOutsideZoneModeThreeAndAddTheirWholePart) {
    player->party.money = 10;
    Notice(CSessionNotice::TypeMoney, 2.9f);
    Notice(CSessionNotice::TypeMoney, 1.5f);
    Notice(7, 100.0f); // no type the server posts: nothing
    client->Receive(0.1f);
    EXPECT_EQ(player->party.money, 10);
    // The notice of unknown type waits with the others and is dropped only when they are applied.
    EXPECT_EQ(client->GetNotices().size(), 3u);
    zoneMode = 3;
    client->Receive(0.1f);
    // Each value is cut to its whole part before it is added: 10 + 2 + 1 = 13. Summing first would
    // give 4.4 and a total of 14.
    EXPECT_EQ(player->party.money, 13);
    EXPECT_TRUE(client->GetNotices().empty());
    client->Receive(0.1f);
    // Applied notices are gone from the list, so a further Receive doesn't pay them again.
    EXPECT_EQ(player->party.money, 13);
}

TEST_F(SessionNoticeTest, NoticesWaitWithoutAServerPlayer) {
    SSessionClientGame game;
    game.worldServer = [] { return static_cast<CWorldServer*>(nullptr); };
    // Permission is given here, which leaves the null world server as the reason for waiting.
    game.noticesMayApply = [] { return true; };
    client->SetGameHooks(std::move(game));
    Notice(CSessionNotice::TypeMoney, 5.0f);
    client->Receive(0.1f);
    EXPECT_EQ(client->GetNotices().size(), 1u);
}

// The client over loopback sockets against a server that shares what the test gives it.
TEST(SessionClientLoopbackTest, RecordsAndAFileTravelBothWays) {
    std::ostringstream log;
    netLogStream = &log;
    SLoopbackSocket serverSocket = OpenLoopbackSocket();
    SLoopbackSocket clientSocket = OpenLoopbackSocket();
    ASSERT_NE(serverSocket.socket, nullptr);
    ASSERT_NE(clientSocket.socket, nullptr);
    // Copied before the socket is moved into the server, because Connect needs the address later.
    const SNetAddress serverAddress = serverSocket.address;
    CRefPtr<CSessionTestServer> server(new CSessionTestServer(std::move(serverSocket.socket)));
    CRefPtr<CSessionClient> client(new CSessionClient(std::move(clientSocket.socket)));
    CRecordingSessionView view;
    SFakeMaps maps;
    int entered = 0;
    SSessionClientGame game;
    maps.Install(game);
    // Plays the part of the game flow: entering the zone sets the client's status, which the
    // server must see later in the join record.
    game.enterMultiplayerZone = [&] {
        ++entered;
        client->SetOwnStatus(1);
    };
    client->SetGameHooks(std::move(game));
    // Filled in before Connect, so that the join record the server receives carries the name.
    client->GetOwnRecord().name = "Ann";

    auto* player = MakeSessionPlayer(0, "Ann", "hero", 1, -1);
    // Everything the server offers is shared before the client connects, so it has to reach a
    // client that joins afterwards.
    server->Share(player);
    auto* line = new CSessionTextLine;
    line->serial = 3;
    line->text = "welcome";
    server->Share(line);
    const std::vector<uint8_t> bytes = Pattern(200);
    server->ShareFile("wolfden.mq", bytes);

    client->Connect(serverAddress, {});
    auto step = [&] {
        server->Receive(0.05f);
        client->Receive(0.05f);
    };
    // Ends as soon as the file is written and the server has seen the join; 200 steps of 0.05
    // allow ten simulated seconds.
    for (int i = 0; i < 200 && (maps.files.empty() || server->joins.empty()); ++i)
        step();

    ASSERT_EQ(client->GetState(), NetClientActive) << log.str();
    EXPECT_EQ(entered, 1);
    ASSERT_EQ(server->joins.size(), 1u);
    EXPECT_EQ(server->joins[0]->name, "Ann");
    ASSERT_EQ(client->GetPlayers().size(), 1u);
    EXPECT_EQ(client->GetPlayers()[0]->name, "Ann");
    EXPECT_EQ(view.lines, (std::vector<std::pair<std::string, int32_t>>{{"welcome", 3}}));
    EXPECT_EQ(server->fileRequests, 1);
    EXPECT_EQ(maps.files["wolfden.mq"], AsBytes(bytes));
    // The new status is set on the client's side first, and one more simulated second gives the
    // changed record time to travel.
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(server->joins[0]->status, 1) << "the status the game flow set reaches the server";

    // A typed line reaches the server and leaves it again after its minute.
    auto* chat = new CSessionChatInput;
    chat->text = "hi";
    client->ShareTimed(60.0f, chat);
    for (int i = 0; i < 20; ++i)
        step();
    EXPECT_EQ(server->chat, (std::vector<std::string>{"hi"}));
    // 1220 steps of 0.05 make 61 simulated seconds, just enough to outlast the record's 60.
    for (int i = 0; i < 1220 && server->chatRemoved == 0; ++i)
        step();
    EXPECT_EQ(server->chatRemoved, 1);
    EXPECT_TRUE(client->GetTimedRecords().empty());

    // The server going away ends the session's copies.
    server = nullptr;
    // Only the client is stepped now, and a quarter of a simulated second must be enough for it to
    // go idle and drop its players.
    for (int i = 0; i < 5; ++i)
        client->Receive(0.05f);
    EXPECT_EQ(client->GetState(), NetClientIdle);
    EXPECT_TRUE(client->GetPlayers().empty());
    netLogStream = nullptr;
}

// Two players' session clients against the real session server: the
// joiner's line reaches both in the joiner's colour.
TEST(SessionClientWithServerTest, TheJoinersChatReachesEveryoneInItsColour) {
    std::ostringstream log;
    netLogStream = &log;
    SLoopbackSocket serverSocket = OpenLoopbackSocket();
    ASSERT_NE(serverSocket.socket, nullptr);
    const SNetAddress serverAddress = serverSocket.address;
    CRefPtr<CSessionServer> server(new CSessionServer(2, {}, std::move(serverSocket.socket), 0));
    std::vector<CRefPtr<CSessionClient>> clients;
    // Goes through the vector as it stands at each call, so a client added later is stepped too.
    auto step = [&] {
        server->Receive(0.02f);
        for (const auto& client : clients)
            client->Receive(0.02f);
    };
    for (const char* name : {"Ann", "Bob"}) {
        SLoopbackSocket opened = OpenLoopbackSocket();
        ASSERT_NE(opened.socket, nullptr);
        // This reference into the vector is good only until the next emplace_back, so each round
        // takes a new one.
        CRefPtr<CSessionClient>& client = clients.emplace_back(new CSessionClient(std::move(opened.socket)));
        client->GetOwnRecord().name = name;
        client->GetOwnRecord().figure = "hero";
        client->Connect(serverAddress, {});
        // Waits until this player is in before the next one connects, which fixes the order: Ann
        // first, then Bob.
        for (int i = 0; i < 300 && client->GetOwnPlayer() == nullptr; ++i)
            step();
        ASSERT_NE(client->GetOwnPlayer(), nullptr) << name << "\n" << log.str();
    }
    EXPECT_EQ(clients[1]->GetOwnPlayer()->name, "Bob");

    auto* line = new CSessionChatInput;
    line->text = "hi";
    clients[1]->ShareTimed(60.0f, line);
    // Looks at the newest line only and compares it whole. Bob sent just "hi", so the colour codes
    // and his name must have been added on the way.
    auto heard = [](const CSessionClient& client) {
        const auto& lines = client.GetTextLines();
        return !lines.empty() && lines.back()->text == "^2Bob^7: hi";
    };
    for (int i = 0; i < 300 && !(heard(*clients[0]) && heard(*clients[1])); ++i)
        step();
    EXPECT_TRUE(heard(*clients[0])) << log.str();
    EXPECT_TRUE(heard(*clients[1])) << log.str();
    EXPECT_EQ(clients[0]->GetPlayers().size(), 2u);

    // Clients and server are closed while the log is still attached, and the global is cleared
    // before log goes out of scope.
    clients.clear();
    server = nullptr;
    netLogStream = nullptr;
}

} // namespace
