/*
 * Checks how shared objects travel between hosts, in three set-ups: two hosts joined by an
 * in-memory pipe, one host fed hand-made datagrams, and two hosts on loopback sockets. A test
 * shares objects on one side, moves time forward through the steps or Receive, and compares what
 * the handlers of the receiving side wrote down. Time comes from the dt passed in, never from a
 * clock, so the number of steps decides which packets have been sent, read and acknowledged. The
 * wire tests write records bit by bit, which lets them send orders and faults that a real host
 * would not produce.
 */
#include "net/NetConnection.h"

#include "tests/support/NetTestObject.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

const SNetAddress kServerAddress = SNetAddress::Make({10, 0, 0, 1}, 8888);
const SNetAddress kClientAddress = SNetAddress::Make({10, 0, 0, 2}, 9000);

// The payload is filler that makes a record as large as a test needs it. The caller has to put the
// raw pointer into a CRefPtr or COwnerPtr at once, as the tests here do.
CNetTestObject* MakeObject(int32_t value, size_t payload = 0) {
    auto* object = static_cast<CNetTestObject*>(CNetTestObject::Create());
    object->value = value;
    object->payload.assign(payload, 0x5A);
    return object;
}

// What a host's handlers saw, one line each: event, class, value.
struct SHandlerLog {
    // One handler is registered for each pair of event and class, and each captures this, so the
    // log must stay where it is while the host can still call them.
    void Attach(CNetHost& host) {
        for (int event : {CNetHost::kCreated, CNetHost::kUpdated, CNetHost::kRemoved}) {
            for (uint8_t classByte : {CNetTestObject::kClass, CNetOtherObject::kClass}) {
                host.RegisterHandler(event, classByte, [this, event](CNetHost&, CNetObject& object) {
                    // Objects of both registered classes go through this cast, so it relies on
                    // CNetOtherObject having CNetTestObject as a base.
                    auto& test = static_cast<CNetTestObject&>(object);
                    static const char* const kNames[] = {"created", "updated", "removed"};
                    // The event number indexes kNames directly: kCreated, kUpdated and kRemoved
                    // have to be 0, 1 and 2 in that order.
                    lines.push_back(std::string(kNames[event]) + " " + std::to_string(test.value));
                    seen.emplace_back(&object);
                });
            }
        }
    }
    std::vector<std::string> lines;
    // Runs parallel to lines, with one entry per event rather than per object, so an object
    // created, updated and removed appears three times. The references keep a removed object in
    // memory, which lets a test still ask it IsDead.
    std::vector<CRefPtr<CNetObject>> seen;
};

// A server and a client host joined by a pipe at the lowest rate (a packet each 0.5 s).
class NetReplicationTest : public ::testing::Test {
protected:
    // Each host gets exactly one client, which is why ServerSide and ClientSide can take
    // connection 0 without searching.
    void SetUp() override {
        server->AddClient(kClientAddress, 1, 500);
        client->AddClient(kServerAddress, 1, 500);
        serverSeen.Attach(*server);
        clientSeen.Attach(*client);
    }
    // The default step is just longer than the 0.5 s between packets, so each step lets one packet
    // go out per side. Three steps come to 1.53 s, enough for a state to travel and its
    // acknowledgement to return.
    void Steps(int count, float dt = 0.51f) {
        for (int i = 0; i < count; ++i)
            pipe.Step(dt);
    }
    CNetConnection& ServerSide() { return *server->GetConnections()[0]; }
    CNetConnection& ClientSide() { return *client->GetConnections()[0]; }

    CNetLogCapture log;
    CRefPtr<CRecordingNetHost> server{new CRecordingNetHost};
    CRefPtr<CRecordingNetHost> client{new CRecordingNetHost};
    // Holds on to both hosts, so it has to be declared after them: members are built in order of
    // declaration and destroyed in reverse.
    CNetPipe pipe{*server, kServerAddress, *client, kClientAddress};
    SHandlerLog serverSeen;
    SHandlerLog clientSeen;
};

