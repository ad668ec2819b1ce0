/*
 * Runs a network client against scripted datagrams and checks its state, the datagrams it sends,
 * its server list and its log. Time moves only by the step passed to Receive, so waits of many
 * seconds are tested at once and give the same result on each run. The fixture keeps a pointer to
 * the recording socket, queues answers into it and calls Receive to have them handled. The tests
 * cover login, the list of servers with its three sources, and the address book with its refresh
 * round. The last test joins a real client and server over loopback sockets.
 */
#include "net/NetClient.h"

#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/SessionServerInfo.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/NetDatagramWriter.h"
#include "tests/support/RecordingDatagramSocket.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace dw = netdatagram_writer;

constexpr uint32_t kClientProtocol = CNetHost::kSessionProtocolId;

class NetClientTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the socket moves into the client, and is valid only while
    // the client lives. The log stream is global and points at a member of this fixture, so
    // TearDown has to take it away again.
    void SetUp() override {
        auto owned = std::make_unique<CRecordingDatagramSocket>();
        socket = owned.get();
        socket->broadcastEntries.push_back(SNetAddress::Make({192, 168, 5, 255}, 0));
        socket->Open(-1);
        client = std::make_unique<CTestNetClient>(std::move(owned));
        netLogStream = &log;
    }
    void TearDown() override { netLogStream = nullptr; }

    // Receive also advances the client's clock by dt, so each delivery costs 0.01 seconds unless
    // told otherwise. Tests that compare times count these steps.
    void Deliver(const SNetAddress& from, std::vector<std::byte> datagram, float dt = 0.01f) {
        socket->Queue(from, std::move(datagram));
        client->Receive(dt);
    }
    // Connects and lets the first login datagram go out.
    void StartLogin() {
        // The attempt starts inside Receive, not in Connect. The sent list is emptied so that a
        // test sees only what goes out after the first login.
        client->Connect(server, {});
        client->Receive(0.01f);
        socket->sent.clear();
    }
    // Empties the log as it reads it, so each check sees only the lines added since the last one.
    std::string TakeLog() {
        std::string text = log.str();
        log.str({});
        return text;
    }
    // Gives null both for an index outside the list and for an entry of another type.
    CSessionServerInfo* EntryAt(int32_t n) const {
        return dynamic_cast<CSessionServerInfo*>(client->GetServerEntry(n));
    }

    const SNetAddress server = SNetAddress::Make({10, 0, 0, 1}, 8888);
    CRecordingDatagramSocket* socket = nullptr;
    std::unique_ptr<CTestNetClient> client;
    std::ostringstream log;
};

