/*
 * Runs one whole packet through the LZ compressor, packing or unpacking. The source's bytes go in
 * as a span, the result gathers in a growing buffer, and only a finished result is copied to the
 * output stream. Each failure path empties the output instead.
 */
#include "net/PacketSqueeze.h"

#include "core/FixedWriteBuffer.h"
#include "core/GrowingWriteBuffer.h"
#include "core/LzCompressor.h"

#include <cstddef>
#include <cstring>
#include <limits>
#include <span>

namespace {

std::span<const std::byte> BytesOf(const CMemoryStream& stream) {
    // The length is tested before the cast: a negative one would become a huge size_t.
    if (stream.GetBuffer() == nullptr || stream.GetLength() <= 0)
        return {};
    return {reinterpret_cast<const std::byte*>(stream.GetBuffer()), static_cast<size_t>(stream.GetLength())};
}

bool Deliver(CGrowingWriteBuffer& packed, CMemoryStream& output) {
    const std::span<const std::byte> data = packed.GetData();
    // Stream sizes are int32_t, so a result of 2147483648 bytes or more is refused before the
    // narrowing cast.
    if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        output.SetSize(0);
        return false;
    }
    output.FlushBits();
    output.SetSize(static_cast<int32_t>(data.size()));
    if (!data.empty())
        std::memcpy(output.GetBuffer(), data.data(), data.size());
    output.Seek(0);
    return true;
}

} // namespace

bool Squeeze(CMemoryStream& source, CLzCompressor& compressor, CMemoryStream& output) {
    // Must come before BytesOf, which takes the length as it stands at that moment.
    source.FlushBits();
    CFixedWriteBuffer view(BytesOf(source));
    CGrowingWriteBuffer packed;
    if (!compressor.Compress(view, packed)) {
        output.SetSize(0);
        return false;
    }
    return Deliver(packed, output);
}

bool Unsqueeze(CMemoryStream& source, CLzCompressor& compressor, CMemoryStream& output, uint32_t maxUnpacked) {
    CFixedWriteBuffer view(BytesOf(source));
    CGrowingWriteBuffer unpacked;
    if (!compressor.Decompress(view, unpacked, maxUnpacked)) {
        output.SetSize(0);
        return false;
    }
    return Deliver(unpacked, output);
}
