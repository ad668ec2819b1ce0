/*
 * Drives a CSessionServer in two ways: one fixture joins test clients to it over loopback sockets
 * and steps both ends by hand, the other feeds built login datagrams to a recording socket and
 * compares the raw answers. In the first, what a client shares reaches the server during later
 * steps, the server acts on it in Receive, and the tests then look at the server's lists and at
 * what the clients got back. The game behind that server is a set of callbacks, several of which
 * note their calls in SGameCalls. Time passes only through the dt handed to Receive, so a check on
 * something that has to cross the sockets needs a Settle or StepUntil before it.
 */
#include "net/SessionServer.h"

#include "net/MemoryStream.h"
#include "server/QuestDatabase.h"
#include "tests/support/NetDatagramWriter.h"
#include "tests/support/RecordingDatagramSocket.h"
#include "tests/support/SessionServerTestClient.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace dw = netdatagram_writer;

// The texts a test's game has: the event keys with the argument in them.
bool LookUpText(const std::string& key, std::string& text) {
    // The %s takes the event's argument: kwd_player_connected with "Bob" becomes the line "Bob
    // joined", which the tests compare word for word.
    static const std::map<std::string, std::string> texts = {
        {"kwd_player_connected", "%s joined"},   {"kwd_player_kicked", "%s was kicked"},
        {"kwd_quest_taken", "Taken: %s"},        {"kwd_trade_requested", "%s offers a trade"},
        {"kwd_player_disconnected", "%s left"},
    };
    const auto found = texts.find(key);
    // An unknown key leaves text untouched, so the result has to be looked at before text is used.
    if (found == texts.end())
        return false;
    text = found->second;
    return true;
}

// What the game session was asked.
struct SGameCalls {
    std::vector<std::string> newGames;
    std::vector<std::string> loadedQuests;
    std::vector<std::string> sharedMessageFiles;
    int detached = 0;
    // The order counts: the file of wolves is shared first, and tests take the first received file
    // to be wolves.mq.
    std::vector<std::string> offers = {"wolves", "bandits"};
};

// The callbacks keep a reference to calls, so calls must outlive the server that holds them.
// hasLocalClient and heroKeyBelongsTo stay unset here; a test that needs one sets it on its own
// SSessionServerGame and passes that to SetGame.
SSessionServerGame FakeGame(SGameCalls& calls) {
    SSessionServerGame game;
    game.startNewGame = [&calls](const std::string& zone) { calls.newGames.push_back(zone); };
    game.questText = [](const std::string& quest) { return "The " + quest; };
    // Leaves out the quest played last, so after bandits only wolves is offered. With no last
    // quest both names come back, in the order of calls.offers.
    game.choosePackages = [&calls](int32_t, const std::string& last) {
        std::vector<std::string> list;
        for (const std::string& quest : calls.offers)
            if (quest != last)
                list.push_back(quest);
        return list;
    };
    // Calls back into the server that asked, since ShareFile is what puts the file on the server's
    // list. The content differs by quest: "messages of wolves" is 18 bytes and so fits into a
    // single 64-byte chunk.
    game.loadMessageFile = [&calls](CSessionServer& server, const std::string& quest) {
        calls.sharedMessageFiles.push_back(quest);
        CMemoryStream stream;
        const std::string text = "messages of " + quest;
        stream.Write(text.data(), static_cast<int32_t>(text.size()));
        server.ShareFile(quest + ".mq", stream);
    };
    game.detachMessageFiles = [&calls] { ++calls.detached; };
    game.loadQuest = [&calls](const std::string& quest) { calls.loadedQuests.push_back(quest); };
    game.lookUpText = &LookUpText;
    return game;
}

