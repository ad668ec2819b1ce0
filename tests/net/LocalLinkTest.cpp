/*
 * Exercises a link pair that lives inside one process: what one end sends, the other receives from
 * a queue, with no socket between them. The tests push byte vectors through SendBytes and compare
 * what ReceiveBytes returns. SPair builds a connected pair through a listener and breaks it up
 * again, which matters because the two ends hold references to each other until one disconnects.
 * The recording tests add a file that received packets are written to, and read it back blob by
 * blob.
 */
#include "net/LocalLink.h"

#include "net/LinkListener.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The packet comes back with its position after the last byte, not rewound, so a test that gets
// the bytes back also shows that Send takes the whole content whatever the position.
CPacketStream PacketOf(const Bytes& bytes) {
    CPacketStream packet;
    packet.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    return packet;
}

bool SendBytes(CLink& link, const Bytes& bytes) {
    CPacketStream packet = PacketOf(bytes);
    return link.Send(packet);
}

// The next packet's bytes, or nothing when Receive refused.
std::optional<Bytes> ReceiveBytes(CLink& link) {
    CPacketStream packet;
    if (!link.Receive(packet))
        return std::nullopt;
    EXPECT_EQ(packet.GetPosition(), 0) << "a received packet is handed out rewound";
    return BytesOf(packet);
}

// A connected pair as single play makes it: the server's end from the
// listener, the client's end returned.
struct SPair {
    // The listener holds the server's end until TakePending moves it into the list. The list is
    // local, so server must take its own hold before the constructor ends. If nothing was pending,
    // at(0) throws here rather than leaving a half-built pair.
    SPair() {
        client = CLocalLink::CreateLocalPair(*listener);
        CLinkListener::LinkList taken;
        listener->TakePending(taken);
        server.Assign(static_cast<CLocalLink*>(taken.at(0).Get()));
    }
    // Each end keeps the other alive, so dropping both pointers alone would leave the pair in
    // memory; Disconnect breaks that cycle.
    ~SPair() {
        if (client)
            client->Disconnect();
    }
    CRefPtr<CLocalLinkListener> listener{new CLocalLinkListener};
    CRefPtr<CLocalLink> client;
    CRefPtr<CLocalLink> server;
};

TEST(LocalLink, PairCarriesCopiesBothWaysInOrder) {
    SPair pair;
    ASSERT_TRUE(pair.server);
    EXPECT_EQ(pair.client->GetPeer(), pair.server.Get());
    EXPECT_EQ(pair.server->GetPeer(), pair.client.Get());
    EXPECT_TRUE(pair.client->IsConnected());

    // Sends from one stream twice in a row. Had Send kept a reference to the stream instead of
    // copying it, the first packet would arrive changed to 9.
    CPacketStream reused = PacketOf({1, 2, 3});
    EXPECT_TRUE(pair.client->Send(reused));
    reused.SetSize(0);
    reused.Write("\x09", 1); // the sender reuses its stream at once
    EXPECT_TRUE(pair.client->Send(reused));
    EXPECT_TRUE(SendBytes(*pair.server, {7}));

    EXPECT_EQ(pair.server->CountPackets(), 2);
    EXPECT_TRUE(pair.server->HasPacket());
    EXPECT_EQ(ReceiveBytes(*pair.server), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReceiveBytes(*pair.server), (Bytes{9}));
    EXPECT_EQ(ReceiveBytes(*pair.server), std::nullopt);
    EXPECT_FALSE(pair.server->HasPacket());
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{7}));
}

TEST(LocalLink, DisconnectSilencesBothEndsButQueuedPacketsStillArrive) {
    SPair pair;
    ASSERT_TRUE(SendBytes(*pair.client, {1}));
    ASSERT_TRUE(SendBytes(*pair.client, {2}));
    pair.client->Disconnect();

    // One call on the client's end is enough to cut both. The refused {3} must not join the queue
    // either, as the later reads show.
    for (CLocalLink* end : {pair.client.Get(), pair.server.Get()}) {
        EXPECT_FALSE(end->IsConnected());
        EXPECT_EQ(end->GetPeer(), nullptr);
        EXPECT_FALSE(SendBytes(*end, {3}));
    }
    // IsConnected and IsOpen differ here: a cut link stays open until its queue is drained, so a
    // reader that stops on IsOpen loses no packets.
    EXPECT_TRUE(pair.server->IsOpen()) << "packets still wait";
    EXPECT_EQ(ReceiveBytes(*pair.server), (Bytes{1}));
    EXPECT_EQ(ReceiveBytes(*pair.server), (Bytes{2}));
    EXPECT_FALSE(pair.server->IsOpen());
    // The one reference left on each end is the pair's own pointer.
    EXPECT_EQ(pair.client->GetRefCount(), 1) << "the cycle is broken";
    EXPECT_EQ(pair.server->GetRefCount(), 1);
}

