// The action engine of a unit's server half: every tick it decides when the
// pending command becomes the current action, runs that action (walk, turn,
// strike, cast, skill use, trap, animation, rest) and times each strike to
// the tick. Refusals never throw: the action is cleared, the pending slot
// falls back to a stop and the player hears an acknowledgement.

#include "rules/UnitServer.h"

#include "core/IsaacRandom.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/Item.h"
#include "items/Spell.h"
#include "models/AnimationDatabase.h"
#include "rules/UnitDatabase.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// This is a range test, so it depends on the strike commands being contiguous in the enumeration,
// from attack through the two casts to interact. A new command placed between those ends would
// count as a strike here.
bool IsStrikeType(int32_t type) {
    return type >= CommandAttack && type <= CommandInteract;
}

bool IsCastType(int32_t type) {
    return type == CommandCastAtPoint || type == CommandCastAtObject;
}

// The glow a casting unit carries, by the plan's glow kind (the spell's
// school); any other kind glows as a plain cast.
constexpr int32_t kCastingGlowKinds[] = {8231, 8232, 8233, 8235, 8234, 8237, 8238, 8236};
constexpr int32_t kPlainCastingGlow = 8203;

// The kind indexes the table directly, so the order of the entries matters even though they are
// not sorted: kind 3 gives 8235 and kind 4 gives 8234. The table has eight entries, so -1 or 8
// falls back to 8203.
int32_t CastingGlowKind(int32_t glowKind) {
    if (glowKind < 0 || glowKind >= static_cast<int32_t>(std::size(kCastingGlowKinds)))
        return kPlainCastingGlow;
    return kCastingGlowKinds[glowKind];
}

// A null object, or one that is not a map object, counts as not dead. Callers have to handle a
// missing target separately, as CheckAction and IsStrikeValid do.
bool IsDeadObject(CBaseObject* object) {
    CMapObject* mapObject = CUnitServer::AsMapObject(object);
    return mapObject && mapObject->IsDead() != 0;
}

// A looted corpse and a corpse being studied stay valid targets of an interaction.
bool DeadTargetAllowed(const CUnitCommand& command) {
    return command.type == CommandInteract && (command.argument == InteractLoot || command.argument == InteractScience);
}

// The weapon in the unit's active slot, or null when unarmed.
CItem* CurrentWeapon(const CUnit& unit) {
    if (unit.weaponSlot < 0 || unit.weaponSlot >= CUnit::kWeaponSlots)
        return nullptr;
    return unit.GetWeapon(unit.weaponSlot);
}

bool IsFreeFlightCast(const CUnitServer& half, const CUnitCommand& command) {
    const CSpell* spell = half.GetSpellRecord(command.argument);
    return spell && (spell->flags & CSpell::FlagFreeFlight) != 0;
}

// Selects the weapon the unit was asked to hold when it is not the active one
// (the server keeps the requested slot in the unit's second slot field).
void SelectRequestedWeapon(CUnitServer& half) {
    CUnit& unit = *half.unit;
    // A requested slot of -1 passes the range test because it is a valid wish to hold no weapon;
    // CurrentWeapon reads a negative slot as unarmed.
    if (unit.previousWeaponSlot != unit.weaponSlot && unit.previousWeaponSlot >= -1 &&
        unit.previousWeaponSlot < CUnit::kWeaponSlots)
        half.SelectWeaponSlot(unit.previousWeaponSlot);
}

} // namespace

// ---- Per-tick entry points --------------------------------------------------

void CUnitServer::UpdateAction() {
    // A new command comes first, then a posture change, and the current action is looked at only
    // when neither of them took the tick. Strike-type actions go back through CheckAction on such
    // a tick, which is how an attack repeats and how an action held up by distance or posture is
    // tried again.
    if (!unit)
        return;
    if (StartPendingCommand()) {
        idleTicks = 0;
        return;
    }
    ReadPostures();
    if (ChangePosture())
        return;
    switch (currentAction.type) {
    case CommandWalk:
    case CommandTurn:
        // A walk or turn counts as over once its motion state is stopped, whether it arrived or
        // gave up; approachFailed tells the two apart.
        if (motionState != MotionStopped)
            return;
        if (approachFailed) {
            actionEnded = 1;
            if (!ai.GetLeader())
                SendAck(AckCannotApproach);
        }
        // Queuing the stop and starting it at once puts the unit into its idle timeline in this
        // same tick, not the next.
        PendingToStop();
        StartPendingCommand();
        return;
    case CommandAttack:
    case CommandCastAtPoint:
    case CommandCastAtObject:
    case CommandInteract:
        CheckAction();
        return;
    case CommandAnimateOnce:
        PendingToStop();
        StartPendingCommand();
        return;
    default:
        return;
    }
}