// A session server and its clients over real sockets on 127.0.0.1, stepped together.
class SessionServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the server is made, so that messages from its construction land in log as
        // well.
        netLogStream = &log;
        // The quest database is reached through a global function and outlives the fixture, so
        // briefings added by an earlier test are removed before the server can see them.
        GetQuestDatabase().Clear();
        SLoopbackSocket opened = OpenLoopbackSocket();
        ASSERT_NE(opened.socket, nullptr);
        serverAddress = opened.address;
        server = CRefPtr<CSessionServer>(new CSessionServer(2, FakeGame(calls), std::move(opened.socket), 0));
    }
    void TearDown() override {
        // The clients go while the server still exists, and the log pointer is cleared last, so
        // anything written during the teardown still has a live stream. Left set, the pointer
        // would dangle once the fixture and its log are destroyed.
        clients.clear();
        server = nullptr;
        GetQuestDatabase().Clear();
        netLogStream = nullptr;
    }

    void Step(float dt = 0.02f) {
        // The server reads before the clients do, so whatever a client sends in answer to this
        // step is seen by the server in the next step at the earliest.
        server->Receive(dt);
        for (const auto& client : clients)
            client->Receive(dt);
    }
    // Gives up silently after limit steps, 300 of 0.02 s making 6 s of session time. The caller
    // therefore has to check its condition again afterwards.
    void StepUntil(const std::function<bool()>& done, int limit = 300) {
        for (int i = 0; i < limit && !done(); ++i)
            Step();
    }
    // Runs a fixed 40 steps, 0.8 s of session time, for tests with no single condition to wait
    // for, above all those showing that something does not happen. It stays far below the 60 s
    // after which notices expire.
    void Settle(int steps = 40) {
        for (int i = 0; i < steps; ++i)
            Step();
    }

    // Logs a client in and shares its join request; it has joined once the
    // server made its player.
    CSessionServerTestClient& Join(const std::string& name, std::vector<std::byte> loginData = {}) {
        SLoopbackSocket opened = OpenLoopbackSocket();
        // EXPECT rather than ASSERT, because an ASSERT returns without a value and this method has
        // to return a client.
        EXPECT_NE(opened.socket, nullptr);
        clients.emplace_back(new CSessionServerTestClient(std::move(opened.socket)));
        // The reference survives later joins: the vector may move its pointers when it grows, but
        // not the clients they own. It ends when the client is erased from the vector.
        CSessionServerTestClient& client = *clients.back();
        client.Connect(serverAddress, loginData);
        // The request is shared first and filled in afterwards, with no step in between, so the
        // server gets it with these fields set.
        CSessionJoinRequest* request = client.Share<CSessionJoinRequest>();
        request->name = name;
        request->figure = "hero_" + name;
        // Keys follow the join order within a test: the first joiner has 100, the second 101.
        // Several tests compare against these numbers.
        request->heroUnitKey = heroKeys++;
        // Counted before the first step, as the player can appear in any step after it. Waiting
        // for a larger count instead of a name also works when two players share a name.
        const size_t before = server->GetPlayers().size();
        StepUntil([&] { return server->GetPlayers().size() > before; });
        EXPECT_EQ(server->GetPlayers().size(), before + 1) << log.str();
        return client;
    }
    // Gives the first player of that name, or null when there is none. The server owns the player,
    // so the pointer should be fetched anew after a step that may remove someone.
    CSessionPlayer* ServerPlayer(const std::string& name) const {
        for (const auto& player : server->GetPlayers())
            if (player->name == name)
                return player.Get();
        return nullptr;
    }
    std::vector<std::string> PlayerNames() const {
        std::vector<std::string> names;
        for (const auto& player : server->GetPlayers())
            names.push_back(player->name);
        return names;
    }
    template <class T> T* Send(CSessionServerTestClient& client) {
        return client.Share<T>();
    }
    // Settles before returning, so a test can check the effect on the server and on the clients
    // right after the call.
    void Command(CSessionServerTestClient& client, int32_t code, const std::string& argument) {
        auto* command = client.Share<CSessionCommand>();
        command->code = code;
        command->argument = argument;
        Settle();
    }

    // Declared before server and clients, as calls is, so that both outlive them: members are
    // destroyed in reverse order.
    std::ostringstream log;
    SGameCalls calls;
    SNetAddress serverAddress;
    CRefPtr<CSessionServer> server;
    std::vector<std::unique_ptr<CSessionServerTestClient>> clients;
    int32_t heroKeys = 100;
};

TEST_F(SessionServerTest, AJoinerGetsNoLineOfItsOwnJoiningButEarlierMembersDo) {
    CSessionServerTestClient& first = Join("Ann");
    CSessionServerTestClient& second = Join("Bob");
    Settle();

    EXPECT_EQ(first.LineTexts(), (std::vector<std::string>{"Bob joined"}));
    EXPECT_TRUE(second.LineTexts().empty());
    ASSERT_EQ(second.Received<CSessionPlayer>().size(), 2u) << "every peer receives every player";
    ASSERT_EQ(second.Received<CSessionPlayerLink>().size(), 1u) << "a client receives only its own link";
    // Compares pointers: the link must lead to the very player object Bob's client already holds,
    // not to a second copy of it.
    EXPECT_EQ(second.Received<CSessionPlayerLink>()[0]->player.Get(), second.PlayerNamed("Bob"));

    const CSessionPlayer* ann = ServerPlayer("Ann");
    const CSessionPlayer* bob = ServerPlayer("Bob");
    EXPECT_EQ(ann->leader, 1) << "without a client in this program the first player leads";
    EXPECT_EQ(bob->leader, 0);
    EXPECT_EQ(ann->slotIndex, 1);
    EXPECT_EQ(bob->slotIndex, 2);
    // Only the distance between the ids is fixed, so the test does not depend on where the
    // numbering starts.
    EXPECT_EQ(bob->sessionPlayerId, ann->sessionPlayerId + 1);
    EXPECT_EQ(bob->figure, "hero_Bob");
    EXPECT_EQ(bob->heroUnitKey, 101);
    EXPECT_EQ(server->FindSessionPlayerId(101), bob->sessionPlayerId);
    EXPECT_EQ(server->GetLeaderUnitKey(), 100);
}

