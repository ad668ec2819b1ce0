/*
 * Runs the server half of a unit: takes its orders, steps it tick by tick, keeps its
 * characteristics and item spells, and saves and restores its state. An order such as MoveTo,
 * Attack or a cast fills pendingCommand, and Segment later runs the AI, alert, action, motion and
 * timeline steps in that order. Equipment and experience feed the stats block, whose derived
 * values are recomputed against the unit's vitals and then marked as changed on the unit. The half
 * can be reused, so Create, Destroy and DropLinks go through ResetActionState, and unit may be
 * null between lives. Write and ReadVersion must keep the same field order, with later fields
 * guarded by the version constants.
 */
#include "rules/UnitServer.h"

#include "ai/SoundEventWheel.h"
#include "app/LogChannel.h"
#include "core/MsRand.h"
#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "server/PlayerServer.h"
#include "net/Stream.h"
#include "core/KeyBeat.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>

namespace {

// Saved-state versions that added fields.
constexpr int32_t kStrikeRefreshVersion = 68;
// From this version a state holds one extra int32 after the strike refresh tick, which ReadVersion
// reads and drops.
constexpr int32_t kDirectionVersion = 72;
constexpr int32_t kPostureBlockVersion = 74;
constexpr int32_t kDefenceProfileVersion = 76;
// States older than this get their fixed maximum health from the unit's vitals during the read.
constexpr int32_t kFixedMaxHealthVersion = 80;
constexpr int32_t kIdleTicksVersion = 84;
constexpr int32_t kHitRecordVersion = 105;
// A marker written from version 72 on; readers skip it.
constexpr int32_t kStateMarker = 2;

// Players' walk orders whose height carries this value ask for no preview.
constexpr float kNoPreviewHeight = -1313.0f;
// An idle player's unit makes a remark after this many ticks, by chance.
constexpr int32_t kIdleRemarkTicks = 500;
// After a remark the counter restarts here and not at 0, so the next one becomes possible after
// 101 more ticks instead of 501.
constexpr int32_t kIdleRemarkRestart = 400;
// The chance is drawn once per tick past the limit, so a remark comes after about a thousand
// further ticks on average.
constexpr int kIdleRemarkOdds = 1001;

constexpr uint32_t kFlagStrikeNotice = 0x8000;
// The byte of the packed stats that holds the first pose speed.
constexpr size_t kPoseSpeedByte = 16;

// Makes the pending command a stop unless it is an animation.
void MakePendingStop(CUnitCommand& pending) {
    // An animation that is already waiting is kept, so a stop request does not swallow it.
    if (pending.IsAnimation())
        return;
    pending.Empty();
    pending.type = CommandStop;
}

// The loop value of an animation entry (the 32-bit word after its code).
int32_t LoopValueOf(const SAnimationEntry& entry) {
    uint32_t raw = 0;
    // Builds the word from bytes 24 to 27, lowest byte first, whatever the byte order of the
    // machine. The result is signed: four bytes of 0xFF give -1, and PlayNamedAnimation takes a
    // negative value as a looping animation.
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(std::to_integer<uint8_t>(entry.record[24 + static_cast<size_t>(i)])) << (8 * i);
    return static_cast<int32_t>(raw);
}

// The object of a saved key among the world's map objects (null for -1 or unknown).
CBaseObject* ObjectOfKey(CWorld* world, int32_t objectKey) {
    if (objectKey == -1 || !world)
        return nullptr;
    return world->GetObjectByKey(objectKey);
}

} // namespace

// The armour piece the characteristics count for a worn item.
SArmorPiece ArmorPieceOf(const CItem& item) {
    SArmorPiece piece;
    piece.position = item.GetArmorPosition();
    piece.layer = item.GetArmorLayer();
    piece.condition = item.wear.condition;
    // An item that is not a CItemArmor still yields a piece with its position, layer and
    // condition; its protection and coverage stay at the defaults of SArmorPiece.
    if (const auto* armor = dynamic_cast<const CItemArmor*>(&item)) {
        piece.protection = {armor->mainProtection, armor->sideProtection};
        piece.coverage = {static_cast<uint32_t>(armor->mainFlags), static_cast<uint32_t>(armor->sideFlags)};
    }
    return piece;
}

// ---- Companion -----------------------------------------------------------------

CUnitServer::CUnitServer() {
    alertState.Clear();
    ResetActionState();
}

CUnitServer::~CUnitServer() {
    ResetActionState();
    heldEffect.Clear();
    blockedBy.Clear();
    currentAction.Clear();
    pendingCommand.Clear();
    itemSpells.clear();
}

// ResetActionState leaves motionState, enemyPlayerMask, idleTicks, packedPoseSpeed, itemSpells and
// alertState alone, so they are cleared here one by one. A new field that must not outlive a unit
// belongs either here or in the reset.
int CUnitServer::Create() {
    ResetActionState();
    // A pooled half starts its new life with nothing of the last one.
    motionState = MotionStopped;
    enemyPlayerMask = 0;
    idleTicks = 0;
    // The unit's packed record starts cleared.
    packedPoseSpeed = 0;
    itemSpells.clear();
    alertState.Clear();
    ai.SetUnit(unit);
    return 1;
}

void CUnitServer::Destroy() {
    ResetActionState();
    itemSpells.clear();
    unit = nullptr;
}

// Unlike Destroy, this keeps the unit pointer and the item spell list; what goes is the action
// state and the object links held in it.
void CUnitServer::DropLinks() {
    ResetActionState();
}

// Leaves the half with a stop as its current action and nothing pending. It is shared by the
// constructor, destructor, Create, Destroy and DropLinks, so it must work with a null unit.
void CUnitServer::ResetActionState() {
    currentAction.Empty();
    currentAction.type = CommandStop;
    pendingCommand.Empty();
    animSequence.Clear();
    queuedSequence.Clear();
    moveOrder.Reset();
    replanCount = 0;
    strikePlan.Reset();
    hitRecord = CHitRecord{};
    hitRecord.shares.fill(0.0f);
    hitRecord.attackValue = 0.0f;
    hitRecord.damage = 0.0f;
    hitRecord.armorFactor = 1.0f;
    hitRecord.bodyPart = 0;
    hitRecord.power = 0.0f;
    requestedReaction = -1;
    timelineFrozen = 0;
    timelineShift = 0;
    queuedSequencePending = 0;
    approachFailed = 0;
    repathNeeded = 0;
    walkAnimationSet = 0;
    actionEnded = 0;
    deathHandled = 0;
    postureBlockedAction = 0;
    runCheckCount = 0;
    isBlocked = 0;
    blockedBy.Clear();
    knownUnits.clear();
    posture = PostureStand;
    stance = 0;
    running = 0;
    desiredPosture = PostureStand;
    desiredStance = 0;
    runFlags = 0;
    heldEffect.Clear();
    strikeRefreshTick = -1;
    nextStrikeTick = 0;
    replanTick = 0;
    fallSpeed = 0.0f;
    ai.Reset();
    // The controller is bound to the unit again after its own reset, so that it does not depend on
    // what Reset leaves in it.
    ai.SetUnit(unit);
    stats.Reset();
    tameStep = 0;
    savedPlayerNumber = -1;
    tamerPlayerNumber = -1;
    animCacheMask = kCacheNeverComputed;
    animCache.Clear();
    idleCacheMask = kCacheNeverComputed;
    idleCache.Clear();
    onAnimationEnd = nullptr;
}

