/*
 * Loads, saves and looks up the unit tables: body part types, models, prototypes and character
 * sheets. Loading checks the entry's structure, fills the tables through the tagged archive and
 * then rebuilds the name indexes, which also turn the names stored in records into table
 * positions. The lookups by name depend on those indexes, so a change to a table needs Reindex
 * before names are looked up again. Sound counts are a separate step that runs over the loaded
 * models and needs the list of sample names.
 */
#include "rules/UnitDatabase.h"

#include "core/AsciiCase.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/TaggedArchive.h"
#include "rules/PerkTable.h"

#include <algorithm>

using namespace recorddb;

namespace {

// The whole array is one field of raw floats, so changing its length changes the stored size:
// seven floats make a 28-byte field.
template <size_t N> void ExchangeFloats(CTaggedArchive& archive, uint8_t tag, std::array<float, N>& values) {
    archive.ExchangeData(tag, values.data(), static_cast<int32_t>(sizeof(float) * N));
}

template <size_t N> void ExchangeBytes(CTaggedArchive& archive, uint8_t tag, std::array<uint8_t, N>& values) {
    archive.ExchangeData(tag, values.data(), static_cast<int32_t>(N));
}

// A nested record; an absent one leaves the element at its defaults.
template <typename T> void ExchangeNested(CTaggedArchive& archive, uint8_t tag, T& element) {
    if (archive.BeginRecord(tag)) {
        element.Exchange(archive);
        archive.EndRecord();
    }
}

// Takes its argument by value, so the caller's string is left as it was.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
    return text;
}

// These shapes must name the same tags that the Exchange methods below open as nested records or
// string lists. A nested tag left out here would be read without its inside having been checked.
const SRecordShape kList{};
const SRecordShape kPlainRecord{};
// Tags 12 to 17 are the body parts, and 31, 32 and 35 the string lists.
const SRecordShape kModelShape{{{12, &kPlainRecord},
                                {13, &kPlainRecord},
                                {14, &kPlainRecord},
                                {15, &kPlainRecord},
                                {16, &kPlainRecord},
                                {17, &kPlainRecord},
                                {31, &kList},
                                {32, &kList},
                                {35, &kList}}};
// Tags 27 and 28 are the two money records; the others are the loot, spell and armour lists.
const SRecordShape kPrototypeShape{
    {{27, &kPlainRecord}, {28, &kPlainRecord}, {29, &kList}, {31, &kList}, {32, &kList}}};
const SRecordShape kSheetShape{{{8, &kList}, {9, &kList}, {10, &kList}, {11, &kList}}};
const SRecordShape kBodyPartTypeTable{{{1, &kPlainRecord}}};
const SRecordShape kModelTable{{{1, &kModelShape}}};
const SRecordShape kPrototypeTable{{{1, &kPrototypeShape}}};
const SRecordShape kSheetTable{{{1, &kSheetShape}}};
// The four tables in the main record, under the same tags that CUnitDatabase::Exchange uses.
const SRecordShape kUnitsMainShape{
    {{1, &kBodyPartTypeTable}, {2, &kModelTable}, {3, &kPrototypeTable}, {4, &kSheetTable}}};

} // namespace

void SBodyPartType::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    ExchangeFloats(archive, 1, kindValuesA);
    ExchangeFloats(archive, 2, kindValuesB);
    ExchangeUInt(archive, 3, vulnerableKinds);
    ExchangeInt(archive, 4, partClass);
}

void SModelBodyPart::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, typeName);
    // The stored index is replaced after loading by one looked up from the type name, so the name
    // is what decides.
    ExchangeInt(archive, 1, typeIndex);
    ExchangeFloat(archive, 2, healthShare);
    ExchangeFloat(archive, 3, conditionShare);
}

