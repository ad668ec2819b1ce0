/*
 * Runs the fixed objects of the map: traps that go off when something comes near, magic traps that
 * cast a spell, levers that move between positions, and torches whose settings live in a companion
 * object. Traps and magic traps act from their tick, Segment, on the server, while a lever is
 * moved there by Operate and its Segment merely animates the swing on clients. Write and Read
 * carry saved state and must keep the same field order. Levers and torches also send a fixed byte
 * layout through their own update channel, which WriteUpdate and ReadUpdate must agree on byte for
 * byte.
 */
#include "world/StaticObjects.h"

#include "ai/AIMap.h"
#include "ai/ObjectGrid.h"
#include "net/DeltaStream.h"
#include "net/Stream.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "script/Script.h"
#include "server/WorldServer.h"
#include "world/LeverDatabase.h"
#include "world/Unit.h"
#include "world/UnitSpecific.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Bytes left in a stream, for checking counts read from it.
int64_t BytesLeft(CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// A count read from a stream is usable when it is not negative and its
// entries of `entrySize` bytes fit in what is left.
bool CountFits(CStream& stream, int32_t count, int64_t entrySize) {
    // The product is taken in 64 bits because a large count times 12 would overflow 32. A damaged
    // count of 1000000 areas would need 12000000 bytes and is refused here, before a vector of
    // that size is allocated.
    return stream.good && count >= 0 && static_cast<int64_t>(count) * entrySize <= BytesLeft(stream);
}

// The lowest byte goes first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
// GetU32 reverses exactly this.
void PutU32(uint8_t* at, uint32_t value) {
    for (int b = 0; b < 4; ++b)
        at[b] = static_cast<uint8_t>(value >> (8 * b));
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t value = 0;
    for (int b = 0; b < 4; ++b)
        value |= static_cast<uint32_t>(at[b]) << (8 * b);
    return value;
}

// Copies the bit pattern instead of converting the number, so 1.0f gives 0x3F800000 and BitsFloat
// gets the identical float back.
uint32_t FloatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float BitsFloat(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The lever channel: lock (12), moveFrom, moveTo, moveEndTick, moveRate, unlocked byte.
constexpr int32_t kLeverChannelSize = 12 + 16 + 1;

// The torch channel before its sound name: kind, scale, range, colour, two offsets.
constexpr int32_t kTorchChannelSize = 4 + 4 + 4 + 16 + 12 + 12;

void PutVector(uint8_t* at, const CVector3& v) {
    PutU32(at, FloatBits(v.x));
    PutU32(at + 4, FloatBits(v.y));
    PutU32(at + 8, FloatBits(v.z));
}

CVector3 GetVector(const uint8_t* at) {
    return CVector3{BitsFloat(GetU32(at)), BitsFloat(GetU32(at + 4)), BitsFloat(GetU32(at + 8))};
}

// A lock with this bit opens with the key of the same id.
constexpr uint32_t kLockKeyBit = 0x8;

} // namespace

// ---- Trap ----

int CTrapObject::Create() {
    CMapObject::Create();
    flags &= ~static_cast<uint32_t>(ObjectFlagNotDrawn);
    trapValue = 0;
    return 1;
}

void CTrapObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    stream.WriteInt32(trapValue);
}

bool CTrapObject::Read(CStream& stream) {
    if (!CMapObject::Read(stream))
        return false;
    // The value is read aside, so a stream that ends here leaves trapValue as it was, although the
    // base part has already been read.
    const int32_t value = stream.ReadInt32();
    if (!stream.good)
        return false;
    trapValue = value;
    return true;
}