// One tick of the unit. A dead unit falls, is reported once and then just plays its timeline; a
// living one regenerates, casts item spells, thinks and then acts. The answer is 1 on every path.
int CUnitServer::Segment() {
    if (!unit)
        return 1;
    ai.SetUnit(unit);
    CWorldServer* world = GetServerWorld();

    if (unit->deadFlag) {
        if (unit->localPosition.z > 0.0f) {
            // The fall speeds up by 0.01 per tick: the drops are 0.01, 0.02 and 0.03, so 0.06 is
            // lost after three ticks. The height is clamped at 0, which also ends the fall.
            fallSpeed += 0.01f;
            unit->localPosition.z = std::max(0.0f, unit->localPosition.z - fallSpeed);
            unit->SetChanged(UpdateChannelPlacement);
        }
        // Waits until the running animation sequence is over, then sets the flag first so that the
        // death is handled a single time.
        if (!deathHandled && animSequence.Empty()) {
            deathHandled = 1;
            if (world)
                world->NoteDeadUnit(unit);
            CPlayer* player = unit->GetPlayer();
            // Ownership must be asked before SetPlayer(nullptr) cuts the link. The local player
            // pointer is still needed afterwards to tell the hero's player about the death.
            const bool hero = player && player->IsHero(unit);
            unit->SetPlayer(nullptr);
            if (hero) {
                if (CPlayerServer* link = player->GetServerEnd())
                    link->OnHeroDied();
            } else {
                // A hero skips this branch and so keeps its AI and alert state after death.
                ai.ClearOnDeath();
                alertState.Clear();
            }
            currentAction.Empty();
            pendingCommand.Empty();
        }
        TimelineTick();
        return 1;
    }

    if (CUnitVitals* vitals = GetVitals()) {
        const float healPower = unit->GetSpellEffectPower(31);
        // A true answer means the derived values are out of date, so they are recomputed and both
        // channels marked. The last argument tells the vitals whether the unit is doing something
        // other than a stop.
        if (vitals->Regenerate(stats, GetPerkTable(), healPower, currentAction.type != CommandStop)) {
            stats.Recompute(GetPerkTable(), *vitals, MakeUnitFacts(*unit));
            unit->SetChanged(UpdateChannelVitals);
            unit->SetChanged(UpdateChannelStats);
        }
    }

    // Footsteps: the faster the unit walks, the more often it is heard.
    if (world && IsKeyBeat(world->tickCounter, unit->GetKey(), listenPeriodMask))
        world->GetSoundWheel().HearFootstep(unit->localPosition, unit);

    TickItemSpells();

    if (CPlayer* player = unit->GetPlayer()) {
        unit->SetChanged(CUnit::ChannelExtraValues);
        // The random number is drawn only after the idle limit is passed, because && stops at the
        // first false test. Units that are not idle therefore leave the random sequence untouched.
        if (++idleTicks > kIdleRemarkTicks && CrtRand().Next() % kIdleRemarkOdds == 0) {
            const CPlayerServer* link = player->GetServerEnd();
            if (link && link->alarmLevel == CPlayerServer::kAlarmQuiet) {
                SendAck(AckIdleRemark);
                idleTicks = kIdleRemarkRestart;
            } else {
                // With no player link or an alarm that is not quiet, the remark is dropped and the
                // whole idle wait starts again.
                idleTicks = 0;
            }
        }
    }

    ai.Update();
    // The AI step, like the alert step below, may end with the unit detached, so the pointer is
    // tested again after both before it is used.
    if (!unit)
        return 1;
    alertState.Update(*this);
    if (!unit)
        return 1;

    // The notice lasts one tick at most: it is cleared before the strike steps of this tick can
    // run.
    unit->flags &= ~kFlagStrikeNotice;
    CheckEnemyClaims();

    const bool held = (unit->flags & CUnit::FlagHeld) != 0;
    const bool free = motionState == MotionWalking || motionState == MotionTurning || motionState == MotionStanding ||
                      motionState == MotionStopped;
    // A new action may begin only while the unit is not held, no queued sequence is waiting and
    // the motion can be interrupted. Otherwise UpdateAction is skipped, while motion and timeline
    // still advance so that the running movement can finish.
    if (!held && !queuedSequencePending && free) {
        UpdateAction();
        UpdateMotion();
        TimelineTick();
    } else {
        // A walk order is the one command that breaks off a strike in progress; other pending
        // commands wait for it to end.
        if (motionState == MotionStriking && pendingCommand.type == CommandWalk)
            EndStrike(true);
        UpdateMotion();
        TimelineTick();
    }
    return 1;
}

// ---- Saved state -----------------------------------------------------------------

void CUnitServer::Write(CStream& stream) {
    // The order of these writes is the saved format. A field added here needs a new version
    // constant and a guarded read at the same place in ReadVersion, or older states would be read
    // out of step.
    stream.WriteUInt8(timelineFrozen);
    stream.WriteUInt8(timelineShift);
    animSequence.Write(stream);
    moveOrder.Save(stream);
    strikePlan.Write(stream);
    stream.WriteUInt8(queuedSequencePending);
    stream.WriteUInt8(approachFailed);
    stream.WriteUInt8(repathNeeded);
    stream.WriteUInt8(walkAnimationSet);
    queuedSequence.Write(stream);
    stream.WriteInt32(requestedReaction);
    stream.WriteInt32(motionState);
    stream.WriteInt32(posture);
    stream.WriteUInt8(stance);
    stream.WriteUInt8(running);
    // Two filler bytes, written here and after runFlags; the reader consumes and ignores both.
    stream.WriteUInt16(0);
    stream.WriteInt32(desiredPosture);
    stream.WriteUInt8(desiredStance);
    stream.WriteUInt8(runFlags);
    stream.WriteUInt16(0);
    stream.WriteInt32(nextStrikeTick);
    stream.WriteInt32(replanTick);
    stream.WriteInt32(runCheckCount);
    currentAction.Write(stream);
    pendingCommand.Write(stream);
    stats.Write(stream);
    stream.WriteFloat(noiseFactor);
    stream.WriteFloat(stealthFactor);
    stream.WriteFloat(visibilityFactor);
    stream.WriteFloat(sightFactor);
    stream.WriteInt32(tameStep);
    stream.WriteInt32(savedPlayerNumber);
    stream.WriteInt32(tamerPlayerNumber);
    stream.WriteInt32(listenPeriodMask);
    stream.WriteUInt32(enemyPlayerMask);
    ai.Write(stream);
    alertState.Write(stream);
    stream.WriteUInt8(actionEnded);
    stream.WriteUInt8(deathHandled);
    stream.WriteFloat(fallSpeed);
    // Objects are saved by key, not by pointer. ReadVersion looks the keys up again, so the
    // effects, items and map objects must be findable by then.
    stream.WriteInt32(heldEffect.GetKey());
    // The count is followed by 8 bytes per entry, an item key and a countdown; the reader uses
    // that size to check the count.
    stream.WriteInt32(static_cast<int32_t>(itemSpells.size()));
    for (const SItemSpell& entry : itemSpells) {
        stream.WriteInt32(entry.item.GetKey());
        stream.WriteInt32(entry.countdown);
    }
    stream.WriteUInt8(isBlocked);
    stream.WriteInt32(blockedBy.GetKey());
    stream.WriteInt32(strikeRefreshTick);
    stream.WriteInt32(kStateMarker);
    stream.WriteUInt8(postureBlockedAction);
    // The signed values pass through uint16 unchanged in their bits: -1 is written as 0xFFFF and
    // comes back as -1.
    for (int16_t value : defenceProfile)
        stream.WriteUInt16(static_cast<uint16_t>(value));
    stream.WriteInt32(idleTicks);
    hitRecord.Write(stream);
}

