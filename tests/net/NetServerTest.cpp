/*
 * Checks how the server answers datagrams from addresses it has no connection with: logins, which
 * it accepts, refuses or ignores, and requests for its description. A test queues a datagram and
 * runs one Receive, then looks at what the recording socket sent, at the pending logins and at the
 * log text. Time passes only through the dt given to Receive, so ages and waiting periods can be
 * hit exactly.
 */
#include "net/NetServer.h"

#include "core/BitReader.h"
#include "net/SessionServerInfo.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/NetDatagramWriter.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace dw = netdatagram_writer;

constexpr uint32_t kServerProtocol = CNetHost::kSessionProtocolId;
using Datagrams = std::vector<std::vector<std::byte>>;

class NetServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<CRecordingDatagramSocket>();
        // The server takes over the socket two lines on, so the raw pointer is fetched first. It
        // is valid as long as the server lives.
        socket = owned.get();
        socket->Open(0);
        server = std::make_unique<CTestNetServer>(std::move(owned));
        server->description.name = "Hollow";
        server->description.players = 2;
        server->description.maxPlayers = 6;
        netLogStream = &log;
    }
    // The log stream pointer is global while the stream belongs to the fixture, so it must be
    // cleared before the stream is destroyed.
    void TearDown() override { netLogStream = nullptr; }

    // Delivers the datagram from the address in one Receive of dt seconds.
    void Deliver(const SNetAddress& from, std::vector<std::byte> datagram, float dt = 0.01f) {
        socket->Queue(from, std::move(datagram));
        server->Receive(dt);
    }
    std::vector<std::vector<std::byte>> SentTo(const SNetAddress& to) const {
        // Covers everything sent since the test began, as the socket's list is not emptied in
        // between; the newest answer is at the back.
        std::vector<std::vector<std::byte>> out;
        for (const auto& datagram : socket->sent)
            if (datagram.address == to)
                out.push_back(datagram.bytes);
        return out;
    }
    std::string TakeLog() {
        std::string text = log.str();
        // Emptying the stream means the next call returns only what was logged since this one.
        log.str({});
        return text;
    }

    const SNetAddress peer = SNetAddress::Make({10, 0, 0, 2}, 5000);
    CRecordingDatagramSocket* socket = nullptr;
    std::unique_ptr<CTestNetServer> server;
    std::ostringstream log;
};

TEST_F(NetServerTest, AcceptsALoginAndKeepsItPendingWithTheLowerRate) {
    const std::vector<std::byte> data{std::byte{0xAB}, std::byte{0xCD}};
    Deliver(peer, dw::Login(kServerProtocol, 0x1234567, 999999, data));

    EXPECT_EQ(SentTo(peer), (Datagrams{dw::Accepted(0x1234567)}));
    EXPECT_EQ(server->seenData, data);
    EXPECT_EQ(TakeLog(), "Accepting client from 10.0.0.2:5000\n");
    ASSERT_EQ(server->GetPendingLogins().size(), 1u);
    const auto& login = server->GetPendingLogins()[0];
    EXPECT_EQ(login.linkId, 0x1234567);
    // The client asks for 999999, more than the server grants this address, so the server's own
    // rate is kept.
    EXPECT_EQ(login.rate, server->GetRate(peer));
    // An accepted login is not a connection yet; it waits in the pending list.
    EXPECT_TRUE(server->GetConnections().empty());
}

TEST_F(NetServerTest, ARetryIsAcceptedAgainWithoutRenewingItsAge) {
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.0f);
    server->Receive(30.0f);
    TakeLog();
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.0f);

    EXPECT_EQ(SentTo(peer), (Datagrams{dw::Accepted(7), dw::Accepted(7)}));
    EXPECT_EQ(TakeLog(), "Reaccepting client from 10.0.0.2:5000\n");
    // The retry is answered from the pending entry, so the decision is not asked for a second
    // time.
    EXPECT_EQ(server->asked, 1);
    ASSERT_EQ(server->GetPendingLogins().size(), 1u);
    // The age still counts from the first login, so a client cannot hold its place for ever by
    // repeating itself.
    EXPECT_FLOAT_EQ(server->GetPendingLogins()[0].age, 30.0f);

    // A retry with another link id takes it over, and the answer carries it.
    Deliver(peer, dw::Login(kServerProtocol, 8, 2500), 0.0f);
    EXPECT_EQ(TakeLog(), "WARNING: LinkID mismatch from 10.0.0.2:5000\nReaccepting client from 10.0.0.2:5000\n");
    EXPECT_EQ(SentTo(peer).back(), dw::Accepted(8));
    EXPECT_EQ(server->GetPendingLogins()[0].linkId, 8);
}

