#pragma once

// The spell database ("spells.sdb" inside the database archive): the spell
// prototypes (one per spell kind), the runes that modify them and the three
// recipe tables from which the traders make spells for sale.
//
// Byte layout (a tagged record archive; see core/TaggedArchive.h):
//   main record
//     tag 1 prototypes, tag 2 runes, tag 3 scroll recipes, tag 4 armour spell
//     recipes, tag 5 weapon spell recipes; each a table record of tag-1
//     element records. The comment on each field below begins with its tag;
//     numbers are little-endian of the field's width. A list field is a
//     nested record of tag-1 fields (4-byte values or texts).
//
// A prototype's position in its table is the spell kind, a rune's position
// plus one its rune number: spells keep those positions, never pointers, so
// they survive a reload. Pointers into the tables stay valid until the next
// load or Clear.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CTaggedArchive;

// Rune kinds in the order of a prototype's allowance bytes.
inline constexpr std::string_view kRuneAllowanceKinds = "rtaed";

struct SSpellPrototype {
    std::string name;                       // 0: matched without case by GetPrototypeCode
    std::string code;                       // 1: key of the prototype index
    std::string text2;                      // 2: kept
    float price = 0.0f;                     // 3
    int32_t school = 0;                     // 4: also the casting glow of the caster's hands
    int32_t castingSkill = 0;               // 19: skill group 0..7 that must reach the required skill
    float manaCost = 0.0f;                  // 5
    int32_t complexity = 0;                 // 6
    float flightSpeed = 0.0f;               // 7
    float range = 0.0f;                     // 8
    float area = 0.0f;                      // 9: turned into the effect radius
    float power = 0.0f;                     // 10
    int32_t targetKind = 0;                 // 11: 'u' at units, 't' at a point
    uint32_t targets = 0;                   // 12
    uint32_t duration = 0;                  // 13: server ticks
    int32_t castingTime = 0;                // 14
    int32_t targeted = 0;                   // 15: non-zero: cast at a target, needs a free line of fire
    int32_t requiredSkill = 0;              // 21
    std::vector<int32_t> list16;            // 16: kept
    std::vector<int32_t> list17;            // 17: kept
    int32_t pictureNumber = 0;              // 18
    std::array<float, 3> lightColour{};     // 23, 24, 25
    float lightRadius = 0.0f;               // 26
    float lightRiseTime = 0.0f;             // 27
    std::array<uint8_t, 5> runeAllowance{}; // 20: per kind of kRuneAllowanceKinds, non-zero: allowed
    int32_t stages = 0;                     // 22: bit i: offered at campaign stage i

    // The allowance byte of a rune kind letter; 1 for kinds without one.
    uint8_t AllowsRuneKind(char kind) const;
    void Exchange(CTaggedArchive& archive);
};

struct SSpellRune {
    std::string name;                // 0: matched without case by GetRuneCode
    std::array<char, 4> code{};      // 1: up to four letters, then zero bytes; kind and variant first
    float price = 0.0f;              // 2
    std::array<uint8_t, 4> value3{}; // 3: kept
    float manaCost = 0.0f;           // 4
    float factor = 0.0f;             // 5: share of the prototype's base value added to the rune's kind
    int32_t requiredSkill = 0;       // 6
    std::string text7;               // 7: kept
    int32_t stages = 0;              // 8

    // The letters up to the first zero byte.
    std::string GetCode() const;
    void SetCode(std::string_view letters);
    char GetKindLetter() const { return code[0]; }
    char GetVariantLetter() const { return code[0] ? code[1] : '\0'; }
    void Exchange(CTaggedArchive& archive);
};

struct SSpellRecipe {
    std::string prototype;                  // 1: prototype code
    std::vector<std::string> fixedRunes;    // 2: rune keys every spell receives
    std::vector<std::string> optionalRunes; // 3: rune keys a spell may receive
    std::string fillerRune;                 // 4: repeated while the skill allows
    int32_t stages = 0;                     // 5

    void Exchange(CTaggedArchive& archive);
};

// CSpellDatabase: the one global holder of the spell tables
// (GetSpellDatabase), loaded at start-up and again whenever the game reloads
// its record databases; everything else only reads it. Code lookups are exact
// and a later record of the same code hides an earlier one; name lookups
// ignore case and find the first. The tables are public so that tools and
// tests can build a file with Save; Reindex makes lookups see an edit.
class CSpellDatabase {
public:
    static constexpr const char* kEntryName = "spells.sdb";

    // Reads "spells.sdb" from the archive folder + fileName; answers 1. A
    // missing archive, a missing entry or a damaged entry end the program.
    int32_t Load(const std::string& folder, const std::string& fileName);
    // Reads the bytes of a "spells.sdb" entry; a damaged structure ends the
    // program with "Can't open spells database" and what is wrong (naming
    // sourceName), before anything is changed. Answers 1.
    int32_t LoadFromBytes(std::span<const std::byte> data, const std::string& sourceName = kEntryName);
    // The bytes of "spells.sdb" for these tables.
    std::vector<std::byte> Save();
    void Exchange(CTaggedArchive& archive);
    void Reindex();
    void Clear();

    const SSpellPrototype* FindPrototype(std::string_view code) const;
    const SSpellRune* FindRune(std::string_view code) const;
    // Positions of what FindPrototype / FindRune answer, or -1.
    int32_t FindPrototypeIndex(std::string_view code) const;
    int32_t FindRuneIndex(std::string_view code) const;
    const SSpellPrototype* GetPrototype(int32_t index) const;
    const SSpellRune* GetRune(int32_t index) const;
    // The code of the first record of that name (case ignored), or nothing.
    std::optional<std::string> GetPrototypeCode(std::string_view name) const;
    std::optional<std::string> GetRuneCode(std::string_view name) const;
    void GetPrototypeNames(std::vector<std::string>& names) const;
    void GetRuneNames(std::vector<std::string>& names) const;

    int32_t GetPrototypeCount() const { return static_cast<int32_t>(prototypes.size()); }
    int32_t GetRuneCount() const { return static_cast<int32_t>(runes.size()); }

    std::vector<SSpellPrototype> prototypes;
    std::vector<SSpellRune> runes;
    std::vector<SSpellRecipe> scrollRecipes;
    std::vector<SSpellRecipe> armourRecipes;
    std::vector<SSpellRecipe> weaponRecipes;

private:
    std::unordered_map<std::string, int32_t> prototypeIndex;
    std::unordered_map<std::string, int32_t> runeIndex;
};

CSpellDatabase& GetSpellDatabase();
