// Both ends of a session fed any datagrams: a session server and a session
// client that is logging in to it, each on a recording socket. Input: records
// to the end, each
//   u8 switches  bit 0: the receiving end (0 the server, 1 the client)
//                bits 1-2: the sender: 0 the other end, 1 and 2 two other
//                peers, 3 the master server
//                bit 3: the client's link id is written over bytes 1..4 (a
//                peer that learnt it; only towards the client)
//                bits 4-7: the seconds both ends then step (kSteps)
//   u16 length, that many datagram bytes (a length over 2048 arrives as a
//   datagram the socket drops as oversized)
// Every first byte goes to the host, known kinds or not. What the ends send
// goes nowhere. After the records both ends step a few more times. Nothing
// may crash or end the program; each end has connections only to peers that
// sent it something (the client to its server alone), pending logins only
// of such peers, and players only for its connections; nothing is written
// under the work path; every line on the network log either names one of the
// peers as a.b.c.d:port or is one of the transport's few lines that name none.

#include "fuzz/FuzzSupport.h"
#include "fuzz/NetLogLines.h"
#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "net/SessionClient.h"
#include "net/SessionServer.h"
#include "tests/support/RecordingDatagramSocket.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<float, 16> kSteps = {0.0f, 0.01f, 0.02f, 0.05f, 0.1f, 0.2f, 0.5f, 1.0f,
                                          2.0f, 3.0f, 5.0f, 6.5f, 10.0f, 20.0f, 30.0f, 61.0f};
constexpr size_t kMaxDatagram = 2048;

const SNetAddress kServer = SNetAddress::Make({127, 0, 0, 1}, 8888);
const SNetAddress kClient = SNetAddress::Make({127, 0, 0, 1}, 40001);
const SNetAddress kStranger = SNetAddress::Make({127, 0, 0, 2}, 5000);
const SNetAddress kNeighbour = SNetAddress::Make({127, 0, 0, 3}, 5001);
const SNetAddress kMaster = SNetAddress::Make({127, 0, 0, 9}, 28004);

// The lines of the transport that, by their nature, name no peer.
constexpr std::string_view kPeerlessLines[] = {
    "ERROR: Update from unknown host",
    "ERROR: Can`t handle ",
    "SKIP too old update, dif=",
    "SKIP update, newer version of object is already here",
    "SKIP remove, newer version of object is already here",
    "SKIP object too large to send",
    "Start connection",
    "CONNECTION LOST server link is lost, entering idle",
    "Connection failed",
    "ERROR: Accepted msg received with wrong linkID",
};

bool IsPeerless(std::string_view line) {
    return std::any_of(std::begin(kPeerlessLines), std::end(kPeerlessLines),
                       [&](std::string_view text) { return line.substr(0, text.size()) == text; });
}

// Every line either names known peers, and only well-formed ones, or is a peerless one.
void CheckLog(const std::string& text) {
    std::set<std::string> known;
    for (const SNetAddress& peer : {kServer, kClient, kStranger, kNeighbour, kMaster})
        known.insert(FormatNetAddress(peer));
    for (const std::string& line : netloglines::Lines(text)) {
        const std::vector<std::string> named = netloglines::AddressesIn(line);
        for (const std::string& address : named)
            Check(known.contains(address));
        Check(!named.empty() || IsPeerless(line));
    }
}

bool IsAlive(const CRefCounted* object) {
    return object != nullptr && !object->IsDead();
}

