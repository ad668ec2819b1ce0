// The multiplayer transport's hot paths: building an update datagram with a
// full stream chunk; how many stream bytes a connection moves per simulated
// second at the two default rates, with and without loss; a packet's round
// trip on loopback beside a plain UDP echo over the same sockets; and the
// replication of 500 objects that change every tick, beside the delta coder
// coding the same change.

#include "net/DeltaStream.h"
#include "net/NetConnection.h"
#include "net/NetHost.h"
#include "platform/Sockets.h"
#include "tests/support/NetTestObject.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const SNetAddress kServer = SNetAddress::Make({10, 0, 0, 1}, 8888);
const SNetAddress kClient = SNetAddress::Make({10, 0, 0, 2}, 9000);

void BM_UpdateDatagramWithFullChunk(benchmark::State& state) {
    CRefPtr<CRecordingNetHost> host(new CRecordingNetHost);
    host->AddClient(kClient, 1, 2500);
    CNetConnection& connection = *host->GetConnections()[0];
    const std::vector<std::byte> chunk(204, std::byte{0x5A});
    size_t bytes = 0;
    uint16_t peerSequence = 1;
    for (auto _ : state) {
        connection.WriteOutgoing(chunk);
        host->Receive(0.1001f);
        state.PauseTiming();
        const std::vector<std::byte>& sent = host->socket->sent.back().bytes;
        bytes += sent.size();
        // The peer acknowledges each packet, so no chunk is ever given up.
        host->socket->Queue(kClient,
                            SNetUpdate().Sequence(peerSequence++).Acknowledged(SSentUpdate::Parse(sent).sequence).Build());
        host->socket->sent.clear();
        state.ResumeTiming();
    }
    state.counters["bytes/packet"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_UpdateDatagramWithFullChunk);

// Stream bytes delivered per simulated second; the second argument is the loss in percent.
void BM_StreamBytesPerSecond(benchmark::State& state) {
    const auto rate = static_cast<int32_t>(state.range(0));
    const auto loss = static_cast<size_t>(state.range(1));
    double perSecond = 0.0;
    for (auto _ : state) {
        CRefPtr<CRecordingNetHost> server(new CRecordingNetHost);
        CRefPtr<CRecordingNetHost> client(new CRecordingNetHost);
        server->AddClient(kClient, 1, rate);
        client->AddClient(kServer, 1, rate);
        CNetPipe pipe(*server, kServer, *client, kClient);
        pipe.lose = [loss](size_t index, const std::vector<std::byte>&, bool) { return (index * 37) % 100 < loss; };
        const std::vector<std::byte> block(1000, std::byte{1});
        constexpr float kStep = 0.01f;
        constexpr int kSteps = 2000; // 20 simulated seconds
        size_t delivered = 0;
        for (int i = 0; i < kSteps; ++i) {
            CNetConnection& out = *server->GetConnections()[0];
            if (out.GetOutgoing().size() < 4000)
                out.WriteOutgoing(block);
            pipe.Step(kStep);
            CNetConnection& in = *client->GetConnections()[0];
            delivered += in.GetIncoming().size();
            in.ClearIncoming();
        }
        perSecond = static_cast<double>(delivered) / (kStep * kSteps);
    }
    state.counters["stream bytes/s"] = perSecond;
}
BENCHMARK(BM_StreamBytesPerSecond)->Args({2500, 0})->Args({2500, 10})->Args({12500, 0})->Args({12500, 10});

struct SLoopbackPair {
    SLoopbackPair() {
        const SNetAddress loopback = SNetAddress::Make({127, 0, 0, 1}, 0);
        auto first = std::make_unique<CUdpSocket>(std::nullopt);
        auto second = std::make_unique<CUdpSocket>(std::nullopt);
        first->OpenOn(loopback);
        second->OpenOn(loopback);
        firstAddress = first->GetLocalAddress().value_or(SNetAddress{});
        secondAddress = second->GetLocalAddress().value_or(SNetAddress{});
        firstSocket = first.get();
        secondSocket = second.get();
        a.Assign(new CNetHost(std::move(first)));
        b.Assign(new CNetHost(std::move(second)));
        a->AddClient(secondAddress, 1, 50000);
        b->AddClient(firstAddress, 1, 50000);
    }
    CRefPtr<CNetHost> a;
    CRefPtr<CNetHost> b;
    CUdpSocket* firstSocket = nullptr;
    CUdpSocket* secondSocket = nullptr;
    SNetAddress firstAddress;
    SNetAddress secondAddress;
};

// One update each way: the sender's tick, the receiver's read and answer, the sender's read.
void BM_UpdateRoundTrip(benchmark::State& state) {
    SLoopbackPair pair;
    CNetConnection& aSide = *pair.a->GetConnections()[0];
    for (auto _ : state) {
        const uint16_t before = aSide.GetNextSendSequence();
        pair.a->Receive(0.0051f); // sends one
        const int32_t heard = pair.b->GetConnections()[0]->GetHighestReceivedSequence();
        while (pair.b->GetConnections()[0]->GetHighestReceivedSequence() == heard)
            pair.b->Receive(0.0051f); // reads it and answers
        const int32_t answered = aSide.GetHighestReceivedSequence();
        while (aSide.GetHighestReceivedSequence() == answered)
            pair.a->Receive(0.0f);
        benchmark::DoNotOptimize(before);
    }
}
BENCHMARK(BM_UpdateRoundTrip);

void BM_PlainUdpEcho(benchmark::State& state) {
    SLoopbackPair pair;
    const std::vector<std::byte> datagram(13, std::byte{0});
    CGrowingWriteBuffer buffer;
    SNetAddress from;
    for (auto _ : state) {
        pair.firstSocket->SendTo(pair.secondAddress, datagram);
        while (pair.secondSocket->ReceiveFrom(from, buffer) != EReceiveResult::Received) {
        }
        pair.secondSocket->SendTo(pair.firstAddress, datagram);
        while (pair.firstSocket->ReceiveFrom(from, buffer) != EReceiveResult::Received) {
        }
    }
}
BENCHMARK(BM_PlainUdpEcho);

constexpr int kObjects = 500;

// Every object changes each tick; the packets go on until all are sent.
void BM_Replicate500ChangingObjects(benchmark::State& state) {
    CRefPtr<CRecordingNetHost> server(new CRecordingNetHost);
    CRefPtr<CRecordingNetHost> client(new CRecordingNetHost);
    server->AddClient(kClient, 1, 50000);
    client->AddClient(kServer, 1, 50000);
    CNetPipe pipe(*server, kServer, *client, kClient);
    std::vector<CRefPtr<CNetTestObject>> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.emplace_back(static_cast<CNetTestObject*>(CNetTestObject::Create()));
        server->Share(objects.back().Get(), i % 11);
    }
    size_t packets = 0;
    int32_t tick = 0;
    for (auto _ : state) {
        ++tick;
        for (auto& object : objects) {
            object->value = tick;
            object->RaiseVersion();
        }
        pipe.Step(0.0051f);
        ++packets;
    }
    state.counters["bytes/packet"] = static_cast<double>(pipe.bytesCarried) / static_cast<double>(pipe.carried);
    state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_Replicate500ChangingObjects);

// The same change of 500 objects coded by the delta coder against the last state.
void BM_DeltaCode500ChangingObjects(benchmark::State& state) {
    std::vector<CDeltaStream> streams(kObjects);
    int32_t tick = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        ++tick;
        for (CDeltaStream& stream : streams) {
            stream.Begin(1);
            stream.Write(&tick, sizeof tick);
            stream.End();
            bytes += static_cast<size_t>(stream.output2.GetLength());
        }
    }
    state.counters["bytes/tick"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeltaCode500ChangingObjects);

} // namespace

BENCHMARK_MAIN();
