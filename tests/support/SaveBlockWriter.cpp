/*
 * Assembles save blocks in memory, with the version number deciding which fields follow the magic
 * and version. BuildSaveBlock takes the checksum from the unpacked payload, then appends the body
 * raw or through Pack; WriteVersionedSaveBlock sends the same bytes to a stream.
 */
#include "tests/support/SaveBlockWriter.h"

#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "net/Stream.h"

#include <cstddef>
#include <span>

namespace {

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& payload) {
    CFixedWriteBuffer source(
        std::span<const std::byte>(reinterpret_cast<const std::byte*>(payload.data()), payload.size()));
    CGrowingWriteBuffer packed;
    CLzCompressor codec;
    codec.Compress(source, packed);
    const std::span<const std::byte> data = packed.GetData();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // Copied out because the span only views the buffer, which ends with this function.
    return std::vector<uint8_t>(bytes, bytes + data.size());
}

} // namespace

uint32_t ComputeSaveChecksum(const std::vector<uint8_t>& payload) {
    uint32_t h = 0;
    // Only whole words count: the last one to three bytes of a payload do not change the result.
    for (size_t i = 0; i + 4 <= payload.size(); i += 4) {
        const uint32_t w =
            payload[i] | (payload[i + 1] << 8) | (payload[i + 2] << 16) | (static_cast<uint32_t>(payload[i + 3]) << 24);
        const uint32_t x = h ^ w;
        // A single word of 5 gives x = 5 and the multiplier 4 | 3 = 7, so h = 35.
        h = x * ((x & 0xFCu) | 3u);
    }
    return h;
}

std::vector<uint8_t> BuildSaveBlock(uint32_t magic, int32_t version, const std::vector<uint8_t>& payload,
                                    const SSaveBlockOptions& options) {
    std::vector<uint8_t> block;
    PutU32(block, magic);
    PutU32(block, static_cast<uint32_t>(version));
    // These versions end here, so the options have no effect on them.
    if (version <= 100) {
        block.insert(block.end(), payload.begin(), payload.end());
        return block;
    }
    if (version >= 108)
        PutU32(block, options.checksum.value_or(ComputeSaveChecksum(payload)));
    // Versions 101 to 113 have no flag to tell a reader of a raw body, so they are packed whatever
    // the options say.
    bool packed = true;
    if (version >= 114) {
        packed = options.packed;
        block.push_back(packed ? 1 : 0);
    }
    const std::vector<uint8_t> body = packed ? Pack(payload) : payload;
    block.insert(block.end(), body.begin(), body.end());
    return block;
}

void WriteVersionedSaveBlock(CStream& destination, uint32_t magic, int32_t version, const std::vector<uint8_t>& payload,
                             const SSaveBlockOptions& options) {
    const std::vector<uint8_t> block = BuildSaveBlock(magic, version, payload, options);
    if (!block.empty())
        destination.Write(block.data(), static_cast<int32_t>(block.size()));
}