// Arm sets both the armed and the occupied flag. While something stands near, nothing happens; the
// first tick with clear ground drops the occupied flag, and the next arrival sets the trap off. A
// disarmed trap returns before searching the grid.
int CTrapObject::Segment() {
    CMapObject::Segment();
    CWorld* world = GetWorld();
    CAIMap* map = world ? world->GetServerAIMap() : nullptr;
    if (!map || !IsArmed())
        return 1;
    std::vector<CMapObject*> near;
    map->GetObjectGrid().FindInRadius(localPosition, near, kTriggerRadius);
    if (near.empty()) {
        flags &= ~static_cast<uint32_t>(StaticFlagOccupied);
        return 1;
    }
    // A trap laid under a unit waits until its ground has been clear once,
    // so the unit that laid it does not set it off.
    if (IsOccupied())
        return 1;
    const float z = world->GetSurfaceHeight(localPosition.x, localPosition.y);
    char line[160];
    // The effect is requested as script text at ground height. The fixed text has 61 characters
    // and each %g prints at most 12, so the line stays under 100 and fits the buffer.
    std::snprintf(line, sizeof line, "Worldscript( CreateParticleSource( 100, %g, %g, %g, 1, \"Mushroom\"))",
                  static_cast<double>(localPosition.x), static_cast<double>(localPosition.y), static_cast<double>(z));
    if (CScript* script = world->GetServerWorldScript())
        script->Load(line);
    // One arming gives one trigger: the flag is dropped even when the world has no script to run,
    // and Arm must be called again.
    flags &= ~static_cast<uint32_t>(StaticFlagArmed);
    return 1;
}

void CTrapObject::Arm() {
    flags |= StaticFlagArmed | StaticFlagOccupied;
}

// Disarms the trap without setting it off. False means that there was nothing to disarm; the
// opener and value play no part.
bool CTrapObject::ApplyScience(CMapObject* /*opener*/, int32_t /*value*/) {
    if (!IsArmed())
        return false;
    flags &= ~static_cast<uint32_t>(StaticFlagArmed);
    return true;
}

// ---- Magic trap ----

int CMagicTrapObject::Create() {
    CMapObject::Create();
    // All bits set means that units of players 0 to 31 are targets until the mask is narrowed.
    playerMask = 0xFFFFFFFFu;
    // A negative key stands for no spell, and both Segment and Fire do nothing while it is
    // negative.
    spellKey = -1;
    spell.Clear();
    areas.clear();
    targetPoints.clear();
    inside.clear();
    period = 10;
    countdown = 0;
    singleTarget = 0;
    flags |= static_cast<uint32_t>(StaticFlagArmed) | static_cast<uint32_t>(ObjectFlagNotDrawn);
    return 1;
}

void CMagicTrapObject::Destroy() {
    CMapObject::Destroy();
    spellKey = -1;
    spell.Clear();
    areas.clear();
    targetPoints.clear();
    inside.clear();
}

// Distance is measured on the ground, without height, and the edge is outside: with radius 5
// around (0, 0), the point (3, 4) lies at exactly 5 and does not count. Without areas the answer
// is false.
bool CMagicTrapObject::IsInsideArea(float x, float y) const {
    return std::any_of(areas.begin(), areas.end(), [&](const SArea& area) {
        const float dx = x - area.x;
        const float dy = y - area.y;
        return std::sqrt(dx * dx + dy * dy) < area.radius;
    });
}

// Works in one of two ways. With a period of 0 or less, a unit is shot at once on entering and is
// then remembered in the inside list until it leaves or dies. With a positive period the trap
// fires at whoever is there, at that interval in ticks.
int CMagicTrapObject::Segment() {
    CWorld* world = GetWorld();
    if (!world || !world->IsServer() || spellKey < 0)
        return 1;
    CMapObject::Segment();
    std::vector<CMapObject*> targets;
    if (period <= 0) {
        // Units that left every area, or died, may be shot at again when they return.
        inside.remove_if([this](const CObjectPtr& held) {
            auto* unit = dynamic_cast<CMapObject*>(held.Get());
            return !unit || unit->IsDead() || !IsInsideArea(unit->localPosition.x, unit->localPosition.y);
        });
        // The armed test comes after the list has been tidied, so units that leave while the trap
        // is disarmed are still forgotten.
        if ((flags & StaticFlagArmed) == 0)
            return 1;
        FindTargets(targets);
        std::vector<CMapObject*> newcomers;
        for (CMapObject* target : targets) {
            // Since each newcomer joins the list at once, a unit that FindTargets reports twice,
            // from overlapping areas, is found known the second time and shot at once.
            const bool known = std::any_of(inside.begin(), inside.end(),
                                           [target](const CObjectPtr& held) { return held.Get() == target; });
            if (!known) {
                inside.emplace_back(target);
                newcomers.push_back(target);
            }
        }
        if (!newcomers.empty())
            Fire(newcomers);
        return 1;
    }
    // With period 10 a shot sets the countdown to 10, the next tick makes it 9, and the tenth tick
    // brings it to 0 and fires again. It also runs down while the trap is disarmed. With no target
    // in reach it stays at 0, so the first unit to arrive is shot at without delay.
    if (countdown > 0)
        --countdown;
    if (countdown <= 0 && (flags & StaticFlagArmed) != 0) {
        FindTargets(targets);
        Fire(targets);
    }
    return 1;
}

