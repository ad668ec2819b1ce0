#pragma once

// A cursor buffer that is a window onto a file: the storage holds the file's
// bytes from base on (except bytes written into it and not yet flushed), the
// data end stands for the file's end. Reads and writes inside the window are
// memory copies; passing its end flushes what was written and moves the window.
// Large transfers bypass the window. The actual file access is the concrete
// buffer's (ReadAt, WriteAt), so this class never touches a file itself.
//
// A short read or write sets the failed bit; bytes that could not be read come
// back as zeros. Window bytes beyond the file's end are zeros, never stale data
// of another part of the file.

#include "core/WriteBuffer.h"

class CFileBuffer : public CWriteBuffer {
public:
    static constexpr size_t kWindowSize = 1024;

    CFileBuffer() = default;
    ~CFileBuffer() override = default;

    void ReserveRead(size_t n) override;
    void ReserveWrite(size_t n) override;
    void Sync() override;
    size_t ReadOverflow(std::byte* destination, size_t n) override;
    size_t WriteOverflow(const std::byte* source, size_t n) override;
    void SetPosition(uint64_t offset) override { Seek(offset); }

    // Reads n bytes at a file offset; answers the bytes read.
    virtual size_t ReadAt(uint64_t offset, std::byte* destination, size_t n) = 0;
    // Writes n bytes at a file offset; answers the bytes written.
    virtual size_t WriteAt(uint64_t offset, const std::byte* source, size_t n) = 0;

    // Moves the position to a file offset; outside the window the window follows.
    void Seek(uint64_t offset);
    // Writes what was written into the window back to the file.
    void Flush();

protected:
    // Makes the window of `size` bytes over the file's start, the data end at `length`.
    void OpenWindow(uint64_t length);
    // Flushes and frees the window.
    void CloseWindow();
    // Flushes, then refills the window from the position on.
    void MoveWindowToPosition();
    // Grows the window to `size` bytes, keeping contents and offsets.
    void GrowWindow(size_t size);

private:
    std::vector<std::byte> window;
    // The furthest position reached in the window since the last flush, so that
    // moving back inside the window never drops written bytes on the flush.
    uint64_t windowHigh = 0;
};
