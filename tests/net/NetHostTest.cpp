/*
 * Checks how a CNetHost reads datagrams, keeps its list of connections and calls its hooks. Tests
 * queue raw datagrams on a recording socket and call Receive; the first byte picks the operation,
 * and the recording host notes the calls made while the log capture keeps the printed lines. The
 * connection tests follow a peer from AddClient to its end by disconnect, replacement, silence,
 * backlog or the host's own destruction. The last ones cover handlers, class lookup and the
 * current host and connection, which are set only during the work.
 */
#include "net/NetHost.h"

#include "net/NetRates.h"
#include "tests/support/NetTestObject.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Not on a local network as far as the host can tell, so GetRate gives this peer the remote rate.
const SNetAddress kPeer = SNetAddress::Make({10, 0, 0, 5}, 4000);
const SNetAddress kOtherPeer = SNetAddress::Make({10, 0, 0, 6}, 4001);

// Builds a raw datagram byte by byte; the first one is the kind that the host dispatches on.
std::vector<std::byte> Datagram(std::initializer_list<uint8_t> bytes) {
    std::vector<std::byte> out;
    for (uint8_t b : bytes)
        out.push_back(std::byte{b});
    return out;
}

class NetHostTest : public ::testing::Test {
protected:
    // The rates live in netrates, outside any host, so a test that changes them would otherwise
    // pass its values on to the tests after it.
    void TearDown() override { netrates::ResetRates(); }

    CNetLogCapture log;
    CRefPtr<CRecordingNetHost> host{new CRecordingNetHost};
};

// One kind byte with the operation and the log line it must lead to.
struct SKindCase {
    const char* name;
    uint8_t kind;
    const char* call; // "" for none
    const char* line; // "" for none
};

// Lets GoogleTest print a row by its name; it is found through the namespace of SKindCase.
void PrintTo(const SKindCase& row, std::ostream* os) {
    *os << row.name;
}

class NetHostKinds : public NetHostTest, public ::testing::WithParamInterface<SKindCase> {};

// No client is added, so the sender is a stranger for every kind. That is why kind 0, an update,
// ends in an error line with no recorded call.
TEST_P(NetHostKinds, EachKindReachesItsOperationAndUnknownOnesAreIgnored) {
    const SKindCase& row = GetParam();
    host->socket->Queue(kPeer, Datagram({row.kind, 1, 2, 3, 4}));
    host->Receive(0.0f);
    const std::string peer = FormatNetAddress(kPeer);
    EXPECT_EQ(host->calls, *row.call ? std::vector<std::string>{std::string(row.call) + " " + peer}
                                     : std::vector<std::string>{});
    EXPECT_EQ(log.Lines(), *row.line ? std::vector<std::string>{row.line} : std::vector<std::string>{});
}

// Kinds 2, 8, 127 and 200 have no operation and must pass silently, without even a log line. The
// known ones reach their operation, whose default answer here is the "Can`t handle" error.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, NetHostKinds,
    ::testing::Values(SKindCase{"None2", 2, "", ""}, SKindCase{"Unknown8", 8, "", ""},
                      SKindCase{"Unknown200", 200, "", ""}, SKindCase{"Unknown127", 127, "", ""},
                      SKindCase{"GetInfo", 3, "get info", "ERROR: Can`t handle get info"},
                      SKindCase{"Login", 4, "login", "ERROR: Can`t handle login"},
                      SKindCase{"Info", 5, "info", "ERROR: Can`t handle info"},
                      SKindCase{"Accepted", 6, "accepted", "ERROR: Can`t handle accepted"},
                      SKindCase{"Rejected", 7, "rejected", "ERROR: Can`t handle rejected"},
                      SKindCase{"Master", 255, "master", "ERROR: Can`t handle master packet"},
                      SKindCase{"UpdateFromAStranger", 0, "", "ERROR: Update from unknown host"}),
    [](const ::testing::TestParamInfo<SKindCase>& row) { return std::string(row.param.name); });

// With no first byte there is no kind to dispatch on. The datagram is logged and passed over, and
// the one behind it is still handled in the same Receive.
TEST_F(NetHostTest, AnEmptyDatagramIsLoggedAndReadingGoesOn) {
    host->socket->Queue(kPeer, {});
    host->socket->Queue(kOtherPeer, Datagram({4}));
    host->Receive(0.0f);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ZERO length packet received from 10.0.0.5:4000",
                                                     "ERROR: Can`t handle login"}));
    EXPECT_EQ(host->calls, std::vector<std::string>{"login 10.0.0.6:4001"});
}