// Advances the motion state by one tick. An invalid strike is ended before the held check, so even
// a held unit loses a strike whose target is gone. After that a held unit, or one waiting for a
// queued sequence, returns early and its motion state does not advance.
void CUnitServer::UpdateMotion() {
    timelineFrozen = 0;
    timelineShift = 0;
    if (!unit)
        return;
    if (motionState == MotionStriking && !IsStrikeValid())
        EndStrike(false);
    if (unit->flags & CUnit::FlagHeld) {
        timelineFrozen = 1;
        requestedReaction = -1;
        return;
    }
    // The queued sequence has to wait until the running timeline is empty; timelineShift is raised
    // on each tick spent waiting. A start tick of -1 means not yet scheduled, so it is replaced by
    // the current tick when the sequence is installed.
    if (queuedSequencePending) {
        if (!animSequence.Empty()) {
            timelineShift = 1;
            requestedReaction = -1;
            return;
        }
        CAnimSequence queued = queuedSequence;
        if (queued.startTick == -1)
            queued.startTick = Now();
        SetTimeline(queued);
        queuedSequencePending = 0;
    }
    switch (motionState) {
    case MotionWalking: {
        SelectRequestedWeapon(*this);
        bool step = true;
        // The new path leads to the target first requested. If no path is found, the unit takes no
        // step this tick.
        if (repathNeeded) {
            const CVector3 target = moveOrder.requestedTarget;
            step = RequestPath(target, target.z);
        }
        if (step)
            StepWalk();
        break;
    }
    case MotionTurning:
        SelectRequestedWeapon(*this);
        StepWalk();
        break;
    case MotionStanding:
    case MotionAnimatingLoop:
        SelectRequestedWeapon(*this);
        if (requestedReaction != -1)
            PlayReaction();
        break;
    case MotionAnimating:
        // An empty timeline means the animation has played out. When a callback is set,
        // UpdateAction runs straight after it, so a command the callback leaves pending can start
        // in this tick.
        if (animSequence.Empty()) {
            SetMotionState(MotionStopped);
            if (onAnimationEnd) {
                onAnimationEnd(*unit);
                UpdateAction();
            }
        }
        break;
    case MotionStriking:
        UpdateStrike();
        break;
    default:
        break;
    }
    // A reaction lasts for one tick. Clearing it here keeps one requested during a walk or a
    // strike from playing late, once the unit stands again.
    requestedReaction = -1;
}

// ---- Taking the pending command ----------------------------------------------

