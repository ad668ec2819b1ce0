#pragma once

// The static kinds of placed objects: trees, buildings, stones, stuff,
// torches, magic traps, levers and traps. Each is a map object that the
// world's map-object manager creates by its kind code and owns.
//
// The four plain kinds differ only by name and class id. Traps, magic traps,
// levers and torches carry state of their own, saved after the map-object
// state and (levers, torches) sent on extra update channels. Readers of that
// state check every count against the bytes left and change nothing when a
// state is cut short. Nothing here ever divides or indexes by a count that
// came from data without checking it. Main thread only.

#include "rules/UnitStats.h"
#include "world/MapObject.h"
#include "world/ObjectPtr.h"
#include "world/TorchSpecific.h"

#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <vector>

// Bits of the flag word used by the static kinds.
enum EStaticObjectFlags : uint32_t {
    // Trap and magic trap: armed. Lever: unlocked.
    StaticFlagArmed = 0x80000,
    StaticFlagUnlocked = 0x80000,
    // Trap: a unit stood on it when it was laid and the ground was not yet clear.
    StaticFlagOccupied = 0x100000,
};

// What the map-object file's lever record gives a lever on placement.
// A lever's lock after Create: opened by skill bit 0x1 at level 0.
inline COpenerRecord DefaultLock() {
    COpenerRecord lock;
    lock.kindMask = 1;
    return lock;
}

struct SLeverPlacement {
    int32_t position = 0;
    int32_t positionCount = 1;
    int32_t cyclic = 0;
    COpenerRecord lock = DefaultLock();
    uint8_t optionA = 0;
    uint8_t optionB = 0;
};

class CTree : public CMapObject {
public:
    CTree() { Create(); }
    const char* GetClassName() const override { return "CTree"; }
    EClassId GetClassId() const override { return EClassId::Tree; }
};

class CBuilding : public CMapObject {
public:
    CBuilding() { Create(); }
    const char* GetClassName() const override { return "CBuilding"; }
    EClassId GetClassId() const override { return EClassId::Building; }
};

class CStone : public CMapObject {
public:
    CStone() { Create(); }
    const char* GetClassName() const override { return "CStone"; }
    EClassId GetClassId() const override { return EClassId::Stone; }
};

class CStuffObject : public CMapObject {
public:
    CStuffObject() { Create(); }
    const char* GetClassName() const override { return "CStuffObject"; }
    EClassId GetClassId() const override { return EClassId::StuffObject; }
};

// A mine laid on the ground; a unit sets it off, the science skill disarms it.
class CTrapObject : public CMapObject {
public:
    CTrapObject() { Create(); }
    const char* GetClassName() const override { return "CTrapObject"; }
    EClassId GetClassId() const override { return EClassId::TrapObject; }

    int Create() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool IsActiveObject() const override { return true; }
    int IsLocked() override { return 1; }
    int CanApplyScience(CMapObject* /*opener*/) override { return 1; }
    // Disarms an armed trap (true); false when it was not armed.
    bool ApplyScience(CMapObject* opener, int32_t value) override;

    // On the server: an armed trap whose ground has been clear goes off when
    // a unit comes within kTriggerRadius of it.
    int Segment() override;
    // Laid by the server: armed and occupied.
    void Arm();
    bool IsArmed() const { return (flags & StaticFlagArmed) != 0; }
    bool IsOccupied() const { return (flags & StaticFlagOccupied) != 0; }

    static constexpr float kTriggerRadius = 1.0f;

    int32_t trapValue = 0;
};

// An area that hits units of chosen players with a spell.
class CMagicTrapObject : public CMapObject {
public:
    struct SArea {
        float x = 0.0f;
        float y = 0.0f;
        float radius = 0.0f;
    };
    struct STargetPoint {
        float x = 0.0f;
        float y = 0.0f;
    };

    CMagicTrapObject() { Create(); }
    const char* GetClassName() const override { return "CMagicTrapObject"; }
    EClassId GetClassId() const override { return EClassId::MagicTrapObject; }

    int Create() override;
    void Destroy() override;
    // Keeps `inside` current and looks for targets to fire at (firing needs
    // the trap's spell).
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool IsActiveObject() const override { return true; }
    void ForgetObject(CBaseObject* object) override;

    // True when (x, y) lies strictly inside one of the areas.
    bool IsInsideArea(float x, float y) const;
    // The living units of the chosen players within each area (found in the
    // server's object grid); a unit in two areas is listed twice.
    void FindTargets(std::vector<CMapObject*>& out) const;
    // Casts the trap's spell from above its place: at its target points, or
    // (with a spell cast at units, or without points) at the targets, only
    // the nearest in single-target mode; the countdown restarts. False
    // (nothing cast, the countdown not restarted) without targets or without
    // a spell the server world knows.
    bool Fire(const std::vector<CMapObject*>& targets);
    // The trap holds the spell (a spell of the server world's spell manager) and keeps its key.
    void SetSpell(CBaseObject* newSpell);