void CMagicTrapObject::FindTargets(std::vector<CMapObject*>& out) const {
    out.clear();
    // The const_cast serves just to call GetWorld from a const method; nothing in the trap is
    // changed through it.
    CWorld* world = const_cast<CMagicTrapObject*>(this)->GetWorld();
    CAIMap* map = world ? world->GetServerAIMap() : nullptr;
    if (!map)
        return;
    std::vector<CMapObject*> near;
    for (const SArea& area : areas) {
        map->GetObjectGrid().FindInRadius({area.x, area.y, 0.0f}, near, area.radius);
        for (CMapObject* object : near) {
            CUnit* unit = ToUnit(object);
            if (!unit || unit->IsDead())
                continue;
            const int32_t number = unit->playerNumber;
            // The range test must come before the shift, which is undefined for a negative count
            // or one of 32 and more. Units with such player numbers are never targets, even with a
            // full mask.
            if (number >= 0 && number < 32 && (playerMask & (1u << number)) != 0)
                out.push_back(unit);
        }
    }
}

// The key is kept beside the pointer because the key is what gets saved; Fire uses it to find the
// spell again after a load.
void CMagicTrapObject::SetSpell(CBaseObject* newSpell) {
    spell.Set(newSpell);
    spellKey = newSpell ? newSpell->GetKey() : -1;
}

bool CMagicTrapObject::Fire(const std::vector<CMapObject*>& targets) {
    CWorldServer* world = ToWorldServer(GetWorld());
    if (targets.empty() || !world || spellKey < 0)
        return false;
    // A trap read from a save finds its spell among the world's once the spells are there.
    if (spell.GetKey() != spellKey) {
        // The lookup runs when the pointer and the stored key disagree, as after Read, which
        // clears the pointer. If the spell is still not found, Fire fails without touching the
        // countdown, and a timed trap tries again on its next tick.
        CSpellManager* spells = world->GetSpellManager();
        spell.Set(spells ? dynamic_cast<CSpell*>(spells->FindInstant(spellKey)) : nullptr);
    }
    const auto* cast = dynamic_cast<const CSpell*>(spell.Get());
    if (!cast)
        return false;
    // The trap's z counts as height above the ground here: with the surface at 12 and z at 3, the
    // spell starts at 15.
    const CVector3 origin{localPosition.x, localPosition.y,
                          world->GetSurfaceHeight(localPosition.x, localPosition.y) + localPosition.z};
    // Units in reach trigger the shot but need not be its goal. A spell without the at-units flag
    // goes to each stored target point if there are some; otherwise it goes to the nearest unit or
    // to each unit, depending on singleTarget.
    if (!(cast->flags & SpellFlagAtUnits) && !targetPoints.empty()) {
        for (const STargetPoint& at : targetPoints)
            world->CastSpell(*cast, nullptr, origin, nullptr, {at.x, at.y, 0.0f}, 0);
    } else if (singleTarget) {
        // The one shot goes to the target nearest the trap.
        CMapObject* nearest = nullptr;
        float best = 0.0f;
        for (CMapObject* candidate : targets) {
            // Squared distances order the candidates just as well as real ones. The first
            // candidate is taken unconditionally, and since the target list is not empty here,
            // nearest is set when the cast uses it.
            const float distance = CVector3::GroundDistanceSquared(candidate->localPosition, localPosition);
            if (!nearest || distance < best) {
                nearest = candidate;
                best = distance;
            }
        }
        world->CastSpell(*cast, nullptr, origin, nearest, nearest->localPosition, 0);
    } else {
        for (CMapObject* candidate : targets)
            world->CastSpell(*cast, nullptr, origin, candidate, candidate->localPosition, 0);
    }
    // The wait starts over after casting, not after a refused attempt, which returned earlier.
    countdown = period;
    return true;
}

// Takes the object off the remembered list. If it is still in an area at the next search, an
// entry-triggered trap treats it as a newcomer.
void CMagicTrapObject::ForgetObject(CBaseObject* object) {
    inside.remove_if([object](const CObjectPtr& held) { return held.Get() == object; });
}