// The waits are 0.2, 0.4, 0.8, 1.6 and 3.2 seconds. Their running sums give the sends at 0, 0.2,
// 0.6, 1.4 and 3.0, and the end of the fifth wait at 6.2 is where the client gives up.
TEST_F(NetClientTest, LogsInAtADoublingIntervalAndGivesUpAfterAboutSixSeconds) {
    const std::vector<std::byte> data{std::byte{1}, std::byte{2}, std::byte{3}};
    client->Connect(server, data);
    EXPECT_EQ(client->GetState(), NetClientConnecting);

    constexpr float kStep = 0.01f;
    std::vector<float> sentAt;
    float failedAt = -1.0f;
    // 800 steps are 8 seconds, so a client that never gives up ends the loop instead of hanging
    // the test; failedAt then stays -1 and the check fails.
    for (int i = 0; i < 800 && failedAt < 0.0f; ++i) {
        const size_t before = socket->sent.size();
        client->Receive(kStep);
        if (socket->sent.size() > before)
            sentAt.push_back(static_cast<float>(i) * kStep);
        if (client->GetState() == NetClientIdle)
            failedAt = static_cast<float>(i) * kStep;
    }
    // Each wait ends on the first step that reaches it: up to one step late per wait.
    const std::vector<float> expected{0.0f, 0.2f, 0.6f, 1.4f, 3.0f};
    ASSERT_EQ(sentAt.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(sentAt[i], expected[i], kStep * static_cast<float>(i) + 1e-4f) << i;
    // Five waits come before the failure, so it may be up to five steps late.
    EXPECT_NEAR(failedAt, 6.2f, kStep * 5.0f + 1e-4f);
    EXPECT_EQ(TakeLog(), "Connection failed\n");

    // Repeats are identical to the first login: same link id, same rate, same data. The server can
    // therefore match any of them to one attempt.
    for (const auto& datagram : socket->sent) {
        EXPECT_EQ(datagram.address, server);
        EXPECT_EQ(datagram.bytes, dw::Login(kClientProtocol, client->GetLinkId(), client->GetRate(server), data));
    }
}

TEST_F(NetClientTest, ConnectingAgainToTheSameServerKeepsTheAttempt) {
    client->Connect(server, {});
    // The link id identifies the attempt. It must survive a second Connect to the same address,
    // and change when the target changes.
    const int32_t linkId = client->GetLinkId();
    client->Receive(0.5f);
    client->Connect(server, {});
    EXPECT_EQ(client->GetLinkId(), linkId);
    client->Connect(SNetAddress::Make({10, 0, 0, 9}, 8888), {});
    EXPECT_NE(client->GetLinkId(), linkId);
}

TEST_F(NetClientTest, AnAcceptedLoginStartsTheConnection) {
    StartLogin();
    Deliver(server, dw::Accepted(client->GetLinkId()));
    EXPECT_EQ(client->GetState(), NetClientActive);
    EXPECT_EQ(client->connected, 1);
    ASSERT_EQ(client->GetConnections().size(), 1u);
    EXPECT_EQ(client->GetConnections()[0]->GetAddress(), server);
    EXPECT_EQ(client->GetConnections()[0]->GetLinkId(), client->GetLinkId());
    EXPECT_NE(TakeLog().find("Start connection\n"), std::string::npos);

    // Losing the only connection puts the client back to idle.
    client->RemoveClient(static_cast<int>(client->GetConnections().size()));
    // With one connection, the index passed was 1, one past the last. It removes nothing, so the
    // client stays active until index 0 is removed.
    EXPECT_EQ(client->GetState(), NetClientActive);
    client->RemoveClient(0);
    EXPECT_EQ(client->GetState(), NetClientIdle);
    EXPECT_NE(TakeLog().find("CONNECTION LOST server link is lost, entering idle\n"), std::string::npos);
}

TEST_F(NetClientTest, ARefusalLeavesTheClientIdleWithItsReason) {
    for (const uint8_t reason : {1, 2, 3, 9}) {
        StartLogin();
        Deliver(server, dw::Rejected(client->GetLinkId(), reason));
        EXPECT_EQ(client->GetState(), NetClientIdle) << int{reason};
        EXPECT_EQ(client->GetRejectReason(), reason);
        // Ten seconds is longer than any wait between logins, so a retry still scheduled would go
        // out in this step.
        client->Receive(10.0f);
        EXPECT_TRUE(socket->sent.empty()) << "no login after the refusal";
    }
    // A refusal without its reason byte counts as "cannot connect".
    StartLogin();
    Deliver(server, dw::CutShort(dw::Rejected(client->GetLinkId(), 3), 1));
    EXPECT_EQ(client->GetState(), NetClientIdle);
    EXPECT_EQ(client->GetRejectReason(), 0);
    // Nothing was taken from the log before this, so it covers the whole test: refusals are
    // reported by the reason alone and leave no log line.
    EXPECT_EQ(TakeLog(), "");
}

// Datagrams that must not move the login: each is logged and changes nothing.
TEST_F(NetClientTest, IrregularAnswersAreLoggedAndIgnored) {
    const SNetAddress stranger = SNetAddress::Make({10, 0, 0, 66}, 8888);
    // One irregular answer. linkDelta is added to the client's own link id, so 0 means a matching
    // id and 1 a wrong one; log is the exact text expected.
    struct SCase {
        const char* name;
        bool fromServer;
        bool accepted;
        int32_t linkDelta;
        const char* log;
    };
    const SCase cases[] = {
        {"accepted from a stranger", false, true, 0, "ERROR: Accepted msg received from unknown host 10.0.0.66:8888\n"},
        {"accepted, wrong link", true, true, 1, "ERROR: Accepted msg received with wrong linkID from 10.0.0.1:8888\n"},
        {"rejected from a stranger", false, false, 0,
         "ERROR: Rejected msg received from unknown host 10.0.0.66:8888\n"},
        {"rejected, wrong link", true, false, 1, "ERROR: Rejected msg received with wrong linkID from 10.0.0.1:8888\n"},
    };
    for (const SCase& c : cases) {
        StartLogin();
        TakeLog();
        const int32_t link = client->GetLinkId() + c.linkDelta;
        Deliver(c.fromServer ? server : stranger, c.accepted ? dw::Accepted(link) : dw::Rejected(link, 2));
        EXPECT_EQ(client->GetState(), NetClientConnecting) << c.name;
        EXPECT_TRUE(client->GetConnections().empty()) << c.name;
        EXPECT_EQ(TakeLog(), c.log) << c.name;
        // Connecting to the same server again would keep the running attempt. Going elsewhere
        // first makes the next row's StartLogin begin a new one.
        client->Connect(SNetAddress::Make({10, 0, 0, 99}, 1), {}); // leave this attempt
    }
}

TEST_F(NetClientTest, AnswersAfterTheClientGaveUpAreLogged) {
    StartLogin();
    const int32_t linkId = client->GetLinkId();
    // Steps of one second overshoot the short waits, so the attempt takes at most 1 + 1 + 1 + 2 +
    // 4 = 9 of them, and ten are enough.
    for (int i = 0; i < 10; ++i)
        client->Receive(1.0f);
    ASSERT_EQ(client->GetState(), NetClientIdle);
    TakeLog();

    // The link id is the right one, so only the client's idle state can be the reason for turning
    // these answers down.
    Deliver(server, dw::Accepted(linkId));
    Deliver(server, dw::Rejected(linkId, 1));
    EXPECT_EQ(TakeLog(), "ERROR: Accept for already started session from 10.0.0.1:8888\n"
                         "ERROR: Reject not during connecting from 10.0.0.1:8888\n");
    EXPECT_EQ(client->GetState(), NetClientIdle);
    EXPECT_TRUE(client->GetConnections().empty());
}

TEST_F(NetClientTest, AnUpdateBeforeTheConnectionIsActiveIsDropped) {
    StartLogin();
    Deliver(server, {std::byte{0}, std::byte{1}});
    EXPECT_EQ(TakeLog(), "ERROR: Normal update when not in active state from 10.0.0.1:8888\n");
}

// The info datagram of a server called name, answering a query sent at askedAt.
std::vector<std::byte> InfoFrom(const std::string& name, float askedAt, uint32_t protocol = kClientProtocol) {
    CSessionServerInfo info;
    info.name = name;
    info.players = 3;
    // The time of asking travels with the answer, and the client works out the round trip from it,
    // so a test can choose the delay it wants to see.
    return dw::Info(askedAt, protocol, DescriptionBits(info));
}

TEST_F(NetClientTest, ListsAnsweringServersByWhereTheyWereFound) {
    const SNetAddress lan = SNetAddress::Make({192, 168, 5, 20}, 8888);
    const SNetAddress remote = SNetAddress::Make({80, 1, 2, 3}, 8888);
    client->Receive(2.0f);
    // This address is neither on the local network nor already listed, so its answer is dropped
    // and only the next one makes an entry.
    Deliver(remote, InfoFrom("Nobody asked", 1.5f));
    Deliver(lan, InfoFrom("Lan", 1.5f));

    ASSERT_EQ(client->CountServerEntries(), 1);
    CSessionServerInfo* entry = EntryAt(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, "Lan");
    EXPECT_EQ(entry->players, 3);
    EXPECT_EQ(entry->address, lan);
    EXPECT_EQ(entry->source, ServerSourceLocalNetwork);
    EXPECT_EQ(entry->versionDiffers, 0);
    EXPECT_FLOAT_EQ(entry->timer, CNetClient::kAnswerLifetime);
    // The client's clock stands at 2.0 plus two deliveries of 0.01, and the query was dated 1.5:
    // 2.02 - 1.5 = 0.52.
    EXPECT_NEAR(entry->roundTripTime, 0.52f, 1e-4f);

    // A newer answer replaces the entry; an old holder sees the old one end.
    CRefPtr<CServerListEntry> shown(client->GetServerEntry(0));
    Deliver(lan, InfoFrom("Lan again", 2.0f));
    EXPECT_TRUE(shown->IsDead());
    ASSERT_EQ(client->CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->name, "Lan again");

    // The local entry goes when it stops answering.
    client->Receive(19.0f);
    // The newer answer started the lifetime afresh. 19 seconds still fall inside it, while 19 +
    // 1.5 = 20.5 do not.
    EXPECT_EQ(client->CountServerEntries(), 1);
    client->Receive(1.5f);
    EXPECT_EQ(client->CountServerEntries(), 0);
}

TEST_F(NetClientTest, AnotherVersionOfTheGameIsListedAsDifferingAndAnotherGameIsNot) {
    const SNetAddress lan = SNetAddress::Make({192, 168, 5, 20}, 8888);
    // A flipped bit 8 marks another game and the answer is ignored, while an id lower by one still
    // counts as the same game in another version.
    Deliver(lan, InfoFrom("Other game", 0.0f, kClientProtocol ^ 0x100u));
    EXPECT_EQ(client->CountServerEntries(), 0);
    Deliver(lan, InfoFrom("Older", 0.0f, kClientProtocol - 1));
    ASSERT_EQ(client->CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->versionDiffers, 1);

    // Damaged answers are logged and leave the list alone.
    TakeLog();
    // The two damaged answers take different paths: one loses the end of its description, the
    // other has no description and loses two bytes before that point. Each has its own log line.
    auto cut = InfoFrom("Lan", 0.0f);
    cut.resize(cut.size() - 1);
    Deliver(lan, cut);
    Deliver(lan, dw::CutShort(dw::Info(0.0f, kClientProtocol, {}), 2));
    EXPECT_EQ(TakeLog(), "ERROR: Malformed info from 192.168.5.20:8888\n"
                         "ERROR: Info cut short from 192.168.5.20:8888\n");
    EXPECT_EQ(EntryAt(0)->name, "Older");
}

TEST_F(NetClientTest, ABookServerIsKeptThroughOneRoundOfTheBookAndThenShownAsSilent) {
    CAddressBook book;
    for (uint8_t i = 0; i < 10; ++i)
        book.GetEntries().push_back({SNetAddress::Make({80, 1, 2, i}, 8888), {}});
    client->SetAddressBook(book);
    ASSERT_EQ(client->CountServerEntries(), 10);
    // Book servers are listed before they answer, under a placeholder name and at the same index
    // as in the book.
    EXPECT_EQ(EntryAt(4)->name, "?");
    EXPECT_EQ(EntryAt(4)->source, ServerSourceAddressBook);

    const SNetAddress remote = SNetAddress::Make({80, 1, 2, 4}, 8888);
    // A remote address is accepted here because the book already lists it. The answer fills the
    // existing entry and leaves its source alone.
    Deliver(remote, InfoFrom("Far", 0.0f));
    ASSERT_EQ(EntryAt(4)->name, "Far");
    EXPECT_EQ(EntryAt(4)->source, ServerSourceAddressBook);
    EXPECT_FLOAT_EQ(EntryAt(4)->timer, 25.0f);
    // The book keeps the answer for the next start.
    CSessionServerInfo cached;
    // The cache holds the description in the form it was sent, so the ordinary reader can parse
    // it.
    CBitReader reader(client->GetAddressBook().GetEntries()[4].cachedInfo);
    ASSERT_TRUE(cached.Read(reader));
    EXPECT_EQ(cached.name, "Far");

    // 24.5 seconds stay just inside the timer of 25, and the next second passes it. Unlike a local
    // entry, a book entry is not removed then: it keeps its name and only its round trip time
    // changes to the no-answer value.
    client->Receive(24.5f);
    EXPECT_LT(EntryAt(4)->roundTripTime, 1.0f);
    client->Receive(1.0f);
    ASSERT_EQ(client->CountServerEntries(), 10);
    EXPECT_FLOAT_EQ(EntryAt(4)->roundTripTime, CServerListEntry::kNoAnswerTime);
    EXPECT_EQ(EntryAt(4)->name, "Far");

    // A second start from the book shows the cached answer before the server speaks.
    CTestNetClient fresh(std::make_unique<CRecordingDatagramSocket>());
    fresh.SetAddressBook(client->GetAddressBook());
    EXPECT_EQ(dynamic_cast<CSessionServerInfo*>(fresh.GetServerEntry(4))->name, "Far");
    // This server never answered, so the book has nothing cached for it and the placeholder is
    // shown.
    EXPECT_EQ(dynamic_cast<CSessionServerInfo*>(fresh.GetServerEntry(3))->name, "?");
}

TEST_F(NetClientTest, ADamagedCacheShowsTheBookServerAsNotYetAnswered) {
    CAddressBook book;
    // Two bytes that do not form a readable description. The failure must cost only the cached
    // details, since the address is kept apart from them.
    book.GetEntries().push_back({server, {std::byte{0xFF}, std::byte{0xFF}}});
    client->SetAddressBook(book);
    ASSERT_EQ(client->CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->name, "?");
    EXPECT_EQ(EntryAt(0)->address, server);
}

TEST_F(NetClientTest, TheBookGrowsAndShrinksWithItsBrowserEntries) {
    const SNetAddress lan = SNetAddress::Make({192, 168, 5, 20}, 8888);
    Deliver(lan, InfoFrom("Lan", 0.0f));
    // This server is already listed as found on the local network. Adding it to the book changes
    // the source of that entry instead of making a second one.
    client->AddToAddressBook(lan);
    client->AddToAddressBook(server);
    // A repeated address is ignored altogether: no second book entry, no second list entry and no
    // further query.
    client->AddToAddressBook(server);
    ASSERT_EQ(client->GetAddressBook().GetEntries().size(), 2u);
    ASSERT_EQ(client->CountServerEntries(), 2);
    EXPECT_EQ(EntryAt(0)->source, ServerSourceAddressBook);
    EXPECT_EQ(EntryAt(1)->address, server);
    EXPECT_EQ(EntryAt(1)->source, ServerSourceAddressBook);
    // Each new book address is asked at once.
    ASSERT_EQ(socket->sent.size(), 2u);
    EXPECT_EQ(socket->sent[1].address, server);
    EXPECT_EQ(socket->sent[1].bytes[0], std::byte{3});

    client->RemoveFromAddressBook(lan);
    EXPECT_EQ(client->GetAddressBook().GetEntries().size(), 1u);
    // Removal takes the server out of the list as well as the book, even though it was first found
    // on the local network. The entries behind it move up by one.
    ASSERT_EQ(client->CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->address, server);
    EXPECT_EQ(client->GetServerEntry(1), nullptr);
    EXPECT_EQ(client->GetServerEntry(-1), nullptr);
}

TEST_F(NetClientTest, ARefreshAsksTheNetworkThenOnePendingQueryOrTheNextBookEntry) {
    const SNetAddress master = SNetAddress::Make({80, 9, 9, 9}, 28004);
    const SNetAddress bookA = SNetAddress::Make({80, 1, 1, 1}, 8888);
    const SNetAddress bookB = SNetAddress::Make({80, 1, 1, 2}, 8888);
    // The socket reports its broadcast address with port 0; the client has to put in the server
    // port before sending.
    const SNetAddress broadcast = SNetAddress::Make({192, 168, 5, 255}, 8888);
    CAddressBook book;
    book.GetEntries().push_back({bookA, {}});
    book.GetEntries().push_back({bookB, {}});
    client->SetAddressBook(book);
    client->SetMasterAddress(master);

    // Returns the addresses asked during one refresh, in sending order.
    auto refresh = [&] {
        socket->sent.clear();
        client->RefreshServers();
        std::vector<SNetAddress> asked;
        for (const auto& datagram : socket->sent)
            asked.push_back(datagram.address);
        return asked;
    };
    const auto first = refresh();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], broadcast);
    // Which book entry comes first is not fixed, so the test accepts either and judges the later
    // refreshes against this choice.
    EXPECT_TRUE(first[1] == bookA || first[1] == bookB);
    // The broadcast goes out each time, but only one more query does. The master query waits its
    // turn, so refreshes alternate between a book entry and the master.
    EXPECT_EQ(refresh(), (std::vector{broadcast, master}));
    const auto second = refresh();
    ASSERT_EQ(second.size(), 2u);
    EXPECT_NE(second[1], first[1]);
    EXPECT_EQ(refresh(), (std::vector{broadcast, master}));
    // Both book entries have been asked by now, so the round starts over with the one that came
    // first.
    EXPECT_EQ(refresh(), first);

    // With an all-zero master address no query is queued for it. The first of the two refreshes
    // may still use up one left from before.
    client->SetMasterAddress(SNetAddress::Make({0, 0, 0, 0}, 28004));
    refresh();
    refresh();
    EXPECT_TRUE(client->GetPendingQueries().empty());
}