// Each Receive puts up with kMaxOversizedPerReceive such datagrams and then stops reading, so a
// flood cannot hold up the frame. Whatever is left stays queued.
TEST_F(NetHostTest, OversizedDatagramsAreLoggedAndBoundedPerReceive) {
    for (int i = 0; i < CNetHost::kMaxOversizedPerReceive + 3; ++i)
        host->socket->QueueOversized(kPeer);
    host->socket->Queue(kOtherPeer, Datagram({4}));
    host->Receive(0.0f);
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(CNetHost::kMaxOversizedPerReceive));
    EXPECT_EQ(log.Lines().front(), "SKIP datagram over 2048 bytes from 10.0.0.5:4000");
    EXPECT_TRUE(host->calls.empty()) << "the flood leaves the rest for the next frame";
    log.Clear();
    host->Receive(0.0f);
    // The three oversized datagrams left over, plus the error line of the login behind them.
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(host->calls, std::vector<std::string>{"login 10.0.0.6:4001"});
}

// The bytes after the kind byte of a disconnect datagram, and whether they must close the
// connection.
struct SDisconnectCase {
    const char* name;
    std::vector<uint8_t> body;
    bool removed;
};

class NetHostDisconnect : public NetHostTest, public ::testing::WithParamInterface<SDisconnectCase> {};

// The link id follows the kind byte with its lowest byte first, so 0x11223344 arrives as 44 33 22
// 11. Coming from the right address is not enough to close a connection.
TEST_P(NetHostDisconnect, OnlyTheConnectionsOwnLinkIdClosesIt) {
    host->AddClient(kPeer, 0x11223344, 2500);
    std::vector<std::byte> datagram = Datagram({1});
    for (uint8_t b : GetParam().body)
        datagram.push_back(std::byte{b});
    host->socket->Queue(kPeer, datagram);
    // Drops the ADD line, so that a removal is the only thing left to find in the log.
    log.Clear();
    host->Receive(0.0f);
    EXPECT_EQ(host->GetConnections().size(), GetParam().removed ? 0u : 1u);
    EXPECT_EQ(host->calls, GetParam().removed ? std::vector<std::string>{"closed 10.0.0.5:4000"}
                                              : std::vector<std::string>{});
    if (GetParam().removed) {
        EXPECT_EQ(log.Lines(), std::vector<std::string>{"REMOVE client 10.0.0.5:4000"});
    }
}

// One row differs in the lowest byte alone; another has three bytes where the id needs four. Both
// must leave the connection in place.
INSTANTIATE_TEST_SUITE_P(Cases, NetHostDisconnect,
                         ::testing::Values(SDisconnectCase{"RightId", {0x44, 0x33, 0x22, 0x11}, true},
                                           SDisconnectCase{"WrongId", {0x45, 0x33, 0x22, 0x11}, false},
                                           SDisconnectCase{"CutShort", {0x44, 0x33, 0x22}, false}),
                         [](const ::testing::TestParamInfo<SDisconnectCase>& row) {
                             return std::string(row.param.name);
                         });

// AddClient returns the index of the new connection. Adding kPeer again appends the new connection
// before the old one is removed, as the log order shows; the other peer then moves down to 0 and
// the new one ends up at 1.
TEST_F(NetHostTest, AddClientReplacesTheConnectionOfTheSameAddress) {
    EXPECT_EQ(host->AddClient(kPeer, 1, 2500), 0);
    EXPECT_EQ(host->AddClient(kOtherPeer, 2, 2500), 1);
    // This reference keeps the replaced connection in existence, so that IsDead can be asked after
    // the host has let go of it.
    CRefPtr<CNetConnection> first = host->GetConnections()[0];
    EXPECT_EQ(host->AddClient(kPeer, 3, 2500), 1);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"ADD client 10.0.0.5:4000", "ADD client 10.0.0.6:4001",
                                                     "ADD client 10.0.0.5:4000", "REMOVE client 10.0.0.5:4000"}));
    ASSERT_EQ(host->GetConnections().size(), 2u);
    EXPECT_EQ(host->GetConnections()[1]->GetLinkId(), 3);
    EXPECT_EQ(host->FindClient(kPeer), 1);
    // For an unknown address FindClient returns the number of connections, here 2, so a caller has
    // to compare the result with the size before using it as an index.
    EXPECT_EQ(host->FindClient(SNetAddress::Make({10, 0, 0, 7}, 4000)), 2);
    EXPECT_TRUE(first->IsDead()) << "whoever still shares the replaced connection sees it gone";
}

struct SRateCase {
    int32_t rate;
    float interval;
};

