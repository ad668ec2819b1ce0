/*
 * Keeps the spell tables in memory, carries them to and from tagged records, and answers lookups
 * by code, name or position. Each record type lists its fields once in an Exchange function, which
 * serves reading and writing alike. A load checks the raw bytes against the record shapes, then
 * reads the tables in place, then rebuilds the two code maps. Those maps hold positions in the
 * tables, so a table edited by hand needs Reindex before lookups by code can be relied on. Name
 * lookups scan the tables themselves and need no map.
 */
#include "items/SpellDatabase.h"

#include "core/AsciiCase.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <algorithm>

using namespace recorddb;

namespace {

// A record of tag-1 four-byte values.
void ExchangeValueList(CTaggedArchive& archive, uint8_t tag, std::vector<int32_t>& list) {
    // When the record cannot be entered the list is emptied, so that no values from before the
    // read stay in it.
    if (!archive.BeginRecord(tag)) {
        list.clear();
        return;
    }
    // A reader has to size the list before the loop, which then serves both directions. A negative
    // count is held at 0, since the cast would turn it into a huge size.
    if (archive.IsReading())
        list.assign(static_cast<size_t>(std::max(archive.CountFields(1), 0)), 0);
    for (size_t i = 0; i < list.size(); ++i) {
        // All values share tag 1 and are told apart by an index that starts at one: list[0] is
        // index 1.
        archive.SetIndex(static_cast<int32_t>(i + 1));
        ExchangeInt(archive, 1, list[i]);
    }
    archive.EndRecord();
}

// Turns a position outside the table into null, including the -1 of a failed Lookup, so the two
// can be chained without a test between them.
template <typename T> const T* At(const std::vector<T>& table, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < table.size() ? &table[static_cast<size_t>(index)] : nullptr;
}

// The map is keyed by std::string, so the view is copied into one for the search.
int32_t Lookup(const std::unordered_map<std::string, int32_t>& index, std::string_view code) {
    const auto found = index.find(std::string(code));
    return found == index.end() ? -1 : found->second;
}

// The shapes list the tags that hold nested records, such as 16 and 17 of a prototype; plain
// fields are not listed. They have to stay in step with the Exchange functions below.
const SRecordShape kList{};
const SRecordShape kPrototypeShape{{{16, &kList}, {17, &kList}}};
const SRecordShape kRuneShape{};
const SRecordShape kRecipeShape{{{2, &kList}, {3, &kList}}};
const SRecordShape kPrototypeTable{{{1, &kPrototypeShape}}};
const SRecordShape kRuneTable{{{1, &kRuneShape}}};
const SRecordShape kRecipeTable{{{1, &kRecipeShape}}};
const SRecordShape kSpellsMainShape{
    {{1, &kPrototypeTable}, {2, &kRuneTable}, {3, &kRecipeTable}, {4, &kRecipeTable}, {5, &kRecipeTable}}};

} // namespace

// A letter's place in kRuneAllowanceKinds is the place of its byte: 't' is at 1 and reads
// runeAllowance[1]. A letter that is not found answers 1, so unlisted kinds are allowed.
uint8_t SSpellPrototype::AllowsRuneKind(char kind) const {
    const size_t at = kRuneAllowanceKinds.find(kind);
    return (kind == '\0' || at == std::string_view::npos) ? 1 : runeAllowance[at];
}

// The tag identifies a field, not its place in this list, which is why 19 may follow 4. A changed
// tag would no longer match the files already written.
void SSpellPrototype::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    archive.ExchangeString(1, code);
    archive.ExchangeString(2, text2);
    ExchangeFloat(archive, 3, price);
    ExchangeInt(archive, 4, school);
    ExchangeInt(archive, 19, castingSkill);
    ExchangeFloat(archive, 5, manaCost);
    ExchangeInt(archive, 6, complexity);
    ExchangeFloat(archive, 7, flightSpeed);
    ExchangeFloat(archive, 8, range);
    ExchangeFloat(archive, 9, area);
    ExchangeFloat(archive, 10, power);
    ExchangeInt(archive, 11, targetKind);
    ExchangeUInt(archive, 12, targets);
    ExchangeUInt(archive, 13, duration);
    ExchangeInt(archive, 14, castingTime);
    ExchangeInt(archive, 15, targeted);
    ExchangeInt(archive, 21, requiredSkill);
    ExchangeValueList(archive, 16, list16);
    ExchangeValueList(archive, 17, list17);
    ExchangeInt(archive, 18, pictureNumber);
    ExchangeFloat(archive, 23, lightColour[0]);
    ExchangeFloat(archive, 24, lightColour[1]);
    ExchangeFloat(archive, 25, lightColour[2]);
    ExchangeFloat(archive, 26, lightRadius);
    ExchangeFloat(archive, 27, lightRiseTime);
    // Stored as one raw block of five bytes, so another rune kind would change the size of the
    // field as well as the array.
    archive.ExchangeData(20, runeAllowance.data(), static_cast<int32_t>(runeAllowance.size()));
    ExchangeInt(archive, 22, stages);
}

// A code of four letters has no zero byte; the search then stops at the end of the array and all
// four are taken.
std::string SSpellRune::GetCode() const {
    const auto end = std::find(code.begin(), code.end(), '\0');
    return std::string(code.begin(), end);
}

// The old code is wiped first, so a shorter one leaves no letters behind it. Letters past the
// fourth are dropped: "abcde" is kept as "abcd".
void SSpellRune::SetCode(std::string_view letters) {
    code.fill('\0');
    std::copy_n(letters.begin(), std::min(letters.size(), code.size()), code.begin());
}

