/*
 * Keeps one stretch of a file in memory and moves it when the cursor leaves it. Writes into the
 * window only raise FlagWritten; Flush later stores the bytes from base on, so it has to run
 * before base changes or the storage is refilled. OpenWindow comes first, and CloseWindow flushes
 * before it frees the storage.
 */
#include "core/FileBuffer.h"

#include <algorithm>
#include <cstring>

void CFileBuffer::OpenWindow(uint64_t length) {
    window.assign(kWindowSize, std::byte{0});
    start = window.data();
    storageSize = window.size();
    base = 0;
    position = 0;
    windowHigh = 0;
    dataEnd = length;
    const size_t fill = static_cast<size_t>(std::min<uint64_t>(storageSize, length));
    if (ReadAt(0, start, fill) != fill)
        flags |= FlagFailed;
}

void CFileBuffer::CloseWindow() {
    Flush();
    window.clear();
    window.shrink_to_fit();
    start = nullptr;
    storageSize = 0;
}

void CFileBuffer::Flush() {
    if (!(flags & FlagWritten))
        return;
    flags &= ~uint32_t{FlagWritten};
    // With base 1000, writing up to 1300 and seeking back to 1100 still stores 300 bytes, because
    // windowHigh remembers 1300.
    const uint64_t end = std::max(position, windowHigh);
    const size_t count = end > base ? static_cast<size_t>(std::min<uint64_t>(end - base, storageSize)) : 0;
    if (count != 0 && WriteAt(base, start, count) != count)
        flags |= FlagFailed;
    dataEnd = std::max({dataEnd, position, base + count});
    windowHigh = position;
}

void CFileBuffer::MoveWindowToPosition() {
    Flush();
    base = position;
    windowHigh = position;
    const size_t fill =
        position < dataEnd ? static_cast<size_t>(std::min<uint64_t>(storageSize, dataEnd - position)) : 0;
    size_t got = fill != 0 ? ReadAt(base, start, fill) : 0;
    if (got != fill) {
        flags |= FlagFailed;
        got = std::min(got, fill);
    }
    if (got < storageSize)
        std::memset(start + got, 0, storageSize - got);
}

void CFileBuffer::GrowWindow(size_t size) {
    if (size <= window.size())
        return;
    window.resize(size, std::byte{0});
    // Resizing may move the storage, so start has to be taken again.
    start = window.data();
    storageSize = window.size();
}

void CFileBuffer::ReserveRead(size_t n) {
    if (storageSize < n)
        GrowWindow(n + kWindowSize);
    MoveWindowToPosition();
}

void CFileBuffer::ReserveWrite(size_t n) {
    // The room is counted from the position, which need not be the window's start.
    const uint64_t used = position > base ? position - base : 0;
    if (n + kWindowSize >= storageSize || used + n > storageSize)
        GrowWindow(static_cast<size_t>(std::max<uint64_t>(n + kWindowSize, used + n)));
}

void CFileBuffer::Sync() {
    if (position != base)
        MoveWindowToPosition();
}

void CFileBuffer::Seek(uint64_t offset) {
    UpdateLimit();
    // Records how far the cursor got before it moves back; Flush would otherwise cut off the bytes
    // behind the new position.
    windowHigh = std::max(windowHigh, position);
    if (offset >= base && offset - base < storageSize) {
        position = offset;
        return;
    }
    // Must run while position is still the old one, since Flush works out the written range from
    // it.
    Flush();
    position = offset;
    MoveWindowToPosition();
}

size_t CFileBuffer::ReadOverflow(std::byte* destination, size_t n) {
    if (n > storageSize) {
        // The direct read goes to the file, so bytes still waiting in the window have to be there
        // first.
        Flush();
        size_t got = ReadAt(position, destination, n);
        if (got != n) {
            flags |= FlagFailed;
            got = std::min(got, n);
            std::memset(destination + got, 0, n - got);
        }
        position += n;
        MoveWindowToPosition();
        return got;
    }
    MoveWindowToPosition();
    if (position + n > dataEnd)
        return ReadPastEnd(destination, n);
    if (n != 0)
        std::memcpy(destination, start, n);
    position += n;
    return n;
}

size_t CFileBuffer::WriteOverflow(const std::byte* source, size_t n) {
    if (n > storageSize) {
        Flush();
        size_t put = WriteAt(position, source, n);
        if (put != n) {
            flags |= FlagFailed;
            put = std::min(put, n);
        }
        position += n;
        dataEnd = std::max(dataEnd, position);
        // The direct write went past the window, so it is refilled at the new position.
        MoveWindowToPosition();
        return put;
    }
    MoveWindowToPosition();
    if (n != 0)
        std::memcpy(start, source, n);
    position += n;
    // Set after the move, whose flush clears the flag.
    flags |= FlagWritten;
    return n;
}