// The interval comes to 250 / rate once the rate is held between 500 and 50000: 2500 gives 0.1 s,
// 100 is raised to 500 and gives 0.5 s, and 100000 is lowered to 50000 and gives 0.005 s.
TEST_F(NetHostTest, TheSendIntervalFollowsTheClampedRate) {
    const SRateCase cases[] = {{100, 0.5f}, {500, 0.5f}, {2500, 0.1f}, {12500, 0.02f}, {50000, 0.005f},
                               {100000, 0.005f}};
    for (const SRateCase& row : cases) {
        // The address is the same each time, so the new connection replaces the last one and is
        // found at index 0.
        host->AddClient(kPeer, 1, row.rate);
        EXPECT_FLOAT_EQ(host->GetConnections()[0]->GetSendInterval(), row.interval) << row.rate;
    }
}

TEST_F(NetHostTest, LocalPeersGetTheLocalRate) {
    host->socket->broadcastEntries = {SNetAddress::Make({192, 168, 1, 255}, 0)};
    const SNetAddress lan = SNetAddress::Make({192, 168, 1, 20}, 8888);
    const SNetAddress loopback = SNetAddress::Make({127, 0, 0, 1}, 8888);
    EXPECT_EQ(host->GetRate(lan), 12500);
    EXPECT_EQ(host->GetRate(loopback), 12500);
    EXPECT_EQ(host->GetRate(kPeer), 2500);
    // The host was created before this change, yet GetRate follows it. 600 is used as given, while
    // 200000 is cut to kMaxRate.
    netrates::SetLocalRate(600);
    netrates::SetRemoteRate(200000);
    EXPECT_EQ(host->GetRate(lan), 600);
    EXPECT_EQ(host->GetRate(kPeer), netrates::kMaxRate);
}

// The inner block ends the host's life: it sends one disconnect to each connection in list order,
// and its socket then hands over the record as it is destroyed.
TEST_F(NetHostTest, ThreeConnectionsGetThreeDisconnectDatagrams) {
    // A host whose socket outlives it only in what it recorded: capture through a subclass.
    class CKeepingSocket : public CRecordingDatagramSocket {
    public:
        explicit CKeepingSocket(std::vector<SDatagram>& kept) : out(kept) {}
        // The base part, and with it its list of sent datagrams, still exists while this body
        // runs, so it can be copied out here.
        ~CKeepingSocket() override { out = sent; }
        std::vector<SDatagram>& out;
    };
    // Must be declared outside the block, because the socket writes to it through a reference from
    // its destructor.
    std::vector<CRecordingDatagramSocket::SDatagram> sent;
    CRefPtr<CNetConnection> kept;
    {
        auto socket = std::make_unique<CKeepingSocket>(sent);
        socket->Open(0);
        CRefPtr<CNetHost> owner(new CNetHost(std::move(socket)));
        owner->AddClient(kPeer, 7, 2500);
        owner->AddClient(kOtherPeer, 0x01020304, 2500);
        owner->AddClient(SNetAddress::Make({10, 0, 0, 9}, 1), -1, 2500);
        kept = owner->GetConnections()[0];
    }
    EXPECT_TRUE(kept->IsDead()) << "a link still sharing a connection sees it gone with its host";
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].address, kPeer);
    // Kind 1, then the link id in four bytes, lowest first: 0x01020304 becomes 4, 3, 2, 1 and -1
    // becomes four 0xFF bytes.
    EXPECT_EQ(sent[0].bytes, Datagram({1, 7, 0, 0, 0}));
    EXPECT_EQ(sent[1].bytes, Datagram({1, 4, 3, 2, 1}));
    EXPECT_EQ(sent[2].bytes, Datagram({1, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// kPeer is silent for 59 + 0.5 = 59.5 s and still connected, then passes 60 s with the last 0.6 s.
// The other peer's update just before that restarts its own count.
TEST_F(NetHostTest, ASilentPeerIsDroppedAfterSixtySeconds) {
    host->AddClient(kPeer, 1, 2500);
    host->AddClient(kOtherPeer, 2, 2500);
    for (int i = 0; i < 59; ++i)
        host->Receive(1.0f);
    host->socket->Queue(kOtherPeer, SNetUpdate{}.Build());
    host->Receive(0.5f);
    log.Clear();
    host->Receive(0.6f);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"TIMEOUT client, drop 10.0.0.5:4000",
                                                     "REMOVE client 10.0.0.5:4000"}));
    // A timeout is reported as "dropped", while a disconnect sent by the peer is reported as
    // "closed".
    EXPECT_EQ(host->calls, std::vector<std::string>{"dropped 10.0.0.5:4000"});
    ASSERT_EQ(host->GetConnections().size(), 1u);
    EXPECT_EQ(host->GetConnections()[0]->GetAddress(), kOtherPeer) << "any update, even an empty one, is a sign of life";
}

