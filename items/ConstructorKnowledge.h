#pragma once

// CConstructorKnowledge: what one camp trader can make, and the making of its
// goods. It remembers the weapon, armour and quick-item instructions, the
// materials with the amounts the trader keeps, the spell prototypes and the
// runes that the player has made known, plus the lowest and highest skill of
// the party per skill group. The generators turn that knowledge into items of
// the stock party it is bound to (its item and spell managers make them).
//
// Records are remembered by name (instructions, materials) or code
// (prototypes, runes), never by pointer: the databases are rebuilt when the
// session switches archives, and a name is looked up again at each use; a
// record that no longer exists makes nothing.
//
// Saved form (little-endian int32 counts and numbers, zero-terminated texts):
//   armour instructions: count, names; weapon instructions: count, names;
//   quick-item instructions: count, names;
//   material stock: count, then per entry name, minimum, maximum, current;
//   spell prototypes: count, codes; runes: count, codes.
//
// Range draws, shuffles and percent rolls come from the program's
// C-library-style generator (CrtRand), the spell chances from the program's
// ISAAC generator, so a seeded run makes the same goods. Never owns the
// stock party.

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class CItem;
class CParty;
class CSpell;
class CStream;
struct SArmorPrototype;
struct SItemMaterial;
struct SItemPrototype;
struct SQuickItemPrototype;
struct SSpellPrototype;
struct SSpellRecipe;
struct SSpellRune;
struct SWeaponPrototype;

class CConstructorKnowledge {
public:
    static constexpr int kSkillGroups = 8;
    // A spell made from a recipe holds at most this many runes.
    static constexpr size_t kMaxSpellRunes = 8;

    struct SMaterialStock {
        std::string material;
        int32_t minimum = 0;
        int32_t maximum = 0;
        // The amount left for this refresh; finished goods use it up.
        int32_t current = 0;

        bool operator==(const SMaterialStock&) const = default;
    };

    explicit CConstructorKnowledge(CParty& stockParty) : owner(&stockParty) {}
    CConstructorKnowledge(const CConstructorKnowledge&) = delete;
    CConstructorKnowledge& operator=(const CConstructorKnowledge&) = delete;

    // Each appends the record unless it is null or already known.
    void AddWeaponInstruction(const SWeaponPrototype* record);
    void AddArmorInstruction(const SArmorPrototype* record);
    void AddQuickItemInstruction(const SQuickItemPrototype* record);
    void AddSpellPrototype(const SSpellPrototype* record);
    void AddRune(const SSpellRune* record);
    // A known material takes the new range and current = maximum; a new one is
    // appended so. Null is ignored.
    void AddMaterialStock(const SItemMaterial* material, int32_t minimum, int32_t maximum);
    // Every entry's current amount becomes a draw minimum..maximum.
    void RerollMaterialStock();
    void SetSkillRanges(std::span<const float, kSkillGroups> lowest, std::span<const float, kSkillGroups> highest);
    // The prototype and rune lists become copies of the other's.
    void CopySpellKnowledge(const CConstructorKnowledge& other);
    // Forgets everything known (the stage index and skill ranges stay).
    void Clear();

    // Rebuilds the recipe map from the table: the recipes offered at the
    // stage whose prototype is known, by prototype code in table order; and
    // the rune map: the known runes by recipe key (a kind letter keeps the
    // rune of the largest factor, a two-letter key the last one).
    void BuildRecipeMaps(std::span<const SSpellRecipe> table);
    // Spells of the owner's spell manager from the recipe map, each held once
    // and appended to `out` (the caller releases them). A recipe is skipped
    // when an ISAAC draw mod 101 is below `chance`; `skills` are the casting
    // skills per group that the runes' required skills must not exceed.
    void GenerateSpells(std::vector<CSpell*>& out, std::span<const float, kSkillGroups> skills, int32_t chance);

