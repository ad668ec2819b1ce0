/*
 * Turns a trader's remembered names and codes into items for the party it belongs to. The Add
 * methods and Read fill the lists, and each generator looks the entries up again in the databases.
 * Finished goods go through MakeFinished, recipes through MakeRecipe, and materials and spell
 * containers through Build; Hold then takes a reference to each result. GenerateSpells reads the
 * recipe and rune maps, so BuildRecipeMaps must have run first with the table that suits the
 * goods. The current amounts in the material stock are shared state: each finished item that needs
 * a material lowers them for the next.
 */
#include "items/ConstructorKnowledge.h"

#include "core/AsciiCase.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/Stream.h"
#include "server/Party.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// Recipe loot records, each teaching one kind of part.
constexpr const char* kWeaponRecipe = "instruction weapon";
constexpr const char* kArmorRecipe = "instruction armor";
constexpr const char* kQuickItemRecipe = "instruction quick item";
constexpr const char* kPrototypeRecipe = "prototype";
constexpr const char* kRuneRecipe = "rune";
// Records whose category makes them unfit for the traders.
constexpr const char* kScrollCategory = "scroll";
constexpr const char* kWandCategory = "wand";
constexpr const char* kNoMaterialGroup = "none";
// Scrolls are sold in stacks of 20..49.
constexpr int32_t kScrollStackBase = 20;
constexpr int32_t kScrollStackSpread = 30;
// A material near a seventh of the record's price is the best fit; the
// window of raised chances reaches up to a fifth of it.
constexpr float kBestPriceShare = 0.14285715f;
constexpr float kHighestPriceShare = 0.2f;
constexpr int32_t kPlainMaterialChance = 10;
// Above the highest PercentRoll of 100, so a perfectly priced material is taken whenever its turn
// comes. The plain chance of 10 is met by rolls 1 to 9, since the comparison is strict.
constexpr int32_t kBestMaterialChance = 110;
// Half the finished weapons and armour pieces are offered with a spell
// (an ISAAC draw mod 101 below 50); an optional rune is taken at 50 or more.
constexpr int32_t kItemSpellChance = 50;
constexpr int32_t kOptionalRuneChance = 50;
// The spell trader skips about half its recipes a round and tries up to ten rounds.
constexpr int32_t kContainerSpellChance = 50;
constexpr int32_t kSpellRounds = 10;
// Rune kinds of which the recipes name only the kind letter.
constexpr const char* kSingleKeyKinds = "adermt";
// Each saved text costs at least its terminator, a material entry also its three numbers.
constexpr int64_t kMinTextBytes = 1;
constexpr int64_t kMinMaterialBytes = 1 + 3 * 4;

void AddUnique(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end())
        list.push_back(name);
}

// Shuffles in place with the program's generator: element i swaps with r mod (i + 1).
template <typename T> void Shuffle(std::vector<T>& list) {
    // Starts at 1 because the first element has nothing before it to swap with. A list of one or
    // no elements therefore draws no random number.
    for (size_t i = 1; i < list.size(); ++i)
        std::swap(list[i], list[static_cast<size_t>(CrtRand().Next()) % (i + 1)]);
}

// The first n of the list after a shuffle when it holds more than n, else all of it.
template <typename T> std::vector<T> ChooseSome(std::vector<T>& list, int32_t n) {
    if (n < 0)
        n = 0;
    // Only a list longer than n is shuffled, and that happens in the caller's own list, so the
    // known instructions or materials stay in the new order afterwards and are saved in it. A list
    // that fits is returned in its present order without a draw.
    if (list.size() > static_cast<size_t>(n)) {
        Shuffle(list);
        return std::vector<T>(list.begin(), list.begin() + n);
    }
    return list;
}

// 1..100 from the program's generator.
int32_t PercentRoll() {
    // The product is widened to 64 bits before the division. A draw of kMax gives 100, which the
    // modulo wraps to 0 and so to a roll of 1; a draw of half kMax gives 51.
    return static_cast<int32_t>((100 * static_cast<int64_t>(CrtRand().Next()) / CMsRand::kMax) % 100 + 1);
}

// 0..100 from the ISAAC generator.
int32_t IsaacPercent() {
    // There are 101 possible results, so a test for below 50 succeeds for 50 of 101 values, and a
    // test for below 0 never does.
    return static_cast<int32_t>(GetIsaacRandom().Next() % 101u);
}