// Each list is preceded by its count, and Read checks that count against the bytes left. An area
// takes 12 bytes and a target point 8; changing an entry means changing the sizes in those checks
// too.
void CMagicTrapObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    stream.WriteInt32(spellKey);
    stream.WriteInt32(static_cast<int32_t>(areas.size()));
    for (const SArea& area : areas) {
        stream.WriteFloat(area.x);
        stream.WriteFloat(area.y);
        stream.WriteFloat(area.radius);
    }
    stream.WriteInt32(static_cast<int32_t>(inside.size()));
    for (const CObjectPtr& held : inside)
        held.Write(stream);
    stream.WriteInt32(static_cast<int32_t>(targetPoints.size()));
    for (const STargetPoint& point : targetPoints) {
        stream.WriteFloat(point.x);
        stream.WriteFloat(point.y);
    }
    stream.WriteInt32(period);
    stream.WriteInt32(countdown);
    stream.WriteInt32(singleTarget);
    stream.WriteUInt32(playerMask);
}

bool CMagicTrapObject::Read(CStream& stream) {
    if (!CMapObject::Read(stream))
        return false;
    // Read aside: a state cut short leaves the trap's own fields as they were.
    const int32_t readSpell = stream.ReadInt32();
    const int32_t areaCount = stream.ReadInt32();
    if (!CountFits(stream, areaCount, 12)) {
        // The count itself was read without trouble, so the stream must be marked bad by hand for
        // the caller to see that the state is damaged.
        stream.good = 0;
        return false;
    }
    std::vector<SArea> readAreas(static_cast<size_t>(areaCount));
    for (SArea& area : readAreas) {
        area.x = stream.ReadFloat();
        area.y = stream.ReadFloat();
        area.radius = stream.ReadFloat();
    }
    const int32_t insideCount = stream.ReadInt32();
    if (!CountFits(stream, insideCount, 4)) {
        stream.good = 0;
        return false;
    }
    std::list<CObjectPtr> readInside;
    for (int32_t i = 0; i < insideCount; ++i) {
        CObjectPtr held;
        // Keys are turned into objects through the trap's world at this moment, so the units
        // concerned must already be found there to be remembered.
        held.Read(stream, GetWorld());
        // A key that names no object (or none) leaves nobody to remember.
        if (held)
            readInside.push_back(std::move(held));
    }
    const int32_t pointCount = stream.ReadInt32();
    if (!CountFits(stream, pointCount, 8)) {
        stream.good = 0;
        return false;
    }
    std::vector<STargetPoint> readPoints(static_cast<size_t>(pointCount));
    for (STargetPoint& point : readPoints) {
        point.x = stream.ReadFloat();
        point.y = stream.ReadFloat();
    }
    const int32_t readPeriod = stream.ReadInt32();
    const int32_t readCountdown = stream.ReadInt32();
    const int32_t readSingle = stream.ReadInt32();
    const uint32_t readMask = stream.ReadUInt32();
    // Beyond this check nothing can fail, so the trap's own fields change together or not at all.
    if (!stream.good)
        return false;
    spellKey = readSpell;
    // Found when the trap first fires: a save brings its spells in after its objects.
    spell.Clear();
    areas = std::move(readAreas);
    inside = std::move(readInside);
    targetPoints = std::move(readPoints);
    period = readPeriod;
    countdown = readCountdown;
    singleTarget = readSingle;
    playerMask = readMask;
    return true;
}

// ---- Lever ----

int CLeverObject::Create() {
    CMapObject::Create();
    SetUpdateChannelCount(kChannelCount);
    position = 0;
    positionCount = 1;
    cyclic = 0;
    lock = DefaultLock();
    moveFrom = moveTo = moveEndTick = moveRate = 0.0f;
    optionA = optionB = 0;
    return 1;
}

// Spreads the positions evenly over 0 to 1: position 2 of 5 gives 2 / 4 = 0.5. Fewer than two
// positions would divide by zero or less and give 0 instead.
float CLeverObject::GetShape() const {
    if (positionCount < 2)
        return 0.0f;
    return static_cast<float>(position) / static_cast<float>(positionCount - 1);
}

// Only the middle morph parameter holds the lever's position; the outer two are passed back
// unchanged.
void CLeverObject::SetShape(float shape) {
    SetMorphParams(morphParams[0], shape, morphParams[2]);
}

