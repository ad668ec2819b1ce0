#pragma once

// A cursor buffer over a block it does not own: a received packet or a loaded
// file image handed to the decoders. It never grows; writes beyond its end are
// dropped (answer 0) and reads past the data end deliver zeros. A view made
// over read-only bytes refuses every write, so lent data is never changed.
// The block must outlive the view.

#include "core/WriteBuffer.h"

class CFixedWriteBuffer : public CWriteBuffer {
public:
    CFixedWriteBuffer();
    explicit CFixedWriteBuffer(std::span<std::byte> block);
    explicit CFixedWriteBuffer(std::span<const std::byte> block);
    ~CFixedWriteBuffer() override = default;

    // Rebinds the view to another block, position 0, flags 2.
    void Attach(std::span<std::byte> block);
    void Attach(std::span<const std::byte> block);

    void ReserveRead(size_t) override {}
    void ReserveWrite(size_t) override {}
    void Sync() override {}
    size_t ReadOverflow(std::byte* destination, size_t n) override;
    size_t WriteOverflow(const std::byte* source, size_t n) override;
    void SetPosition(uint64_t offset) override { position = offset; }
};
