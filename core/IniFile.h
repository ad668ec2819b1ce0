#pragma once

// Readers of text configuration files in the Windows profile format:
//
//   ; comment
//   [Section]
//   key = value
//   key2 = "quoted value"
//   entry without equals sign
//
// Sections and keys compare without case; keys and values lose the blanks
// around them; a value in matching quotes loses the quotes; the first of two
// equal sections or keys wins; lines before the first section belong to none.
//
// CIniDocument holds one parsed text and answers the profile questions;
// CIniFile remembers a path and reads the file anew for every question, as
// the system's profile functions do. A missing or unreadable file, anything
// that is not a regular file (a folder, a pipe, a device), or a file beyond
// kMaxFileSize reads as empty. Neither ever writes.

#include "core/AlignedArray.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
enum class EFileStatus;
}

class CIniDocument {
public:
    // Longest value GetString gives; longer values (and defaults) are cut.
    static constexpr size_t kMaxStringLength = 1023;
    // The section buffer of GetKeys: entries past it are not seen.
    static constexpr size_t kSectionBufferSize = 20480;

    // The largest file read: the game's profile files are a few kilobytes,
    // and a file far beyond that is no profile file but something put in
    // its place, which would otherwise be read whole into memory.
    static constexpr uint64_t kMaxFileSize = uint64_t{1} << 20;

    static CIniDocument Parse(std::string_view text);
    // Reads and parses the file at the game path; a file that cannot be
    // read (see EFileStatus) gives an empty document and the reason in *status.
    static CIniDocument ReadFile(const std::string& path, platform::EFileStatus* status = nullptr);

    // Empties the array, then appends the key of every entry of the section
    // (an entry without '=' whole); 0 when the section is missing or empty.
    int GetKeys(std::string_view section, std::vector<std::string>& keys) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
    // Appends the value's pieces between separators, each trimmed, empty ones
    // too; 0 (and nothing appended) for an empty or missing value.
    int GetList(std::string_view section, std::string_view key, std::vector<std::string>& list, char separator) const;
    // The comma-separated value as decimal integers; 0 and the target
    // unchanged for an empty or missing value.
    int GetNumbers(std::string_view section, std::string_view key, CAlignedArray<int32_t>& numbers) const;

private:
    struct SEntry {
        std::string key;
        std::string value; // as written, blanks trimmed
        bool hasValue = false;
    };
    struct SSection {
        std::string name;
        std::vector<SEntry> entries;
    };

    const SSection* FindSection(std::string_view name) const;

    std::vector<SSection> sections;
};

class CIniFile {
public:
    // Remembers a game path; answers 1.
    int SetFile(const std::string& path);
    const std::string& GetFile() const { return file; }

    int GetKeys(std::string_view section, std::vector<std::string>& keys) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
    int GetList(std::string_view section, std::string_view key, std::vector<std::string>& list, char separator) const;
    int GetNumbers(std::string_view section, std::string_view key, CAlignedArray<int32_t>& numbers) const;

private:
    CIniDocument Load() const;

    std::string file;
};

// The C library's atoi as the game relies on it: leading white space, an
// optional sign, decimal digits up to the first other character; no digits
// give 0, and a number beyond the 32-bit range gives the nearest limit.
int32_t ParseDecimalInt(std::string_view text);
