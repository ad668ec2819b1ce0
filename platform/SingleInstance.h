#pragma once

// CSingleInstance: makes sure only one copy of the game runs for a user.
//
// The first instance holds an exclusive lock on a lock file in the settings
// folder and writes its process id into it. A second instance finds the lock
// taken, asks the first to come to the front (a signal that the first turns
// into a raise of its window) and is expected to exit. The lock goes with the
// process, so a file left behind by a crashed run, with a dead id in it, is not
// another instance. The object keeps the lock until it is destroyed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

class CSingleInstance {
public:
    enum class EResult {
        First,  // we hold the lock
        Second, // another instance holds it
        Unknown // the lock file cannot be used; the caller runs as if first
    };

    CSingleInstance() = default;
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Creates the folder when needed, opens the file and tries the lock.
    // After Unknown, GetError says why (an empty lock file name gives
    // no_such_file_or_directory).
    EResult Acquire(const std::filesystem::path& lockFile);
    const std::error_code& GetError() const { return error; }
    const std::filesystem::path& GetFile() const { return file; }
    void Release();

    // The process id the first instance wrote, or 0 when the file holds none.
    int32_t ReadOwnerId() const;
    // Asks the first instance to raise its window; false when there is no
    // valid live id to signal.
    bool SignalOwner() const;

    // Turns the raise signal into RequestWindowRaise for this process.
    static void InstallRaiseHandler();

    // The lock file for a window class name in the settings folder; empty without one.
    static std::filesystem::path DefaultLockFile(const std::string& className);

private:
    int descriptor = -1;
    std::filesystem::path file;
    std::error_code error;
};

} // namespace platform
