// The session over a bad network: the session server and three session
// clients in one process, each on its own loopback socket behind a relay that
// drops a tenth of what it receives, doubles some and shuffles the rest within
// a small window. Ten stepped minutes of a session (joining, the zone, a
// stream of ordered frames each way, chat, a quest variable, a shared file)
// must end with every client holding exactly what the server shares with it,
// every frame delivered once and in order, and a client gone silent dropped
// after its minute. The relays' seeds are fixed; time only moves by the step.

#include "net/SessionClient.h"
#include "net/SessionServer.h"

#include "net/MemoryStream.h"
#include "tests/support/LossyDatagramSocket.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 0.02f;
constexpr int kStepsPerSecond = 50;
// A client writes one ordered frame every this many steps.
constexpr int kFramePeriod = 5;
constexpr size_t kFrameHeader = 5;

int Steps(double seconds) {
    return static_cast<int>(seconds * kStepsPerSecond + 0.5);
}

bool IsAlive(const CRefCounted* object) {
    return object != nullptr && !object->IsDead();
}

// Frame: u8 payload length n | u32 sequence | n bytes that follow from the sequence.
std::vector<std::byte> MakeFrame(uint32_t sequence) {
    const auto length = static_cast<uint8_t>(4 + sequence * 7 % 40);
    std::vector<std::byte> frame(kFrameHeader + length);
    frame[0] = std::byte{length};
    for (int i = 0; i < 4; ++i)
        frame[1 + i] = static_cast<std::byte>(sequence >> (8 * i));
    for (size_t i = 0; i < length; ++i)
        frame[kFrameHeader + i] = static_cast<std::byte>(sequence * 31 + i);
    return frame;
}

// The frames of one direction of one client's stream: what was sent and what
// the far end has seen, and the first thing that arrived out of place.
struct SFlow {
    uint32_t sent = 0;
    uint32_t received = 0;
    std::string fault;

    void Check(std::span<const std::byte> frame) {
        uint32_t sequence = 0;
        for (int i = 0; i < 4; ++i)
            sequence |= std::to_integer<uint32_t>(frame[1 + i]) << (8 * i);
        if (!fault.empty())
            return;
        if (sequence != received) {
            fault = "frame " + std::to_string(sequence) + " where " + std::to_string(received) + " was due";
            return;
        }
        const std::vector<std::byte> expected = MakeFrame(sequence);
        if (!std::equal(frame.begin(), frame.end(), expected.begin(), expected.end())) {
            fault = "frame " + std::to_string(sequence) + " arrived changed";
            return;
        }
        ++received;
    }
};

