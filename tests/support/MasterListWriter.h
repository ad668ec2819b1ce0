#pragma once

// The master server's list of games as it arrives over TCP:
//   u32 L (the whole list's size, these 4 bytes included),
//   one LZ block holding {16-byte socket address, CGameDescription}...
// Tests and the fuzz seeds build lists with it; Finish can state a wrong
// length or leave the block out to build damaged lists.

#include "core/ByteReader.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"
#include "net/GameDescription.h"
#include "platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CMasterListWriter {
public:
    void Add(const SNetAddress& address, const CGameDescription& description) {
        records.Write(address.bytes.data(), address.bytes.size());
        description.Write(records);
    }
    // Raw bytes inside the block (a damaged record, trailing garbage).
    void AddRaw(std::span<const std::byte> bytes) { records.Write(bytes.data(), bytes.size()); }

    // The list; statedLength replaces the true length word when given.
    std::vector<std::byte> Finish(std::optional<uint32_t> statedLength = std::nullopt) {
        CGrowingWriteBuffer block;
        CLzCompressor compressor;
        compressor.Compress(records, block);
        const auto packed = block.GetData();
        CByteWriter out;
        out.U32(statedLength.value_or(static_cast<uint32_t>(4 + packed.size())));
        out.Bytes(packed);
        return out.Buffer();
    }

private:
    CGrowingWriteBuffer records;
};