TEST_F(SessionServerTest, InAHostingProgramTheHostsOwnClientLeads) {
    SSessionServerGame game = FakeGame(calls);
    game.hasLocalClient = [] { return true; };
    // Put in place before anyone joins, as Guest would otherwise get the lead the way Ann does in
    // the test above.
    server->SetGame(game);
    Join("Guest");
    SLoopbackSocket opened = OpenLoopbackSocket();
    ASSERT_NE(opened.socket, nullptr);
    // Built by hand instead of through Join, because hostFlag has to be set before the first step
    // sends the request.
    clients.emplace_back(new CSessionServerTestClient(std::move(opened.socket)));
    CSessionServerTestClient& own = *clients.back();
    own.Connect(serverAddress, {});
    auto* request = own.Share<CSessionJoinRequest>();
    request->name = "Own";
    request->hostFlag = 1;
    StepUntil([&] { return ServerPlayer("Own") != nullptr; });

    // StepUntil may have run out of steps, and the lines below would then dereference null.
    ASSERT_NE(ServerPlayer("Own"), nullptr);
    EXPECT_EQ(ServerPlayer("Guest")->leader, 0) << "the first player does not lead while the host plays here";
    EXPECT_EQ(ServerPlayer("Own")->leader, 1);
}

TEST_F(SessionServerTest, ChatReachesEveryoneInTheSendersColour) {
    CSessionServerTestClient& first = Join("Ann");
    CSessionServerTestClient& second = Join("Bob");
    Send<CSessionChatInput>(second)->text = "hi";
    Settle();

    // Only the name stands between the two colour marks, and the sender reads the same line as the
    // others, his own chat coming back from the server.
    EXPECT_EQ(first.LineTexts().back(), "^2Bob^7: hi");
    EXPECT_EQ(second.LineTexts().back(), "^2Bob^7: hi");
}

TEST_F(SessionServerTest, OnlyTheNewest50LinesAreKept) {
    for (int i = 0; i < 51; ++i)
        server->PostLine("line " + std::to_string(i), nullptr);
    ASSERT_EQ(server->GetTextLines().size(), 50u);
    EXPECT_EQ(server->GetTextLines().front()->text, "line 1");
    EXPECT_EQ(server->GetTextLines().back()->serial, 50);
}

TEST_F(SessionServerTest, KickingByANamePrefixSparesTheLeader) {
    CSessionServerTestClient& leader = Join("Alf");
    Join("alba");
    Join("Bob");
    Join("Alice");
    // "AL" matches Alf, alba and Alice whatever their case. Alf leads and stays, and Bob does not
    // match.
    Command(leader, CSessionCommand::CodeKickByName, "AL");

    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Alf", "Bob"}));
    // A kick takes the connection along with the player, which brings the four connections down to
    // two.
    EXPECT_EQ(server->GetConnections().size(), 2u);
    const auto lines = leader.LineTexts();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "alba was kicked"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Alice was kicked"), lines.end());
}

TEST_F(SessionServerTest, CommandsOfAPlayerThatDoesNotLeadAreIgnored) {
    Join("Ann");
    CSessionServerTestClient& other = Join("Bob");
    Join("Cid");
    Command(other, CSessionCommand::CodeKickByName, "Cid");
    Command(other, CSessionCommand::CodeStartGame, "zone1");
    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Ann", "Bob", "Cid"}));
    // Also shows that joining by itself starts no game.
    EXPECT_TRUE(calls.newGames.empty());
}

TEST_F(SessionServerTest, BanningByIdRefusesTheAddressAfterwards) {
    CSessionServerTestClient& leader = Join("Ann");
    Join("Bob");
    // Read before the ban, since the connection leaves the server's list with the kick.
    // Connections stand in join order, so index 1 is Bob.
    const SNetAddress bobAddress = server->GetConnections()[1]->GetAddress();
    Command(leader, CSessionCommand::CodeBanById, std::to_string(ServerPlayer("Bob")->sessionPlayerId));

    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Ann"}));
    EXPECT_TRUE(server->GetBannedAddresses().contains(bobAddress));
    EXPECT_EQ(clients[1]->GetState(), NetClientIdle) << "the kicked client heard the disconnect";
}

TEST_F(SessionServerTest, TheLeadPassesToTheEarliestRemainingPlayer) {
    Join("Ann");
    Join("Bob");
    Join("Cid");
    clients.erase(clients.begin()); // Ann's program closes: it says so
    Settle();

    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Bob", "Cid"}));
    EXPECT_EQ(ServerPlayer("Bob")->leader, 1);
    EXPECT_EQ(ServerPlayer("Cid")->leader, 0);
    // With Ann's client erased the indices have moved down: clients[0] is now Bob and clients[1]
    // is Cid.
    EXPECT_EQ(clients[0]->PlayerNamed("Bob")->leader, 1) << "the new lead reached the peers";
    EXPECT_EQ(clients[1]->LineTexts().back(), "Ann left");
}

