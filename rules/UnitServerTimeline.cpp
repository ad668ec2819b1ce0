// The animation timelines of a unit's server half and the choice of the
// animations in them. The server only decides which animation plays from
// which tick; clients animate from the first entry (CUnit's action state).
// Animations are chosen by composing a 32-bit code (weapon, posture, rate
// class, variant, situation) and asking the unit's animation database.

#include "rules/UnitServer.h"

#include "ai/AIParams.h"
#include "core/IsaacRandom.h"
#include "core/Trace.h"
#include "items/Item.h"
#include "models/AnimationDatabase.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Posture bits of the animation code.
constexpr uint32_t kPostureLieBits = 0x30000;
// Lying is 0x30000, which holds both this bit and the combat bit. Clearing the combat bit
// therefore turns a lying code into a crawling one, unless the lying bits are set again
// afterwards.
constexpr uint32_t kPostureCrawlBits = 0x20000;
constexpr uint32_t kPostureCombatBits = 0x10000;
constexpr uint32_t kPostureRestBits = 0x8000;

// Rate classes (bits 18-21).
constexpr uint32_t kRateRun = 0x100000;        // 4
constexpr uint32_t kRateWalk = 0x140000;       // 5
constexpr uint32_t kRateDeath = 0x1c0000;      // 7
constexpr uint32_t kRateReaction = 0x200000;   // 8
constexpr uint32_t kRateTransition = 0x240000; // 9

constexpr uint32_t kLoopBit = 0x80000000u;
constexpr uint32_t kStartPieceBit = 0x40000000u;
// The limp bits sit in the same field (from bit 22 up) that reactions use for directions and
// transitions for the target posture. Their meaning depends on the rate class beside them.
constexpr uint32_t kLimpBits = 0x400000;
constexpr uint32_t kHeavyLimpBits = 0x800000;

// The generic strike of a weapon, the last choice before animation 0.
constexpr uint32_t kGenericStrike = 0x2890000;

// Running counts as standing here, so switching between the two needs no posture change animation.
bool IsStand(int32_t p) {
    return p == PostureStand || p == PostureRun;
}