bool CUnitServer::StartPendingCommand() {
    // Returns true when the command has started or is waiting for a posture change, and false when
    // there was nothing to start or a rest was refused. UpdateAction goes on to the current action
    // only after false.
    if (!unit || pendingCommand.type == CommandNone)
        return false;

    // A resting unit stands up first; the command waits in the pending slot.
    if (pendingCommand.type != CommandRest && posture == PostureRest) {
        desiredPosture = PostureStand;
        SetDesiredPosture(PostureStand);
        // When the transition begins, the command is left untouched in the pending slot and is
        // tried again on a later tick. When it does not, the command starts from the present
        // posture.
        if (ChangePosture())
            return true;
    }

    // The type is copied first because the pending command is moved from and cleared below, while
    // the switch still needs it.
    const int32_t type = pendingCommand.type;
    if (type >= CommandStop && type <= CommandInteract) {
        currentAction = std::move(pendingCommand);
        pendingCommand.Clear();
        // The option flag asks the unit to stand up for the command. A strike whose target is
        // already in reach is exempt, so a crawling unit is not made to rise for it.
        if (currentAction.option && posture != PostureStand && !(IsStrikeType(type) && IsTargetInReach(currentAction)))
            SetDesiredPosture(PostureStand);
        ReadPostures();
    } else if (type == CommandAnimateOnce || type == CommandAnimateLoop || type == CommandLayTrap) {
        TakePendingAsCurrent();
    }

    const int32_t now = Now();
    // The idle start (type 0, and a rest the unit already holds).
    auto startIdle = [&]() {
        if (motionState == MotionStanding)
            return true;
        CAnimSequence idle = BuildIdleTimeline();
        // The timeline is replaced only when it differs, so a repeated stop does not restart the
        // idle animation. The random offset moves the start back by 0 to 50 ticks: at tick 1000 a
        // draw of 120 gives 120 % 51 = 18, so the idle starts at 982.
        if (!(idle == animSequence)) {
            // Idle units started together must not move in step.
            if (animSequence.Empty() && animSequence.startTick == -1)
                idle.startTick = now - static_cast<int32_t>(GetIsaacRandom().Next() % 51u);
            SetTimeline(idle);
        }
        StandStill();
        SetMotionState(MotionStanding);
        return true;
    };

    switch (type) {
    case CommandStop:
        return startIdle();

    case CommandWalk: {
        actionEnded = 0;
        if (ChangePosture())
            return true;
        const CVector3 point = currentAction.point;
        // The limit is a squared distance, so the unit counts as arrived within about 0.14: 0.1
        // away gives 0.01 and ends the walk, 0.2 away gives 0.04 and needs a path. FinishAction
        // leaves a stop in the empty pending slot, and the nested call starts that stop, so the
        // recursion ends there.
        if (CVector3::GroundDistanceSquared(unit->localPosition, point) < 0.02f) {
            FinishAction();
            return StartPendingCommand();
        }
        std::vector<CUnit*> lifted;
        // The blockers are lifted only for the path search. They must be put back before any of
        // the returns below, or they would stay out of the world.
        CollectBlockers(lifted, point, currentAction.argument != 0);
        NoteWater();
        const bool found = RequestPath(point, point.z);
        RestoreBlockers(lifted);
        // For a walk, value is a one-time request for a path preview. It is cleared before sending
        // so that the same command does not send a second one.
        if (currentAction.value) {
            currentAction.value = 0;
            if (found || CVector3::GroundDistanceSquared(unit->localPosition, point) >= 0.001f * 0.001f)
                SendPathPreview(moveOrder, found);
        }
        if (found)
            return true;
        actionEnded = 1;
        FinishAction();
        return StartPendingCommand();
    }

    case CommandTurn: {
        float turnSpeed = 0.0f;
        static_assert(sizeof(turnSpeed) == sizeof(currentAction.value));
        // A turn command carries its speed as the raw bits of a float inside the integer value, so
        // it must be copied bitwise. A numeric cast would be wrong: the bits 0x3F800000 mean 1.0,
        // not 1065353216.
        std::memcpy(&turnSpeed, &currentAction.value, sizeof(turnSpeed));
        moveOrder.SetupTurn(now, *unit, currentAction.point, turnSpeed);
        unit->UpdateMotion();
        StartTurnTimeline();
        SetMotionState(MotionTurning);
        return true;
    }

    case CommandAttack:
    case CommandCastAtPoint:
    case CommandCastAtObject:
    case CommandInteract:
        // Both flags are left over from the previous action. A stale approachFailed would make
        // CheckAction abandon the new one on its first look.
        actionEnded = 0;
        approachFailed = 0;
        StartAction();
        return true;

    case CommandAnimateOnce: {
        const uint8_t index = static_cast<uint8_t>(currentAction.value);
        CAnimSequence once;
        // The index is cut to one byte, so 257 becomes 1. Without an entry for it the sequence
        // stays empty and is still handed to PlayOnce.
        if (const SAnimationEntry* entry = unit->GetAnimationEntry(index))
            once.Append(index, AnimationTicks(*entry));
        PlayOnce(once);
        return true;
    }

    case CommandAnimateLoop: {
        CAnimSequence loop;
        loop.SetLastSecond(static_cast<uint8_t>(currentAction.value));
        PlayLoop(loop);
        return true;
    }

    case CommandLayTrap: {
        CAnimSequence use;
        BuildActionTimeline(use, CommandInteract, 0);
        // The trap is laid when the interaction animation ends, not partway through: started at
        // tick 100 with 30 ticks of animation, the hit moment is 130. A negative total is raised
        // to 0 so the hit cannot come before the start.
        const int32_t total = std::max(0, use.TotalDuration());
        strikePlan.Reset();
        strikePlan.sequence = use;
        strikePlan.startTick = now;
        strikePlan.hitTick = now + total;
        // Laying a trap has no aim: the unit keeps facing where it faces.
        strikePlan.direction = unit->GetHeading();
        StartStrike(true, false);
        return true;
    }

    case CommandRest:
        // A rest passes through here twice. The first pass asks for the posture and leaves the
        // command pending; a later pass finds the unit resting and makes the command current. If
        // the posture change is refused, both slots are cleared and the player is told.
        if (posture == PostureRest) {
            currentAction = std::move(pendingCommand);
            pendingCommand.Clear();
            return startIdle();
        }
        // The rest command stays pending until the unit lies down to rest.
        desiredPosture = PostureRest;
        SetDesiredPosture(PostureRest);
        if (ChangePosture())
            return true;
        SendAck(AckCannotRest);
        currentAction.Clear();
        pendingCommand.Clear();
        return false;

    default:
        return false;
    }
}

