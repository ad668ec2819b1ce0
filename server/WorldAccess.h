#pragma once

// CWorldAccess: the stateless access layer through which scripts, screens and
// the console reach the worlds and the game. It holds nothing of its own:
// every call goes to the global worlds or path strings at the moment it is
// made, so it can never disagree with them.
//
// Minimal form with the operations the console calls; the game-session code
// replaces it as the script language and the client's player link arrive.

#include "core/Math.h"

#include <string>

class CWorldAccess {
public:
    // Compiles a world-script text into the server world's world scripts and,
    // with runAtOnce, runs one script tick. The error text is the compiler's
    // last message and its line ("..., line n"); false when compiling failed.
    static bool RunScriptText(const std::string& text, bool runAtOnce, std::string& error);

    // The work folder, ending in a backslash (".\" when none was set).
    static std::string GetWorkPath();

    // Makes the client world drop its player link. False when the client
    // world has no link to drop (it has none until it connects).
    static bool DisconnectClient();

    // Thunder and perhaps a lightning bolt from the sky point to the ground
    // point; it decides itself whether the bolt strikes. Minimal form: the
    // thunder script comes with the world-script effects; nothing happens yet.
    static void MakeThunder(const CVector3& sky, const CVector3& ground);
};
