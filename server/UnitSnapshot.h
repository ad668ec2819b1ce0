#pragma once

// CUnitSnapshot: the looks of a zone's units, sent to a player as part of the
// join packet so that its client can prepare every figure it will need
// before the zone starts. Built per join from every placed unit and thrown
// away once written; it holds no object, only copies of what it read.
//
// Two tables: the units table keyed by prototype and packed morph word (each
// entry also keeps the morph parameters and, for units that wear no
// equipment, their part names), and the looks table keyed by prototype
// alone. Equal looks share one entry; its key is the unit's while one unit
// has that look and -1 once a second one does.
//
// Written layout (little-endian, no padding):
//   i32 entry count; per entry: u16 prototype, i32 armour count, that many
//     i32 armour words, i32 weapon count, that many i32 weapon words, u8
//     weapon slot, i32 key, f32 morph x3, i32 part-name count, that many
//     NUL-terminated strings;
//   i32 look count; per look: u16 prototype, i32 armour count, the words,
//     i32 weapon count, the words, u8 weapon slot, i32 key.
// Read checks every count against the bytes left before it allocates and
// fills nothing when the data is cut short or damaged.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CStream;
class CUnit;

struct SUnitLook {
    // Low 16 bits of the unit's prototype index.
    uint16_t prototype = 0;
    // Record words of the worn armour (positions 0..6) and the weapons (slots
    // 0..3) of a unit that wears equipment, -1 where no valid item is; empty
    // for other units.
    std::vector<int32_t> armorWords;
    std::vector<int32_t> weaponWords;
    // Low byte of the current weapon slot; 255 for units without equipment.
    uint8_t weaponSlot = 255;
    // The only unit with this look, or -1 when several share it.
    int32_t key = -1;

    // Same prototype and equipment (the weapon slot and key do not count).
    bool SameEquipment(const SUnitLook& other) const;
    // Wears or carries anything: only such looks get composed textures.
    bool HasEquipment() const;
    // Head armour, or a weapon in the current slot: what the equipment texture shows.
    bool HasEquipmentLayers() const;
};

struct SUnitSnapshotEntry {
    SUnitLook look;
    std::array<float, 3> morph{};
    std::vector<std::string> partNames;
};

class CUnitSnapshot {
public:
    // Kind code of the units that wear equipment.
    static constexpr int32_t kEquippedKind = 50;
    static constexpr uint8_t kNoWeaponSlot = 255;

    // Enters the unit's look in both tables.
    void AddUnit(const CUnit& unit);
    void Write(CStream& stream) const;
    // Fills both arrays from a written snapshot; false (both arrays empty, the
    // reason in *error when given) when the data is cut short or a count
    // cannot be right.
    static bool Read(CStream& stream, std::vector<SUnitSnapshotEntry>& entries, std::vector<SUnitLook>& lookList,
                     std::string* error = nullptr);

    // The name a client composes a look's texture under: "mo<id>" for a look
    // one unit alone has (its texture id, the unit's key), else
    // "prot<prototype>"; suffix 'p' for the body, 's' for the equipment.
    static std::string ComposedName(int32_t textureId, int32_t prototypeIndex, char suffix);
    // The body and equipment texture names the client composed for the
    // unit's look from this snapshot; "none" for a look it composed nothing
    // for (no equipment, no head armour or weapon, or a look the snapshot
    // never held).
    std::pair<std::string, std::string> ComposedNamesOf(const CUnit& unit) const;
    static constexpr const char* kNoTexture = "none";

    // The morph word: each parameter times 127, truncated toward zero, in ten
    // bits (first parameter highest).
    static uint32_t PackMorph(float m1, float m2, float m3);

    const std::multimap<std::pair<uint16_t, uint32_t>, SUnitSnapshotEntry>& GetUnits() const { return units; }
    const std::multimap<uint16_t, SUnitLook>& GetLooks() const { return looks; }

private:
    static SUnitLook LookOf(const CUnit& unit);

    std::multimap<std::pair<uint16_t, uint32_t>, SUnitSnapshotEntry> units;
    std::multimap<uint16_t, SUnitLook> looks;
};
