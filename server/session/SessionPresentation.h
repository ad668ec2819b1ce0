#pragma once

// CSessionPresentation: the game session's side of what zone scripts show
// at this machine. Camera paths go to the one camera through the world
// access, movies to the full-screen movie player, the background colour to
// the renderer, which clears every frame to it. The session installs one on
// the server world (CGame::AttachClientWorld); it holds nothing of its own.
// Main thread only.

#include "script/ScriptPresentation.h"

#include <cstdint>

class CSessionPresentation final : public CScriptPresentation {
public:
    bool PlayCamera(const std::string& pathName) override;
    bool IsCameraPlaying() override;
    // Not skippable; the screen is cleared and the sounds stop first.
    void PlayMovie(const std::string& path) override;
    void SetBackgroundColour(float red, float green, float blue) override;

    // The opaque ARGB word of components 0..1, each round(c x 255) in its byte.
    static uint32_t OpaqueColour(float red, float green, float blue);
};

// The session's one presentation, as the server world is given it.
CSessionPresentation& GetSessionPresentation();