void SUnitModel::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    ExchangeInt(archive, 1, kindCode);
    ExchangeFloat(archive, 2, healthRegen);
    ExchangeFloat(archive, 3, manaRegen);
    ExchangeInt(archive, 4, value4);
    ExchangeInt(archive, 5, movementType);
    ExchangeFloat(archive, 6, viewAngle);
    ExchangeFloats(archive, 7, poseSpeeds);
    ExchangeFloat(archive, 8, modelValue);
    ExchangeInt(archive, 9, modelValueA);
    ExchangeInt(archive, 10, modelValueB);
    ExchangeFloats(archive, 11, naturalDamageShares);
    // Each part has its own tag, counted from 12: part 0 is tag 12 and part 5 is tag 17. The model
    // shape lists exactly these six, so another part would need an entry there too.
    for (size_t part = 0; part < bodyParts.size(); ++part)
        ExchangeNested(archive, static_cast<uint8_t>(12 + part), bodyParts[part]);
    archive.ExchangeString(30, text30);
    ExchangeStringList(archive, 31, list31);
    ExchangeStringList(archive, 32, list32);
    ExchangeFloat(archive, 33, centreHeight);
    archive.ExchangeString(34, soundFolder);
    ExchangeStringList(archive, 35, soundPrefixes);
    ExchangeFloats(archive, 36, animationRates);
    ExchangeInt(archive, 37, idleSoundChance);
    ExchangeInt(archive, 38, attackSoundChance);
    ExchangeFloats(archive, 39, naturalProtection);
    ExchangeInt(archive, 40, bloodKind);
    ExchangeInt(archive, 41, castGlow);
    ExchangeInt(archive, 42, footprintKind);
    ExchangeInt(archive, 43, footPartNumber);
    archive.ExchangeString(44, text44);
    ExchangeByte(archive, 45, footOrder);
    ExchangeFloat(archive, 46, heightScale);
    // One tag per value, starting at 47. Tag 51 belongs to the texture prefix, so there is room
    // for four values at most.
    for (size_t i = 0; i < mouthRect.size(); ++i)
        ExchangeInt(archive, static_cast<uint8_t>(47 + i), mouthRect[i]);
    archive.ExchangeString(51, texturePrefix);
    archive.ExchangeString(52, hitMaterial);
}

void SLootMoney::Exchange(CTaggedArchive& archive) {
    ExchangeFloat(archive, 0, chance);
    ExchangeInt(archive, 1, unused1);
    ExchangeFloat(archive, 2, minAmount);
    ExchangeFloat(archive, 3, maxAmount);
}

void SUnitPrototype::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    archive.ExchangeString(1, modelName);
    // Loading overwrites this with the position found for the model name.
    ExchangeInt(archive, 2, modelIndex);
    ExchangeInt(archive, 3, faceNumber);
    ExchangeInt(archive, 4, headNumber);
    // One tag per value from 5 upwards; tag 8 is already taken, which leaves room for three.
    for (size_t i = 0; i < morphParams.size(); ++i)
        ExchangeFloat(archive, static_cast<uint8_t>(5 + i), morphParams[i]);
    archive.ExchangeString(8, text8);
    ExchangeFloat(archive, 9, health);
    ExchangeFloat(archive, 10, mana);
    ExchangeFloat(archive, 11, protectionFactor);
    ExchangeFloat(archive, 12, naturalRecovery);
    ExchangeFloat(archive, 13, speed);
    ExchangeFloat(archive, 14, naturalValue);
    ExchangeFloat(archive, 15, naturalAttack);
    ExchangeFloat(archive, 16, naturalDefence);
    ExchangeFloat(archive, 17, naturalWeight);
    ExchangeInt(archive, 18, naturalAttackClass);
    ExchangeFloat(archive, 19, naturalMinDamage);
    ExchangeFloat(archive, 20, naturalDamageRange);
    ExchangeFloat(archive, 21, skillLevel);
    ExchangeFloat(archive, 22, specialSkillLevel);
    ExchangeFloat(archive, 23, tamingLevel);
    ExchangeFloat(archive, 24, value24);
    ExchangeFloats(archive, 25, perception);
    ExchangeFloats(archive, 26, exposure);
    ExchangeNested(archive, 27, lootMoneyA);
    ExchangeNested(archive, 28, lootMoneyB);
    ExchangeStringList(archive, 29, lootItems);
    ExchangeFloats(archive, 30, magicSkillLevels);
    ExchangeStringList(archive, 31, spells);
    ExchangeStringList(archive, 32, armour);
    archive.ExchangeString(33, weapon);
    ExchangeFloat(archive, 34, screenSize);
    ExchangeFloat(archive, 35, size);
    ExchangeFloat(archive, 36, attackSpread);
    ExchangeInt(archive, 37, value37);
    ExchangeInt(archive, 38, value38);
    ExchangeInt(archive, 39, value39);
    ExchangeFloat(archive, 40, stepShake);
    ExchangeInt(archive, 41, level);
    archive.ExchangeString(42, secondWeapon);
    // The one place in this method where the calls do not follow the tag order: 44 comes before
    // 43.
    ExchangeFloat(archive, 44, footprintRadius);
    ExchangeFloat(archive, 43, experienceValue);
}

