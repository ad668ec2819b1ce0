#pragma once

// A real UDP socket on 127.0.0.1 at a port the system chooses, and the
// address it was given: the network tests talk over the loopback address only.

#include "platform/Sockets.h"

#include <memory>
#include <optional>

struct SLoopbackSocket {
    // Null when the socket could not be opened.
    std::unique_ptr<CUdpSocket> socket;
    SNetAddress address;
};

inline SLoopbackSocket OpenLoopbackSocket() {
    SLoopbackSocket opened;
    auto socket = std::make_unique<CUdpSocket>(std::nullopt);
    if (!socket->OpenOn(SNetAddress::Make({127, 0, 0, 1}, 0)))
        return opened;
    opened.address = socket->GetLocalAddress().value_or(SNetAddress{});
    opened.socket = std::move(socket);
    return opened;
}