// The nearest whole skill; a value beyond any skill is held to a bound that
// the sums of required skills cannot reach.
int64_t RoundSkill(float value) {
    if (std::isnan(value))
        return std::numeric_limits<int32_t>::min();
    // The clamp comes before the rounding because llround has no defined result for a value
    // outside its integer range. NaN is handled earlier since clamp would pass it through.
    return std::llround(std::clamp(static_cast<double>(value), -4.0e12, 4.0e12));
}

std::string Lowered(std::string text) {
    for (char& c : text)
        c = LowerAscii(c);
    return text;
}

void WriteText(CStream& stream, const std::string& text) {
    // The extra byte is the terminator that c_str supplies; ReadText needs it to find the end of
    // the text.
    stream.Write(text.c_str(), static_cast<int32_t>(text.size()) + 1);
}

void WriteNames(CStream& stream, const std::vector<std::string>& names) {
    stream.WriteInt32(static_cast<int32_t>(names.size()));
    for (const std::string& name : names)
        WriteText(stream, name);
}

int64_t BytesLeft(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// A zero-terminated text; false when the stream ends before the terminator.
bool ReadText(CStream& stream, std::string& text) {
    text.clear();
    while (BytesLeft(stream) > 0) {
        char c = 0;
        stream.Read(&c, 1);
        if (c == '\0')
            return true;
        text.push_back(c);
    }
    return false;
}

// A count that the remaining bytes can back at `perEntry` bytes an entry.
bool ReadCount(CStream& stream, int64_t perEntry, int32_t& count) {
    if (BytesLeft(stream) < 4)
        return false;
    count = stream.ReadInt32();
    // The product is formed in 64 bits so a huge count cannot wrap around. Callers resize their
    // vectors by this count, so the test also bounds the allocation: 100 material entries at 13
    // bytes each need 1300 bytes left in the stream.
    return count >= 0 && static_cast<int64_t>(count) * perEntry <= BytesLeft(stream);
}

bool ReadNames(CStream& stream, std::vector<std::string>& names) {
    int32_t count = 0;
    if (!ReadCount(stream, kMinTextBytes, count))
        return false;
    names.resize(static_cast<size_t>(count));
    for (std::string& name : names)
        if (!ReadText(stream, name))
            return false;
    return true;
}

} // namespace

// Scales one generator draw to the inclusive range. For 3..5 the span is 3, and a draw of half
// kMax gives 3 + 1 = 4. A draw of exactly kMax would land one past the end, so the modulo wraps it
// to the minimum. When the minimum is not below the maximum, no random number is used up.
int32_t CConstructorKnowledge::DrawRange(int32_t minimum, int32_t maximum) {
    if (minimum >= maximum)
        return maximum;
    const int64_t span = static_cast<int64_t>(maximum) - minimum + 1;
    const int64_t r = CrtRand().Next();
    return static_cast<int32_t>(minimum + (span * r / CMsRand::kMax) % span);
}

void CConstructorKnowledge::AddWeaponInstruction(const SWeaponPrototype* record) {
    if (record)
        AddUnique(weaponInstructions, record->name);
}

void CConstructorKnowledge::AddArmorInstruction(const SArmorPrototype* record) {
    if (record)
        AddUnique(armorInstructions, record->name);
}

void CConstructorKnowledge::AddQuickItemInstruction(const SQuickItemPrototype* record) {
    if (record)
        AddUnique(quickItemInstructions, record->name);
}

void CConstructorKnowledge::AddSpellPrototype(const SSpellPrototype* record) {
    if (record)
        AddUnique(spellPrototypes, record->code);
}

void CConstructorKnowledge::AddRune(const SSpellRune* record) {
    if (record)
        AddUnique(runes, record->GetCode());
}

// Keyed by the material's name, so there is one entry per material. A known entry is overwritten
// in place and keeps its position, which matters because PickMaterial gives earlier entries the
// first chance.
void CConstructorKnowledge::AddMaterialStock(const SItemMaterial* material, int32_t minimum, int32_t maximum) {
    if (!material)
        return;
    const SMaterialStock entry{material->name, minimum, maximum, maximum};
    for (SMaterialStock& known : materialStock)
        if (known.material == material->name) {
            known = entry;
            return;
        }
    materialStock.push_back(entry);
}

