#pragma once

// A whole existing file mapped into memory, for reading or for reading and
// writing. The mapped resource archive and the registry files read their data
// through it. The object owns its file handle and its view; it is not
// copyable, and Close (or the destructor) gives both back.
//
// A missing or unreadable file is not an error here: Open answers false and
// the caller decides. A file that cannot be sized, is larger than 2 GiB or
// cannot be mapped ends the program. An empty file opens with no view and
// size 0, since there is nothing to map.

#include <cstddef>
#include <cstdint>
#include <string>

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile();
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // `path` is a game path (backslashes, any letter case). A file held
    // before is closed first.
    bool Open(const std::string& path, bool writable);
    void Close();
    // Writes the view back and stamps the file's last-write time.
    void Flush();

    std::byte* View() const { return view; }
    uint32_t Size() const { return size; }

    // Files above this many bytes are refused.
    static constexpr uint64_t kMaxMappedSize = 2147483648ull;

private:
    int fileHandle = -1;
    std::byte* view = nullptr;
    uint32_t size = 0;
};