// The unlocked flag overrides the lock without erasing it, so SetLocked(true) brings the same lock
// back into force. A lock with an empty kindMask does not lock.
int CLeverObject::IsLocked() {
    if (IsUnlocked())
        return 0;
    return lock.kindMask != 0 ? 1 : 0;
}

// An id is reported just for locks with the key bit; 0 stands for no key, whatever keyId holds.
int CLeverObject::GetKeyId() {
    return (lock.kindMask & kLockKeyBit) != 0 ? lock.keyId : 0;
}

void CLeverObject::Setup(const SLeverPlacement& record) {
    positionCount = record.positionCount;
    // A position outside the lever's range would give a shape beyond its model.
    position = std::clamp(record.position, 0, std::max(record.positionCount - 1, 0));
    cyclic = record.cyclic != 0 ? 1 : 0;
    lock = record.lock;
    optionA = record.optionA;
    optionB = record.optionB;
    // Must follow the new position and count, since GetShape works from both. The shape jumps
    // there without a swing.
    SetShape(GetShape());
    SetChanged(UpdateChannelMorph);
}

// A target of 0 or more is taken directly and capped, so 7 on a lever with 4 positions gives 3. A
// negative target means one step on: from position 3 a cyclic lever returns to 0, while any other
// stays at 3.
int32_t CLeverObject::NextPosition(int32_t target) const {
    // A lever without positions has only position 0.
    const int32_t last = std::max(positionCount - 1, 0);
    if (target >= 0)
        return std::min(target, last);
    if (cyclic)
        return positionCount > 0 ? (position + 1) % positionCount : 0;
    return std::min(position + 1, last);
}

// A negative duration asks for the model's own swing time from the lever database, or the default
// if the model is unknown; 0 makes the lever jump. Outside the server just the position number
// changes, and the shape is left to the update channel.
void CLeverObject::Operate(int32_t target, float duration) {
    if (duration < 0.0f) {
        const SLeverRecord* record = GetLeverDatabase().Find(modelName);
        duration = record ? static_cast<float>(record->swingTicks) : kDefaultSwingTicks;
    }
    position = NextPosition(target);

    CWorld* world = GetWorld();
    if (!world || !world->IsServer())
        return;
    // What stands on the lever and the lever itself leave the grid while its
    // footprint changes; one area update covers the change.
    CAIMap* map = world->GetServerAIMap();
    std::vector<CMapObject*> lifted;
    bool leverInGrid = false;
    if (map) {
        CObjectGrid& grid = map->GetObjectGrid();
        grid.FindInRadius(localPosition, lifted, bounds.radius + kLiftMargin);
        // Remove both takes an object out and tells whether it was there. The list keeps those
        // that really left, so that ReturnLiftedObjects does not add an object the grid did not
        // hold before.
        lifted.erase(std::remove_if(lifted.begin(), lifted.end(), [&](CMapObject* o) { return !grid.Remove(o); }),
                     lifted.end());
        map->BeginAreaUpdate();
        leverInGrid = grid.Remove(this);
    }
    const float shape = GetShape();
    if (duration > 0.0f) {
        // The old shape has to be taken before morphParams[1] is overwritten below, or the swing
        // would start at its own end.
        moveFrom = morphParams[1];
        moveTo = shape;
        // At tick 100 with duration 20 the end is tick 121 and the rate 0.05. The extra tick makes
        // the swing start at tick 101, where 20 ticks remain and the fraction left is exactly 1.
        moveEndTick = static_cast<float>(world->tickCounter) + duration + 1.0f;
        moveRate = 1.0f / duration;
    } else {
        moveFrom = moveTo = shape;
        moveEndTick = moveRate = 0.0f;
    }
    // The server takes the final shape at once, so its footprint is that of the finished move
    // while clients still show the swing.
    morphParams[1] = shape;
    LoadParts(modelName);
    SetChanged(kChannelLever);
    if (!map)
        return;
    CObjectGrid& grid = map->GetObjectGrid();
    // The lever goes back before the area update ends, and the lifted objects follow after it,
    // because their positions are tested against the map with the new footprint.
    if (leverInGrid)
        grid.Add(this);
    map->EndAreaUpdate();
    // A unit the new footprint leaves no room for steps aside and stops.
    ReturnLiftedObjects(*map, lifted);
}

