/*
 * Keeps the one counted reference to the session server in a function-local static, so it is
 * constructed at first use, whatever the static initialisation order.
 */
#include "net/SessionGlobals.h"

#include "net/RefCounted.h"
#include "net/SessionServer.h"

namespace {

CRefPtr<CSessionServer>& ServerHolder() {
    static CRefPtr<CSessionServer> holder;
    return holder;
}

} // namespace

CSessionServer* GetSessionServer() {
    CSessionServer* server = ServerHolder().Get();
    return server != nullptr && !server->IsDead() ? server : nullptr;
}

void SetSessionServer(CSessionServer* server) {
    ServerHolder().Assign(server);
}
