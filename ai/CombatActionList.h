#pragma once

// CCombatActionList: what a unit of the AI can do in a fight, as scored
// actions: the attack list (the weapon attack and damaging or hindering
// spells) and the support list (protective and healing spells), with the
// best base value of the attack list. Kept by the unit's controller and
// saved with it; rebuilt when a behaviour template is applied.
//
// What is here: the records, the lists, their saved form and the weapon
// attack. Scoring, the spell actions and the support tries are still to
// come; until then TrySupport starts nothing, Build lists the weapon attack
// only, and Choose takes the nearest enemy its weapon can reach.
//
// Saved form of an action (40 bytes, little-endian): type i32, slot i32,
// value f32, extra targets i32, radius f32, parameter i32, damage record
// (i16 marker, seven i16 damages). Before data version 90: slot i32, four
// skipped bytes, damage record; type 1 for a spell slot else 0, value 1.0.

#include "core/Math.h"

#include <array>
#include <cstdint>
#include <vector>

class CMapObject;
class CSavedStateReader;
class CStream;
class CUnit;
class CUnitAI;

struct CCombatAction {
    static constexpr int32_t kSavedSize = 40;
    static constexpr int32_t kOldSavedSize = 24;
    static constexpr int32_t kFullFormVersion = 90;
    enum EType : int32_t { TypeWeapon = 0 };

    // Type 0: the largest damage; types 1 to 3: 1.3 times that; 4 to 6: 1; 7: 10; otherwise 0.
    float GetBaseValue() const;
    void Write(CStream& stream) const;
    void Read(CSavedStateReader& reader);

    int32_t type = TypeWeapon;
    int32_t slot = -1;
    float value = 0.0f;
    int32_t extraTargets = 0;
    float radius = 0.0f;
    int32_t parameter = 0;
    // Marker, then one damage per damage kind.
    std::array<int16_t, 8> damage{};

    bool operator==(const CCombatAction&) const = default;
};

// A chosen pair: the spell slot (-1 the weapon) and the target; no target
// means nothing was chosen. Short-lived: the target is not held.
struct SCombatChoice {
    int32_t slot = -1;
    CMapObject* target = nullptr;
};

class CCombatActionList {
public:
    // The lists as the unit's equipment gives them now.
    void Build(CUnit& unit);
    // A support action on the unit or a friend; starts nothing yet.
    void TrySupport(CUnitAI& ai, bool fromHere);
    // Chooses what to do against the enemies, deciding from `position`;
    // `onlyNearRoute` keeps to targets near the unit's route, `fromHere`
    // to targets in reach without a walk. `out` has no target when there is
    // nothing to do.
    void Choose(CUnitAI& ai, SCombatChoice& out, const std::vector<CUnit*>& enemies, const CVector3& position,
                bool onlyNearRoute, bool fromHere);
    // Whether the unit can carry the choice out: from where it stands with
    // `fromHere`, otherwise from the end of a chase walk toward the target.
    bool CanExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere);
    void Clear();

    // The first list (count and records), the second and the best value
    // are written by the controller in its own order.
    static void WriteList(CStream& stream, const std::vector<CCombatAction>& list);
    static std::vector<CCombatAction> ReadList(CSavedStateReader& reader);

    std::vector<CCombatAction> attacks;
    std::vector<CCombatAction> supports;
    float bestValue = 0.0f;
};
