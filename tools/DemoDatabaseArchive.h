#pragma once

// The demo data set's record database archive ("res\database.res"): every
// record database the game loads at start-up, each under its entry name. The
// demo generator writes it and the start-up tests load it, so both always
// agree on what a game folder holds.

#include <cstddef>
#include <vector>

std::vector<std::byte> BuildDemoDatabaseArchive();