TEST_F(NetReplicationTest, ASharedObjectIsCreatedUpdatedOnEachNewVersionAndRemoved) {
    CRefPtr<CNetTestObject> object(MakeObject(5));
    server->Share(object.Get(), 3);
    Steps(3);
    EXPECT_EQ(clientSeen.lines, std::vector<std::string>{"created 5"});
    // Writing the field does not touch the version. The 6 stays on the server until RaiseVersion
    // below marks the state as new.
    object->value = 6;
    Steps(3);
    EXPECT_EQ(clientSeen.lines.size(), 1u) << "without a new version nothing is sent";
    object->RaiseVersion();
    Steps(3);
    server->Unshare(object.Get());
    Steps(3);
    // The last line reads 6 because the removal handler gets the client's own copy, which still
    // holds the last state it received.
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 5", "updated 6", "removed 6"}));
    ASSERT_EQ(clientSeen.seen.size(), 3u);
    EXPECT_TRUE(clientSeen.seen[0]->IsDead()) << "whoever kept the peer's copy sees it gone";
    EXPECT_EQ(ClientSide().GetReceivedCount(), 0u);
    // The entry outlives Unshare until the peer has acknowledged the removal; the three steps
    // above leave time for that.
    EXPECT_EQ(ServerSide().FindShared(object.Get()), nullptr);
}

TEST_F(NetReplicationTest, ReferencesNameObjectsEitherEndShares) {
    CRefPtr<CNetTestObject> leaf(MakeObject(1));
    CRefPtr<CNetTestObject> root(MakeObject(2));
    root->target.Assign(leaf.Get());
    server->Share(root.Get(), 5);
    server->Share(leaf.Get(), 5);
    Steps(3);
    ASSERT_EQ(clientSeen.seen.size(), 2u);
    auto* clientRoot = static_cast<CNetTestObject*>(clientSeen.seen[0].Get());
    // Confirms that the root came first, since the next line takes seen[0] as the root and seen[1]
    // as the leaf. Both have level 5, so level does not settle the order.
    ASSERT_EQ(clientRoot->value, 2);
    EXPECT_EQ(clientRoot->target.Get(), clientSeen.seen[1].Get());

    // The client shares an object that names the server's own.
    CRefPtr<CNetTestObject> answer(MakeObject(3));
    // The target here is the client's copy of the root, not the server's object. The reference
    // must therefore go back as a key the server itself handed out, and resolve there to the
    // original root instead of a second copy.
    answer->target.Assign(clientRoot);
    client->Share(answer.Get(), 0);
    Steps(3);
    ASSERT_EQ(serverSeen.seen.size(), 1u);
    EXPECT_EQ(static_cast<CNetTestObject*>(serverSeen.seen[0].Get())->target.Get(), root.Get());
}

TEST_F(NetReplicationTest, APlaceholderIsAnnouncedOnlyWhenItsStateArrives) {
    CRefPtr<CNetTestObject> leaf(MakeObject(1));
    // The root fills its packet: the leaf it names follows in the next one.
    CRefPtr<CNetTestObject> root(MakeObject(2, 190));
    root->target.Assign(leaf.Get());
    server->Share(root.Get(), 10);
    server->Share(leaf.Get(), 0);
    // One Receive, one Carry and a Receive of zero seconds move a single packet across. Steps
    // would let the leaf's packet follow and hide the moment when only the placeholder exists.
    server->Receive(0.51f);
    pipe.Carry();
    client->Receive(0.0f);
    ASSERT_EQ(clientSeen.lines, std::vector<std::string>{"created 2"});
    auto* clientRoot = static_cast<CNetTestObject*>(clientSeen.seen[0].Get());
    ASSERT_NE(clientRoot->target.Get(), nullptr) << "a placeholder stands in for the leaf";
    // Two keys are counted though one creation was logged: the root and the placeholder for its
    // target.
    EXPECT_EQ(ClientSide().GetReceivedCount(), 2u);
    Steps(2);
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 2", "created 1"}));
    // The state is read into the placeholder itself. Were a new object made instead, the root's
    // target would go on pointing at an empty one.
    EXPECT_EQ(clientSeen.seen[1].Get(), clientRoot->target.Get());
}

