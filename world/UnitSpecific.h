#pragma once

// CUnitSpecific: the unit companion (kind 72), the half of a unit that differs
// between the worlds: the server half decides (commands, actions, damage), the
// client half shows and voices. Minimal form: the hooks CUnit calls, each
// doing nothing; the server half and the client half replace it.
//
// The unit holds one counted reference (CUnit::AttachSpecific); the companion
// keeps an uncounted back pointer and never outlives its unit's hold.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <cstdint>

struct CAttackInfo;
class CItem;
class CMoveOrder;
class CPlayer;
class CUnit;
struct CHitRecord;
struct CUnitStats;
struct CUnitStatsPacked;

class CUnitSpecific : public CBaseObject {
public:
    static constexpr ETypeID kKind = 72;

    int Create() override {
        unit = nullptr;
        return 1;
    }
    void Destroy() override { unit = nullptr; }
    int Segment() override { return 1; }

    // Whether this is the server half (its stats are the authority).
    bool IsServerHalf() const { return GetClassId() == EClassId::UnitServer; }
    bool IsClientHalf() const { return GetClassId() == EClassId::UnitClientSpecific; }

    virtual void OnPlayerChanged(CPlayer* /*player*/) {}
    virtual void OnHostileMaskChanged(uint32_t /*mask*/) {}
    // An armour position changed; item is the new piece or null.
    virtual void OnArmorChanged(int32_t /*position*/, CItem* /*item*/) {}
    virtual void ClearAllArmor() {}
    // The equipment as type ids: armour positions 0..6, weapon slots 0..3.
    virtual void SetEquipmentIds(const int32_t* /*armorIds*/, const int32_t* /*weaponIds*/) {}
    virtual void SelectWeapon(int32_t /*slot*/) {}
    virtual void RefreshEquipment() {}
    // The server half hears that the equipment channel was written.
    virtual void OnEquipmentChanged() {}
    // A body part's health ratio fell by `change` (negative: rose).
    virtual void OnPartHealthChanged(int32_t /*part*/, float /*change*/, uint8_t /*report*/) {}
    virtual void RefreshWounds() {}
    virtual void OnHealthRatioChanged(float /*change*/) {}
    virtual void OnActionTick(float /*tick*/) {}
    virtual void OnMotionChanged() {}
    // The server half ends whatever the unit does (a lever swung under it).
    virtual void Stop() {}
    virtual bool HasLayer1Armor() const { return false; }
    virtual bool HasLayer2Armor() const { return false; }
    virtual int TakeHit(CHitRecord& /*hit*/, CBaseObject* /*attacker*/, int32_t /*value*/) { return 0; }
    virtual int RecalculateStats(bool /*full*/) { return 1; }
    // Packs the authoritative stats into the unit's packed copy.
    virtual void PackStats(CUnitStatsPacked& /*packed*/) {}
    virtual void SetStats(const CUnitStats& /*stats*/) {}
    virtual void ForgetObject(CBaseObject* /*object*/) {}
    virtual int32_t GetConsiderLevel() const { return 0; }
    // Fills `info` for the unit's current weapon (or its natural attack) and
    // answers it; a companion that knows nothing of attacks leaves it as given.
    virtual CAttackInfo& GetAttackInfo(CAttackInfo& info) const { return info; }
    // Passability class of the path search for a posture.
    virtual int32_t GetPassClass(int32_t /*posture*/) const { return 3; }
    // The local point missiles leave from; false when the companion has none.
    virtual bool GetWeaponPoint(CVector3& /*point*/) const { return false; }
    virtual void OnFiguresLoaded() {}
    virtual void OnSpellEffectsUpdated() {}
    virtual void OnEffectsChanged() {}
    virtual void OnSightUpdated() {}
    virtual void OnPathParamsUpdated() {}
    virtual void SpecificHookA() {}
    virtual void SpecificHookB() {}
    virtual void OnHealthChanged() {}
    // Copies the order the unit is to walk into `order` (the server half:
    // its plan as the unit walks it); false, with `order` untouched, for a
    // companion that keeps no order of its own.
    virtual bool CopyMoveOrder(CMoveOrder& /*order*/) const { return false; }
    // How far a taming of the unit has gone (server half only; 0 untouched).
    virtual int32_t GetTameStep() const { return 0; }
    // Tells the unit's player (server half only).
    virtual void SendAck(int32_t /*code*/) {}
    // Client half: the unit came into view and fades in.
    virtual void StartFadeIn() {}
    // Client half: the per-frame step to the client time (ticks with a fraction).
    virtual void Advance(float /*time*/) {}

    // Uncounted back pointer to the unit this companion serves.
    CUnit* unit = nullptr;
};
