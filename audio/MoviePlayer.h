#pragma once

// Movies: the minimal form the shell needs until the movie player replaces
// it. No movie is decoded yet: PlayMovie returns at once (with the setting
// "Video" 0 silently, otherwise after logging that movies are not available),
// and the loading-progress movie only remembers how far it was advanced.

#include <cstdint>
#include <string>

// The loading-progress movie under "Movies\"; start-up names it "Progres.bik".
extern std::string LoadingProgressMovie;

// Plays a movie file full-screen; false when nothing was played.
bool PlayMovie(const std::string& path, int32_t flag1, int32_t flag2, int32_t flag3, int32_t flag4, bool stopSounds,
               bool lastFlag);

// Advances the loading-progress movie up to the frame; EndLoadingProgress closes it.
void ShowLoadingProgress(int32_t frame);
void EndLoadingProgress();
// The frame the loading-progress movie stands at, -1 while it is closed.
int32_t GetLoadingProgressFrame();
