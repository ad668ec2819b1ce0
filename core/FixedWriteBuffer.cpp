#include "core/FixedWriteBuffer.h"

#include <cstring>

CFixedWriteBuffer::CFixedWriteBuffer() {
    flags = FlagRead;
}

CFixedWriteBuffer::CFixedWriteBuffer(std::span<std::byte> block) {
    Attach(block);
}

CFixedWriteBuffer::CFixedWriteBuffer(std::span<const std::byte> block) {
    Attach(block);
}

void CFixedWriteBuffer::Attach(std::span<std::byte> block) {
    start = block.data();
    storageSize = block.size();
    position = 0;
    dataEnd = block.size();
    base = 0;
    flags = FlagRead;
    readOnly = false;
}

void CFixedWriteBuffer::Attach(std::span<const std::byte> block) {
    // Never written through: every write of a read-only view goes to WriteOverflow.
    start = const_cast<std::byte*>(block.data());
    storageSize = block.size();
    position = 0;
    dataEnd = block.size();
    base = 0;
    flags = FlagRead;
    readOnly = true;
}

size_t CFixedWriteBuffer::ReadOverflow(std::byte* destination, size_t n) {
    // Reached only when the data end was raised past the block; there is nothing to read.
    if (n != 0)
        std::memset(destination, 0, n);
    flags |= FlagFailed;
    return 0;
}

size_t CFixedWriteBuffer::WriteOverflow(const std::byte*, size_t) {
    return 0;
}