TEST_F(NetClientTest, AListedServerIsAskedNextAndKeptWithoutExpiry) {
    const SNetAddress remote = SNetAddress::Make({80, 1, 2, 3}, 8888);
    CRefPtr<CSessionServerInfo> listed(new CSessionServerInfo);
    listed->address = remote;
    listed->name = "Listed";
    client->AddListedServer(listed.Get());
    // Adding the same server again does not repeat the list entry, but each call queues a query,
    // hence one entry and two pending queries.
    client->AddListedServer(listed.Get());
    ASSERT_EQ(client->CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->source, ServerSourceMasterList);
    EXPECT_EQ(EntryAt(0)->timer, CNetClient::kNoExpiry);
    EXPECT_EQ(client->GetPendingQueries().size(), 2u);

    // Its answer now counts: the server is remote and already listed.
    Deliver(remote, InfoFrom("Answered", 0.0f));
    EXPECT_EQ(EntryAt(0)->name, "Answered");
    EXPECT_EQ(EntryAt(0)->source, ServerSourceMasterList);
    // Far longer than the lifetime of a local answer. Having answered must not give a listed
    // server an expiry, or it would vanish here.
    client->Receive(1000.0f);
    EXPECT_EQ(client->CountServerEntries(), 1);
}

} // namespace