// Undoes what finished goods have used up. An entry whose minimum is not below its maximum simply
// returns to its maximum.
void CConstructorKnowledge::RerollMaterialStock() {
    for (SMaterialStock& entry : materialStock)
        entry.current = DrawRange(entry.minimum, entry.maximum);
}

void CConstructorKnowledge::SetSkillRanges(std::span<const float, kSkillGroups> lowest,
                                           std::span<const float, kSkillGroups> highest) {
    std::copy(lowest.begin(), lowest.end(), lowestSkills.begin());
    std::copy(highest.begin(), highest.end(), highestSkills.begin());
}

// Copies the lists only. The recipe and rune maps still reflect the earlier knowledge until
// BuildRecipeMaps runs again.
void CConstructorKnowledge::CopySpellKnowledge(const CConstructorKnowledge& other) {
    if (&other == this)
        return;
    spellPrototypes = other.spellPrototypes;
    runes = other.runes;
}

// The recipe and rune maps keep their last contents, so they must be rebuilt before GenerateSpells
// is used after this.
void CConstructorKnowledge::Clear() {
    armorInstructions.clear();
    weaponInstructions.clear();
    quickItemInstructions.clear();
    materialStock.clear();
    spellPrototypes.clear();
    runes.clear();
}

// Accepts null so the generators can pass on the result of a failed build without checking it. The
// reference taken here belongs to whoever receives the list.
void CConstructorKnowledge::Hold(CItem* item, std::vector<CItem*>& out) {
    if (!item)
        return;
    ++item->refCount;
    out.push_back(item);
}

// Follows the builder's begin, set, end sequence. The builder belongs to the item manager and is
// shared by all goods, so the manager is attached just for this one item and detached again before
// returning.
CItem* CConstructorKnowledge::Build(int32_t kind, const SItemPrototype& shape, const SItemMaterial* material,
                                    CSpell* spell, int32_t count) {
    CItemManager* manager = owner->GetItemManager();
    CItemConstructor* builder = manager ? manager->GetConstructor() : nullptr;
    if (!builder)
        return nullptr;
    builder->SetManager(manager);
    builder->BeginCreateItem(kind);
    builder->SetShape(&shape);
    builder->SetMaterial(material);
    builder->SetSpell(spell);
    builder->SetCount(count);
    CItem* item = builder->EndCreateItem();
    builder->SetManager(nullptr);
    return item;
}

// Rates a unit price against a window centred on a seventh of the record's price. For a price of
// 700 the centre is 100 and the window runs from about 60 to 140. A unit price of 120 lies half
// way to the edge, so 50 is taken off 110 and the chance is 60; at the edge it has fallen to 10.
int32_t CConstructorKnowledge::MaterialChance(float recordPrice, float unitPrice) {
    const float a = recordPrice * kBestPriceShare;
    const float b = recordPrice * kHighestPriceShare;
    // Written as a negated test so that a NaN price, which fails every comparison, also ends with
    // the plain chance.
    if (!(unitPrice >= 2.0f * a - b && unitPrice <= b))
        return kPlainMaterialChance;
    // At a price of 0 the window shrinks to the single price a: that price is
    // the best fit there is, not a division by zero.
    if (a == b)
        return unitPrice == a ? kBestMaterialChance : kPlainMaterialChance;
    const double off = std::fabs(static_cast<double>(unitPrice - a) / static_cast<double>(a - b) * 100.0);
    const double chance = std::trunc(kBestMaterialChance - off);
    return static_cast<int32_t>(std::clamp(chance, static_cast<double>(kPlainMaterialChance),
                                           static_cast<double>(kBestMaterialChance)));
}

// Gathers the entries of the right group with enough left, then rolls once for each in stock order
// and takes the first that succeeds. If every roll fails, one candidate is drawn evenly, so a
// fitting stock always yields a material. The result points into materialStock and is valid only
// until that vector changes.
CConstructorKnowledge::SMaterialStock* CConstructorKnowledge::PickMaterial(const SItemPrototype& record) {
    const CItemDatabase& items = GetItemDatabase();
    std::vector<SMaterialStock*> candidates;
    for (SMaterialStock& entry : materialStock) {
        const SItemMaterial* material = items.FindMaterial(entry.material);
        // The sign test must precede the cast: a negative amount turned unsigned would look like a
        // very large stock.
        if (material && material->group == record.materialGroup && entry.current >= 0 &&
            static_cast<uint32_t>(entry.current) >= record.materialUnits)
            candidates.push_back(&entry);
    }
    for (SMaterialStock* entry : candidates)
        if (PercentRoll() < MaterialChance(record.price, items.FindMaterial(entry->material)->unitPrice))
            return entry;
    if (candidates.empty())
        return nullptr;
    Shuffle(candidates);
    return candidates.front();
}