// Puts back the objects that Operate took out of the grid. Those that are not units, and units
// whose place is still valid, return unchanged.
void ReturnLiftedObjects(CAIMap& map, std::span<CMapObject* const> lifted) {
    CObjectGrid& grid = map.GetObjectGrid();
    for (CMapObject* object : lifted) {
        if (CUnit* unit = ToUnit(object); unit && !map.IsPositionValid(*unit)) {
            CVector3 free = unit->localPosition;
            // If no free place is found the unit stays where it was. It is stopped in either case,
            // and it goes back into the grid below, so nothing lifted is lost.
            if (map.FindFreePosition(*unit, unit->localPosition, free)) {
                unit->localPosition = free;
                unit->worldPosition = free;
            }
            // The companion may be absent, in which case the unit is moved without being stopped.
            if (CUnitSpecific* half = unit->GetUnitSpecific())
                half->Stop();
        }
        grid.Add(object);
    }
}

// Animates the swing on clients and returns 1 while it lasts, 0 at rest or on the server.
int CLeverObject::Segment() {
    CWorld* world = GetWorld();
    if (!world || world->IsServer())
        return 0;
    // x is the part of the swing still to go. With end tick 121 and rate 0.05, tick 111 gives 0.5,
    // halfway between moveFrom and moveTo. A rate of 0 gives 0, so the lever goes straight to
    // moveTo.
    const float x = (moveEndTick - static_cast<float>(world->tickCounter)) * moveRate;
    if (x > 0.0f) {
        SetShape(moveTo - x * (moveTo - moveFrom));
        return 1;
    }
    // The last step sets the exact target, which the formula above does not reach while x is
    // positive. The comparison avoids setting the shape again on each tick at rest.
    if (morphParams[1] != moveTo)
        SetShape(moveTo);
    return 0;
}

void CLeverObject::SetLock(const COpenerRecord& newLock) {
    lock = newLock;
    SetChanged(kChannelLever);
}

void CLeverObject::SetLocked(bool locked) {
    if (locked)
        flags &= ~static_cast<uint32_t>(StaticFlagUnlocked);
    else
        flags |= StaticFlagUnlocked;
    SetChanged(kChannelLever);
}

int CLeverObject::CanApplyScience(const COpenerRecord& opener) const {
    return opener.CanOpen(lock) ? 1 : 0;
}

bool CLeverObject::ApplyScience(const COpenerRecord& opener, int32_t /*value*/) {
    if (!opener.CanOpen(lock))
        return false;
    // A target of -1 means the next position and the negative duration selects the model's swing
    // time. An opener that fits thus moves the lever and also leaves it unlocked.
    Operate(-1, -10.0f);
    flags |= StaticFlagUnlocked;
    SetChanged(kChannelLever);
    return true;
}

// This overload, which takes a map object, refuses for levers, as does its ApplyScience partner; a
// lever answers to an opener record instead.
int CLeverObject::CanApplyScience(CMapObject* /*opener*/) {
    return 0;
}

bool CLeverObject::ApplyScience(CMapObject* /*opener*/, int32_t /*value*/) {
    return false;
}

// Computes where a user can stand, one point per offset pair in the model's record, turned by the
// lever's orientation. An unknown model gives an empty list.
void CLeverObject::GetUsePoints(std::vector<CVector3>& points, float value) {
    points.clear();
    const SLeverRecord* record = GetLeverDatabase().Find(modelName);
    if (!record)
        return;
    const CVector3 axisX = localOrientation.GetAxisX();
    const CVector3 axisY = localOrientation.GetAxisY();
    const float p2 = morphParams[2];
    for (uint32_t pair = 0; pair < record->GetUseCount(); ++pair) {
        float a = record->GetOffsetA(pair);
        float b = record->GetOffsetB(pair);
        // Splitting the offset into length and direction lets the distance be scaled and extended.
        // A zero offset keeps direction (0, 0), so its point is the lever's own position whatever
        // value is.
        const float length = std::sqrt(a * a + b * b);
        if (length > 0.0f) {
            a /= length;
            b /= length;
        }
        // The bracket goes from 1 at p2 = 0 to distanceFactor at p2 = 1. For offset (3, 4), factor
        // 2, p2 = 0.5 and value 1 it is 5 * 1.5 + 1 = 8.5, along (0.6, 0.8).
        const float d = length * (p2 * record->distanceFactor + 1.0f - p2) + value;
        CVector3 point = localPosition;
        point.x += d * (a * axisX.x + b * axisY.x);
        point.y += d * (a * axisX.y + b * axisY.y);
        point.z += d * (a * axisX.z + b * axisY.z);
        points.push_back(point);
    }
}