namespace {

// Both ends over real UDP sockets on 127.0.0.1, stepped together.
TEST(NetLoginLoopbackTest, AClientLogsInFindsTheServerAndGoesIdleWhenItCloses) {
    std::ostringstream log;
    netLogStream = &log;
    SLoopbackSocket serverSocket = OpenLoopbackSocket();
    SLoopbackSocket clientSocket = OpenLoopbackSocket();
    ASSERT_NE(serverSocket.socket, nullptr);
    ASSERT_NE(clientSocket.socket, nullptr);
    // The addresses are needed for the checks after the sockets themselves have moved into the
    // server and client.
    const SNetAddress serverAddress = serverSocket.address;
    const SNetAddress clientAddress = clientSocket.address;
    // Held by pointer so that the test can end the server while the client lives on.
    auto server = std::make_unique<CTestNetServer>(std::move(serverSocket.socket));
    server->description.name = "Loopback";
    CTestNetClient client(std::move(clientSocket.socket));

    const std::vector<std::byte> loginData{std::byte{0x42}, std::byte{0x17}};
    client.Connect(serverAddress, loginData);
    client.SendGetInfo(serverAddress);
    // The server runs first, so what the client sends in one step is usually handled in the next.
    auto step = [&] {
        server->Receive(0.02f);
        client.Receive(0.02f);
    };
    // Waits for both ends, since they do not reach the connected state at the same moment. The
    // limit of 100 steps is 2 seconds of their time, after which the checks below report the
    // failure with the log.
    for (int i = 0; i < 100 && (client.GetState() != NetClientActive || server->GetConnections().empty()); ++i)
        step();

    ASSERT_EQ(client.GetState(), NetClientActive) << log.str();
    EXPECT_EQ(client.connected, 1);
    ASSERT_EQ(server->GetConnections().size(), 1u);
    EXPECT_EQ(server->GetConnections()[0]->GetAddress(), clientAddress);
    // Both ends must agree on the link id the client chose, and the login must have left the
    // server's waiting list once it became a connection.
    EXPECT_EQ(server->GetConnections()[0]->GetLinkId(), client.GetLinkId());
    EXPECT_TRUE(server->GetPendingLogins().empty());
    EXPECT_EQ(server->seenData, loginData);
    EXPECT_EQ(server->asked, 1);

    // The loopback address is local: the server is listed as found nearby.
    ASSERT_EQ(client.CountServerEntries(), 1);
    const auto* entry = dynamic_cast<CSessionServerInfo*>(client.GetServerEntry(0));
    EXPECT_EQ(entry->name, "Loopback");
    EXPECT_EQ(entry->source, ServerSourceLocalNetwork);

    // The connection carries on over a few seconds of updates.
    for (int i = 0; i < 150; ++i)
        step();
    // 150 steps of 0.02 make 3 seconds, during which neither end may drop the other.
    EXPECT_EQ(client.GetState(), NetClientActive);
    EXPECT_EQ(server->GetConnections().size(), 1u);

    // A server that goes away says so; the client goes idle.
    server.reset();
    // Five steps give the client 0.1 seconds to read the server's parting message.
    for (int i = 0; i < 5; ++i)
        client.Receive(0.02f);
    EXPECT_EQ(client.GetState(), NetClientIdle);
    EXPECT_NE(log.str().find("CONNECTION LOST server link is lost, entering idle\n"), std::string::npos);
    netLogStream = nullptr;
}

} // namespace
