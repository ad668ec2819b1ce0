// The session server's share of a frame: its Receive with eight joined
// players chatting over loopback sockets, beside an empty host's Receive on
// the same kind of socket. The players' own ticks run outside the timed part.
// The figure to watch is the server's time against the 55 ms world tick.

#include "net/NetHost.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "net/SessionServer.h"
#include "platform/Sockets.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kWorldTickSeconds = 0.055;
// The time step handed to each Receive is fixed, however long the call really takes.
constexpr float kStep = 0.02f;

// Port 0 lets the system choose a free port, so the server and all its clients can have sockets on
// one machine at once.
const SNetAddress kLoopback = SNetAddress::Make({127, 0, 0, 1}, 0);

std::unique_ptr<CUdpSocket> LoopbackSocket() {
    auto socket = std::make_unique<CUdpSocket>(std::nullopt);
    if (!socket->OpenOn(kLoopback))
        return nullptr;
    return socket;
}

// A server with `players` joined clients, each of which has said something.
struct SLobby {
    CRefPtr<CSessionServer> server;
    std::vector<CRefPtr<CSessionClient>> clients;

    explicit SLobby(int players) {
        std::unique_ptr<CUdpSocket> serverSocket = LoopbackSocket();
        // The address has to be read here: it holds the port the system chose, and the next
        // statement moves the socket away.
        const SNetAddress address = *serverSocket->GetLocalAddress();
        server.Assign(new CSessionServer(0, {}, std::move(serverSocket), 0));
        for (int i = 0; i < players; ++i) {
            CRefPtr<CSessionClient>& client = clients.emplace_back(new CSessionClient(LoopbackSocket()));
            client->GetOwnRecord().name = "Player" + std::to_string(i);
            client->GetOwnRecord().figure = "Human Hero";
            client->Connect(address, {});
        }
        // Joining takes several exchanges, so both sides are stepped until it is done. The limit
        // of 500 rounds keeps a failed join from hanging; the benchmark checks AllJoined again
        // before it measures.
        for (int i = 0; i < 500 && !AllJoined(); ++i)
            Step();
        for (CRefPtr<CSessionClient>& client : clients) {
            auto* line = new CSessionChatInput;
            line->text = "ready";
            client->ShareTimed(60.0f, line);
        }
        // Fifty more rounds let the chat lines start to circulate before anything is timed.
        for (int i = 0; i < 50; ++i)
            Step();
    }
    // The clients are released while the server still exists.
    ~SLobby() {
        clients.clear();
        server = nullptr;
    }

    // With eight clients, each must list eight players, itself included; one client lagging behind
    // is enough for false.
    bool AllJoined() const {
        for (const CRefPtr<CSessionClient>& client : clients)
            if (client->GetPlayers().size() != clients.size())
                return false;
        return true;
    }
    // The server goes first, so what the clients send in one round waits for its Receive in the
    // next.
    void Step() {
        server->Receive(kStep);
        for (CRefPtr<CSessionClient>& client : clients)
            client->Receive(kStep);
    }
};

// The seconds are a total over all passes: 0.055 s over 1000 passes is 55 us a call, or 0.1 % of a
// tick.
void ReportShareOfTick(benchmark::State& state, double seconds) {
    const double perCall = seconds / static_cast<double>(state.iterations());
    state.counters["% of 55 ms tick"] = 100.0 * perCall / kWorldTickSeconds;
}

void BM_SessionServerReceiveEightPlayers(benchmark::State& state) {
    SLobby lobby(8);
    if (!lobby.AllJoined()) {
        state.SkipWithError("the players did not all join");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        lobby.server->Receive(kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clients must run to keep traffic coming. They are outside the stopwatch but inside
        // the loop, so the benchmark's own time column includes them and only the counter shows
        // the server alone.
        for (CRefPtr<CSessionClient>& client : lobby.clients)
            client->Receive(kStep);
    }
    ReportShareOfTick(state, seconds);
}
BENCHMARK(BM_SessionServerReceiveEightPlayers)->UseRealTime();

void BM_EmptyHostReceive(benchmark::State& state) {
    CRefPtr<CNetHost> host(new CNetHost(LoopbackSocket()));
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        host->Receive(kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ReportShareOfTick(state, seconds);
}
BENCHMARK(BM_EmptyHostReceive)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
