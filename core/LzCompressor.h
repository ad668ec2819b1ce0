#pragma once

// The block compressor of packets and saved games: a sliding window of 1024
// bytes, literals and back-references coded with fixed prefix codes, bit
// fields interleaved with whole bytes (CBitWriter / CBitReader).
//
// Block: u32 n (the uncompressed size, little-endian), then the item stream.
//
// One object serves as compressor or as decompressor and keeps its window from
// block to block until Reset, so each end of a packet link holds one object
// per direction and both must see the same blocks in the same order. The save
// code resets its object before every use. The output of Compress is byte for
// byte what any peer compressor started from the same state writes.
//
// Decompress never trusts its input: it takes a largest output size from the
// caller, never reads past the source's data and never writes more than the
// block's n bytes. A damaged block answers false with the source's failed bit
// set; after that the object no longer matches its peer and must be Reset.

#include "core/BitWriter.h"
#include "core/WriteBuffer.h"

#include <cstdint>

class CLzCompressor {
public:
    static constexpr uint32_t kWindowSize = 1024;
    static constexpr uint32_t kLongestMatch = 225; // the compressor never writes a longer one
    static constexpr uint32_t kSearchLimit = 798;  // both searches stop at this distance
    static constexpr uint32_t kChainEnd = 1024;    // chain delta that ends every search

    CLzCompressor();

    // Back to the state of a fresh object.
    void Reset();

    // Compresses the source's whole data (start to its data end, first raised to
    // its position) into one block at the destination's position. Leaves the
    // destination behind the block and the source at 0. False when the
    // destination could not take the block (its failed bit is set). Source and
    // destination are two different buffers.
    bool Compress(CWriteBuffer& source, CWriteBuffer& destination);

    // Decodes one block at the source's position into the destination's position.
    // False for a block that claims more than maxOutput bytes, is cut short or is
    // otherwise damaged, or when the destination has no room for it.
    bool Decompress(CWriteBuffer& source, CWriteBuffer& destination, uint32_t maxOutput);

private:
    void Store(uint32_t at, uint8_t value) {
        window[at] = value;
        window[at + kWindowSize] = value;
    }
    void WriteLiteral(uint8_t value);
    void WriteMatch(uint32_t length, uint32_t distanceCode);
    // An older position whose next length + 1 bytes equal those from start, or -1.
    int32_t Relocate(uint32_t start, uint32_t length, uint32_t last, uint32_t pairDistance) const;

    // Every byte is stored at p and p + 1024 so comparisons run past 1023 without wrapping.
    uint8_t window[2 * kWindowSize];
    int32_t chain[kWindowSize]; // distance back to the previous position of the same pair hash
    int32_t head[kWindowSize];  // newest position of each pair hash
    CBitWriter writer;
    uint32_t p = 0;
    int32_t matchPosition = -1;
    uint32_t matchLength = 0;
    uint8_t previous = 0;
};
