#pragma once

// The OpenGL back end of the graphics device layer: a compatibility context
// on the game window, fixed-function drawing of pre-transformed vertices.
//
// Screen vertices (x, y, z, rhw) reach OpenGL as clip coordinates
// (x*w, y*w, z*w, w) with w = 1/rhw and a projection that maps pixels to
// normalised coordinates, so OpenGL's own perspective division gives back the
// screen position while texture coordinates and colours are interpolated
// perspective-correctly. Texture stages become texture-environment
// combiners; surfaces keep their pixels in memory and a texture is uploaded
// again whenever one of its levels changed.

#include "platform/GraphicsDevice.h"

namespace platform {

// The back end GetGraphicsBackend answers unless a test installed another.
// It lists one driver (the primary display) with hardware 3D and makes its
// device on the game window's SDL window.
CGraphicsBackend& GetOpenGLBackend();

} // namespace platform
