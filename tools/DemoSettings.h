#pragma once

// The demo's settings store: the player's choices the options screen would
// make, seeded so that the demo shows object shadows (trees, buildings and
// units). Values the store already holds (the player's own) are kept.

#include <filesystem>

// Seeds "<root>/settings/HKEY_CURRENT_USER.settings"; ./play points the game's
// settings store there.
void WriteDemoSettings(const std::filesystem::path& root);
