#pragma once

// The screen rectangles of the menu buttons, read from the registry "menus.reg"
// (sections "MainMenu" and "EscMenu", each key an array of exactly four
// integers: left, top, right, bottom). Entries 0 to 5 are the main menu's
// buttons, 6 to 10 the escape menu's.
//
// One table serves the whole program; every figure manager fills it when it
// is created, and the menu screens only read it. Reading is all or fatal:
// a missing file, a file that is no registry or a missing or malformed key
// ends the program with a message naming what is wrong (keys before the
// failing one are already set).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

struct SMenuRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const SMenuRect&) const = default;
};

enum EMenuRect : int32_t {
    MenuRectNewGame = 0,
    MenuRectLoadGame = 1,
    MenuRectExitGame = 2,
    MenuRectOptions = 3,
    MenuRectCredits = 4,
    MenuRectMultiplayer = 5,
    MenuRectEscSaveGame = 6,
    MenuRectEscLoadGame = 7,
    MenuRectEscResumeGame = 8,
    MenuRectEscExitToMainMenu = 9,
    MenuRectEscOptions = 10,
    MenuRectCount = 11,
};

using CMenuRectTable = std::array<SMenuRect, MenuRectCount>;

// The program's table.
CMenuRectTable& GetMenuRects();

// Reads a "menus.reg" image into the table; a span without data means the
// entry is missing. Every failure goes to ReportFatalError.
void ReadMenuRects(std::span<const std::byte> image, CMenuRectTable& table);
