#pragma once

// CUnit: a creature or person on the map. One class serves both worlds: the
// unit companion (kind 72: the server half decides commands, actions and
// damage; the client half shows and voices them) writes its results into
// these fields through the setters below, which mark the update channels;
// clients read the channels back and pass what changed to their companion.
//
// The world's map-object manager owns the unit (kind codes 50, 51, 52). The
// unit holds one counted reference on its unit companion and one on every
// item in its slots and backpack; its player (uncounted here) holds the unit
// in its unit map, and the unit changes player only through SetPlayer. An
// item is never held twice by the same unit. Indexes and counts that arrive
// in saved states or updates are checked before use. Main thread only.

#include "ai/MotionPath.h"
#include "ai/MoveOrder.h"
#include "rules/Combat.h"
#include "rules/UnitStats.h"
#include "world/MapObject.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CItem;
class CSpell;
class CPartyMember;
class CPlayer;
class CUnitSpecific;
struct SUnitModel;
struct SUnitPrototype;

// Every item slot of a unit as one numbering.
enum EUnitItemSlot : int32_t {
    UnitSlotWeaponFirst = 0,
    UnitSlotQuickFirst = 4,
    UnitSlotSpellFirst = 8,
    UnitSlotArmorFirst = 16,
    UnitSlotCount = 23,
};

class CUnit : public CMapObject, public CCombatUnit {
public:
    static constexpr int32_t kChannelCount = 14;
    static constexpr int32_t kWeaponSlots = 4;
    static constexpr int32_t kQuickSlots = 4;
    static constexpr int32_t kSpellSlots = 8;
    static constexpr int32_t kArmorPositions = 7;
    static constexpr int32_t kExtraValues = 5;
    static constexpr int32_t kMaxPlayers = 32;
    // Saved-state versions that added fields.
    static constexpr int32_t kPlayerSettingVersion = 73;
    static constexpr int32_t kPrototypeNameVersion = 77;
    static constexpr int32_t kSoundPrototypeVersion = 106;

    // Flag bits of the root flag word that units use besides the map object's.
    static constexpr uint32_t FlagSkipModelFigures = 0x80;
    static constexpr uint32_t FlagRelationsChanged = 0x80000;
    static constexpr uint32_t FlagClearedOnRead = 0x800000;
    static constexpr uint32_t FlagHeld = 0x1000000;
    static constexpr uint32_t FlagChaseLimit = 0x4000000;
    static constexpr uint32_t FlagPlainPosition = 0x8000000;
    static constexpr uint32_t FlagSilenced = 0x10000000;
    static constexpr uint32_t FlagFirstArmorHidden = 0x40000000;

    // Update channels of the unit's own state.
    enum EUnitChannel : int32_t {
        ChannelStats = 4,
        ChannelEquipment = 5,
        ChannelPostures = 6,
        ChannelStateByte = 7,
        ChannelAction = 8,
        ChannelName = 9,
        ChannelMotion = 10,
        ChannelRelations = 11,
        ChannelExtraValues = 12,
        ChannelPlayerSetting = 13,
    };

    CUnit();
    ~CUnit() override;

    // ---- Overrides ----
    int Create() override;
    void Destroy() override;
    // Leaves the player, lets the companion drop its links and lets go of every item.
    void DropLinks() override;
    // The unit companion's Segment, then the map-object companion's; answers 1.
    int Segment() override;
    std::string GetName() const override { return unitName; }
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    const char* GetClassName() const override { return "CUnit"; }
    EClassId GetClassId() const override { return EClassId::Unit; }
    bool IsAnimationAllowed(const SAnimationEntry& entry) override;
    // Kind 72 becomes the unit companion; other kinds go to the map object.
    void AttachSpecific(CBaseObject* companion) override;
    void UpdateSight() override;
    int LoadModelFigures() override;
    void UpdateSpellEffects() override;
    void OnEffectsChanged() override;
    void ResetMorphParams() override;
    int TakeHit(CHitRecord& hit, CMapObject* attacker, int32_t value) override;
    int PackVitals() override;
    int RecalculateStats(bool full) override;
    void ApplyPrototype(const std::string& prototypeName) override;
    void SetStats(const CUnitStats& newStats) override;
    void SpecificHookA() override;
    void SetHeld(bool held) override;
    CVector3 GetEffectPoint() override;
    int ReadUpdate(int32_t mode) override;
    void WriteUpdate() override;
    void PlaceOnGround(float dz) override;
    CVector3 GetPosition(CVector3& out, int32_t time) override;
    CVector3 GetPosition(CVector3& out) override;
    int IsMoving() override { return movingFlag; }
    int IsDead() override { return deadFlag; }
    // The second of the unit's state flags: a unit on the move cannot hold a spell's link.
    bool IsOutOfAction() const { return movingFlag != 0; }
    void ForgetObject(CBaseObject* object) override;
    void SpecificHookB() override;
    void OnHealthChanged() override;
    float GetMoveSpeed() override { return motionPath.moveSpeed; }
    float GetRadius() override { return radius; }
    // Added by units, the last operation.
    virtual void SetName(const std::string& text) { unitName = text; }

