/*
 * Makes a uniquely named folder for each object, writes files below it and deletes the whole tree
 * when the object goes. The constructor claims a name by creating the folder, and the writers and
 * the destructor then work on that path. Failures to create, write or open are thrown, while those
 * of the clean-up are dropped.
 */
#include "tests/support/TempDir.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace {
std::filesystem::path TempRoot() {
    // A variable that is set but empty counts as unset.
    if (const char* root = std::getenv("QV_TEST_TMP"); root != nullptr && root[0] != '\0')
        return root;
    return std::filesystem::temp_directory_path();
}
} // namespace

CTempDir::CTempDir() {
    static std::atomic<int> counter{0};
    const auto root = TempRoot();
    std::filesystem::create_directories(root);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        auto candidate = root / ("qv-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // The result is false when the folder already exists, perhaps left by an earlier process
        // with the same id, and the next number is tried. The counter is shared by the whole
        // process and atomic, so objects made on different threads get different names.
        if (std::filesystem::create_directory(candidate)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder under " + root.string());
}

CTempDir::~CTempDir() {
    // With an error code remove_all reports failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::filesystem::path CTempDir::WriteFile(std::string_view name, std::span<const std::byte> content) const {
    auto target = path / std::filesystem::path(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::filesystem::path CTempDir::WriteFile(std::string_view name, std::string_view content) const {
    return WriteFile(name,
                     std::span<const std::byte>(reinterpret_cast<const std::byte*>(content.data()), content.size()));
}

std::vector<std::byte> ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    return out;
}