// Builds one item in order: shape, material, spell, then completion. Every path after the builder
// has begun must either end or cancel the item and detach the manager, or the builder would carry
// this item's state into the next one. With withSpell set, the maps must already be built from the
// matching recipe table.
CItem* CConstructorKnowledge::MakeFinished(const SItemPrototype& record, bool withSpell) {
    CItemManager* manager = owner->GetItemManager();
    CItemConstructor* builder = manager ? manager->GetConstructor() : nullptr;
    if (!builder || record.category == kWandCategory)
        return nullptr;
    builder->SetManager(manager);
    builder->BeginCreateItem(record.GetKind());
    builder->SetShape(&record);

    const SItemMaterial* material = nullptr;
    if (!EqualsNoCase(record.materialGroup, kNoMaterialGroup)) {
        SMaterialStock* picked = PickMaterial(record);
        if (!picked) {
            builder->CancelCreateItem();
            builder->SetManager(nullptr);
            return nullptr;
        }
        // The cast fits because PickMaterial accepted only entries whose current amount covers the
        // units. Taking them now means the next item of the same batch sees the smaller stock.
        picked->current -= static_cast<int32_t>(record.materialUnits);
        material = GetItemDatabase().FindMaterial(picked->material);
    }
    builder->SetMaterial(material);

    // Held here until the item holds the one it takes.
    std::vector<CSpell*> spells;
    float capacity = 0.0f;
    float charge = 0.0f;
    // The order of the tests matters for repeatable runs: goods made without a spell use up no
    // ISAAC number. The limits are asked for after shape and material have been set on the
    // builder.
    if (withSpell && IsaacPercent() < kItemSpellChance && builder->GetSpellLimits(capacity, charge)) {
        std::array<float, kSkillGroups> skills{};
        // The item's capacity stands in for a caster's skill in every group, so GenerateSpells
        // drops recipes whose runes demand more than the item can hold.
        skills.fill(capacity);
        // A chance of 0 skips no recipe, though each one still uses up an ISAAC draw.
        GenerateSpells(spells, skills, 0);
        if (!spells.empty()) {
            const size_t pick = spells.size() > 1 ? GetIsaacRandom().Next() % spells.size() : 0;
            // The pick is made before the cost is compared, and there is no second try: if the
            // chosen spell costs more than the charge, the item is finished without one.
            if (spells[pick]->manaCost <= charge)
                builder->SetSpell(spells[pick]);
        }
    }
    CItem* item = builder->EndCreateItem();
    builder->SetManager(nullptr);
    for (CSpell* spell : spells)
        spell->Release();

    // The cast gives null for weapons and armour, so only quick items of the scroll subtype become
    // stacks. A draw of half kMax gives 20 + 15 = 35, and a draw of kMax wraps to 20.
    const auto* quick = dynamic_cast<const SQuickItemPrototype*>(&record);
    if (item && quick && quick->subtype == SQuickItemPrototype::kScrollSubtype)
        item->count = kScrollStackBase + (kScrollStackSpread * CrtRand().Next() / CMsRand::kMax) % kScrollStackSpread;
    return item;
}

void CConstructorKnowledge::MakeWeapons(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    // MakeFinished draws its spells from these shared maps, so they must hold the weapon recipes
    // before the loop starts. MakeArmor replaces them with its own.
    BuildRecipeMaps(GetSpellDatabase().weaponRecipes);
    for (const std::string& name : ChooseSome(weaponInstructions, DrawRange(minimum, maximum)))
        if (const SWeaponPrototype* record = items.FindWeapon(name))
            Hold(MakeFinished(*record, true), out);
}

void CConstructorKnowledge::MakeArmor(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    BuildRecipeMaps(GetSpellDatabase().armourRecipes);
    for (const std::string& name : ChooseSome(armorInstructions, DrawRange(minimum, maximum)))
        if (const SArmorPrototype* record = items.FindArmor(name))
            Hold(MakeFinished(*record, true), out);
}

