#pragma once

// The OpenGL back end of the graphics device layer: a compatibility context
// on the game window, fixed-function drawing of pre-transformed vertices.

#include "platform/GraphicsDevice.h"

namespace platform {

// The back end GetGraphicsBackend answers unless a test installed another.
CGraphicsBackend& GetOpenGLBackend();

} // namespace platform
