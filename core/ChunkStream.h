#pragma once

// Chunk trees, the format of the map-object files.
//
// Every chunk is an 8-byte header (u32 identifier, u32 size of the whole chunk,
// header included, little-endian) followed by its payload: a value or further
// chunks. Field chunks written by the typed writers:
//
//   integer       size 12       i32
//   byte          size 9        u8
//   string        length + 8    the characters, no terminator
//   string list   sum + 8n + 12 u32 count n, then n chunks (the list's own id,
//                               size length + 8, the characters)
//   vector        size 20       f32 x, y, z
//   quaternion    size 24       f32 w, x, y, z
//   raw block     n + 8         n bytes
//   real          size 12       f32 (written through WriteInt)
//
// A CChunkStream is a context over a tree whose root (CChunkFile) owns the
// bytes. Writing, a context stands for the chunk it writes (BeginChunk ...
// EndChunk). Reading, it is a cursor over the chunks inside its enclosing
// context's chunk: NextChunk moves to the next one. Every byte read or written
// through a context is counted in it and in every enclosing context, so each
// context knows how much of its chunk lies behind it.
//
// Record classes derive from it and supply ReadField. Contexts are owned by
// their creators; the enclosing context must stay alive while the contexts it
// encloses read or write (a record kept after loading should be detached with
// SetParent(nullptr)).
// Reading never goes past the enclosing chunks or the file: a size below 8, a
// chunk that overruns its parent, a payload read beyond its chunk or a list
// count that cannot fit throws CFormatError naming the file and the offset.

#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CChunkFile;

class CChunkStream {
public:
    explicit CChunkStream(CChunkStream* enclosing = nullptr);
    virtual ~CChunkStream() = default;
    CChunkStream(const CChunkStream&) = delete;
    CChunkStream& operator=(const CChunkStream&) = delete;

    // Reads one field chunk of a record (the current chunk, header already
    // read). A chunk the hook leaves untouched is skipped by ReadChunks.
    virtual void ReadField(uint32_t chunkId);
    // The file of the tree: the enclosing context's; the root answers itself.
    virtual CChunkFile* GetFile();

    void SetParent(CChunkStream* enclosing) { parent = enclosing; }
    CChunkStream* GetParent() const { return parent; }
    uint32_t GetChunkId() const { return chunkId; }
    uint64_t GetUsed() const { return used; }
    uint64_t GetChunkSize() const { return chunkSize; }
    // True when nothing is left of the enclosing chunk (of the file, for a root).
    bool IsParentUsedUp();

    // Writing.
    void BeginChunk(uint32_t id);
    // Patches the chunk's size field with everything written into it.
    void EndChunk();
    void WriteInt(uint32_t id, int32_t value);
    void WriteByte(uint32_t id, uint8_t value);
    void WriteString(uint32_t id, std::string_view text);
    void WriteStringArray(uint32_t id, const std::vector<std::string>& array);
    void WriteVector(uint32_t id, const CVector3& vector);
    void WriteQuaternion(uint32_t id, const CQuaternion& quaternion);
    void WriteBytes(uint32_t id, std::span<const std::byte> data);
    // Writes the header of a field chunk of n payload bytes and counts all
    // n + 8 bytes; the caller writes exactly n bytes through CChunkFile::Write.
    void WriteChunkHeader(uint32_t id, uint32_t n);

    // Reading.
    // Skips what is left of the current chunk, then reads the next header.
    void NextChunk();
    // Skips the unread rest of the current chunk's payload; true when it skipped.
    bool SkipRest();
    // Reads a record: ReadField for every chunk until the enclosing chunk is
    // used up. An empty enclosing chunk gives a record without fields.
    void ReadChunks();

    int32_t ReadInt();
    float ReadFloat();
    uint8_t ReadByte();
    void ReadBytes(std::span<std::byte> out);
    CVector3 ReadVector();
    CQuaternion ReadQuaternion();
    // The rest of the payload as text, ending at its first zero byte.
    std::string ReadString();
    // The rest of the payload through the descrambler.
    std::string ReadScrambledString();
    // Empties the array, then reads the count and one string chunk per entry.
    void ReadStringArray(std::vector<std::string>& array);

protected:
    static constexpr uint64_t kNoSizeField = UINT64_MAX;

    // Counts n bytes in every enclosing context first, then in this one.
    void AddUsed(uint64_t n);

    uint32_t chunkId = 0;
    uint64_t used = 0;
    uint64_t chunkSize = 0;
    uint64_t sizeFieldPosition = kNoSizeField;
    CChunkStream* parent = nullptr;

private:
    CChunkFile& RequireFile();
    // Bytes left in this context's chunk and in every chunk around it.
    uint64_t RoomInChain();
    // Bytes left for a new chunk header and payload under the enclosing context.
    uint64_t RoomForChunk();
    // A view of the next n payload bytes of the current chunk, counted.
    std::span<const std::byte> TakePayload(uint64_t n, std::string_view what);
    [[noreturn]] void Fail(uint64_t offset, const std::string& problem);
    void WriteHeader(uint32_t id, uint64_t size);
};
