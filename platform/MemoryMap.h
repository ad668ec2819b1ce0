#pragma once

// Thin wrappers over the system's file handles and memory mapping, for the
// memory-mapped file of the core. They report failures by answer and error
// code only; deciding what is fatal is the caller's business.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

inline constexpr int kInvalidFileHandle = -1;

// Opens an existing file for reading (and writing when asked); the handle or
// kInvalidFileHandle. Never creates a file.
int OpenExistingFile(const std::filesystem::path& path, bool writable);

// The size of an open file in bytes, or nothing when the system cannot tell.
std::optional<uint64_t> FileHandleSize(int handle);

// Maps `size` bytes of the file from its start, shared with the file so that
// writes reach it. Answers the address, or nullptr and the system's error code.
void* MapFileView(int handle, uint64_t size, bool writable, int& errorCode);

// Tells the system the view will be read in no particular order.
void AdviseRandomAccess(void* view, uint64_t size);

void UnmapFileView(void* view, uint64_t size);

// Writes the changed pages of the view back to the file; false on failure.
bool FlushFileView(void* view, uint64_t size);

// Sets the file's last-write time to now; its last-access time stays.
bool TouchLastWriteTime(int handle);

void CloseFileHandle(int handle);

} // namespace platform
