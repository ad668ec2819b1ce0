#pragma once

// CFileBackedStream: the CStream over a file. Saved games, zone data, party
// files and link recordings read and write through it. It owns its file and
// closes it (writing out what is still buffered) on Close and destruction.
//
// Paths are the game's own (backslashes, compared without case); the platform
// layer maps them onto the file system. A stream without an open file reads
// nothing (zeros, `good` cleared) and drops what is written to it, so a
// caller that ignores a failed Open never touches memory it does not own.

#include "core/StdioFileBuffer.h"
#include "net/Stream.h"

#include <cstdint>
#include <string_view>

class CFileBackedStream : public CStream {
public:
    enum class EOpenMode {
        Read,        // an existing file, read only
        CreateWrite, // a new or emptied file, written (and read back) from its start
    };

    CFileBackedStream() = default;
    CFileBackedStream(const CFileBackedStream&) = delete;
    CFileBackedStream& operator=(const CFileBackedStream&) = delete;
    ~CFileBackedStream() override = default;

    // Closes what is open and opens the file; the answer also becomes `good`.
    bool Open(std::string_view path, EOpenMode mode);
    // Writes out what is buffered and closes the file; false when the file
    // reported a failure since it was opened (a short read or write, a failing
    // close), so a writer learns that its data did not all arrive. Nothing open answers true.
    bool Close();
    bool IsOpen() const { return file.IsOpen(); }

    // Clears `good` when fewer bytes came than were asked (the rest read as zeros).
    int32_t Read(void* destination, int32_t count) override;
    void Write(const void* source, int32_t count) override;
    // From the start of the file; a negative position seeks to the start.
    void Seek(int32_t position) override;
    int32_t GetLength() const override;
    int32_t GetPosition() const override;
    // Sets `good` and seeks to the start; the file keeps its content.
    void Clear() override;

private:
    CStdioFileBuffer file;
};
