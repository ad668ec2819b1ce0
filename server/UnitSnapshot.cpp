/*
 * Condenses units into two tables and turns these into a byte stream and texture names. One table
 * is keyed by prototype and packed morph, the other by prototype alone; within a key, entries are
 * told apart by equipment. An entry carries the key of its unit while that unit is the only one,
 * and -1 once a second unit matches. Names are built from these keys, so all units must be added
 * before names are asked for or the tables are written. Reading fills plain lists and leaves the
 * tables alone.
 */
#include "server/UnitSnapshot.h"

#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "net/Stream.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kMorphScale = 127.0f;
constexpr uint32_t kMorphFieldMask = 0x3FF;
// Has two uses: a position without a usable item, and the key of an entry that several units
// share.
constexpr int32_t kNoWord = -1;

// Fewest bytes a written entry or look can take: prototype, two counts,
// weapon slot, key; an entry adds the morph parameters and its name count.
constexpr int64_t kMinimumLookBytes = 2 + 4 + 4 + 1 + 4;
// These come to 15 bytes for a look and 31 for an entry. ReadCount relies on them as lower bounds,
// so they must follow any change to the written layout; too large a value would refuse valid data.
constexpr int64_t kMinimumEntryBytes = kMinimumLookBytes + 3 * 4 + 4;

// int() of the product, toward zero; a value beyond int32 (no real morph
// parameter comes near) saturates and NaN gives 0 instead of being undefined.
int32_t TruncateToInt(float value) {
    if (std::isnan(value))
        return 0;
    // 2^31 is exact as a float while the largest int32 is not, so the upper test is made against
    // 2^31 with >=.
    constexpr float kLimit = 2147483648.0f;
    if (value >= kLimit)
        return std::numeric_limits<int32_t>::max();
    if (value <= -kLimit)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The item's record word when its prototype lies within `recordCount` records
// and its material within the materials; -1 otherwise and for no item.
int32_t CheckedRecordWord(const CItem* item, int32_t recordCount) {
    if (item == nullptr)
        return kNoWord;
    if (item->GetPrototypePosition() >= recordCount ||
        item->GetMaterialPosition() >= GetItemDatabase().GetMaterialCount())
        return kNoWord;
    return item->GetRecordWord();
}

void WriteWords(CStream& stream, const std::vector<int32_t>& words) {
    stream.WriteInt32(static_cast<int32_t>(words.size()));
    for (int32_t word : words)
        stream.WriteInt32(word);
}

// The field order here must match ReadLook, since nothing in the stream marks the fields.
void WriteLook(CStream& stream, const SUnitLook& look) {
    stream.WriteUInt16(look.prototype);
    WriteWords(stream, look.armorWords);
    WriteWords(stream, look.weaponWords);
    stream.WriteUInt8(look.weaponSlot);
    stream.WriteInt32(look.key);
}

// Reads the written snapshot, failing on the first thing that cannot be right.
class CSnapshotReader {
public:
    explicit CSnapshotReader(CStream& source) : stream(source) {}

    // Follows the order of CUnitSnapshot::Write: counted entries, then counted looks. Each count
    // is checked before its list is resized. The morph floats have no check of their own; a failed
    // read there shows in the good flag that ReadCount tests next.
    bool ReadAll(std::vector<SUnitSnapshotEntry>& units, std::vector<SUnitLook>& looks) {
        int32_t unitCount = 0;
        if (!ReadCount("unit entry count", kMinimumEntryBytes, unitCount))
            return false;
        units.resize(static_cast<size_t>(unitCount));
        for (SUnitSnapshotEntry& entry : units) {
            if (!ReadLook(entry.look))
                return false;
            for (float& morph : entry.morph)
                morph = stream.ReadFloat();
            int32_t nameCount = 0;
            // A name is at least its terminator.
            if (!ReadCount("part-name count", 1, nameCount))
                return false;
            entry.partNames.resize(static_cast<size_t>(nameCount));
            for (std::string& name : entry.partNames)
                name = CStream::ReadString(stream);
            if (!stream.good)
                return Fail("unit entry cut short");
        }
        int32_t lookCount = 0;
        if (!ReadCount("look count", kMinimumLookBytes, lookCount))
            return false;
        looks.resize(static_cast<size_t>(lookCount));
        for (SUnitLook& look : looks)
            if (!ReadLook(look))
                return false;
        return true;
    }

    std::string error;

private:
    bool Fail(const std::string& what) {
        // The position is taken after the failed read, so for a bad count it lies behind the count
        // itself.
        error = "unit snapshot at byte " + std::to_string(stream.GetPosition()) + ": " + what;
        return false;
    }

    int64_t BytesLeft() const { return int64_t{stream.GetLength()} - int64_t{stream.GetPosition()}; }

    // A count of items of at least itemBytes each that must fit in what is left.
    bool ReadCount(const char* what, int64_t itemBytes, int32_t& count) {
        count = stream.ReadInt32();
        if (!stream.good)
            return Fail(std::string(what) + " cut short");
        // The product is formed in 64 bits so that a large count cannot wrap. With 100 bytes left,
        // a word count of 25 passes (25 * 4 = 100) and 26 is refused.
        if (count < 0 || int64_t{count} * itemBytes > BytesLeft())
            return Fail(std::string(what) + " " + std::to_string(count) + " does not fit in the " +
                        std::to_string(BytesLeft()) + " bytes left");
        return true;
    }

    bool ReadWords(const char* what, std::vector<int32_t>& words) {
        int32_t count = 0;
        if (!ReadCount(what, 4, count))
            return false;
        words.resize(static_cast<size_t>(count));
        for (int32_t& word : words)
            word = stream.ReadInt32();
        return true;
    }

    bool ReadLook(SUnitLook& look) {
        look.prototype = stream.ReadUInt16();
        if (!ReadWords("armour count", look.armorWords) || !ReadWords("weapon count", look.weaponWords))
            return false;
        look.weaponSlot = stream.ReadUInt8();
        look.key = stream.ReadInt32();
        if (!stream.good)
            return Fail("look cut short");
        return true;
    }

    CStream& stream;
};

} // namespace

