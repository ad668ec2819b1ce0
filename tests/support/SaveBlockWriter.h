#pragma once

// Writes save container blocks of every readable version as that version laid
// them out, so tests and fuzz seeds build old files in memory:
//   66..100   magic, version, raw payload
//   101..107  magic, version, LZ block
//   108..113  magic, version, checksum, LZ block
//   114..     magic, version, checksum, flag, LZ block (flag 1) or raw (flag 0)
// The checksum and the packing are computed here on their own, not by the
// game's writer, so a fault in one does not hide in the other.

#include <cstdint>
#include <optional>
#include <vector>

class CStream;

struct SSaveBlockOptions {
    // Stored instead of the payload's checksum (versions 108 on).
    std::optional<uint32_t> checksum;
    // Versions 114 on: flag 1 and an LZ block, or flag 0 and the raw payload.
    bool packed = true;
};

// The checksum of a payload: per whole little-endian word, x = h ^ w,
// h = x * ((x & 0xFC) | 3).
uint32_t ComputeSaveChecksum(const std::vector<uint8_t>& payload);

// The whole block.
std::vector<uint8_t> BuildSaveBlock(uint32_t magic, int32_t version, const std::vector<uint8_t>& payload,
                                    const SSaveBlockOptions& options = {});
// The block written at the stream's position.
void WriteVersionedSaveBlock(CStream& destination, uint32_t magic, int32_t version, const std::vector<uint8_t>& payload,
                             const SSaveBlockOptions& options = {});