TEST_F(SessionServerTest, ASecondJoinRequestOfAConnectionMakesNoSecondPlayer) {
    CSessionServerTestClient& client = Join("Ann");
    Send<CSessionJoinRequest>(client)->name = "Ghost";
    Settle();
    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Ann"}));
    // The text searched for stops at the colon, because the port after it differs from run to run.
    EXPECT_NE(log.str().find("ERROR: second join request ignored from 127.0.0.1:"), std::string::npos);
}

TEST_F(SessionServerTest, AHeroKeyCountsOnlyWhenTheGameSaysItIsThePlayersOwn) {
    SSessionServerGame game = FakeGame(calls);
    // Looks only at the key, not at the connection. That is enough here, as Ann joins first and so
    // gets 100.
    game.heroKeyBelongsTo = [](const CNetConnection&, int32_t key) { return key == 100; };
    server->SetGame(game);
    CSessionServerTestClient& ann = Join("Ann");
    Join("Bob"); // key 101, not Bob's
    EXPECT_EQ(ServerPlayer("Ann")->heroUnitKey, 100);
    // A key that is not the player's own does not block the join; the player is made with -1 in
    // its place.
    EXPECT_EQ(ServerPlayer("Bob")->heroUnitKey, -1);

    // An update may neither claim a foreign key.
    auto* request = static_cast<CSessionJoinRequest*>(ann.shared[0].Get());
    // shared[0] is the join request, the first object Ann's client shared. The refused key
    // replaces her valid 100 by -1 instead of leaving it, while the status sent in the same update
    // is still taken over.
    request->heroUnitKey = 101;
    request->status = 3;
    // Marks the changed object so that its new fields are sent again; the server would otherwise
    // keep the old ones.
    request->RaiseVersion();
    Settle();
    EXPECT_EQ(ServerPlayer("Ann")->heroUnitKey, -1);
    EXPECT_EQ(ServerPlayer("Ann")->status, 3);
    // Status 3 is what makes Ann's connection count as entering a zone. Bob sent no status, so his
    // does not.
    EXPECT_TRUE(server->IsEnteringZone(server->GetConnections()[0].Get()));
    EXPECT_FALSE(server->IsEnteringZone(server->GetConnections()[1].Get()));
}

TEST_F(SessionServerTest, TwoOppositeOffersMakeOneExchangeDoneOnlyOnCurrentVersions) {
    CSessionServerTestClient& ann = Join("Ann");
    CSessionServerTestClient& bob = Join("Bob");
    Settle();
    // Each client holds its own copies of the players, and an offer must refer to the copies of
    // the client that shares it. Hence two pointers from Ann's client and two from Bob's.
    CSessionPlayer* annOnAnn = ann.PlayerNamed("Ann");
    CSessionPlayer* bobOnAnn = ann.PlayerNamed("Bob");
    CSessionPlayer* annOnBob = bob.PlayerNamed("Ann");
    CSessionPlayer* bobOnBob = bob.PlayerNamed("Bob");
    ASSERT_TRUE(annOnAnn && bobOnAnn && annOnBob && bobOnBob);

    auto* annOffer = ann.Share<CSessionExchangeOffer>();
    annOffer->from.Assign(annOnAnn);
    annOffer->to.Assign(bobOnAnn);
    annOffer->money = 5;
    Settle();
    EXPECT_EQ(bob.LineTexts().back(), "Ann offers a trade");
    ASSERT_EQ(bob.Received<CSessionExchangeOffer>().size(), 1u) << "the offer went on to its target";
    EXPECT_EQ(bob.Received<CSessionExchangeOffer>()[0]->money, 5);

    auto* bobOffer = bob.Share<CSessionExchangeOffer>();
    bobOffer->from.Assign(bobOnBob);
    bobOffer->to.Assign(annOnBob);
    Settle();
    // The server pairs the offers Ann to Bob and Bob to Ann into one exchange instead of making
    // one for each direction.
    ASSERT_EQ(server->GetExchanges().size(), 1u);
    ASSERT_EQ(ann.Received<CSessionExchange>().size(), 1u);

    // Ann accepts Bob's offer as it was before his last change.
    bobOffer->offerVersion = 2;
    // Two versions are at work: RaiseVersion gets the changed object sent, while offerVersion is
    // the number an acceptance is compared with. Bob's offer now stands at 2 and Ann's still at 1.
    bobOffer->RaiseVersion();
    Settle();
    annOffer->accepted = 1;
    // Ann accepts version 1 of an offer that is at 2, while Bob rightly accepts version 1 of hers.
    // One matching side is not enough, so the exchange stays open until her acceptedVersion
    // becomes 2.
    annOffer->acceptedVersion = 1;
    annOffer->RaiseVersion();
    bobOffer->accepted = 1;
    bobOffer->acceptedVersion = 1;
    bobOffer->RaiseVersion();
    Settle();
    EXPECT_EQ(server->GetExchanges()[0]->done, 0) << "a stale accepted version completes nothing";

    annOffer->acceptedVersion = 2;
    annOffer->RaiseVersion();
    Settle();
    const CSessionExchange* exchange = server->GetExchanges()[0].Get();
    EXPECT_EQ(exchange->done, 1);
    // The versions are 1 for Ann's offer and 2 for Bob's. Their sum is checked so that it does not
    // matter which offer the exchange holds as the first.
    EXPECT_EQ(exchange->firstVersion + exchange->secondVersion, 3);
    EXPECT_EQ(bob.Received<CSessionExchange>()[0]->done, 1);

    // Withdrawing keeps the done exchange visible for a while.
    ann.Withdraw(annOffer);
    Settle();
    // Withdrawing one offer ends the pair, and the exchange moves from the open list to the
    // finished one.
    EXPECT_TRUE(server->GetExchanges().empty());
    EXPECT_EQ(server->GetFinishedExchanges().size(), 1u);
}

