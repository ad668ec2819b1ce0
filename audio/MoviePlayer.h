#pragma once

// Movies: PlayMovie shows one movie full screen and returns when it ends
// (its own message loop, blocking); CBinkVideo plays one inside a screen,
// a frame per call; the loading-progress movie shows one picture per step
// of a zone load (ShowLoadingProgress / EndLoadingProgress).
//
// Frames are decoded by the movie decoder of the platform layer into a
// surface of the movie's size and drawn onto the display by the main thread,
// which presents every frame itself. A movie's sound plays on the sound
// device's movie stream, never on the music's. While a movie draws, the
// software cursor is suspended.
//
// The setting "Video" chooses how movies show: 0 not at all, 1 at their own
// size centred on the screen, 2 stretched to the screen's width (aspect kept)
// and centred vertically. A movie that cannot be opened is skipped with a
// log line naming the file and why; a surface that cannot be locked ends the
// program. Main thread only.

#include "render/DXObject.h"

#include <cstdint>
#include <memory>
#include <string>

class CDXDirectDrawSurface;
class CMovieSound;
namespace platform {
class CClock;
class CMovieDecoder;
} // namespace platform

// The loading-progress movie's file name under "Movies\"; start-up names it "Progres.bik".
extern std::string LoadingProgressMovie;
// Set by the server while it loads a zone's map objects: progress steps then show nothing.
extern bool LoadingProgressSuppressed;

// A destination rectangle on the screen, right and bottom exclusive.
struct SMovieRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const SMovieRect&) const = default;
};

// Where a movie of w x h lands on a screen of W x H in a "Video" mode (1
// centred at its own size, any other stretched to the width).
SMovieRect MovieDestinationRect(int32_t mode, int32_t screenWidth, int32_t screenHeight, int32_t movieWidth,
                                int32_t movieHeight);

// Plays the movie at the game path to its end: false when the player ended
// it with Esc, true otherwise (also when "Video" is 0 or the file does not
// open). Esc and Space end a skippable movie; a quit or close message ends
// any movie and is posted again once it is over, for the main loop.
bool PlayMovie(const std::string& path, bool skippable, bool clearScreen, bool stopSounds);

// The clock movies wait on (the program's clock when null; not owned). Tests step theirs.
void SetMovieClock(platform::CClock* clock);

// A movie inside a screen: the screen opens it, calls DrawFrame once per
// frame until it answers false, and closes it (or lets the destructor).
class CBinkVideo {
public:
    CBinkVideo();
    ~CBinkVideo();
    CBinkVideo(const CBinkVideo&) = delete;
    CBinkVideo& operator=(const CBinkVideo&) = delete;

    // False when "Video" is 0 or the movie does not open.
    bool Open(const std::string& path, bool stopSounds);
    // Decodes the frame when it is due and draws the current one: into the
    // frame being drawn, or straight onto the screen (toFront). True while
    // frames remain.
    bool DrawFrame(bool toFront);
    void Close();

    const SMovieRect& GetDestination() const { return destination; }
    uint32_t GetFrameNumber() const;
    // The surface the frames are decoded into; null while closed or without a display.
    CDXDirectDrawSurface* GetSurface() const { return surface.Get(); }

private:
    std::unique_ptr<platform::CMovieDecoder> movie;
    std::unique_ptr<CMovieSound> sound;
    CDXPtr<CDXDirectDrawSurface> surface;
    SMovieRect destination;
    uint32_t startMs = 0;
    bool finished = false;
};

// Shows the loading movie's picture for a step (opening the movie on first
// use); the movie only ever goes forward, and steps past its end show the last frame.
void ShowLoadingProgress(int32_t step);
// Closes the loading movie; the next step opens it again from its start.
void EndLoadingProgress();
// The frame (from 0) the loading movie shows, -1 while it is closed.
int32_t GetLoadingProgressFrame();