    // ---- The view the damage rules work through ----
    // A key in the name-id range: a party member rather than a creature.
    bool IsHero() const override;
    // The wear of the armour item at the position; null when none is worn.
    SItemWear* GetArmorWear(int32_t position) override;
    // Through the server half to the unit's player (nothing on clients).
    void SendAck(int32_t code) override;
    // The broken armour (and weapons) of a player's unit go back to the player.
    void DropBrokenArmor() override { DropBrokenItems(); }

    // ---- Companion ----
    CUnitSpecific* GetUnitSpecific() const { return unitSpecific; }

    // ---- Relations and player ----
    void SetPlayer(CPlayer* newPlayer);
    CPlayer* GetPlayer() const { return player; }
    bool HasPlayer() const override { return player != nullptr; }
    void SetPlayerNumber(int32_t n);
    void AddHostileMask(uint32_t bits);
    void SetHostileMask(uint32_t mask);
    void SetRelationMask(uint32_t mask);
    // Nonzero when the other's player bit is set in both masks.
    int IsHostileTo(const CUnit& other) const;
    // Counts every change, in any unit, of what decides whether one unit
    // takes notice of another: its life, its player, its player number and
    // its masks. A viewer keeps the list of the units that matter to it until
    // the count moves (the perception, every tick). Those fields are changed
    // through the setters and the reads here, which count.
    static uint64_t GetStandingsEpoch() { return standingsEpoch; }

    // ---- State setters (each marks its channel) ----
    void SetActionState(uint8_t newAction, uint8_t variant, int32_t time, uint8_t newFlags);
    void SetTimelineMode(int32_t v);
    void SetShiftFlag(int32_t v);
    void SetPostures(int32_t newPosture, int32_t newDesiredPosture);
    void SetPlayerSetting(int32_t v);
    void SetFirstArmorVisible(bool visible);
    void SetDead(int32_t v) {
        if (deadFlag != v)
            ++standingsEpoch;
        deadFlag = v;
    }
    void SetMovingFlag(int32_t v) { movingFlag = v; }
    // SetMotionSpeeds with the speeds of the unit's pose, then marks channel 10.
    void UpdateMotion();
    // Takes the companion's order (the server half's plan as the unit walks
    // it), drops a face target that is the unit itself and rebuilds the path
    // with the given move speed and own turn rate; marks nothing.
    void SetMotionSpeeds(float a, float b);

    // The channel-7 byte: bits 0..2 timeline mode, 3..5 shift flag, 6 dead, 7 moving.
    uint8_t PackStateByte() const;
    // Splits the byte back, each field sign-extended (-4..3, and 0 or -1).
    void UnpackStateByte(uint8_t packed);

    // ---- Items (counted references) ----
    // 0 for null; the slot index it went into; 1 when already held; -1 when full.
    int AddWeapon(CItem* item);
    int AddQuickItem(CItem* item);
    int AddSpellItem(CItem* item);
    void RemoveWeapon(int32_t slot);
    void RemoveQuickItem(int32_t slot);
    // Wears the item at its body position; the previous piece comes back with
    // the slot's reference (the caller releases it). Null and no change when
    // the item's durability rounds below 1 or its position is not 0..6.
    CItem* EquipArmor(CItem* item);
    // Empties the position; its item comes back with the slot's reference.
    CItem* UnequipArmor(int32_t position);
    CItem* GetArmor(int32_t position) const;
    CItem* GetWeapon(int32_t slot) const;
    CItem* GetQuickItem(int32_t slot) const;
    CItem* GetSpellItem(int32_t slot) const;
    // Any slot by its EUnitItemSlot number; null when out of range.
    CItem* GetItemInSlot(int32_t slot) const;
    void AddBackpackItem(CItem* item);
    void RemoveBackpackItem(int32_t index);
    // Takes the first backpack item or, without one, a random quick item out
    // of its slot; the item comes back with that reference. Null when none.
    CItem* TakeRandomItem();
    void RemoveAllItems();
    void DropBrokenItems();
    void GetItemTypeIds(int32_t out[11]) const;
    void RefreshEquipment();
    float GetEquipmentValue() const;
    // Every item the unit carries (weapons, armour, quick items, spell items,
    // backpack) and the spells they carry, through the item sorter.
    void CollectItems(std::vector<CItem*>& items, std::vector<CSpell*>& spells) const;

    // ---- Rules queries ----
    int CheckSpellCast(int32_t slot) const;
    int CheckQuickItemUse(int32_t slot) const;
    float GetChaseLimit(float d) const;
    void ApplyDifficultyToAttack(int32_t& attack, int32_t& defence, bool skip) const;
    int32_t GetLevel() const;
    // Whether this unit stands within 60 degrees of straight behind the object.
    bool IsBehind(const CPositionedObject& object) const;