TEST_F(SessionServerTest, AnOfferInAnotherPlayersNameIsIgnored) {
    CSessionServerTestClient& ann = Join("Ann");
    Join("Bob");
    Settle();
    auto* forged = ann.Share<CSessionExchangeOffer>();
    forged->from.Assign(ann.PlayerNamed("Bob"));
    forged->to.Assign(ann.PlayerNamed("Ann"));
    Settle();
    // Ann's connection sent an offer whose from is Bob. It is not stored at all, so it cannot
    // later pair up with a real one.
    EXPECT_TRUE(server->GetOffers().empty());
    EXPECT_NE(log.str().find("ERROR: offer in another player's name ignored from 127.0.0.1:"), std::string::npos);
}

TEST_F(SessionServerTest, APeerBeyondTheFileRequestCapIsDropped) {
    Join("Ann");
    CSessionServerTestClient& greedy = Join("Bob");
    Settle();
    ASSERT_FALSE(greedy.Received<CSessionFile>().empty());
    CSessionFile* file = greedy.Received<CSessionFile>()[0];
    // Fills the cap exactly, which is still allowed; it is the one request more, further down,
    // that costs Bob his connection.
    for (size_t i = 0; i < CSessionServer::kMaxFileRequestsPerConnection; ++i)
        greedy.Share<CSessionFileRequest>()->file.Assign(file);
    Settle();
    EXPECT_EQ(server->GetFileRequests().size(), CSessionServer::kMaxFileRequestsPerConnection);
    EXPECT_EQ(PlayerNames().size(), 2u);

    greedy.Share<CSessionFileRequest>()->file.Assign(file);
    Settle();
    EXPECT_EQ(PlayerNames(), (std::vector<std::string>{"Ann"}));
    // Bob's stored requests go with his connection. Ann made none, so the list is empty.
    EXPECT_TRUE(server->GetFileRequests().empty());
    EXPECT_NE(log.str().find("ERROR: client sent too many file requests, dropping 127.0.0.1:"), std::string::npos);
}

TEST_F(SessionServerTest, ARequestedFileArrivesInChunksAtTheRequesterOnly) {
    CSessionServerTestClient& asker = Join("Ann");
    CSessionServerTestClient& other = Join("Bob");
    Settle();
    ASSERT_EQ(asker.Received<CSessionFile>().size(), 2u) << "every peer hears of every shared file";
    CSessionFile* file = asker.Received<CSessionFile>()[0];
    EXPECT_EQ(file->name, "wolves.mq");
    asker.Share<CSessionFileRequest>()->file.Assign(file);
    Settle();

    const auto chunks = asker.Received<CSessionFileChunk>();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0]->file.Get(), file);
    const std::string text = "messages of wolves";
    // Compares just the length of the text, since a last chunk has bytes beyond its data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(chunks[0]->data.data()), text.size()), text);
    EXPECT_TRUE(other.Received<CSessionFileChunk>().empty());
}

