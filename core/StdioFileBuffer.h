#pragma once

// A file window reached through the C library's stream functions: the save
// code reads and writes its files through one. Owns the open file and closes
// it (after flushing the window) on Close or destruction.

#include "core/FileBuffer.h"

#include <cstdio>
#include <filesystem>

class CStdioFileBuffer : public CFileBuffer {
public:
    CStdioFileBuffer() = default;
    ~CStdioFileBuffer() override;

    // Closes what is open, takes the flags as given, opens the file in the
    // C library's mode (e.g. "rb") and loads the first window. False (and the
    // failed bit) when the file cannot be opened.
    bool Open(const std::filesystem::path& path, const char* mode, uint32_t openFlags);
    // Flushes the window and closes the file; a failing close sets the failed bit.
    void Close();
    bool IsOpen() const { return file != nullptr; }

    size_t ReadAt(uint64_t offset, std::byte* destination, size_t n) override;
    size_t WriteAt(uint64_t offset, const std::byte* source, size_t n) override;

private:
    std::FILE* file = nullptr;
};
