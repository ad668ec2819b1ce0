#pragma once

// The demo data set's cursors and key bindings, drawn and chosen here so that
// the set carries nothing from anywhere else:
//   the 25 cursor pictures "cursor_*.mmp" of the cursor set (565, 32-pixel
//   frames), which the texture archive "res/textures.res" carries: arrows in
//   the colours of their use, scroll arrows pointing their way and a waiting
//   cursor of 4 frames whose dot goes round;
//   config/keyboard.ini, binding every action to a key of its own.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

struct SDemoCursorPicture {
    std::string name; // archive entry name, "cursor_default.mmp"
    std::vector<std::byte> bytes;
};

// In the cursor set's order.
std::vector<SDemoCursorPicture> BuildDemoCursorPictures();

void WriteDemoKeyboard(const std::filesystem::path& root);
