#include "audio/MoviePlayer.h"

#include "app/AppState.h"
#include "app/GameSettings.h"
#include "app/LogChannel.h"

std::string LoadingProgressMovie;

namespace {

int32_t loadingProgressFrame = -1;

} // namespace

bool PlayMovie(const std::string& path, int32_t, int32_t, int32_t, int32_t, bool, bool) {
    if (GetGameSettings().Video == 0)
        return false;
    // Quitting is off while a movie runs.
    SetQuitAllowed(false);
    Log(ELogChannel::Console) << "Movies are not available yet: " << path << std::endl;
    SetQuitAllowed(true);
    return false;
}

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
