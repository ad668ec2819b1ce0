#pragma once

// CNetHost: one end of the multiplayer transport. Stand-in: only its table of
// connections, in order of addition, which the link listener walks; the
// socket, the datagram dispatch and the replication registry of the real host
// replace it. A host is counted but not clonable and lives as long as the
// session that owns it.
//
// The net log stream is where transport diagnostics go, one line each; it is
// null (nothing written) until the game flow points it at the network log
// channel.

#include "net/NetConnection.h"
#include "net/RefCounted.h"

#include <ostream>
#include <vector>

class CNetHost : public CRefCounted {
public:
    using ConnectionList = std::vector<CRefPtr<CNetConnection>>;

    const ConnectionList& GetConnections() const { return connections; }
    ConnectionList& GetConnections() { return connections; }

private:
    ConnectionList connections;
};

inline std::ostream* netLogStream = nullptr;
