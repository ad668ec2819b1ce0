#pragma once

// CScriptPresentation: what a zone script shows and plays straight to the
// player at this machine, past the world's replication: camera paths, movies
// and the background colour. The script words reach the view only through
// this interface; the game session implements it over the camera, the movie
// player and the renderer and hands it to the server world
// (CWorldServer::SetScriptPresentation). A world without one (a dedicated
// server, the tests of the simulation) shows nothing and no camera plays.
//
// Names arrive already checked as bare file names. Main thread only.

#include <string>

class CScriptPresentation {
public:
    virtual ~CScriptPresentation() = default;

    // Starts the named camera path at once; false when it does not load or has no keys.
    virtual bool PlayCamera(const std::string& pathName) = 0;
    virtual bool IsCameraPlaying() = 0;
    // Plays the movie file full screen and returns when it is over.
    virtual void PlayMovie(const std::string& path) = 0;
    // The colour the view clears to, opaque; components 0..1.
    virtual void SetBackgroundColour(float red, float green, float blue) = 0;
};
