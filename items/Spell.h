#pragma once

// CSpell: one concrete spell, a prototype of the spell database with up to
// eight runes and the parameters that follow from them. Items carry spells,
// units cast them and the spell visuals play them.
//
// A spell is made only by building it in a spell container (the spell
// constructor), by CopyTo from another spell or by Read; nothing else
// changes a finished spell. It names its prototype by position (the high 16
// bits of its kind word, the root's saved value) and its runes by number
// (position + 1), never by pointer, so it survives a reload of the database.
// A spell manager owns it; items embed or hold it.
//
// Saved form (62 bytes, little-endian): the effect record (kind u8, grade u8,
// duration i32, power f32, radius f32), flight speed f32, range f32, targets
// u32, flags u32, mana cost f32, complexity i32, price f32, casting time i32,
// 8 rune number bytes, released flag i32 (0 or 1), required skill i32. The
// kind word travels with the manager's instance list.

#include "core/BaseObject.h"
#include "world/MapObject.h"

#include <array>
#include <cstdint>
#include <string>

class CMapObject;
class CSpellManager;
struct SSpellPrototype;

// The record a spell leaves on a map object it affects: the same record the
// map objects keep in their effect lists.
using SSpellEffect = SActiveEffect;

// Bits of a spell's flag word. Any of the low 16 bits makes the spell a
// filtered spell that affects units only.
enum ESpellFlags : uint32_t {
    SpellFlagNotHostile = 0x01,     // rune ff
    SpellFlagOnlyHostile = 0x02,    // rune fe
    SpellFlagNotHumans = 0x04,      // rune fh
    SpellFlagNotGoblins = 0x08,     // rune fg
    SpellFlagNotOrcs = 0x10,        // rune fo
    SpellFlagNotLizards = 0x20,     // rune fl
    SpellFlagItemStrike = 0x10000,  // rune it
    SpellFlagItemCarried = 0x20000, // rune ic
    SpellFlagAtUnits = 0x10000000,  // prototype cast at units
    SpellFlagAtPoint = 0x20000000,  // prototype cast at a point
    SpellFlagFilterMask = 0xFFFF,
};

class CSpell : public CBaseObject {
public:
    static constexpr ETypeID kKind = 0x3002;
    static constexpr int32_t kSavedSize = 62;
    static constexpr int32_t kRuneSlots = 8;
    static constexpr int32_t kNoGlow = 8;

    // Flies by itself: cast without a target, never tracks one.
    static constexpr uint32_t FlagFreeFlight = SpellFlagAtPoint;
    // Cast by its item when the item strikes or is struck.
    static constexpr uint32_t FlagOnHit = SpellFlagItemStrike;
    // Recast periodically while its item is carried.
    static constexpr uint32_t FlagPeriodic = SpellFlagItemCarried;

    CSpell() = default;

    int Create() override;
    void Destroy() override;
    int Segment() override { return 0; }
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CSpell"; }
    EClassId GetClassId() const override { return EClassId::Spell; }

    // The prototype at the spell kind's position, or null beyond the table.
    const SSpellPrototype* GetPrototype() const;
    // The spell kind: the high 16 bits of the kind word.
    int32_t GetSpellKind() const { return static_cast<int32_t>(GetKindWord() >> 16); }
    uint32_t GetKindWord() const { return static_cast<uint32_t>(savedValue); }
    void SetKindWord(uint32_t word) { savedValue = static_cast<int32_t>(word); }
    // The number of rune numbers before the first 0, at most 8.
    int32_t GetRuneCount() const;

    // Destroys the other spell, then gives it this spell's effect,
    // parameters, rune numbers and kind word.
    void CopyTo(CSpell& other) const;
    // A new spell of the manager holding a copy of this one; null when the
    // manager makes none.
    CSpell* Clone(CSpellManager& manager) const;
    // Whether the spell may affect the target (either may be null).
    bool IsAllowedTarget(const CMapObject* caster, const CMapObject* target) const;
    // The damage kind of the spell kind: 3, 4, 5 or 6.
    int32_t GetDamageKind() const;
    // Kinds the interface casts at the nearest suitable unit.
    bool IsUnitAimed() const;
    // Whether one of the runes is an item rune (ic or it).
    bool HasItemRune() const;

    // What the unit rules read of the spell and its prototype.
    bool IsHealingKind() const { return GetSpellKind() == kHealingKind; }
    // The skill group whose value must reach the required skill (0 without prototype).
    int32_t GetCastingSkill() const;
    // Whether a cast needs a free line of fire: the prototype is cast at a target.
    bool NeedsFreeLine() const;
    // The glow of the caster's hands: the prototype's school, 8 (none) without one.
    int32_t GetGlowKind() const;
    // The database keeps no sound class: every cast is heard.
    bool IsSilentCast() const { return false; }
    // A carried item's spell is cast again shortly before its effect runs out.
    int32_t GetRecastInterval() const { return effect.value; }

    // Why the last Read refused its record ("" after a good one).
    const std::string& GetReadError() const { return readError; }

    SSpellEffect effect;
    float flightSpeed = 0.0f;
    float range = 0.0f;
    uint32_t targets = 0;
    uint32_t flags = 0;
    float manaCost = 0.0f;
    int32_t complexity = 0;
    float price = 0.0f;
    int32_t castingTime = 0;
    int32_t requiredSkill = 1;
    // Rune table positions + 1, ascending, ending at the first 0.
    std::array<uint8_t, kRuneSlots> runeNumbers{};

private:
    static constexpr int32_t kHealingKind = 0x18;

    void ClearParameters();

    std::string readError;
};
