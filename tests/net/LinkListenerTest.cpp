/*
 * Tests how link listeners collect new links and hand them to a caller through TakePending. The
 * local listener holds a single pending link. The network listener keeps two lists: the links it
 * serves, which Poll opens and pumps, and the pending ones waiting to be taken. A link can sit in
 * both, so many checks count references to see who still holds it. Connections come from a
 * CTestSession, whose predicate decides which of them may get a link.
 */
#include "net/LinkListener.h"

#include "net/NetHost.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Counts its live instances, so a test can tell whether the last reference to a link was really
// released.
class CTestLink : public CLink {
public:
    CTestLink() { ++alive; }
    ~CTestLink() override { --alive; }
    void DestroyInPlace() override {}
    CClonable* Clone() const override { return new CTestLink; }
    bool IsConnected() const override { return true; }
    bool IsOpen() const override { return true; }
    bool HasPacket() const override { return false; }
    void Disconnect() override {}
    static inline int alive = 0;
};

class LinkListenerTest : public ::testing::Test {
protected:
    void SetUp() override { CTestLink::alive = 0; }
    // Runs after the test body's locals are gone but before the fixture's members are destroyed,
    // so a CTestLink kept in a member would still be counted here.
    void TearDown() override { EXPECT_EQ(CTestLink::alive, 0); }
};

TEST_F(LinkListenerTest, LocalListenerHandsItsLinkOverOnce) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    EXPECT_FALSE(listener->IsNetwork());
    auto* link = new CTestLink;
    listener->SetPending(link);
    // The listener takes over the new link without a second reference, so the test must not delete
    // it.
    EXPECT_EQ(link->GetRefCount(), 1);

    CLinkListener::LinkList taken;
    listener->TakePending(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].Get(), link);
    // The count stays at 1 because the listener gives up its reference as the list gains one.
    EXPECT_EQ(link->GetRefCount(), 1);
    EXPECT_EQ(listener->GetPending(), nullptr);

    // TakePending appends to the list it is given: with nothing pending, the earlier entry stays
    // and none is added.
    listener->TakePending(taken);
    EXPECT_EQ(taken.size(), 1u);
}

TEST_F(LinkListenerTest, LocalCloneSharesThePendingLink) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    auto* link = new CTestLink;
    listener->SetPending(link);
    CRefPtr<CLocalLinkListener> copy(static_cast<CLocalLinkListener*>(listener->Clone()));
    EXPECT_EQ(copy->GetPending(), link);
    EXPECT_EQ(link->GetRefCount(), 2);
    listener->DestroyInPlace();
    EXPECT_EQ(listener->GetPending(), nullptr);
    // Destroying the original in place drops just its own reference; the remaining one belongs to
    // the copy.
    EXPECT_EQ(link->GetRefCount(), 1);
}

// The view does not own the bytes, so the vector has to outlive its use.
std::span<const std::byte> Span(const std::vector<uint8_t>& bytes) {
    return {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()};
}

// One whole frame carrying the packet {value}, and the first byte of another.
const std::vector<uint8_t> kFrameAndAHalf = {1, 0, 0, 0, 42, 5};

// A host whose connections the test marks as entering the zone; its
// predicate is what the session server answers.
class CTestSession : public CNetHost {
public:
    bool IsEnteringZone(const CNetConnection* connection) const {
        return std::find(joined.begin(), joined.end(), connection) != joined.end();
    }
    void MarkJoined(const CNetConnection* connection) { joined.push_back(connection); }
    // The predicate captures this, so it must not be called after the session is gone.
    CNetLinkListener::MayOpenLink Predicate() const {
        return [this](const CNetConnection* connection) { return IsEnteringZone(connection); };
    }

private:
    std::vector<const CNetConnection*> joined;
};