bool CUnitServer::Read(CStream& stream) {
    return ReadVersion(stream, stream.dataVersion);
}

// Reads a state at the given version, which may differ from the stream's own. The unit and its
// world must be set beforehand, since without them the saved keys resolve to null. On failure the
// fields read so far keep their new values, so the caller must not go on using the half as if it
// were whole.
bool CUnitServer::ReadVersion(CStream& stream, int32_t version) {
    if (!stream.good)
        return false;
    CWorld* world = unit ? unit->GetWorld() : nullptr;
    // A damaged state stops at the first part that cannot be right.
    auto fail = [&stream]() {
        stream.good = 0;
        return false;
    };

    timelineFrozen = stream.ReadUInt8();
    timelineShift = stream.ReadUInt8();
    if (!animSequence.Read(stream) || !moveOrder.Load(stream) || !strikePlan.Read(stream, version))
        return fail();
    queuedSequencePending = stream.ReadUInt8();
    approachFailed = stream.ReadUInt8();
    repathNeeded = stream.ReadUInt8();
    walkAnimationSet = stream.ReadUInt8();
    if (!queuedSequence.Read(stream))
        return fail();
    requestedReaction = stream.ReadInt32();
    motionState = stream.ReadInt32();
    posture = stream.ReadInt32();
    stance = stream.ReadUInt8();
    running = stream.ReadUInt8();
    stream.ReadUInt16();
    desiredPosture = stream.ReadInt32();
    desiredStance = stream.ReadUInt8();
    runFlags = stream.ReadUInt8();
    stream.ReadUInt16();
    nextStrikeTick = stream.ReadInt32();
    replanTick = stream.ReadInt32();
    runCheckCount = stream.ReadInt32();
    if (!currentAction.Read(stream, version) || !pendingCommand.Read(stream, version))
        return fail();
    // Reading a command restores the key of its target; the pointer is found here, and becomes
    // null if the object is not in the world.
    for (CUnitCommand* command : {&currentAction, &pendingCommand})
        command->target = ObjectOfKey(world, command->targetKey);

    // The stats choose their layout from stream.dataVersion, so the state's version is lent to the
    // stream for this one read. It is put back before the error test, so a failed read does not
    // leave the wrong version behind.
    const int32_t streamVersion = stream.dataVersion;
    stream.dataVersion = version;
    stats.Read(stream);
    stream.dataVersion = streamVersion;
    if (!stream.good)
        return false;
    // Older states carry no fixed maximum of their own here, so the one in the vitals is taken
    // over. The vitals must already hold their saved values at this point.
    if (version < kFixedMaxHealthVersion)
        if (const CUnitVitals* vitals = GetVitals())
            stats.fixedMaxHealth = vitals->maxHealth;
    // The speed the state was saved with: the unit packs these stats again
    // after its read, and that alone must not ask for a new path.
    CUnitStatsPacked readPacked;
    stats.Pack(readPacked);
    packedPoseSpeed = readPacked.bytes[kPoseSpeedByte];

    noiseFactor = stream.ReadFloat();
    stealthFactor = stream.ReadFloat();
    visibilityFactor = stream.ReadFloat();
    sightFactor = stream.ReadFloat();
    tameStep = stream.ReadInt32();
    savedPlayerNumber = stream.ReadInt32();
    tamerPlayerNumber = stream.ReadInt32();
    listenPeriodMask = stream.ReadInt32();
    enemyPlayerMask = stream.ReadUInt32();
    if (!stream.good)
        return fail();
    // The controller reads at the state's version and names what it refuses.
    ai.SetUnit(unit);
    std::string aiError;
    // The version is lent to the stream again for the controller, and restored before its answer
    // is examined.
    stream.dataVersion = version;
    const bool aiRead = ai.TryRead(stream, aiError);
    stream.dataVersion = streamVersion;
    if (!aiRead) {
        Log(ELogChannel::Ai) << "Unit " << (unit ? unit->key : -1) << " saved state refused: " << aiError << std::endl;
        return fail();
    }
    if (!alertState.Read(stream))
        return fail();
    actionEnded = stream.ReadUInt8();
    deathHandled = stream.ReadUInt8();
    fallSpeed = stream.ReadFloat();

    const int32_t effectKey = stream.ReadInt32();
    CEffectManager* effects = world ? world->GetEffectManager() : nullptr;
    heldEffect = effectKey != -1 && effects ? effects->FindInstant(effectKey) : nullptr;

    const int32_t count = stream.ReadInt32();
    // An entry takes 8 bytes, so the bytes left limit the count: with 40 left, a count of 6 is
    // refused. This stops a damaged count before the loop starts.
    const int32_t left = stream.GetLength() - stream.GetPosition();
    if (!stream.good || count < 0 || count > left / 8)
        return fail();
    itemSpells.clear();
    CItemManager* items = world ? world->GetItemManager() : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t itemKey = stream.ReadInt32();
        const int32_t countdown = stream.ReadInt32();
        CBaseObject* item = itemKey != -1 && items ? items->FindInstant(itemKey) : nullptr;
        // An entry whose item cannot be found is dropped. Both its numbers have been read by then,
        // so the next entry still starts at the right byte.
        if (!item)
            continue;
        SItemSpell entry;
        entry.item = item;
        entry.countdown = countdown;
        itemSpells.push_back(std::move(entry));
    }

    isBlocked = stream.ReadUInt8();
    blockedBy = ObjectOfKey(world, stream.ReadInt32());
    if (version >= kStrikeRefreshVersion)
        strikeRefreshTick = stream.ReadInt32();
    // The value read is the marker from Write; it is consumed just to keep the following fields in
    // step.
    if (version >= kDirectionVersion)
        stream.ReadInt32();
    if (version >= kPostureBlockVersion)
        postureBlockedAction = stream.ReadUInt8();
    if (version >= kDefenceProfileVersion)
        for (int16_t& value : defenceProfile)
            value = static_cast<int16_t>(stream.ReadUInt16());
    if (version >= kIdleTicksVersion)
        idleTicks = stream.ReadInt32();
    // The hit record closes the state. States older than its version keep whatever record the half
    // already holds.
    if (version >= kHitRecordVersion && !hitRecord.Read(stream))
        return fail();
    return stream.good != 0;
}

