/*
 * Packs a buffer into literals and back-references over a 1024-byte ring and unpacks it again.
 * Compress finds earlier byte pairs through hash chains, keeps one match open and lengthens it
 * byte by byte, and writes it when neither its position nor an older one fits the next byte.
 * Decompress reads the same prefix codes and replays the copies from its own window. The code
 * tables and the two Read functions describe one format and must change together. Window and
 * position carry over between blocks, so block order matters.
 */
#include "core/LzCompressor.h"

#include "core/BitReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

namespace {

struct SCode {
    uint32_t value = 0; // bits in the order written, the first in bit 0
    uint32_t bits = 0;
};

// The first bit listed lands in bit 0: {1, 0, 1} gives value 5 with 3 bits.
constexpr SCode Prefix(std::initializer_list<int> sequence) {
    SCode code;
    for (int bit : sequence)
        code.value |= static_cast<uint32_t>(bit) << code.bits++;
    return code;
}

// The field sits above the prefix and so follows it in the stream. Length 8 has prefix 11 (4 bits)
// and field 1, giving 11 | 1 << 4 = 27 in 6 bits.
constexpr SCode WithField(SCode prefix, uint32_t field, uint32_t width) {
    return {prefix.value | field << prefix.bits, prefix.bits + width};
}

// Codes of the lengths 0..34 (2..34 used) and of the distances D = 0..33, fields included.
constexpr std::array<SCode, 35> kLengthCodes = [] {
    std::array<SCode, 35> table{};
    table[2] = Prefix({1, 0, 0});
    table[3] = Prefix({1, 1, 0, 0, 0});
    table[4] = Prefix({1, 0, 1});
    table[5] = Prefix({1, 1, 1, 0, 0});
    table[6] = Prefix({1, 1, 1, 1, 0});
    for (uint32_t length = 7; length <= 10; ++length)
        table[length] = WithField(Prefix({1, 1, 0, 1}), length - 7, 2);
    for (uint32_t length = 11; length <= 18; ++length)
        table[length] = WithField(Prefix({1, 1, 0, 0, 1}), length - 11, 3);
    for (uint32_t length = 19; length <= 34; ++length)
        table[length] = WithField(Prefix({1, 1, 1, 1, 1, 0}), length - 19, 4);
    return table;
}();

constexpr std::array<SCode, 34> kDistanceCodes = [] {
    std::array<SCode, 34> table{};
    for (uint32_t d = 0; d <= 1; ++d)
        table[d] = WithField(Prefix({0, 0, 1, 1, 1}), d, 1);
    for (uint32_t d = 2; d <= 5; ++d)
        table[d] = WithField(Prefix({0, 0, 0, 1}), d - 2, 2);
    for (uint32_t d = 6; d <= 9; ++d)
        table[d] = WithField(Prefix({0, 0, 1, 0}), d - 6, 2);
    for (uint32_t d = 10; d <= 17; ++d)
        table[d] = WithField(Prefix({0, 0, 0, 0}), d - 10, 3);
    for (uint32_t d = 18; d <= 33; ++d)
        table[d] = WithField(Prefix({0, 0, 1, 1, 0}), d - 18, 4);
    return table;
}();

// The longest length a block may hold, and the fewest bits that code it with a distance.
constexpr uint64_t kLongestCode = 226;
// Lengths from 99 take 6 prefix and 7 field bits; the shortest distance codes (D 0 to 9) take 6
// more.
constexpr uint64_t kShortestLongCode = 19;

// Prefixes of the ranges not held in the tables; WriteMatch writes their fields separately.
constexpr SCode kLength35 = Prefix({1, 1, 1, 0, 1});
constexpr SCode kLength99 = Prefix({1, 1, 1, 1, 1, 1});
constexpr SCode kDistance34 = Prefix({0, 1, 0});
constexpr SCode kDistance98 = Prefix({0, 1, 1});
constexpr SCode kDistance354 = Prefix({1, 1});

// The rest of a length code after its first bit (always 1).
uint32_t ReadLength(CBitReader& in) {
    // Each branch mirrors one code in kLengthCodes or one of the kLength prefixes. After the
    // leading 1, the bits 1, 0, 0, 1 and a field of 3 give 11 + 3 = 14.
    if (in.ReadBit() == 0)
        return in.ReadBit() == 0 ? 2 : 4;
    if (in.ReadBit() == 0) {
        if (in.ReadBit() == 1)
            return 7 + in.ReadBits(2);
        return in.ReadBit() == 0 ? 3 : 11 + in.ReadBits(3);
    }
    if (in.ReadBit() == 0)
        return in.ReadBit() == 0 ? 5 : 35 + in.ReadBits(6);
    if (in.ReadBit() == 0)
        return 6;
    // The 7-bit field reaches 99 + 127 = 226, one more than kLongestMatch.
    return in.ReadBit() == 0 ? 19 + in.ReadBits(4) : 99 + in.ReadBits(7);
}

// D, the distance less one.
uint32_t ReadDistance(CBitReader& in) {
    // WriteMatch has no code for the range from 1378. It is still decoded here, and the window
    // mask in Decompress folds such distances into the ring.
    if (in.ReadBit() == 1)
        return in.ReadBit() == 1 ? 354 + in.ReadBits(10) : 1378 + in.ReadBits(12);
    if (in.ReadBit() == 1)
        return in.ReadBit() == 0 ? 34 + in.ReadBits(6) : 98 + in.ReadBits(8);
    if (in.ReadBit() == 0)
        return in.ReadBit() == 0 ? 10 + in.ReadBits(3) : 2 + in.ReadBits(2);
    if (in.ReadBit() == 0)
        return 6 + in.ReadBits(2);
    return in.ReadBit() == 1 ? in.ReadBits(1) : 18 + in.ReadBits(4);
}

} // namespace