TEST_F(NetReplicationTest, HigherLevelsGoFirstWhenTheBudgetRunsOut) {
    CRefPtr<CNetTestObject> low(MakeObject(1, 150));
    CRefPtr<CNetTestObject> high(MakeObject(2, 150));
    // The low object is shared first on purpose, so that the order of sharing would give the
    // opposite result. With 150 bytes of payload each, the two do not fit into one packet.
    server->Share(low.Get(), 1);
    server->Share(high.Get(), 9);
    Steps(2); // one packet each, read a step after it was sent
    EXPECT_EQ(clientSeen.lines, std::vector<std::string>{"created 2"});
    Steps(1);
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 2", "created 1"}));
}

TEST_F(NetReplicationTest, ARecordLargerThanTheBudgetGoesAloneAndOneLargerThanADatagramNever) {
    CRefPtr<CNetTestObject> huge(MakeObject(1, 2100));
    CRefPtr<CNetTestObject> large(MakeObject(2, 600));
    CRefPtr<CNetTestObject> small(MakeObject(3));
    // The object that can never be sent has the highest level, so it is considered first and must
    // not hold up the two behind it.
    server->Share(huge.Get(), 10);
    server->Share(large.Get(), 5);
    server->Share(small.Get(), 0);
    server->Receive(0.51f);
    ASSERT_EQ(server->socket->sent.size(), 1u);
    const SSentUpdate first = SSentUpdate::Parse(server->socket->sent[0].bytes);
    EXPECT_EQ(first.recordCount, 1);
    // The packet exceeds the 600 bytes of payload alone, so the large state went out whole even
    // though it is over the usual budget for one packet.
    EXPECT_GT(server->socket->sent[0].bytes.size(), 600u);
    EXPECT_LE(server->socket->sent[0].bytes.size(), CDatagramSocket::kMaxDatagram);
    Steps(3);
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 2", "created 3"}));
    const std::vector<std::string> lines = log.Lines();
    // The id is 1 because the huge object was the first one shared.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SKIP object too large to send, class 7 id 1 to 10.0.0.2:9000"),
              1)
        << "logged once per state, not once per packet";
}

TEST_F(NetReplicationTest, ALostStateIsSentAgainWhileItIsTheNewest) {
    CRefPtr<CNetTestObject> object(MakeObject(4));
    server->Share(object.Get(), 0);
    // Returning true loses the datagram. Packets without records still get through, so the
    // connection itself stays alive and only the state goes missing.
    pipe.lose = [](size_t, const std::vector<std::byte>& datagram, bool fromServer) {
        return fromServer && SSentUpdate::Parse(datagram).recordCount > 0;
    };
    Steps(4);
    EXPECT_TRUE(clientSeen.lines.empty());
    pipe.lose = nullptr;
    // 14 steps of 0.51 s make 7.14 s. The object's version has not changed, so what arrives is the
    // same state sent a second time.
    Steps(14); // past the retransmit wait
    EXPECT_EQ(clientSeen.lines, std::vector<std::string>{"created 4"});
}

// Unshare is never called here: the death of the object alone has to produce the removal record.
TEST_F(NetReplicationTest, AnObjectThatDiesWhileSharedIsRemovedOnThePeer) {
    COwnerPtr<CNetTestObject> owner(MakeObject(8));
    server->Share(owner.Get(), 0);
    Steps(3);
    owner.Reset(); // the host's list still holds it: it dies in place
    Steps(3);
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 8", "removed 8"}));
}