TEST_F(SessionServerTest, TheLeaderTakesAQuestByCommand) {
    CBriefingRecord taken;
    taken.name = "wolves_1";
    taken.giveQuests = {"q.wolves.den"};
    taken.giveItems = {"pelt", "horn [iron]"};
    // The key is the quest name with its stage, the same "wolves_1" that the offer shows and the
    // command below sends.
    GetQuestDatabase().AddBriefing(taken);
    CSessionServerTestClient& leader = Join("Ann");
    Join("Bob");
    Settle();
    ASSERT_EQ(leader.Received<CSessionQuestState>().size(), 2u) << "the leader sees the offers";
    EXPECT_TRUE(clients[1]->Received<CSessionQuestState>().empty()) << "no one else does";

    Command(leader, CSessionCommand::CodeQuestAction, "wolves_1");
    ASSERT_NE(server->GetCurrentQuest(), nullptr);
    EXPECT_EQ(server->GetCurrentQuest()->text, "wolves");
    EXPECT_EQ(calls.loadedQuests, (std::vector<std::string>{"wolves"}));
    EXPECT_EQ(calls.newGames, (std::vector<std::string>{"wolves"}));
    // Taking wolves_1 sets three variables to 1: the one listed in giveQuests and two formed from
    // the quest's name, the second ending in its stage.
    EXPECT_EQ(server->GetVariable("q.wolves.den"), 1.0f);
    EXPECT_EQ(server->GetVariable("q.wolves.wolves"), 1.0f);
    EXPECT_EQ(server->GetVariable("q.wolves.wolves.1"), 1.0f);
    // The bandits offer is gone, and the single state left names the next stage: wolves_1 was
    // taken, so wolves_2 is shown.
    ASSERT_EQ(server->GetQuestStates().size(), 1u);
    EXPECT_EQ(server->GetQuestStates()[0]->text, "wolves_2");
    EXPECT_EQ(clients[1]->LineTexts().back(), "Taken: The wolves");
    std::vector<std::string> items;
    for (const auto& entry : server->GetNotices()) {
        EXPECT_EQ(entry.notice->type, CSessionNotice::TypeQuestItem);
        EXPECT_EQ(entry.notice->target.Get(), server->GetConnections()[0].Get()) << "quest items go to the leader";
        items.push_back(entry.notice->text);
    }
    // One notice for each item, in the order of the briefing and with the text unchanged, brackets
    // included.
    EXPECT_EQ(items, taken.giveItems);
    Settle();
    EXPECT_EQ(leader.Received<CSessionNotice>().size(), 2u);
    EXPECT_EQ(clients[1]->Received<CSessionCurrentQuest>().size(), 1u);

    // bandits_1 was offered at the start but went away when wolves was taken, so this command
    // finds nothing to act on.
    Command(leader, CSessionCommand::CodeQuestAction, "bandits_1");
    EXPECT_EQ(server->GetCurrentQuest()->text, "wolves") << "only an offered action counts";
}

TEST_F(SessionServerTest, ClaimingWithThreePeersPostsSixRewardNoticesOfAThird) {
    CBriefingRecord done;
    // Stage 3 is the one a completed quest shows, and claiming reads its rewards from this
    // briefing.
    done.name = "wolves_3";
    done.experience = 30.0f;
    done.money = 60.0f;
    GetQuestDatabase().AddBriefing(done);
    Join("Ann");
    Join("Bob");
    Join("Cid");
    server->TakeQuest("wolves");
    // Only the quest being played can be completed; bandits is merely a known name, so the call
    // answers false.
    EXPECT_FALSE(server->QuestCompleted("bandits"));
    ASSERT_TRUE(server->QuestCompleted("wolves"));
    EXPECT_EQ(server->GetQuestStates()[0]->text, "wolves_3");
    server->ClaimQuest("wolves");

    std::map<int32_t, std::vector<float>> rewards;
    int ended = 0;
    for (const auto& entry : server->GetNotices()) {
        if (entry.notice->type == CSessionNotice::TypeQuestEnded)
            ++ended;
        else
            rewards[entry.notice->type].push_back(std::bit_cast<float>(entry.notice->value));
    }
    // 30 experience and 60 money over three connections make 10 and 20 for each, three notices of
    // either kind. Both divide evenly, so comparing the floats exactly works.
    EXPECT_EQ(rewards[CSessionNotice::TypeExperience], (std::vector<float>{10.0f, 10.0f, 10.0f}));
    EXPECT_EQ(rewards[CSessionNotice::TypeMoney], (std::vector<float>{20.0f, 20.0f, 20.0f}));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(server->GetCurrentQuest(), nullptr);
    EXPECT_TRUE(server->GetVariables().empty());
    ASSERT_EQ(server->GetQuestStates().size(), 1u) << "offered again, the last quest left out";
    EXPECT_EQ(server->GetQuestStates()[0]->text, "bandits_1");

    // One step of 61 s carries the notices past their life. The clients are not stepped along, as
    // only the server's list is checked.
    server->Receive(61.0f);
    EXPECT_TRUE(server->GetNotices().empty()) << "a notice lives 60 s";
}

TEST_F(SessionServerTest, ClaimingWithNoConnectionPostsNoReward) {
    CBriefingRecord done;
    done.name = "wolves_3";
    done.experience = 30.0f;
    GetQuestDatabase().AddBriefing(done);
    server->ClaimQuest("wolves");
    // With no connection there is nobody to divide the 30 among, and not even the ended notice
    // appears.
    EXPECT_TRUE(server->GetNotices().empty());
}