void SSpellRune::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    archive.ExchangeData(1, code.data(), static_cast<int32_t>(code.size()));
    ExchangeFloat(archive, 2, price);
    archive.ExchangeData(3, value3.data(), static_cast<int32_t>(value3.size()));
    ExchangeFloat(archive, 4, manaCost);
    ExchangeFloat(archive, 5, factor);
    ExchangeInt(archive, 6, requiredSkill);
    archive.ExchangeString(7, text7);
    ExchangeInt(archive, 8, stages);
}

// Prototype and runes are kept as code texts and not resolved here, so a recipe does not depend on
// positions in the other tables.
void SSpellRecipe::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(1, prototype);
    ExchangeStringList(archive, 2, fixedRunes);
    ExchangeStringList(archive, 3, optionalRunes);
    archive.ExchangeString(4, fillerRune);
    ExchangeInt(archive, 5, stages);
}

int32_t CSpellDatabase::Load(const std::string& folder, const std::string& fileName) {
    const std::string source = std::string(kEntryName) + " in " + folder + fileName;
    // The bytes are parsed inside the callback, and nothing here keeps the span after it returns.
    WithDatabaseEntry(folder, fileName, kEntryName, "Can't open spells database\n",
                      [&](std::span<const std::byte> data) { LoadFromBytes(data, source); });
    return 1;
}

int32_t CSpellDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        // The check has to come before the read, because Exchange overwrites the tables in place
        // and could not be undone halfway.
        CheckRecordDatabase(data, sourceName, kSpellsMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open spells database\n%s\n", error.what());
    }
    ReadRecordDatabase(data, [this](CTaggedArchive& archive) { Exchange(archive); });
    // The maps still describe the former tables at this point.
    Reindex();
    return 1;
}

// The code maps are not written; a load rebuilds them from the records.
std::vector<std::byte> CSpellDatabase::Save() {
    return WriteRecordDatabase([this](CTaggedArchive& archive) { Exchange(archive); });
}

// These tags must match kSpellsMainShape, where the three recipe tables share one shape.
void CSpellDatabase::Exchange(CTaggedArchive& archive) {
    ExchangeTable(archive, 1, prototypes);
    ExchangeTable(archive, 2, runes);
    ExchangeTable(archive, 3, scrollRecipes);
    ExchangeTable(archive, 4, armourRecipes);
    ExchangeTable(archive, 5, weaponRecipes);
}

void CSpellDatabase::Reindex() {
    // A later record of the same code takes the code over.
    prototypeIndex.clear();
    // With the same code at positions 2 and 7 the map ends up with 7.
    for (size_t i = 0; i < prototypes.size(); ++i)
        prototypeIndex[prototypes[i].code] = static_cast<int32_t>(i);
    runeIndex.clear();
    for (size_t i = 0; i < runes.size(); ++i)
        runeIndex[runes[i].GetCode()] = static_cast<int32_t>(i);
}

void CSpellDatabase::Clear() {
    prototypes.clear();
    runes.clear();
    scrollRecipes.clear();
    armourRecipes.clear();
    weaponRecipes.clear();
    prototypeIndex.clear();
    runeIndex.clear();
}

const SSpellPrototype* CSpellDatabase::FindPrototype(std::string_view code) const {
    return At(prototypes, FindPrototypeIndex(code));
}

const SSpellRune* CSpellDatabase::FindRune(std::string_view code) const {
    return At(runes, FindRuneIndex(code));
}

int32_t CSpellDatabase::FindPrototypeIndex(std::string_view code) const {
    const int32_t index = Lookup(prototypeIndex, code);
    // The position is tested again because the table may have been shortened since the last
    // Reindex.
    return At(prototypes, index) ? index : -1;
}

int32_t CSpellDatabase::FindRuneIndex(std::string_view code) const {
    const int32_t index = Lookup(runeIndex, code);
    return At(runes, index) ? index : -1;
}

const SSpellPrototype* CSpellDatabase::GetPrototype(int32_t index) const {
    return At(prototypes, index);
}

const SSpellRune* CSpellDatabase::GetRune(int32_t index) const {
    return At(runes, index);
}

// Scans in table order, so the first match wins. Looking up the answered code may still lead to a
// later record, if one shares that code.
std::optional<std::string> CSpellDatabase::GetPrototypeCode(std::string_view name) const {
    for (const SSpellPrototype& prototype : prototypes)
        if (EqualsNoCase(prototype.name, name))
            return prototype.code;
    return std::nullopt;
}

std::optional<std::string> CSpellDatabase::GetRuneCode(std::string_view name) const {
    for (const SSpellRune& rune : runes)
        if (EqualsNoCase(rune.name, name))
            return rune.GetCode();
    return std::nullopt;
}

void CSpellDatabase::GetPrototypeNames(std::vector<std::string>& names) const {
    // Earlier contents are replaced, and names[i] belongs to the record at position i.
    names.resize(prototypes.size());
    for (size_t i = 0; i < prototypes.size(); ++i)
        names[i] = prototypes[i].name;
}

void CSpellDatabase::GetRuneNames(std::vector<std::string>& names) const {
    names.resize(runes.size());
    for (size_t i = 0; i < runes.size(); ++i)
        names[i] = runes[i].name;
}

// Built on the first call and empty until something loads it; each call answers the same object.
CSpellDatabase& GetSpellDatabase() {
    static CSpellDatabase database;
    return database;
}
