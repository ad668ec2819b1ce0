#include "platform/FileSystem.h"

#include "core/AsciiCase.h"

#include <string>
#include <system_error>

namespace platform {

std::filesystem::path ResolveDataPath(std::string_view path) {
    std::string text(path);
    for (char& c : text)
        if (c == '\\')
            c = '/';

    std::filesystem::path input(text);
    std::filesystem::path result = input.root_path();
    bool exists = true;
    for (const auto& part : input.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (!exists || name == "..") {
            result /= part;
            continue;
        }
        std::error_code ec;
        const std::filesystem::path base = result.empty() ? std::filesystem::path(".") : result;
        if (std::filesystem::exists(base / part, ec)) {
            result /= part;
            continue;
        }
        std::filesystem::path match;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            if (EqualsNoCase(it->path().filename().string(), name)) {
                match = it->path().filename();
                break;
            }
        }
        if (match.empty()) {
            exists = false;
            result /= part;
        } else {
            result /= match;
        }
    }
    if (result.empty())
        result = ".";
    return result;
}

std::optional<uint64_t> FileSize(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return size;
}

} // namespace platform