// Moves the pending command into the current slot. With the option flag set the unit is told to
// stand, unless the command is an attack or interaction on a unit that can already be carried out
// from the present posture.
void CUnitServer::TakePendingAsCurrent() {
    if (!unit)
        return;
    currentAction = std::move(pendingCommand);
    pendingCommand.Clear();
    if (currentAction.option && posture != PostureStand) {
        const int32_t type = currentAction.type;
        const bool keepPosture = (type == CommandAttack || type == CommandInteract) &&
                                 AsUnit(currentAction.target.Get()) && TargetAllowsStrike(currentAction) &&
                                 CanHitFrom(currentAction);
        if (!keepPosture)
            SetDesiredPosture(PostureStand);
    }
    ReadPostures();
}

// ---- Strikes, casts, uses and traps -------------------------------------------

void CUnitServer::StartAction() {
    // A chain of gates that ends in StartStrike. Failing on recovery time or planning leads to
    // Approach and keeps the action alive; a posture change in progress also keeps it, and
    // CheckAction calls again later. The other refusals finish the action.
    if (!unit)
        return;
    const int32_t now = Now();
    const int32_t type = currentAction.type;
    const bool attack = type == CommandAttack;

    postureBlockedAction = 0;
    if (attack && nextStrikeTick > now) {
        Approach();
        return;
    }
    SelectRequestedWeapon(*this);
    if (!PlanStrike(currentAction, strikePlan)) {
        Approach();
        return;
    }
    // Loot already being taken by someone else ends the action without an acknowledgement.
    if (type == CommandInteract && currentAction.argument == InteractLoot &&
        IsLootedByOther(AsMapObject(currentAction.target.Get()))) {
        FinishAction();
        return;
    }

    // The posture the action needs (interactions bring their own transitions).
    int32_t needed = -1;
    // A needed posture of -1 means no demand. A casting unit of kind 50 must only rise from lying
    // to crawling and otherwise casts as it is; other casts and attacks require standing.
    if (type == CommandInteract) {
        needed = -1;
    } else if (IsCastType(type) && unit->kind == 50) {
        if (posture == PostureLie)
            needed = PostureCrawl;
    } else {
        needed = PostureStand;
    }
    bool postureNeeded = false;
    if (needed >= 0) {
        if (desiredPosture != needed) {
            desiredPosture = needed;
            SetDesiredPosture(needed);
            postureNeeded = true;
        } else if (posture != needed) {
            postureNeeded = true;
        }
    }

    ReadPostures();
    // The action stays current while the transition plays, and the flag records that posture is
    // what holds it up.
    if (ChangePosture()) {
        postureBlockedAction = 1;
        return;
    }
    if (postureNeeded && posture != needed) {
        // The posture change was refused here.
        actionEnded = 1;
        FinishAction();
        return;
    }

    if (!TargetAllowsStrike(currentAction)) {
        SendAck(AckTargetTooHigh);
        FinishAction();
        return;
    }
    if (attack && nextStrikeTick > strikePlan.startTick) {
        Approach();
        return;
    }
    if (attack) {
        float recovery = 0.0f;
        if (const CItem* weapon = CurrentWeapon(*unit))
            recovery = static_cast<float>(GetWeaponRecoveryTicks(weapon));
        else
            recovery = std::trunc(stats.naturalRecovery);
        // Recovery scales with 15 divided by attack speed: 40 ticks at speed 20 become 40 * 0.75 =
        // 30, and speed 15 leaves them unchanged. Speed 0 gives factor 0, which avoids the
        // division and adds no wait. The maximum keeps a later tick already set. The time is
        // charged before the strike begins, and EndStrike does not give it back.
        const float factor = stats.attackSpeed == 0.0f ? 0.0f : 15.0f / stats.attackSpeed;
        nextStrikeTick = std::max(nextStrikeTick, now + static_cast<int32_t>(std::nearbyint(recovery * factor)));
    }
    // Cost is checked before the cast animation starts. A negative argument means the cast comes
    // from an item, which selects the other acknowledgement.
    if (IsCastType(type) && !CanPaySpell(currentAction)) {
        SendAck(currentAction.argument >= 0 ? AckCannotPaySpell : AckCannotUseItem);
        actionEnded = 1;
        FinishAction();
        return;
    }

    bool notMutual = true;
    bool blocked = false;
    CUnit* target = AsUnit(currentAction.target.Get());
    CUnitServer* targetHalf = target ? ServerHalf(target) : nullptr;
    // Two units acting on each other count as mutual, which changes how StartStrike aims.
    if (targetHalf && targetHalf->currentAction.target == unit)
        notMutual = false;
    if (attack && target && targetHalf) {
        // The outcome is settled here, before the animation, so that it can show a block. The same
        // hitRecord is delivered later in HitMoment. A backstab needs the attacker behind the
        // target, no ranged weapon, and a target whose desiredStance is zero.
        bool backstab = unit->IsBehind(*target);
        if (targetHalf->desiredStance)
            backstab = false;
        PrepareHit(hitRecord, backstab && !HasRangedWeapon(), strikePlan.bodyPart, strikePlan.calledShot);
        blocked = !targetHalf->ComputeHitChance(hitRecord, unit);
    }
    StartStrike(notMutual, blocked);
}