TEST_F(NetServerTest, APendingLoginSilentForAMinuteIsForgottenAndItsNextLoginIsNew) {
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.0f);
    server->Receive(59.5f);
    EXPECT_EQ(server->GetPendingLogins().size(), 1u);
    TakeLog();
    // 59.5 s plus 1 s takes the login past the minute.
    server->Receive(1.0f);
    EXPECT_TRUE(server->GetPendingLogins().empty());
    EXPECT_EQ(TakeLog(), "Accept period elapsed for 10.0.0.2:5000\n");

    Deliver(peer, dw::Login(kServerProtocol, 7, 2500));
    EXPECT_EQ(TakeLog(), "Accepting client from 10.0.0.2:5000\n");
    EXPECT_EQ(server->asked, 2);
}

TEST_F(NetServerTest, IgnoresLoginsOfAnotherGameOrVersionSilently) {
    // The id next to ours, ours with one bit of its second byte flipped, and zero: all the bytes
    // of the id have to match, not just the lowest.
    for (const uint32_t protocol : {kServerProtocol + 1, kServerProtocol ^ 0x100u, 0u}) {
        Deliver(peer, dw::Login(protocol, 7, 2500));
        EXPECT_TRUE(socket->sent.empty()) << protocol;
    }
    // A datagram that stops inside the protocol id is no login of ours either.
    Deliver(peer, dw::CutShort(dw::Login(kServerProtocol, 7, 2500), 10));
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(TakeLog(), "");
    EXPECT_EQ(server->asked, 0);
}

TEST_F(NetServerTest, ALoginCutShortAfterItsProtocolIdIsLoggedAndDropped) {
    // Two bytes short still leaves the whole protocol id. The sender is thus known to speak this
    // protocol, and the fault is logged, unlike the shorter datagram in the test above.
    Deliver(peer, dw::CutShort(dw::Login(kServerProtocol, 7, 2500), 2));
    EXPECT_TRUE(socket->sent.empty());
    EXPECT_EQ(TakeLog(), "ERROR: Login cut short from 10.0.0.2:5000\n");
    EXPECT_TRUE(server->GetPendingLogins().empty());
}

TEST_F(NetServerTest, RefusesWithTheChosenReasonAtMostOnceASecondPerAddress) {
    server->refuseWith = CNetServer::kReasonWrongPassword;
    const SNetAddress other = SNetAddress::Make({10, 0, 0, 3}, 5000);
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.0f);
    // Half a second after the first refusal this one gets no answer. The other address is answered
    // at once, as the limit is kept per address.
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.5f);
    Deliver(other, dw::Login(kServerProtocol, 9, 2500), 0.0f);

    // The reason is written as a plain 3 to pin down the number that goes over the wire.
    EXPECT_EQ(SentTo(peer), (Datagrams{dw::Rejected(7, 3)}));
    EXPECT_EQ(SentTo(other), (Datagrams{dw::Rejected(9, 3)}));
    EXPECT_TRUE(server->GetPendingLogins().empty());

    // 0.5 s plus 0.6 s is more than a second since the first refusal, so the next one is sent
    // again.
    server->Receive(0.6f);
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500));
    EXPECT_EQ(SentTo(peer).size(), 2u);
}