TEST(LocalLink, AnEndWhoseOwnerEndedItCountsAsGone) {
    SPair pair;
    ASSERT_TRUE(SendBytes(*pair.client, {5}));
    // The raw pointer stays usable after the owner's reset only because the client still refers to
    // this end.
    CLocalLink* server = pair.server.Get();
    // Detach gives up the pair's reference without releasing it, so the owner takes over that same
    // reference.
    COwnerPtr<CLocalLink> owner(pair.server.Detach());
    owner.Reset(); // the client still holds it: dead, emptied in place
    ASSERT_TRUE(server->IsDead());
    EXPECT_FALSE(server->HasPacket());
    EXPECT_EQ(server->GetPeer(), nullptr);
    EXPECT_FALSE(pair.client->IsConnected());
    EXPECT_FALSE(SendBytes(*pair.client, {6}));
}

TEST(LocalLink, CloneCopiesTheQueueAndSharesThePeer) {
    SPair pair;
    ASSERT_TRUE(SendBytes(*pair.client, {4, 4}));
    // The copy has its own queue, so reading {4, 4} from it leaves the same packet waiting in the
    // original.
    CRefPtr<CLocalLink> copy(static_cast<CLocalLink*>(pair.server->Clone()));
    EXPECT_EQ(copy->GetPeer(), pair.client.Get());
    EXPECT_EQ(ReceiveBytes(*copy), (Bytes{4, 4}));
    EXPECT_EQ(ReceiveBytes(*pair.server), (Bytes{4, 4})) << "the original keeps its own copy";
    copy->DestroyInPlace();
    EXPECT_EQ(copy->GetPeer(), nullptr);
}

TEST(LocalLink, ANewPairReplacesTheListenersPendingLink) {
    CRefPtr<CLocalLinkListener> listener(new CLocalLinkListener);
    CRefPtr<CLocalLink> first = CLocalLink::CreateLocalPair(*listener);
    // Not a counted reference. It stays valid after the listener drops this end because first
    // holds it as its peer, which is the single reference counted below.
    CLink* firstServerEnd = listener->GetPending();
    CRefPtr<CLocalLink> second = CLocalLink::CreateLocalPair(*listener);
    EXPECT_NE(listener->GetPending(), firstServerEnd);
    EXPECT_EQ(static_cast<CLocalLink*>(listener->GetPending())->GetPeer(), second.Get());
    EXPECT_EQ(first->GetPeer(), firstServerEnd) << "the replaced end lives on with its client";
    EXPECT_EQ(firstServerEnd->GetRefCount(), 1);
    // No SPair cleans up here, so each pair's reference cycle is broken by hand.
    first->Disconnect();
    second->Disconnect();
}

class LinkRecording : public ::testing::Test {
protected:
    // The blobs of a recording file, in order.
    std::vector<Bytes> ReadBlobs(const std::filesystem::path& path) {
        CFileBackedStream file;
        EXPECT_TRUE(file.Open(path.string(), CFileBackedStream::EOpenMode::Read));
        std::vector<Bytes> blobs;
        // A blob that fails to read clears good and ends the loop, and the check after it then
        // fails the test. An empty file gives an empty list.
        while (file.GetPosition() < file.GetLength()) {
            CMemoryStream blob;
            file.ReadBlob(blob);
            if (file.good == 0)
                break;
            blobs.push_back(BytesOf(blob));
        }
        EXPECT_EQ(file.good, 1);
        return blobs;
    }

    CTempDir dir;
};

TEST_F(LinkRecording, TheFirstPacketAfterTheStartIsLeftOutAndTheRestFollowAsBlobs) {
    SPair pair;
    const Bytes big(30001, 0x5A); // takes the long blob prefix
    // All four packets are queued before recording starts, so what lands in the file depends on
    // when they are received, not on when they were sent.
    ASSERT_TRUE(SendBytes(*pair.server, {1}));
    ASSERT_TRUE(SendBytes(*pair.server, {2, 2}));
    ASSERT_TRUE(SendBytes(*pair.server, big));
    ASSERT_TRUE(SendBytes(*pair.server, {4}));

    const std::filesystem::path path = dir / "autoplay.apl";
    pair.client->StartRecording(path.string());
    EXPECT_TRUE(pair.client->IsRecording());
    EXPECT_EQ(pair.client->GetRecordingFile().good, 1);
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{1}));
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{2, 2}));
    EXPECT_EQ(ReceiveBytes(*pair.client), big) << "the packet is handed out whole after recording";
    pair.client->StopRecording();
    EXPECT_FALSE(pair.client->IsRecording());
    // Received after the stop, so {4} is missing from the file just as the first packet {1} is.
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{4}));

    EXPECT_EQ(ReadBlobs(path), (std::vector<Bytes>{{2, 2}, big}));
}

TEST_F(LinkRecording, AFileThatCannotBeOpenedSwallowsThePacketsQuietly) {
    SPair pair;
    ASSERT_TRUE(SendBytes(*pair.server, {1}));
    ASSERT_TRUE(SendBytes(*pair.server, {2}));
    // The parent directory does not exist, so the file cannot be created. Packets must still reach
    // the caller, and stopping must cope with a file that never opened.
    pair.client->StartRecording((dir / "missing" / "autoplay.apl").string());
    EXPECT_EQ(pair.client->GetRecordingFile().good, 0);
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{1}));
    EXPECT_EQ(ReceiveBytes(*pair.client), (Bytes{2}));
    pair.client->StopRecording();
}

} // namespace