TEST_F(NetReplicationTest, AnObjectUnsharedBeforeItWasWrittenCostsNothing) {
    CRefPtr<CNetTestObject> big(MakeObject(1, 190));
    CRefPtr<CNetTestObject> small(MakeObject(2));
    server->Share(big.Get(), 10);
    server->Share(small.Get(), 0);
    server->Receive(0.51f); // the big one fills the packet
    server->Unshare(small.Get());
    std::vector<int> counts;
    pipe.lose = [&](size_t, const std::vector<std::byte>& datagram, bool fromServer) {
        if (fromServer)
            counts.push_back(SSentUpdate::Parse(datagram).recordCount);
        return false;
    };
    Steps(4);
    // Five datagrams for four steps, because the one sent by the direct Receive above was still
    // waiting in the pipe. A removal record for the small object would show up as a 1 in second
    // place; none is written, as the peer never heard of it.
    EXPECT_EQ(counts, (std::vector<int>{1, 0, 0, 0, 0}));
    EXPECT_EQ(clientSeen.lines, std::vector<std::string>{"created 1"});
}

TEST_F(NetReplicationTest, AGuaranteedStateGoesInEveryPacketUntilOneIsAcknowledged) {
    server->SetClassFlags(CNetTestObject::kClass, CReplicaEntry::kGuaranteedFlag);
    CRefPtr<CNetTestObject> object(MakeObject(3));
    server->Share(object.Get(), 0);
    bool acknowledgementsLost = true;
    std::vector<int> counts;
    // The states do arrive; what gets lost is the client's side of the traffic, and with it the
    // acknowledgements. The flag is captured by reference, so clearing it below takes effect
    // without setting lose again.
    pipe.lose = [&](size_t, const std::vector<std::byte>& datagram, bool fromServer) {
        if (fromServer)
            counts.push_back(SSentUpdate::Parse(datagram).recordCount);
        return !fromServer && acknowledgementsLost;
    };
    Steps(4);
    // An ordinary state would wait for the retransmit time before going again, whereas the flagged
    // one is in all four packets.
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 1, 1}));
    acknowledgementsLost = false;
    Steps(5);
    EXPECT_EQ(counts.back(), 0) << "an acknowledged state is not sent again";
    // The entry's version catches up with the object's once the state is acknowledged, which is
    // what ends the repeats.
    EXPECT_EQ(ServerSide().FindShared(object.Get())->version, object->GetVersion());
}

TEST_F(NetReplicationTest, AFreedIdRestsAtLeastSeventyFiveSeconds) {
    CRefPtr<CNetTestObject> first(MakeObject(1));
    server->Share(first.Get(), 0);
    Steps(3);
    ASSERT_EQ(ServerSide().FindShared(first.Get())->netId, 1);
    server->Unshare(first.Get());
    Steps(3); // the removal is acknowledged
    // These objects stay alive and shared to the end, so their ids remain taken and each new Share
    // has to find another one. Id 1 can come up again only by being released from its rest.
    std::vector<CRefPtr<CNetTestObject>> later;
    double reusedAfter = -1.0;
    for (int second = 1; second <= 160 && reusedAfter < 0.0; ++second) {
        Steps(2); // one second
        later.emplace_back(MakeObject(second));
        server->Share(later.back().Get(), 0);
        Steps(1);
        if (ServerSide().FindShared(later.back().Get())->netId == 1)
            reusedAfter = second;
    }
    EXPECT_GE(reusedAfter, 75.0);
    EXPECT_LE(reusedAfter, 155.0) << "the id does come free again";
}

TEST_F(NetReplicationTest, RemovingAConnectionDropsWhatItReceived) {
    CRefPtr<CNetTestObject> a(MakeObject(1));
    CRefPtr<CNetOtherObject> b(static_cast<CNetOtherObject*>(CNetOtherObject::Create()));
    b->value = 2;
    server->Share(a.Get(), 0);
    server->Share(b.Get(), 0);
    Steps(3);
    ASSERT_EQ(clientSeen.lines.size(), 2u);
    // No step follows: the removals are reported inside this call, from what the connection had
    // received, without a word from the server. The two objects are of different classes, so both
    // sets of handlers are covered.
    client->RemoveClient(0);
    EXPECT_EQ(clientSeen.lines, (std::vector<std::string>{"created 1", "created 2", "removed 1", "removed 2"}));
    EXPECT_TRUE(clientSeen.seen[0]->IsDead());
    EXPECT_TRUE(clientSeen.seen[1]->IsDead());
}

