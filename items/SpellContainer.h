#pragma once

// CSpellContainer: the workspace in which the spell constructor builds a
// spell: the chosen prototype, the runes added so far and the spell being
// built, whose parameters it recomputes from them. A spell manager owns it;
// it lives from the start of one build to the next and is never saved. It
// points into the spell database's tables, which do not change during a build.

#include "core/BaseObject.h"
#include "items/Spell.h"

#include <cstdint>
#include <string>
#include <vector>

struct SSpellPrototype;
struct SSpellRune;

class CSpellContainer : public CBaseObject {
public:
    static constexpr ETypeID kKind = 0x3003;

    int Create() override;
    void Destroy() override;
    int Segment() override { return 0; }
    std::string GetName() const override { return name; }
    const char* GetClassName() const override { return "CSpellContainer"; }
    EClassId GetClassId() const override { return EClassId::SpellContainer; }

    // 0 without a prototype, for a null rune or a rune that cannot be numbered
    // (not in the database, or a number above 255); for runes of the kinds r,
    // t, a, e and d the prototype's allowance byte; else 1.
    int32_t CanAddRune(const SSpellRune* rune) const;
    // Appends the rune to the rune list; a null rune is fatal.
    void AddRune(const SSpellRune* rune);
    // Recomputes the embedded spell from the prototype and the runes; answers 1.
    int32_t Evaluate();

    const SSpellPrototype* prototype = nullptr;
    std::vector<const SSpellRune*> runes;
    std::vector<uint8_t> runeNumbers;
    CSpell spell;
    std::string name;
};
