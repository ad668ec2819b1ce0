#pragma once

// Writer of registry files (*.reg), the format CFileRegistry reads. Tests use
// it to build their images; the demo data generator uses it to write game
// rules and tables. Sections and keys keep the order they were added in; the
// writer places every name so that it is reachable from the slot of its own
// hash (coalesced chaining: an item whose home slot is taken goes to a free
// slot at the end of its home slot's chain).
//
// Throws std::invalid_argument for what the format cannot hold: a duplicate
// name, more than 65535 sections or keys, or a name, text or array longer
// than 65535 bytes or entries.

#include "core/FileRegistry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class CRegistryFileWriter {
public:
    void AddSection(std::string_view section);
    void AddInt(std::string_view section, std::string_view key, int32_t value);
    void AddFloat(std::string_view section, std::string_view key, float value);
    void AddString(std::string_view section, std::string_view key, std::string_view value);
    void AddIntArray(std::string_view section, std::string_view key, const std::vector<int32_t>& values);
    void AddFloatArray(std::string_view section, std::string_view key, const std::vector<float>& values);
    void AddStringArray(std::string_view section, std::string_view key, const std::vector<std::string>& values);

    std::vector<std::byte> Build() const;
    // Builds the image and writes it to the file; throws std::runtime_error when it cannot.
    void WriteFile(const std::filesystem::path& path) const;

private:
    struct SKey {
        std::string name;
        uint8_t type = 0;
        std::vector<std::byte> value;
    };
    struct SSection {
        std::string name;
        std::vector<SKey> keys;
    };

    SSection& SectionFor(std::string_view name);
    void AddKey(std::string_view section, std::string_view key, ERegistryType type, std::vector<std::byte> value);

    std::vector<SSection> sections;
};
