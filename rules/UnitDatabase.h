#pragma once

// The units database ("units.udb" inside the database archive): body-part
// types, unit models, unit prototypes and character sheets.
//
// Byte layout (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1 body-part types, tag 2 models, tag 3 prototypes, tag 4 character
//     sheets; each a table record of tag-1 element records. The comment on
//     each field below begins with its tag; the field's width is that of its
//     type (int32, float, u32, a byte, arrays as one field). A model's body parts
//     (tags 12..17) and a prototype's money loot (tags 27, 28) are nested
//     records; a string list is a record of tag-1 strings.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class CTaggedArchive;

inline constexpr int kUnitDamageKinds = 7;
inline constexpr int kUnitBodyParts = 6;

struct SBodyPartType {
    std::string name;                                  // 0
    int32_t partClass = 0;                             // 4: 2 arm, 3 leg
    std::array<float, kUnitDamageKinds> kindValuesA{}; // 1
    std::array<float, kUnitDamageKinds> kindValuesB{}; // 2
    uint32_t vulnerableKinds = 0;                      // 3

    void Exchange(CTaggedArchive& archive);
};

struct SModelBodyPart {
    std::string typeName;        // 0: an SBodyPartType name
    int32_t typeIndex = -1;      // 1: recomputed at load, -1 when the name is unknown
    float healthShare = 0.0f;    // 2: 0 means the unit has no such part
    float conditionShare = 0.0f; // 3

    void Exchange(CTaggedArchive& archive);
};

struct SUnitModel {
    std::string name;                                          // 0
    int32_t kindCode = 0;                                      // 1: 50, 51 or 52
    float healthRegen = 0.0f;                                  // 2
    float manaRegen = 0.0f;                                    // 3
    int32_t value4 = 0;                                        // 4
    int32_t movementType = 0;                                  // 5
    float viewAngle = 0.0f;                                    // 6: full angle in degrees
    std::array<float, 4> poseSpeeds{};                         // 7
    std::array<float, 6> animationRates{};                     // 36
    float modelValue = 0.0f;                                   // 8
    int32_t modelValueA = 0;                                   // 9
    int32_t modelValueB = 0;                                   // 10
    std::array<float, kUnitDamageKinds> naturalDamageShares{}; // 11
    std::array<float, kUnitDamageKinds> naturalProtection{};   // 39
    std::array<SModelBodyPart, kUnitBodyParts> bodyParts{};    // 12..17
    std::string text30;                                        // 30
    std::vector<std::string> list31;                           // 31
    std::vector<std::string> list32;                           // 32
    float centreHeight = 0.0f;                                 // 33
    int32_t bloodKind = 0;                                     // 40
    int32_t footprintKind = 0;                                 // 42
    int32_t footPartNumber = 0;                                // 43
    int32_t castGlow = 0;                                      // 41
    std::string text44;                                        // 44
    uint8_t footOrder = 0;                                     // 45
    float heightScale = 0.0f;                                  // 46
    std::string soundFolder;                                   // 34
    std::vector<std::string> soundPrefixes;                    // 35: step-sound folder per surface kind
    std::vector<int32_t> soundCounts;                          // not stored: ResolveSounds
    int32_t idleSoundChance = 0;                               // 37
    int32_t attackSoundChance = 0;                             // 38
    std::array<int32_t, 4> mouthRect{};                        // 47..50: x, y, width, height (256-texel layout)
    std::string texturePrefix;                                 // 51: skin and mouth texture names begin with it
    std::string hitMaterial;                                   // 52: the material a blow sounds on

    void Exchange(CTaggedArchive& archive);
};

// Money left by a killed unit: with `chance` percent, an amount in [minAmount, maxAmount].
// All three are floats in the file.
struct SLootMoney {
    float chance = 0.0f;    // 0: percent
    int32_t unused1 = 0;    // 1
    float minAmount = 0.0f; // 2
    float maxAmount = 0.0f; // 3

    void Exchange(CTaggedArchive& archive);
};

struct SUnitPrototype {
    std::string name;                        // 0
    std::string modelName;                   // 1
    int32_t modelIndex = -1;                 // 2: recomputed at load
    int32_t faceNumber = 0;                  // 3
    int32_t headNumber = 0;                  // 4
    std::array<float, 3> morphParams{};      // 5, 6, 7
    // 34: the size the in-game screens draw the unit's model at (its model
    // shown at 1/screenSize); 0 when the record has none.
    float screenSize = 0.0f;
    float size = 0.0f;                       // 35
    int32_t value37 = 0;                     // 37
    int32_t value38 = 0;                     // 38
    float stepShake = 0.0f;                  // 40
    std::string text8;                       // 8
    float health = 0.0f;                     // 9
    float mana = 0.0f;                       // 10
    int32_t level = 0;                       // 41
    float experienceValue = 0.0f;            // 43
    float protectionFactor = 0.0f;           // 11
    float naturalRecovery = 0.0f;            // 12
    float speed = 0.0f;                      // 13
    float naturalValue = 0.0f;               // 14
    float naturalAttack = 0.0f;              // 15
    float attackSpread = 0.0f;               // 36
    float naturalDefence = 0.0f;             // 16
    float naturalWeight = 0.0f;              // 17
    int32_t naturalAttackClass = 0;          // 18
    int32_t value39 = 0;                     // 39
    float naturalMinDamage = 0.0f;           // 19
    float naturalDamageRange = 0.0f;         // 20
    float skillLevel = 0.0f;                 // 21
    float specialSkillLevel = 0.0f;          // 22
    float tamingLevel = 0.0f;                // 23
    float value24 = 0.0f;                    // 24: copied into the characteristics
    std::array<float, 6> perception{};       // 25
    std::array<float, 6> exposure{};         // 26
    SLootMoney lootMoneyA;                   // 27
    SLootMoney lootMoneyB;                   // 28
    std::vector<std::string> lootItems;      // 29
    std::array<float, 3> magicSkillLevels{}; // 30
    std::vector<std::string> spells;         // 31
    std::vector<std::string> armour;         // 32
    std::string weapon;                      // 33: "none" or empty for none
    std::string secondWeapon;                // 42: "none" or empty for none
    float footprintRadius = 0.0f;            // 44: the unit reveals footprints within it