CLzCompressor::CLzCompressor() {
    std::memset(window, 0, sizeof window);
    std::fill(std::begin(chain), std::end(chain), static_cast<int32_t>(kChainEnd));
    Reset();
}

void CLzCompressor::Reset() {
    p = 0;
    matchPosition = -1;
    matchLength = 0;
    previous = 0;
    // With head all 0, a pair not seen since the reset leads to position 0, and this entry ends
    // the walk there, before chain entries left from earlier use.
    chain[0] = kChainEnd;
    std::fill(std::begin(head), std::end(head), 0);
    Store(0, 0);
    // Compress stores its first byte at position 1, Decompress at 0, so the zero before the data
    // is at 0 for one and at 1023 for the other. For the bytes 5, 0, 5 the compressor matches the
    // last two against that zero and the first 5 (D = 1), and the decompressor must find the same
    // zero at 1023.
    Store(kWindowSize - 1, 0);
    writer = CBitWriter{};
}

void CLzCompressor::WriteLiteral(uint8_t value) {
    // The value goes out as a whole byte, not as an 8-bit field, to pair with ReadByte in
    // Decompress.
    writer.WriteBits(0, 1);
    writer.WriteByte(value);
}

void CLzCompressor::WriteMatch(uint32_t length, uint32_t distanceCode) {
    // Length 40 with D 100 goes out as the 35 prefix with field 5 in 6 bits, then the 98 prefix
    // with field 2 in 8 bits.
    if (length < kLengthCodes.size()) {
        writer.WriteBits(kLengthCodes[length].value, kLengthCodes[length].bits);
    } else if (length < 99) {
        writer.WriteBits(kLength35.value, kLength35.bits);
        writer.WriteBits(length - 35, 6);
    } else {
        writer.WriteBits(kLength99.value, kLength99.bits);
        writer.WriteBits(length - 99, 7);
    }
    if (distanceCode < kDistanceCodes.size()) {
        writer.WriteBits(kDistanceCodes[distanceCode].value, kDistanceCodes[distanceCode].bits);
    } else if (distanceCode < 98) {
        writer.WriteBits(kDistance34.value, kDistance34.bits);
        writer.WriteBits(distanceCode - 34, 6);
    } else if (distanceCode < 354) {
        writer.WriteBits(kDistance98.value, kDistance98.bits);
        writer.WriteBits(distanceCode - 98, 8);
    } else {
        writer.WriteBits(kDistance354.value, kDistance354.bits);
        writer.WriteBits(distanceCode - 354, 10);
    }
}