    // ---- Prototype and sounds ----
    // The prototype record of the saved value's index, or null out of range.
    const SUnitPrototype* GetPrototype() const;
    const SUnitModel* GetModelRecord() const;
    void SetSoundPrototype(const std::string& prototypeName);
    void SetSoundPrototype(int32_t index);
    const SUnitPrototype* GetSoundPrototype() const;

    // ---- Geometry and animation ----
    void GetMotionSpeeds(float& a, float& b) const;
    float GetPostureSpeed(int32_t p) const;
    float GetDesiredPostureSpeed() const { return GetPostureSpeed(desiredPosture); }
    float GetEyeHeight() const;
    float GetGroundHeight(float x, float y);
    CVector3 GetLaunchPoint();
    float GetBoxHeight() const;
    // The horizontal size of the body part "bd" (else "chest"; 0 without
    // either): the length of its box's horizontal diagonal.
    float GetBodyWidth() const;
    // Animation speed at the current size over that at the base size.
    float GetSizeSpeedRatio();
    void UpdatePathParams();
    using CObject3D::FindAnimationEntry;
    const SAnimationEntry* FindAnimationEntry(uint32_t code, bool fallback);
    const SAnimationEntry* GetAnimationEntry(uint32_t index);
    float GetAnimationRate(const SAnimationEntry& entry) const;
    // Packs the stats, then the maximum health and health (saturated to 16 bits).
    void UpdateHealthFromStats(const CUnitStats& source);

    // ---- Fields, in order ----
    std::string unitName;
    int32_t soundPrototype = -1;
    uint32_t hostileMask = 0;
    uint32_t relationMask = 0xFFFFFFFFu;
    int32_t playerNumber = 0;
    uint8_t action = 0xFF;
    uint8_t actionVariant = 0xFF;
    uint8_t actionFlags = 0;
    int32_t actionTime = 0;
    int32_t timelineMode = 0;
    int32_t shiftFlag = 0;
    int32_t posture = 2;
    int32_t desiredPosture = 2;
    int32_t weaponSlot = -1;
    int32_t previousWeaponSlot = -1;
    int32_t deadFlag = 0;
    int32_t movingFlag = 0;
    CMotionPath motionPath;
    // The order the motion path is built from: on the server a copy of the
    // server half's plan, on clients what channel 10 brought.
    CMoveOrder moveOrder;
    float heightOffset = 0.0f;
    int32_t passClass = 3;
    float radius = 0.75f;
    // Path search prices every step the same for this unit.
    int32_t uniformCostFlag = 0;
    // The unit leaves no proximity stamp / stamps the second layer instead of
    // the first. The server half takes the unit out of the object grid before
    // it changes either and enters it again afterwards.
    int32_t noStampFlag = 0;
    int32_t secondLayerFlag = 0;
    // Whether the unit stood in water when its action was last updated.
    int32_t inWater = 0;
    float clearance = 0.5f;
    CUnitStatsPacked stats;
    int32_t playerSetting = 1;
    std::array<CItem*, kWeaponSlots> weapons{};
    std::array<CItem*, kQuickSlots> quickItems{};
    std::array<CItem*, kSpellSlots> spellItems{};
    std::array<CItem*, kArmorPositions> armor{};
    std::vector<CItem*> backpack;
    std::array<float, 6> animationRates{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, kExtraValues> extraValues{};

private:
    void Reset();
    // Lets go of the unit companion, clearing its back pointer first.
    void ReleaseUnitSpecific();
    bool IsClientWorld() const;
    // The owning player's party record of this unit (client world); null without.
    const CPartyMember* GetClientPartyRecord() const;
    // The shared scan of AddWeapon and its twins.
    template <size_t N> int AddToSlots(std::array<CItem*, N>& slots, CItem* item);
    void ReleaseSlot(CItem*& slot);
    void ReleaseAllItemsQuietly();
    // Half extents of the bounding box (zero without a box).
    CVector3 GetBoxHalfExtents() const;
    // Looks an item key up in the world's item manager; null for -1 or unknown keys.
    CItem* FindItemByKey(int32_t itemKey) const;
    CPlayer* FindServerPlayer(int32_t number) const;

    CUnitSpecific* unitSpecific = nullptr;
    CPlayer* player = nullptr;
    static inline uint64_t standingsEpoch = 0;
};

// A unit behind a root object, or null. Units answer their class id, which
// spares the hot paths (perception, blocking, strikes) the run-time type search.
inline CUnit* ToUnit(CBaseObject* object) {
    if (!object)
        return nullptr;
    if (object->GetClassId() == EClassId::Unit)
        return static_cast<CUnit*>(object);
    return dynamic_cast<CUnit*>(object);
}
