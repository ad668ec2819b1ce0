/*
 * Reads and writes one versioned block that runs to the end of its stream. When reading, the
 * version in the header decides which fields follow and how the payload is stored, and the
 * destination is filled last. When writing, the LZ result is decoded again through the helper that
 * reading uses, and raw bytes are stored if that trial fails. Each packing or unpacking gets its
 * own codec and buffers, so no state passes between calls.
 */
#include "server/SaveBlock.h"

#include "core/ByteReader.h"
#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "net/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The block is read whole before the destination is touched: a refused block
// (wrong magic or version, damaged packing, a payload above the cap, a
// checksum that differs) leaves the caller's stream exactly as it was.

namespace {

// The LZ block of the packed bytes with a fresh codec state, or nothing when
// it is damaged or would unpack past the limit.
std::optional<std::vector<std::byte>> Unpack(std::span<const std::byte> packed, uint32_t limit) {
    CFixedWriteBuffer input(packed);
    CGrowingWriteBuffer output;
    CLzCompressor codec;
    if (!codec.Decompress(input, output, limit))
        return std::nullopt;
    const std::span<const std::byte> data = output.GetData();
    // The span refers to the local output buffer, so the bytes are copied out before that buffer
    // is destroyed.
    return std::vector<std::byte>(data.begin(), data.end());
}

// Gives a view into the stream's own buffer, not a copy, so it holds only while the stream is left
// unchanged. A null buffer or a length of zero or less gives an empty span with a null pointer.
std::span<const std::byte> ContentOf(CMemoryStream& stream) {
    stream.FlushBits();
    if (stream.GetBuffer() == nullptr || stream.GetLength() <= 0)
        return {};
    return {reinterpret_cast<const std::byte*>(stream.GetBuffer()), static_cast<size_t>(stream.GetLength())};
}

} // namespace

uint32_t SaveChecksum(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t h = 0;
    // Bytes are joined low byte first, whatever the host's byte order. The multiplier is odd and
    // within 3..255, and the product wraps modulo 2^32. For the words 1 and 4: x = 1, h = 1 * 3 =
    // 3; then x = 3 ^ 4 = 7, h = 7 * 7 = 49. Ten bytes cover two words; fewer than four give 0.
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t w = static_cast<uint32_t>(bytes[i]) | (static_cast<uint32_t>(bytes[i + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[i + 2]) << 16) | (static_cast<uint32_t>(bytes[i + 3]) << 24);
        const uint32_t x = h ^ w;
        h = x * ((x & 0xFCu) | 3u);
    }
    return h;
}

bool ReadSaveBlock(CMemoryStream& destination, uint32_t magic, int32_t highest, int32_t lowest, CStream& source,
                   std::string* fault) {
    const auto refuse = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
        return false;
    };
    uint8_t header[8] = {};
    if (source.Read(header, sizeof header) != static_cast<int32_t>(sizeof header))
        return refuse("the header is cut short");
    const uint32_t foundMagic = bytes::LoadU32(reinterpret_cast<const std::byte*>(header));
    const int32_t version = bytes::LoadI32(reinterpret_cast<const std::byte*>(header + 4));
    if (foundMagic != magic)
        return refuse("magic " + std::to_string(foundMagic) + ", expected " + std::to_string(magic));
    if (version < lowest || version > highest)
        return refuse("version " + std::to_string(version) + ", expected " + std::to_string(lowest) + " to " +
                      std::to_string(highest));
    source.dataVersion = version;

    // Version 100 goes straight to raw bytes, 105 is packed without further fields, 110 adds the
    // checksum, and from 114 the flag byte replaces the assumption made here.
    bool packed = version > kSaveLastRawVersion;
    uint32_t storedChecksum = 0;
    if (packed) {
        if (version >= kSaveChecksumVersion)
            storedChecksum = source.ReadUInt32();
        if (version >= kSaveFlagVersion)
            packed = source.ReadUInt8() == 1;
        if (!source.good)
            return refuse("the header is cut short");
    }

    // No payload length is stored: the payload is all that lies between the position and the end.
    // A raw one is capped here, before memory is taken for it; for a packed one the limit passed
    // to Unpack bounds the result.
    const int64_t rest = static_cast<int64_t>(source.GetLength()) - source.GetPosition();
    if (rest < 0 || (!packed && rest > kMaxSavePayload))
        return refuse("the payload of " + std::to_string(rest) + " bytes is beyond the limit");
    std::vector<std::byte> stored(static_cast<size_t>(rest));
    if (rest > 0 && source.Read(stored.data(), static_cast<int32_t>(rest)) != rest)
        return refuse("the payload cannot be read");

    std::vector<std::byte> payload;
    if (packed) {
        std::optional<std::vector<std::byte>> unpacked = Unpack(stored, kMaxSavePayload);
        if (!unpacked)
            return refuse("the packed payload is damaged");
        if (version >= kSaveChecksumVersion) {
            const uint32_t checksum = SaveChecksum(unpacked->data(), unpacked->size());
            if (checksum != storedChecksum)
                return refuse("checksum " + std::to_string(checksum) + " of the payload, stored " +
                              std::to_string(storedChecksum));
        }
        payload = std::move(*unpacked);
    } else {
        payload = std::move(stored);
    }

    // Nothing below refuses the block, so the old content can go. The rewind lets the caller read
    // from the payload's first byte.
    destination.Clear();
    if (!payload.empty())
        destination.Write(payload.data(), static_cast<int32_t>(payload.size()));
    destination.Seek(0);
    destination.good = 1;
    destination.dataVersion = version;
    return true;
}

void WriteSaveBlock(CStream& destination, uint32_t magic, int32_t version, CMemoryStream& source) {
    const std::span<const std::byte> content = ContentOf(source);

    CFixedWriteBuffer input(content);
    CGrowingWriteBuffer packedBuffer;
    CLzCompressor codec;
    const bool compressed = codec.Compress(input, packedBuffer);
    const std::span<const std::byte> packed = packedBuffer.GetData();

    destination.WriteHeader(magic, version);
    if (version >= kSaveChecksumVersion)
        destination.WriteUInt32(SaveChecksum(content.data(), content.size()));

    // The packed form is kept only when a fresh codec gives the source back;
    // its size is not weighed against the source's.
    bool keepPacked = compressed && packed.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
    if (keepPacked) {
        const std::optional<std::vector<std::byte>> check =
            Unpack(packed, static_cast<uint32_t>(std::min<size_t>(content.size(), kMaxSavePayload)));
        // Sizes are compared first because memcmp reads content.size() bytes from both sides;
        // empty content skips it, as its pointer may be null.
        keepPacked = check && check->size() == content.size() &&
                     (content.empty() || std::memcmp(check->data(), content.data(), content.size()) == 0);
    }
    // This byte is written whatever the version, hence the need for 114 or later: a reader of
    // version 110 would take it for payload.
    destination.WriteUInt8(keepPacked ? 1 : 0);
    const std::span<const std::byte> payload = keepPacked ? packed : content;
    if (!payload.empty())
        destination.Write(payload.data(), static_cast<int32_t>(payload.size()));
}