// Walks two hash chains in step: h along the chain of the match's first pair
// (distances from start), f along the chain of its last pair (b, c) (distances
// from last). Where both reach the same distance, the L + 1 bytes are compared.
int32_t CLzCompressor::Relocate(uint32_t start, uint32_t length, uint32_t last, uint32_t pairDistance) const {
    const uint32_t mask = kWindowSize - 1;
    uint32_t f = pairDistance;
    // The search resumes behind the current match position, since nearer ones were passed over
    // already. Chain deltas are at least 1, so both walks move on at each step.
    uint32_t h = static_cast<uint32_t>(chain[static_cast<uint32_t>(matchPosition)]) +
                 ((start - static_cast<uint32_t>(matchPosition)) & mask);
    while (h < kSearchLimit) {
        while (h > f)
            f += static_cast<uint32_t>(chain[(last - f) & mask]);
        if (h < f) {
            h += static_cast<uint32_t>(chain[(start - h) & mask]);
            continue;
        }
        // Both pairs sit at the same distance from their counterparts, but equal hashes do not
        // prove equal bytes, hence the full comparison.
        const uint32_t candidate = (start - h) & mask;
        if (std::memcmp(window + candidate, window + start, length + 1) == 0)
            return static_cast<int32_t>(candidate);
        h += static_cast<uint32_t>(chain[candidate]);
        f += static_cast<uint32_t>(chain[(last - f) & mask]);
    }
    return -1;
}

bool CLzCompressor::Compress(CWriteBuffer& source, CWriteBuffer& destination) {
    const uint32_t mask = kWindowSize - 1;
    source.SetPosition(0); // raises the data end to the old position first
    source.UpdateLimit();
    const uint64_t total = source.dataEnd;
    // The block header holds the size in 32 bits.
    if (total > UINT32_MAX) {
        destination.flags |= CWriteBuffer::FlagFailed;
        return false;
    }
    CBitWriter input;
    const std::span<const std::byte> data = input.Attach(source, static_cast<size_t>(total));
    if (data.size() < total)
        source.flags |= CWriteBuffer::FlagFailed;
    const auto n = static_cast<uint32_t>(data.size());
    const auto* in = reinterpret_cast<const uint8_t*>(data.data());

    writer.Init(destination, static_cast<size_t>(uint64_t{n} * 2 + 10));
    const uint8_t header[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                               static_cast<uint8_t>(n >> 24)};
    writer.WriteBytes(header, 4);

    // An empty block is its header alone and leaves window and position untouched, as in
    // Decompress.
    if (n != 0) {
        // p is the last byte of the previous block, whose pair with the next byte is not entered
        // in the chains. Its slot is closed so that no delta from an earlier lap is followed.
        chain[p] = kChainEnd;
        p = (p + 1) & mask;
        Store(p, in[0]);
        uint8_t b = in[0];
        matchPosition = -1;
        // On entry b is in the window at p. It is either the last byte of the open match or, with
        // no match open, not yet written.
        for (uint32_t i = 1; i < n; ++i) {
            const uint8_t c = in[i];
            const uint32_t g = p;
            // The hash stays below 1024 and can collide: the pairs (3, 5) and (0, 9) both give 9.
            // The searches therefore compare bytes.
            const uint32_t x = c ^ (static_cast<uint32_t>(b) << 2);
            const uint32_t d = static_cast<uint32_t>(head[x]);
            head[x] = static_cast<int32_t>(g);
            uint32_t f = (g - d) & mask;
            // A head exactly one lap old gives distance 0, which would keep a search on the same
            // spot forever.
            if (f == 0)
                f = kChainEnd;
            chain[g] = static_cast<int32_t>(f);
            p = (g + 1) & mask;
            Store(p, c);

            if (matchPosition < 0) {
                // Pair search: the nearest earlier (b, c) within reach opens a match.
                while (f < kSearchLimit) {
                    const uint32_t o = (g - f) & mask;
                    if (window[o] == b && window[o + 1] == c) {
                        matchPosition = static_cast<int32_t>(o);
                        matchLength = 2;
                        break;
                    }
                    f += static_cast<uint32_t>(chain[o]);
                }
                if (matchPosition < 0)
                    WriteLiteral(b);
            } else {
                // The match, ending with b, grows in place, else moves to an older
                // position that matches one byte further, else is written.
                const uint32_t m = static_cast<uint32_t>(matchPosition);
                // p already holds c, so the match covers the matchLength bytes before p.
                const uint32_t start = (p - matchLength) & mask;
                int32_t moved = -1;
                if (matchLength < kLongestMatch && window[m + matchLength] == c) {
                    ++matchLength;
                } else if (matchLength < kLongestMatch && (moved = Relocate(start, matchLength, g, f)) >= 0) {
                    matchPosition = moved;
                    ++matchLength;
                } else {
                    // c is not part of this match; it becomes b and may open the next one.
                    WriteMatch(matchLength, (start - m - 1) & mask);
                    matchPosition = -1;
                }
            }
            b = c;
        }
        if (matchPosition < 0) {
            WriteLiteral(b);
        } else {
            // No byte follows the match here: p is its last byte, hence the + 1 missing from the
            // loop's formula.
            const uint32_t start = (p - matchLength + 1) & mask;
            WriteMatch(matchLength, (start - static_cast<uint32_t>(matchPosition) - 1) & mask);
            matchPosition = -1;
        }
        previous = b;
    }
    writer.Finish();
    source.position = 0;
    return !writer.Failed();
}

