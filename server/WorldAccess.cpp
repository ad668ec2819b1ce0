#include "server/WorldAccess.h"

#include "script/Script.h"
#include "server/WorldServer.h"
#include "world/World.h"

bool CWorldAccess::RunScriptText(const std::string& text, bool runAtOnce, std::string& error) {
    CScript& script = GetWorldServer().GetWorldScript();
    const bool compiled = script.Load(text) != 0;
    // A world script's first calls run at the next script tick; this is it.
    if (compiled && runAtOnce)
        script.Segment();
    const SScriptError& last = script.GetError();
    error = last.message + ", line " + std::to_string(last.line);
    return compiled;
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

void CWorldAccess::MakeThunder(const CVector3& /*sky*/, const CVector3& /*ground*/) {}
