#pragma once

// CScreenFader: darkens the whole display with a black rectangle whose
// opacity grows or shrinks over a fade's length, and can frame the picture
// with cinema bars. The interface root owns one, starts fades for the
// "fadeout" command and draws it last in its 3D pass, after the top screen.
//
// A fade to black ends held at full black until another fade starts; a fade
// from black ends by itself. Time comes from a millisecond clock (the
// program's unless a test sets its own); the fader never reads the wall
// clock itself. Main thread only.

#include <cstdint>

class CVisualizator3D;
namespace platform {
class CClock;
}

class CScreenFader {
public:
    // Share of the display height each letterbox bar covers.
    static constexpr float kLetterboxShare = 0.217f;
    static constexpr double kOpaque = 255.0;

    CScreenFader() = default;

    // A positive length fades from clear to black over that many
    // milliseconds, a negative one from black to clear over its magnitude,
    // and 0 turns the screen black at once and holds it.
    void StartFade(int32_t fadeLength);
    // Draws the bars (when set) and this frame's fade; answers 1.
    int Draw(CVisualizator3D& renderer);

    void SetLetterbox(bool on) { letterbox = on; }
    bool IsLetterbox() const { return letterbox; }
    bool IsActive() const { return active; }
    // The current opacity, 0..255.
    double GetValue() const { return value; }
    // The clock fades are timed by; null puts the program's clock back. Not owned.
    void SetClock(platform::CClock* timer) { clock = timer; }

private:
    uint32_t Now() const;

    // Opacity change per millisecond (255 / length, 0 for a length of 0),
    // and the length itself, by which each frame's step is divided so that a
    // whole length adds exactly 255.
    double rate = 0.0;
    int32_t length = 0;
    double value = 0.0;
    bool active = false;
    uint32_t lastTime = 0;
    bool letterbox = false;
    platform::CClock* clock = nullptr;
};