// A session with connections: whether each has joined and has stream data waiting.
class NetLinkListenerTest : public LinkListenerTest {
protected:
    CNetConnection* AddConnection(bool joined, bool withData) {
        // A new port per call gives each connection its own peer address.
        const SNetAddress peer = SNetAddress::Make({127, 0, 0, 1}, nextPort++);
        // AddClient returns an index, which is used at once to look up the new connection.
        const CRefPtr<CNetConnection>& connection = session->GetConnections()[static_cast<size_t>(
            session->AddClient(peer, 1, session->GetRate(peer)))];
        if (joined)
            session->MarkJoined(connection.Get());
        if (withData)
            connection->DeliverIncoming(Span(kFrameAndAHalf));
        return connection.Get();
    }
    std::vector<CLink*> TakeAll() {
        CLinkListener::LinkList taken;
        listener->TakePending(taken);
        std::vector<CLink*> links;
        for (const CRefPtr<CLink>& link : taken)
            links.push_back(link.Get());
        // Keeps a reference to what was taken, so the raw pointers returned stay valid until the
        // fixture goes.
        kept.insert(kept.end(), taken.begin(), taken.end());
        return links;
    }

    CRefPtr<CTestSession> session{new CTestSession};
    uint16_t nextPort = 9000;
    CRefPtr<CNetLinkListener> listener{new CNetLinkListener};
    CLinkListener::LinkList kept;
};

// Of the three connections one lacks data, one has both data and admission, and one has not
// joined; only the second may get a link. Polling twice checks that an already served connection
// is not given another.
TEST_F(NetLinkListenerTest, OpensOneLinkPerJoinedConnectionWithData) {
    AddConnection(true, false);
    CNetConnection* ready = AddConnection(true, true);
    AddConnection(false, true);
    EXPECT_TRUE(listener->IsNetwork());

    listener->Poll(session.Get(), session->Predicate());
    listener->Poll(session.Get(), session->Predicate());
    ASSERT_EQ(listener->GetLinks().size(), 1u);
    CUpdateStream* link = listener->GetLinks()[0].Get();
    EXPECT_EQ(link->GetConnection(), ready);
    EXPECT_EQ(link->CountPackets(), 1) << "the listener pumped what waited";
    // The link takes all the waiting bytes, including the lone first byte of the second frame,
    // though that does not count as a packet yet.
    EXPECT_TRUE(ready->GetIncoming().empty());

    EXPECT_EQ(TakeAll(), std::vector<CLink*>{link});
    EXPECT_TRUE(TakeAll().empty()) << "a link is handed over once";
    listener->Poll(session.Get(), session->Predicate());
    EXPECT_EQ(listener->GetLinks().size(), 1u) << "the connection keeps its one link";
}

TEST_F(NetLinkListenerTest, WithoutASessionNothingOpensButLinksArePumped) {
    CNetConnection* connection = AddConnection(true, true);
    // An empty predicate means no connection may be admitted, even though this one has joined and
    // has data.
    listener->Poll(session.Get(), {});
    EXPECT_TRUE(listener->GetLinks().empty());

    CRefPtr<CUpdateStream> client = listener->ConnectClient(connection);
    // ConnectClient discarded the whole frame carrying 42 but kept the byte 5. With three zeros it
    // forms the length 5, and 1 to 5 are the payload, hence one packet below.
    const std::vector<uint8_t> rest = {0, 0, 0, 1, 2, 3, 4, 5}; // completes the half frame
    connection->DeliverIncoming(Span(rest));
    listener->Poll(session.Get(), {});
    EXPECT_EQ(listener->GetLinks().size(), 1u);
    EXPECT_EQ(client->CountPackets(), 1) << "the link the client opened is pumped";
    // A link opened by the client side is served but not queued for admission.
    EXPECT_TRUE(listener->GetPendingLinks().empty());
}

TEST_F(NetLinkListenerTest, LinksWhoseConnectionIsGoneAreForgotten) {
    AddConnection(true, true);
    listener->Poll(session.Get(), session->Predicate());
    ASSERT_EQ(listener->GetLinks().size(), 1u);
    CRefPtr<CUpdateStream> link = listener->GetLinks()[0];
    session->RemoveClient(0); // the host ended the connection: the link still holds it, dead

    // This poll drops the dead link from the served list only. The pending list is separate and
    // keeps its reference until TakePending.
    listener->Poll(session.Get(), session->Predicate());
    EXPECT_TRUE(listener->GetLinks().empty());
    EXPECT_FALSE(link->IsConnected());
    ASSERT_EQ(TakeAll().size(), 1u) << "the admission queue still holds it for the world to drop";
}