// A swing in progress is not saved here; Read clears the four move fields.
void CLeverObject::Write(CStream& stream) {
    CMapObject::Write(stream);
    stream.WriteInt32(position);
    stream.WriteInt32(positionCount);
    stream.WriteInt32(cyclic);
    lock.Write(stream);
    stream.WriteUInt8(optionA);
    stream.WriteUInt8(optionB);
}

bool CLeverObject::Read(CStream& stream) {
    if (!CMapObject::Read(stream))
        return false;
    const int32_t readPosition = stream.ReadInt32();
    const int32_t readCount = stream.ReadInt32();
    const int32_t readCyclic = stream.ReadInt32();
    COpenerRecord readLock;
    readLock.Read(stream);
    const uint8_t readA = stream.ReadUInt8();
    const uint8_t readB = stream.ReadUInt8();
    if (!stream.good)
        return false;
    // A negative count is damage; a position outside the lever's own range
    // is brought back into it, so the shape never leaves the model's range.
    if (readCount < 0) {
        stream.good = 0;
        return false;
    }
    position = std::clamp(readPosition, 0, std::max(readCount - 1, 0));
    positionCount = readCount;
    cyclic = readCyclic;
    lock = readLock;
    optionA = readA;
    optionB = readB;
    moveFrom = moveTo = moveEndTick = moveRate = 0.0f;
    return true;
}

void CLeverObject::WriteUpdate() {
    CMapObject::WriteUpdate();
    CDeltaStream* channel = updateBlock->SelectChannel(kChannelLever);
    if (!channel)
        return;
    // Setup and Read can leave the shape different from moveTo. Sending the real shape with rate 0
    // makes clients jump to it instead of replaying an old swing.
    if (morphParams[1] != moveTo) {
        moveTo = morphParams[1];
        moveRate = 0.0f;
    }
    // The layout is 12 bytes of lock, four floats from offset 12 and the unlocked byte at 28, 29
    // in all. ReadUpdate uses the same offsets, so both must change together.
    std::array<uint8_t, kLeverChannelSize> bytes{};
    PutU32(&bytes[0], lock.kindMask);
    PutU32(&bytes[4], static_cast<uint32_t>(lock.keyId));
    PutU32(&bytes[8], lock.level);
    PutU32(&bytes[12], FloatBits(moveFrom));
    PutU32(&bytes[16], FloatBits(moveTo));
    PutU32(&bytes[20], FloatBits(moveEndTick));
    PutU32(&bytes[24], FloatBits(moveRate));
    bytes[28] = IsUnlocked() ? 1 : 0;
    channel->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    channel->End();
}

int CLeverObject::ReadUpdate(int32_t mode) {
    int result = CMapObject::ReadUpdate(mode);
    CDeltaStream* channel = updateBlock->SelectChannel(kChannelLever);
    if (!channel)
        return result;
    std::array<uint8_t, kLeverChannelSize> bytes{};
    channel->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    channel->End();
    // Bytes left over mean that the two ends disagree about the layout, and the result then drops
    // to 0. The fields are still taken over.
    result &= channel->IsAtEnd() ? 1 : 0;
    lock.kindMask = GetU32(&bytes[0]);
    lock.keyId = static_cast<int32_t>(GetU32(&bytes[4]));
    lock.level = GetU32(&bytes[8]);
    moveFrom = BitsFloat(GetU32(&bytes[12]));
    moveTo = BitsFloat(GetU32(&bytes[16]));
    moveEndTick = BitsFloat(GetU32(&bytes[20]));
    moveRate = BitsFloat(GetU32(&bytes[24]));
    if (bytes[28])
        flags |= StaticFlagUnlocked;
    else
        flags &= ~static_cast<uint32_t>(StaticFlagUnlocked);
    // Entering the lever in the client world's ticked list and playing its
    // sound need client services this world does not offer yet.
    return result;
}

// ---- Torch ----

CTorchObject::~CTorchObject() {
    SetTorchSpecific(nullptr);
}

int CTorchObject::Create() {
    CMapObject::Create();
    SetTorchSpecific(nullptr);
    SetUpdateChannelCount(kChannelCount);
    return 1;
}

