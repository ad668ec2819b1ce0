/*
 * Adapts a buffered file to the signed 32-bit stream interface, widening counts and positions on
 * the way in and clamping them on the way out. Open sets `good` to its result, a short read clears
 * it, and a failed write leaves it alone, so a writer has to look at Close's answer.
 */
#include "net/FileBackedStream.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A length of 3000000000 comes back as 2147483647; a plain cast would make it negative.
int32_t ClampToInt32(uint64_t value) {
    return static_cast<int32_t>(std::min<uint64_t>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

bool CFileBackedStream::Open(std::string_view path, EOpenMode mode) {
    Close();
    const bool reading = mode == EOpenMode::Read;
    const bool opened = file.Open(platform::ResolveDataPath(path), reading ? "rb" : "w+b",
                                  reading ? CWriteBuffer::FlagRead : CWriteBuffer::FlagRead | CWriteBuffer::FlagWrite);
    good = opened ? 1 : 0;
    return opened;
}

bool CFileBackedStream::Close() {
    if (!file.IsOpen())
        return true;
    file.Close();
    // Asked after the close, since writing out the last buffered bytes can fail too.
    return !file.Failed();
}

int32_t CFileBackedStream::Read(void* destination, int32_t count) {
    if (count <= 0)
        return 0;
    if (!file.IsOpen()) {
        std::memset(destination, 0, static_cast<size_t>(count));
        good = 0;
        return 0;
    }
    const size_t got = file.Read(destination, static_cast<size_t>(count));
    if (got < static_cast<size_t>(count))
        good = 0;
    return static_cast<int32_t>(got);
}

void CFileBackedStream::Write(const void* source, int32_t count) {
    if (count <= 0 || !file.IsOpen())
        return;
    file.Write(source, static_cast<size_t>(count));
}

void CFileBackedStream::Seek(int32_t position) {
    if (file.IsOpen())
        file.Seek(static_cast<uint64_t>(std::max(position, 0)));
}

int32_t CFileBackedStream::GetLength() const {
    // With a data end of 100 and a position of 120 the length is 120.
    return ClampToInt32(std::max(file.GetDataEnd(), file.GetPosition()));
}

int32_t CFileBackedStream::GetPosition() const {
    return ClampToInt32(file.GetPosition());
}

void CFileBackedStream::Clear() {
    good = 1;
    Seek(0);
}