// Needs no recipe maps, because MakeFinished is told not to add a spell.
void CConstructorKnowledge::MakeQuickItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : ChooseSome(quickItemInstructions, DrawRange(minimum, maximum)))
        if (const SQuickItemPrototype* record = items.FindQuickItem(name))
            Hold(MakeFinished(*record, false), out);
}

void CConstructorKnowledge::BuildRecipeMaps(std::span<const SSpellRecipe> table) {
    recipeMap.clear();
    runeMap.clear();
    const CSpellDatabase& spells = GetSpellDatabase();
    // Each recipe carries one bit per stage, so stage index 2 tests the bit of value 4. The mask
    // keeps the shift below 32, where a larger one would be undefined.
    const uint32_t stageBit = 1u << (static_cast<uint32_t>(stageIndex) & 31u);
    for (const SSpellRecipe& recipe : table) {
        if (!(static_cast<uint32_t>(recipe.stages) & stageBit) || !spells.FindPrototype(recipe.prototype))
            continue;
        // The map stores pointers into the table, so the table must outlive the map's use. Recipes
        // of one prototype keep their table order, which fixes the order of later random draws.
        if (std::find(spellPrototypes.begin(), spellPrototypes.end(), recipe.prototype) != spellPrototypes.end())
            recipeMap[recipe.prototype].push_back(&recipe);
    }
    for (const std::string& code : runes) {
        const SSpellRune* rune = spells.FindRune(code);
        if (!rune)
            continue;
        const char kind = rune->GetKindLetter();
        if (std::string_view(kSingleKeyKinds).find(kind) != std::string_view::npos) {
            // The lookup inserts a null pointer for a new key, and the next test fills it at once.
            // On equal factors the rune that came first in the known list stays.
            const SSpellRune*& stored = runeMap[std::string(1, kind)];
            if (!stored || rune->factor > stored->factor)
                stored = rune;
        } else if (kind == 'f' || kind == 'i') {
            // For these two kinds the key is the first two characters of the code, and a later
            // known rune replaces an earlier one whatever its factor.
            runeMap[rune->GetCode().substr(0, 2)] = rune;
        }
    }
}

const SSpellRune* CConstructorKnowledge::StoredRune(const std::string& key) const {
    const auto found = runeMap.find(key);
    return found == runeMap.end() ? nullptr : found->second;
}

// Turns each recipe into at most one spell: fixed runes first, then optional ones, then the filler
// as often as it fits. The required skills add up as runes are taken. With a skill of 60, a
// prototype of 30 and fixed runes of 20, an optional rune of 15 is refused but one of 10 still
// fits and leaves no room for a filler that needs more skill.
void CConstructorKnowledge::GenerateSpells(std::vector<CSpell*>& out, std::span<const float, kSkillGroups> skills,
                                           int32_t chance) {
    CSpellManager* spellManager = owner->GetSpellManager();
    const CSpellDatabase& spells = GetSpellDatabase();
    for (const auto& [code, recipes] : recipeMap) {
        for (const SSpellRecipe* recipe : recipes) {
            if (IsaacPercent() < chance)
                continue;
            const SSpellPrototype* prototype = spells.FindPrototype(recipe->prototype);
            // The range test on the casting skill protects the index into the skills just below.
            if (!prototype || !spellManager || prototype->castingSkill < 0 || prototype->castingSkill >= kSkillGroups)
                continue;
            const int64_t skill = RoundSkill(skills[static_cast<size_t>(prototype->castingSkill)]);
            int64_t required = prototype->requiredSkill;
            double mana = prototype->manaCost;
            std::vector<const SSpellRune*> chosen;
            const auto take = [&](const SSpellRune* rune) {
                chosen.push_back(rune);
                required += rune->requiredSkill;
                mana += rune->manaCost;
            };

            // A fixed rune with no entry in the rune map is left out and the recipe goes on
            // without it. The limits are checked once all fixed runes are in, so a recipe that
            // exceeds them is dropped as a whole, not shortened.
            for (const std::string& key : recipe->fixedRunes)
                if (const SSpellRune* rune = StoredRune(key))
                    take(rune);
            if (skill < required || chosen.size() > kMaxSpellRunes)
                continue;

            for (const std::string& key : recipe->optionalRunes) {
                if (chosen.size() >= kMaxSpellRunes)
                    break;
                // The draw is made before the rune is looked up, so an unknown rune uses up a
                // random number just as a known one does.
                const bool wanted = IsaacPercent() >= kOptionalRuneChance;
                const SSpellRune* rune = StoredRune(key);
                if (wanted && rune && skill >= required + rune->requiredSkill)
                    take(rune);
            }

            if (const SSpellRune* filler = StoredRune(recipe->fillerRune)) {
                const bool thrift = filler->GetKindLetter() == 'm';
                // Both limits are tested before each copy. With a filler that requires no skill,
                // the rune limit is what ends the loop.
                while (chosen.size() < kMaxSpellRunes && skill >= required + filler->requiredSkill) {
                    take(filler);
                    if (thrift) {
                        // Each thrift rune lowers the cost by its share of the prototype's.
                        mana += static_cast<double>(filler->factor) * prototype->manaCost;
                        // Thrift runes are added until the cost is back at or below the
                        // prototype's own. With a base of 20, a running cost of 32 and a rune of
                        // cost 0 and factor -0.25, the cost goes 27, 22, 17 and stops after three.
                        // The running cost only steers this loop; the spell manager receives just
                        // the prototype and the runes.
                        if (!(mana > prototype->manaCost))
                            break;
                    }
                }
            }

            if (CSpell* spell = spellManager->CreateSpellFromRunes(prototype, chosen)) {
                ++spell->refCount;
                out.push_back(spell);
            }
        }
    }
}