// ---- Characteristics ---------------------------------------------------------------

int CUnitServer::RecalculateStats(bool full) {
    if (!unit)
        return 1;
    // Without a server part the sums run on this throwaway block, so the derived stats are still
    // brought up to date.
    CUnitVitals scratch;
    CUnitVitals* vitals = GetVitals();
    if (!vitals)
        vitals = &scratch;
    // The old attack speed has to be kept before Recompute overwrites it, because the waiting time
    // below is scaled by old over new.
    const float old = stats.attackSpeed;
    const SUnitFacts facts = MakeUnitFacts(*unit);
    // Maximum health is updated on a full recalculation, and before Recompute, so that the derived
    // values see the new maximum.
    if (full)
        stats.UpdateMaxHealth(GetPerkTable(), *vitals, facts);
    stats.Recompute(GetPerkTable(), *vitals, facts);
    const int32_t now = Now();
    // Scales the rest of the wait for the next strike to the new attack speed: 30 ticks left at
    // speed 1.0 become 20 at speed 1.5. A speed of 0 is left out because it would divide by zero.
    if (nextStrikeTick > now && stats.attackSpeed != 0.0f) {
        const double left = static_cast<double>(nextStrikeTick - now) * old / stats.attackSpeed;
        const double rescaled = static_cast<double>(now) + std::nearbyint(left);
        // The clamp comes before the cast because converting a double outside the int32 range is
        // undefined.
        nextStrikeTick = static_cast<int32_t>(std::clamp(rescaled, -2147483648.0, 2147483647.0));
    }
    unit->SetChanged(UpdateChannelVitals);
    return 1;
}

// Packs the stats and clears the event flags afterwards, so an event goes out in one packet and is
// not repeated in the next. The order matters: clearing first would lose the events.
void CUnitServer::PackStats(CUnitStatsPacked& packed) {
    stats.Pack(packed);
    stats.eventFlags = 0;
    UpdateDefenceProfile();
    if (unit)
        unit->SetChanged(UpdateChannelStats);
    // The packed byte is compared, not the float behind it, so a speed change too small to alter
    // the byte does not ask for a new path.
    if (packed.bytes[kPoseSpeedByte] != packedPoseSpeed)
        repathNeeded = 1;
    packedPoseSpeed = packed.bytes[kPoseSpeedByte];
}

// Takes over a whole stats block and fills the unit up. The recalculation runs on both sides of
// RestoreHealth, so the maxima copied into health and mana at the end belong to the restored
// state.
void CUnitServer::SetStats(const CUnitStats& block) {
    stats = block;
    if (unit)
        unit->SetChanged(UpdateChannelStats);
    RecalculateStats(false);
    stats.RestoreHealth();
    RecalculateStats(false);
    if (CUnitVitals* vitals = GetVitals()) {
        vitals->health = vitals->maxHealth;
        vitals->mana = vitals->maxMana;
    }
}

void CUnitServer::UpdateSizeClasses() {
    if (stats.movementType == 2) {
        stats.passClassLie = 0;
        stats.passClassStand = 0;
        return;
    }
    if (!unit)
        return;
    // The body part's width across the ground (a unit's own box is widened
    // for paths, so it would make every unit wide); the height of its box.
    const float w = unit->GetBodyWidth();
    float h = unit->GetBoxHeight();
    if (const SUnitModel* model = unit->GetModelRecord())
        h *= model->heightScale;
    // The cap keeps kind 50 below the 1.9 limit: a narrow unit 2.0 high counts as 1.89 and gets
    // standing class 3 instead of 4.
    if (unit->kind == 50)
        h = std::min(h, 1.89f);
    // Width decides first, and height matters in the narrower bands. A unit 0.7 wide and 1.8 high
    // gets 3 standing, 1 lying (height 0.36) and 2 crawling (height 1.08); one wider than 1.5 gets
    // 7 in all three.
    auto sizeClass = [w](float x) -> int16_t {
        if (w > 1.5f)
            return 7;
        if (w > 0.85f)
            return x > 1.7f ? 6 : 5;
        if (x < 0.6f)
            return 1;
        if (x < 1.2f)
            return 2;
        if (x < 1.9f)
            return 3;
        return 4;
    };
    stats.passClassStand = sizeClass(h);
    stats.passClassLie = sizeClass(0.2f * h);
    stats.passClassCrawl = sizeClass(0.6f * h);
}

int32_t CUnitServer::GetConsiderLevel() const {
    return stats.GetConsiderLevel();
}

int32_t CUnitServer::GetPassClass(int32_t p) const {
    switch (p) {
    case PostureLie:
        return stats.passClassLie;
    case PostureCrawl:
        return stats.passClassCrawl;
    // Running and unknown postures use the standing class.
    default:
        return stats.passClassStand;
    }
}

void CUnitServer::GrantExperience(float amount) {
    if (!unit)
        return;
    stats.GrantExperience(GetPerkTable(), GetVitals(), MakeUnitFacts(*unit).effects, amount);
    RecalculateStats(false);
}

// ---- Equipment -----------------------------------------------------------------------

bool CUnitServer::SelectWeaponSlot(int32_t slot) {
    if (!unit)
        return false;
    const CItem* weapon = unit->GetWeapon(slot);
    // The condition is rounded before the test, so a weapon at 0.4 counts as broken while one at
    // 0.6 can be held. A missing or broken weapon turns the slot into -1, which is stored as well
    // and makes the answer false.
    if (!weapon || std::nearbyint(weapon->wear.condition) <= 0.0f)
        slot = -1;
    unit->SetChanged(CUnit::ChannelPostures);
    unit->weaponSlot = slot;
    // The server keeps the requested weapon slot in the unit's second slot field.
    unit->previousWeaponSlot = slot;
    // The weapon in hand is one source of periodic item spells, so the list is rebuilt whenever
    // the slot changes.
    UpdateItemSpells();
    return slot != -1;
}