void CTorchObject::Destroy() {
    // The companion is let go before the base part is destroyed, so its pointer back to this torch
    // is already cleared by then.
    SetTorchSpecific(nullptr);
    updateBlock->Reset();
    CMapObject::Destroy();
}

// Swaps the companion and keeps the reference count and both pointers in step. Passing null just
// lets the old one go; passing the current one changes nothing.
void CTorchObject::SetTorchSpecific(CTorchObjectSpecific* companion) {
    if (companion == torchSpecific)
        return;
    if (companion) {
        ++companion->refCount;
        companion->torch = this;
    }
    CTorchObjectSpecific* old = torchSpecific;
    torchSpecific = companion;
    if (old) {
        // The back pointer is cleared first, because the companion may no longer exist after
        // Release.
        old->torch = nullptr;
        old->Release();
    }
}

void CTorchObject::AttachSpecific(CBaseObject* companion) {
    // Companions of the torch kind stop here, even if the cast finds another class; null and other
    // kinds go on to the base class.
    if (companion && companion->GetKind() == kTorchSpecificKind) {
        if (auto* torchCompanion = dynamic_cast<CTorchObjectSpecific*>(companion))
            SetTorchSpecific(torchCompanion);
        return;
    }
    CMapObject::AttachSpecific(companion);
}

void CTorchObject::Write(CStream& stream) {
    if (!torchSpecific) {
        // A state without the torch part could never be read back.
        stream.good = 0;
        return;
    }
    CMapObject::Write(stream);
    torchSpecific->Write(stream);
}

// The companion must be attached before loading, as it reads its own part of the state. If the
// base part fails, the companion is not read at all.
bool CTorchObject::Read(CStream& stream) {
    if (!torchSpecific) {
        stream.good = 0;
        return false;
    }
    return CMapObject::Read(stream) && torchSpecific->Read(stream);
}

void CTorchObject::WriteUpdate() {
    CMapObject::WriteUpdate();
    CDeltaStream* channel = updateBlock->SelectChannel(kChannelTorch);
    if (!channel)
        return;
    // Without a companion the settings of a fresh one are sent, so the
    // channel always has its full size.
    const CTorchObjectSpecific fresh;
    const CTorchObjectSpecific& torch = torchSpecific ? *torchSpecific : fresh;
    std::array<uint8_t, kTorchChannelSize> bytes{};
    PutU32(&bytes[0], static_cast<uint32_t>(torch.flameKind));
    PutU32(&bytes[4], FloatBits(torch.flameScale));
    PutU32(&bytes[8], FloatBits(torch.lightRange));
    // The colour fills bytes 12 to 27, the flame offset 28 to 39 and the light offset 40 to 51,
    // which makes the 52 bytes of kTorchChannelSize.
    for (int i = 0; i < 4; ++i)
        PutU32(&bytes[12 + 4 * i], FloatBits(torch.lightColor[i]));
    PutVector(&bytes[28], torch.flameOffset);
    PutVector(&bytes[40], torch.lightOffset);
    channel->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The name has no fixed length, so it follows the fixed block and is read after it.
    channel->WriteString(torch.soundName);
    channel->End();
}

int CTorchObject::ReadUpdate(int32_t mode) {
    int result = CMapObject::ReadUpdate(mode);
    CDeltaStream* channel = updateBlock->SelectChannel(kChannelTorch);
    if (!channel)
        return result;
    std::array<uint8_t, kTorchChannelSize> bytes{};
    channel->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::string sound;
    channel->ReadString(sound);
    channel->End();
    result &= channel->IsAtEnd() ? 1 : 0;
    // The channel is consumed and checked before this test, so the result is right even when there
    // is no companion to receive the settings.
    if (!torchSpecific)
        return result;
    float color[4];
    for (int i = 0; i < 4; ++i)
        color[i] = BitsFloat(GetU32(&bytes[12 + 4 * i]));
    torchSpecific->SetFlame(static_cast<int32_t>(GetU32(&bytes[0])), GetVector(&bytes[28]),
                            BitsFloat(GetU32(&bytes[4])));
    torchSpecific->SetLight(GetVector(&bytes[40]), BitsFloat(GetU32(&bytes[8])), color);
    torchSpecific->SetSound(sound);
    // Switching on and prewarming come last, once flame, light and sound hold the received values.
    torchSpecific->SwitchOn();
    torchSpecific->Prewarm();
    return result;
}
