#pragma once

// Writes "spells.sdb" field by field straight through the tagged archive,
// without the database's own exchange routines, so that a test of the loader
// checks its tags and widths against an independent writer. The demo data
// generator builds its spell database with it as well.

#include "items/SpellDatabase.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class CSpellDatabaseWriter {
public:
    // The bytes of the entry: the five tables in order, except those omitted.
    std::vector<std::byte> Build() const;

    std::vector<SSpellPrototype> prototypes;
    std::vector<SSpellRune> runes;
    std::vector<SSpellRecipe> scrollRecipes;
    std::vector<SSpellRecipe> armourRecipes;
    std::vector<SSpellRecipe> weaponRecipes;
    // Table tags (1..5) left out of the file.
    std::set<uint8_t> omittedTables;
};

// A rune record of the given code, name, factor and costs.
SSpellRune MakeSpellRune(const char* code, const char* name, float factor, float manaCost = 0.0f, float price = 0.0f,
                         int32_t requiredSkill = 0);
