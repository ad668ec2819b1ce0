#pragma once

// CAnimationDatabase: a model's animation database (".adb"): per animation its
// name, its 32-bit code (weapon set, posture, rate class, situation), its
// probability, frame count and hit frame, and the three size factors that
// scale a unit's playback.
//
// Parsed once from the bytes of the archive entry into its own copy, so the
// entry may go away afterwards. Parse checks every size against the data and
// throws CFormatError naming the file when the data is cut short; nothing
// outside the data is ever read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct SAnimationEntry {
    static constexpr size_t kNameSize = 20;

    // Parts of the code.
    uint32_t WeaponBits() const { return code & 0x7FFFu; }
    uint32_t Posture() const { return (code >> 15) & 0x7u; }
    uint32_t RateClass() const { return (code >> 18) & 0xFu; }
    uint32_t Situation() const { return code >> 22; }

    std::string name;
    uint32_t code = 0;
    // Percent.
    uint32_t probability = 0;
    uint32_t frameCount = 0;
    uint32_t hitFrame = 0;
    // The database's three size factors, copied so that a record alone gives
    // the speed factor that scales its root motion (0, 0, 0 when made apart).
    float firstFactor = 0.0f;
    float baseFactor = 0.0f;
    float secondFactor = 0.0f;
    // The whole record as stored, for readers of the other fields.
    std::array<std::byte, 88> record{};
};

class CAnimationDatabase {
public:
    static constexpr size_t kHeaderSize = 44;
    static constexpr size_t kEntrySize = 88;

    // Throws CFormatError (source, offset, what is wrong) when the data is
    // shorter than the header or than the entries its count announces.
    static CAnimationDatabase Parse(std::span<const std::byte> data, const std::string& source);

    // Does an entry's code fit a wanted code? A wanted code with weapon bits
    // needs all of them in the entry; one without needs an entry without;
    // bits 15..31 must be equal either way.
    static bool CodeMatches(uint32_t entryCode, uint32_t wantedCode);

    uint32_t GetEntryCount() const { return static_cast<uint32_t>(entries.size()); }
    const SAnimationEntry* GetEntry(uint32_t index) const { return index < entries.size() ? &entries[index] : nullptr; }

    float firstFactor = 0.0f;
    float baseFactor = 0.0f;
    float secondFactor = 0.0f;
    std::vector<SAnimationEntry> entries;
};
