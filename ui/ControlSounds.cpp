/*
 * Keeps one process-wide function pointer that plays control clicks; PlayControlSound calls it, or
 * does nothing while it is null, as it is at first.
 */
#include "ui/ControlSounds.h"

namespace {

FControlSoundPlayer& InstalledPlayer() {
    static FControlSoundPlayer player = nullptr;
    return player;
}

} // namespace

FControlSoundPlayer SetControlSoundPlayer(FControlSoundPlayer player) {
    const FControlSoundPlayer previous = InstalledPlayer();
    InstalledPlayer() = player;
    return previous;
}

void PlayControlSound(const std::string& fileName) {
    if (const FControlSoundPlayer player = InstalledPlayer())
        player(fileName);
}
