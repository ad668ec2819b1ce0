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
// (every other byte below 0x20, 0x7F, '[' and ']'). A line that does not read
// is skipped; a later value of the same name replaces an earlier one.
//
// The store folder is $QV_SETTINGS_DIR when set (tests), else
// $XDG_CONFIG_HOME/quorvane, else ~/.config/quorvane. Files are replaced
// atomically: written to a temporary file beside them, then renamed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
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
    // Reads the text of a store file; lines that do not read are skipped.
    static CSettingsStore Parse(std::string_view text);
    std::string Serialize() const;

    // The store folder, or an empty path when no home can be found.
    static std::filesystem::path Folder();
    // The file of a root key in the store folder; empty when there is none.
    static std::filesystem::path FileOf(std::string_view rootName);

    // A missing file loads as an empty store; false only when it exists and cannot be read.
    bool Load(const std::filesystem::path& file);
    // Writes the whole store atomically, creating the folder; false on failure.
    bool Save(const std::filesystem::path& file) const;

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
    };
    const std::vector<SKey>& Keys() const { return keys; }

private:
    SKey* FindKey(std::string_view path);
    const SKey* FindKey(std::string_view path) const;

    std::vector<SKey> keys;
};

} // namespace platform