// Tags 8 to 11 are string lists and must stay listed in the sheet shape. The two skill arrays are
// raw byte blocks, one byte per entry.
void SCharacterSheet::Exchange(CTaggedArchive& archive) {
    archive.ExchangeString(0, name);
    ExchangeInt(archive, 1, value1);
    ExchangeFloat(archive, 2, experience);
    ExchangeFloat(archive, 3, strength);
    ExchangeFloat(archive, 4, dexterity);
    ExchangeFloat(archive, 5, intelligence);
    ExchangeBytes(archive, 6, specialSkills);
    ExchangeBytes(archive, 7, skills);
    ExchangeStringList(archive, 8, perks);
    ExchangeStringList(archive, 9, kitWeapons);
    ExchangeStringList(archive, 10, kitQuickItems);
    ExchangeStringList(archive, 11, kitSpells);
    ExchangeFloat(archive, 12, kitExperience);
    ExchangeInt(archive, 13, kitMoney);
    ExchangeByte(archive, 14, flag14);
}

// Multiplies by 5 and adds each character, wrapping at 32 bits: "ab" gives 97 * 5 + 98 = 583.
// Going through signed char makes bytes from 128 up count as negative on every platform, so a byte
// of 255 subtracts 1.
size_t CUnitDatabase::SNameHash::operator()(const std::string& text) const {
    uint32_t h = 0;
    for (const char c : text)
        h = h * 5 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
    return h;
}

// The answer is 1 whenever the call returns, because a missing archive, a missing entry or a
// damaged one ends the program on the way.
int32_t CUnitDatabase::Load(const std::string& resourcesPath, const std::string& fileName) {
    WithDatabaseEntry(resourcesPath, fileName, kEntryName, "Can't open units database\n",
                      [this](std::span<const std::byte> data) { LoadFromBytes(data); });
    return 1;
}

int32_t CUnitDatabase::LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName) {
    try {
        // Runs before anything is read, so a damaged entry is reported with the tables still
        // unchanged.
        CheckRecordDatabase(data, sourceName, kUnitsMainShape);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open units database\n%s\n", error.what());
    }
    ReadRecordDatabase(data, [this](CTaggedArchive& archive) { Exchange(archive); });
    // The exchange fills only the tables. Until this runs, the name indexes still describe the
    // previous contents and the links between records hold whatever numbers the entry stored.
    Reindex();
    return 1;
}

// The model and type indexes are saved as they stand, so they reflect the last Reindex.
std::vector<std::byte> CUnitDatabase::Save() {
    return WriteRecordDatabase([this](CTaggedArchive& archive) { Exchange(archive); });
}

void CUnitDatabase::Exchange(CTaggedArchive& archive) {
    ExchangeTable(archive, 1, bodyPartTypes);
    ExchangeTable(archive, 2, models);
    ExchangeTable(archive, 3, prototypes);
    ExchangeTable(archive, 4, characterSheets);
}

// Maps each name to its position in the table, dropping all earlier entries first so that no name
// of a replaced table survives.
template <typename T> void CUnitDatabase::BuildIndex(const std::vector<T>& table, CNameIndex& index) {
    index.clear();
    // A later record of the same name takes the name over.
    for (size_t i = 0; i < table.size(); ++i)
        index[table[i].name] = static_cast<int32_t>(i);
}