// Decides whether the current strike-type action may go on, then either hands it to StartAction or
// ends it. A failed approach and a lost target each send their own acknowledgement; a dead target
// or a silenced caster ends the action without one.
void CUnitServer::CheckAction() {
    if (!unit)
        return;
    const int32_t type = currentAction.type;
    CBaseObject* target = currentAction.target.Get();

    bool seen = true;
    CUnit* targetUnit = AsUnit(target);
    // Sight matters only for units that belong to a player. A target out of view still counts as
    // seen while the player's server end knows the object.
    if (CPlayer* player = unit->GetPlayer(); player && targetUnit && !ai.perception.IsVisible(*unit, *targetUnit)) {
        const CPlayerServer* link = player->GetServerEnd();
        seen = link && link->KnowsObject(targetUnit->key);
    }

    bool valid = !(IsCastType(type) && (unit->flags & CUnit::FlagSilenced));
    if (valid) {
        if (target)
            valid = !IsDeadObject(target) || DeadTargetAllowed(currentAction);
        else
            // A cast at a point needs no target; a free-flying spell needs none either.
            valid =
                type == CommandCastAtPoint || (type == CommandCastAtObject && IsFreeFlightCast(*this, currentAction));
    }

    if (valid && !approachFailed && seen) {
        StartAction();
        return;
    }
    if (approachFailed) {
        actionEnded = 1;
        SendAck(type == CommandAttack ? AckCannotApproachAttack : AckCannotApproach);
    }
    if (!seen) {
        actionEnded = 1;
        SendAck(AckTargetLost);
    }
    // FinishAction clears only the command. EndStrike must follow to wind down the motion and
    // reset the plan.
    FinishAction();
    EndStrike(false);
}

