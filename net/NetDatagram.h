#pragma once

// The fields of the connectionless datagrams that set connections up (get
// info, info, login, accepted, rejected), written and read little-endian
// whatever the machine, so both sides and the tests agree byte for byte.

#include "core/BitReader.h"
#include "core/ByteReader.h"
#include "core/GrowingWriteBuffer.h"
#include "net/NetHost.h"

#include <array>
#include <bit>
#include <cstdint>

namespace netdatagram {

inline void PutKind(CGrowingWriteBuffer& datagram, ENetDatagram kind) {
    const auto byte = static_cast<uint8_t>(kind);
    datagram.Write(&byte, 1);
}
inline void PutU32(CGrowingWriteBuffer& datagram, uint32_t value) {
    std::array<std::byte, 4> raw{};
    bytes::StoreU32(raw.data(), value);
    datagram.Write(raw.data(), raw.size());
}
inline void PutF32(CGrowingWriteBuffer& datagram, float value) {
    PutU32(datagram, std::bit_cast<uint32_t>(value));
}

// Whole bytes at the reader's cursor; past the end they read as zeros and the reader fails.
inline uint32_t ReadU32(CBitReader& reader) {
    return reader.ReadU32();
}
inline float ReadF32(CBitReader& reader) {
    return std::bit_cast<float>(ReadU32(reader));
}

} // namespace netdatagram