// Records the wish without touching the weapon in hand; weaponSlot itself is set by
// SelectWeaponSlot.
void CUnitServer::SetDesiredWeapon(int32_t slot) {
    idleTicks = 0;
    if (unit)
        unit->previousWeaponSlot = slot;
}

bool CUnitServer::AddArmorItem(int32_t armorRecordId) {
    if (!unit)
        return false;
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position) {
        const CItem* item = unit->GetArmor(position);
        if (item && item->savedValue == armorRecordId) {
            stats.AddArmor(ArmorPieceOf(*item));
            break;
        }
    }
    return false;
}

bool CUnitServer::RebuildArmor() {
    // Gathers the worn pieces in position order and lets the stats start over from them. With no
    // unit the list is empty, and the stats are rebuilt from nothing.
    std::vector<SArmorPiece> worn;
    if (unit)
        for (int32_t position = 0; position < CUnit::kArmorPositions; ++position)
            if (const CItem* item = unit->GetArmor(position))
                worn.push_back(ArmorPieceOf(*item));
    stats.RebuildArmor(worn);
    return true;
}

void CUnitServer::ClearArmor() {
    stats.ClearArmor();
}

// The arguments are not needed: the full rebuild covers a piece put on, taken off or exchanged,
// with no old contribution to subtract.
void CUnitServer::OnArmorChanged(int32_t /*position*/, CItem* /*item*/) {
    RebuildArmor();
}

void CUnitServer::OnEquipmentChanged() {
    UpdateItemSpells();
}

bool CUnitServer::HasLayer1Armor() const {
    if (!unit)
        return false;
    for (int32_t position = 3; position <= 6; ++position)
        if (unit->GetArmor(position))
            return true;
    return false;
}

bool CUnitServer::HasLayer2Armor() const {
    if (!unit)
        return false;
    for (int32_t position = 0; position <= 2; ++position)
        if (unit->GetArmor(position))
            return true;
    return false;
}

void CUnitServer::OnHostileMaskChanged(uint32_t /*mask*/) {
    OnHostilityChanged();
}

// Drops the collected enemy mask, so that players who are no longer hostile do not stay in it.
void CUnitServer::OnHostilityChanged() {
    enemyPlayerMask = 0;
}

// ---- Item spells ------------------------------------------------------------------------

void CUnitServer::UpdateItemSpells() {
    if (!unit)
        return;
    // Brings the list in line with what the unit carries by marking and sweeping: marks are
    // cleared, carried items with a periodic spell are marked or added, and the unmarked entries
    // are removed. An item that just moves from a quick slot to the backpack keeps its entry and
    // its countdown.
    std::vector<CItem*> carried;
    if (CItem* weapon = unit->GetWeapon(unit->weaponSlot))
        carried.push_back(weapon);
    for (int32_t i = 0; i < CUnit::kQuickSlots; ++i)
        carried.push_back(unit->GetQuickItem(i));
    for (int32_t i = 0; i < CUnit::kSpellSlots; ++i)
        carried.push_back(unit->GetSpellItem(i));
    for (int32_t i = 0; i < CUnit::kArmorPositions; ++i)
        carried.push_back(unit->GetArmor(i));
    carried.insert(carried.end(), unit->backpack.begin(), unit->backpack.end());

    for (SItemSpell& entry : itemSpells)
        entry.seen = 0;
    // Empty slots were pushed as null pointers above and are passed over here.
    for (CItem* item : carried) {
        const CSpell* spell = item ? item->GetSpell() : nullptr;
        if (!spell || !(spell->flags & CSpell::FlagPeriodic))
            continue;
        auto found = std::find_if(itemSpells.begin(), itemSpells.end(),
                                  [item](const SItemSpell& entry) { return entry.item == item; });
        if (found != itemSpells.end()) {
            found->seen = 1;
            continue;
        }
        SItemSpell entry;
        entry.item = item;
        // A countdown of 0 makes a newly carried item ready on the next call of TickItemSpells.
        entry.countdown = 0;
        entry.seen = 1;
        itemSpells.push_back(std::move(entry));
    }
    itemSpells.remove_if([](const SItemSpell& entry) { return entry.seen == 0; });
}

void CUnitServer::TickItemSpells() {
    if (!unit)
        return;
    CWorldServer* world = GetServerWorld();
    bool healCast = false;
    for (SItemSpell& entry : itemSpells) {
        if (entry.countdown > 0) {
            --entry.countdown;
            continue;
        }
        // If the item is gone the link yields null and the entry is passed over; it leaves the
        // list at the next UpdateItemSpells.
        auto* item = dynamic_cast<CItem*>(entry.item.Get());
        const CSpell* spell = item ? item->GetSpell() : nullptr;
        // The charge must exceed the cost: with a cost of 5, a charge of 5 is not enough. The
        // countdown stays at 0, so the item is tried again next tick.
        if (!spell || !(item->charge > spell->manaCost))
            continue;
        if (spell->IsHealingKind()) {
            // At most one healing item fires per tick, and none at full health. This keeps several
            // of them from spending charge on the same wound; the others stay ready.
            if (healCast || unit->vitals.health == unit->vitals.maxHealth)
                continue;
            healCast = true;
        }
        ConsumeCharge(item, spell->manaCost);
        if (world)
            world->CastSpell(*spell, unit, unit->localPosition, unit, unit->localPosition, 0);
        // An interval of 20 sets the countdown to 17, and the next cast comes 18 ticks after this
        // one, since the tick that reaches 0 does not cast. Intervals of 3 or less use 8 instead,
        // which keeps such spells from firing on every tick.
        entry.countdown = spell->GetRecastInterval() - 3 > 0 ? spell->GetRecastInterval() - 3 : 8;
    }
}

// Subtracts without a lower limit, so the caller must check the charge first, as TickItemSpells
// does. The owner is told, so that the change can reach the player.
void CUnitServer::ConsumeCharge(CItem* item, float amount) {
    if (!item)
        return;
    item->charge -= amount;
    if (CPlayer* player = GetPlayer())
        player->MarkItemChanged(item);
}

void CUnitServer::Untame() {
    // Step 0 means the unit was not tamed, which makes a second call harmless.
    if (tameStep == 0)
        return;
    ai.RemoveMotivation(MotivationTamed);
    if (unit) {
        unit->SetPlayer(nullptr);
        unit->SetRelationMask(0xFFFFFFFFu);
        // The saved player number is put back only from step 2 on; at step 1 the unit just loses
        // its player and its relations.
        if (tameStep > 1)
            unit->SetPlayerNumber(savedPlayerNumber);
    }
    tameStep = 0;
}

// ---- Objects leaving, the map, perception ----------------------------------------------

