#pragma once

// The FX table: the particle sources a script can name. Each row gives the
// particle kind handed to the particle effect and how many script ticks the
// source lives (-1: until the script deletes it). A constant table; names
// compare without case against the whole name.

#include <cstdint>
#include <span>
#include <string_view>

struct SScriptFXRow {
    const char* name;
    int32_t kind;
    int32_t lifetime;
};

// The 64 rows in table order.
std::span<const SScriptFXRow> GetScriptFXTable();
// The row of the name, or null.
const SScriptFXRow* FindScriptFX(std::string_view name);