// A single host fed by hand-made datagrams from one peer.
class NetReplicationWireTest : public ::testing::Test {
protected:
    // The peer is added first and is connection 0 until it is dropped, after which the bystander
    // takes that index. Clearing the log last lets the tests compare it as a whole.
    void SetUp() override {
        host->AddClient(kPeer, 1, 2500);
        host->AddClient(kBystander, 2, 2500);
        seen.Attach(*host);
        log.Clear();
    }
    // Queues the datagram without reading it; a later host->Receive takes what has piled up, in
    // this order. The count is written as given and not derived from the records, so a test can
    // announce more than it sends.
    void FromPeer(uint16_t sequence, uint8_t count, std::function<void(CBitWriter&)> records) {
        SNetUpdate update = SNetUpdate().Sequence(sequence).Records(count, std::move(records));
        host->socket->Queue(kPeer, update.Build());
    }

    static inline const SNetAddress kPeer = SNetAddress::Make({10, 0, 0, 5}, 4000);
    static inline const SNetAddress kBystander = SNetAddress::Make({10, 0, 0, 6}, 4000);
    CNetLogCapture log;
    CRefPtr<CRecordingNetHost> host{new CRecordingNetHost};
    SHandlerLog seen;
};

TEST_F(NetReplicationWireTest, ARemovalOfAnUnheardKeyKeepsOlderStatesOut) {
    const int alive = CNetTestObject::alive;
    // A null object writes a removal. The host has to remember it although nothing was received
    // under key 7/5, or the delayed packet 100 would bring back an object that is already gone.
    FromPeer(101, 1, [](CBitWriter& w) { WriteTestRecord(w, 7, 5, nullptr); });
    CRefPtr<CNetTestObject> state(MakeObject(9));
    FromPeer(100, 1, [&](CBitWriter& w) { WriteTestRecord(w, 7, 5, state.Get()); });
    host->Receive(0.0f);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"SKIP update, newer version of object is already here"});
    EXPECT_TRUE(seen.lines.empty());
    EXPECT_EQ(host->GetConnections()[0]->FindReceived(7, 5), nullptr);
    // The added one is the test's own state object, made after the count was taken.
    EXPECT_EQ(CNetTestObject::alive, alive + 1) << "the scratch copy is gone";

    log.Clear();
    // 102 is newer than the removal in 101, so the same key may carry an object again. The removal
    // in 99 is older than both and must not take that object away.
    FromPeer(102, 1, [&](CBitWriter& w) { WriteTestRecord(w, 7, 5, state.Get()); });
    FromPeer(99, 1, [](CBitWriter& w) { WriteTestRecord(w, 7, 5, nullptr); });
    host->Receive(0.0f);
    EXPECT_EQ(seen.lines, std::vector<std::string>{"created 9"});
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"SKIP remove, newer version of object is already here"});
}

struct SFaultCase {
    // Becomes part of the generated test name, so it may hold letters and digits only and must
    // differ from case to case.
    const char* name;
    // Queues the peer's datagrams through the fixture's FromPeer.
    std::function<void(const std::function<void(uint16_t, uint8_t, std::function<void(CBitWriter&)>)>&)> send;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const SFaultCase& row, std::ostream* os) {
    *os << row.name;
}

// The id goes low byte first: 0x0123 is written as 0x23, then 0x01. As a single bit comes before
// them, the bytes are not aligned in the datagram. The fault cases use the same layout for the
// head of a record and for a reference inside a state.
void WriteRef(CBitWriter& w, bool received, uint8_t classByte, uint16_t id) {
    w.WriteBit(received);
    w.WriteByte(classByte);
    w.WriteByte(static_cast<uint8_t>(id));
    w.WriteByte(static_cast<uint8_t>(id >> 8));
}

