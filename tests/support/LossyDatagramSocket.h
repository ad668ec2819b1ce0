#pragma once

// A datagram socket that plays a bad network in front of a real one: every
// datagram it receives is dropped with one chance, doubled with another, and
// the rest are handed out shuffled within a small window, all from one seed
// so that a failing run can be repeated. Sends go straight through; put one
// at each end to spoil both directions.
//
// A datagram held back for reordering waits until enough others have arrived
// behind it, or until the holding time runs out (counted in receive calls, so
// a quiet link still delivers what it holds).

#include "platform/Sockets.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <random>
#include <utility>
#include <vector>

class CLossyDatagramSocket : public CDatagramSocket {
public:
    struct SSpoil {
        double dropChance = 0.10;
        double duplicateChance = 0.05;
        // Datagrams that may overtake a held one.
        int reorderWindow = 4;
        // Receive calls a held datagram waits at most.
        int holdCalls = 3;
    };

    CLossyDatagramSocket(std::unique_ptr<CDatagramSocket> real, uint32_t seed, SSpoil spoil)
        : inner(std::move(real)), random(seed), rules(spoil) {}

    bool Open(int32_t port) override { return inner->Open(port); }
    void Close() override { inner->Close(); }
    bool IsOpen() const override { return inner->IsOpen(); }
    bool SendTo(const SNetAddress& address, std::span<const std::byte> datagram) override {
        return inner->SendTo(address, datagram);
    }
    bool GetBroadcastAddress(size_t index, uint16_t port, SNetAddress& address) const override {
        return inner->GetBroadcastAddress(index, port, address);
    }
    bool IsLocalAddress(const SNetAddress& address) const override { return inner->IsLocalAddress(address); }

    EReceiveResult ReceiveFrom(SNetAddress& address, CGrowingWriteBuffer& buffer) override {
        TakeIn();
        for (SHeld& held : waiting)
            ++held.age;
        // A datagram leaves when the window behind it is full or it has waited long enough.
        for (auto it = waiting.begin(); it != waiting.end(); ++it) {
            if (it->age > rules.holdCalls || std::distance(it, waiting.end()) > rules.reorderWindow) {
                address = it->from;
                buffer.Assign(it->bytes);
                waiting.erase(it);
                return EReceiveResult::Received;
            }
        }
        return EReceiveResult::Nothing;
    }

    CDatagramSocket& GetInner() { return *inner; }
    // Datagrams the real socket handed in, before any was dropped or doubled.
    uint64_t GetReceived() const { return received; }
    uint64_t GetDropped() const { return dropped; }
    uint64_t GetDuplicated() const { return duplicated; }
    // Datagrams placed ahead of one that arrived before them.
    uint64_t GetReordered() const { return reordered; }

private:
    struct SHeld {
        SNetAddress from;
        std::vector<std::byte> bytes;
        int age = 0;
    };

    // Takes every datagram the real socket holds, spoiling as it goes.
    void TakeIn() {
        SNetAddress from;
        CGrowingWriteBuffer scratch;
        for (;;) {
            const EReceiveResult result = inner->ReceiveFrom(from, scratch);
            if (result == EReceiveResult::Nothing)
                return;
            if (result == EReceiveResult::Oversized)
                continue;
            const std::span<const std::byte> data = scratch.GetData();
            std::vector<std::byte> bytes(data.begin(), data.end());
            ++received;
            if (Chance(rules.dropChance)) {
                ++dropped;
                continue;
            }
            const int copies = Chance(rules.duplicateChance) ? 2 : 1;
            duplicated += static_cast<uint64_t>(copies - 1);
            for (int copy = 0; copy < copies; ++copy)
                Insert({from, bytes, 0});
        }
    }

    // Places the datagram at a random spot among the last few held ones.
    void Insert(SHeld held) {
        const auto span = static_cast<int>(std::min<size_t>(waiting.size(), static_cast<size_t>(rules.reorderWindow)));
        const int back = span > 0 ? std::uniform_int_distribution<int>(0, span)(random) : 0;
        if (back > 0)
            ++reordered;
        waiting.insert(waiting.end() - back, std::move(held));
    }

    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; }

    std::unique_ptr<CDatagramSocket> inner;
    std::mt19937 random;
    SSpoil rules;
    std::deque<SHeld> waiting;
    uint64_t received = 0;
    uint64_t dropped = 0;
    uint64_t duplicated = 0;
    uint64_t reordered = 0;
};