void CUnitServer::ForgetObject(CBaseObject* object) {
    if (!object)
        return;
    // Removes the references to an object that is leaving, from the actions down to the blocker.
    // If the current action aimed at it and nothing else is pending, a stop is queued so that the
    // unit winds down properly.
    if (currentAction.target == object) {
        currentAction.Empty();
        if (pendingCommand.type == CommandNone)
            ClearPendingCommand();
    }
    if (pendingCommand.target == object && currentAction.type != CommandStop && !pendingCommand.IsAnimation())
        MakePendingStop(pendingCommand);
    // The strike plan holds a key and not a pointer. Key -1 is excluded because an object without
    // a key would otherwise match a plan without a target.
    if (object->key != -1 && object->key == strikePlan.targetKey)
        EndStrike(false);
    ai.ForgetObject(object);
    std::erase_if(knownUnits, [object](const CObjectPtr& entry) { return entry.Get() == object; });
    if (blockedBy == object) {
        isBlocked = 0;
        blockedBy.Clear();
    }
}

void CUnitServer::RefitToMap() {
    if (!unit || unit->deadFlag)
        return;
    CWorldServer* world = GetServerWorld();
    // The unit leaves the grid before its parts, size and position change and is added again at
    // the end, so the grid never holds it under outdated values.
    if (world)
        world->GetObjectGrid().Remove(unit);
    // The order matters: the parts give the box, the box gives the size classes, and the path
    // parameters and position test come after them.
    unit->LoadParts(unit->modelName);
    UpdateSizeClasses();
    unit->UpdatePathParams();
    if (world && !world->GetAIMap().IsPositionValid(*unit)) {
        CVector3 free = unit->localPosition;
        if (world->GetAIMap().FindFreePosition(*unit, unit->localPosition, free)) {
            unit->localPosition = free;
        } else {
            // With no free place to move to, the unit takes a hit that has no source. The unit
            // pointer is tested again below before it returns to the grid.
            CHitRecord hit;
            TakeHit(hit, static_cast<CMapObject*>(nullptr), nullptr);
        }
    }
    if (world && unit)
        world->GetObjectGrid().Add(unit);
}

void CUnitServer::UpdateNoise() {
    if (!unit)
        return;
    CWorldServer* world = GetServerWorld();
    const float d = world ? world->GetDarkness() : 0.0f;
    const float g = world ? world->weatherLightFactor : 1.0f;
    // Darkness blends full sight with the unit's own share in the dark, given in percent. With
    // perception 40, darkness 0.5 and a light factor of 1 the result is 0.2 + 1 - 0.5 = 0.7; with
    // no darkness the perception plays no part.
    sightFactor = (stats.perception[1] * d * 0.01f + 1.0f - d) * g;
    noiseFactor = 1.0f;
    stealthFactor = 1.0f;
    visibilityFactor = 1.0f;
    const int32_t shown = unit->posture;
    if (shown == PostureLie)
        visibilityFactor = 0.5f;
    else if (shown == PostureCrawl)
        visibilityFactor = 0.75f;
    // A unit that is not walking makes no noise, whatever its posture. Running doubles the noise
    // and halves the stealth factor.
    if (motionState != MotionWalking) {
        noiseFactor = 0.0f;
    } else if (shown == PostureLie) {
        noiseFactor = 0.4f;
    } else if (shown == PostureCrawl) {
        noiseFactor = 0.2f;
    } else if (shown == PostureRun) {
        noiseFactor = 2.0f;
        stealthFactor = 0.5f;
    }
    if (motionState == MotionStriking &&
        (currentAction.type == CommandCastAtPoint || currentAction.type == CommandCastAtObject)) {
        // A cast that is not silent multiplies the visibility set by the posture: crawling gives
        // 0.75 * 1.5 = 1.125.
        const CSpell* spell = GetSpellRecord(currentAction.argument);
        if (spell && !spell->IsSilentCast())
            visibilityFactor *= 1.5f;
    }
    if (motionState != MotionWalking) {
        listenPeriodMask = 15;
    } else {
        // Faster walking picks a smaller mask for the footstep beat in Segment: speed 0.7 gives 1
        // and speed 0.2 gives 7. The comparisons are strict, so exactly 1.2 still gives 1.
        const float s = unit->GetMoveSpeed();
        if (s > 1.2f)
            listenPeriodMask = 0;
        else if (s > 0.6f)
            listenPeriodMask = 1;
        else if (s > 0.3f)
            listenPeriodMask = 3;
        else if (s > 0.15f)
            listenPeriodMask = 7;
        else
            listenPeriodMask = 15;
    }
}

void CUnitServer::UpdateSilence() {
    if (!unit)
        return;
    // The flag is set or cleared afresh on each call, so it disappears with the effect.
    // CastCommand refuses to cast while it is set.
    if (unit->HasSpellEffect(32) && stats.naturalAttackClass != 16)
        unit->flags |= CUnit::FlagSilenced;
    else
        unit->flags &= ~CUnit::FlagSilenced;
}

float CUnitServer::GetAwarenessRadius() const {
    if (!unit)
        return 0.0f;
    const SPerceptionValues values = GetPerceptionValues(*unit);
    // The unit notices things by sight or by hearing, so the longer of the two reaches counts and
    // they are not added.
    return std::max(values.sightFactor * values.sightRange, values.hearingFactor * values.hearingRange);
}

void CUnitServer::SendAck(int32_t code) {
    // As an unsigned number a negative code becomes very large, so the one upper test refuses it
    // too. Codes 0 to 41 and 48 pass.
    const auto value = static_cast<uint32_t>(code);
    if (value > 41u && value != 48u)
        return;
    CPlayer* player = GetPlayer();
    if (!player || !unit)
        return;
    if (CPlayerServer* link = player->GetServerEnd())
        link->SendUnitEvent(unit->key, code);
}

// ---- Commands -----------------------------------------------------------------------------

void CUnitServer::Stop() {
    // Acts at once, where the other orders wait in pendingCommand. A pending animation survives,
    // because MakePendingStop leaves it alone.
    currentAction.Empty();
    MakePendingStop(pendingCommand);
    if (!unit)
        return;
    ReadPostures();
    // The old path is dropped before the standing order is set at the present place and heading,
    // so that nothing of the walk is carried on.
    moveOrder.Reset();
    if (moveOrder.order.SetStand(unit->localPosition, unit->GetHeading(), Now()))
        unit->UpdateMotion();
    SetMovingFlag(false);
    SetMotionState(MotionStopped);
    unit->UpdatePathParams();
    unit->previousWeaponSlot = 0;
    if (unit->weaponSlot != 0)
        SelectWeapon(0);
    if (motionState != MotionStanding) {
        SetTimeline(BuildIdleTimeline());
        SetMotionState(MotionStanding);
    }
}

