#pragma once

// The clicks the controls make. The sounds are the interface root's (its
// interface sounds: the sound manager at a fixed priority and volume), and
// the controls sit below it, so the root installs the player when it is
// created; without one a control clicks silently. The player is a plain
// function, so a root that goes away leaves nothing dangling. Main thread only.

#include <string>

using FControlSoundPlayer = void (*)(const std::string& fileName);

// Installs the player (null: none) and answers the one it replaces.
FControlSoundPlayer SetControlSoundPlayer(FControlSoundPlayer player);
// Plays a control's click once through the installed player.
void PlayControlSound(const std::string& fileName);