TEST_F(NetLinkListenerTest, DeadPendingLinksAreNotHandedOver) {
    AddConnection(true, true);
    AddConnection(true, true);
    listener->Poll(session.Get(), session->Predicate());
    ASSERT_EQ(listener->GetLinks().size(), 2u);
    CUpdateStream* survivor = listener->GetLinks()[1].Get();
    {
        CRefPtr<CUpdateStream> first = listener->GetLinks()[0];
        // Detach passes the local reference to the owner, whose end of scope kills the link. The
        // listener still refers to the object, so it stays in memory and can be recognised as
        // dead.
        COwnerPtr<CUpdateStream> owner(first.Detach());
    } // shared with the listener: dead, disconnected in place

    // Unlike a link that merely lost its connection, one destroyed in place is skipped, and it is
    // also cleared from the queue.
    EXPECT_EQ(TakeAll(), std::vector<CLink*>{survivor});
    EXPECT_TRUE(listener->GetPendingLinks().empty());
}

TEST_F(NetLinkListenerTest, ConnectClientReplacesEveryLinkAndSkipsWhatAlreadyWaited) {
    AddConnection(true, true);
    listener->Poll(session.Get(), session->Predicate());
    ASSERT_EQ(listener->GetLinks().size(), 1u);

    CRefPtr<CNetConnection> server(new CNetConnection);
    // Two frames of length 1, carrying 1 and 2, then three of the four length bytes of a third.
    const std::vector<uint8_t> waiting = {1, 0, 0, 0, 1, 1, 0, 0, 0, 2, 2, 0, 0};
    server->DeliverIncoming(Span(waiting));
    CRefPtr<CUpdateStream> link = listener->ConnectClient(server.Get());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->GetConnection(), server.Get());
    ASSERT_EQ(listener->GetLinks().size(), 1u);
    EXPECT_EQ(listener->GetLinks()[0].Get(), link.Get());
    EXPECT_TRUE(listener->GetPendingLinks().empty());
    EXPECT_EQ(link->CountPackets(), 0) << "the two whole packets were thrown away";
    EXPECT_EQ(link->GetInboxSize(), 3) << "the partial one stays";

    // The 0 completes the kept bytes 2, 0, 0 to the length 2, and 9, 9 is the payload. Had the
    // partial frame been thrown away too, the stream would be out of step from here on.
    const std::vector<uint8_t> rest = {0, 9, 9};
    server->DeliverIncoming(Span(rest));
    // Pumping existing links needs neither a session nor a predicate.
    listener->Poll(nullptr, {});
    CPacketStream packet;
    ASSERT_TRUE(link->Receive(packet));
    EXPECT_EQ(BytesOf(packet), (std::vector<uint8_t>{9, 9}));
}

TEST_F(NetLinkListenerTest, CloneSharesBothListsAndDestroyEmptiesThem) {
    AddConnection(true, true);
    listener->Poll(session.Get(), session->Predicate());
    CUpdateStream* link = listener->GetLinks()[0].Get();
    EXPECT_EQ(link->GetRefCount(), 2); // served and pending
    CRefPtr<CNetLinkListener> copy(static_cast<CNetLinkListener*>(listener->Clone()));
    EXPECT_EQ(copy->GetLinks().size(), 1u);
    EXPECT_EQ(copy->GetPendingLinks().size(), 1u);
    // The copy holds its own served and pending references on top of the original's two.
    EXPECT_EQ(link->GetRefCount(), 4);

    listener->DestroyInPlace();
    EXPECT_TRUE(listener->GetLinks().empty());
    EXPECT_TRUE(listener->GetPendingLinks().empty());
    // The raw pointer is still valid here because the copy's two references keep the link alive.
    EXPECT_EQ(link->GetRefCount(), 2);
}

} // namespace