// Queues a walk and replaces whatever was pending. Units without a player, and points marked with
// kNoPreviewHeight, get no path preview.
void CUnitServer::MoveTo(const CVector3& point, uint8_t run, bool aiAsked, float pathLimit) {
    pendingCommand.Empty();
    pendingCommand.type = CommandWalk;
    // The third coordinate of the stored point carries the path limit, not a height.
    pendingCommand.point = {point.x, point.y, pathLimit};
    pendingCommand.argument = aiAsked ? 1 : 0;
    pendingCommand.option = run;
    pendingCommand.value = 0;
    if (!GetPlayer() || point.z == kNoPreviewHeight)
        return;
    // While the world is paused no tick would come to work out the preview, so the path is
    // searched and sent now. Otherwise value 1 records that a preview is wanted.
    CWorldServer* world = GetServerWorld();
    if (world && world->paused)
        MoveToWithPath(point, aiAsked, run, pathLimit);
    else
        pendingCommand.value = 1;
}

// Searches a path and sends it as a preview without moving the unit. The lifted blockers and the
// posture are changed just for the search and must both be restored before returning.
bool CUnitServer::MoveToWithPath(const CVector3& point, bool /*aiAsked*/, uint8_t /*run*/, float pathLimit) {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world)
        return false;
    CMovePlan order;
    std::vector<CUnit*> lifted;
    CollectBlockers(lifted, point, false);
    // A running unit's path is searched as if it stood.
    const int32_t shown = unit->posture;
    // The path parameters follow the posture, so they are updated after the change and again after
    // the real posture is back.
    const bool wasRunning = shown == PostureRun;
    if (wasRunning) {
        unit->posture = PostureStand;
        unit->UpdatePathParams();
    }
    const bool found = world->GetAIMap().FindPath(*unit, point, order, pathLimit, 0.0f);
    if (wasRunning) {
        unit->posture = shown;
        unit->UpdatePathParams();
    }
    RestoreBlockers(lifted);
    SendPathPreview(order, found);
    return found;
}

void CUnitServer::TurnTo(const CVector3& direction, float turnSpeed) {
    pendingCommand.Empty();
    pendingCommand.type = CommandTurn;
    pendingCommand.point = direction;
    // The float is stored bit for bit in the integer field, so 1.0 is kept as 1065353216. A reader
    // must turn it back with bit_cast, not with a numeric conversion.
    pendingCommand.value = std::bit_cast<int32_t>(turnSpeed);
    pendingCommand.option = 0;
}

bool CUnitServer::Attack(CMapObject* target, int32_t part, uint8_t run, int32_t mode) {
    if (!target || !unit || target == unit)
        return false;
    CUnit* targetUnit = AsUnit(target);
    // Aiming at one body part needs that part to be Sound; otherwise the blow goes for kAnyPart.
    // The state comes from the target's server half when it has one, and from its packed stats if
    // not.
    if (part >= 0 && part < CHitRecord::kAnyPart && targetUnit) {
        const CUnitServer* half = ServerHalf(targetUnit);
        const int32_t state =
            half ? half->stats.bodyParts[static_cast<size_t>(part)].state : targetUnit->stats.GetPartState(part);
        if (state != static_cast<int32_t>(EBodyPartState::Sound))
            part = CHitRecord::kAnyPart;
    }
    pendingCommand.Empty();
    pendingCommand.type = CommandAttack;
    pendingCommand.target = target;
    pendingCommand.argument = part;
    pendingCommand.option = run;

    // A living target of pass class 0 can be out of reach. With size 0.5 at height 1.2 the sum is
    // 1.7 and the attack is refused, at height 0.8 it is 1.3 and goes on. Weapon classes 5 and 6
    // are exempt from the limit.
    if (targetUnit && !targetUnit->deadFlag && targetUnit->passClass == 0) {
        const CItem* weapon = unit->GetWeapon(unit->weaponSlot);
        const bool ranged = weapon && (weapon->GetWeaponClass() == 5 || weapon->GetWeaponClass() == 6);
        const SUnitPrototype* prototype = targetUnit->GetPrototype();
        const float size = prototype ? prototype->size : 0.0f;
        if (!ranged && size + targetUnit->localPosition.z >= 1.5f) {
            SendAck(AckTargetTooHigh);
            pendingCommand.Empty();
            return false;
        }
    }
    const bool accepted = PreviewAction(pendingCommand, mode);
    // A refused attack leaves nothing pending; the order that waited before it has already been
    // overwritten.
    if (!accepted)
        pendingCommand.Empty();
    return accepted;
}

namespace {

// The shared intake of both cast commands.
bool CastCommand(CUnitServer& half, int32_t slot, const CVector3& point, CMapObject* target, bool atUnit, uint8_t run) {
    CUnit* unit = half.unit;
    if (!unit)
        return false;
    // A negative slot names a quick item, with the slot number in the lower 31 bits: 0x80000002
    // means quick slot 2. Other values are spell slots.
    if (slot < 0) {
        const int32_t quickSlot = slot & 0x7FFFFFFF;
        CItem* item = unit->GetQuickItem(quickSlot);
        if (item && item->GetSubtype() == SQuickItemPrototype::kScrollSubtype) {
            // A potion is used at once, without a command.
            if (const CSpell* spell = item->GetSpell()) {
                if (CWorldServer* world = half.GetServerWorld())
                    world->CastSpell(*spell, unit, unit->localPosition, atUnit ? target : nullptr, point, 0);
                unit->RemoveQuickItem(quickSlot);
            }
            // False means here that no command was queued, not that the cast failed; the item may
            // just have been used up.
            return false;
        }
    }
    bool refused = (unit->flags & CUnit::FlagSilenced) != 0;
    // The skill requirement applies to spell slots of player units, so quick items and units
    // without a player skip it. The skill is rounded first: 39.6 meets a requirement of 40.
    if (!refused && half.GetPlayer() && slot >= 0) {
        const CItem* item = unit->GetSpellItem(slot);
        const CSpell* spell = item ? item->GetSpell() : nullptr;
        if (spell) {
            const float skill = std::nearbyint(half.stats.GetSkill(GetPerkTable(), spell->GetCastingSkill()));
            refused = skill < static_cast<float>(spell->requiredSkill);
        }
    }
    if (refused) {
        half.SendAck(AckCannotCast);
        return false;
    }
    CUnitCommand& pending = half.pendingCommand;
    pending.Empty();
    if (atUnit) {
        pending.type = CommandCastAtObject;
        pending.target = target;
        pending.point = {};
    } else {
        pending.type = CommandCastAtPoint;
        pending.point = point;
    }
    pending.argument = slot;
    pending.option = run;
    // The pending command must be complete before this line, since CanPaySpell and PreviewAction
    // both read it. A spell that cannot be paid for is still passed on, with mode -1.
    const bool accepted = half.PreviewAction(pending, half.CanPaySpell(pending) ? 3 : -1);
    if (!accepted)
        pending.Empty();
    return accepted;
}

} // namespace

bool CUnitServer::CastSpellAtPoint(int32_t slot, const CVector3& point, uint8_t run) {
    return CastCommand(*this, slot, point, nullptr, false, run);
}

