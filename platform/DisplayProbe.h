#pragma once

// Whether the display layer can be started at all (a video driver exists).
// Start-up asks this before anything else needs the display.

namespace platform {

bool IsDisplayAvailable();

} // namespace platform