TEST_F(SessionServerTest, CancellingOffersAgainAndStartsAGameWithNoZone) {
    server->TakeQuest("bandits");
    EXPECT_TRUE(server->GetSharedFiles().size() == 2u);
    server->CancelQuest();
    // Taking the quest started a game with its name as the zone, and cancelling started a second
    // one with an empty name.
    EXPECT_EQ(calls.newGames, (std::vector<std::string>{"bandits", ""}));
    EXPECT_EQ(server->GetCurrentQuest(), nullptr);
    // Only wolves comes back, because choosePackages is given bandits as the last quest and drops
    // it.
    ASSERT_EQ(server->GetQuestStates().size(), 1u);
    EXPECT_EQ(server->GetQuestStates()[0]->text, "wolves_1");
    ASSERT_EQ(server->GetSharedFiles().size(), 1u) << "the files went and the offer's came again";
    EXPECT_EQ(server->GetSharedFiles()[0]->name, "wolves.mq");
}

TEST_F(SessionServerTest, Variables) {
    struct SCase {
        const char* what;
        std::function<void(CSessionServer&)> act;
        float expected;
        // Needed beside expected because GetVariable gives 0 for a missing name: only the count
        // tells a removed variable from one stored as 0.
        size_t count;
    };
    const SCase cases[] = {
        {"raise a new name", [](CSessionServer& s) { s.RaiseVariable("q.a", 2.0f); }, 2.0f, 1},
        {"raise to 0 removes", [](CSessionServer& s) { s.RaiseVariable("q.a", 0.0f); }, 0.0f, 0},
        {"raise keeps the larger", [](CSessionServer& s) { s.SetVariable("q.a", 3.0f), s.RaiseVariable("q.a", 1.0f); },
         3.0f, 1},
        {"set 0 of a missing name", [](CSessionServer& s) { s.SetVariable("q.a", 0.0f); }, 0.0f, 0},
        {"set then remove", [](CSessionServer& s) { s.SetVariable("q.a", 4.0f), s.RemoveVariable("q.a"); }, 0.0f, 0},
    };
    for (const SCase& c : cases) {
        // A new server for each case, so no variable carries over. The empty game will do, as
        // these calls need no callbacks.
        CRefPtr<CSessionServer> fresh(new CSessionServer(1, {}, std::make_unique<CRecordingDatagramSocket>(), 0));
        c.act(*fresh);
        EXPECT_EQ(fresh->GetVariable("q.a"), c.expected) << c.what;
        EXPECT_EQ(fresh->GetVariables().size(), c.count) << c.what;
    }

    server->SetVariable("q.old", 1.0f);
    server->SetVariable("q.new", 1.0f);
    EXPECT_EQ(server->GetVariables().front()->name, "q.new") << "newest first";
    EXPECT_GT(server->GetVariables().front()->serial, server->GetVariables().back()->serial);
}

TEST_F(SessionServerTest, SharedFilesAreCutIn64ByteChunks) {
    CRefPtr<CSessionServer> fresh(new CSessionServer(1, {}, std::make_unique<CRecordingDatagramSocket>(), 0));
    // 130 bytes are cut into 64, 64 and 2, which gives the three chunks checked below.
    std::vector<uint8_t> bytes(130);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    fresh->ShareFile("a.mq", stream);
    CMemoryStream other;
    other.Write(bytes.data(), 10);
    fresh->ShareFile("a.mq", other);
    CMemoryStream empty;
    // An empty file is still listed, with a size that needs no chunks.
    fresh->ShareFile("b.mq", empty);

    ASSERT_EQ(fresh->GetSharedFiles().size(), 2u);
    const CSessionFile& file = *fresh->GetSharedFiles()[0];
    EXPECT_EQ(file.size, 130) << "the first file of a name is kept";
    ASSERT_EQ(file.chunkCount, 3);
    ASSERT_EQ(file.chunks.size(), 3u);
    const CSessionFileChunk& last = *file.chunks[2];
    EXPECT_EQ(last.index, 2);
    EXPECT_EQ(last.data[0], 129);
    EXPECT_EQ(last.data[1], 130);
    EXPECT_EQ(last.data[2], 0) << "only 2 bytes carry data";
    EXPECT_EQ(file.chunks[1]->data[0], 65);
    EXPECT_EQ(fresh->GetSharedFiles()[1]->chunkCount, 0);
}