// Puts the unit into the striking state and sets up its aim. The strike animation itself is
// installed by UpdateStrike when the planned start tick arrives, so walking, turning and standing
// timelines run on until then, while any other is replaced by idle.
void CUnitServer::StartStrike(bool notMutual, bool blocked) {
    if (!unit)
        return;
    // The block result travels with the animation: each entry carries 1 when the hit will be
    // blocked and 0 otherwise.
    for (SAnimEntry& entry : strikePlan.sequence.entries)
        entry.parameter = blocked ? 1 : 0;
    if (motionState != MotionWalking && motionState != MotionTurning && motionState != MotionStanding) {
        CAnimSequence idle = BuildIdleTimeline();
        SetTimeline(idle);
    }
    SetMotionState(MotionStriking);
    // Without a target the unit aims along the planned direction; with one it
    // has turned to it by the strike's start and aims where it will be at the
    // hit (where it is, when the strike is mutual).
    const int32_t now = Now();
    if (strikePlan.targetKey == -1)
        moveOrder.SetupAim(now, *unit, strikePlan.direction, strikePlan.startTick, strikePlan.hitTick);
    else
        moveOrder.SetupFace(now, *unit, strikePlan.targetKey, notMutual ? strikePlan.hitTick : 0, strikePlan.startTick);
    unit->UpdateMotion();
    SetMovingFlag(false);
}

// Before the hit tick this moves and turns the unit along its path; from the hit tick on it
// delivers the hit and lets the rest of the animation play.
void CUnitServer::UpdateStrike() {
    if (!unit)
        return;
    const int32_t now = Now();
    if (now == strikeRefreshTick)
        unit->UpdatePathParams();
    // The test is for equality, so the strike timeline is installed only if this method runs on
    // exactly that tick. A start tick already in the past would leave the strike without its
    // animation.
    if (now == strikePlan.startTick) {
        CAnimSequence strike = strikePlan.sequence;
        if (strike.startTick == -1)
            strike.startTick = now;
        SetTimeline(strike);
        if (strikePlan.castFlag != 0)
            StartCastingGlow();
    }
    if (now < strikePlan.hitTick) {
        SMotionPoint point;
        unit->motionPath.Advance(GetServerWorld(), unit->moveOrder, static_cast<float>(now), point);
        // Path coordinates are twice the local ones, so a path point of (10, 6) becomes (5, 3).
        // Height is kept from the unit.
        const CVector3 next{point.x * 0.5f, point.y * 0.5f, unit->localPosition.z};
        const CVector3 direction = point.direction;
        if (CVector3::GroundDistanceSquared(next, unit->localPosition) > 0.0f) {
            // A unit in the object grid must be moved through the grid, so that its place there
            // follows its position. Outside the grid the position can be written directly.
            if (CWorldServer* world = GetServerWorld(); world && world->GetObjectGrid().Contains(unit))
                world->GetObjectGrid().Move(unit, next);
            else
                unit->localPosition = next;
        }
        SetMovingFlag(motionState == MotionWalking);
        if (direction.x != 0.0f || direction.y != 0.0f)
            unit->TurnToward(direction, false);
        return;
    }
    HitMoment(strikePlan.bodyPart, strikePlan.calledShot);
    strikePlan.Reset();
    // The test keeps a motion state set during HitMoment from being overwritten.
    if (motionState == MotionStriking)
        SetMotionState(MotionAnimating); // the rest of the strike animation plays
    StandStill();
    SetMovingFlag(false);
}

// Called each tick of a strike so that it can be cut short. A cast at a point and a trap have no
// target to lose, so only silence can stop the cast and nothing here stops the trap.
bool CUnitServer::IsStrikeValid() {
    if (!unit)
        return false;
    const int32_t type = currentAction.type;
    if (IsCastType(type) && (unit->flags & CUnit::FlagSilenced))
        return false;
    if (type == CommandCastAtPoint || type == CommandLayTrap)
        return true;
    if (type != CommandAttack && type != CommandCastAtObject && type != CommandInteract)
        return false;
    CMapObject* target = AsMapObject(currentAction.target.Get());
    if (!target)
        return type == CommandCastAtObject && IsFreeFlightCast(*this, currentAction);
    if (target->IsDead() && !DeadTargetAllowed(currentAction))
        return false;
    CVector3 predicted;
    // Reach is measured to where the target will be at the hit tick, not where it is now. With
    // reachSquared 4, a target predicted 3 away gives 9 and the strike is dropped even if it is
    // close at the moment.
    target->GetPosition(predicted, strikePlan.hitTick);
    return CVector3::GroundDistanceSquared(unit->localPosition, predicted) <= strikePlan.reachSquared;
}