// The weapon slot and the key are left out, so units that differ only in the chosen slot count as
// equal. Looks without equipment have empty lists, and the prototype alone decides.
bool SUnitLook::SameEquipment(const SUnitLook& other) const {
    return prototype == other.prototype && armorWords == other.armorWords && weaponWords == other.weaponWords;
}

uint32_t CUnitSnapshot::PackMorph(float m1, float m2, float m3) {
    // Each value keeps 10 bits: 1.0 gives 127, 0.5 gives 63 (63.5 cut), and -1.0 gives -127 &
    // 0x3FF = 897. Values that truncate alike, such as 0.5 and 0.502, share a field, so their
    // units can share an entry.
    const auto field = [](float m) { return static_cast<uint32_t>(TruncateToInt(m * kMorphScale)) & kMorphFieldMask; };
    return (field(m1) << 20) | (field(m2) << 10) | field(m3);
}

SUnitLook CUnitSnapshot::LookOf(const CUnit& unit) {
    SUnitLook look;
    // The low 16 bits are kept: 0x10005 becomes 5.
    look.prototype = static_cast<uint16_t>(static_cast<uint32_t>(unit.savedValue) & 0xFFFFu);
    look.key = unit.GetKey();
    if (unit.kind == kEquippedKind) {
        const CItemDatabase& items = GetItemDatabase();
        // Every position gets a word, with -1 where there is no usable item, so an index in the
        // list is the position itself. Units of another kind keep both lists empty and weapon slot
        // 0.
        look.armorWords.resize(CUnit::kArmorPositions);
        for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
            look.armorWords[static_cast<size_t>(position)] =
                CheckedRecordWord(unit.GetArmor(position), items.GetArmorCount());
        look.weaponWords.resize(CUnit::kWeaponSlots);
        for (int32_t slot = 0; slot < CUnit::kWeaponSlots; ++slot)
            look.weaponWords[static_cast<size_t>(slot)] =
                CheckedRecordWord(unit.GetWeapon(slot), items.GetWeaponCount());
        look.weaponSlot = static_cast<uint8_t>(static_cast<uint32_t>(unit.weaponSlot) & 0xFFu);
    }
    return look;
}

// Units 7 and 9 with equal prototype and equipment but different packed morphs make two entries,
// keyed 7 and 9, and one look with key -1. With equal packed morphs they make one entry, also with
// key -1. The first unit's morph floats, part names and weapon slot stay in the shared entry.
void CUnitSnapshot::AddUnit(const CUnit& unit) {
    SUnitLook look = LookOf(unit);
    const bool equipped = unit.kind == kEquippedKind;

    const float* morph = unit.morphParams;
    const std::pair<uint16_t, uint32_t> unitKey{look.prototype, PackMorph(morph[0], morph[1], morph[2])};
    auto [first, last] = units.equal_range(unitKey);
    auto same = std::find_if(first, last, [&](const auto& held) { return held.second.look.SameEquipment(look); });
    if (same != last) {
        same->second.look.key = kNoWord;
    } else {
        SUnitSnapshotEntry entry;
        entry.look = look;
        entry.morph = {morph[0], morph[1], morph[2]};
        if (!equipped)
            entry.partNames = unit.partNames;
        units.emplace(unitKey, std::move(entry));
    }

    // The same merge without the morph, so units of different shape can share one look.
    auto [firstLook, lastLook] = looks.equal_range(look.prototype);
    auto sameLook =
        std::find_if(firstLook, lastLook, [&](const auto& held) { return held.second.SameEquipment(look); });
    if (sameLook != lastLook) {
        sameLook->second.key = kNoWord;
    } else {
        // Copied first, so that the table key does not depend on a look that is being moved from.
        const uint16_t prototype = look.prototype;
        looks.emplace(prototype, std::move(look));
    }
}