bool CUnitServer::CastSpellAtUnit(int32_t slot, CMapObject* target, uint8_t run) {
    return CastCommand(*this, slot, CVector3{}, target, true, run);
}

void CUnitServer::ClearPendingCommand() {
    // If the unit is already stopping, the pending command is left as it is.
    if (currentAction.type != CommandStop)
        MakePendingStop(pendingCommand);
}

void CUnitServer::Rest() {
    if (currentAction.type == CommandRest)
        return;
    pendingCommand.Empty();
    pendingCommand.type = CommandRest;
}

void CUnitServer::SetPosture(int32_t p) {
    // The value comes from a peer's request: rest and anything unknown would
    // reach the speeds, the pass classes and the animation codes unchecked.
    if (p < PostureLie || p > PostureRun)
        return;
    idleTicks = 0;
    if (!unit)
        return;
    // The wish is stored even when the posture cannot be taken now; the test below decides just
    // whether the player gets an acknowledgement.
    SetDesiredPosture(p);
    if (CanTakePosture(p)) {
        // For running, the acknowledgement also needs CanRun to answer 0.
        if (p != PostureRun || stats.CanRun(true) == 0)
            SendAck(AckPostureAccepted);
    }
    // The option holds the run wish given with an order, so lying down or crawling withdraws it
    // from the action in progress.
    if (p != PostureStand && p != PostureRun)
        currentAction.option = 0;
}

namespace {

// The shared intake of the four interactions.
bool InteractCommand(CUnitServer& half, CMapObject* target, int32_t argument, int32_t value, uint8_t run,
                     int32_t mode) {
    // The argument tells which interaction is meant, and the value carries the item key for the
    // science one. The earlier pending command is overwritten before the preview, so it is lost
    // even if this one is refused.
    CUnitCommand& pending = half.pendingCommand;
    pending.Empty();
    pending.type = CommandInteract;
    pending.target = target;
    pending.argument = argument;
    pending.option = run;
    pending.value = value;
    const bool accepted = half.PreviewAction(pending, mode);
    if (!accepted)
        pending.Empty();
    return accepted;
}

} // namespace

bool CUnitServer::StealFrom(CMapObject* target, uint8_t run) {
    if (!target || target == unit || target->IsDead())
        return false;
    return InteractCommand(*this, target, InteractSteal, 0, run, 6);
}

bool CUnitServer::TameUnit(CMapObject* target, uint8_t run) {
    if (!target || target == unit || target->IsDead())
        return false;
    const CUnit* targetUnit = AsUnit(target);
    const CPlayer* targetPlayer = targetUnit ? targetUnit->GetPlayer() : nullptr;
    // Units of the same owner are refused. Two units without a player both give null here, so they
    // count as having the same owner.
    if (targetPlayer == GetPlayer() || target->savedValue == 50)
        return false;
    return InteractCommand(*this, target, InteractTame, 0, run, 5);
}

bool CUnitServer::UseScienceOn(CMapObject* target, int32_t itemKey, uint8_t run) {
    if (!target)
        return false;
    return InteractCommand(*this, target, InteractScience, itemKey, run, 5);
}

bool CUnitServer::LootCorpse(CMapObject* target, uint8_t run) {
    // The reverse of the test in StealFrom: looting needs a dead target, stealing a living one.
    if (!target || target == unit || !target->IsDead())
        return false;
    return InteractCommand(*this, target, InteractLoot, 0, run, 4);
}

bool CUnitServer::PlayNamedAnimation(const std::string& name) {
    if (!unit)
        return false;
    const SAnimationEntry* entry = nullptr;
    int32_t index = -1;
    auto search = [&](const CAnimationDatabase& database) {
        for (size_t i = 0; i < database.entries.size(); ++i) {
            const std::string& candidate = database.entries[i].name;
            // Names match without regard to case, and the first match wins. Lengths are compared
            // first because this form of std::equal does not check the end of the second range.
            // The casts matter as tolower is undefined for negative characters.
            if (candidate.size() == name.size() &&
                std::equal(candidate.begin(), candidate.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                entry = &database.entries[i];
                index = static_cast<int32_t>(i);
                return;
            }
        }
    };
    if (const CAnimationDatabase* database = unit->GetAnimationDatabase())
        search(*database);
    if (!entry)
        return false;
    pendingCommand.Empty();
    pendingCommand.type = LoopValueOf(*entry) < 0 ? CommandAnimateLoop : CommandAnimateOnce;
    // The command keeps the entry's position in the unit's animation database, so it is meaningful
    // only with that same database.
    pendingCommand.value = index;
    return true;
}

// Halts the unit at once and, unlike Stop, also discards a pending animation, the strike plan and
// the held effect.
void CUnitServer::Reset() {
    SetMotionState(MotionStopped);
    if (unit)
        unit->UpdatePathParams();
    if (heldEffect) {
        if (CWorldServer* world = GetServerWorld())
            world->RemoveFromUpdate(heldEffect.GetKey());
        heldEffect.Clear();
    }
    strikePlan.Reset();
    moveOrder.Reset();
    if (unit && moveOrder.order.SetStand(unit->localPosition, unit->GetHeading(), Now()))
        unit->UpdateMotion();
    SetMovingFlag(false);
    currentAction.Empty();
    pendingCommand.Empty();
    pendingCommand.type = CommandStop;
}

// ---- Shared helpers -------------------------------------------------------------------

CWorldServer* CUnitServer::GetServerWorld() const {
    return unit ? ToWorldServer(unit->GetWorld()) : nullptr;
}

int32_t CUnitServer::Now() const {
    const CWorldServer* world = GetServerWorld();
    // Without a world the time is 0, so callers need no test of their own.
    return world ? world->tickCounter : 0;
}

CPlayer* CUnitServer::GetPlayer() const {
    return unit ? unit->GetPlayer() : nullptr;
}

CUnit* CUnitServer::AsUnit(CBaseObject* object) {
    return ToUnit(object);
}

CMapObject* CUnitServer::AsMapObject(CBaseObject* object) {
    // Units are by far the most frequent targets: their class id answers
    // without a search of the class hierarchy.
    if (object && object->GetClassId() == EClassId::Unit)
        return static_cast<CUnit*>(object);
    // A null object ends up here too, and dynamic_cast answers null for it.
    return dynamic_cast<CMapObject*>(object);
}

CUnitVitals* CUnitServer::GetVitals() const {
    // The vitals live in the server part of the map object, not in this half. The answer is null
    // while the unit or that part is absent, so callers test it.
    CMapObjectServer* server = unit ? unit->GetServerSpecific() : nullptr;
    return server ? &server->vitals : nullptr;
}

CUnitServer* CUnitServer::ServerHalf(CBaseObject* object) {
    CUnit* unit = AsUnit(object);
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

float CUnitServer::GroundDistance(const CVector3& a, const CVector3& b) {
    return CVector3::GroundDistance(a, b);
}
