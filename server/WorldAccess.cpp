#include "server/WorldAccess.h"

#include "world/World.h"

bool CWorldAccess::RunScriptText(const std::string& /*text*/, bool /*runAtOnce*/, std::string& error) {
    error = "the script language is not available yet";
    return false;
}

std::string CWorldAccess::GetWorkPath() {
    if (WorkPath.empty())
        return ".\\";
    return WorkPath;
}

bool CWorldAccess::DisconnectClient() {
    // The client world makes no player link yet, so there is nothing to drop.
    return false;
}
