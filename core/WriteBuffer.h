#pragma once

// A cursor buffer: a block of storage with a read/write position and a
// high-water mark of valid data. Packets, save files and the block compressor
// move their bytes through one. Reads and writes inside the storage are a
// bounds test and a copy; only when an access passes the end of the storage
// does the concrete buffer step in (grow, refuse, or move a file window).
//
// All positions are kept as offsets counted from the first byte of the data
// (for a file window, file offsets), so that a position or a data end lying
// beyond the storage never becomes an out-of-range pointer. The storage holds
// the data bytes [base, base + storage size).
//
// A buffer never reports: a failure sets the failed bit, which stays set, and
// reads past the data end deliver zeros. Its users test the bit after a unit
// of work and drop or reject it. No operation reads or writes outside the
// storage, whatever positions or lengths it is given.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

class CBitWriter;
class CLzCompressor;

class CWriteBuffer {
public:
    enum : uint32_t {
        FlagWritten = 1, // bytes were written since the last flush
        FlagRead = 2,    // opened for reading
        FlagWrite = 4,   // opened for writing
        FlagFailed = 8,  // a read past the data end, a short file read or write
    };

    CWriteBuffer() = default;
    CWriteBuffer(const CWriteBuffer&) = delete;
    CWriteBuffer& operator=(const CWriteBuffer&) = delete;
    virtual ~CWriteBuffer() = default;

    // Makes n bytes at the position available for reading.
    virtual void ReserveRead(size_t n) = 0;
    // Makes room for n bytes at the position.
    virtual void ReserveWrite(size_t n) = 0;
    // Called after a unit of reading or writing.
    virtual void Sync() = 0;
    // A read of n bytes that passes the storage end; answers the bytes delivered.
    virtual size_t ReadOverflow(std::byte* destination, size_t n) = 0;
    // A write of n bytes that passes the storage end; answers the bytes taken.
    virtual size_t WriteOverflow(const std::byte* source, size_t n) = 0;
    // Moves the position to an offset from the start of the data.
    virtual void SetPosition(uint64_t offset) = 0;

    size_t Write(const void* source, size_t n) {
        const uint64_t index = position - base;
        if (position >= base && index <= WritableSize() && n <= WritableSize() - index) {
            if (n != 0)
                std::memcpy(start + index, source, n);
            position += n;
            flags |= FlagWritten;
            return n;
        }
        return WriteOverflow(static_cast<const std::byte*>(source), n);
    }

    size_t Read(void* destination, size_t n) {
        auto* out = static_cast<std::byte*>(destination);
        if (position + n > dataEnd || position + n < position)
            return ReadPastEnd(out, n);
        const uint64_t index = position - base;
        if (position < base || index > storageSize || n > storageSize - index)
            return ReadOverflow(out, n);
        if (n != 0)
            std::memcpy(out, start + index, n);
        position += n;
        return n;
    }

    // Sets the failed bit, delivers zeros for the n bytes and then copies what
    // lies between the position and the data end; answers the bytes copied.
    size_t ReadPastEnd(std::byte* destination, size_t n);

    // Raises the data end to the position before the data is handed on.
    void UpdateLimit() {
        if (position > dataEnd)
            dataEnd = position;
    }

    // A length prefix (one byte 2n below 128, else four bytes 2n + 1), then the bytes.
    void WriteByteString(std::span<const std::byte> bytes);
    // Reads a string written by WriteByteString into target. A length above a
    // positive maximum, or beyond the data, sets the failed bit and answers
    // false without allocating the claimed size.
    bool ReadByteString(std::vector<std::byte>& target, uint32_t maximum = 0);

    uint64_t GetPosition() const { return position; }
    uint64_t GetDataEnd() const { return dataEnd; }
    uint64_t GetBase() const { return base; }
    size_t GetStorageSize() const { return storageSize; }
    uint32_t GetFlags() const { return flags; }
    bool Failed() const { return (flags & FlagFailed) != 0; }
    void SetFailed() { flags |= FlagFailed; }

    // The valid bytes in storage, from the start of the data to the data end
    // (first raised to the position); memory buffers hold all their data.
    uint64_t GetDataSize() {
        UpdateLimit();
        return dataEnd;
    }
    std::span<const std::byte> GetStorage() const { return {start, storageSize}; }

protected:
    // Bytes of the storage that inline writes may fill (0 for a read-only view).
    size_t WritableSize() const { return readOnly ? 0 : storageSize; }
    // Bytes of storage from the position on, 0 when the position lies outside it.
    size_t StorageLeft() const {
        if (position < base || position - base >= storageSize)
            return 0;
        return static_cast<size_t>(storageSize - (position - base));
    }

    std::byte* start = nullptr; // first byte of the storage
    uint64_t position = 0;      // read/write cursor
    size_t storageSize = 0;     // bytes of storage
    uint64_t dataEnd = 0;       // one past the last valid byte; a file's end for a file window
    uint64_t base = 0;          // data offset of the storage's first byte
    uint32_t flags = 0;
    bool readOnly = false; // storage belongs to someone who only lends it for reading

    friend class CBitWriter;
    friend class CLzCompressor;
};