TEST_F(NetHostTest, ALinkThatWritesMoreThanTheStreamCarriesIsDropped) {
    host->AddClient(kPeer, 1, 2500);
    // One byte under the limit, so the Receive that follows must leave the connection alone.
    const std::vector<std::byte> lots(CNetConnection::kMaxOutgoingBacklog - 1);
    host->GetConnections()[0]->WriteOutgoing(lots);
    host->Receive(0.0f);
    ASSERT_EQ(host->GetConnections().size(), 1u);
    // 300 is more than the 204 stream bytes of a full chunk, so the backlog passes the limit even
    // if one packet had gone out in between.
    host->GetConnections()[0]->WriteOutgoing(std::vector<std::byte>(300));
    host->Receive(0.0f);
    EXPECT_TRUE(host->GetConnections().empty());
    EXPECT_EQ(host->calls, std::vector<std::string>{"dropped 10.0.0.5:4000"});
}

// The two matching handlers sit among others that differ in event or class. Event 3 can be
// registered without harm, but nothing run here calls it.
TEST_F(NetHostTest, HandlersRunInRegistrationOrderForTheirEventAndClass) {
    std::vector<std::string> order;
    CRefPtr<CNetObject> object(CNetTestObject::Create());
    host->RegisterHandler(CNetHost::kUpdated, 7, [&](CNetHost&, CNetObject&) { order.push_back("first"); });
    host->RegisterHandler(CNetHost::kUpdated, 7, [&](CNetHost& h, CNetObject& o) {
        EXPECT_EQ(&h, host.Get());
        EXPECT_EQ(&o, object.Get());
        order.push_back("second");
    });
    host->RegisterHandler(CNetHost::kCreated, 7, [&](CNetHost&, CNetObject&) { order.push_back("created"); });
    host->RegisterHandler(CNetHost::kUpdated, 8, [&](CNetHost&, CNetObject&) { order.push_back("other class"); });
    host->RegisterHandler(3, 7, [&](CNetHost&, CNetObject&) { order.push_back("no such event"); });
    host->RunHandlers(CNetHost::kUpdated, 7, *object);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

// The host goes by the object's real type, although both are held as CNetObject. A plain CNetHost
// has had neither class registered and answers -1.
TEST_F(NetHostTest, ClassesAreKnownByTheirDynamicType) {
    CRefPtr<CNetObject> test(CNetTestObject::Create());
    CRefPtr<CNetObject> other(CNetOtherObject::Create());
    EXPECT_EQ(host->ClassOf(*test), CNetTestObject::kClass);
    EXPECT_EQ(host->ClassOf(*other), CNetOtherObject::kClass);
    CRefPtr<CNetHost> bare(new CNetHost(std::make_unique<CRecordingDatagramSocket>()));
    EXPECT_EQ(bare->ClassOf(*test), -1);
    EXPECT_EQ(CNetTestObject::alive, 2) << "the registration's sample is gone";
}

// Notes which host and connection are current at the moment the host asks for shared objects. It
// adds nothing to the list, so it shares none.
class CProbingHost : public CRecordingNetHost {
public:
    void CollectShared(std::vector<std::pair<CNetObject*, int>>&) override {
        seenHost = CNetHost::GetCurrent();
        seenConnection = CNetConnection::GetCurrent();
    }
    CNetHost* seenHost = nullptr;
    CNetConnection* seenConnection = nullptr;
};

// A step of 0.2 s is longer than the 0.1 s send interval, so a packet is due and CollectShared is
// called on the way. After Receive both current pointers must be null again.
TEST_F(NetHostTest, TheCurrentHostAndConnectionAreSetOnlyWhileTheyWork) {
    CRefPtr<CProbingHost> probing(new CProbingHost);
    probing->AddClient(kPeer, 1, 2500);
    EXPECT_EQ(probing->Receive(0.2f), 2);
    EXPECT_EQ(probing->seenHost, probing.Get());
    EXPECT_EQ(probing->seenConnection, probing->GetConnections()[0].Get());
    EXPECT_EQ(CNetHost::GetCurrent(), nullptr);
    EXPECT_EQ(CNetConnection::GetCurrent(), nullptr);
    EXPECT_EQ(probing->Receive(0.0f), 3) << "the tick count grows by one per Receive";
}

} // namespace
