#pragma once

// CRelationTable: who counts whom as ally, stranger or enemy among the 32
// players of a session. The server world owns one for the whole run; the zone
// loader fills it, scripts change and query it, and it is saved with the zone.
//
// Units do not consult the table while they fight: each carries its own
// hostility mask, and SetRelation / RegisterAttack keep those masks current.
// The table never owns units; it only walks the owning world's map objects.
//
// Player numbers outside 0..31 never index the masks or form a shift: such
// calls change nothing (GetRelation answers neutral, GetHostileMask all bits).
// Main thread only.

#include <array>
#include <cstdint>

class CStream;
class CUnit;
class CWorld;

class CRelationTable {
public:
    static constexpr int32_t kPlayerCount = 32;
    static constexpr int32_t RelationAllied = 0;
    static constexpr int32_t RelationNeutral = 1;
    static constexpr int32_t RelationHostile = 2;
    // Bytes of the saved form: the allied masks, then the hostile masks.
    static constexpr int32_t kSavedSize = 2 * kPlayerCount * 4;

    // The owner's map objects are the units that SetRelation updates; a
    // table without owner changes only itself. Starts reset.
    explicit CRelationTable(CWorld* owningWorld = nullptr);
    void SetOwner(CWorld* owningWorld) { owner = owningWorld; }

    // Every player its own ally, nobody hostile.
    void Reset();
    // Player i's relation to player j (0 allied, 1 neutral, 2 hostile; other
    // values leave the table alone). With updateUnits, every unit of player i
    // gains bit j in its hostility mask for relation 2 and loses it otherwise.
    void SetRelation(int32_t i, int32_t j, int32_t relation, int32_t updateUnits);
    int32_t GetRelation(int32_t i, int32_t j) const;
    // hostile[i], or all bits for a number outside 0..31.
    uint32_t GetHostileMask(int32_t i) const;
    // The victim's side turns hostile toward the attacker's player, unit by
    // unit, unless the victim's player counts the attacker's as an ally.
    void RegisterAttack(CUnit* attacker, CUnit* victim);

    // 256 bytes, little-endian. Read changes nothing and answers false when
    // the stream ends early.
    bool Read(CStream& stream);
    void Write(CStream& stream) const;

    static bool IsValidPlayer(int32_t n) { return n >= 0 && n < kPlayerCount; }

    // ---- Fields, in order ----
    std::array<uint32_t, kPlayerCount> allied{};
    std::array<uint32_t, kPlayerCount> hostile{};

private:
    CWorld* owner = nullptr;
};