// Takes the whole frames waiting in the connection's stream; a frame cut
// between two chunks waits for the rest.
std::vector<std::vector<std::byte>> TakeFrames(CNetConnection& connection) {
    const std::span<const std::byte> waiting = connection.GetIncoming();
    std::vector<std::vector<std::byte>> frames;
    size_t at = 0;
    while (waiting.size() - at >= kFrameHeader) {
        const size_t size = kFrameHeader + std::to_integer<size_t>(waiting[at]);
        if (waiting.size() - at < size)
            break;
        frames.emplace_back(waiting.begin() + static_cast<std::ptrdiff_t>(at),
                            waiting.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    const std::vector<std::byte> rest(waiting.begin() + static_cast<std::ptrdiff_t>(at), waiting.end());
    connection.ClearIncoming();
    connection.DeliverIncoming(rest);
    return frames;
}

std::vector<std::byte> FileBytes(size_t size) {
    std::vector<std::byte> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>(i * 13 + 5);
    return bytes;
}

// The session records one client holds, or the server shares with one
// connection, as comparable text: players, the own player, lines, the zone,
// variables, files and the quest.
struct SRecordDigest {
    std::vector<std::string> players;
    int32_t ownPlayer = -1;
    std::vector<std::string> lines;
    std::string zone;
    std::vector<std::string> variables;
    std::vector<std::string> files;
    std::string quest;

    void AddPlayer(const CSessionPlayer& player) {
        players.push_back(std::to_string(player.sessionPlayerId) + " " + player.name + " (" + player.figure +
                          ") status " + std::to_string(player.status) + " leader " + std::to_string(player.leader) +
                          " hero " + std::to_string(player.heroUnitKey));
    }
    void AddLine(const CSessionTextLine& line) { lines.push_back(std::to_string(line.serial) + " " + line.text); }
    void SetZone(const CSessionZoneInfo* info) {
        if (IsAlive(info))
            zone = info->address + " " + info->zone;
    }
    void AddVariable(const CSessionVariable& variable) {
        variables.push_back(variable.name + " = " + std::to_string(variable.value) + " #" +
                            std::to_string(variable.serial));
    }
    void AddFile(const CSessionFile& file) {
        files.push_back(file.name + " " + std::to_string(file.size) + " bytes in " + std::to_string(file.chunkCount));
    }
    void SetQuest(const CSessionCurrentQuest* current) {
        if (IsAlive(current))
            quest = current->text;
    }

    std::string Text() {
        for (auto* list : {&players, &lines, &variables, &files})
            std::sort(list->begin(), list->end());
        std::ostringstream text;
        text << "own player " << ownPlayer << "\n";
        for (const std::string& player : players)
            text << "player " << player << "\n";
        for (const std::string& line : lines)
            text << "line " << line << "\n";
        text << "zone " << zone << "\nquest " << quest << "\n";
        for (const std::string& variable : variables)
            text << "variable " << variable << "\n";
        for (const std::string& file : files)
            text << "file " << file << "\n";
        return text.str();
    }
};

std::string ClientDigest(const CSessionClient& client) {
    SRecordDigest digest;
    for (const auto& player : client.GetPlayers())
        if (IsAlive(player.Get()))
            digest.AddPlayer(*player);
    if (const CSessionPlayer* own = client.GetOwnPlayer())
        digest.ownPlayer = own->sessionPlayerId;
    for (const auto& line : client.GetTextLines())
        if (IsAlive(line.Get()))
            digest.AddLine(*line);
    digest.SetZone(client.GetZone());
    for (const auto& variable : client.GetVariables())
        if (IsAlive(variable.Get()))
            digest.AddVariable(*variable);
    for (const auto& file : client.GetFiles())
        if (IsAlive(file.Get()))
            digest.AddFile(*file);
    digest.SetQuest(client.GetCurrentQuest());
    return digest.Text();
}

// What the server shares with the connection (its CollectShared, read back
// through the server's lists).
std::string ServerDigest(const CSessionServer& server, const CNetConnection* connection) {
    SRecordDigest digest;
    for (const auto& player : server.GetPlayers())
        if (IsAlive(player.Get()))
            digest.AddPlayer(*player);
    const CSessionPlayer* peer = server.FindPlayerOf(connection);
    if (peer != nullptr) {
        digest.ownPlayer = peer->sessionPlayerId;
        for (const auto& line : server.GetTextLines()) {
            if (IsAlive(line.Get()) && (line->target == nullptr || line->target.Get() == connection) &&
                line->serial > peer->lineSerialAtJoin)
                digest.AddLine(*line);
        }
    }
    digest.SetZone(server.GetZoneInfo());
    for (const auto& variable : server.GetVariables())
        if (IsAlive(variable.Get()))
            digest.AddVariable(*variable);
    for (const auto& file : server.GetSharedFiles())
        if (IsAlive(file.Get()))
            digest.AddFile(*file);
    digest.SetQuest(server.GetCurrentQuest());
    return digest.Text();
}

int CountOf(const std::string& log, const std::string& text) {
    int count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

// One player's program: its session client, its relay, its maps folder (in
// memory, so that the three clients of one process each keep their own), the
// frames of its stream both ways and every line it was shown.
struct SPlayerEnd {
    std::string name;
    SNetAddress address;
    CLossyDatagramSocket* relay = nullptr;
    CRefPtr<CSessionClient> client;
    std::map<std::string, std::vector<std::byte>> maps;
    SFlow up;   // client to server
    SFlow down; // the server's echo
    std::map<std::string, int> linesShown;
    int playersRemoved = 0;
    bool silent = false;
    bool framing = false;
};

class SessionLossTest : public ::testing::Test {
protected:
    static constexpr CLossyDatagramSocket::SSpoil kSpoil{0.10, 0.05, 4, 3};

    void SetUp() override {
        netLogStream = &log;
        SLoopbackSocket real = OpenLoopbackSocket();
        ASSERT_NE(real.socket, nullptr);
        serverAddress = real.address;
        auto relay = std::make_unique<CLossyDatagramSocket>(std::move(real.socket), 1001, kSpoil);
        serverRelay = relay.get();
        server = CRefPtr<CSessionServer>(new CSessionServer(2, {}, std::move(relay), 0));

        uint32_t seed = 2001;
        for (const char* name : {"Ann", "Bob", "Cid"}) {
            SPlayerEnd& end = players.emplace_back();
            end.name = name;
            SLoopbackSocket opened = OpenLoopbackSocket();
            ASSERT_NE(opened.socket, nullptr);
            end.address = opened.address;
            auto clientRelay = std::make_unique<CLossyDatagramSocket>(std::move(opened.socket), seed++, kSpoil);
            end.relay = clientRelay.get();
            end.client = CRefPtr<CSessionClient>(new CSessionClient(std::move(clientRelay)));
        }
        // Hooks after every end exists: the vector no longer moves.
        for (SPlayerEnd& end : players) {
            CSessionClient& client = *end.client;
            SSessionClientGame game;
            game.enterMultiplayerZone = [&client] { client.SetOwnStatus(1); };
            game.mapFileExists = [&end](const std::string& fileName) { return end.maps.contains(fileName); };
            game.writeMapFile = [&end](const std::string& fileName, std::span<const std::byte> bytes) {
                return end.maps.emplace(fileName, std::vector<std::byte>(bytes.begin(), bytes.end())).second;
            };
            game.loadQuest = [](const std::string&) {};
            game.markBriefingAvailable = [](const std::string&) {};
            game.clearBriefing = [](const std::string&) {};
            client.SetGameHooks(std::move(game));
            client.GetOwnRecord().name = end.name;
            client.GetOwnRecord().figure = "Human Hero";
            client.RegisterHandler(CNetHost::kCreated, CSessionTextLine::kKind, [&end](CNetHost&, CNetObject& object) {
                ++end.linesShown[static_cast<CSessionTextLine&>(object).text];
            });
            client.RegisterHandler(CNetHost::kRemoved, CSessionPlayer::kKind,
                                   [&end](CNetHost&, CNetObject&) { ++end.playersRemoved; });
        }
    }

    void TearDown() override {
        players.clear();
        server = nullptr;
        netLogStream = nullptr;
    }

    // One 20 ms step of every program that still runs, then the frames.
    void Step() {
        ++step;
        server->Receive(kStep);
        for (const CRefPtr<CNetConnection>& connection : server->GetConnections()) {
            SPlayerEnd* end = EndAt(connection->GetAddress());
            if (end == nullptr)
                continue;
            for (const std::vector<std::byte>& frame : TakeFrames(*connection)) {
                end->up.Check(frame);
                connection->WriteOutgoing(frame);
            }
        }
        for (SPlayerEnd& end : players) {
            if (end.silent)
                continue;
            end.client->Receive(kStep);
            CNetConnection* connection = OwnConnection(end);
            if (connection == nullptr)
                continue;
            for (const std::vector<std::byte>& frame : TakeFrames(*connection))
                end.down.Check(frame);
            if (end.framing && step % kFramePeriod == 0)
                connection->WriteOutgoing(MakeFrame(end.up.sent++));
        }
    }

    void StepFor(double seconds) {
        for (int i = Steps(seconds); i > 0; --i)
            Step();
    }

    // Steps until the condition holds, for at most the seconds; true when it held.
    bool StepUntil(const std::function<bool()>& condition, double seconds) {
        for (int i = Steps(seconds); i > 0; --i) {
            if (condition())
                return true;
            Step();
        }
        return condition();
    }

    double Seconds() const { return static_cast<double>(step) / kStepsPerSecond; }

    SPlayerEnd* EndAt(const SNetAddress& address) {
        for (SPlayerEnd& end : players)
            if (end.address == address)
                return &end;
        return nullptr;
    }

    static CNetConnection* OwnConnection(SPlayerEnd& end) {
        const auto& connections = end.client->GetConnections();
        return connections.empty() ? nullptr : connections.front().Get();
    }

    CNetConnection* ServerConnectionOf(const SPlayerEnd& end) const {
        const int position = server->FindClient(end.address);
        const auto& connections = server->GetConnections();
        return position < static_cast<int>(connections.size()) ? connections[static_cast<size_t>(position)].Get()
                                                               : nullptr;
    }

    static bool Holds(const SPlayerEnd& end, const std::string& variableName, float value) {
        const auto& variables = end.client->GetVariables();
        return std::any_of(variables.begin(), variables.end(), [&](const auto& variable) {
            return IsAlive(variable.Get()) && variable->name == variableName && variable->value == value;
        });
    }

    // What the log says went wrong with a peer. A doubled login or
    // acceptance is the network's doing and is answered as such.
    std::string Faults() const {
        std::string faults;
        std::istringstream lines(log.str());
        std::string line;
        while (std::getline(lines, line)) {
            const bool benign = line.find("login request for active session") != std::string::npos ||
                                line.find("Accept for already started session") != std::string::npos;
            const bool fault = line.find("ERROR") != std::string::npos || line.find("drop") != std::string::npos ||
                               line.find("REMOVE") != std::string::npos;
            if (fault && !benign)
                faults += line + "\n";
        }
        return faults;
    }

    std::ostringstream log;
    SNetAddress serverAddress;
    CLossyDatagramSocket* serverRelay = nullptr;
    CRefPtr<CSessionServer> server;
    std::vector<SPlayerEnd> players;
    int64_t step = 0;
};

TEST_F(SessionLossTest, TenMinutesOfASessionEndAsTheServerSharesAndASilentClientIsDropped) {
    // Join: one after another, so the first to join is known; the login itself retries through the loss.
    for (SPlayerEnd& end : players) {
        end.client->Connect(serverAddress, {});
        ASSERT_TRUE(StepUntil([&] { return end.client->GetOwnPlayer() != nullptr; }, 30.0))
            << end.name << " never got its player\n"
            << Faults();
        end.framing = true;
    }
    ASSERT_TRUE(StepUntil(
        [&] {
            return std::all_of(players.begin(), players.end(),
                               [](const SPlayerEnd& end) { return end.client->GetPlayers().size() == 3; });
        },
        30.0))
        << Faults();
    for (const SPlayerEnd& end : players) {
        for (const auto& player : end.client->GetPlayers())
            EXPECT_EQ(player->leader, player->name == "Ann" ? 1 : 0) << end.name << " sees " << player->name;
    }

    // The zone, a few lines of chat from everyone, a quest variable and a
    // shared file, spread over the minutes while the frames flow.
    server->OpenZone("127.0.0.1:8000", "bz1mpg");
    const std::vector<std::byte> fileBytes = FileBytes(300);
    for (int minute = 0; minute < 8; ++minute) {
        for (size_t i = 0; i < players.size(); ++i) {
            StepFor(5.0);
            auto* chat = new CSessionChatInput;
            chat->text = "minute " + std::to_string(minute) + " from " + players[i].name;
            players[i].client->ShareTimed(CSessionClient::kTimedRecordLifetime, chat);
        }
        if (minute == 1)
            server->SetVariable("q.wolfden.hunt", 1.0f);
        if (minute == 2) {
            CMemoryStream file;
            file.Write(fileBytes.data(), static_cast<int32_t>(fileBytes.size()));
            server->ShareFile("wolfden.mq", file);
        }
        if (minute == 5)
            server->SetVariable("q.wolfden.hunt", 2.0f);
        StepFor(45.0);
    }

    // Settle: no new frames, and time for the last ones and their echoes.
    for (SPlayerEnd& end : players)
        end.framing = false;
    StepFor(15.0);

    for (SPlayerEnd& end : players) {
        SCOPED_TRACE(end.name);
        ASSERT_NE(end.client->GetState(), NetClientIdle) << Faults();
        EXPECT_GT(end.up.sent, 4000u);
        EXPECT_EQ(end.up.fault, "");
        EXPECT_EQ(end.down.fault, "");
        EXPECT_EQ(end.up.received, end.up.sent) << "every frame reaches the server once and in order";
        EXPECT_EQ(end.down.received, end.up.sent) << "every echo comes back once and in order";

        ASSERT_NE(end.client->GetZone(), nullptr);
        EXPECT_EQ(end.client->GetZone()->zone, "bz1mpg");
        EXPECT_TRUE(Holds(end, "q.wolfden.hunt", 2.0f));
        ASSERT_TRUE(end.maps.contains("wolfden.mq"));
        EXPECT_EQ(end.maps.at("wolfden.mq"), fileBytes);

        int chatLines = 0;
        for (const SPlayerEnd& speaker : players) {
            const std::string prefix = "^" + std::to_string(&speaker - players.data() + 1) + speaker.name + "^7: ";
            for (int minute = 0; minute < 8; ++minute) {
                const std::string line = prefix + "minute " + std::to_string(minute) + " from " + speaker.name;
                EXPECT_EQ(end.linesShown[line], 1) << line;
                ++chatLines;
            }
        }
        EXPECT_EQ(chatLines, 24);

        EXPECT_EQ(ClientDigest(*end.client), ServerDigest(*server, ServerConnectionOf(end)));
    }
    EXPECT_EQ(Faults(), "") << "no peer was dropped, none sent what the other could not read";

    // Silence: Cid stops; the server drops it after its minute, not before,
    // and the others lose its player.
    SPlayerEnd& cid = players[2];
    const SNetAddress cidAddress = cid.address;
    cid.silent = true;
    const double silentFrom = Seconds();
    const std::string timeout = "TIMEOUT client, drop " + FormatNetAddress(cidAddress);
    ASSERT_TRUE(StepUntil([&] { return ServerConnectionOf(cid) == nullptr; }, 70.0)) << Faults();
    const double droppedAfter = Seconds() - silentFrom;
    EXPECT_GE(droppedAfter, 59.5);
    EXPECT_LE(droppedAfter, 61.0);
    EXPECT_EQ(CountOf(log.str(), timeout), 1) << Faults();
    EXPECT_EQ(CountOf(log.str(), "TIMEOUT client, drop "), 1) << Faults();
    for (SPlayerEnd* end : {&players[0], &players[1]}) {
        EXPECT_TRUE(StepUntil([&] { return end->client->GetPlayers().size() == 2; }, 10.0)) << end->name;
        EXPECT_EQ(end->playersRemoved, 1) << end->name;
        for (const auto& player : end->client->GetPlayers())
            EXPECT_NE(player->name, "Cid");
        EXPECT_EQ(ClientDigest(*end->client), ServerDigest(*server, ServerConnectionOf(*end))) << end->name;
    }

    uint64_t dropped = serverRelay->GetDropped();
    uint64_t duplicated = serverRelay->GetDuplicated();
    uint64_t received = serverRelay->GetReceived();
    uint64_t reordered = serverRelay->GetReordered();
    for (const SPlayerEnd& end : players) {
        dropped += end.relay->GetDropped();
        duplicated += end.relay->GetDuplicated();
        received += end.relay->GetReceived();
        reordered += end.relay->GetReordered();
    }
    const std::string relayLine = "relays: " + std::to_string(received) + " datagrams, " + std::to_string(dropped) +
                                  " dropped, " + std::to_string(duplicated) + " doubled, " + std::to_string(reordered) +
                                  " reordered over " + std::to_string(Seconds()) + " s";
    RecordProperty("relay", relayLine);
    std::printf("%s\n", relayLine.c_str());
    EXPECT_GT(dropped, received / 20);
    EXPECT_GT(duplicated, 0u);
    EXPECT_GT(reordered, 0u);
}

} // namespace