bool CLzCompressor::Decompress(CWriteBuffer& source, CWriteBuffer& destination, uint32_t maxOutput) {
    const uint32_t mask = kWindowSize - 1;
    const uint64_t available = source.dataEnd > source.position ? source.dataEnd - source.position : 0;
    if (available > source.StorageLeft())
        source.ReserveRead(static_cast<size_t>(available));
    const size_t readable = static_cast<size_t>(std::min<uint64_t>(available, source.StorageLeft()));
    // With nothing readable the offset stays 0, since the position may lie outside the storage.
    CBitReader in(std::span<const std::byte>(source.start + (readable ? source.position - source.base : 0), readable));

    uint8_t header[4];
    in.ReadBytes(header, 4);
    const uint32_t n = header[0] | uint32_t{header[1]} << 8 | uint32_t{header[2]} << 16 | uint32_t{header[3]} << 24;
    // The densest item gives 226 bytes for 19 bits; a length the stream could never
    // produce is refused before any room is made for it.
    const uint64_t producible =
        (readable > 4 ? uint64_t{readable - 4} * 8 : 0) * kLongestCode / kShortestLongCode + kLongestCode;
    // With 23 readable bytes, 19 carry items: 152 bits * 226 / 19 = 1808, plus 226 for rounding,
    // allows n up to 2034.
    if (in.Failed() || n > maxOutput || n > producible) {
        source.flags |= CWriteBuffer::FlagFailed;
        return false;
    }
    destination.ReserveWrite(n);
    const uint64_t at = destination.position - destination.base;
    // The first two tests come before the subtraction, which would otherwise wrap.
    if (destination.position < destination.base || at > destination.WritableSize() ||
        n > destination.WritableSize() - at) {
        destination.flags |= CWriteBuffer::FlagFailed;
        return false;
    }
    auto* out = reinterpret_cast<uint8_t*>(destination.start + at);

    uint32_t produced = 0;
    while (produced < n) {
        if (in.ReadBit() == 0) {
            const uint8_t value = in.ReadByte();
            out[produced++] = value;
            Store(p, value);
            p = (p + 1) & mask;
        } else {
            uint32_t length = ReadLength(in);
            const uint32_t distanceCode = ReadDistance(in);
            // Checked before copying, so codes read past the end put nothing into the output or
            // window.
            if (in.Failed())
                break;
            // The last copy is cut at n, which bounds the writes to out.
            length = std::min(length, n - produced);
            for (uint32_t k = 0; k < length; ++k) {
                // One byte at a time, because a copy may read what it has just written: D = 0 with
                // length 5 repeats the last byte five times.
                const uint8_t value = window[(p - distanceCode - 1) & mask];
                out[produced++] = value;
                Store(p, value);
                p = (p + 1) & mask;
            }
        }
        if (in.Failed())
            break;
    }
    if (in.Failed()) {
        source.flags |= CWriteBuffer::FlagFailed;
        return false;
    }
    // Both positions move only on success; after a failure the window and p may already have
    // changed.
    source.position += in.GetPosition();
    destination.position += n;
    destination.flags |= CWriteBuffer::FlagWritten;
    return true;
}
