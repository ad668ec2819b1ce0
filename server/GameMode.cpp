/*
 * Builds the single shared mode record on the first call.
 */
#include "server/GameMode.h"

CGameMode& GetGameMode() {
    static CGameMode mode;
    return mode;
}
