#pragma once

// The save container block that wraps every file keeping game state between
// sessions: zone working copies and "mission.sav" (magic 0x102),
// "scenario.sav" (0xDEAD) and party files (0x114).
//
// Layout: u32 magic, u32 version; from version 108 a u32 checksum of the
// unpacked payload; from version 114 a u8 packed flag (1: the payload is an
// LZ block, 0: raw bytes); then the payload to the end of the file. Versions
// up to 100 hold raw payloads, 101..113 always packed ones. Version 115
// (the one written) keeps the 114 layout; world saves of 115 also count
// their player blocks.

#include <cstddef>
#include <cstdint>
#include <string>

class CStream;
class CMemoryStream;

inline constexpr uint32_t kSaveMagicZone = 0x102;
inline constexpr uint32_t kSaveMagicScenario = 0xDEAD;
inline constexpr uint32_t kSaveMagicParty = 0x114;
// The version every block is written with, and the oldest one read.
inline constexpr int32_t kSaveVersion = 115;
inline constexpr int32_t kOldestSaveVersion = 66;
// First versions with a checksum, with the packed flag, with counted player blocks.
inline constexpr int32_t kSaveChecksumVersion = 108;
inline constexpr int32_t kSaveFlagVersion = 114;
inline constexpr int32_t kSavePlayerCountVersion = 115;
// Last version whose payload is stored raw without a flag.
inline constexpr int32_t kSaveLastRawVersion = 100;
// The largest payload a block may unpack to: far above any saved game, it
// keeps a damaged or hostile length from claiming the memory.
inline constexpr uint32_t kMaxSavePayload = 256u * 1024u * 1024u;

// The checksum of a payload: h = 0; per whole little-endian 32-bit word w:
// x = h ^ w, h = x * ((x & 0xFC) | 3). Trailing bytes are not covered.
uint32_t SaveChecksum(const void* data, size_t size);

// Reads one block from the source's position into the destination (sized to
// the payload, rewound, its data version set to the block's). False, the
// destination untouched, when the magic differs, the version lies outside
// lowest..highest, the packed data are damaged or too large, or the checksum
// differs; then `fault`, when given, says which.
bool ReadSaveBlock(CMemoryStream& destination, uint32_t magic, int32_t highest, int32_t lowest, CStream& source,
                   std::string* fault = nullptr);
// Writes the source's whole content as one block of a flagged version
// (kSaveFlagVersion or later): packed when the packed bytes decode back to
// the source with a fresh codec, else raw with flag 0.
void WriteSaveBlock(CStream& destination, uint32_t magic, int32_t version, CMemoryStream& source);