// Carries out the effect by command type. Casts, interactions and traps finish their action here,
// while an attack stays current so that UpdateAction can start the next strike.
void CUnitServer::HitMoment(int32_t bodyPart, uint8_t /*calledShot*/) {
    if (!unit)
        return;
    switch (currentAction.type) {
    case CommandAttack: {
        // Held for the call: the hit may end the target's life and its links.
        const CObjectPtr target = currentAction.target;
        CMapObject* mapTarget = AsMapObject(target.Get());
        if (mapTarget)
            DeliverHit(mapTarget, hitRecord);
        // Delivering the hit can replace or clear the current action, so its argument must not be
        // touched unless it is still an attack.
        if (currentAction.type != CommandAttack)
            return;
        // A crippled aimed part: the attack goes on against any part.
        if (CUnitServer* targetHalf = ServerHalf(target.Get());
            targetHalf && bodyPart >= 0 && bodyPart < CUnitStats::kBodyParts &&
            targetHalf->stats.bodyParts[static_cast<size_t>(bodyPart)].state !=
                static_cast<int32_t>(EBodyPartState::Sound) &&
            currentAction.argument == bodyPart)
            currentAction.argument = 6;
        return;
    }
    case CommandCastAtPoint:
    case CommandCastAtObject:
        CastAtTarget();
        FinishAction();
        return;
    case CommandInteract:
        UseSkill(AsMapObject(currentAction.target.Get()));
        FinishAction();
        return;
    case CommandLayTrap: {
        const int32_t slot = currentAction.argument;
        if (slot >= 0 && slot < CUnit::kQuickSlots) {
            // The slot is looked up again at the end of the animation, since its content may have
            // changed meanwhile. If no trap is there, the action simply finishes.
            if (CItem* item = unit->GetQuickItem(slot); item && item->GetSubtype() == kTrapSubtype) {
                const CObjectPtr hold(item);
                unit->RemoveQuickItem(slot);
                if (CWorldServer* world = GetServerWorld())
                    world->PlaceTrap(unit);
            }
        }
        FinishAction();
        return;
    }
    default:
        return;
    }
}

// Ends a strike early. A forced end, one before the animation has started, or one with an
// open-ended timeline stops at once; otherwise the timeline is shortened and left to play out in
// the animating state.
void CUnitServer::EndStrike(bool forced) {
    if (!unit)
        return;
    const int32_t now = Now();
    if (forced || now < strikePlan.startTick || animSequence.HasOpenEnded()) {
        SetMotionState(MotionStopped);
    } else {
        const std::vector<SAnimEntry>& planned = strikePlan.sequence.entries;
        if (planned.size() == 3) {
            if (planned[1].mode == SAnimEntry::ModeHold) {
                // A long cast cut short: the animation plays on from its hit frame.
                SAnimEntry rest = planned[0];
                // The first and last parts are joined and the hold between them is dropped:
                // durations 10, 50 and 8 become one entry of 18.
                rest.duration += planned[2].duration;
                if (animSequence.Size() == 2 || animSequence.Size() == 3) {
                    CAnimSequence cut;
                    cut.Append(rest);
                    // Two entries left means the first part has already played, so the start is
                    // set back by its length. At tick 200 with a first part of 10 the start
                    // becomes 190, leaving the last 8 of 18 ticks. With three left the first part
                    // is still running and keeps its start.
                    cut.startTick = animSequence.Size() == 2 ? now - planned[0].duration : animSequence.startTick;
                    SetTimeline(cut);
                }
            } else if (animSequence.Size() == 3) {
                // An interaction framed by transitions: skip the interaction itself.
                CAnimSequence cut;
                cut.Append(planned[0]);
                cut.Append(planned[2]);
                cut.startTick = animSequence.startTick;
                SetTimeline(cut);
            }
        }
        SetMotionState(MotionAnimating);
    }
    // The reset has to come after the cut, because planned refers to the entries inside
    // strikePlan.
    strikePlan.Reset();
    StandStill();
}

