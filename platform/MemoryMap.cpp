/*
 * Passes file opening, sizing, mapping, flushing and closing straight to the system and keeps no
 * state between calls. The caller therefore carries the handle, the view address and the mapped
 * size, and hands that same size back when advising, flushing or unmapping.
 */
#include "platform/MemoryMap.h"

#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenExistingFile(const std::filesystem::path& path, bool writable) {
    // Through the one opener of game files: never waits on a pipe or device,
    // and keeps regular files only.
    return OpenRegularFile(path, writable).Release();
}

std::optional<uint64_t> FileHandleSize(int handle) {
    struct stat info {};
    if (handle < 0 || ::fstat(handle, &info) != 0 || info.st_size < 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

void* MapFileView(int handle, uint64_t size, bool writable, int& errorCode) {
    errorCode = 0;
    const int protection = writable ? (PROT_READ | PROT_WRITE) : PROT_READ;
    void* view = ::mmap(nullptr, static_cast<size_t>(size), protection, MAP_SHARED, handle, 0);
    // mmap reports failure as MAP_FAILED, which is not null, so it is turned into nullptr here. A
    // size of 0 also ends up here, with EINVAL.
    if (view == MAP_FAILED) {
        errorCode = errno;
        return nullptr;
    }
    return view;
}

void AdviseRandomAccess(void* view, uint64_t size) {
    if (view != nullptr)
        ::madvise(view, static_cast<size_t>(size), MADV_RANDOM);
}

void UnmapFileView(void* view, uint64_t size) {
    if (view != nullptr)
        ::munmap(view, static_cast<size_t>(size));
}

bool FlushFileView(void* view, uint64_t size) {
    if (view == nullptr)
        return false;
    return ::msync(view, static_cast<size_t>(size), MS_SYNC) == 0;
}

bool TouchLastWriteTime(int handle) {
    if (handle < 0)
        return false;
    // The first entry is the access time, the second the modification time; the UTIME_ values
    // stand in the nanosecond field.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::futimens(handle, times) == 0;
}

void CloseFileHandle(int handle) {
    if (handle >= 0)
        ::close(handle);
}

} // namespace platform
