#pragma once

// CCombatActionList: what a unit of the AI can do in a fight, as scored
// actions: the attack list (the weapon attack and damaging or hindering
// spells) and the support list (protective and healing spells), with the
// best base value of the attack list. Kept by the unit's controller and
// saved with it; rebuilt when a behaviour template is applied.
//
// Choose scores every pair of action and target (enemies for the attack
// list, the unit and its friends for the support list), tries the pairs from
// the best score down and answers the first one the unit can carry out.
// Choosing never gives an order by itself; Execute and TrySupport do.
// Targets of a choice are plain pointers, valid within the tick that chose
// them. Main thread only.
//
// Saved form of an action (40 bytes, little-endian): type i32, slot i32,
// value f32, extra targets i32, radius f32, parameter i32, damage record
// (i16 marker, seven i16 damages). Before data version 90: slot i32, four
// skipped bytes, damage record; type 1 for a spell slot else 0, value 1.0.

#include "core/Math.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

class CSavedStateReader;
class CStream;
class CUnit;
class CUnitAI;

struct CCombatAction {
    static constexpr int32_t kSavedSize = 40;
    static constexpr int32_t kOldSavedSize = 24;
    static constexpr int32_t kFullFormVersion = 90;
    enum EType : int32_t {
        TypeWeapon = 0,
        TypeSpellDamage = 1,
        TypeSpellArea = 2,
        TypeSpellLastingArea = 3,
        TypeSpellHinder = 4,
        TypeSpellProtect = 5,
        TypeSpellBoost = 6,
        TypeSpellHeal = 7,
        TypeUnused = 8,
    };

    // The action type of a spell kind (the high 16 bits of its kind word).
    static int32_t Classify(int32_t spellKind);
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

// A pair of action slot (-1 the weapon) and target; no target: nothing to do.
struct SCombatChoice {
    int32_t slot = -1;
    CUnit* target = nullptr;

    bool operator==(const SCombatChoice&) const = default;
};

// A unit that area spells and danger areas leave alone: of AI class 0 and
// with at least 0.5 under tag 35 of its prototype record.
bool IsProtectedUnit(const CUnit& unit);

class CCombatActionList {
public:
    static constexpr float kWorst = -1e30f;
    static constexpr float kNoBar = -1e20f;
    // A target all of whose candidates failed is left alone this long, and
    // up to kIgnorePhases - 1 ticks more by the key of the unit that gave it
    // up: attackers that fail on one target together try it again apart.
    static constexpr int32_t kIgnoreTicks = 20;
    static constexpr int32_t kIgnorePhases = 4;
    static int32_t IgnoreTicksFor(int32_t key) { return kIgnoreTicks + (key & (kIgnorePhases - 1)); }

    // The lists as the unit's equipment gives them now.
    void Build(CUnit& unit);
    void Clear();

    // What the controller's order executes now: (-1, target) for an attack,
    // (cast slot, target) for a cast; no target for other orders.
    static SCombatChoice GetCurrent(const CUnitAI& ai);
    // The score of action r against candidate target x for the unit deciding
    // at o among the enemies; below h the score is answered unfinished.
    float Score(const CVector3& o, CUnit& unit, std::span<CUnit* const> enemies, const CUnit* current, CUnit& x,
                float h, const CCombatAction& r) const;
    // onlyNearRoute: no attacks, and a target far from the route must be in
    // reach from here; fromHere: no approach is searched.
    void Choose(CUnitAI& ai, SCombatChoice& out, std::span<CUnit* const> enemies, const CVector3& position,
                bool onlyNearRoute, bool fromHere);
    bool IsStillUsable(CUnitAI& ai, const SCombatChoice& choice) const;
    bool CanExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere) const;
    // CanExecute's answer, with "not now" when the search it needs waits
    // for a later tick's path budget: the target has not failed.
    enum class EReach { Yes, No, NotNow };
    EReach TryExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere) const;
    // Starts the choice unless the controller already executes it.
    void Execute(CUnitAI& ai, const SCombatChoice& choice) const;
    // A support action on the unit itself or a friend, started at once.
    void TrySupport(CUnitAI& ai, bool fromHere);

    // The first list (count and records), the second and the best value
    // are written by the controller in its own order.
    static void WriteList(CStream& stream, const std::vector<CCombatAction>& list);
    static std::vector<CCombatAction> ReadList(CSavedStateReader& reader);

    std::vector<CCombatAction> attacks;
    std::vector<CCombatAction> supports;
    float bestValue = 0.0f;

private:
    struct SCandidate {
        int32_t slot = -1;
        CUnit* target = nullptr;
        float score = 0.0f;
    };

    const CCombatAction* FindAction(int32_t slot) const;
    // A unit placed without a behaviour template has never had its lists
    // built; it still fights with what it carries.
    void EnsureBuilt(CUnit& unit);

    bool built = false;
    // Reused between choices: scoring runs every tick for every fighter.
    std::vector<SCandidate> candidates;
    std::vector<const CUnit*> spared;
};