// Logins over the recording socket: the reason of each refusal.
class SessionLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<CRecordingDatagramSocket>();
        // Taken before the ownership moves to the server. The pointer stays good only as long as
        // the server keeps the socket.
        socket = owned.get();
        socket->Open(0);
        server = CRefPtr<CSessionServer>(new CSessionServer(1, {}, std::move(owned), 0));
    }
    std::vector<std::byte> AnswerTo(const SNetAddress& from, std::vector<std::byte> login) {
        // Clearing first makes sure that the datagram returned was sent in this step. If the
        // server sends several only the last is returned, and if it sends none the result is
        // empty, which matches neither an acceptance nor a refusal.
        socket->sent.clear();
        socket->Queue(from, std::move(login));
        server->Receive(0.01f);
        return socket->sent.empty() ? std::vector<std::byte>{} : socket->sent.back().bytes;
    }
    // n becomes the last part of the address, so different numbers from 0 to 255 are different
    // peers to the server.
    static SNetAddress Peer(int n) { return SNetAddress::Make({10, 0, 0, static_cast<uint8_t>(n)}, 5000); }
    static std::vector<std::byte> Password(std::string text) {
        // The password goes out as a field of exactly 20 bytes: "open sesame" has 11 characters
        // and gets 9 zeros, and a longer text would be cut.
        text.resize(20, '\0');
        std::vector<std::byte> bytes;
        for (char c : text)
            bytes.push_back(static_cast<std::byte>(c));
        return bytes;
    }

    CRecordingDatagramSocket* socket = nullptr;
    CRefPtr<CSessionServer> server;
};

TEST_F(SessionLoginTest, AFourthLoginAtThreePlayersIsRefusedAsFullCountingPendingOnes) {
    server->SetMaxPlayers(3);
    // None of the three sends a join request, so they are pending logins and not yet players, but
    // they fill the three seats all the same.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(AnswerTo(Peer(n), dw::Login(CNetHost::kSessionProtocolId, n, 2500)), dw::Accepted(n));
    EXPECT_EQ(AnswerTo(Peer(4), dw::Login(CNetHost::kSessionProtocolId, 4, 2500)),
              dw::Rejected(4, CNetServer::kReasonFull));

    // A pending login holds its seat only for its first seconds.
    server->Receive(CNetServer::kRecentLoginPeriod + 0.1f);
    EXPECT_EQ(AnswerTo(Peer(5), dw::Login(CNetHost::kSessionProtocolId, 5, 2500)), dw::Accepted(5));
}

TEST_F(SessionLoginTest, PasswordsAreComparedWhole) {
    server->SetPassword("open sesame");
    struct SCase {
        const char* what;
        std::vector<std::byte> data;
        std::vector<std::byte> answer;
    };
    std::vector<std::byte> lastDiffers = Password("open sesame");
    // The last of the 20 bytes lies in the zeros after the 11 characters. A comparison that ended
    // with the text would let this login in.
    lastDiffers.back() = std::byte{1};
    const SCase cases[] = {
        {"right", Password("open sesame"), dw::Accepted(1)},
        {"last byte differs", lastDiffers, dw::Rejected(2, CNetServer::kReasonWrongPassword)},
        {"cut short", {std::byte{'o'}}, dw::Rejected(3, CNetServer::kReasonWrongPassword)},
    };
    // Must run in step with the numbers written in the cases' answers, so a case added in between
    // shifts those after it.
    int n = 1;
    for (const SCase& c : cases) {
        EXPECT_EQ(AnswerTo(Peer(n), dw::Login(CNetHost::kSessionProtocolId, n, 2500, c.data)), c.answer) << c.what;
        ++n;
    }
}

TEST_F(SessionLoginTest, WithoutAPasswordTheLoginDataIsNotRead) {
    // This login carries no data at all and is accepted, while a one-byte login was refused above
    // once a password was set.
    EXPECT_EQ(AnswerTo(Peer(1), dw::Login(CNetHost::kSessionProtocolId, 1, 2500)), dw::Accepted(1));
}

TEST_F(SessionLoginTest, TheMasterServerAnswersOnlyFromItsAddressWithTheKey) {
    server->SetClientKey(77);
    server->SetAnnounce(true, "10.0.0.9");
    server->Receive(0.01f);
    const SNetAddress master = SNetAddress::Make({10, 0, 0, 9}, CSessionServer::kMasterServerPort);
    ASSERT_FALSE(socket->sent.empty());
    EXPECT_EQ(socket->sent.back().address, master) << "the first announcement goes out at once";

    // Builds 9 bytes: 0xFF, then token and id with the low byte first, so 77 goes out as 4D 00 00
    // 00.
    auto reply = [](uint32_t token, uint32_t id) {
        std::vector<std::byte> datagram{std::byte{0xFF}};
        for (uint32_t value : {token, id})
            for (int i = 0; i < 4; ++i)
                datagram.push_back(static_cast<std::byte>(value >> (8 * i)));
        return datagram;
    };
    // Either condition fails on its own: the first reply has the right key from another address,
    // the second the right address with key 78. The ids 5, 6 and 9 differ, so a failing check
    // shows which reply was taken.
    socket->Queue(Peer(3), reply(77, 5));
    socket->Queue(master, reply(78, 6));
    server->Receive(0.01f);
    EXPECT_EQ(server->GetMasterId(), 0);
    socket->Queue(master, reply(77, 9));
    server->Receive(0.01f);
    EXPECT_EQ(server->GetMasterId(), 9);
}

} // namespace
