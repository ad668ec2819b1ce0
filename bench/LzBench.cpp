// Speed and ratio of the block compressor against zlib on the data it carries:
// packet-sized update records (a compressor carried from packet to packet, as
// a link does) and save-sized structured records (one block, fresh state).
// "ratio" is uncompressed size over compressed size; higher packs better.

#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "core/MsRand.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Shifting out the low byte first fixes the order as little-endian on every host: 1000, which is
// 0x3E8, becomes E8 03 00 00.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The bit pattern is copied with memcpy, since reading a float through an integer pointer would be
// undefined; 1.0f goes out as 00 00 80 3F.
void PutF32(Bytes& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}

// An update packet: id byte, then records of changed objects (key, channel
// mask, position, orientation, health, state) whose values drift slowly.
Bytes MakePacket(size_t size, CMsRand& rand, uint32_t tick) {
    Bytes out;
    out.push_back(0x21);
    PutU32(out, tick);
    // Keys climb by 1 to 4 from a start near 1000, so neighbouring records share their high key
    // bytes.
    uint32_t key = 1000 + rand.Next() % 50;
    while (out.size() < size) {
        key += 1 + rand.Next() % 4;
        PutU32(out, key);
        out.push_back(static_cast<uint8_t>(1 << (rand.Next() % 6)));
        // The tick moves this value by a quarter per packet, from 0 up to 15.75, then wraps after
        // 64 ticks; the rest depends on the key alone.
        PutF32(out, 512.0f + static_cast<float>(key % 97) + static_cast<float>(tick % 64) * 0.25f);
        PutF32(out, 300.0f + static_cast<float>(key % 31));
        PutF32(out, 12.5f);
        PutF32(out, 1.0f);
        PutF32(out, 0.0f);
        out.push_back(static_cast<uint8_t>(100 - rand.Next() % 8));
        out.push_back(static_cast<uint8_t>(rand.Next() % 3));
    }
    // Records are 27 bytes after a 5-byte head, so the loop overshoots and the last one is cut.
    // For size 64 it stops at 86 bytes, and the third record keeps only its first 5.
    out.resize(size);
    return out;
}

// A saved zone: tagged object records with names, stats, item lists and text.
Bytes MakeSave(size_t size, uint32_t seed) {
    static const char* names[] = {"Guard", "Wolf",  "Archer", "Merchant", "Skeleton",
                                  "Torch", "Chest", "Lever",  "Ogre",     "Villager"};
    static const char* texts[] = {"The bridge to the eastern omrel is closed. ", "Bring me three wolf pelts. ",
                                  "You hear footsteps. ", "The chest is locked. "};
    // The generator is local and seeded by the caller, so the same size and seed give the same
    // bytes in the compress and decompress benchmarks.
    CMsRand rand(seed);
    Bytes out;
    uint32_t key = 1;
    while (out.size() < size) {
        PutU32(out, 0x4F424A31); // record tag
        PutU32(out, key++);
        const char* name = names[rand.Next() % std::size(names)];
        out.insert(out.end(), name, name + std::strlen(name));
        out.push_back(0);
        PutF32(out, static_cast<float>(rand.Next() % 4096) * 0.5f);
        PutF32(out, static_cast<float>(rand.Next() % 4096) * 0.5f);
        PutF32(out, static_cast<float>(rand.Next() % 64));
        for (int s = 0; s < 12; ++s) // attributes and body-part health
            out.push_back(static_cast<uint8_t>(10 + rand.Next() % 20));
        const int items = rand.Next() % 5;
        PutU32(out, static_cast<uint32_t>(items));
        for (int i = 0; i < items; ++i) {
            // Ids come from a pool of 200 spaced 7919 apart, so they recur across records. The
            // largest is 1001575881, which fits in 32 bits.
            PutU32(out, 1000000000u + static_cast<uint32_t>(rand.Next() % 200) * 7919u);
            PutU32(out, static_cast<uint32_t>(rand.Next() % 3));
        }
        // About one record in four carries text; the terminator below is written either way, so a
        // record without text ends in an empty string.
        if (rand.Next() % 4 == 0) {
            const char* text = texts[rand.Next() % std::size(texts)];
            out.insert(out.end(), text, text + std::strlen(text));
        }
        out.push_back(0);
    }
    out.resize(size);
    return out;
}

// The span points into the vector without copying, so the vector must stay alive and unresized
// while a buffer reads from it.
std::span<const std::byte> AsSpan(const Bytes& b) {
    return {reinterpret_cast<const std::byte*>(b.data()), b.size()};
}

// Packets: a run of distinct packets of one size, compressed in order.
struct SPacketSet {
    std::vector<Bytes> packets;
    size_t totalSize = 0;
};

