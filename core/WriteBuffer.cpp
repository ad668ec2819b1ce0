/*
 * Implements the buffer's slow path for reads past the data end, and byte strings with a length
 * prefix. Strings travel through Write and Read, so whatever passes the storage reaches the
 * concrete buffer's overflow methods, and a read past the data lands in ReadPastEnd. Here refused
 * lengths and short data only set the failed bit.
 */
#include "core/WriteBuffer.h"

#include <algorithm>

size_t CWriteBuffer::ReadPastEnd(std::byte* destination, size_t n) {
    flags |= FlagFailed;
    // Zeros go in first, so bytes the copy does not reach stay zero: with 3 bytes left and n = 8,
    // 3 are copied and 5 remain zero.
    if (n != 0)
        std::memset(destination, 0, n);
    if (position >= dataEnd)
        return 0;
    const size_t available = static_cast<size_t>(std::min<uint64_t>(dataEnd - position, n));
    size_t copied = 0;
    const uint64_t index = position - base;
    if (position >= base && index <= storageSize && available <= storageSize - index) {
        if (available != 0)
            std::memcpy(destination, start + index, available);
        copied = available;
    } else {
        copied = ReadOverflow(destination, available);
    }
    position = dataEnd;
    return copied;
}

void CWriteBuffer::WriteByteString(std::span<const std::byte> bytes) {
    // The 4-byte prefix holds 2n + 1, so longer strings cannot be told.
    if (bytes.size() > 0x7FFFFFFFu) {
        flags |= FlagFailed;
        return;
    }
    const auto length = static_cast<uint32_t>(bytes.size());
    // The low bit tells the forms apart: 127 becomes the single byte 254, while 128 becomes 257,
    // stored low byte first as 1, 1, 0, 0.
    if (length < 128) {
        const auto prefix = static_cast<std::byte>(2 * length);
        Write(&prefix, 1);
    } else {
        const uint32_t value = 2 * length + 1;
        const std::byte prefix[4] = {static_cast<std::byte>(value & 0xFF), static_cast<std::byte>((value >> 8) & 0xFF),
                                     static_cast<std::byte>((value >> 16) & 0xFF),
                                     static_cast<std::byte>((value >> 24) & 0xFF)};
        Write(prefix, 4);
    }
    Write(bytes.data(), bytes.size());
    flags |= FlagWritten;
}

// On failure target keeps its old content, but prefix bytes already read stay consumed.
bool CWriteBuffer::ReadByteString(std::vector<std::byte>& target, uint32_t maximum) {
    std::byte prefix[4] = {};
    if (Read(prefix, 1) != 1)
        return false;
    uint32_t value = std::to_integer<uint32_t>(prefix[0]);
    if (value & 1) {
        if (Read(prefix + 1, 3) != 3)
            return false;
        value |= std::to_integer<uint32_t>(prefix[1]) << 8 | std::to_integer<uint32_t>(prefix[2]) << 16 |
                 std::to_integer<uint32_t>(prefix[3]) << 24;
    }
    const uint32_t length = value >> 1;
    if (maximum > 0 && length > maximum) {
        flags |= FlagFailed;
        return false;
    }
    // A claimed length beyond the data is refused before anything is allocated.
    if (position > dataEnd || length > dataEnd - position) {
        flags |= FlagFailed;
        return false;
    }
    // ReserveRead may change the storage, so the room is tested again and start and base are used
    // only afterwards.
    if (StorageLeft() < length || position < base)
        ReserveRead(length);
    if (length != 0 && StorageLeft() < length) {
        flags |= FlagFailed;
        return false;
    }
    target.resize(length);
    if (length != 0)
        std::memcpy(target.data(), start + (position - base), length);
    position += length;
    Sync();
    return true;
}
