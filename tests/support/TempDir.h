#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>
#include <cstddef>
#include <span>

// A fresh folder for one test, removed with the object. Lives under
// $QV_TEST_TMP when set (the build tree), else the system's temporary folder.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    const std::filesystem::path& Path() const { return path; }
    std::filesystem::path operator/(std::string_view name) const { return path / std::filesystem::path(name); }

    // Writes a file (creating folders) and returns its path.
    std::filesystem::path WriteFile(std::string_view name, std::span<const std::byte> content) const;
    std::filesystem::path WriteFile(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path path;
};

std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path);