TEST_F(NetServerTest, AFloodOfRefusedAddressesGetsBoundedAnswers) {
    server->refuseWith = CNetServer::kReasonBanned;
    constexpr size_t kSenders = CNetServer::kMaxRefusedAddresses + 44;
    for (size_t i = 0; i < kSenders; ++i)
        socket->Queue(SNetAddress::Make({10, 1, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}, 5000),
                      dw::Login(kServerProtocol, 7, 2500));
    server->Receive(0.01f);
    EXPECT_EQ(socket->sent.size(), CNetServer::kMaxRefusedAddresses);

    // A second later every address may be answered again.
    server->Receive(1.0f);
    Deliver(SNetAddress::Make({10, 1, 1, 43}, 5000), dw::Login(kServerProtocol, 7, 2500));
    EXPECT_EQ(socket->sent.size(), CNetServer::kMaxRefusedAddresses + 1);
}

TEST_F(NetServerTest, ALoginBeyondTheWaitingLimitIsRefusedAsFull) {
    // The counter is also the last address byte and the link id, so the limit has to fit into a
    // byte.
    for (uint8_t i = 0; i < CNetServer::kMaxPendingLogins; ++i)
        Deliver(SNetAddress::Make({10, 0, 1, i}, 5000), dw::Login(kServerProtocol, i, 2500));
    ASSERT_EQ(server->GetPendingLogins().size(), CNetServer::kMaxPendingLogins);
    TakeLog();

    Deliver(peer, dw::Login(kServerProtocol, 77, 2500));
    EXPECT_EQ(SentTo(peer), (Datagrams{dw::Rejected(77, CNetServer::kReasonFull)}));
    // The login over the limit is refused before the server's own decision is asked for, so the
    // count stays at the limit.
    EXPECT_EQ(server->asked, static_cast<int>(CNetServer::kMaxPendingLogins));
    EXPECT_EQ(TakeLog(), "ERROR: Too many logins waiting, refusing 10.0.0.2:5000\n");
}

TEST_F(NetServerTest, APendingLoginHoldsASeatOnlyForItsFirstSeconds) {
    Deliver(peer, dw::Login(kServerProtocol, 7, 2500), 0.0f);
    server->Receive(3.0f);
    Deliver(SNetAddress::Make({10, 0, 0, 3}, 5000), dw::Login(kServerProtocol, 8, 2500), 0.0f);
    EXPECT_EQ(server->CountRecentPendingLogins(), 2);
    // The first login is now 5.5 s old and the second 2.5 s. The older one no longer counts as
    // recent, yet both are still pending.
    server->Receive(2.5f);
    EXPECT_EQ(server->CountRecentPendingLogins(), 1);
    EXPECT_EQ(server->GetPendingLogins().size(), 2u);
}

TEST_F(NetServerTest, AnUpdateFromAnUnknownAddressIsDropped) {
    // Bytes that do not form a login or a query are taken as an update, which needs a known
    // sender; no connection comes of it.
    Deliver(peer, {std::byte{0}, std::byte{1}, std::byte{2}});
    EXPECT_TRUE(server->GetConnections().empty());
    EXPECT_EQ(TakeLog(), "ERROR: Update from unknown host\n");
}

TEST_F(NetServerTest, AnswersAGetInfoWithTheEchoedClockAndItsDescription) {
    Deliver(peer, dw::GetInfo(12.5f));
    ASSERT_EQ(SentTo(peer).size(), 1u);
    const std::vector<std::byte> answer = SentTo(peer)[0];
    const auto head = dw::Info(12.5f, kServerProtocol, {});
    // Has to stop the test here: std::equal below runs over the length of head and would read past
    // a shorter answer.
    ASSERT_GT(answer.size(), head.size());
    EXPECT_TRUE(std::equal(head.begin(), head.end(), answer.begin()));

    CSessionServerInfo read;
    // The description starts right behind the head, which was built with an empty description for
    // this purpose.
    CBitReader reader(std::span<const std::byte>(answer).subspan(head.size()));
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read.name, "Hollow");
    EXPECT_EQ(read.players, 2);
    EXPECT_EQ(read.maxPlayers, 6);

    // Without a description nothing is sent; a query cut short is logged.
    server->answerInfo = false;
    Deliver(peer, dw::GetInfo(1.0f));
    Deliver(peer, dw::CutShort(dw::GetInfo(1.0f), 1));
    EXPECT_EQ(SentTo(peer).size(), 1u);
    EXPECT_EQ(TakeLog(), "ERROR: Get info cut short from 10.0.0.2:5000\n");
}

} // namespace
