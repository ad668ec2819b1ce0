/*
 * Checks how a packed server list becomes browser entries and pending queries, and how a bad list
 * is turned down. CMasterListWriter builds the bytes, ReadServerList reads them into the fixture's
 * client, and the tests compare its result, the number of entries added or -1 for a list ignored
 * whole, with the client's state and the net log. A damaged record ends the reading but keeps the
 * entries before it, whereas a damaged block yields none. The last test first fetches the list
 * over a real TCP connection.
 */
#include "net/ServerList.h"

#include "net/NetHost.h"
#include "net/SessionServerInfo.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/MasterListWriter.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <gtest/gtest.h>

// The master server is played by the test's own TCP listener on 127.0.0.1.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

CGameDescription Game(const std::string& name, uint8_t players) {
    CGameDescription game;
    game.name = name;
    game.quest = "The well";
    game.players = players;
    game.maxPlayers = 8;
    game.mode = 2;
    game.password = 1;
    game.protocolId = static_cast<int32_t>(CNetHost::kSessionProtocolId);
    return game;
}

class ServerListTest : public ::testing::Test {
protected:
    void SetUp() override { netLogStream = &log; }
    // The global points at a member of this fixture, so it has to be cleared before log is
    // destroyed.
    void TearDown() override { netLogStream = nullptr; }

    // Gives null for an entry of another type. The tests assert the entry count before they
    // dereference the result.
    CSessionServerInfo* EntryAt(int32_t n) const { return dynamic_cast<CSessionServerInfo*>(client.GetServerEntry(n)); }

    CTestNetClient client{std::make_unique<CRecordingDatagramSocket>()};
    std::ostringstream log;
};

TEST_F(ServerListTest, EveryListedGameBecomesABrowserEntryAskedNext) {
    const SNetAddress first = SNetAddress::Make({80, 1, 2, 3}, 8888);
    const SNetAddress second = SNetAddress::Make({80, 1, 2, 4}, 9000);
    CMasterListWriter list;
    list.Add(first, Game("One", 1));
    list.Add(second, Game("Two", 5));

    EXPECT_EQ(ReadServerList(client, list.Finish()), 2);
    ASSERT_EQ(client.CountServerEntries(), 2);
    // Looking at the second entry also proves the first record was read to its exact end; a wrong
    // length would garble this one.
    const CSessionServerInfo* entry = EntryAt(1);
    EXPECT_EQ(entry->address, second);
    EXPECT_EQ(entry->name, "Two");
    EXPECT_EQ(entry->quest, "The well");
    EXPECT_EQ(entry->players, 5);
    EXPECT_EQ(entry->maxPlayers, 8);
    EXPECT_EQ(entry->mode, 2);
    EXPECT_EQ(entry->password, 1);
    EXPECT_EQ(entry->source, ServerSourceMasterList);
    EXPECT_EQ(client.GetPendingQueries(), (std::deque{first, second}));
    EXPECT_EQ(log.str(), "");
}

TEST_F(ServerListTest, ReadingStopsAtTheFirstDamagedRecordAndSkipsForeignAddresses) {
    SNetAddress foreign = SNetAddress::Make({80, 1, 2, 5}, 8888);
    foreign.bytes[0] = 23;
    SNetAddress padded = SNetAddress::Make({80, 1, 2, 6}, 8888);
    // Alters the last address byte only. The entry is later compared with an address built without
    // this value, so the byte must not make a difference.
    padded.bytes[15] = 0x77;
    CMasterListWriter list;
    list.Add(foreign, Game("Foreign", 1));
    list.Add(padded, Game("Padded", 1));
    // These sixteen bytes fill the place of a record's address, so the 0xFF added next is read as
    // the start of its name.
    list.AddRaw(std::vector<std::byte>(16, std::byte{0}));
    list.AddRaw(std::vector<std::byte>{std::byte{0xFF}}); // a name claiming gigabytes
    list.Add(SNetAddress::Make({80, 1, 2, 7}, 8888), Game("After", 1));

    // Foreign is skipped, Padded is added, the raw record stops the reading and After is never
    // reached, which leaves 1.
    EXPECT_EQ(ReadServerList(client, list.Finish()), 1);
    ASSERT_EQ(client.CountServerEntries(), 1);
    EXPECT_EQ(EntryAt(0)->name, "Padded");
    EXPECT_EQ(EntryAt(0)->address, SNetAddress::Make({80, 1, 2, 6}, 8888));
}