SPacketSet MakePackets(size_t size) {
    SPacketSet set;
    // One generator runs through all 256 packets and the index serves as the tick, so contents
    // differ between packets but repeat from run to run.
    CMsRand rand(12345);
    for (uint32_t i = 0; i < 256; ++i) {
        set.packets.push_back(MakePacket(size, rand, i));
        set.totalSize += size;
    }
    return set;
}

// The compressor is not reset here. Calls that share one continue its state, so their blocks must
// be decompressed in the same order; a new compressor gives a block that stands alone.
Bytes LzBlock(CLzCompressor& lz, const Bytes& data) {
    CFixedWriteBuffer source{AsSpan(data)};
    CGrowingWriteBuffer out;
    lz.Compress(source, out);
    auto packed = out.GetData();
    const auto* first = reinterpret_cast<const uint8_t*>(packed.data());
    return Bytes(first, first + packed.size());
}

Bytes ZlibBlock(const Bytes& data, int level) {
    // compressBound gives the worst-case length. compress2 then overwrites size with the length
    // really used, and the resize trims the vector to it.
    uLongf size = compressBound(data.size());
    Bytes out(size);
    compress2(out.data(), &size, data.data(), data.size(), level);
    out.resize(size);
    return out;
}

void BM_LzCompressPackets(benchmark::State& state) {
    const auto set = MakePackets(static_cast<size_t>(state.range(0)));
    CLzCompressor lz;
    CGrowingWriteBuffer out;
    out.Reserve(4096);
    size_t i = 0, packed = 0, raw = 0;
    for (auto _ : state) {
        // After the last packet the run starts over, and so does the compressor. Otherwise packet
        // 0 would be packed with state left by an earlier pass over the same data, which could
        // distort the ratio.
        if (i == set.packets.size()) {
            i = 0;
            lz.Reset();
        }
        const Bytes& p = set.packets[i++];
        CFixedWriteBuffer source{AsSpan(p)};
        // Rewinding reuses the one output buffer, and makes the position after Compress the packed
        // size of this packet alone.
        out.SetPosition(0);
        lz.Compress(source, out);
        packed += out.GetPosition();
        raw += p.size();
        benchmark::DoNotOptimize(out.GetStorage().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(raw));
    // The ratio is total raw over total packed bytes, not a mean of per-packet ratios; the guard
    // avoids dividing by zero when nothing was packed.
    state.counters["ratio"] = static_cast<double>(raw) / static_cast<double>(packed ? packed : 1);
}

void BM_LzDecompressPackets(benchmark::State& state) {
    const auto set = MakePackets(static_cast<size_t>(state.range(0)));
    std::vector<Bytes> blocks;
    // One compressor packs the whole run before timing starts, so each block may depend on the
    // ones before it.
    CLzCompressor pack;
    for (const auto& p : set.packets)
        blocks.push_back(LzBlock(pack, p));
    CLzCompressor lz;
    CGrowingWriteBuffer out;
    out.Reserve(4096);
    size_t i = 0, raw = 0;
    for (auto _ : state) {
        // Block 0 was packed from a fresh state, so the decompressor must return to one before
        // meeting it again.
        if (i == blocks.size()) {
            i = 0;
            lz.Reset();
        }
        CFixedWriteBuffer source{AsSpan(blocks[i])};
        out.SetPosition(0);
        if (!lz.Decompress(source, out, 1u << 20))
            state.SkipWithError("decode failed");
        // Uncompressed bytes are counted, which keeps the speed comparable with the compression
        // benchmarks.
        raw += set.packets[i++].size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(raw));
}

void BM_ZlibCompressPackets(benchmark::State& state) {
    const auto set = MakePackets(static_cast<size_t>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    Bytes out(compressBound(4096));
    size_t i = 0, packed = 0, raw = 0;
    for (auto _ : state) {
        // Each compress2 call makes a complete stream of its own, so nothing carries over between
        // packets and wrapping round needs no reset.
        const Bytes& p = set.packets[i++ % set.packets.size()];
        // size is both input and output: it must hold the capacity again before each call, because
        // compress2 leaves the packed length in it.
        uLongf size = out.size();
        compress2(out.data(), &size, p.data(), p.size(), level);
        packed += size;
        raw += p.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(raw));
    state.counters["ratio"] = static_cast<double>(raw) / static_cast<double>(packed ? packed : 1);
}

void BM_ZlibDecompressPackets(benchmark::State& state) {
    const auto set = MakePackets(static_cast<size_t>(state.range(0)));
    const int level = static_cast<int>(state.range(1));
    std::vector<Bytes> blocks;
    for (const auto& p : set.packets)
        blocks.push_back(ZlibBlock(p, level));
    // Room enough for the largest packet in kPacketSizes, 2048 bytes; a larger size there needs a
    // larger buffer here.
    Bytes out(4096);
    size_t i = 0, raw = 0;
    for (auto _ : state) {
        const size_t k = i++ % blocks.size();
        uLongf size = out.size();
        uncompress(out.data(), &size, blocks[k].data(), blocks[k].size());
        raw += size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(raw));
}

void BM_LzCompressSave(benchmark::State& state) {
    const Bytes save = MakeSave(static_cast<size_t>(state.range(0)), 77);
    CLzCompressor lz;
    CGrowingWriteBuffer out;
    size_t packed = 0;
    for (auto _ : state) {
        // Each iteration packs the same save from a fresh state, so its packed size does not
        // change and the last one is enough for the ratio.
        lz.Reset();
        CFixedWriteBuffer source{AsSpan(save)};
        out.SetPosition(0);
        lz.Compress(source, out);
        packed = out.GetPosition();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * save.size()));
    state.counters["ratio"] = static_cast<double>(save.size()) / static_cast<double>(packed ? packed : 1);
}

void BM_LzDecompressSave(benchmark::State& state) {
    const Bytes save = MakeSave(static_cast<size_t>(state.range(0)), 77);
    CLzCompressor pack;
    const Bytes block = LzBlock(pack, save);
    CLzCompressor lz;
    CGrowingWriteBuffer out;
    for (auto _ : state) {
        // The block came from a new compressor, so each decode has to begin from a reset state
        // too.
        lz.Reset();
        CFixedWriteBuffer source{AsSpan(block)};
        out.SetPosition(0);
        if (!lz.Decompress(source, out, 1u << 26))
            state.SkipWithError("decode failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * save.size()));
}

void BM_ZlibCompressSave(benchmark::State& state) {
    const Bytes save = MakeSave(static_cast<size_t>(state.range(0)), 77);
    const int level = static_cast<int>(state.range(1));
    Bytes out(compressBound(save.size()));
    // Declared outside the loop so that the last packed length is still there for the ratio.
    uLongf size = 0;
    for (auto _ : state) {
        size = out.size();
        compress2(out.data(), &size, save.data(), save.size(), level);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * save.size()));
    state.counters["ratio"] = static_cast<double>(save.size()) / static_cast<double>(size ? size : 1);
}

void BM_ZlibDecompressSave(benchmark::State& state) {
    const Bytes save = MakeSave(static_cast<size_t>(state.range(0)), 77);
    const int level = static_cast<int>(state.range(1));
    const Bytes block = ZlibBlock(save, level);
    // The block decodes to exactly the save it was made from, so the save's own size is enough.
    Bytes out(save.size());
    for (auto _ : state) {
        uLongf size = out.size();
        uncompress(out.data(), &size, block.data(), block.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * save.size()));
}

constexpr int64_t kPacketSizes[] = {64, 256, 1024, 2048};
constexpr int64_t kSaveSizes[] = {1 << 20, 10 << 20};

// The single argument reaches the benchmark as range(0).
void PacketArgs(benchmark::internal::Benchmark* b) {
    for (int64_t size : kPacketSizes)
        b->Arg(size);
}
// Size becomes range(0) and level range(1), giving eight runs per benchmark. Level 1 is zlib's
// fastest, and 6 is what its default stands for.
void PacketLevelArgs(benchmark::internal::Benchmark* b) {
    for (int64_t size : kPacketSizes)
        for (int64_t level : {1, 6})
            b->Args({size, level});
}
void SaveArgs(benchmark::internal::Benchmark* b) {
    for (int64_t size : kSaveSizes)
        b->Arg(size);
    // An iteration handles a whole save of 1 or 10 MiB, so times read better in milliseconds.
    b->Unit(benchmark::kMillisecond);
}
void SaveLevelArgs(benchmark::internal::Benchmark* b) {
    for (int64_t size : kSaveSizes)
        for (int64_t level : {1, 6})
            b->Args({size, level});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

// Each Lz benchmark is registered just before its zlib counterpart, which puts the two next to
// each other in the report.
BENCHMARK(BM_LzCompressPackets)->Apply(PacketArgs);
BENCHMARK(BM_ZlibCompressPackets)->Apply(PacketLevelArgs);
BENCHMARK(BM_LzDecompressPackets)->Apply(PacketArgs);
BENCHMARK(BM_ZlibDecompressPackets)->Apply(PacketLevelArgs);
BENCHMARK(BM_LzCompressSave)->Apply(SaveArgs);
BENCHMARK(BM_ZlibCompressSave)->Apply(SaveLevelArgs);
BENCHMARK(BM_LzDecompressSave)->Apply(SaveArgs);
BENCHMARK(BM_ZlibDecompressSave)->Apply(SaveLevelArgs);

BENCHMARK_MAIN();
