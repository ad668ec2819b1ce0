#pragma once

// The reading path of streamed sounds: Open finds a loose file of the given
// name, then Read and Seek walk through it. The sound system's stream refill
// code uses it from its own thread; the object holds no lock, so each stream
// has its own object.
//
// Only loose files are reachable: nothing ever gives this reader an archive
// directory and an archive handle, so it keeps no archive side. Seek knows
// origin 0 (from the sound's start) only, the one origin the game uses. Only
// a regular file opens: a pipe or a device in a sound's place would block
// the stream thread or never end.

#include "core/ResourceDirectory.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CMmioResource : public CResourceDirectory {
public:
    CMmioResource() = default;
    ~CMmioResource() override = default;

    // Closes the file left open by the previous Open, then opens the loose
    // file `name` (a game path) for reading; its size goes to *size.
    bool Open(const std::string& name, uint32_t* size = nullptr);
    // Bytes read (short at the end of the file), or -1 when nothing is open.
    int32_t Read(void* buffer, int32_t count);
    // With origin 0, the new position from the sound's start; -1 when nothing
    // is open or for any other origin.
    int32_t Seek(int32_t offset, int origin);
    void Close();

    bool IsOpen() const { return looseFile.IsOpen(); }

private:
    platform::CRegularFile looseFile;
    uint64_t position = 0;
};
