#include "models/AnimationDatabase.h"

// Layout (little-endian):
//   header, 44 bytes: +0 u32 (unused here), +4 u32 entry count n,
//   +8 24 bytes (unused here), +32 f32 first size factor, +36 f32 base size
//   factor, +40 f32 second size factor;
//   then n entries of 88 bytes: +0 name (20 bytes, zero-terminated unless
//   full), +20 u32 code, +24 (unused), +28 u32 probability in percent,
//   +32 u32 frame count, +36 (unused, 28 bytes), +64 u32 hit frame,
//   +68 (unused, 20 bytes).

#include "core/ByteReader.h"
#include "core/FormatError.h"

#include <algorithm>
#include <cstring>

CAnimationDatabase CAnimationDatabase::Parse(std::span<const std::byte> data, const std::string& source) {
    CByteReader reader(data, source);
    reader.Require(kHeaderSize, "the animation database header");
    CAnimationDatabase database;
    reader.Seek(4);
    const uint32_t count = reader.U32("the entry count");
    // The count comes from the file: check it against the bytes before
    // reserving anything for it.
    const uint64_t needed = uint64_t{count} * kEntrySize;
    if (needed > data.size() - kHeaderSize)
        reader.FailAt(4, "entry count " + std::to_string(count) + " needs " + std::to_string(needed) +
                             " bytes of entries, found " + std::to_string(data.size() - kHeaderSize));
    reader.Seek(32);
    database.firstFactor = reader.F32("the first size factor");
    database.baseFactor = reader.F32("the base size factor");
    database.secondFactor = reader.F32("the second size factor");

    database.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t start = kHeaderSize + size_t{i} * kEntrySize;
        SAnimationEntry& entry = database.entries[i];
        reader.Seek(start);
        const auto whole = reader.Take(kEntrySize, "an animation entry");
        std::memcpy(entry.record.data(), whole.data(), kEntrySize);
        reader.Seek(start);
        entry.name = reader.Text(SAnimationEntry::kNameSize, "the animation name");
        entry.code = reader.U32("the animation code");
        reader.Skip(4);
        entry.probability = reader.U32("the probability");
        entry.frameCount = reader.U32("the frame count");
        reader.Seek(start + 64);
        entry.hitFrame = reader.U32("the hit frame");
        entry.firstFactor = database.firstFactor;
        entry.baseFactor = database.baseFactor;
        entry.secondFactor = database.secondFactor;
    }
    return database;
}

bool CAnimationDatabase::CodeMatches(uint32_t entryCode, uint32_t wantedCode) {
    constexpr uint32_t kWeaponBits = 0x7FFFu;
    const uint32_t wantedWeapons = wantedCode & kWeaponBits;
    const bool weaponsFit =
        wantedWeapons != 0 ? (entryCode & wantedWeapons) == wantedWeapons : (entryCode & kWeaponBits) == 0;
    return weaponsFit && (entryCode & ~kWeaponBits) == (wantedCode & ~kWeaponBits);
}
