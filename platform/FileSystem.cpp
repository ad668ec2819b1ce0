#include "platform/FileSystem.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes left before the test hook cuts one off; negative: the hook is off.
std::atomic<int> writesBeforeFailure{-1};

// True when this write is to be cut off.
bool WriteIsCutOff() {
    int left = writesBeforeFailure.load();
    while (left > 0 && !writesBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

bool WriteAll(int fd, std::span<const std::byte> content) {
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Makes a rename inside the folder durable; a folder that cannot be opened
// (or synced) only loses that guarantee, not the file.
void SyncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd);
    ::close(fd);
}

bool MatchFrom(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with one back-tracking point per '*'.
    size_t n = 0;
    size_t m = 0;
    size_t starMask = std::string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

} // namespace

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

bool FolderExists(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_directory(ResolveDataPath(path), ec);
}

bool CreateFolder(std::string_view path) {
    const std::filesystem::path folder = ResolveDataPath(path);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

bool RemoveFolder(std::string_view path) {
    const std::filesystem::path folder = ResolveDataPath(path);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return !ec && !std::filesystem::exists(folder, ec);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    return MatchFrom(name, mask);
}

std::vector<std::string> ListFiles(std::string_view folder, std::string_view mask) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(ResolveDataPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError))
            continue;
        std::string name = it->path().filename().string();
        if (MatchFrom(name, mask))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool RemoveFile(std::string_view path) {
    const std::filesystem::path file = ResolveDataPath(path);
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec))
        return false;
    std::filesystem::remove(file, ec);
    return !ec;
}

bool Rename(std::string_view from, std::string_view to) {
    std::error_code ec;
    std::filesystem::rename(ResolveDataPath(from), ResolveDataPath(to), ec);
    return !ec;
}

std::optional<std::vector<std::byte>> ReadWholeFile(std::string_view path) {
    const std::filesystem::path file = ResolveDataPath(path);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read in large pieces up to the end (a byte-by-byte stream iterator is
    // many times slower on files of megabytes).
    std::vector<std::byte> content;
    constexpr size_t kPiece = size_t{1} << 20;
    for (;;) {
        const size_t had = content.size();
        content.resize(had + kPiece);
        in.read(reinterpret_cast<char*>(content.data() + had), static_cast<std::streamsize>(kPiece));
        content.resize(had + static_cast<size_t>(in.gcount()));
        if (!in)
            break;
    }
    if (in.bad())
        return std::nullopt;
    return content;
}

bool WriteWholeFile(std::string_view path, std::span<const std::byte> content) {
    const std::filesystem::path target = ResolveDataPath(path);
    if (!target.has_filename())
        return false;
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary = target;
    temporary += ".part";

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written;
    if (WriteIsCutOff()) {
        (void)WriteAll(fd, content.first(content.size() / 2));
        written = false;
    } else {
        written = WriteAll(fd, content) && ::fsync(fd) == 0;
    }
    written = (::close(fd) == 0) && written;

    std::error_code ec;
    if (written) {
        std::filesystem::rename(temporary, target, ec);
        written = !ec;
    }
    if (!written) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    SyncFolder(folder);
    return true;
}

bool CopyFile(std::string_view from, std::string_view to) {
    const std::optional<std::vector<std::byte>> content = ReadWholeFile(from);
    return content && WriteWholeFile(to, *content);
}

void SetWriteFailureAfter(int writes) {
    writesBeforeFailure.store(writes < 0 ? -1 : writes);
}

} // namespace platform
