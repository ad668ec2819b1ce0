// Loads arbitrary bytes as a "spells.sdb" entry, finds every record by its
// code and name, builds a spell of every prototype with every rune it
// allows, then saves what it read and loads that back: whatever loads once
// must load again with the same tables.

#include "fuzz/FuzzSupport.h"
#include "items/Spell.h"
#include "items/SpellContainer.h"
#include "items/SpellDatabase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    CSpellDatabase& database = GetSpellDatabase();
    database.Clear();
    try {
        database.LoadFromBytes(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size));
    } catch (const SFatal&) {
        return 0;
    }
    for (const SSpellPrototype& prototype : database.prototypes) {
        const SSpellPrototype* found = database.FindPrototype(prototype.code);
        Check(found != nullptr && found->code == prototype.code);
        Check(database.GetPrototypeCode(prototype.name).has_value());
    }
    for (const SSpellRune& rune : database.runes) {
        const SSpellRune* found = database.FindRune(rune.GetCode());
        Check(found != nullptr && found->GetCode() == rune.GetCode());
    }

    // A few prototypes with every rune: the evaluation must keep its invariants.
    CSpellContainer container;
    const size_t prototypes = database.prototypes.size() < 4 ? database.prototypes.size() : 4;
    for (size_t i = 0; i < prototypes; ++i) {
        container.Create();
        container.prototype = &database.prototypes[i];
        for (const SSpellRune& rune : database.runes)
            if (container.CanAddRune(&rune))
                container.AddRune(&rune);
        container.Evaluate();
        const CSpell& spell = container.spell;
        Check(spell.GetRuneCount() <= CSpell::kRuneSlots);
        for (int32_t r = 1; r < spell.GetRuneCount(); ++r)
            Check(spell.runeNumbers[static_cast<size_t>(r - 1)] <= spell.runeNumbers[static_cast<size_t>(r)]);
        Check(spell.effect.value >= 0);
        (void)spell.GetPrototype();
        (void)spell.HasItemRune();
    }

    CSpellDatabase again;
    again.LoadFromBytes(database.Save()); // a fatal report here escapes and is a finding
    Check(again.prototypes.size() == database.prototypes.size() && again.runes.size() == database.runes.size() &&
          again.scrollRecipes.size() == database.scrollRecipes.size() &&
          again.armourRecipes.size() == database.armourRecipes.size() &&
          again.weaponRecipes.size() == database.weaponRecipes.size());
    database.Clear();
    return 0;
}
