// Two properties of the block compressor on arbitrary input:
//  - decoding any bytes stays inside the source and within the output bound;
//  - compressing the input and decoding the block gives the input back, also
//    for a second block that leans on the window of the first.

#include "fuzz/FuzzSupport.h"
#include "core/FatalError.h"
#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

void InstallHook() {
    static bool installed = false;
    if (!installed) {
        ThrowOnFatalReports();
        installed = true;
    }
}

constexpr uint32_t kMaxOutput = 1u << 16;

void DecodeArbitrary(std::span<const std::byte> input) {
    CFixedWriteBuffer source{input};
    CGrowingWriteBuffer out;
    CLzCompressor lz;
    // Several blocks in a row, as a link would receive them.
    for (int block = 0; block < 4 && source.GetPosition() < input.size(); ++block) {
        const uint64_t before = out.GetPosition();
        if (!lz.Decompress(source, out, kMaxOutput))
            break;
        if (out.GetPosition() - before > kMaxOutput || source.GetPosition() > input.size())
            std::abort();
    }
}

void RoundTrip(std::span<const std::byte> input) {
    CLzCompressor pack;
    CLzCompressor unpack;
    const size_t half = input.size() / 2;
    for (auto part : {input.first(half), input.subspan(half), input}) {
        CFixedWriteBuffer source{part};
        CGrowingWriteBuffer packed;
        if (!pack.Compress(source, packed))
            std::abort();
        packed.SetPosition(0);
        CGrowingWriteBuffer out;
        if (!unpack.Decompress(packed, out, static_cast<uint32_t>(part.size())))
            std::abort();
        auto data = out.GetData();
        if (data.size() != part.size() || (!part.empty() && std::memcmp(data.data(), part.data(), part.size()) != 0))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InstallHook();
    const std::span<const std::byte> input(reinterpret_cast<const std::byte*>(data), size);
    try {
        DecodeArbitrary(input);
        RoundTrip(input);
    } catch (const SFatal&) {
    }
    return 0;
}