    uint32_t playerMask = 0xFFFFFFFFu;
    // Key of the spell cast (-1: none). The trap never fires without a spell.
    int32_t spellKey = -1;
    // The spell under that key, held once found.
    CObjectPtr spell;
    std::vector<SArea> areas;
    std::vector<STargetPoint> targetPoints;
    std::list<CObjectPtr> inside;
    int32_t period = 10;
    int32_t countdown = 0;
    int32_t singleTarget = 0;
};

// A switch with one or more positions; it may be locked, morphs between its
// positions (second morph parameter) and swings over a number of ticks.
class CAIMap;

// Puts objects lifted off the AI map's grid back into it; a unit left without
// room where it stands steps to the nearest place it may stand and stops.
void ReturnLiftedObjects(CAIMap& map, std::span<CMapObject* const> lifted);

class CLeverObject : public CMapObject {
public:
    // Units this far beyond the lever's bounding radius leave the grid while it swings.
    static constexpr float kLiftMargin = 0.5f;
    static constexpr int32_t kChannelCount = 6;
    static constexpr int32_t kChannelLever = UpdateChannelEquipment;
    // Swing length when neither the caller nor the lever's model gives one.
    static constexpr float kDefaultSwingTicks = 10.0f;

    CLeverObject() { Create(); }
    const char* GetClassName() const override { return "CLeverObject"; }
    EClassId GetClassId() const override { return EClassId::LeverObject; }

    int Create() override;
    // Client: follows the swing; 1 while swinging. Server: 0.
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    bool IsActiveObject() const override { return true; }
    int IsLocked() override;
    int GetOptionA() override { return optionA; }
    int GetKeyId() override;
    // A map object carries no opener record of its own: these answer false
    // and 0; a caller with the opener record uses the overloads below.
    bool ApplyScience(CMapObject* opener, int32_t value) override;
    int CanApplyScience(CMapObject* opener) override;
    // Unlocks and swings to the next position when the opener fits the lock.
    bool ApplyScience(const COpenerRecord& opener, int32_t value);
    int CanApplyScience(const COpenerRecord& opener) const;
    bool GetOptionB() override { return optionB != 0; }
    int ReadUpdate(int32_t mode) override;
    void WriteUpdate() override;
    float GetRadius() override { return bounds.radius; }

    void Setup(const SLeverPlacement& record);
    // Moves to `target` (negative: the next position) over `duration` ticks
    // (negative: the model's swing length).
    void Operate(int32_t target, float duration);
    void SetLock(const COpenerRecord& newLock);
    void SetLocked(bool locked);
    // Where a unit stands to use the lever (the model's record); none without one.
    void GetUsePoints(std::vector<CVector3>& points, float value) override;

    // position / (positionCount - 1); 0 with fewer than two positions.
    float GetShape() const;
    bool IsUnlocked() const { return (flags & StaticFlagUnlocked) != 0; }

    int32_t position = 0;
    int32_t positionCount = 1;
    int32_t cyclic = 0;
    COpenerRecord lock = DefaultLock();
    float moveFrom = 0.0f;
    float moveTo = 0.0f;
    float moveEndTick = 0.0f;
    float moveRate = 0.0f;
    uint8_t optionA = 0;
    uint8_t optionB = 0;

private:
    // The position `Operate` moves to.
    int32_t NextPosition(int32_t target) const;
    void SetShape(float shape);
};

// A light source; flame, light and sound live in its torch companion.
// It holds one counted reference on its torch companion (kind 75), which
// points back at it uncounted; without one it cannot be saved.
class CTorchObject : public CMapObject {
public:
    static constexpr int32_t kChannelCount = 5;
    static constexpr int32_t kChannelTorch = UpdateChannelStats;
    static constexpr ETypeID kTorchSpecificKind = 75;

    ~CTorchObject() override;
    const char* GetClassName() const override { return "CTorchObject"; }
    EClassId GetClassId() const override { return EClassId::TorchObject; }

    int Create() override;
    void Destroy() override;
    int Segment() override { return 1; }
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    // Kind 75 becomes the torch companion; other kinds go to the map object.
    void AttachSpecific(CBaseObject* companion) override;
    bool IsActiveObject() const override { return true; }
    // Channel 4 carries the torch settings; a received one rebuilds and lights the torch.
    int ReadUpdate(int32_t mode) override;
    void WriteUpdate() override;

    // Holds the companion (one reference) and points it back here; null lets go.
    void SetTorchSpecific(CTorchObjectSpecific* companion);
    CTorchObjectSpecific* GetTorchSpecific() const { return torchSpecific; }

private:
    CTorchObjectSpecific* torchSpecific = nullptr;
};
