#pragma once

// A cursor buffer in memory that grows on demand: writes never fail and moving
// the position past the storage grows it. Growth doubles the needed size plus
// 64 bytes, so filling it byte by byte reallocates a logarithmic number of
// times. The transport builds and receives its datagrams in these, and the
// block compressor writes into one. The buffer owns its storage.

#include "core/WriteBuffer.h"

#include <memory>

class CGrowingWriteBuffer : public CWriteBuffer {
public:
    static constexpr size_t kInitialSize = 32;

    CGrowingWriteBuffer();
    CGrowingWriteBuffer(const CGrowingWriteBuffer& other);
    CGrowingWriteBuffer& operator=(const CGrowingWriteBuffer& other);
    ~CGrowingWriteBuffer() override = default;

    void ReserveRead(size_t n) override { GrowFor(n); }
    void ReserveWrite(size_t n) override { GrowFor(n); }
    void Sync() override {}
    size_t ReadOverflow(std::byte* destination, size_t n) override;
    size_t WriteOverflow(const std::byte* source, size_t n) override;
    void SetPosition(uint64_t offset) override;

    // Replaces the storage by one of 2n + 64 bytes (never fewer than the valid
    // data or the position), keeping contents and offsets.
    void Reserve(size_t n);

    // Replaces the contents by the bytes: cursor at the start, data end after
    // the last byte, the failed bit cleared. Storage is kept when large enough.
    void Assign(std::span<const std::byte> bytes);

    // The valid bytes, from the start to the data end (first raised to the position).
    std::span<const std::byte> GetData();

private:
    // Grows the storage when n bytes at the position do not fit.
    void GrowFor(size_t n);
    void Resize(uint64_t newSize);

    std::unique_ptr<std::byte[]> storage;
};
