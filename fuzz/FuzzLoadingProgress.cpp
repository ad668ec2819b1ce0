// The loading-progress part of the movie module for the fuzz library: the
// movie module lives in the display library with the window, which fuzz
// builds do not link. It keeps the frame as the module does; no movie plays.

#include "audio/MoviePlayer.h"

std::string LoadingProgressMovie;

namespace {

int32_t loadingProgressFrame = -1;

} // namespace

void ShowLoadingProgress(int32_t frame) {
    if (frame > loadingProgressFrame)
        loadingProgressFrame = frame;
}

void EndLoadingProgress() {
    loadingProgressFrame = -1;
}

int32_t GetLoadingProgressFrame() {
    return loadingProgressFrame;
}