void CConstructorKnowledge::MakeRecipe(const char* shape, const std::string& taught, int32_t minimum, int32_t maximum,
                                       std::vector<CItem*>& out) {
    CItemManager* manager = owner->GetItemManager();
    // Without the recipe record in the database the trader offers no such recipes.
    if (!manager || !GetItemDatabase().FindLoot(shape))
        return;
    // The item text joins the recipe record and the taught entry with a dot, as in "rune."
    // followed by the rune's code.
    CItem* item = manager->CreateItemFromText(std::string(shape) + "." + taught);
    if (item)
        item->count = DrawRange(minimum, maximum);
    Hold(item, out);
}

void CConstructorKnowledge::MakeWeaponInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& name : weaponInstructions)
        MakeRecipe(kWeaponRecipe, name, minimum, maximum, out);
}

void CConstructorKnowledge::MakeArmorInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& name : armorInstructions)
        MakeRecipe(kArmorRecipe, name, minimum, maximum, out);
}

void CConstructorKnowledge::MakeQuickItemInstructions(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    for (const std::string& name : quickItemInstructions) {
        const SQuickItemPrototype* record = items.FindQuickItem(name);
        // Scrolls can be known and sold as finished goods, but no recipe is offered for them. A
        // name the database lacks is passed over too.
        if (record && record->category != kScrollCategory)
            MakeRecipe(kQuickItemRecipe, name, minimum, maximum, out);
    }
}

void CConstructorKnowledge::MakePrototypeItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& code : spellPrototypes)
        if (GetSpellDatabase().FindPrototype(code))
            MakeRecipe(kPrototypeRecipe, code, minimum, maximum, out);
}

void CConstructorKnowledge::MakeRuneItems(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    for (const std::string& code : runes)
        if (GetSpellDatabase().FindRune(code))
            MakeRecipe(kRuneRecipe, code, minimum, maximum, out);
}

void CConstructorKnowledge::MakeMaterials(int32_t minimum, int32_t maximum, std::vector<CItem*>& out) {
    const CItemDatabase& items = GetItemDatabase();
    const SLootPrototype* shape = items.FindLoot(CItemManager::kMaterialLootName);
    if (!shape)
        return;
    // Works on copies of the entries, so selling materials leaves the current amounts untouched;
    // stack sizes come from the range instead. The drawn number limits how many materials are
    // offered, not how large a stack is.
    for (const SMaterialStock& entry : ChooseSome(materialStock, DrawRange(minimum, maximum))) {
        const SItemMaterial* material = items.FindMaterial(entry.material);
        if (!material)
            continue;
        // A stack never counts below 0, whatever range a saved block holds.
        const int32_t count = std::max(0, DrawRange(entry.minimum, entry.maximum));
        Hold(Build(shape->GetKind(), *shape, material, nullptr, count), out);
    }
}