// Uses find rather than the subscript operator, which would add an entry for every unknown name.
int32_t CUnitDatabase::Lookup(const CNameIndex& index, const std::string& name) {
    const auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

// The name indexes are built first because the two loops after them look names up in the fresh
// ones. Call it again whenever a table has been changed by hand.
void CUnitDatabase::Reindex() {
    BuildIndex(bodyPartTypes, bodyPartTypeIndex);
    BuildIndex(models, modelIndex);
    BuildIndex(prototypes, prototypeIndex);
    BuildIndex(characterSheets, characterSheetIndex);
    // Links each prototype to its model by name; an unknown name gives -1, which the model lookup
    // answers with null.
    for (SUnitPrototype& prototype : prototypes)
        prototype.modelIndex = Lookup(modelIndex, prototype.modelName);
    // Links every body part of every model to its type in the same way, with -1 for a name that is
    // not in the table.
    for (SUnitModel& model : models)
        for (SModelBodyPart& part : model.bodyParts)
            part.typeIndex = Lookup(bodyPartTypeIndex, part.typeName);
}

// Each table is cleared together with its name index, so a name cannot lead to a record that is
// gone.
void CUnitDatabase::ClearPrototypes() {
    prototypes.clear();
    prototypeIndex.clear();
}

void CUnitDatabase::ClearCharacterSheets() {
    characterSheets.clear();
    characterSheetIndex.clear();
}

// Prototypes keep their old model positions. While the model table is empty these yield null, but
// after it is refilled they are valid only once Reindex has run.
void CUnitDatabase::ClearModels() {
    models.clear();
    modelIndex.clear();
}

// Body parts of the loaded models likewise keep type positions that refer to the removed table
// until the next Reindex.
void CUnitDatabase::ClearBodyPartTypes() {
    bodyPartTypes.clear();
    bodyPartTypeIndex.clear();
}

void CUnitDatabase::Clear() {
    ClearPrototypes();
    ClearCharacterSheets();
    ClearModels();
    ClearBodyPartTypes();
}

// Counts, for each sound prefix of each model, how many samples begin with it, ignoring case. With
// the prefix "Hit" and the samples "hit1", "HIT2" and "die1" the count is 2. Call it after
// loading, since it works on the models present at that moment.
void CUnitDatabase::ResolveSounds(const std::vector<std::string>& sampleNames) {
    std::vector<std::string> lowered;
    lowered.reserve(sampleNames.size());
    // The sample names are lowered once up front instead of again for every prefix.
    for (const std::string& sample : sampleNames)
        lowered.push_back(Lowered(sample));
    for (SUnitModel& model : models) {
        // One count per prefix, at the same position. Assigning afresh resets the counts, so
        // repeated calls do not add up.
        model.soundCounts.assign(model.soundPrefixes.size(), 0);
        for (size_t i = 0; i < model.soundPrefixes.size(); ++i) {
            // The lowered prefix is stored back into the model, so its original case is lost and
            // Save writes the lowered form.
            model.soundPrefixes[i] = Lowered(model.soundPrefixes[i]);
            const std::string& prefix = model.soundPrefixes[i];
            // An empty prefix matches every sample, and a sample that fits two prefixes is counted
            // for both.
            model.soundCounts[i] = static_cast<int32_t>(std::count_if(
                lowered.begin(), lowered.end(), [&](const std::string& sample) { return sample.starts_with(prefix); }));
        }
    }
}

namespace {

// The shared range check behind the lookups. Since a failed name lookup gives -1, callers can pass
// its result straight in and get null. The returned pointer lasts only until the table is changed.
template <typename T> const T* At(const std::vector<T>& table, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < table.size() ? &table[static_cast<size_t>(index)] : nullptr;
}

} // namespace

// The range check covers a table that has become shorter than its index says as well as an unknown
// name.
const SUnitPrototype* CUnitDatabase::FindPrototype(const std::string& name) const {
    return At(prototypes, Lookup(prototypeIndex, name));
}

const SCharacterSheet* CUnitDatabase::FindCharacterSheet(const std::string& name) const {
    return At(characterSheets, Lookup(characterSheetIndex, name));
}

const SUnitModel* CUnitDatabase::FindModel(const std::string& name) const {
    return At(models, Lookup(modelIndex, name));
}

const SBodyPartType* CUnitDatabase::FindBodyPartType(const std::string& name) const {
    return At(bodyPartTypes, Lookup(bodyPartTypeIndex, name));
}

// Goes through the checked lookup first, so a position that no longer lies in the table is also
// answered with -1.
int32_t CUnitDatabase::FindPrototypeIndex(const std::string& name) const {
    return FindPrototype(name) ? Lookup(prototypeIndex, name) : -1;
}

const SUnitPrototype* CUnitDatabase::GetPrototype(int32_t index) const {
    return At(prototypes, index);
}

const SCharacterSheet* CUnitDatabase::GetCharacterSheet(int32_t index) const {
    return At(characterSheets, index);
}

const SUnitModel* CUnitDatabase::GetModel(int32_t index) const {
    return At(models, index);
}

const SBodyPartType* CUnitDatabase::GetBodyPartType(int32_t index) const {
    return At(bodyPartTypes, index);
}

// Uses the position set by Reindex instead of searching by name, and gives null when the prototype
// names no known model.
const SUnitModel* CUnitDatabase::GetModelOf(const SUnitPrototype& prototype) const {
    return At(models, prototype.modelIndex);
}

// Created on the first call; every caller shares this one database, so a reload is seen by all of
// them.
CUnitDatabase& GetUnitDatabase() {
    static CUnitDatabase database;
    return database;
}
