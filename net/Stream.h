#pragma once

// The byte-stream interface through which every saved and sent byte passes.
// Concrete forms: CMemoryStream (net/MemoryStream.h) and the file-backed
// stream of the links. A read past the end delivers zeros and clears `good`;
// nothing else clears it. `dataVersion` is the version of the data being read:
// 2000000000 (the current format) until a header says otherwise.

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

    // At most max - 1 characters and a terminator into buffer (max >= 1).
    void ReadCString(char* buffer, int32_t max);

    // Sections: u32 id, u32 length counting the 8 header bytes, body.
    bool ReadSection(int32_t& id, CStream& target);
    bool FindSection(int32_t id, CStream& target);

    // Whole content of the source behind a 2-byte (<= 30000) or 4-byte size prefix.
    void WriteBlob(CStream& source);
    void ReadBlob(CStream& target);

    void WriteHeader(uint32_t magic, int32_t version);
    bool ReadHeader(uint32_t magic, int32_t maximumVersion, int32_t minimumVersion);

    // Run-length difference of current against base, written to this stream;
    // ReadDifference rebuilds current into this stream from base and diff.
    void WriteDifference(CStream& base, CStream& current);
    void ReadDifference(CStream& base, CStream& diff);

    uint8_t direction = 0;
    uint8_t good = 1;
    int32_t dataVersion = kCurrentVersion;
};