void CUnitSnapshot::Write(CStream& stream) const {
    stream.WriteInt32(static_cast<int32_t>(units.size()));
    for (const auto& held : units) {
        const SUnitSnapshotEntry& entry = held.second;
        WriteLook(stream, entry.look);
        for (float m : entry.morph)
            stream.WriteFloat(m);
        stream.WriteInt32(static_cast<int32_t>(entry.partNames.size()));
        // The extra byte is the terminator, by which the reader finds the end of each name.
        for (const std::string& name : entry.partNames)
            stream.Write(name.c_str(), static_cast<int32_t>(name.size() + 1));
    }
    stream.WriteInt32(static_cast<int32_t>(looks.size()));
    for (const auto& held : looks)
        WriteLook(stream, held.second);
}

bool CUnitSnapshot::Read(CStream& stream, std::vector<SUnitSnapshotEntry>& entries, std::vector<SUnitLook>& lookList,
                         std::string* error) {
    // Reading goes into local lists, so a failure half-way hands out no partial data: the caller's
    // lists come back empty, not with their former content. The error text is set only on failure.
    std::vector<SUnitSnapshotEntry> readUnits;
    std::vector<SUnitLook> readLooks;
    CSnapshotReader reader(stream);
    const bool ok = reader.ReadAll(readUnits, readLooks);
    entries.clear();
    lookList.clear();
    if (!ok) {
        if (error)
            *error = reader.error;
        return false;
    }
    entries = std::move(readUnits);
    lookList = std::move(readLooks);
    return true;
}

bool SUnitLook::HasEquipment() const {
    const auto worn = [](int32_t word) { return word != kNoWord; };
    return std::ranges::any_of(armorWords, worn) || std::ranges::any_of(weaponWords, worn);
}

// Looks only at armour position 0 and the weapon in the chosen slot, whereas HasEquipment accepts
// a word anywhere. With no armour, weapon words {-1, 40} and slot 0 give false here but true
// there. A slot beyond the list counts as no weapon.
bool SUnitLook::HasEquipmentLayers() const {
    const int32_t head = armorWords.empty() ? kNoWord : armorWords[0];
    const int32_t weapon = weaponSlot < weaponWords.size() ? weaponWords[weaponSlot] : kNoWord;
    return head != kNoWord || weapon != kNoWord;
}

std::string CUnitSnapshot::ComposedName(int32_t textureId, int32_t prototypeIndex, char suffix) {
    // Texture id 7 with suffix 'p' gives "mo7p"; id -1 with prototype 5 gives "prot5p".
    return (textureId != kNoWord ? "mo" + std::to_string(textureId) : "prot" + std::to_string(prototypeIndex)) + suffix;
}

// Finds the unit's entries by the same keys and comparison as AddUnit, so its morph and equipment
// must still match what was added; a name without a match stays kNoTexture. The key comes from the
// table, not from the unit, because only the table knows whether the entry is shared.
std::pair<std::string, std::string> CUnitSnapshot::ComposedNamesOf(const CUnit& unit) const {
    std::pair<std::string, std::string> names{kNoTexture, kNoTexture};
    const SUnitLook look = LookOf(unit);
    if (!look.HasEquipment())
        return names;
    const float* morph = unit.morphParams;
    auto [first, last] = units.equal_range({look.prototype, PackMorph(morph[0], morph[1], morph[2])});
    const auto entry =
        std::find_if(first, last, [&](const auto& held) { return held.second.look.SameEquipment(look); });
    if (entry != last)
        names.first = ComposedName(entry->second.look.key, look.prototype, 'p');
    auto [firstLook, lastLook] = looks.equal_range(look.prototype);
    const auto shared =
        std::find_if(firstLook, lastLook, [&](const auto& held) { return held.second.SameEquipment(look); });
    // The equipment texture is composed from the look as the table holds it
    // (its weapon slot is the first unit's).
    if (shared != lastLook && shared->second.HasEquipmentLayers())
        names.second = ComposedName(shared->second.key, look.prototype, 's');
    return names;
}
