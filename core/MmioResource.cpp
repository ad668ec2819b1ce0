/*
 * Reads one loose file in sequence from a position kept here: Open sets it to 0, Read advances it
 * by the bytes really read, and Seek replaces it.
 */
#include "core/MmioResource.h"

#include <cstddef>
#include <cstdint>

bool CMmioResource::Open(const std::string& name, uint32_t* size) {
    Close();
    platform::CRegularFile opened = platform::OpenRegularFile(platform::ResolveDataPath(name), false);
    // The size is reported in 32 bits, so a larger file is refused; the previous file is closed by
    // then.
    if (!opened.IsOpen() || opened.size > UINT32_MAX)
        return false;
    looseFile = std::move(opened);
    position = 0;
    if (size)
        *size = static_cast<uint32_t>(looseFile.size);
    return true;
}

int32_t CMmioResource::Read(void* buffer, int32_t count) {
    if (!IsOpen() || count < 0)
        return -1;
    // A short read at the end of the file is no failure: it gives what is there.
    const size_t got = looseFile.ReadAt(position, {static_cast<std::byte*>(buffer), static_cast<size_t>(count)});
    position += got;
    return static_cast<int32_t>(got);
}

int32_t CMmioResource::Seek(int32_t offset, int origin) {
    if (!IsOpen() || origin != 0 || offset < 0)
        return -1;
    // The offset is not compared with the file size.
    position = static_cast<uint64_t>(offset);
    return offset;
}

void CMmioResource::Close() {
    looseFile = platform::CRegularFile();
    position = 0;
}