// Lists that are ignored whole, with one line on the net log each.
TEST_F(ServerListTest, AListThatCannotBeTrustedIsIgnored) {
    CMasterListWriter good;
    good.Add(SNetAddress::Make({80, 1, 2, 3}, 8888), Game("One", 1));
    const std::vector<std::byte> list = good.Finish();

    CMasterListWriter huge;
    // One byte over the limit once unpacked, so the unpacked size is tested as well as the stated
    // one.
    huge.AddRaw(std::vector<std::byte>(kMaxServerListSize + 1, std::byte{0}));

    struct SCase {
        const char* name;
        std::vector<std::byte> bytes;
    };
    std::vector<std::byte> longer = list;
    longer.push_back(std::byte{0});
    std::vector<std::byte> damaged = list;
    damaged.resize(damaged.size() - 3);
    // Rewrites the length word to match the shortened list, so the size comparison passes and the
    // damage has to be found in the block itself.
    bytes::StoreU32(damaged.data(), static_cast<uint32_t>(damaged.size()));
    std::vector<std::byte> oversized(kMaxServerListSize + 8, std::byte{0});
    // The stated and the real size agree, so a mismatch can't be the reason this list is ignored.
    bytes::StoreU32(oversized.data(), static_cast<uint32_t>(oversized.size()));
    const SCase cases[] = {
        {"nothing", {}},
        {"a short length word", {std::byte{4}, std::byte{0}}},
        {"one byte more than stated", longer},
        {"stated longer than it is", good.Finish(static_cast<uint32_t>(list.size() + 1))},
        {"stated shorter than it is", good.Finish(static_cast<uint32_t>(list.size() - 1))},
        {"block cut short", damaged},
        {"stated beyond the limit", oversized},
        {"unpacks beyond the limit", huge.Finish()},
    };
    for (const SCase& c : cases) {
        // Emptied for each case, so that the newline count below covers one list only.
        log.str({});
        EXPECT_EQ(ReadServerList(client, c.bytes), -1) << c.name;
        EXPECT_EQ(client.CountServerEntries(), 0) << c.name;
        EXPECT_TRUE(client.GetPendingQueries().empty()) << c.name;
        const std::string line = log.str();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix.
        EXPECT_EQ(line.rfind("ERROR: Server list ignored: ", 0), 0u) << c.name << ": " << line;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << c.name;
    }
}

// A master server on 127.0.0.1 that takes one request and answers with the
// list, then closes; it gives up after two seconds rather than hang the test.
class CLoopbackMasterServer {
public:
    // Leaves the port at 0 in bind so that the system picks a free one, which getsockname then
    // reads back. The address is filled in only after every step has succeeded, and the test
    // checks its port before connecting.
    CLoopbackMasterServer() {
        handle = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (handle < 0 || bind(handle, reinterpret_cast<sockaddr*>(&local), size) != 0 ||
            getsockname(handle, reinterpret_cast<sockaddr*>(&local), &size) != 0 || listen(handle, 1) != 0)
            return;
        address = SNetAddress::Make({127, 0, 0, 1}, ntohs(local.sin_port));
    }
    ~CLoopbackMasterServer() {
        if (handle >= 0)
            close(handle);
    }

    // Takes the 4-byte client key, sends the list and closes; answers the key.
    std::optional<uint32_t> Serve(std::span<const std::byte> list) {
        // The two-second limits are set on the accepted socket and don't cover this wait, so call
        // Serve only once a client has connected.
        const int peer = accept(handle, nullptr, nullptr);
        if (peer < 0)
            return std::nullopt;
        const timeval limit{2, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::array<std::byte, 4> key{};
        size_t got = 0;
        // TCP may deliver the key in pieces, so reading goes on until all four bytes are in. Zero
        // or less means the peer closed, the limit passed or the call failed.
        while (got < key.size()) {
            const ssize_t n = recv(peer, key.data() + got, key.size() - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        size_t sent = 0;
        while (got == key.size() && sent < list.size()) {
            // May take only part of the list, hence the loop. MSG_NOSIGNAL turns a closed peer
            // into an error return instead of a signal that would end the test program.
            const ssize_t n = send(peer, list.data() + sent, list.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        // Closing marks the end of the list for the client, which polls until it sees
        // TcpClosedByPeer.
        close(peer);
        if (got != key.size() || sent != list.size())
            return std::nullopt;
        return bytes::LoadU32(key.data());
    }

    SNetAddress address;

private:
    // Matches what socket returns on failure, so the destructor closes only a handle that was
    // really opened.
    int handle = -1;
};

TEST_F(ServerListTest, AListFetchedOverTcpFillsTheBrowser) {
    CMasterListWriter writer;
    for (uint8_t i = 0; i < 200; ++i)
        writer.Add(SNetAddress::Make({80, 1, 2, i}, 8888), Game("Game " + std::to_string(i), i));
    const std::vector<std::byte> list = writer.Finish();

    CLoopbackMasterServer master;
    ASSERT_NE(master.address.GetPort(), 0);
    CTcpConnection connection(master.address);
    ASSERT_EQ(connection.GetState(), TcpConnecting);
    std::array<std::byte, 4> key{};
    bytes::StoreU32(key.data(), 0xC0FFEEu);
    connection.GetSendBuffer().Write(key.data(), key.size());

    // The system completes the connection before anyone accepts it; the
    // poll that sees it sends the key.
    const auto connected = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (connection.Poll() == TcpConnecting && std::chrono::steady_clock::now() < connected) {
    }
    ASSERT_EQ(connection.GetState(), TcpConnected);
    // The client isn't polled while Serve runs on this same thread, so its key must already be
    // sent and the list has to fit in the system's socket buffers.
    EXPECT_EQ(master.Serve(list), 0xC0FFEEu);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (connection.Poll() != TcpClosedByPeer && connection.GetState() != TcpFailed &&
           std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_EQ(connection.GetState(), TcpClosedByPeer);

    EXPECT_EQ(ReadServerList(client, connection.GetReceiveBuffer().GetData()), 200);
    ASSERT_EQ(client.CountServerEntries(), 200);
    EXPECT_EQ(EntryAt(199)->name, "Game 199");
    EXPECT_EQ(EntryAt(199)->address, SNetAddress::Make({80, 1, 2, 199}, 8888));
}

} // namespace
