/*
 * Lets one process hold an exclusive lock on a file, and lets a later start ask that process to
 * raise its window. Acquire takes the lock and writes the process id into the file; a start that
 * gets Second can call SignalOwner, which reads the id back and sends SIGUSR1. The owner must have
 * run InstallRaiseHandler by then, since the signal's default action ends the process.
 */
#include "platform/SingleInstance.h"

#include "platform/SettingsStore.h"
#include "platform/Window.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {

namespace {

constexpr int kRaiseSignal = SIGUSR1;
// More digits than any process id can have.
constexpr size_t kMaxIdText = 16;

// Runs in signal context, so whatever is called from here must be async-signal-safe: no locks, no
// allocation.
void OnRaiseSignal(int) {
    RequestWindowRaise();
}

} // namespace

CSingleInstance::~CSingleInstance() {
    Release();
}

CSingleInstance::EResult CSingleInstance::Acquire(const std::filesystem::path& lockFile) {
    Release();
    file = lockFile;
    error.clear();
    if (file.empty()) {
        error = std::make_error_code(std::errc::no_such_file_or_directory);
        return EResult::Unknown;
    }
    std::error_code ec;
    if (file.has_parent_path())
        std::filesystem::create_directories(file.parent_path(), ec);
    // Close-on-exec matters for the lock too: flock belongs to the open file description, so a
    // program started with this descriptor would keep it held after we exit.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error.assign(errno, std::generic_category());
        return EResult::Unknown;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return EResult::Second;
        error.assign(code, std::generic_category());
        return EResult::Unknown;
    }
    descriptor = fd;
    const std::string id = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, id.data(), id.size(), 0) != static_cast<ssize_t>(id.size())) {
        // The lock still marks us as first; only the raise signal cannot find us.
    }
    return EResult::First;
}

void CSingleInstance::Release() {
    if (descriptor >= 0) {
        // The file stays: removing it here could race a starting instance's lock on it.
        ::flock(descriptor, LOCK_UN);
        ::close(descriptor);
        descriptor = -1;
    }
}

int32_t CSingleInstance::ReadOwnerId() const {
    if (file.empty())
        return 0;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[kMaxIdText + 1] = {};
    const ssize_t got = ::read(fd, text, kMaxIdText);
    ::close(fd);
    if (got <= 0)
        return 0;
    // Only a plain decimal number, optionally followed by a line end, is an id.
    int64_t id = 0;
    ssize_t i = 0;
    for (; i < got && text[i] >= '0' && text[i] <= '9'; ++i) {
        id = id * 10 + (text[i] - '0');
        // Checked after every digit, so the 64-bit id cannot overflow however many digits follow.
        if (id > INT32_MAX)
            return 0;
    }
    // "4321\n" stops at i = 4 on the line end and gives 4321; "43x" and a text without a leading
    // digit give 0.
    if (i == 0 || (i < got && text[i] != '\n'))
        return 0;
    return static_cast<int32_t>(id);
}

bool CSingleInstance::SignalOwner() const {
    const int32_t id = ReadOwnerId();
    // Never 0 or 1 (process groups, init) and never ourselves.
    if (id <= 1 || id == ::getpid())
        return false;
    // True means the signal was sent, not that a window has come up.
    return ::kill(static_cast<pid_t>(id), kRaiseSignal) == 0;
}

void CSingleInstance::InstallRaiseHandler() {
    struct sigaction action {};
    action.sa_handler = OnRaiseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(kRaiseSignal, &action, nullptr);
}

std::filesystem::path CSingleInstance::DefaultLockFile(const std::string& className) {
    const std::filesystem::path folder = CSettingsStore::Folder();
    if (folder.empty())
        return {};
    std::string name;
    // Other characters are dropped, so "My App/2" becomes "MyApp2.lock", and no slash can lead out
    // of the folder.
    for (char c : className)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            name += c;
    if (name.empty())
        name = "instance";
    return folder / (name + ".lock");
}

} // namespace platform
