/*
 * Supplies the file window with its storage: Open measures the file and starts the window, and
 * ReadAt and WriteAt move bytes at absolute offsets.
 */
#include "core/StdioFileBuffer.h"

#include "platform/FileSystem.h"

#include <climits>

CStdioFileBuffer::~CStdioFileBuffer() {
    Close();
}

bool CStdioFileBuffer::Open(const std::filesystem::path& path, const char* mode, uint32_t openFlags) {
    Close();
    // Assigned after Close, which may set the failed bit for the previous file.
    flags = openFlags;
    // Only a regular file: a pipe or device in its place would block the
    // open or never end a read.
    file = platform::OpenRegularStream(path, mode);
    if (file == nullptr) {
        flags |= FlagFailed;
        return false;
    }
    uint64_t length = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long end = std::ftell(file);
        if (end > 0)
            length = static_cast<uint64_t>(end);
    } else {
        flags |= FlagFailed;
    }
    OpenWindow(length);
    return true;
}

void CStdioFileBuffer::Close() {
    if (file == nullptr)
        return;
    // The window goes first, because its flush needs the stream that WriteAt uses.
    CloseWindow();
    if (std::fclose(file) != 0)
        flags |= FlagFailed;
    file = nullptr;
}

size_t CStdioFileBuffer::ReadAt(uint64_t offset, std::byte* destination, size_t n) {
    // fseek takes a long, so larger offsets cannot be expressed. Seeking on each call also meets
    // C's rule for switching between reading and writing.
    if (file == nullptr || offset > static_cast<uint64_t>(LONG_MAX))
        return 0;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return n != 0 ? std::fread(destination, 1, n, file) : 0;
}

size_t CStdioFileBuffer::WriteAt(uint64_t offset, const std::byte* source, size_t n) {
    if (file == nullptr || offset > static_cast<uint64_t>(LONG_MAX))
        return 0;
    if (std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return n != 0 ? std::fwrite(source, 1, n, file) : 0;
}
