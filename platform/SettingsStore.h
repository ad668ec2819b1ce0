#pragma once

// The settings store that stands in for the Windows registry: one text file
// per root key ("HKEY_CURRENT_USER.settings") in the store folder, each
// holding keys (backslash paths below the root, compared without case) with
// typed values:
//
//   # comment
//   [Software\\Drumlek\\Quorvane\\Video]
//   "Width"=dword:00000320
//   "Player"="Anna \"the Bold\""
//   "Gamma"=hex:00,00,80,3f
//
// Key paths and names are quoted with the escapes \\ \" \n \r \t and \xHH
// (every other byte below 0x20, 0x7F, '[' and ']'). A later value of the same
// name replaces an earlier one. Comments are not kept.
//
// A line that does not read (a typo made by hand, a value of a damaged file)
// is never lost: the store keeps it as it stands, with its line number for the
// caller to report, and writes it back after the values of the key it was
// found under (before the first key when it came before any), so a value
// written later by the game never hides it and the user can still mend it.
//
// The store folder is $QV_SETTINGS_DIR when set (tests), else
// $XDG_CONFIG_HOME/quorvane, else ~/.config/quorvane. Files are replaced
// atomically: written to a temporary file beside them, then renamed, so a
// failed write keeps the previous file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace platform {

enum class ESettingsType : uint8_t { Text, Number, Binary };

struct SSettingsValue {
    std::string name;
    ESettingsType type = ESettingsType::Text;
    std::string text;
    uint32_t number = 0;
    std::array<uint8_t, 4> binary{};
};

class CSettingsStore {
public:
    // Reads the text of a store file; lines that do not read are kept (see above).
    static CSettingsStore Parse(std::string_view text);
    std::string Serialize() const;

    // The store folder, or an empty path when no home can be found.
    static std::filesystem::path Folder();
    // The file of a root key in the store folder; empty when there is none.
    static std::filesystem::path FileOf(std::string_view rootName);

    // A missing file loads as an empty store; false only when it exists and cannot be read.
    bool Load(const std::filesystem::path& file);
    // Writes the whole store atomically, creating the folder; false on failure,
    // with the reason in `failure` when given. The previous file stays on failure.
    bool Save(const std::filesystem::path& file, std::error_code* failure = nullptr) const;

    // How often this process read a store file and began writing one (tests
    // check that the settings go to disk once, not once per value).
    static uint64_t FileReadCount();
    static uint64_t FileWriteCount();

    bool HasKey(std::string_view path) const;
    void CreateKey(std::string_view path);
    const SSettingsValue* Find(std::string_view path, std::string_view name) const;
    // Stores the value under the key, creating the key; replaces a value of the same name.
    void Set(std::string_view path, const SSettingsValue& value);

    // Paths as stored: components joined by single backslashes, empty ones dropped.
    static std::string NormalizeKeyPath(std::string_view path);

    struct SKey {
        std::string path;
        std::vector<SSettingsValue> values;
        // Lines found under this key that did not read, as they stand.
        std::vector<std::string> keptLines;
    };
    const std::vector<SKey>& Keys() const { return keys; }

    // Line numbers (from 1) of the parsed text's lines that did not read.
    const std::vector<uint32_t>& UnreadLines() const { return unreadLines; }

private:
    SKey* FindKey(std::string_view path);
    const SKey* FindKey(std::string_view path) const;
    // The index of the key, added when missing.
    size_t AddKey(std::string_view path);
    void SetAt(size_t keyAt, SSettingsValue value);

    std::vector<SKey> keys;
    // Lines that did not read before the first key.
    std::vector<std::string> leadingLines;
    std::vector<uint32_t> unreadLines;
    // Lower-cased key path -> index in keys, and per key an open-addressing
    // table of its values (slots hold index + 1, 0 is free) hashed by the name
    // without case: a large file must cost neither a search nor an allocation per line.
    std::unordered_map<std::string, size_t> keyIndex;
    std::vector<std::vector<uint32_t>> valueSlots;

    // The index of the named value in the key's values, or -1.
    ptrdiff_t FindValueAt(size_t keyAt, std::string_view name) const;
};

} // namespace platform