bool FolderEmpty(const std::filesystem::path& folder) {
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > 16384)
        return 0;
    static const CTempDir work;
    WorkPath = work.Path().string() + "/";

    std::ostringstream log;
    netLogStream = &log;
    {
        auto serverSocket = std::make_unique<CRecordingDatagramSocket>();
        CRecordingDatagramSocket& toServer = *serverSocket;
        auto clientSocket = std::make_unique<CRecordingDatagramSocket>();
        CRecordingDatagramSocket& toClient = *clientSocket;

        SSessionServerGame serverGame;
        // Only even keys name a unit of the asking player.
        serverGame.heroKeyBelongsTo = [](const CNetConnection&, int32_t key) { return key % 2 == 0; };
        const CRefPtr<CSessionServer> server(new CSessionServer(2, std::move(serverGame), std::move(serverSocket), 0));
        server->SetName("Hall");
        server->SetAnnounce(true, FormatNetAddress(kMaster));

        const CRefPtr<CSessionClient> client(new CSessionClient(std::move(clientSocket)));
        std::map<std::string, std::vector<std::byte>> maps;
        SSessionClientGame clientGame;
        clientGame.enterMultiplayerZone = [&client] { client->SetOwnStatus(1); };
        clientGame.mapFileExists = [&maps](const std::string& name) { return maps.contains(name); };
        clientGame.writeMapFile = [&maps](const std::string& name, std::span<const std::byte> bytes) {
            return maps.emplace(name, std::vector<std::byte>(bytes.begin(), bytes.end())).second;
        };
        clientGame.loadQuest = [](const std::string&) {};
        clientGame.markBriefingAvailable = [](const std::string&) {};
        clientGame.clearBriefing = [](const std::string&) {};
        client->SetGameHooks(std::move(clientGame));
        client->GetOwnRecord().name = "Ann";
        client->GetOwnRecord().figure = "Human Hero";
        client->SetMasterAddress(kMaster);
        client->Connect(kServer, {});

        std::set<SNetAddress> heardByServer;
        std::set<SNetAddress> heardByClient;
        const std::array<SNetAddress, 4> serverSenders = {kClient, kStranger, kNeighbour, kMaster};
        const std::array<SNetAddress, 4> clientSenders = {kServer, kStranger, kNeighbour, kMaster};

        auto step = [&](float dt) {
            server->Receive(dt);
            client->Receive(dt);
            toServer.sent.clear();
            toClient.sent.clear();
        };
        for (size_t at = 0; size - at >= 3;) {
            const uint8_t switches = data[at];
            const size_t length = std::min<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
            std::vector<std::byte> datagram(reinterpret_cast<const std::byte*>(data + at + 3),
                                            reinterpret_cast<const std::byte*>(data + at + 3 + length));
            at += 3 + length;
            const bool forClient = (switches & 1) != 0;
            const SNetAddress& from = (forClient ? clientSenders : serverSenders)[(switches >> 1) & 3];
            if (forClient && (switches & 8) && datagram.size() >= 5) {
                const auto linkId = static_cast<uint32_t>(client->GetLinkId());
                for (int i = 0; i < 4; ++i)
                    datagram[1 + i] = static_cast<std::byte>(linkId >> (8 * i));
            }
            CRecordingDatagramSocket& socket = forClient ? toClient : toServer;
            (forClient ? heardByClient : heardByServer).insert(from);
            if (datagram.size() > kMaxDatagram)
                socket.QueueOversized(from);
            else
                socket.Queue(from, std::move(datagram));
            step(kSteps[switches >> 4]);
        }
        for (int i = 0; i < 5; ++i)
            step(0.1f);

        Check(IsAlive(server.Get()) && IsAlive(client.Get()));
        for (const CRefPtr<CNetConnection>& connection : server->GetConnections())
            Check(IsAlive(connection.Get()) && heardByServer.contains(connection->GetAddress()));
        for (const CNetServer::SPendingLogin& login : server->GetPendingLogins())
            Check(heardByServer.contains(login.address));
        Check(server->GetConnections().size() <= heardByServer.size());
        Check(server->GetPlayers().size() <= server->GetConnections().size());
        Check(client->GetConnections().size() <= 1);
        for (const CRefPtr<CNetConnection>& connection : client->GetConnections())
            Check(connection->GetAddress() == kServer && heardByClient.contains(kServer));
    }
    netLogStream = nullptr;

    Check(FolderEmpty(work.Path()));
    CheckLog(log.str());
    return 0;
}