// Each round throws away the spells of the one before, and the last round's result is used even if
// it falls short. The goal counts spells, not distinct prototypes, so two recipes of one prototype
// count twice. With no known prototypes the first round already meets the goal and nothing is
// made. The skills come from SetSkillRanges; until it is called they are all 0.
void CConstructorKnowledge::MakeSpellContainers(int32_t /*minimum*/, int32_t /*maximum*/, std::vector<CItem*>& out) {
    const SQuickItemPrototype* shape = GetItemDatabase().FindQuickItem(CItemManager::kSpellContainerName);
    BuildRecipeMaps(GetSpellDatabase().scrollRecipes);
    std::vector<CSpell*> spells;
    for (int32_t round = 0; round < kSpellRounds; ++round) {
        for (CSpell* spell : spells)
            spell->Release();
        spells.clear();
        GenerateSpells(spells, highestSkills, kContainerSpellChance);
        if (spells.size() >= spellPrototypes.size())
            break;
    }
    for (CSpell* spell : spells) {
        if (shape)
            Hold(Build(itemkind::kSpellItem, *shape, nullptr, spell, 1), out);
        // Gives back the reference taken in GenerateSpells, after the container has been built. It
        // runs even when there is no container record, so that no spell is left held.
        spell->Release();
    }
}

// The order of the blocks is the saved format: armour comes before weapons, and Read must follow
// the same sequence.
void CConstructorKnowledge::Write(CStream& stream) const {
    WriteNames(stream, armorInstructions);
    WriteNames(stream, weaponInstructions);
    WriteNames(stream, quickItemInstructions);
    stream.WriteInt32(static_cast<int32_t>(materialStock.size()));
    for (const SMaterialStock& entry : materialStock) {
        WriteText(stream, entry.material);
        stream.WriteInt32(entry.minimum);
        stream.WriteInt32(entry.maximum);
        stream.WriteInt32(entry.current);
    }
    WriteNames(stream, spellPrototypes);
    WriteNames(stream, runes);
}

// Parses everything into local lists first and touches the members only after the last text has
// been read, which is what leaves the knowledge unchanged on failure.
bool CConstructorKnowledge::Read(CStream& stream) {
    std::vector<std::string> armor, weapons, quickItems, prototypeCodes, runeCodes;
    std::vector<SMaterialStock> materials;
    if (!ReadNames(stream, armor) || !ReadNames(stream, weapons) || !ReadNames(stream, quickItems))
        return false;
    int32_t materialCount = 0;
    if (!ReadCount(stream, kMinMaterialBytes, materialCount))
        return false;
    materials.resize(static_cast<size_t>(materialCount));
    for (SMaterialStock& entry : materials) {
        // The 12 bytes are the three numbers that follow the name. The count check assumed the
        // shortest possible names, so longer ones can still exhaust the stream here.
        if (!ReadText(stream, entry.material) || BytesLeft(stream) < 12)
            return false;
        entry.minimum = stream.ReadInt32();
        entry.maximum = stream.ReadInt32();
        entry.current = stream.ReadInt32();
    }
    if (!ReadNames(stream, prototypeCodes) || !ReadNames(stream, runeCodes))
        return false;

    // Taken over whole: only what the databases know becomes known again.
    const CItemDatabase& items = GetItemDatabase();
    const CSpellDatabase& spells = GetSpellDatabase();
    Clear();
    // The Add methods store the name from the found record, not the saved text, and ignore the
    // null of a failed lookup. Item and material names are lowered before the search, while
    // prototype and rune codes are looked up exactly as saved.
    for (const std::string& name : armor)
        AddArmorInstruction(items.FindArmor(Lowered(name)));
    for (const std::string& name : weapons)
        AddWeaponInstruction(items.FindWeapon(Lowered(name)));
    for (const std::string& name : quickItems)
        AddQuickItemInstruction(items.FindQuickItem(Lowered(name)));
    for (const SMaterialStock& entry : materials) {
        const SItemMaterial* material = items.FindMaterial(Lowered(entry.material));
        if (!material)
            continue;
        AddMaterialStock(material, entry.minimum, entry.maximum);
        // AddMaterialStock has just set the current amount to the maximum, so the saved amount is
        // put back afterwards. If a material was saved twice, the later entry wins.
        for (SMaterialStock& known : materialStock)
            if (known.material == material->name)
                known.current = entry.current;
    }
    for (const std::string& code : prototypeCodes)
        AddSpellPrototype(spells.FindPrototype(code));
    for (const std::string& code : runeCodes)
        AddRune(spells.FindRune(code));
    return true;
}
