#pragma once

// CPartyMember: the record of one hero or mercenary of a party, from which
// the world server builds the unit again in the next zone: names, the
// prototype and its figure, the unit's characteristics, its equipment and
// what campaign play keeps of its state between zones.
//
// A value type held in its party's member array. Every item pointer in the
// four equipment lists holds one reference of an item of the party's item
// manager; copying a record takes a reference of each item again, and the
// destructor gives them back, so a record never outlives its party's item
// manager (the party empties its members before it tears its managers down).
// Null entries are allowed in every list.
//
// Record layout (little-endian; a string is its bytes and a zero byte):
//   name, figure name, model name 2, model name 3, prototype name (strings);
//   unit key i32; characteristics (1784 bytes up to data version 68, 1788 up
//   to 79, 1792 up to 98, then 1796; written always at full length); three
//   prototype factors f32; weapons, quick items, armour, spell items: each
//   a count i32 and per entry an item key i32 (-1 for none); object name;
//   from version 81: pose i32, weapon choice i32, selected u8; from 91:
//   leader key i32; from 97: player setting i32; from 107: voice prototype.

#include "rules/UnitStats.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CItem;
class CItemManager;
class CParty;
class CStream;

class CPartyMember {
public:
    // First data versions that carry the later fields.
    static constexpr int32_t kPoseVersion = 81;
    static constexpr int32_t kLeaderVersion = 91;
    static constexpr int32_t kPlayerSettingVersion = 97;
    static constexpr int32_t kVoiceVersion = 107;

    static constexpr int32_t kDefaultPose = 2;
    static constexpr int32_t kNoLeader = -1;
    static constexpr int32_t kDefaultPlayerSetting = 1;

    using ItemList = std::vector<CItem*>;

    CPartyMember() = default;
    CPartyMember(const CPartyMember& other);
    CPartyMember& operator=(const CPartyMember& other);
    CPartyMember(CPartyMember&& other) noexcept;
    CPartyMember& operator=(CPartyMember&& other) noexcept;
    ~CPartyMember();

    // Gives back every item of the four lists and empties them.
    void ReleaseItems();

    // Each appends a copy of the item made in the item's own manager and
    // answers it; null (nothing appended) when no copy can be made.
    CItem* AddWeapon(CItem* item);
    CItem* AddQuickItem(CItem* item);
    CItem* AddArmor(CItem* item);
    CItem* AddSpellItem(CItem* item);
    // Each takes the very item out of its list; nothing when it is not there.
    void RemoveWeapon(CItem* item);
    void RemoveQuickItem(CItem* item);
    void RemoveArmor(CItem* item);
    void RemoveSpellItem(CItem* item);

    // Makes the four lists copies of the source's, made in the destination
    // party, entry by entry with the source items' counts (null stays null).
    void CopyItemsFrom(const CPartyMember& source, CParty& destination);

    // Total weight of everything the member carries in its lists.
    float GetEncumbrance() const;

    void Write(CStream& stream) const;
    // Reads the record at the stream's data version; item keys are looked up
    // in `items` (unknown keys read as null entries). False when the record
    // is cut short or a list count promises more keys than the stream holds.
    bool Read(CStream& stream, const CItemManager& items);
    // Smallest number of bytes a record takes at a data version.
    static int64_t GetMinimumSize(int32_t dataVersion);

    std::string name;
    std::string objectName;
    std::string figureName;
    std::string modelName2;
    std::string modelName3;
    std::string prototypeName;
    std::string voicePrototypeName;
    int32_t unitKey = -1;
    CUnitStats stats;
    std::array<float, 3> prototypeFactors{0.8f, 0.2f, 1.0f};
    ItemList weapons;
    ItemList quickItems;
    ItemList armor;
    ItemList spellItems;
    int32_t pose = kDefaultPose;
    int32_t weaponChoice = 0;
    uint8_t selected = 0;
    int32_t leaderKey = kNoLeader;
    int32_t playerSetting = kDefaultPlayerSetting;
};
