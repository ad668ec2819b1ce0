#pragma once

// Bytes in and out of a memory stream, for tests of saved states. Header
// only: the tests that include it link the streams library.

#include "net/MemoryStream.h"

#include <cstdint>
#include <vector>

// Everything written to the stream.
inline std::vector<uint8_t> BytesOf(const CMemoryStream& stream) {
    const uint8_t* data = stream.GetBuffer();
    return data ? std::vector<uint8_t>(data, data + stream.GetLength()) : std::vector<uint8_t>{};
}

// A stream holding the bytes, positioned at their start.
inline CMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
    CMemoryStream stream;
    if (!bytes.empty())
        stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0);
    return stream;
}
