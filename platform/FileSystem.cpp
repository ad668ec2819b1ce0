/*
 * Finds, lists, reads and replaces files through std::filesystem and POSIX descriptors, and
 * reports failures in return values. Functions that take a file or folder path as a string_view
 * run it through ResolveDataPath, which accepts backslashes and names in the wrong case; those
 * that take a filesystem::path use it as given. Regular files are opened in OpenWithFlags, which
 * checks the type on the open descriptor. WriteWholeFile writes a temporary file and renames it
 * over the target, so readers find the old content or the new, not a mixture.
 */
#include "platform/FileSystem.h"

#include "core/AsciiCase.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes left before the test hook cuts one off; negative: the hook is off.
std::atomic<int> writesBeforeFailure{-1};

// True when this write is to be cut off.
bool WriteIsCutOff() {
    // With 2 set, two writes pass (2 to 1, 1 to 0); from then on the counter stays at 0 and
    // further writes are cut off until it is set again. A failed exchange reloads left, so
    // concurrent writers each take their own count.
    int left = writesBeforeFailure.load();
    while (left > 0 && !writesBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

// Repeats a read or write call (given the bytes done so far, it moves the
// next ones) until all n bytes are moved, the file ends or the call fails;
// an interrupted call is tried again. The bytes moved.
template <class FMove> size_t MoveAll(size_t n, FMove move) {
    size_t done = 0;
    while (done < n) {
        const ssize_t moved = move(done);
        if (moved < 0 && errno == EINTR)
            continue;
        // Zero means the end of the file, and a negative value a real error. Both end the loop, so
        // the caller learns of them only by a count below n.
        if (moved <= 0)
            break;
        done += static_cast<size_t>(moved);
    }
    return done;
}

bool WriteAll(int fd, std::span<const std::byte> content) {
    return MoveAll(content.size(), [&](size_t done) {
               return ::write(fd, content.data() + done, content.size() - done);
           }) == content.size();
}

// Told of every folder sync (tests); empty: nobody listens.
std::function<void(const std::filesystem::path&)> folderSyncObserver;

// Makes the renames and removals inside the folder durable; false when the
// folder cannot be opened or synced, which loses only that guarantee.
bool SyncFolderPath(const std::filesystem::path& folder) {
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path opened = folder.empty() ? std::filesystem::path(".") : folder;
    if (folderSyncObserver)
        folderSyncObserver(opened);
    const int fd = ::open(opened.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool MatchFrom(std::string_view name, std::string_view mask) {
    // Iterative wildcard match with one back-tracking point per '*'.
    size_t n = 0;
    size_t m = 0;
    size_t starMask = std::string_view::npos;
    size_t starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            // The star matches nothing at first; its place is kept so that it can take more later.
            starMask = m++;
            starName = n;
        } else if (m < mask.size() && (mask[m] == '?' || LowerAscii(mask[m]) == LowerAscii(name[n]))) {
            ++m;
            ++n;
        } else if (starMask != std::string_view::npos) {
            // Mismatch after a star: the star takes one more character and the rest of the mask
            // starts again. For "x.dat.dat" and "*.dat" the star grows until it holds "x.dat".
            // Going back to the latest star is enough, since an earlier one taking more could not
            // match anything further.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over match the empty rest. There is no special case for "*.*": it needs a dot in
    // the name, so "README" does not match.
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// The sorted names of the folder's entries that match the mask and that `keep` takes.
std::vector<std::string> ListEntries(std::string_view folder, std::string_view mask,
                                     bool (*keep)(const std::filesystem::directory_entry&, std::error_code&)) {
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that is missing or cannot be opened gives an empty list, and an error midway ends
    // the listing with the names found so far.
    for (std::filesystem::directory_iterator it(ResolveDataPath(folder), ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that an entry whose type cannot be read is skipped without ending
        // the loop.
        std::error_code typeError;
        if (!keep(*it, typeError))
            continue;
        std::string name = it->path().filename().string();
        if (MatchFrom(name, mask))
            names.push_back(std::move(name));
    }
    // Directory order is unspecified; sorting makes the result repeatable. The order is by bytes,
    // so "B.dat" comes before "a.dat".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// Builds the path part by part, taking the exact name if it exists and otherwise the first entry
// that equals it without regard to case. With "Data/maps" on disk, "data\MAPS" becomes
// "Data/maps". The path need not exist, so this also serves names about to be created.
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
        // Once a part is missing nothing below it can be looked up, so the rest is appended as
        // written. A ".." is kept rather than folded, because after a symbolic link it leads to
        // the parent of the link's target.
        if (!exists || name == "..") {
            result /= part;
            continue;
        }
        std::error_code ec;
        // A relative path starts with an empty result, and its first part is looked up in the
        // current folder.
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
    // An empty path, or one made only of "." parts, means the current folder.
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
    // The check decides, not the error code, so a folder that already existed counts as success.
    return std::filesystem::is_directory(folder, ec);
}

bool RemoveFolder(std::string_view path) {
    const std::filesystem::path folder = ResolveDataPath(path);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    // A folder that was never there also gives true, as removing nothing is no error.
    return !ec && !std::filesystem::exists(folder, ec);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    return MatchFrom(name, mask);
}

std::vector<std::string> ListFiles(std::string_view folder, std::string_view mask) {
    return ListEntries(folder, mask, [](const std::filesystem::directory_entry& entry, std::error_code& ec) {
        return entry.is_regular_file(ec);
    });
}

std::vector<std::string> ListFolders(std::string_view folder, std::string_view mask) {
    return ListEntries(folder, mask, [](const std::filesystem::directory_entry& entry, std::error_code& ec) {
        // A link to a folder is left out, since is_directory alone would follow it.
        return entry.is_directory(ec) && !entry.is_symlink(ec);
    });
}

bool SyncFolder(std::string_view path) {
    return SyncFolderPath(ResolveDataPath(path));
}

void SetFolderSyncObserver(std::function<void(const std::filesystem::path&)> observer) {
    folderSyncObserver = std::move(observer);
}

bool RemoveFile(std::string_view path) {
    const std::filesystem::path file = ResolveDataPath(path);
    std::error_code ec;
    // Without this check, remove would delete an empty folder as well.
    if (std::filesystem::is_directory(file, ec))
        return false;
    std::filesystem::remove(file, ec);
    // A file that does not exist is not an error, so the answer is true whenever nothing failed.
    return !ec;
}

bool Rename(std::string_view from, std::string_view to) {
    std::error_code ec;
    // An existing file at the target is replaced. Both paths must lie on the same file system, as
    // rename does not copy.
    std::filesystem::rename(ResolveDataPath(from), ResolveDataPath(to), ec);
    return !ec;
}

const char* DescribeFileStatus(EFileStatus status) {
    switch (status) {
    case EFileStatus::Ok:
        return "was read";
    case EFileStatus::Missing:
        return "is missing or cannot be opened";
    case EFileStatus::NotRegular:
        return "is not a regular file";
    case EFileStatus::TooLarge:
        return "is too large";
    case EFileStatus::ReadFailed:
        return "cannot be read";
    }
    return "cannot be read";
}

CRegularFile::~CRegularFile() {
    if (handle >= 0)
        ::close(handle);
}

// The descriptor has one owner: the source is left with -1, so its destructor does not close what
// moved here.
CRegularFile::CRegularFile(CRegularFile&& other) noexcept
    : status(other.status), size(other.size), handle(std::exchange(other.handle, -1)) {}

CRegularFile& CRegularFile::operator=(CRegularFile&& other) noexcept {
    if (this != &other) {
        if (handle >= 0)
            ::close(handle);
        handle = std::exchange(other.handle, -1);
        status = other.status;
        size = other.size;
    }
    return *this;
}

// Gives the descriptor up without closing it; from here on the caller has to close it.
int CRegularFile::Release() {
    return std::exchange(handle, -1);
}

// pread leaves the descriptor's file position alone. A result shorter than the span means the end
// of the file or an error, and the count does not tell which.
size_t CRegularFile::ReadAt(uint64_t offset, std::span<std::byte> into) const {
    return MoveAll(into.size(), [&](size_t done) {
        return ::pread(handle, into.data() + done, into.size() - done, static_cast<off_t>(offset + uint64_t{done}));
    });
}

// Writing past the end makes the file longer, but size keeps the value measured at opening.
bool CRegularFile::WriteAt(uint64_t offset, std::span<const std::byte> bytes) const {
    return MoveAll(bytes.size(), [&](size_t done) {
               return ::pwrite(handle, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + uint64_t{done}));
           }) == bytes.size();
}

CRegularFile OpenWithFlags(const std::filesystem::path& path, int flags) {
    CRegularFile file;
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging on a pipe whose other end nobody has opened. The
        // mode 0644 matters only when the flags include O_CREAT.
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A folder opened for writing, or a pipe without a reader opened
        // non-blocking for writing, is refused by the open itself.
        const int error = errno;
        std::error_code ec;
        const bool exists = std::filesystem::exists(path, ec);
        // Whatever remains is Missing, including a regular file that exists but may not be opened.
        file.status = (error == EISDIR || error == ENXIO || (exists && !std::filesystem::is_regular_file(path, ec)))
                          ? EFileStatus::NotRegular
                          : EFileStatus::Missing;
        return file;
    }
    struct stat info {};
    // Asking the descriptor, not the path, describes the very file that was opened, even if the
    // name has been given to another since.
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        file.status = EFileStatus::ReadFailed;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        file.status = EFileStatus::NotRegular;
        return file;
    }
    // Reads of a regular file never wait anyway; the flag goes so that the
    // descriptor behaves as any other for whoever takes it.
    const int statusFlags = ::fcntl(fd, F_GETFL);
    if (statusFlags != -1)
        (void)::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    file.handle = fd;
    file.status = EFileStatus::Ok;
    file.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
    return file;
}

CRegularFile OpenRegularFile(const std::filesystem::path& path, bool writable) {
    return OpenWithFlags(path, writable ? O_RDWR : O_RDONLY);
}

std::FILE* OpenRegularStream(const std::filesystem::path& path, const char* mode, EFileStatus* status) {
    const std::string_view text = mode != nullptr ? mode : "";
    const bool update = text.find('+') != std::string_view::npos;
    int flags;
    // Translates the fopen mode into open flags: "rb" gives O_RDONLY, "r+b" O_RDWR, and "wb"
    // O_WRONLY with create and truncate. Another first letter, an empty mode or null is refused
    // before anything is opened.
    switch (text.empty() ? '\0' : text.front()) {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        if (status != nullptr)
            *status = EFileStatus::Missing;
        return nullptr;
    }
    CRegularFile file = OpenWithFlags(path, flags);
    if (status != nullptr)
        *status = file.status;
    if (!file.IsOpen())
        return nullptr;
    // If this fails, file still owns the descriptor and closes it on return.
    std::FILE* stream = ::fdopen(file.Handle(), mode);
    if (stream == nullptr) {
        if (status != nullptr)
            *status = EFileStatus::Missing;
        return nullptr;
    }
    file.Release(); // the stream owns the descriptor now
    return stream;
}

SFileContent ReadRegularFile(const std::filesystem::path& path, uint64_t maxSize) {
    SFileContent content;
    CRegularFile file = OpenRegularFile(path, false);
    content.status = file.status;
    content.size = file.size;
    if (!file.IsOpen())
        return content;
    // Refused before the buffer is allocated, so a huge file costs no memory.
    if (file.size > maxSize) {
        content.status = EFileStatus::TooLarge;
        return content;
    }
    // The size is the one measured on the open file; a file that grows while
    // it is read still stops at the cap.
    std::vector<std::byte>& bytes = content.bytes;
    bytes.resize(static_cast<size_t>(file.size));
    size_t done = 0;
    for (;;) {
        // A full buffer does not prove the end of the file. With a large enough cap, a 1000-byte
        // file fills its buffer, which grows by 65536 to 66536; the next read returns 0 and the
        // buffer is cut back to 1000. Files that report size 0 yet have content are read in the
        // same way.
        if (done == bytes.size()) {
            // The buffer may not grow beyond the cap, so a single extra byte is read to tell a
            // file that ends here from a longer one.
            if (bytes.size() >= maxSize) {
                // Exactly at the cap: anything beyond it is refused.
                std::byte probe;
                ssize_t more;
                do {
                    more = ::read(file.Handle(), &probe, 1);
                } while (more < 0 && errno == EINTR);
                if (more > 0) {
                    content.status = EFileStatus::TooLarge;
                    content.bytes.clear();
                    return content;
                }
                if (more < 0) {
                    content.status = EFileStatus::ReadFailed;
                    content.bytes.clear();
                    return content;
                }
                break;
            }
            bytes.resize(static_cast<size_t>(std::min<uint64_t>(maxSize, bytes.size() + (size_t{1} << 16))));
        }
        const ssize_t n = ::read(file.Handle(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            content.status = EFileStatus::ReadFailed;
            content.bytes.clear();
            return content;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    bytes.resize(done);
    content.status = EFileStatus::Ok;
    return content;
}

std::optional<std::vector<std::byte>> ReadWholeFile(std::string_view path) {
    SFileContent content = ReadRegularFile(ResolveDataPath(path));
    if (content.status != EFileStatus::Ok)
        return std::nullopt;
    // An empty file gives an empty vector; nullopt is kept for failure.
    return std::move(content.bytes);
}

bool WriteWholeFile(std::string_view path, std::span<const std::byte> content) {
    const std::filesystem::path target = ResolveDataPath(path);
    if (!target.has_filename())
        return false;
    const std::filesystem::path folder = target.parent_path();
    std::filesystem::path temporary = target;
    // The temporary file lies beside the target, hence normally on the same file system, where
    // rename swaps the name in one step.
    temporary += ".part";

    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written;
    // The test hook writes only the first half, 5 of 10 bytes, and then takes the ordinary failure
    // path.
    if (WriteIsCutOff()) {
        (void)WriteAll(fd, content.first(content.size() / 2));
        written = false;
    } else {
        // The content must reach the disk before the rename; otherwise a crash could leave the
        // target's name on an incomplete file.
        written = WriteAll(fd, content) && ::fsync(fd) == 0;
    }
    // close stands first so that it runs even after a failed write; its own error also counts as a
    // failure.
    written = (::close(fd) == 0) && written;

    std::error_code ec;
    if (written) {
        std::filesystem::rename(temporary, target, ec);
        written = !ec;
    }
    // Up to here the target has not been touched, so on failure it keeps its old content and only
    // the temporary file goes.
    if (!written) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    (void)SyncFolderPath(folder);
    // A failed folder sync does not change the answer: the new content is already in place, and
    // only its survival of a crash is less certain.
    return true;
}

bool CopyFile(std::string_view from, std::string_view to) {
    const std::optional<std::vector<std::byte>> content = ReadWholeFile(from);
    // The whole source is held in memory, and the target is replaced as in WriteWholeFile. The
    // test is on the optional, not on its size, so an empty file is copied too. Permissions are
    // not carried over.
    return content && WriteWholeFile(to, *content);
}

void SetWriteFailureAfter(int writes) {
    // 0 cuts off the very next WriteWholeFile; a negative number turns the hook off.
    writesBeforeFailure.store(writes < 0 ? -1 : writes);
}

} // namespace platform
