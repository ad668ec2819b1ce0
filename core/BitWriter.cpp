/*
 * Binds a bit writer to a cursor buffer, asks for more room on demand and hands the position back
 * at the end. Init or Attach turns the buffer's position into a storage index, writes advance only
 * that index, and Finish returns it. In between, the buffer's own position lags behind until
 * MakeRoom or Finish updates it.
 */
#include "core/BitWriter.h"

#include <algorithm>
#include <cstring>

void CBitWriter::Init(CWriteBuffer& buffer, size_t n) {
    target = &buffer;
    buffer.flags |= CWriteBuffer::FlagWritten;
    buffer.ReserveWrite(n);
    cursor = buffer.position - buffer.base;
    room = buffer.WritableSize();
    pending = 0;
    accumulator = 0;
    bitCount = 0;
    failed = false;
}

std::span<const std::byte> CBitWriter::Attach(CWriteBuffer& buffer, size_t n) {
    target = &buffer;
    buffer.ReserveRead(n);
    cursor = buffer.position - buffer.base;
    // With no room, the first write has to go through MakeRoom, which reserves write space then.
    room = 0;
    pending = 0;
    accumulator = 0;
    bitCount = 0;
    failed = false;
    const uint64_t valid = buffer.dataEnd > buffer.position ? buffer.dataEnd - buffer.position : 0;
    const uint64_t readable = std::min<uint64_t>({n, valid, buffer.StorageLeft()});
    if (readable < n)
        failed = true;
    if (readable == 0)
        return {};
    return {buffer.start + cursor, static_cast<size_t>(readable)};
}

bool CBitWriter::MakeRoom(size_t n) {
    if (failed || target == nullptr)
        return false;
    // The first test keeps the unsigned subtraction from wrapping: cursor 10 with room 0 would
    // otherwise look like a huge space.
    if (cursor <= room && n <= room - cursor)
        return true;
    // Offsets survive the buffer's reallocation; only the storage moves.
    target->position = target->base + cursor;
    target->ReserveWrite(n + 1024);
    room = target->WritableSize();
    if (cursor <= room && n <= room - cursor)
        return true;
    failed = true;
    room = 0; // nothing more is written, not even by the inline byte path
    target->flags |= CWriteBuffer::FlagFailed;
    return false;
}

void CBitWriter::WriteBytes(const void* source, size_t n) {
    if (n == 0 || !MakeRoom(n))
        return;
    std::memcpy(target->start + cursor, source, n);
    cursor += n;
}

void CBitWriter::Finish() {
    if (target == nullptr)
        return;
    // One to eight bits can still be waiting: after 11 bits, 8 are stored and 3 remain, with zeros
    // above them.
    if (bitCount > 0 && !failed)
        target->start[pending] = static_cast<std::byte>(accumulator & 0xFF);
    bitCount = 0;
    if (!failed)
        target->position = target->base + cursor;
    target->Sync();
    target = nullptr;
}
