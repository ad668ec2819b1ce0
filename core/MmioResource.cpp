#include "core/MmioResource.h"

#include "platform/FileSystem.h"

#include <filesystem>

bool CMmioResource::Open(const std::string& name, uint32_t* size) {
    Close();
    const std::filesystem::path resolved = platform::ResolveDataPath(name);
    const auto fileSize = platform::FileSize(resolved);
    if (!fileSize || *fileSize > UINT32_MAX)
        return false;
    looseFile.open(resolved, std::ios::binary | std::ios::in);
    if (!looseFile.is_open()) {
        looseFile.clear();
        return false;
    }
    entryOffset = 1;
    if (size)
        *size = static_cast<uint32_t>(*fileSize);
    return true;
}

int32_t CMmioResource::Read(void* buffer, int32_t count) {
    if (!IsOpen() || count < 0)
        return -1;
    looseFile.read(static_cast<char*>(buffer), count);
    const std::streamsize got = looseFile.gcount();
    looseFile.clear(); // a short read at the end is no failure of the stream
    return static_cast<int32_t>(got);
}

int32_t CMmioResource::Seek(int32_t offset, int origin) {
    if (!IsOpen() || origin != 0 || offset < 0)
        return -1;
    looseFile.clear();
    looseFile.seekg(offset);
    if (!looseFile) {
        looseFile.clear();
        return -1;
    }
    return offset;
}

void CMmioResource::Close() {
    if (looseFile.is_open())
        looseFile.close();
    looseFile.clear();
    entryOffset = 0;
}