// ---- State setters --------------------------------------------------------------

void CUnitServer::SetMotionState(int32_t state) {
    // Entering the striking state puts off the path parameter refresh by 10 ticks, for
    // UpdateStrike to do, and keeps the held glow. Any other state refreshes at once and drops the
    // glow, which is how a casting glow ends at the hit or when the strike is cut short.
    motionState = state;
    if (state == MotionStriking) {
        strikeRefreshTick = Now() + 10;
        return;
    }
    if (unit)
        unit->UpdatePathParams();
    DropHeldEffect();
}

// The flag is changed while the unit is out of the object grid, so the grid does not hold a unit
// whose state changes under it. It is added back only if it was there before. An unchanged flag
// returns early and marks nothing as changed.
void CUnitServer::SetMovingFlag(bool moving) {
    if (!unit || (unit->movingFlag != 0) == moving)
        return;
    CWorldServer* world = GetServerWorld();
    const bool inGrid = world && world->GetObjectGrid().Contains(unit);
    if (inGrid)
        world->GetObjectGrid().Remove(unit);
    unit->SetMovingFlag(moving ? 1 : 0);
    if (inGrid)
        world->GetObjectGrid().Add(unit);
    unit->SetChanged(CUnit::ChannelStateByte);
}

// Follows the same remove, change and add order as SetMovingFlag. Death also drops the held
// effect, which would otherwise stay on the body.
void CUnitServer::SetDead(bool dead) {
    if (!unit || (unit->deadFlag != 0) == dead)
        return;
    CWorldServer* world = GetServerWorld();
    const bool inGrid = world && world->GetObjectGrid().Contains(unit);
    if (inGrid)
        world->GetObjectGrid().Remove(unit);
    unit->SetDead(dead ? 1 : 0);
    if (inGrid)
        world->GetObjectGrid().Add(unit);
    if (dead)
        DropHeldEffect();
    unit->SetChanged(CUnit::ChannelStateByte);
}

// Overwrites whatever is pending with a stop, except a waiting animation, which is kept. A unit
// whose current action is already a stop gets no second one.
void CUnitServer::PendingToStop() {
    if (currentAction.type != CommandStop && !pendingCommand.IsAnimation()) {
        pendingCommand.Clear();
        pendingCommand.type = CommandStop;
    }
}

// Clears the current action but does not start the next. A command already pending is kept;
// otherwise a stop is queued, and the next StartPendingCommand takes it up.
void CUnitServer::FinishAction() {
    currentAction.Clear();
    if (pendingCommand.type == CommandNone) {
        pendingCommand.Empty();
        pendingCommand.type = CommandStop;
    }
}

// Does nothing for a model without a cast glow or when no effect manager is at hand. The new glow
// replaces the one held before, since a unit holds one at a time.
void CUnitServer::StartCastingGlow() {
    CWorldServer* world = GetServerWorld();
    const SUnitModel* model = unit ? unit->GetModelRecord() : nullptr;
    CEffectManager* effects = world ? world->GetEffectManager() : nullptr;
    if (!model || model->castGlow == 0 || !effects)
        return;
    auto* glow = dynamic_cast<CEffectParticle*>(effects->RegisterInstant(static_cast<ETypeID>(EClassId::EffectParticle), -1));
    if (!glow)
        return;
    glow->particleKind = CastingGlowKind(strikePlan.glowKind);
    glow->AttachToObject(unit->GetKey());
    // A glow still held would otherwise stay in the update map for good.
    DropHeldEffect();
    world->AddToUpdate(glow);
    heldEffect = glow;
}

// The key is read from the held pointer, so the effect must leave the update map before the
// pointer is cleared. Calling this with nothing held is harmless, which lets SetMotionState call
// it freely.
void CUnitServer::DropHeldEffect() {
    if (!heldEffect)
        return;
    if (CWorldServer* world = GetServerWorld())
        world->RemoveFromUpdate(heldEffect.GetKey());
    heldEffect.Clear();
}
