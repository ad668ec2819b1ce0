#pragma once

// The connectionless datagrams of the login and the server browser, built
// byte by byte the way a peer sends them, for tests that play the other end:
//   get info  {3, f32 clock}
//   login     {4, u32 protocol id, u32 link id, u32 rate, login data...}
//   info      {5, the 4 clock bytes echoed, u32 protocol id, info object bits...}
//   accepted  {6, u32 link id}
//   rejected  {7, u32 link id, u8 reason}
// Everything is little-endian.

#include "core/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace netdatagram_writer {

inline std::vector<std::byte> GetInfo(float clock) {
    CByteWriter out;
    out.U8(3);
    out.F32(clock);
    return out.Buffer();
}

inline std::vector<std::byte> Login(uint32_t protocolId, int32_t linkId, int32_t rate,
                                    std::span<const std::byte> loginData = {}) {
    CByteWriter out;
    out.U8(4);
    out.U32(protocolId);
    out.I32(linkId);
    out.I32(rate);
    out.Bytes(loginData);
    return out.Buffer();
}

inline std::vector<std::byte> Info(float echoedClock, uint32_t protocolId, std::span<const std::byte> infoObject) {
    CByteWriter out;
    out.U8(5);
    out.F32(echoedClock);
    out.U32(protocolId);
    out.Bytes(infoObject);
    return out.Buffer();
}

inline std::vector<std::byte> Accepted(int32_t linkId) {
    CByteWriter out;
    out.U8(6);
    out.I32(linkId);
    return out.Buffer();
}

inline std::vector<std::byte> Rejected(int32_t linkId, uint8_t reason) {
    CByteWriter out;
    out.U8(7);
    out.I32(linkId);
    out.U8(reason);
    return out.Buffer();
}

// The same datagram without its last n bytes.
inline std::vector<std::byte> CutShort(std::vector<std::byte> datagram, size_t n) {
    datagram.resize(datagram.size() > n ? datagram.size() - n : 0);
    return datagram;
}

} // namespace netdatagram_writer