    // Generators: each appends items of the stock party, each held once
    // (reference count 1), to `out`; the caller releases them.
    // Finished goods from a random choice of minimum..maximum known
    // instructions; weapons and armour may carry a spell of the weapon /
    // armour recipes that their material's capacity and charge allow.
    void MakeWeapons(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakeArmor(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakeQuickItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    // One recipe item per known entry, each a stack of minimum..maximum.
    void MakeWeaponInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakeArmorInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakeQuickItemInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakePrototypeItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    void MakeRuneItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    // A random choice of minimum..maximum stock materials, each a stack of
    // the entry's minimum..maximum.
    void MakeMaterials(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);
    // Spell containers holding spells of the scroll recipes that the party's
    // best casters can make; up to ten rounds try to make one spell per known
    // prototype. The range is not used: the recipes decide the amount.
    void MakeSpellContainers(int32_t minimum, int32_t maximum, std::vector<CItem*>& out);

    void Write(CStream& stream) const;
    // Replaces the knowledge with the saved form. Names the databases do not
    // know are skipped. False (the knowledge unchanged) when a count promises
    // more than the stream holds or a text runs past its end.
    bool Read(CStream& stream);

    // max when minimum is not below maximum, else a uniform draw minimum..maximum.
    static int32_t DrawRange(int32_t minimum, int32_t maximum);
    // The percent chance (10..110) that a material of this unit price is
    // picked for a record of this price: highest near a seventh of the price.
    static int32_t MaterialChance(float recordPrice, float unitPrice);

    CParty& GetOwner() const { return *owner; }
    const std::vector<std::string>& GetWeaponInstructions() const { return weaponInstructions; }
    const std::vector<std::string>& GetArmorInstructions() const { return armorInstructions; }
    const std::vector<std::string>& GetQuickItemInstructions() const { return quickItemInstructions; }
    const std::vector<SMaterialStock>& GetMaterialStock() const { return materialStock; }
    const std::vector<std::string>& GetSpellPrototypes() const { return spellPrototypes; }
    const std::vector<std::string>& GetRunes() const { return runes; }
    const std::array<float, kSkillGroups>& GetLowestSkills() const { return lowestSkills; }
    const std::array<float, kSkillGroups>& GetHighestSkills() const { return highestSkills; }
    // What the last BuildRecipeMaps made; valid until the databases reload.
    const std::map<std::string, std::vector<const SSpellRecipe*>>& GetRecipeMap() const { return recipeMap; }
    const std::map<std::string, const SSpellRune*>& GetRuneMap() const { return runeMap; }

    // The construction stage (its number minus one) whose goods are made.
    int32_t stageIndex = 0;

private:
    // One finished item of the record, with a material from the stock unless
    // its group is "none" and, when `withSpell`, maybe a spell of the recipe
    // maps; null when no fitting material is left.
    CItem* MakeFinished(const SItemPrototype& record, bool withSpell);
    // The stock entry of the record's material group with enough left that
    // the record takes; null when there is none.
    SMaterialStock* PickMaterial(const SItemPrototype& record);
    // The rune the last rune map holds under the key, or null.
    const SSpellRune* StoredRune(const std::string& key) const;
    // Builds one item of the kind code through the owner's item constructor;
    // null when it cannot be built.
    CItem* Build(int32_t kind, const SItemPrototype& shape, const SItemMaterial* material, CSpell* spell,
                 int32_t count);
    // One recipe loot item ("<shape>.<taught name>") of count minimum..maximum.
    void MakeRecipe(const char* shape, const std::string& taught, int32_t minimum, int32_t maximum,
                    std::vector<CItem*>& out);
    void Hold(CItem* item, std::vector<CItem*>& out);

    CParty* owner;
    std::vector<std::string> armorInstructions;
    std::vector<std::string> weaponInstructions;
    std::vector<std::string> quickItemInstructions;
    std::vector<SMaterialStock> materialStock;
    std::vector<std::string> spellPrototypes;
    std::vector<std::string> runes;
    std::array<float, kSkillGroups> lowestSkills{};
    std::array<float, kSkillGroups> highestSkills{};
    // Rebuilt before each use from the databases, so the pointers never
    // outlive a reload that matters.
    std::map<std::string, std::vector<const SSpellRecipe*>> recipeMap;
    std::map<std::string, const SSpellRune*> runeMap;
};
