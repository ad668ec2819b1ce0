/*
 * Turns in-memory prototypes, runes and recipes into the bytes of a tagged spell archive. Build
 * opens one archive through BuildArchive and writes each table as a record, passing its elements
 * to a Put function that gives every field its own tag. The tags are plain numbers kept apart from
 * the loader's code, so a change of the format has to be made here as well. MakeSpellRune takes no
 * part in the writing: it fills a record for the caller to add to a table.
 */
#include "tests/support/SpellDatabaseWriter.h"

#include "tests/support/TaggedRecordWriter.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace {

using namespace recordwriter;

// Fields go out in the order of these lines, not of their tags: 19 follows 4, and 20 comes after
// 27. Put accepts four-byte values only, so a field that changes width fails to compile instead of
// altering the file.
void PutPrototype(CTaggedArchive& archive, const SSpellPrototype& p) {
    PutText(archive, 0, p.name);
    PutText(archive, 1, p.code);
    PutText(archive, 2, p.text2);
    Put(archive, 3, p.price);
    Put(archive, 4, p.school);
    Put(archive, 19, p.castingSkill);
    Put(archive, 5, p.manaCost);
    Put(archive, 6, p.complexity);
    Put(archive, 7, p.flightSpeed);
    Put(archive, 8, p.range);
    Put(archive, 9, p.area);
    Put(archive, 10, p.power);
    Put(archive, 11, p.targetKind);
    Put(archive, 12, p.targets);
    Put(archive, 13, p.duration);
    Put(archive, 14, p.castingTime);
    Put(archive, 15, p.targeted);
    Put(archive, 21, p.requiredSkill);
    PutList(archive, 16, p.list16);
    PutList(archive, 17, p.list17);
    Put(archive, 18, p.pictureNumber);
    Put(archive, 23, p.lightColour[0]);
    Put(archive, 24, p.lightColour[1]);
    Put(archive, 25, p.lightColour[2]);
    Put(archive, 26, p.lightRadius);
    Put(archive, 27, p.lightRiseTime);
    PutBytes(archive, 20, p.runeAllowance.data(), 5);
    Put(archive, 22, p.stages);
}

void PutRune(CTaggedArchive& archive, const SSpellRune& r) {
    PutText(archive, 0, r.name);
    PutBytes(archive, 1, r.code.data(), 4);
    Put(archive, 2, r.price);
    PutBytes(archive, 3, r.value3.data(), 4);
    Put(archive, 4, r.manaCost);
    Put(archive, 5, r.factor);
    Put(archive, 6, r.requiredSkill);
    PutText(archive, 7, r.text7);
    Put(archive, 8, r.stages);
}

// Tags start at 1 here, not at 0 as for prototypes and runes. The scroll, armour and weapon tables
// share this layout.
void PutRecipe(CTaggedArchive& archive, const SSpellRecipe& r) {
    PutText(archive, 1, r.prototype);
    PutList(archive, 2, r.fixedRunes);
    PutList(archive, 3, r.optionalRunes);
    PutText(archive, 4, r.fillerRune);
    Put(archive, 5, r.stages);
}

template <typename T, typename F>
void PutTableUnlessOmitted(CTaggedArchive& archive, uint8_t tag, const std::vector<T>& table,
                           const std::set<uint8_t>& omitted, F put) {
    // An omitted table leaves no record at all, while an empty one still gets a record without
    // elements.
    if (!omitted.contains(tag))
        PutTable(archive, tag, table, put);
}

} // namespace

std::vector<std::byte> CSpellDatabaseWriter::Build() const {
    return BuildArchive([this](CTaggedArchive& archive) {
        PutTableUnlessOmitted(archive, 1, prototypes, omittedTables, PutPrototype);
        PutTableUnlessOmitted(archive, 2, runes, omittedTables, PutRune);
        PutTableUnlessOmitted(archive, 3, scrollRecipes, omittedTables, PutRecipe);
        PutTableUnlessOmitted(archive, 4, armourRecipes, omittedTables, PutRecipe);
        PutTableUnlessOmitted(archive, 5, weaponRecipes, omittedTables, PutRecipe);
    });
}

SSpellRune MakeSpellRune(const char* code, const char* name, float factor, float manaCost, float price,
                         int32_t requiredSkill) {
    SSpellRune rune;
    // Letters straight into the record: the writer needs nothing of the database's code.
    const std::string_view letters(code);
    // Stops at the shorter of the two: extra letters are dropped, and missing ones leave the
    // record's initial values.
    for (size_t i = 0; i < rune.code.size() && i < letters.size(); ++i)
        rune.code[i] = letters[i];
    rune.name = name;
    rune.factor = factor;
    rune.manaCost = manaCost;
    rune.price = price;
    rune.requiredSkill = requiredSkill;
    return rune;
}
