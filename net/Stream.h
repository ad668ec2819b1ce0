#pragma once

// The byte-stream interface through which every saved and sent byte passes.
// Concrete forms: CMemoryStream (net/MemoryStream.h) and the file-backed
// stream of the links. A read past the end delivers zeros and clears `good`.
// `dataVersion` is the version of the data being read: 2000000000 (the
// current format, newer than every versioned field) until a header says
// otherwise. `direction` is 1 while a whole-stream operation reads the stream
// from its start, 0 while one fills it.
//
// The framing members below use only the virtual operations, so they work on
// every stream. The readers among them take damaged input: a length that
// promises more than the stream holds fails before anything is allocated.

#include <cstdint>
#include <string>

class CStream {
public:
    static constexpr int32_t kCurrentVersion = 2000000000;

    CStream() = default;
    CStream(const CStream&) = default;
    CStream& operator=(const CStream&) = default;
    virtual ~CStream() = default;

    // Returns the number of bytes delivered; missing bytes read as zeros.
    virtual int32_t Read(void* destination, int32_t count) = 0;
    virtual void Write(const void* source, int32_t count) = 0;
    virtual void Seek(int32_t position) = 0;
    virtual int32_t GetLength() const = 0;
    virtual int32_t GetPosition() const = 0;
    virtual void Clear() = 0;
    // Generic copy of the source's whole content to this stream's position.
    virtual void CopyFrom(CStream& source);

    // Bytes up to, not including, the first zero byte (or the end).
    static std::string ReadString(CStream& stream);

    // At most max - 1 characters and a terminator into buffer; a max below 1 reads and writes nothing.
    void ReadCString(char* buffer, int32_t max);

    // Sections: u32 id, u32 length counting the 8 header bytes, body. The body
    // goes into the target, rewound; a short header, a length below 8 or one
    // past the end fails with the target left empty.
    bool ReadSection(int32_t& id, CStream& target);
    // Reads sections from the start until one has the id; false leaves target empty.
    bool FindSection(int32_t id, CStream& target);

    // Whole content of the source behind a size prefix: 2 bytes holding
    // length * 2 up to 30000 bytes, else 4 bytes holding length * 2 + 1.
    void WriteBlob(CStream& source);
    // Replaces the target's content with one blob, left positioned after it. A
    // prefix larger than what remains clears `good` and reads nothing.
    void ReadBlob(CStream& target);

    // Magic and version as two LE words; both set `dataVersion` to the version.
    void WriteHeader(uint32_t magic, int32_t version);
    // False on a missing or wrong magic, or a version outside [minimum, maximum];
    // `dataVersion` then stays as it was.
    bool ReadHeader(uint32_t magic, int32_t maximumVersion, int32_t minimumVersion);

    // Run-length difference of current against base, written to this stream
    // (nothing when their lengths differ); ReadDifference rewinds this stream
    // and rebuilds current into it from base and diff, never writing more than
    // base's length, and leaves diff behind the difference's closing count.
    // False when the difference is cut short.
    void WriteDifference(CStream& base, CStream& current);
    bool ReadDifference(CStream& base, CStream& diff);

    // Little-endian fixed-width values through Read/Write. A short read gives 0
    // (and, like every read past the end, clears `good`).
    void WriteUInt8(uint8_t value);
    uint8_t ReadUInt8();
    void WriteUInt16(uint16_t value);
    uint16_t ReadUInt16();
    void WriteInt32(int32_t value);
    int32_t ReadInt32();
    void WriteUInt32(uint32_t value);
    uint32_t ReadUInt32();
    void WriteFloat(float value);
    float ReadFloat();

    uint8_t direction = 0;
    uint8_t good = 1;
    int32_t dataVersion = kCurrentVersion;
};
