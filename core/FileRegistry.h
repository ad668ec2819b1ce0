#pragma once

// Reader of registry files (*.reg): named sections of named, typed keys that
// hold game rules, tables and data descriptions. It reads either a file that
// it maps itself or an image the caller keeps alive (usually an archive
// entry). It only ever reads.
//
// Layout (little-endian, 16- and 32-bit fields unaligned):
//   0      u32 magic 0x45AB3EFB
//   4      u16 S, section count
//   6      S section slots: u16 next slot in the hash chain (0xFFFF ends it),
//                           i32 offset of the section record in the file
//   section record: u16 K, u16 L, L name bytes, K key slots: u16 next,
//                   i32 offset of the key record from the section record
//   key record:     u8 type, u16 N, N name bytes, the value
//   values: 0 i32 | 1 f32 | 2 u16 length + bytes |
//           0x80 u16 count + i32s | 0x81 u16 count + f32s |
//           0x82 u16 count + count strings (u16 length + bytes)
// Each table has one slot per item; a lookup starts at the slot of the name's
// hash (FileRegistryNameHash modulo the table size) and follows the chain.
//
// The image is outside input: every offset, count and length is checked
// before use and every chain walk is bounded by its table size, so a damaged
// image answers "not found" (the getters' defaults) and never reads outside
// itself. Opening refuses an image whose header or section table is cut
// short; any other damage is noted through Trace when the image is opened.

#include "core/AlignedArray.h"
#include "core/AsciiCase.h"
#include "core/MappedFile.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kRegistryFileMagic = 0x45AB3EFB;

// Stored types of registry keys.
enum class ERegistryType : uint8_t {
    Int = 0,
    Float = 1,
    String = 2,
    IntArray = 0x80,
    FloatArray = 0x81,
    StringArray = 0x82,
};

// The name hash of registry files: the sum of the name's bytes, 'A'..'Z'
// lower-cased, each taken as a signed byte, wrapping in 32 bits.
inline uint32_t FileRegistryNameHash(std::string_view name) {
    uint32_t sum = 0;
    for (char c : name) {
        c = LowerAscii(c);
        sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    }
    return sum;
}

// Registry names are equal when their lengths are and their bytes are, 'A'..'Z' folded.
inline bool FileRegistryNameEqual(std::string_view a, std::string_view b) {
    return EqualsNoCase(a, b);
}

class CFileRegistry {
public:
    CFileRegistry() = default;
    ~CFileRegistry();
    CFileRegistry(const CFileRegistry&) = delete;
    CFileRegistry& operator=(const CFileRegistry&) = delete;

    // Maps the file read-only (a game path); false when it cannot be opened
    // or is no registry file.
    bool Open(const std::string& path);
    // Reads an image the caller owns and keeps alive until Close.
    bool OpenMemory(std::span<const std::byte> image);
    void Close();
    bool IsOpen() const { return data.data() != nullptr; }
    // Why the last Open or OpenMemory refused the image, or the first damaged
    // record of an image it accepted; "" for a sound image.
    const std::string& GetProblem() const { return problem; }

    // The value of the key when its stored type answers the requested one,
    // else nullptr. An array request also accepts the matching scalar type and
    // then sets *scalar, so the caller reads one element. The whole value is
    // known to lie inside the image.
    const std::byte* FindData(std::string_view section, std::string_view key, ERegistryType type,
                              bool* scalar = nullptr) const;

    // The section names in slot order; answers 1.
    int GetSections(std::vector<std::string>& names) const;

    int32_t GetInt(std::string_view section, std::string_view key, int32_t def) const;
    float GetFloat(std::string_view section, std::string_view key, float def) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
    // Copies at most buffer.size() - 1 bytes of the value (or of the default)
    // and a terminator; answers the copied length.
    int32_t GetStringBuffer(std::string_view section, std::string_view key, std::span<char> buffer,
                            std::string_view def) const;

    // 1 and the values when the key holds an array of the type (or one value
    // of it); 0 and an emptied target otherwise.
    int GetIntArray(std::string_view section, std::string_view key, CAlignedArray<int32_t>& values) const;
    int GetFloatArray(std::string_view section, std::string_view key, CAlignedArray<float>& values) const;
    int GetStringArray(std::string_view section, std::string_view key, std::vector<std::string>& values) const;

private:
    bool IsValid(std::span<const std::byte> image, const std::string& source);

    bool memoryImage = false;
    CMappedFile file;
    std::span<const std::byte> data;
    std::string problem;
};