    void Exchange(CTaggedArchive& archive);
};

struct SCharacterSheet {
    std::string name;                       // 0: the prototype it completes
    int32_t value1 = 0;                     // 1
    float experience = 0.0f;                // 2
    float strength = 0.0f;                  // 3
    float dexterity = 0.0f;                 // 4
    float intelligence = 0.0f;              // 5
    std::array<uint8_t, 3> specialSkills{}; // 6
    std::array<uint8_t, 8> skills{};        // 7
    std::vector<std::string> perks;         // 8: names in the perks database
    // 9..13: the starting kit of a new network hero of the prototype.
    std::vector<std::string> kitWeapons;    // 9: item texts
    std::vector<std::string> kitQuickItems; // 10: item texts
    std::vector<std::string> kitSpells;     // 11: spell texts
    float kitExperience = 0.0f;             // 12
    int32_t kitMoney = 0;                   // 13
    uint8_t flag14 = 0;                     // 14

    void Exchange(CTaggedArchive& archive);
};

// CUnitDatabase: the one global holder of the four unit tables
// (GetUnitDatabase). Records are kept by value in file order and never move
// between two loads, so pointers into the tables stay valid until the next
// Load or Clear; units keep indexes. Name lookups compare exactly, and a
// later record of the same name hides an earlier one from them.
//
// Every index that reaches a table (a prototype's model, a body part's type,
// a unit's prototype) is checked against the table size by the accessors,
// which answer null outside it; the stored link indexes of a file are never
// trusted, they are recomputed from the names at load.
//
// The tables are public so that tools and tests can build a file with Save;
// after editing them, Reindex makes the lookups see the change.
class CUnitDatabase {
public:
    static constexpr const char* kEntryName = "units.udb";

    // Reads "units.udb" from the archive resourcesPath + fileName; answers 1.
    // A missing archive, a missing entry or a damaged entry end the program.
    int32_t Load(const std::string& resourcesPath, const std::string& fileName);
    // Reads the bytes of a "units.udb" entry; a damaged structure ends the
    // program with "Can't open units database" and what is wrong, before
    // anything is changed. Answers 1.
    int32_t LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);
    // The bytes of "units.udb" for these tables.
    std::vector<std::byte> Save();
    void Exchange(CTaggedArchive& archive);
    // Recomputes the name indexes and the model and body-part type links.
    void Reindex();

    void ClearPrototypes();
    void ClearCharacterSheets();
    void ClearModels();
    void ClearBodyPartTypes();
    void Clear();

    // Counts the sound variants of every model: per prefix (lowered in the
    // record) the sample names, lowered, that begin with the whole prefix.
    void ResolveSounds(const std::vector<std::string>& sampleNames);

    const SUnitPrototype* FindPrototype(const std::string& name) const;
    const SCharacterSheet* FindCharacterSheet(const std::string& name) const;
    // The starting kit of a prototype (the kit fields of its character
    // sheet), or null when the prototype has no sheet.
    const SCharacterSheet* GetStartingKit(const std::string& prototypeName) const {
        return FindCharacterSheet(prototypeName);
    }
    const SUnitModel* FindModel(const std::string& name) const;
    const SBodyPartType* FindBodyPartType(const std::string& name) const;
    // The index that FindPrototype's record has in the table, or -1.
    int32_t FindPrototypeIndex(const std::string& name) const;

    const SUnitPrototype* GetPrototype(int32_t index) const;
    const SCharacterSheet* GetCharacterSheet(int32_t index) const;
    const SUnitModel* GetModel(int32_t index) const;
    const SBodyPartType* GetBodyPartType(int32_t index) const;
    // The prototype's model, or null when its link is -1 or out of range.
    const SUnitModel* GetModelOf(const SUnitPrototype& prototype) const;

    std::vector<SUnitPrototype> prototypes;
    std::vector<SCharacterSheet> characterSheets;
    std::vector<SUnitModel> models;
    std::vector<SBodyPartType> bodyPartTypes;

private:
    // h = 5h + c over the signed characters.
    struct SNameHash {
        size_t operator()(const std::string& text) const;
    };
    using CNameIndex = std::unordered_map<std::string, int32_t, SNameHash>;

    template <typename T> static void BuildIndex(const std::vector<T>& table, CNameIndex& index);
    static int32_t Lookup(const CNameIndex& index, const std::string& name);

    CNameIndex prototypeIndex;
    CNameIndex characterSheetIndex;
    CNameIndex modelIndex;
    CNameIndex bodyPartTypeIndex;
};

CUnitDatabase& GetUnitDatabase();