// A test object's state written by hand, its reference given.
void WriteState(CBitWriter& w, int32_t value, bool received, uint8_t refClass, uint16_t refId) {
    // The cast keeps the bit pattern of a negative value, so -1 goes out as 0xFFFFFFFF.
    w.WriteBits(static_cast<uint32_t>(value), 32);
    WriteRef(w, received, refClass, refId);
    w.WriteBits(0, 16);
}

class NetReplicationFaults : public NetReplicationWireTest, public ::testing::WithParamInterface<SFaultCase> {};

TEST_P(NetReplicationFaults, AFaultyPeerIsDroppedAndTheHostGoesOn) {
    GetParam().send([this](uint16_t s, uint8_t c, std::function<void(CBitWriter&)> r) { FromPeer(s, c, r); });
    // Queued behind the faulty datagrams and read by the same Receive. Its two bytes arrive only
    // if the loop carries on after dropping a connection.
    host->socket->Queue(kBystander, SNetUpdate().Sequence(7).Chunk(std::vector<uint8_t>{1, 2}).Build());
    host->Receive(0.0f);
    ASSERT_EQ(host->GetConnections().size(), 1u);
    EXPECT_EQ(host->GetConnections()[0]->GetAddress(), kBystander);
    EXPECT_EQ(host->GetConnections()[0]->GetIncoming().size(), 2u) << "the next datagram is still read";
    const std::vector<std::string> lines = log.Lines();
    const auto error = std::find(lines.begin(), lines.end(), "ERROR: client 10.0.0.5:4000 sent incorrect update");
    ASSERT_NE(error, lines.end());
    // Guards the access to error[1]: the removal has to be logged directly after the error.
    ASSERT_NE(error + 1, lines.end());
    EXPECT_EQ(error[1], "REMOVE client 10.0.0.5:4000");
    EXPECT_EQ(host->calls, std::vector<std::string>{"dropped 10.0.0.5:4000"});
}

using Send = std::function<void(uint16_t, uint8_t, std::function<void(CBitWriter&)>)>;