// Whole ticks of `frames` at `rate`; a rate that is not positive gives 0.
int32_t TicksAt(uint32_t frames, float rate) {
    // Written as a negation so that a rate that is not a number is refused as well. The result is
    // cut, not rounded: 10 frames at rate 4 give 2 ticks.
    if (!(rate > 0.0f))
        return 0;
    const float ticks = static_cast<float>(frames) / rate;
    // The limit is tested before the cast because converting a float outside the int32_t range is
    // undefined.
    if (!(ticks < static_cast<float>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(ticks);
}

// The 8-bit index of a database entry; 255 (none) when it cannot be named
// by a timeline entry (254 and 255 are reserved).
uint8_t IndexOf(CUnit& unit, const SAnimationEntry* entry) {
    const CAnimationDatabase* database = unit.GetAnimationDatabase();
    if (!database || !entry || database->entries.empty())
        return SAnimEntry::kNone;
    const SAnimationEntry* first = database->entries.data();
    // The index is the distance from the start of the array, so it means something only for a
    // pointer into this unit's own database.
    if (entry < first || entry >= first + database->entries.size())
        return SAnimEntry::kNone;
    const auto index = static_cast<size_t>(entry - first);
    return index < SAnimEntry::kRelaxedIdle ? static_cast<uint8_t>(index) : SAnimEntry::kNone;
}

// Replaces the variant and group bits by a random variant.
uint32_t RandomVariant(uint32_t code) {
    // The mask clears bits 22 to 29 and keeps the loop and start piece bits above them. One random
    // bit then sets either bit 23 or bit 22.
    return (code & 0xc03fffffu) | ((GetIsaacRandom().Next() & 1u) ? 0x800000u : 0x400000u);
}

// Added in 64 bits, so a long duration on a late start tick cannot wrap round and look already
// finished.
int64_t EndOf(int32_t start, const SAnimEntry& entry) {
    return int64_t{start} + entry.duration;
}

enum class ELimp { None, Limp, Heavy };

// A lower leg factor means a worse limp. The heavy threshold is tested first, so a value under
// both thresholds counts as heavy. Units that are not humanoid get no limp.
ELimp LimpOf(const CUnitServer& half) {
    if (!half.IsHumanoid())
        return ELimp::None;
    const CAIParams& params = GetAIParams();
    const float legs = half.stats.legFactor;
    if (legs <= params.damageLevel2Value)
        return ELimp::Heavy;
    if (legs <= params.damageLevel1Value)
        return ELimp::Limp;
    return ELimp::None;
}

} // namespace

// ---- Animation codes ----

bool CUnitServer::IsHumanoid() const {
    return unit && unit->kind == 50;
}

// Gives one bit per weapon class, so class 5 gives 0x20. The limit of 14 keeps the result below
// 0x8000, where the posture bits begin. With no weapon, or one of a class outside the range, the
// natural attack class is used; 0 means no class fits.
uint32_t CUnitServer::WeaponBits() const {
    if (!unit)
        return 0;
    if (const CItem* weapon = unit->GetWeapon(unit->weaponSlot)) {
        const int32_t weaponClass = weapon->GetWeaponClass();
        if (weaponClass >= 0 && weaponClass <= 14)
            return 1u << weaponClass;
    }
    const int32_t natural = stats.naturalAttackClass;
    return natural >= 0 && natural <= 6 ? 1u << natural : 0u;
}

// The stance counts only for the standing postures. Units that are not humanoid get the combat
// bits there even with stance 0, so a result of 0 implies a relaxed standing humanoid.
uint32_t CUnitServer::PostureBits(int32_t p, uint8_t s) const {
    switch (p) {
    case PostureLie:
        return kPostureLieBits;
    case PostureCrawl:
        return kPostureCrawlBits;
    case PostureRest:
        return kPostureRestBits;
    default:
        return s != 0 || !IsHumanoid() ? kPostureCombatBits : 0u;
    }
}

int32_t CUnitServer::AnimationTicks(const SAnimationEntry& entry) const {
    return unit ? TicksAt(entry.frameCount, unit->GetAnimationRate(entry)) : 0;
}

// Uses the same rate as the full length, so the hit tick and the end of the animation stay in
// proportion when the rate changes.
int32_t CUnitServer::HitTicks(const SAnimationEntry& entry) const {
    return unit ? TicksAt(entry.hitFrame, unit->GetAnimationRate(entry)) : 0;
}

// ---- The timeline ----

bool CUnitServer::AdvanceTimeline() {
    // Drops every entry that has ended by now, several in one call if ticks were missed, and
    // answers whether the front entry changed. An open-ended entry stops the walk, so it stays
    // until another timeline replaces it.
    const int32_t now = Now();
    auto& entries = animSequence.entries;
    bool changed = false;
    while (!entries.empty()) {
        // A copy is needed, because the entry is erased below while its values are still in use.
        const SAnimEntry first = entries.front();
        if (first.duration == SAnimEntry::kOpenEnded || EndOf(animSequence.startTick, first) > now)
            break;
        changed = true;
        if (entries.size() >= 2 && entries[1].animation == SAnimEntry::kNone &&
            entries[1].second == SAnimEntry::kNone) {
            // A bare continuation carries the finished animation on.
            SAnimEntry& next = entries[1];
            next.animation = first.animation;
            next.second = first.second;
            // The start tick stays put and the durations are joined, so clients see one unbroken
            // animation. With start 100, a 10 tick entry and a 5 tick continuation, tick 110
            // leaves one entry from 100 that ends at 115.
            if (next.duration != SAnimEntry::kOpenEnded)
                next.duration += first.duration;
            if (next.mode == SAnimEntry::ModeHold) {
                // The number of ticks by which this call comes after the end of the finished
                // entry. It is 0 when the timeline is advanced on the very tick the entry ends,
                // and then the start does not move.
                const int64_t late = int64_t{now} - animSequence.startTick - first.duration;
                const int64_t shift = std::min<int64_t>(late, first.duration);
                if (shift > 0)
                    animSequence.startTick += static_cast<int32_t>(shift);
            }
        } else {
            // The next entry starts where this one ended, not at the current tick, so a late call
            // adds no drift.
            animSequence.startTick += first.duration;
        }
        entries.erase(entries.begin());
    }
    return changed;
}

void CUnitServer::ShowTimeline() {
    if (!unit || animSequence.Empty())
        return;
    const SAnimEntry& first = animSequence.entries.front();
    // A bare entry in front means the unit keeps the pose it already shows, so no new action state
    // is set.
    if (first.animation == SAnimEntry::kNone && first.second == SAnimEntry::kNone)
        return;
    unit->SetActionState(first.animation, first.second, animSequence.startTick, first.parameter);
}

// Takes a copy, so advancing the timeline does not eat the cached idle and walk sequences passed
// in. A start tick of -1 means "from now"; entries of an older sequence that are already over are
// dropped before it is shown.
void CUnitServer::SetTimeline(const CAnimSequence& seq) {
    animSequence = seq;
    if (animSequence.startTick == -1)
        animSequence.startTick = Now();
    AdvanceTimeline();
    ShowTimeline();
}

void CUnitServer::TimelineTick() {
    if (!unit)
        return;
    if (timelineFrozen) {
        // Everything waits: every stored tick moves on with the clock, so the
        // unit resumes exactly where it stopped.
        unit->SetShiftFlag(1);
        unit->SetTimelineMode(1);
        ShiftMoveOrder(1);
        // -1 marks an unset start and must not be counted up, or it would become the real tick 0.
        if (animSequence.startTick != -1)
            ++animSequence.startTick;
        if (queuedSequence.startTick != -1)
            ++queuedSequence.startTick;
        // The plan's ticks are absolute, so they must move with the timeline or the blow would
        // land while the animation stands still.
        ++strikePlan.startTick;
        ++strikePlan.hitTick;
        ++unit->actionTime;
        return;
    }
    // Set while a reaction plays over another animation. The reaction runs on normally, while the
    // interrupted sequence, the strike plan and the move order are each pushed back one tick.
    if (timelineShift) {
        ShiftMoveOrder(1);
        if (queuedSequence.startTick != -1)
            ++queuedSequence.startTick;
        ++strikePlan.startTick;
        ++strikePlan.hitTick;
        unit->SetShiftFlag(1);
    } else {
        unit->SetShiftFlag(0);
    }
    // The action state is sent only when the front entry changed, because clients animate on from
    // its start tick by themselves.
    if (AdvanceTimeline() && !animSequence.Empty())
        ShowTimeline();
    if (animSequence.Empty()) {
        unit->SetTimelineMode(0);
        return;
    }
    SAnimEntry& first = animSequence.entries.front();
    // An open-ended duration is a marker and not a count, so it must not be reduced.
    if (first.mode == SAnimEntry::ModeHold && first.duration != SAnimEntry::kOpenEnded) {
        // The frame stays still: the start follows the clock, the end stays.
        ++animSequence.startTick;
        --first.duration;
    }
    unit->SetTimelineMode(first.mode);
}

// Differs from PlayLoop only in the motion state it sets. In both, the timeline is in place before
// the unit is brought to a stop.
void CUnitServer::PlayOnce(const CAnimSequence& seq) {
    SetMotionState(MotionAnimating);
    SetTimeline(seq);
    StandStill();
    SetMovingFlag(false);
}

void CUnitServer::PlayLoop(const CAnimSequence& seq) {
    SetMotionState(MotionAnimatingLoop);
    SetTimeline(seq);
    StandStill();
    SetMovingFlag(false);
}

void CUnitServer::PlayReaction() {
    TryPlayStandingReaction();
}

// Puts a hit reaction on top of the running timeline. It answers false, leaving the timeline
// untouched, when no reaction is requested, no animation fits or there is no time for it.
bool CUnitServer::TryPlayStandingReaction() {
    if (!unit || requestedReaction == -1)
        return false;
    if (posture == PostureLie && motionState == MotionWalking)
        return false;
    CAnimSequence reaction;
    if (!BuildReactionTimeline(reaction, static_cast<uint32_t>(requestedReaction), false, false))
        return false;
    const int32_t now = Now();
    // Between two blows the reaction must end by the next strike. At tick 100, a reaction of 12
    // ticks is refused if the strike is due at 110, because it would end at 112.
    if (currentAction.type == CommandAttack && motionState == MotionStanding &&
        int64_t{now} + reaction.TotalDuration() > nextStrikeTick)
        return false;
    queuedSequencePending = 1;
    // The interrupted sequence must be saved before it is overwritten. It keeps its own start
    // tick, which TimelineTick moves on while timelineShift is set.
    queuedSequence = animSequence;
    animSequence = reaction;
    animSequence.startTick = now;
    AdvanceTimeline();
    ShowTimeline();
    timelineShift = 1;
    return true;
}

// ---- Builders ----

const CAnimSequence& CUnitServer::BuildIdleTimeline() {
    const uint32_t bits = PostureBits(posture, stance);
    // Weapon bits lie below 0x8000 and posture bits start there, so the sum of both is a distinct
    // key for each pair.
    const auto cacheKey = static_cast<int32_t>(WeaponBits() | bits);
    if (cacheKey == idleCacheMask) {
        // Reset on every use, so that SetTimeline starts the cached sequence at the current tick.
        idleCache.startTick = -1;
        return idleCache;
    }
    // The key is stored before the lookup, so a failed search is remembered too: the empty
    // timeline is returned until weapon, posture or stance changes.
    idleCacheMask = cacheKey;
    idleCache.Clear();
    if (!unit)
        return idleCache;
    if (IsStand(posture) && bits == 0) {
        // Relaxed standing: clients pick their own idle.
        idleCache.SetLastSecond(SAnimEntry::kRelaxedIdle);
        return idleCache;
    }
    // Adds the loop bit, rate class 6 and variant bit 0x400000 to the key.
    const SAnimationEntry* entry = unit->FindAnimationEntry(static_cast<uint32_t>(cacheKey) | 0x80580000u, true);
    const uint8_t index = IndexOf(*unit, entry);
    if (index != SAnimEntry::kNone)
        idleCache.SetLastSecond(index);
    return idleCache;
}

// Builds either the piece that plays once when setting off or the repeating cycle. The output
// stays empty when the database has no usable entry, which callers must expect.
void CUnitServer::BuildWalkTimeline(CAnimSequence& out, bool startPiece) {
    out.Clear();
    if (!unit)
        return;
    uint32_t bits = PostureBits(posture, stance);
    // A relaxed humanoid sets off from the relaxed pose, but its repeating cycle is looked up
    // under the combat bits.
    if (IsHumanoid() && IsStand(posture) && bits == 0)
        bits = startPiece ? 0u : kPostureCombatBits;
    uint32_t code = WeaponBits() | bits | (unit->posture == PostureRun ? kRateRun : kRateWalk);
    if (startPiece) {
        code |= kStartPieceBit;
    } else {
        switch (LimpOf(*this)) {
        case ELimp::Heavy:
            code |= kLoopBit | kHeavyLimpBits;
            break;
        case ELimp::Limp:
            code |= kLoopBit | kLimpBits;
            break;
        case ELimp::None:
            code |= kLoopBit;
            break;
        }
    }
    const SAnimationEntry* entry = unit->FindAnimationEntry(code, true);
    const uint8_t index = IndexOf(*unit, entry);
    if (index == SAnimEntry::kNone)
        return;
    if (startPiece)
        out.Append(index, AnimationTicks(*entry));
    else
        out.SetLastSecond(index);
    out.SetModes(SAnimEntry::ModeLocomotion);
}

const CAnimSequence& CUnitServer::GetWalkTimeline() {
    uint32_t rate = kRateRun;
    if (!running) {
        // The limp state counts only while walking; a running unit's key ignores it.
        switch (LimpOf(*this)) {
        case ELimp::Heavy:
            // The walk rate joined with the heavy limp bits; 0x540000 below is the same with the
            // light limp bits. A change of limp thus changes the key and rebuilds the cache.
            rate = 0x940000;
            break;
        case ELimp::Limp:
            rate = 0x540000;
            break;
        case ELimp::None:
            rate = kRateWalk;
            break;
        }
    }
    const auto cacheKey = static_cast<int32_t>(WeaponBits() | PostureBits(posture, stance) | rate);
    if (cacheKey == animCacheMask) {
        animCache.startTick = -1;
        return animCache;
    }
    animCacheMask = cacheKey;
    if (IsHumanoid()) {
        // The start piece plays once, then its second index (the cycle) loops.
        BuildWalkTimeline(animCache, true);
        CAnimSequence cycle;
        BuildWalkTimeline(cycle, false);
        // Without a cycle the start piece is kept as it is.
        if (!cycle.Empty())
            animCache.SetLastSecond(cycle.entries.back().second);
        animCache.SetModes(SAnimEntry::ModeLocomotion);
    } else {
        BuildWalkTimeline(animCache, false);
    }
    animCache.startTick = -1;
    return animCache;
}

// Answers 0 for "no direction", otherwise one of four codes by where the attacker stands relative
// to the facing.
uint32_t CUnitServer::ReactionDirection(CMapObject* attacker, bool noDirection) const {
    if (!attacker || noDirection || !unit)
        return 0;
    CVector3 from;
    CVector3 here;
    attacker->GetPosition(from);
    unit->GetPosition(here);
    const float dx = from.x - here.x;
    const float dy = from.y - here.y;
    const CVector3 f = unit->GetHeading();
    const float a = f.x * dx + f.y * dy;
    // The facing turned by -90 degrees about the vertical axis: (f.y, -f.x).
    const float s = f.y * dx - f.x * dy;
    // The side wins a tie. Facing (0, 1) with the attacker at offset (3, 1) gives a = 1 and s = 3,
    // so 0xc00000; offset (0, 2) gives 0x800000. An attacker on the same spot gives 0x1000000.
    if (std::fabs(s) >= std::fabs(a))
        return s > 0.0f ? 0xc00000u : 0x1000000u;
    return a > 0.0f ? 0x800000u : 0x400000u;
}

// Only a dying humanoid that stands uses the direction code; one that is merely hit gets the same
// reaction from every side.
bool CUnitServer::BuildReactionTimeline(CAnimSequence& out, uint32_t code, bool dying, bool moving) {
    out.Clear();
    if (!unit)
        return false;
    uint32_t m = WeaponBits() | PostureBits(posture, stance);
    if (IsHumanoid()) {
        if (dying && posture != PostureRest) {
            if (posture == PostureCrawl) {
                if (moving)
                    m = RandomVariant(m);
            } else if (IsStand(posture)) {
                m |= code;
                if (moving && (m & 1u))
                    m = RandomVariant(m);
            }
        }
        // This also cuts the lying bits down to crawling; the 0x6030000 below restores them for a
        // lying unit.
        m &= ~kPostureCombatBits;
        if (moving && posture != PostureLie)
            m |= running && IsStand(posture) ? 0x2010000u : 0x4000000u;
        else
            m |= posture == PostureLie ? 0x6030000u : 0x6000000u;
    } else {
        // Such a unit shows no reaction while it moves unless it is dying.
        if (moving && !dying)
            return false;
        m |= 0x6000000u;
        // The two sideways directions are dropped for units that are not humanoid, leaving only
        // the pair along the facing.
        if (code != 0xc00000u && code != 0x1000000u)
            m |= code;
    }
    m |= dying ? kRateDeath : kRateReaction;
    const SAnimationEntry* entry = unit->FindAnimationEntry(m, true);
    // Second try for a moving unit, with bits 22 to 24, the direction or variant, cleared.
    if (!entry && moving)
        entry = unit->FindAnimationEntry(m & 0xfe3fffffu, true);
    if (!moving && posture == PostureLie)
        return false;
    const uint8_t index = IndexOf(*unit, entry);
    if (index == SAnimEntry::kNone)
        return false;
    out.Append(index, AnimationTicks(*entry));
    if (moving)
        out.SetModes(SAnimEntry::ModeLocomotion);
    return true;
}

// Answers false, with an empty output, when nothing has to be played or nothing can be. Callers
// then go on without a transition.
bool CUnitServer::BuildTransitionTimeline(CAnimSequence& out, int32_t fromPosture, uint8_t fromStance,
                                          int32_t toPosture, uint8_t toStance) {
    out.Clear();
    if (!unit)
        return false;
    const bool humanoid = IsHumanoid();
    if (!humanoid && fromPosture != PostureRest && toPosture != PostureRest)
        return false;
    const bool fromStand = IsStand(fromPosture);
    const bool samePosture = fromStand ? IsStand(toPosture) : fromPosture == toPosture;
    // A change of stance matters only between standing postures: relaxed standing to combat
    // running needs an animation, crawling to crawling with another stance does not.
    if (samePosture && (!fromStand || fromStance == toStance))
        return false;
    // The target posture is a number from 1 to 5 counted in steps of 0x400000: relaxed, combat,
    // crawl, lie, rest.
    uint32_t target = 0;
    switch (toPosture) {
    case PostureLie:
        target = 0x1000000u;
        break;
    case PostureCrawl:
        target = 0xc00000u;
        break;
    case PostureRest:
        target = 0x1400000u;
        break;
    default:
        target = toStance != 0 || !humanoid ? 0x800000u : 0x400000u;
        break;
    }
    const uint32_t code = WeaponBits() | PostureBits(fromPosture, fromStance) | kRateTransition | target;
    const SAnimationEntry* entry = unit->FindAnimationEntry(code, true);
    const uint8_t index = IndexOf(*unit, entry);
    if (index == SAnimEntry::kNone)
        return false;
    out.Append(index, AnimationTicks(*entry));
    return true;
}

// Returns the ticks from the start of the sequence to the hit frame, which PlanStrike adds to its
// start tick. A result of 0 can also mean that nothing was built, and the planner raises it to at
// least 1.
int32_t CUnitServer::BuildActionTimeline(CAnimSequence& out, int32_t actionKind, int32_t argument) {
    out.Clear();
    if (!unit)
        return 0;
    const uint32_t w = WeaponBits();
    bool transition = false;
    uint32_t code = 0;
    if (actionKind == CommandInteract) {
        const CItem* weapon = unit->GetWeapon(unit->weaponSlot);
        const bool ranged = weapon && (weapon->GetWeaponClass() == 5 || weapon->GetWeaponClass() == 6);
        switch (argument) {
        case InteractSteal:
            // Stealing, science and taming carry no weapon bits and are played crawling, so a unit
            // in another posture goes down first and gets up again after.
            code = 0x5000000u | 0x40000u;
            transition = posture != PostureCrawl;
            break;
        case InteractScience:
            code = 0x5400000u | 0x40000u;
            transition = posture != PostureCrawl;
            break;
        case InteractTame:
            code = 0x4c00000u | 0x40000u;
            transition = posture != PostureCrawl;
            break;
        case InteractLoot:
            if (IsStand(posture)) {
                code = ranged ? 0xd000000u : 0xc000000u;
            } else {
                code = ranged ? 0x5800000u : 0xd400000u;
                transition = posture != PostureCrawl;
            }
            // With no weapon bits at all, the bit of weapon class 5 stands in, so the code still
            // names some weapon.
            code |= (w != 0 ? w : 0x20u) | 0x40000u;
            break;
        default:
            code = w | 0x40000u;
            break;
        }
    } else {
        // Adds rate class 2 and the combat bit. The middle strike 0x2800000 thus becomes
        // 0x2890000, the same as the generic strike.
        code = w | static_cast<uint32_t>(argument) | 0x90000u;
    }

    const SAnimationEntry* entry = unit->FindAnimationEntry(code, false);
    // An attack also refuses an entry made for another weapon and tries the generic strike of its
    // own. Interactions accept what was found.
    if ((!entry || (entry->code & w) != w) && actionKind == CommandAttack) {
        entry = unit->FindAnimationEntry(w | kGenericStrike, true);
        if (!entry) {
            Trace("CUnitServer::BuildActionTimeline: no strike animation for code %08x, using entry 0\n", code);
            entry = unit->GetAnimationEntry(0);
        }
    }
    const uint8_t index = IndexOf(*unit, entry);
    if (index == SAnimEntry::kNone)
        return 0;

    int32_t hitTicks = 0;
    if (transition) {
        CAnimSequence down;
        if (BuildTransitionTimeline(down, posture, stance, PostureCrawl, 0)) {
            for (const SAnimEntry& e : down.entries) {
                out.Append(e);
                // Going down delays the hit, getting up does not. With 6 ticks down, an action of
                // 20 ticks that hits at 9 and 6 ticks up, the sequence lasts 32 ticks and the
                // result is 15.
                hitTicks += e.duration;
            }
        }
    }
    out.Append(index, AnimationTicks(*entry));
    hitTicks += HitTicks(*entry);
    if (transition) {
        CAnimSequence up;
        if (BuildTransitionTimeline(up, PostureCrawl, 0, posture, stance))
            for (const SAnimEntry& e : up.entries)
                out.Append(e);
    }
    return hitTicks;
}

// Stretches the cast animation to at least castTime ticks and returns the tick of its hit frame.
// An animation that is already long enough plays unchanged.
int32_t CUnitServer::BuildCastTimeline(CAnimSequence& out, int32_t castTime) {
    out.Clear();
    if (!unit)
        return 0;
    uint32_t code = kGenericStrike;
    if (IsHumanoid()) {
        code = WeaponBits() | 0xc0000u;
        if (posture == PostureCrawl) {
            code |= 0x2820000u;
        } else {
            if (stance != 0)
                code |= kPostureCombatBits;
            code |= (GetIsaacRandom().Next() & 1u) ? 0x2800000u : 0x1800000u;
        }
    }
    const SAnimationEntry* entry = unit->FindAnimationEntry(code, true);
    const uint8_t index = IndexOf(*unit, entry);
    if (index == SAnimEntry::kNone)
        return 0;
    const int32_t d = AnimationTicks(*entry);
    const int32_t h = HitTicks(*entry);
    if (d >= castTime) {
        out.Append(index, d);
        return h;
    }
    if (stats.movementType == 2) {
        // Keeps the current pose, then plays the cast to its end.
        out.Append(SAnimEntry::kNone, castTime - d);
        out.Append(index, d);
    } else {
        // Plays up to the hit frame, holds it, then plays the rest.
        out.Append(index, h);
        SAnimEntry hold;
        // With the same numbers the parts last 8, 10 and 12 ticks. The two entries without an
        // animation are bare continuations, which AdvanceTimeline joins to the cast. During the
        // hold TimelineTick moves the start on, so the last part resumes at the hit frame.
        hold.duration = castTime - d;
        hold.mode = SAnimEntry::ModeHold;
        out.Append(hold);
        // The limit covers an entry whose hit frame lies beyond its last frame, which would give a
        // negative duration.
        out.Append(SAnimEntry::kNone, std::max(0, d - h));
    }
    return h + castTime - d;
}

// Puts the unit into its idle timeline, but only from the other motion states: while walking,
// turning or standing the current timeline is left alone.
void CUnitServer::StartTurnTimeline() {
    if (motionState == MotionWalking || motionState == MotionTurning || motionState == MotionStanding)
        return;
    SetTimeline(BuildIdleTimeline());
}
