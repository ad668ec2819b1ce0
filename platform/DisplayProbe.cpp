/*
 * Reports whether SDL video works, starting and stopping it if not already running.
 */
#include "platform/DisplayProbe.h"

#include <SDL.h>

namespace platform {

bool IsDisplayAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
        return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return true;
}

} // namespace platform
