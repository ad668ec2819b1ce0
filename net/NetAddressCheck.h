#pragma once

// Socket addresses that arrive from outside (the address book file, the
// master server's list) are taken only as IPv4 socket addresses: family 2,
// and the eight trailing bytes zeroed so that they compare equal to the
// addresses the socket reports.

#include "platform/Sockets.h"

#include <cstddef>
#include <span>

// False, leaving the address alone, unless the bytes hold family 2.
inline bool TakeInetAddress(std::span<const std::byte, SNetAddress::kSize> raw, SNetAddress& address) {
    if (std::to_integer<uint16_t>(raw[0]) != SNetAddress::kFamilyInet || raw[1] != std::byte{0})
        return false;
    SNetAddress taken;
    for (size_t i = 0; i < 8; ++i)
        taken.bytes[i] = std::to_integer<uint8_t>(raw[i]);
    address = taken;
    return true;
}