INSTANTIATE_TEST_SUITE_P(
    Cases, NetReplicationFaults,
    ::testing::Values(
        SFaultCase{"UnknownClass",
                   [](const Send& send) {
                       // The state after the head is complete, so the class byte 50 is the only
                       // thing wrong with this record.
                       send(1, 1, [](CBitWriter& w) {
                           WriteRef(w, true, 50, 1);
                           WriteState(w, 1, false, 0, 0);
                       });
                   }},
        SFaultCase{"MoreRecordsThanBytes",
                   [](const Send& send) { send(1, 3, [](CBitWriter& w) { WriteTestRecord(w, 7, 1, nullptr); }); }},
        SFaultCase{"StateCutShort",
                   [](const Send& send) {
                       // Ends after the 32-bit value, where the reference and the last 16 bits of
                       // the state should follow.
                       send(1, 1, [](CBitWriter& w) {
                           WriteRef(w, true, 7, 1);
                           w.WriteBits(5, 32);
                       });
                   }},
        SFaultCase{"ReferenceToAClassNoOneMakes",
                   [](const Send& send) {
                       // The record's own key is fine here; class 50 appears only in the
                       // reference, for which no placeholder can be made.
                       send(1, 1, [](CBitWriter& w) {
                           WriteRef(w, true, 7, 1);
                           WriteState(w, 1, false, 50, 3);
                       });
                   }},
        SFaultCase{"StateRefusedByItsObject",
                   [](const Send& send) {
                       // All the bits can be read. The refusal comes from the object when it is
                       // given this value, and has to count as a fault of the peer too.
                       send(1, 1, [](CBitWriter& w) {
                           WriteRef(w, true, 7, 1);
                           WriteState(w, CNetTestObject::kRefusedValue, false, 0, 0);
                       });
                   }},
        SFaultCase{"TooManyKeys",
                   [](const Send& send) {
                       constexpr int kPerDatagram = 150;
                       // The division rounds down, so one datagram more always takes the total
                       // past the cap. Ids do not repeat: datagram 0 brings 1 to 150, datagram 1
                       // brings 151 to 300.
                       constexpr int kDatagrams = CNetConnection::kMaxReceivedKeys / kPerDatagram + 1;
                       for (uint16_t datagram = 0; datagram < kDatagrams; ++datagram) {
                           send(static_cast<uint16_t>(1 + datagram), kPerDatagram, [datagram](CBitWriter& w) {
                               for (int i = 0; i < kPerDatagram; ++i) {
                                   WriteRef(w, true, 7, static_cast<uint16_t>(1 + datagram * kPerDatagram + i));
                                   WriteState(w, 1, false, 0, 0);
                               }
                           });
                       }
                   }},
        SFaultCase{"TooManyPlaceholders",
                   [](const Send& send) {
                       // 5 datagrams of 255 records make 1275 references, each to a different
                       // class 9 object whose state never comes, so each one needs a placeholder
                       // of its own.
                       for (uint16_t datagram = 0; datagram < 5; ++datagram) {
                           send(static_cast<uint16_t>(1 + datagram), 255, [datagram](CBitWriter& w) {
                               for (int i = 0; i < 255; ++i) {
                                   const auto n = static_cast<uint16_t>(datagram * 255 + i);
                                   WriteRef(w, true, 7, static_cast<uint16_t>(1 + n));
                                   WriteState(w, 1, false, 9, static_cast<uint16_t>(1 + n));
                               }
                           });
                       }
                   }}),
    [](const ::testing::TestParamInfo<SFaultCase>& row) { return std::string(row.param.name); });

// A removal keeps its key only while a packet older than it can still be
// accepted; a long session's removals must not add up to the key cap.
TEST_F(NetReplicationWireTest, RemovalsLongBehindTheNewestPacketLeaveTheKeyCap) {
    // At least 39 * 255 = 9945 removals more than the cap, whatever the remainder of the division.
    constexpr int kDatagrams = static_cast<int>(CNetConnection::kMaxReceivedKeys / 255) + 40;
    for (int datagram = 0; datagram < kDatagrams; ++datagram) {
        FromPeer(static_cast<uint16_t>(1 + datagram), 255, [datagram](CBitWriter& w) {
            for (int i = 0; i < 255; ++i)
                WriteTestRecord(w, 7, static_cast<uint16_t>(1 + datagram * 255 + i), nullptr);
        });
        // Reading after each datagram lets the newest sequence move on step by step, so that the
        // oldest removals fall behind and can be let go.
        host->Receive(0.0f);
    }
    CRefPtr<CNetTestObject> state(MakeObject(4));
    // Id 1 was removed by the very first datagram, and this sequence is one above the last, so the
    // state is the newest packet the host has seen.
    FromPeer(static_cast<uint16_t>(1 + kDatagrams), 1, [&](CBitWriter& w) { WriteTestRecord(w, 7, 1, state.Get()); });
    host->Receive(0.0f);
    ASSERT_EQ(host->GetConnections().size(), 2u) << "the peer is kept";
    EXPECT_TRUE(host->calls.empty());
    EXPECT_EQ(seen.lines, std::vector<std::string>{"created 4"}) << "a key removed long ago takes a new object";
}

TEST_F(NetReplicationWireTest, ADatagramThatEndsInsideItsChunkDropsThePeer) {
    // The chunk announces four bytes, but the datagram stops before the last of them.
    SNetUpdate update = SNetUpdate().Sequence(1).Chunk(std::vector<uint8_t>{1, 2, 3, 4}).Cut(3);
    host->socket->Queue(kPeer, update.Build());
    host->Receive(0.0f);
    ASSERT_EQ(host->GetConnections().size(), 1u);
    EXPECT_EQ(host->calls, std::vector<std::string>{"dropped 10.0.0.5:4000"});
}

