// What a saved game costs on the main thread: WriteSaveBlock (pack, then the
// round-trip decode that decides between the packed and the raw form) and
// ReadSaveBlock of a ~2 MB world-save-like payload, beside zlib's compress2
// at level 1 on the same bytes; SaveChecksum beside zlib's crc32. "ratio" is
// the payload size over the block size; higher packs better.

#include "core/MsRand.h"
#include "net/MemoryStream.h"
#include "server/SaveBlock.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Exact length of the payload: records are added until they reach it, then the surplus is cut off.
constexpr size_t kPayloadSize = 2 * 1024 * 1024;

// Lowest byte first whatever the host's byte order: 0x20000 goes out as 00 00 02 00.
void PutU32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies the bits rather than converting the value, so 1.0f is stored as 0x3F800000; memcpy does
// this without breaking the aliasing rules.
void PutF32(Bytes& out, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutU32(out, v);
}
// The text carries no length; a zero byte marks its end.
void PutText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// A world state: object records (key, kind, position, orientation, flags,
// names, stats, item keys) with the occasional script variable and quest text;
// keys and kinds repeat, positions wander.
Bytes MakeWorldSave() {
    static const char* prototypes[] = {"guard_spear", "wolf_grey", "archer_long", "merchant", "skeleton_old",
                                       "torch_wall",  "chest_oak", "lever_iron",  "ogre",     "villager_f"};
    static const char* texts[] = {"q.mill.state", "z.village", "The bridge to the east is closed.", "gtime"};
    // A fixed seed gives the same payload on each run, so ratios and times from different runs can
    // be compared.
    CMsRand rand(2026);
    Bytes out;
    uint32_t key = 1000000;
    while (out.size() < kPayloadSize) {
        // Object keys climb by 1 to 3 and do not repeat within the payload; a remainder of 2 at
        // the start gives 1000003.
        PutU32(out, key += 1 + rand.Next() % 3);
        PutU32(out, 50 + rand.Next() % 4);
        // Coordinates are multiples of 1/16 from 0 to 511.9375 (8191 * 0.0625), which a float
        // holds exactly.
        for (int axis = 0; axis < 3; ++axis)
            PutF32(out, static_cast<float>(rand.Next() % 8192) * 0.0625f);
        PutF32(out, 0.0f);
        PutF32(out, 0.0f);
        PutF32(out, static_cast<float>(rand.Next() % 360));
        // About one record in four also has bit 0x8 set, giving 0x20008 instead of 0x20000.
        PutU32(out, 0x20000u | (rand.Next() % 4 == 0 ? 0x8u : 0u));
        PutText(out, prototypes[rand.Next() % std::size(prototypes)]);
        for (int stat = 0; stat < 16; ++stat)
            PutF32(out, static_cast<float>(10 + rand.Next() % 40));
        // Zero to five item keys, preceded by their count; the keys come from a pool of 500, so
        // they recur across records.
        const uint32_t items = rand.Next() % 6;
        PutU32(out, items);
        for (uint32_t i = 0; i < items; ++i)
            PutU32(out, 2000000 + rand.Next() % 500);
        if (rand.Next() % 8 == 0) {
            PutText(out, texts[rand.Next() % std::size(texts)]);
            PutF32(out, static_cast<float>(rand.Next() % 100));
        }
    }
    // The last record usually overshoots the size and is cut wherever the limit falls, so the tail
    // need not be a whole record.
    out.resize(kPayloadSize);
    return out;
}

// Built on the first call and shared from then on. Each benchmark calls this before its timed
// loop, which keeps the building out of the measurements.
const Bytes& Payload() {
    static const Bytes payload = MakeWorldSave();
    return payload;
}

// Writing leaves the position at the end, so the stream is rewound for its reader to start at the
// first byte.
CMemoryStream StreamOf(const Bytes& bytes) {
    CMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}

void BM_WriteSaveBlock(benchmark::State& state) {
    CMemoryStream source = StreamOf(Payload());
    int64_t blockSize = 0;
    for (auto _ : state) {
        // A new block for each pass, so the cost of filling an empty stream is counted every time
        // and no pass appends to the block before it.
        CMemoryStream block;
        WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, source);
        blockSize = block.GetLength();
        benchmark::DoNotOptimize(block.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Payload().size()));
    // A block of 1 MB would give a ratio of 2.0; the fallback of 1 avoids dividing by zero.
    state.counters["ratio"] = static_cast<double>(Payload().size()) / static_cast<double>(blockSize ? blockSize : 1);
}

void BM_ReadSaveBlock(benchmark::State& state) {
    CMemoryStream source = StreamOf(Payload());
    CMemoryStream block;
    // The block is written once, outside the timing; the passes only read it.
    WriteSaveBlock(block, kSaveMagicZone, kSaveVersion, source);
    for (auto _ : state) {
        // The previous pass moved the position, so each read has to start from the front again.
        block.Seek(0);
        CMemoryStream payload;
        if (!ReadSaveBlock(payload, kSaveMagicZone, kSaveVersion, kOldestSaveVersion, block))
            state.SkipWithError("block refused");
        benchmark::DoNotOptimize(payload.GetBuffer());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Payload().size()));
}

void BM_ZlibCompressLevel1(benchmark::State& state) {
    const Bytes& payload = Payload();
    // compressBound is zlib's upper limit for this input length, so compress2 cannot run out of
    // room, and the buffer is allocated only once.
    Bytes out(compressBound(payload.size()));
    uLongf size = 0;
    for (auto _ : state) {
        // compress2 takes the buffer's capacity in size and leaves the compressed length there.
        // Without this reset the second pass would be offered only as much room as the first one's
        // output took.
        size = out.size();
        compress2(out.data(), &size, payload.data(), payload.size(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
    state.counters["ratio"] = static_cast<double>(payload.size()) / static_cast<double>(size ? size : 1);
}

void BM_SaveChecksum(benchmark::State& state) {
    const Bytes& payload = Payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveChecksum(payload.data(), payload.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const Bytes& payload = Payload();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(payload.size()));
}

} // namespace

BENCHMARK(BM_WriteSaveBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSaveBlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompressLevel1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveChecksum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