// Works on a real socket and logs the values of the objects it is told about. It offers its one
// object through CollectShared, and nothing while shared is null.
class CLoopbackHost : public CNetHost {
public:
    explicit CLoopbackHost(std::unique_ptr<CDatagramSocket> bound) : CNetHost(std::move(bound)) {
        RegisterClass(CNetTestObject::kClass, &CNetTestObject::Create);
        RegisterHandler(kCreated, CNetTestObject::kClass,
                        [this](CNetHost&, CNetObject& o) { got.push_back(static_cast<CNetTestObject&>(o).value); });
    }
    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override {
        if (shared)
            list.emplace_back(shared.Get(), 0);
    }
    CRefPtr<CNetObject> shared;
    std::vector<int32_t> got;
};

TEST(NetReplicationSockets, TwoHostsOnLoopbackExchangeStreamBytesAndObjects) {
    const auto open = [&](SNetAddress& bound) {
        SLoopbackSocket opened = OpenLoopbackSocket();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // lambda that returns the host.
        EXPECT_NE(opened.socket, nullptr);
        bound = opened.address;
        return CRefPtr<CLoopbackHost>(new CLoopbackHost(std::move(opened.socket)));
    };
    SNetAddress firstAddress;
    SNetAddress secondAddress;
    CRefPtr<CLoopbackHost> first = open(firstAddress);
    CRefPtr<CLoopbackHost> second = open(secondAddress);
    // Both sockets have to be open by now, since each host needs the other's address.
    first->AddClient(secondAddress, 1, first->GetRate(secondAddress));
    second->AddClient(firstAddress, 1, second->GetRate(firstAddress));
    first->shared.Assign(MakeObject(11));
    second->shared.Assign(MakeObject(22));

    // 3000 bytes cannot fit into one datagram, so the stream has to be cut up and joined again.
    // The multipliers give the two directions different patterns, and a lost or swapped piece
    // shows: byte 20 is 260 mod 256 = 4.
    std::vector<std::byte> toSecond(3000);
    std::vector<std::byte> toFirst(700);
    for (size_t i = 0; i < toSecond.size(); ++i)
        toSecond[i] = std::byte{static_cast<uint8_t>(i * 13)};
    for (size_t i = 0; i < toFirst.size(); ++i)
        toFirst[i] = std::byte{static_cast<uint8_t>(i * 5 + 1)};
    first->GetConnections()[0]->WriteOutgoing(toSecond);
    second->GetConnections()[0]->WriteOutgoing(toFirst);

    const auto incomingOf = [](CNetHost& host) {
        const std::span<const std::byte> in = host.GetConnections()[0]->GetIncoming();
        // A copy, since std::span has no comparison operator and the result is compared with a
        // vector. Reading does not use up the bytes, so the loop can ask again each round.
        return std::vector<std::byte>(in.begin(), in.end());
    };
    // Loopback delivers at once; the steps only give the frames their time.
    for (int i = 0; i < 400 && (incomingOf(*second).size() < toSecond.size() ||
                                incomingOf(*first).size() < toFirst.size() || first->got.empty() ||
                                second->got.empty());
         ++i) {
        // At most 400 rounds of 0.021 s, or 8.4 s of host time. If something never arrives, the
        // loop ends and the checks below fail instead of the test hanging.
        first->Receive(0.021f);
        second->Receive(0.021f);
    }
    EXPECT_EQ(incomingOf(*second), toSecond);
    EXPECT_EQ(incomingOf(*first), toFirst);
    // Exactly one entry: each host hears of the other's object once, and not of its own.
    EXPECT_EQ(first->got, std::vector<int32_t>{22});
    EXPECT_EQ(second->got, std::vector<int32_t>{11});
}

} // namespace
