// The client half of a unit: fade-in, per-frame advance with the predicted
// walk and the animation, the animation sounds (steps, blows, idle, hits,
// deaths), footprints, hit sounds and blood, the acknowledgement voices and
// the mouth's rhythm. It decides nothing the server decides; a value the
// server sends that is out of range (a body part, a weapon slot) is ignored.

#include "client/UnitClientSpecific.h"

#include "ai/AIParams.h"
#include "app/GameSettings.h"
#include "audio/SoundManager.h"
#include "client/BridgeManager.h"
#include "client/Camera.h"
#include "client/MapObjectClientSpecific.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "core/ByteReader.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "core/NamedValues.h"
#include "core/StringUtil.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "items/ItemDatabase.h"
#include "items/ItemNames.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "render/Material.h"
#include "rules/Combat.h"
#include "rules/HitRecord.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

constexpr int32_t kHeroKind = 50;
constexpr uint32_t kFigureHidden = CFigure::FlagHidden;
// Counted in segment ticks: a body that dies at tick 200 still has its shadow at 250 and loses it
// at 251.
constexpr int64_t kShadowlessDeadTicks = 50;
// Turns the segment tick count into the milliseconds PlayVoice measures repeats with.
constexpr uint32_t kTickMilliseconds = 55;
// The own player's state out of the zone: attacks are silent then.
constexpr int32_t kPlayerOutOfZone = 3;
// Surface kinds whose own steps sound even when the unit crawls (water, swamp).
constexpr int32_t kWaterSurface = 6;
constexpr int32_t kSwampSurface = 14;
// Also the kind given to a step on a bridge, whatever the terrain below is.
constexpr int32_t kStoneSurface = 2;
constexpr int32_t kCrawlVariants = 6;
// A bridge height that differs from the ground by more than this puts the unit on a bridge.
constexpr float kBridgeTolerance = 0.01f;
// The flash of a spell striking the unit.
constexpr ETypeID kSpellHitEffect = 8259;

// These hooks are shared by the companions of all units. While one is null, the client world's own
// terrain, sounds or prints are used.
CUnitClientSpecific::FSurfaceKind surfaceSource = nullptr;
CSoundManager* soundOverride = nullptr;
CUnitClientSpecific::FFootprint footprintSink = nullptr;
CUnitClientSpecific::FBloodprint bloodprintSink = nullptr;

// rand() x n / 32767 modulo n, the pick the companion's choices use.
int32_t RandomIndex(int32_t n) {
    // Keeps an empty choice from dividing by zero below; callers that pass 0 get index 0.
    if (n <= 0)
        return 0;
    // The product is taken in 64 bits so that a large n cannot overflow. With n = 4, a draw of
    // 16384 gives 2, while the top draw 32767 gives 4, which the final modulo wraps to 0.
    const int64_t r = CrtRand().Next();
    return static_cast<int32_t>((r * n / CMsRand::kMax) % n);
}

bool WithinOpenClosed(float value, float from, float to) {
    // Open at the start and closed at the end, so spans that follow one another neither miss an
    // event nor play it twice: an event at 12 belongs to (11, 12] and not to (12, 13].
    return value > from && value <= to;
}

// The shadow of a unit is as strong as its fade-in has come.
float ShadowStrengthOf(const CObject3D& object) {
    // Create installs this for 3D objects in general, so anything that is not a unit, or has no
    // client half, gets a full shadow.
    const auto* unit = dynamic_cast<const CUnit*>(&object);
    if (!unit)
        return 1.0f;
    const auto* half = dynamic_cast<const CUnitClientSpecific*>(unit->GetUnitSpecific());
    return half ? half->GetOpacity() : 1.0f;
}

int32_t LeaveWorldFootprint(const CUnitClientSpecific::SFootprint& print) {
    // The returned track number goes back to LeaveFootprint, which hands it on with the prints
    // that follow.
    return GetWorldClient().AddFootprint(print.x, print.y, print.width, print.length, print.angle,
                                         static_cast<int32_t>(print.textureCode), print.revealRadius, print.visible,
                                         print.trail);
}
void LeaveWorldBloodprint(const CUnitClientSpecific::SBloodprint& print) {
    GetWorldClient().AddBloodprint(print.position.x, print.position.y, print.startSize, print.finalSize,
                                   static_cast<int32_t>(print.textureCode), static_cast<uint8_t>(print.tag));
}
// Blood kinds 2 and 6, 3 and 7, 4 and 8 have sprays of their own (8241 to
// 8243), the others the plain one (8207); scaled by the part's size, as
// strong as the damage (0.1..1), carried by the unit at the part's anchor.
void SprayBlood(CUnit& unit, const CFigure& part, int32_t bloodKind, float damage, int32_t carrierPart) {
    CParticleManager* particles = GetWorldClient().GetParticles();
    if (!particles)
        return;
    ETypeID kind = 8207;
    switch (bloodKind) {
    case 2:
    case 6:
        kind = 8241;
        break;
    case 3:
    case 7:
        kind = 8242;
        break;
    case 4:
    case 8:
        kind = 8243;
        break;
    default:
        break;
    }
    CParticle* spray = particles->CreateParticle(kind);
    spray->localPosition = CVector3{0.0f, 0.0f, 0.1f};
    spray->Scale(part.bounds.radius * 2.5f);
    spray->paramD = std::clamp(damage, 0.1f, 1.0f);
    spray->paramE = 1.0f / 30.0f;
    spray->carrierPart = carrierPart;
    spray->SetCarrier(&unit);
}

} // namespace

// ---- Animation entry fields ---------------------------------------------------

SAnimationSounds SAnimationSounds::From(const SAnimationEntry& entry) {
    SAnimationSounds s;
    const std::byte* r = entry.record.data();
    s.kind = entry.code & CUnitClientSpecific::kKindMask;
    s.stride = bytes::LoadF32(r + kStrideOffset);
    // The record keeps whole numbers; they become floats here to be compared with the animation's
    // running time.
    s.soundTime = static_cast<float>(bytes::LoadU32(r + kSoundTimeOffset));
    for (size_t i = 0; i < s.variants.size(); ++i)
        s.variants[i] = static_cast<uint8_t>(r[kVariantsOffset + i]);
    // Kept as stored: a 0 ends the list and the other values are one more than the step's time,
    // which PlayAnimationSounds undoes.
    for (size_t i = 0; i < s.stepTimes.size(); ++i)
        s.stepTimes[i] = bytes::LoadU32(r + kStepTimesOffset + 4 * i);
    s.strikeTime = static_cast<float>(bytes::LoadU32(r + kStrikeTimeOffset));
    s.drawTime = static_cast<float>(bytes::LoadU32(r + kDrawTimeOffset));
    s.releaseTime = static_cast<float>(bytes::LoadU32(r + kReleaseTimeOffset));
    s.wideStride = bytes::LoadF32(r + kWideStrideOffset);
    return s;
}

// ---- Surroundings -------------------------------------------------------------

void CUnitClientSpecific::SetSurfaceKindSource(FSurfaceKind source) {
    surfaceSource = source;
}
void CUnitClientSpecific::SetSoundManager(CSoundManager* manager) {
    soundOverride = manager;
}
void CUnitClientSpecific::SetFootprintSink(FFootprint sink) {
    footprintSink = sink;
}
void CUnitClientSpecific::SetBloodprintSink(FBloodprint sink) {
    bloodprintSink = sink;
}

CSoundManager& CUnitClientSpecific::Sounds() const {
    return soundOverride ? *soundOverride : GetWorldClient().GetSounds();
}

CObject3DClientSpecific* CUnitClientSpecific::Companion3D() const {
    // Null without a unit or when its 3D companion is of another class, so callers test the result
    // before using it.
    return unit ? dynamic_cast<CObject3DClientSpecific*>(unit->GetSpecific3D()) : nullptr;
}

const SUnitModel* CUnitClientSpecific::Model() const {
    return unit ? unit->GetModelRecord() : nullptr;
}

const SUnitPrototype* CUnitClientSpecific::Prototype() const {
    return unit ? unit->GetPrototype() : nullptr;
}

// The stance value (the animation that follows the action) -2: a weapon
// stance chosen by the weapon in hand rather than a fixed entry.
bool CUnitClientSpecific::WeaponStance() const {
    // The byte is read as signed: 0xFE is -2, the weapon stance, while 0xFF is -1, which
    // PlayStance takes as no stance at all.
    return unit && static_cast<int8_t>(unit->actionVariant) == -2;
}

bool CUnitClientSpecific::IsHeroUnit() const {
    return unit && unit->GetKind() == kHeroKind;
}

// Postures: 0 lying, 1 crawling, 2 walking, 3 running.
bool CUnitClientSpecific::WalksUpright() const {
    return unit && unit->posture >= 2;
}

// ---- Life cycle ---------------------------------------------------------------

CUnitClientSpecific::CUnitClientSpecific() {
    // An empty slot holds -1, since 0 would be an ordinary key value.
    armour.fill(-1);
    weapons.fill(-1);
}

CUnitClientSpecific::~CUnitClientSpecific() {
    Destroy();
}

int CUnitClientSpecific::Create() {
    CUnitSpecific::Create();
    // A unit that starts anew ends its old effects at once, where Destroy lets them fade out.
    ReleaseEffect(effectA, true);
    ReleaseEffect(effectB, true);
    ReleaseEffect(effectC, true);
    lastAnimTime = 0.0f;
    lastAnimEntry = nullptr;
    lastAdvanceTime = 0.0f;
    animationSpeed = 1.0f;
    weaponsHidden = 0;
    arrowHidden = 0;
    opacity = 1.0f;
    blinkTicks = 0;
    footprintTrail = -1;
    footprintGap = 0;
    idleSound = -1;
    attackSound = -1;
    // The voice queue, the last voice and the tick count are reset together, because voice times
    // are measured from segmentTicks, which starts again at 0 below.
    voices.clear();
    hasLastVoice = false;
    armour.fill(-1);
    weapons.fill(-1);
    shownWeaponSlot = -1;
    weaponParts.clear();
    ReleaseMouthTexture();
    mouthTicks = 0;
    mouthOpen = 0;
    deadSince = -1;
    segmentTicks = 0;
    // The setter is shared by all 3D companions; each Create hands it the same function, so
    // repeating it changes nothing.
    CObject3DClientSpecific::SetShadowStrength(&ShadowStrengthOf);
    return 1;
}

void CUnitClientSpecific::Destroy() {
    ReleaseEffect(effectA, false);
    ReleaseEffect(effectB, false);
    ReleaseEffect(effectC, false);
    // The member is cleared before the release, so whatever the release sets off finds no texture
    // here, and a second Destroy, as from the destructor, has nothing left to let go.
    if (mouthTexture) {
        CBaseObject* held = mouthTexture;
        mouthTexture = nullptr;
        held->Release();
    }
    mouthMoving = 0;
    CUnitSpecific::Destroy();
}

// Takes the slot by reference and empties it before stopping the effect, so that code reached from
// the stop or the release no longer finds it here.
void CUnitClientSpecific::ReleaseEffect(CParticle*& effect, bool immediately) {
    // Letting go of the reference alone would leave a kept-alive effect
    // emitting for ever: it is stopped first (detached from the unit), at
    // once when another effect takes its place, else left to fade out.
    if (!effect)
        return;
    CParticle* held = effect;
    effect = nullptr;
    if (immediately)
        held->StopImmediately();
    else
        held->Stop();
    held->Release();
}

// Replaces the second and third effects and leaves effectA alone. The companion takes a counted
// reference of its own on each new one; passing null just empties that slot.
void CUnitClientSpecific::SetParticleEffects(CParticle* a, CParticle* b) {
    ReleaseEffect(effectB, true);
    ReleaseEffect(effectC, true);
    effectB = a;
    effectC = b;
    if (effectB)
        ++effectB->refCount;
    if (effectC)
        ++effectC->refCount;
}

// ---- Per tick -----------------------------------------------------------------

int CUnitClientSpecific::Segment() {
    // This is the clock for the shadow of the dead and for voice repeats. It runs even without a
    // unit.
    ++segmentTicks;
    if (!unit)
        return 1;
    CAnimationSystem2* animation = unit->GetAnimationSystem();
    const SAnimationEntry* playing = animation ? animation->GetCurrent() : nullptr;

    // 1. Weapons show only while the playing entry has action bits.
    SetWeaponsHidden(!playing || (playing->code & 0x7FFFu) == 0);

    // 2. The shadow goes with a body dead for a while, with no animation,
    //    and with lying entries other than action 9.
    if (unit->deadFlag) {
        // deadSince is negative while the unit lives, so OnDeath runs once on the first tick that
        // finds it dead. Clearing it on a living unit lets a later death count afresh.
        if (deadSince < 0) {
            deadSince = segmentTicks;
            OnDeath();
        }
    } else {
        deadSince = -1;
    }
    // Measured from the first dead tick and not from the death animation, so the shadow goes even
    // if an entry is still playing.
    bool noShadow = deadSince >= 0 && segmentTicks - deadSince > kShadowlessDeadTicks;
    if (!playing)
        noShadow = true;
    else if ((playing->code & 0x38000u) == 0x30000u && ((playing->code >> 18) & 0xFu) != 9)
        noShadow = true;
    // The flag is worked out anew each tick and written both ways, so the shadow returns as soon
    // as none of the reasons holds.
    if (noShadow)
        unit->flags |= kFlagNoShadow;
    else
        unit->flags &= ~kFlagNoShadow;

    // 3. Fade-in.
    if (opacity < 1.0f) {
        ApplyOpacity();
        opacity = std::min(1.0f, opacity + kFadeStep);
    }

    // 4. Hit flash.
    if (blinkTicks > 0 && --blinkTicks == 0)
        if (CObject3DClientSpecific* look = Companion3D())
            look->SetHighlighted(false);

    // 5. Mouth.
    if (mouthMoving && --mouthTicks <= 0) {
        // Gives 2 to 9 ticks, about 110 to 495 ms, before the mouth changes between open and
        // closed again.
        mouthTicks = RandomIndex(8) + 2;
        if (mouthOpen == 0)
            OpenMouth(false);
        else
            CloseMouth(false);
    }

    // 6. The bow's arrow.
    UpdateArrow();
    // Tried again each tick for as long as the pending mark is set.
    if (bodyTexturePending != 0)
        RefreshTextures();

    // 7. Voices.
    if (!voices.empty()) {
        // Only the front record counts down, so queued voices speak in turn. A record that waited
        // with delay 3 plays on its third tick at the front; from the next tick the delay is
        // negative and the record waits for its sound to end.
        SVoiceRecord& head = voices.front();
        --head.delay;
        if (head.delay == 0) {
            if (head.talks)
                SetTalking(true);
            if (head.kind == 2 || head.kind == 28) {
                // Kinds 2 and 28 share attackSound with the blows of the animation. While such a
                // sound is still running the voice is left out, not postponed.
                if (HasEnded(attackSound)) {
                    PlayVoice(head);
                    // Holding the voice's handle here makes the next blow's sample wait for it in
                    // turn.
                    attackSound = head.sound;
                }
            } else {
                PlayVoice(head);
            }
        } else if (head.delay < 0 && HasEnded(head.sound)) {
            if (head.talks)
                SetTalking(false);
            // The next record starts its countdown on the following tick, which leaves a short
            // pause between two voices.
            voices.pop_front();
        }
    }

    // 8. A stance of -2 keeps three stance animations queued.
    if (WeaponStance() && animation && animation->GetQueue().size() < 3)
        PlayWeaponStance(false);
    return 1;
}

// Writes the current opacity into the alpha of each material on the 3D companion. Without a
// companion there is nothing to fade, and the opacity is kept for ShadowStrengthOf all the same.
void CUnitClientSpecific::ApplyOpacity() {
    CObject3DClientSpecific* look = Companion3D();
    if (!look)
        return;
    for (CMaterial* material = look->FirstMaterial(); material; material = look->NextMaterial())
        material->material.diffuse[3] = opacity;
}

void CUnitClientSpecific::StartFadeIn() {
    // The opacity is written to the materials at once, otherwise the unit could be drawn solid
    // until the next Segment.
    opacity = 0.0f;
    ApplyOpacity();
}

// ---- Animation ----------------------------------------------------------------

void CUnitClientSpecific::PlayStance(float time) {
    // A locked animation is left entirely alone: neither its queue nor lastAdvanceTime changes.
    if (!unit || (unit->flags & kFlagAnimationLocked))
        return;
    CAnimationSystem2* animation = unit->GetAnimationSystem();
    // The queue is emptied first, or stances left from the previous action would follow the new
    // one.
    if (animation)
        animation->ClearQueue();
    if (WeaponStance()) {
        PlayWeaponStance(true);
    } else if (animation) {
        // 0xFF stands for none in both bytes. The action plays now with the stance queued behind
        // it; if there is no action entry, the stance itself plays.
        const SAnimationEntry* actionEntry = unit->action != 0xFF ? unit->GetAnimationEntry(unit->action) : nullptr;
        const SAnimationEntry* stanceEntry =
            unit->actionVariant != 0xFF ? unit->GetAnimationEntry(unit->actionVariant) : nullptr;
        if (actionEntry) {
            animation->PlayAnimation(actionEntry);
            if (stanceEntry)
                animation->QueueAnimation(stanceEntry);
        } else if (stanceEntry) {
            animation->PlayAnimation(stanceEntry);
        }
    }
    const float start = static_cast<float>(unit->actionTime);
    // How far the action has already run. For an action begun at tick 100 and a time of 104 this
    // is 5: the animation skips ahead 5 ticks and lastAdvanceTime becomes 105. For an action that
    // begins later than the tick after time, nothing is skipped and lastAdvanceTime is its start.
    const float c = time + 1.0f - start;
    if (c > 0.0f && animation) {
        lastAdvanceTime = start + c;
        animation->AdvanceTime(c);
        // The sounds of the skipped stretch stay silent.
        lastAnimTime = animation->GetTime();
        lastAnimEntry = animation->GetCurrent();
    } else {
        lastAdvanceTime = start;
    }
}

void CUnitClientSpecific::PlayWeaponStance(bool playNow) {
    if (!unit || (unit->flags & kFlagAnimationLocked))
        return;
    // Bit mask for the entry search. A weapon of class 5 gives 0x20, a unit that is not a hero
    // adds up to 0x10020, and with a stance of -2 the mask is 0x80590020.
    uint32_t w = 0;
    const int32_t slot = unit->weaponSlot;
    // A slot out of range counts as an empty hand, so the natural attack class is used.
    const int32_t weaponKey = slot >= 0 && slot < kWeaponSlots ? weapons[static_cast<size_t>(slot)] : -1;
    if (weaponKey != -1) {
        // The upper half of the key is the weapon's index; 0xFFFF there names no weapon, and no
        // class bit is set.
        if ((static_cast<uint32_t>(weaponKey) >> 16) != 0xFFFFu) {
            const int32_t weaponClass = GetWeaponClassByIndex(weaponKey);
            // Keeps the shift inside the 32-bit mask: an unknown, negative class adds no bit.
            if (weaponClass >= 0 && weaponClass < 31)
                w = 1u << weaponClass;
        }
    } else if (const SUnitPrototype* prototype = Prototype()) {
        if (prototype->naturalAttackClass >= 0 && prototype->naturalAttackClass < 7)
            w = 1u << prototype->naturalAttackClass;
    }
    if (!IsHeroUnit())
        w |= 0x10000u;
    if (WeaponStance())
        w |= 0x80580000u;
    const SAnimationEntry* entry = unit->FindAnimationEntry(w, true);
    CAnimationSystem2* animation = unit->GetAnimationSystem();
    if (!entry || !animation)
        return;
    // Playing now serves PlayStance, which has just cleared the queue; Segment asks for queueing,
    // so that the entry that is playing can finish.
    if (playNow)
        animation->PlayAnimation(entry);
    else
        animation->QueueAnimation(entry);
}

void CUnitClientSpecific::OnSightUpdated() {
    CWorldClient& world = GetWorldClient();
    // Time is in ticks with the part of the next tick already passed: counter 1200 and fraction
    // 0.25 give 1200.25.
    Advance(static_cast<float>(world.tickCounter) + world.GetInterpolationFraction());
}

void CUnitClientSpecific::Advance(float time) {
    if (!unit)
        return;
    float dt = time - lastAdvanceTime;
    if (dt < 0.0f) {
        // Time ran back (a new zone): the unit stands on the ground again.
        CVector3 position = unit->localPosition;
        position.z = unit->GetGroundHeight(position.x, position.y) + unit->heightOffset;
        // A unit in a world is moved through that world; the position is written directly only
        // when there is none to tell.
        if (CWorld* world = unit->GetWorld())
            world->MoveObject(unit, position);
        else
            unit->localPosition = position;
        lastAdvanceTime = time;
        return;
    }
    // A unit not advanced for long gets 500 to 600 ticks at random instead of the real gap. This
    // bounds the step, and units that come back after the same gap do not all land on the same
    // animation phase.
    if (dt > kLongGap)
        dt = static_cast<float>(500 + GetIsaacRandom().Next() % 101);
    // The full time is stored even when the step was shortened, so the rest of the gap is not made
    // up in the next frame.
    lastAdvanceTime = time;

    if (CObject3DClientSpecific* look = Companion3D()) {
        if (unit->flags & kFlagInvisible)
            look->PulseTransparency(dt);
        if (unit->flags & kFlagStunned)
            look->PulseRedGlow(dt);
    }

    // Reset in each frame, because only UpdateMotion changes it; a unit that stopped would
    // otherwise keep its walking pace. The order below matters: the walk sets the speed, the
    // animation advances by it, and the sounds then compare the old and new animation times.
    animationSpeed = 1.0f;
    if (unit->movingFlag && !(unit->flags & kFlagMotionLocked))
        UpdateMotion(time, dt);

    // A locked animation does not move on, so PlayAnimationSounds sees no passed time and stays
    // silent.
    if (CAnimationSystem2* animation = unit->GetAnimationSystem(); animation && !(unit->flags & kFlagAnimationLocked))
        animation->AdvanceTime(dt * animationSpeed);
    PlayAnimationSounds();
}

void CUnitClientSpecific::UpdateMotion(float time, float dt) {
    // Other kinds of move order are not predicted, and the unit keeps its place and heading.
    if (unit->moveOrder.type != MoveOrderPath)
        return;
    SMotionPoint point;
    if (!unit->motionPath.Advance(unit->GetWorld(), unit->moveOrder, time, point))
        return;
    const CVector3 before = unit->localPosition;
    // Path coordinates are in half units: the point (21, 8) is the position (10.5, 4). The old
    // height is a placeholder until the ground under the new place is known.
    CVector3 next{point.x * 0.5f, point.y * 0.5f, before.z};
    next.z = unit->GetGroundHeight(next.x, next.y) + unit->heightOffset;
    if (CWorld* world = unit->GetWorld())
        world->MoveObject(unit, next);
    else
        unit->localPosition = next;

    // The heading eases towards the direction of travel.
    const float dx = next.x - before.x;
    const float dy = next.y - before.y;
    CVector3 direction = point.direction;
    // The distance really covered decides the heading. A step shorter than 0.0001 is too small to
    // give a dependable angle, so the direction of the path point is kept instead.
    if (dx * dx + dy * dy > 1e-8f)
        direction = {dx, dy, 0.0f};
    // A direction with no horizontal part has no angle, and the heading stays as it is.
    if (direction.x * direction.x + direction.y * direction.y > 1e-8f) {
        const CVector3 facing = unit->GetHeading();
        const float current = std::atan2(facing.y, facing.x);
        float target = std::atan2(direction.y, direction.x);
        constexpr float pi = std::numbers::pi_v<float>;
        // Brings the target within half a turn of the current angle, so the unit turns the short
        // way. From 3.0 to -3.0 the target becomes 3.283, a turn of 0.283 instead of 6.
        while (target - current > pi)
            target -= 2.0f * pi;
        while (target - current < -pi)
            target += 2.0f * pi;
        // Exponential easing makes the turn independent of the frame rate. One tick leaves 74
        // percent of the angle still to go, and two half ticks towards the same target leave just
        // as much.
        const float k = std::exp(-0.3f * dt);
        const float heading = target * (1.0f - k) + current * k;
        unit->SetHeading({std::cos(heading), std::sin(heading), 0.0f});
    }

    // The animation runs as fast as the feet must move for the distance.
    CAnimationSystem2* animation = unit->GetAnimationSystem();
    const SAnimationEntry* entry = animation ? animation->GetCurrent() : nullptr;
    // The speed is a distance divided by dt, so a frame in which no time passed leaves it at 1.
    if (entry && dt > 0.0f) {
        const SAnimationSounds s = SAnimationSounds::From(*entry);
        const float morph = animation->morph3;
        // Blends the normal and the wide stride by the morph; an entry without a wide stride uses
        // the normal one for both. Strides of 1.0 and 1.5 at morph 0.5 give 1.25.
        const float stride = s.stride * (1.0f - morph) + (s.wideStride != 0.0f ? s.wideStride : s.stride) * morph;
        if (stride > 0.0f) {
            const float perTick = std::sqrt(dx * dx + dy * dy) / dt;
            // Speed 1 suits a unit that covers two strides in 15 ticks. With a stride of 1.5,
            // moving 0.2 per tick gives 0.2 x 15 / 3 = 1; at 0.4 per tick the animation runs twice
            // as fast.
            animationSpeed = perTick * 15.0f / (2.0f * stride);
        }
    }
}

// ---- Animation sounds ---------------------------------------------------------

void CUnitClientSpecific::PlayAnimationSounds() {
    CAnimationSystem2* animation = unit ? unit->GetAnimationSystem() : nullptr;
    const SAnimationEntry* entry = animation ? animation->GetCurrent() : nullptr;
    if (!entry)
        return;
    const float now = animation->GetTime();
    // A newly started entry is taken from its beginning, so sounds between 0 and the current time
    // are heard even if the first frame was long.
    if (entry != lastAnimEntry)
        lastAnimTime = 0.0f;
    // No animation time has passed, so the same span must not be played again.
    if (now == lastAnimTime)
        return;
    const SAnimationSounds s = SAnimationSounds::From(*entry);
    const float before = lastAnimTime;
    std::string sample;
    int32_t priority = kActionPriority;
    bool attack = false;
    bool idle = false;

    switch (s.kind) {
    case kKindWalk:
    case kKindRun:
        // A stored 0 ends the list and other values are the time plus one: 13 means time 12, which
        // sounds when the span runs from 11.6 to 12.3.
        for (size_t i = 0; i < s.stepTimes.size() && s.stepTimes[i] != 0; ++i) {
            const float stepTime = static_cast<float>(s.stepTimes[i] - 1);
            if (!WithinOpenClosed(stepTime, before, now))
                continue;
            // Silence takes away the step's sound but not the camera shake or the footprint below.
            if (!unit->HasSpellEffect(kSilenceEffect)) {
                const int32_t surface =
                    surfaceSource ? surfaceSource(unit->localPosition.x, unit->localPosition.y)
                    : GetWorldClient().GetTerrain()
                        ? GetWorldClient().GetTerrain()->GetSurfaceKind(unit->localPosition.x, unit->localPosition.y)
                        : 0;
                PlayStepSound(surface);
            }
            if (WalksUpright()) {
                if (const SUnitPrototype* prototype = Prototype(); prototype && prototype->stepShake > 0.0f)
                    GetCamera().Shake(unit->localPosition, 5.0f, prototype->stepShake, 0.25f);
                LeaveFootprint(static_cast<int32_t>(i));
            }
            // At most one step is handled per call, even when a long frame has passed several.
            break;
        }
        break;
    case kKindAttack: {
        CPlayer* own = GetWorldClient().GetOwnPlayer();
        if (own && own->mode == kPlayerOutOfZone)
            break;
        // A blow cuts the idle sound short. The value StopSound returns becomes the stored handle.
        idleSound = Sounds().StopSound(idleSound);
        const SUnitPrototype* prototype = Prototype();
        // The strike time lies in the span of a single frame, so a heavy unit shakes the camera
        // once per blow.
        if (WithinOpenClosed(s.strikeTime, before, now) && prototype && prototype->stepShake > 0.0f)
            GetCamera().Shake(unit->localPosition, 5.0f, prototype->stepShake, 0.25f);
        // The server marks a strike its hit test has already failed in the
        // action state's parameter byte: a hero's miss is heard.
        if (IsHeroUnit() && unit->actionFlags != 0)
            Play3D("weapons\\miss.wav", kActionPriority);
        sample = AnimationSoundName(*entry, s, before, now);
        attack = true;
        break;
    }
    case kKindDeath:
        // Death silences the idle and attack sounds before its own sample is chosen, so they do
        // not run on over it.
        idleSound = Sounds().StopSound(idleSound);
        attackSound = Sounds().StopSound(attackSound);
        sample = AnimationSoundName(*entry, s, before, now);
        break;
    case kKindSkill:
    case kKindHit:
        sample = AnimationSoundName(*entry, s, before, now);
        break;
    case kKindIdle:
        sample = AnimationSoundName(*entry, s, before, now);
        // Idle sounds have the lowest priority used here; the others keep kActionPriority.
        priority = 0;
        idle = true;
        break;
    default:
        break;
    }

    if (!sample.empty()) {
        // A new blow is dropped while the last attack sound runs. The idle handle is kept so that
        // a blow or a death can stop it; skill, hit and death samples are started and not
        // followed.
        if (attack) {
            if (HasEnded(attackSound))
                attackSound = Play3D(sample, priority);
        } else if (idle) {
            idleSound = Play3D(sample, priority);
        } else {
            Play3D(sample, priority);
        }
    }
    // The next call begins where this one ended. Entries of a kind without sounds get here too, so
    // the time spent in them is not counted again.
    lastAnimEntry = entry;
    lastAnimTime = now;
}

std::string CUnitClientSpecific::AnimationSoundName(const SAnimationEntry& /*entry*/, const SAnimationSounds& s,
                                                    float from, float to) {
    // Unlike the step test, this span includes its start and leaves out its end, so a sound at
    // time 0 is caught in the first frame of an entry.
    if (!(s.soundTime >= from && s.soundTime < to))
        return {};
    int32_t count = 0;
    // The variants end at the first 0 and number at most four.
    while (count < 4 && s.variants[static_cast<size_t>(count)] != 0)
        ++count;
    if (count == 0)
        return {}; // nothing to pick from: no sound
    // A number listed twice is picked about twice as often: with 1, 2, 2, 0 the count is 3 and two
    // of the three picks give 2.
    const int32_t variant = s.variants[static_cast<size_t>(RandomIndex(count))];
    const SUnitModel* model = Model();
    std::string folder = model ? model->soundFolder : std::string();
    // A unit may sound like another prototype. The folder changes only if that prototype differs
    // from its own and has a model; otherwise the own model's folder stays.
    if (const SUnitPrototype* own = unit->GetSoundPrototype(); own && own != Prototype()) {
        if (const SUnitModel* ownModel = GetUnitDatabase().GetModel(own->modelIndex); ownModel)
            folder = ownModel->soundFolder;
    }
    switch (s.kind) {
    case kKindSkill:
        // Skill samples go by the unit's action number and not by the variant; an action not
        // listed is silent.
        switch (unit->action) {
        case 19:
            return "heroes\\human\\skills\\tame.wav";
        case 20:
            return "heroes\\human\\skills\\steal.wav";
        case 21:
            return "heroes\\human\\skills\\science.wav";
        case 22:
        case 48:
        case 52:
        case 53:
            return "heroes\\human\\skills\\loot.wav";
        default:
            return {};
        }
    case kKindAttack: {
        // A hero with a bow or crossbow, classes 5 and 6, is heard at each shot, with no roll
        // against the model's chance.
        if (IsHeroUnit()) {
            const int32_t slot = unit->weaponSlot;
            const int32_t weaponKey = slot >= 0 && slot < kWeaponSlots ? weapons[static_cast<size_t>(slot)] : -1;
            const int32_t weaponClass = weaponKey != -1 ? GetWeaponClassByIndex(weaponKey) : -1;
            if (weaponClass == 5 || weaponClass == 6)
                return Printf("weapons\\%d.wav", variant);
        }
        const int32_t chance = model ? model->attackSoundChance : 0;
        // A chance of 30 passes for the picks 0 to 29, so about three blows in ten are heard.
        // Without a model the chance is 0 and nothing plays.
        if (RandomIndex(100) < chance)
            return Printf("%s\\attack\\%d.wav", folder.c_str(), variant);
        return {};
    }
    case kKindIdle: {
        const int32_t chance = model ? model->idleSoundChance : 0;
        if (RandomIndex(100) < chance)
            return Printf("%s\\idle\\%d.wav", folder.c_str(), variant);
        return {};
    }
    case kKindDeath:
        // Deaths and hits have no chance roll: once their time falls in the span, they are heard.
        return Printf("%s\\death\\%d.wav", folder.c_str(), variant);
    case kKindHit:
        return Printf("%s\\hit\\%d.wav", folder.c_str(), variant);
    default:
        return {};
    }
}

void CUnitClientSpecific::PlayStepSound(int32_t surface) {
    const CVector3& at = unit->localPosition;
    CWorldClient& world = GetWorldClient();
    // Bridges are compared with the terrain's height, so this needs a terrain; without one the
    // surface passed in stands.
    if (world.GetTerrain()) {
        const float ground = world.GetTerrainHeight(at.x, at.y);
        if (std::fabs(world.GetBridges().GetHeight(at, ground) - ground) > kBridgeTolerance)
            surface = kStoneSurface;
    }
    // Units that walk or run use their model's samples for the surface. Crawling ones do so only
    // in water and swamp, and elsewhere share the crawl samples below.
    if (WalksUpright() || surface == kWaterSurface || surface == kSwampSurface) {
        const SUnitModel* model = Model();
        // The surface indexes two lists of the model, so it is checked against the length of both;
        // a surface the model has no sounds for is silent.
        if (!model || surface < 0 || static_cast<size_t>(surface) >= model->soundPrefixes.size() ||
            static_cast<size_t>(surface) >= model->soundCounts.size())
            return;
        const int32_t count = model->soundCounts[static_cast<size_t>(surface)];
        if (count <= 0)
            return;
        // Files are numbered from 1: a count of 3 gives 1.wav to 3.wav.
        Play3D(Printf("%s\\%d.wav", model->soundPrefixes[static_cast<size_t>(surface)].c_str(), RandomIndex(count) + 1),
               kActionPriority);
        return;
    }
    Play3D(Printf("steps\\human\\crawl\\%d.wav", RandomIndex(kCrawlVariants) + 1), kActionPriority);
}

void CUnitClientSpecific::LeaveFootprint(int32_t stepIndex) {
    const SUnitModel* model = Model();
    // A negative footprint kind or a foot part number outside 1 to 8 means that the model leaves
    // no prints.
    if (!model || model->footprintKind < 0 || model->footPartNumber < 1 || model->footPartNumber > 8)
        return;
    // Even steps are taken as the left foot and odd ones as the right, unless the model's foot
    // order turns this round.
    bool left = stepIndex % 2 == 0;
    if (model->footOrder != 0)
        left = !left;
    // The figure's name is the leg's side and the model's part number: 3 gives "ll3" for the left
    // foot and "rl3" for the right.
    const CFigure* foot = unit->FindFigureByPrefix(Printf(left ? "ll%d" : "rl%d", model->footPartNumber));
    if (!foot)
        return;
    CVector3 footPosition;
    unit->GetFigurePosition(footPosition, foot);
    const CVector3 facing = unit->GetHeading();
    const float w = foot->bounds.boxMax.x;
    const float l = foot->bounds.boxMax.y;
    SFootprint print;
    // The print is moved back against the heading by half the foot's box, using the width along x
    // and the length along y.
    print.x = footPosition.x - 0.5f * w * facing.x;
    print.y = footPosition.y - 0.5f * l * facing.y;
    print.width = w;
    print.length = l;
    // The lower limit avoids a division by zero when the heading has no horizontal part.
    const float length = std::max(0.0001f, std::sqrt(facing.x * facing.x + facing.y * facing.y));
    const float c = std::clamp(facing.y / length, -1.0f, 1.0f);
    // The arc cosine covers half a turn and the sign of facing.x picks the side. Facing (0, -1)
    // gives 0, (1, 0) gives pi/2, (0, 1) gives pi and (-1, 0) gives -pi/2.
    print.angle = std::numbers::pi_v<float> - std::acos(c);
    if (facing.x < 0.0f)
        print.angle = -print.angle;
    // The kind sits in the low half and bit 16 marks the left foot: kind 3 gives 0x10003 on the
    // left and 3 on the right.
    print.textureCode = static_cast<uint32_t>(model->footprintKind) | ((left ? 1u : 0u) << 16);
    const SUnitPrototype* prototype = Prototype();
    print.revealRadius = prototype ? prototype->footprintRadius : 0.0f;
    if (unit->posture == 1)
        print.revealRadius *= 0.75f;
    // With the setting at 0 prints show wherever they are made; otherwise only those of a unit in
    // sight do.
    print.visible = GetGameSettings().DrawVisibleOnly == 0 || (unit->flags & kFlagInSight) != 0;
    print.trail = footprintTrail;
    const int32_t track = footprintSink ? footprintSink(print) : LeaveWorldFootprint(print);
    // The trail wears off over several prints. With a gap of 4, the next five prints carry the
    // track number and the sixth carries -1.
    if (footprintGap < 1)
        footprintTrail = -1;
    else
        --footprintGap;
    // A track number of 0 or more starts the trail afresh with a gap of 4 to 7, even if an older
    // trail was still wearing off.
    if (track >= 0) {
        footprintTrail = track;
        footprintGap = RandomIndex(4) + 4;
    }
}

int32_t CUnitClientSpecific::Play3D(const std::string& sample, int32_t priority) {
    SSound3DParams params;
    params.sampleName = sample;
    params.priority = priority;
    // The place is taken once, when the sound starts; without a unit it is the origin.
    params.position = unit ? unit->localPosition : CVector3{};
    params.minRadius = kSoundNear;
    params.maxRadius = kSoundFar;
    return Sounds().PlaySound3D(params);
}

bool CUnitClientSpecific::HasEnded(int32_t handle) const {
    // Having no sound counts as ended, so a first attack sound or voice is free to start.
    return handle == CSoundManager::kNoSound || !Sounds().IsSoundPlaying(handle);
}

// ---- Rules --------------------------------------------------------------------

int32_t CUnitClientSpecific::ConsiderLevel(uint32_t value, float modifier, float logBase) {
    // A zero value, a modifier that is not positive or a base of 1 give no
    // logarithm worth showing.
    if (value == 0 || !(modifier > 0.0f) || logBase == 1.0f || !(logBase > 0.0f))
        return 0;
    // The logarithm of value over modifier in the given base. Value 300 with modifier 10 and base
    // 2 is log2(30) = 4.91, shown as 5; a value below the modifier gives a negative level, as 5
    // with modifier 10 gives -1.
    const double level = std::log(static_cast<double>(value) / modifier) / std::log(static_cast<double>(logBase));
    if (!std::isfinite(level))
        return 0;
    // Rounds to the nearest whole number, and in the default rounding mode a half goes to the even
    // one: 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int32_t>(std::nearbyint(level));
}

int32_t CUnitClientSpecific::GetLevel() const {
    if (!unit)
        return 0;
    const CAIParams& params = GetAIParams();
    return ConsiderLevel(static_cast<uint32_t>(unit->stats.GetExperience()), params.considerModifier,
                         params.considerLogBase);
}

// Fills the caller's record and returns the same one; without a unit it comes back unchanged. A
// hero with a weapon in hand fights with the weapon's values plus skill, any other unit with the
// natural values of its packed stats.
CAttackInfo& CUnitClientSpecific::GetAttackInfo(CAttackInfo& info) const {
    if (!unit)
        return info;
    // Offsets of the natural attack and the weapon skills in the packed stats.
    constexpr size_t kNaturalAttack = 25, kAttackSpread = 26, kNaturalDefence = 27, kNaturalWeight = 28,
                     kNaturalMinDamage = 29, kNaturalDamageRange = 30, kNaturalClass = 31, kSkills = 219;
    const auto& packed = unit->stats.bytes;
    // Here a hero is known by its key being a name id, not by the unit kind that IsHeroUnit tests.
    const bool hero = IsNameId(unit->key);
    const int32_t slot = unit->weaponSlot;
    const int32_t weapon = slot >= 0 && slot < kWeaponSlots ? weapons[static_cast<size_t>(slot)] : -1;
    if (hero && weapon != -1) {
        info.weaponClass = GetWeaponClassByIndex(weapon);
        info.damageKind = GetWeaponDamageKind(weapon);
        info.weight = GetWeaponWeight(weapon);
        info.minDamage = GetWeaponMinDamage(weapon);
        info.maxDamage = GetWeaponMaxDamage(weapon);
        // Melee classes use the first skill, bows and crossbows the second,
        // each with the weapon's own bonus to it. (Perks and attribute
        // bonuses are the server's; the packed record does not carry them.)
        const SWeaponPrototype* record =
            GetItemDatabase().GetWeapon(static_cast<int32_t>(static_cast<uint32_t>(weapon) >> 16));
        // Stays 0 for a class in neither group, so such a weapon gives just its own attack and
        // defence. A weapon missing from the database adds no bonus to the skill.
        float skill = 0.0f;
        if ((info.weaponClass >= 0 && info.weaponClass <= 4) || info.weaponClass == 8)
            skill = static_cast<float>(packed[kSkills]) + (record ? record->bonusBytes[0] : 0);
        else if (info.weaponClass == 5 || info.weaponClass == 6)
            skill = static_cast<float>(packed[kSkills + 1]) + (record ? record->bonusBytes[1] : 0);
        // The sum is cut, not rounded: skill 20 with bonus 5 and weapon attack 12.7 makes 37.
        info.attack = static_cast<int32_t>(std::trunc(skill + GetWeaponAttack(weapon)));
        info.defence = static_cast<int32_t>(std::trunc(skill + GetWeaponDefence(weapon)));
    } else {
        info.minDamage = packed[kNaturalMinDamage];
        // The stats hold the lowest damage and the width of the range: 10 and 5 mean 10 to 15.
        info.maxDamage =
            static_cast<float>(packed[kNaturalMinDamage]) + static_cast<float>(packed[kNaturalDamageRange]);
        info.attack = packed[kNaturalAttack];
        info.defence = packed[kNaturalDefence];
        info.weight = packed[kNaturalWeight];
        // Here a weapon in hand changes only the class and the damage kind; damage, attack,
        // defence and weight remain the natural ones.
        if (weapon != -1) {
            info.weaponClass = GetWeaponClassByIndex(weapon);
            info.damageKind = GetWeaponDamageKind(weapon);
        } else {
            info.weaponClass = packed[kNaturalClass];
            SetNaturalDamageKind(Model(), info);
        }
    }
    // Taken from the unit's stats in both cases, since no weapon value replaces it.
    info.attackSpread = packed[kAttackSpread];
    // Comes last because it works on the record with the fields above already filled in.
    FinishAttackInfo(*unit, hero, info);
    return info;
}

// ---- Light --------------------------------------------------------------------

void CUnitClientSpecific::SetHeroLight(bool on) {
    // Switching off does nothing here; the glow is taken away in OnDeath.
    if (!on || !unit)
        return;
    auto* companion = dynamic_cast<CMapObjectClientSpecific*>(unit->GetSpecific());
    if (!companion)
        return;
    const CGameSettings& settings = GetGameSettings();
    companion->SetGlowLight({settings.HeroLightR, settings.HeroLightG, settings.HeroLightB}, settings.HeroLightRadius,
                            false);
}

// ---- Hits ---------------------------------------------------------------------

void CUnitClientSpecific::OnPartHealthChanged(int32_t part, float change, uint8_t report) {
    // The report byte serves as the hit flags, so its bit 0x08 keeps the hit silent and bloodless.
    OnHit(part, change, report);
}

void CUnitClientSpecific::OnHit(int32_t bodyPart, float damage, uint32_t hitFlags) {
    // Written as a negated comparison so that a damage that is not a number is turned away too,
    // along with healing and negligible damage.
    if (!unit || (hitFlags & 0x08u) || !(damage > 0.0001f))
        return;
    // The server names six body parts; anything else is damage in the packet.
    if (bodyPart < 0 || bodyPart >= kBodyParts)
        return;
    // One row per body part: the prefix of the figure that bleeds, the armour slots that may cover
    // the part in the order they are tried, with -1 ending the list, and the part number the blood
    // spray is carried by.
    struct SPartRow {
        const char* figure;
        std::array<int32_t, 3> slots;
        int32_t carrierPart;
    };
    static constexpr std::array<SPartRow, kBodyParts> kRows = {{
        {"hd", {0, -1, -1}, 1},
        {"bd", {1, 3, -1}, 7},
        {"lh2", {1, 3, 6}, 3},
        {"rh2", {1, 3, 6}, 4},
        {"ll2", {2, 4, 5}, 5},
        {"rl2", {2, 4, 5}, 6},
    }};
    const SPartRow& row = kRows[static_cast<size_t>(bodyPart)];
    const SUnitModel* model = Model();

    // Names the folder of the hit sound. A unit that is not a hero uses its model's material as it
    // stands; a hero's goes through the armour and the mapping below.
    std::string material = model ? model->hitMaterial : std::string();
    if (IsHeroUnit()) {
        for (int32_t slot : row.slots) {
            if (slot < 0)
                break;
            const int32_t armourKey = armour[static_cast<size_t>(slot)];
            // An empty slot, or a key whose armour is unknown, passes the question on to the next
            // slot. The key's upper half is the armour and the lower half the material: 0x00050002
            // is armour 5 in material 2.
            if (armourKey == -1 ||
                !GetItemDatabase().GetArmor(static_cast<int32_t>(static_cast<uint32_t>(armourKey) >> 16)))
                continue;
            const SItemMaterial* m = GetItemDatabase().GetMaterial(static_cast<int32_t>(armourKey & 0xFFFF));
            material = m ? m->name : std::string();
            break;
        }
        // Heroes' hits sound in three ways: hard materials become stone, Metal keeps its name, and
        // everything else, including no material at all, becomes leather.
        if (material == "Crystal" || material == "Bone" || material == "Stone")
            material = "stone";
        else if (material != "Metal")
            material = "leather";
    }

    int32_t weaponClass = unit->stats.GetLastHitKind();
    // Up to 15 the value is a weapon class itself. Above that it names the attacker's prototype
    // plus 16, so 20 is prototype 4, and its natural class decides; an unknown prototype becomes
    // 7, which has no sound.
    if (weaponClass > 15) {
        const SUnitPrototype* attacker = GetUnitDatabase().GetPrototype(weaponClass - 16);
        weaponClass = attacker ? attacker->naturalAttackClass : 7;
    }
    const char* pattern = nullptr;
    switch (weaponClass) {
    case 0:
    case 1:
    case 13:
        pattern = "weapons\\slash\\%s\\1.wav";
        break;
    case 4:
    case 11:
        pattern = "weapons\\crash\\%s\\1.wav";
        break;
    case 9:
        pattern = "weapons\\hands1\\%s\\1.wav";
        break;
    case 12:
        pattern = "weapons\\hands4\\%s\\1.wav";
        break;
    case 14:
        pattern = "weapons\\hands6\\%s\\1.wav";
        break;
    case 15:
        pattern = "weapons\\hands7\\%s\\1.wav";
        break;
    // These two classes are silent on a hit, but the blood below still follows.
    case 7:
    case 8:
        break;
    default:
        // The remaining classes below 16 sound like a piercing weapon; an attacker class of 16 or
        // more leaves the pattern null.
        if (weaponClass < 16)
            pattern = "weapons\\pierce\\%s\\1.wav";
        break;
    }
    if (pattern)
        Play3D(Printf(pattern, material.c_str(), 0), kActionPriority);

    const CFigure* figure = unit->FindFigureByPrefix(row.figure);
    const int32_t blood = model ? model->bloodKind : 0;
    // The sound has already been started, so a hit on a unit without blood, or with figures not
    // yet loaded, is heard but leaves no trace.
    if (!figure || !(unit->flags & CObject3D::FlagFiguresLoaded) || blood < 1 || blood > 8)
        return;
    SprayBlood(*unit, *figure, blood, damage, row.carrierPart);
    // Kinds 5 to 8 spray in the air but leave nothing on the ground.
    if (blood > 4)
        return;
    const CVector3 half = CVector3{unit->bounds.boxMax.x, unit->bounds.boxMax.y, 0.0f};
    const float r = std::max(1.0f, std::min(half.x, half.y));
    // A hundred steps per unit of radius, each 0.02 wide, scatter the print from -r to just under
    // r. With r = 1 the picks 0 to 99 give offsets of -1 to 0.98.
    const int32_t n = static_cast<int32_t>(std::nearbyint(r * 100.0f));
    CVector3 at;
    unit->GetFigurePosition(at, figure);
    SBloodprint print;
    print.position = at;
    print.position.x += static_cast<float>(RandomIndex(n)) * 0.02f - r;
    print.position.y += static_cast<float>(RandomIndex(n)) * 0.02f - r;
    print.startSize = (figure->bounds.boxMax.x + figure->bounds.boxMax.y) * 0.5f * 0.3f;
    print.finalSize = 3.0f * print.startSize;
    // The low half picks one of two pictures and the upper half is the blood kind counted from 0:
    // kind 3 gives 0x20000 or 0x20001.
    print.textureCode = static_cast<uint32_t>(RandomIndex(2)) | (static_cast<uint32_t>(blood - 1) << 16);
    print.tag = 1;
    if (bloodprintSink)
        bloodprintSink(print);
    else
        LeaveWorldBloodprint(print);
}

void CUnitClientSpecific::OnSpellHit() {
    if (!unit)
        return;
    auto* world = dynamic_cast<CWorldClient*>(unit->GetWorld());
    // The flash is made in the unit's own client world, or in the program's when the unit is in
    // none. Without a particle manager the highlight below still shows.
    if (CParticleManager* particles = (world ? *world : GetWorldClient()).GetParticles()) {
        const SUnitPrototype* prototype = Prototype();
        if (CParticle* flash = particles->CreateParticle(kSpellHitEffect)) {
            flash->Scale(prototype && prototype->size > 0.0f ? prototype->size : 1.0f);
            flash->paramD = 10.0f;
            // The same part number that OnHit uses for the body, "bd".
            flash->carrierPart = 7;
            flash->SetCarrier(unit);
        }
    }
    // Set only when no flash is running, since the highlight is already on during one.
    if (CObject3DClientSpecific* look = Companion3D(); look && blinkTicks <= 0)
        look->SetHighlighted(true);
    // Segment counts this down and takes the highlight off at 0. A second hit brings the rest back
    // up to 4 ticks and does not add to it.
    blinkTicks = std::max(blinkTicks, 4);
}

void CUnitClientSpecific::OnDeath() {
    if (!unit)
        return;
    // A dead unit no longer lights its surroundings, whatever its blood kind, so this comes before
    // the test below.
    if (auto* companion = dynamic_cast<CMapObjectClientSpecific*>(unit->GetSpecific()))
        companion->DisableGlowLight();
    const SUnitModel* model = Model();
    const int32_t blood = model ? model->bloodKind : 0;
    // As with the prints of OnHit, only kinds 1 to 4 leave blood on the ground.
    if (blood < 1 || blood > 4)
        return;
    SBloodprint print;
    if (const CFigure* body = unit->FindFigureByPrefix("bd")) {
        unit->GetFigurePosition(print.position, body);
        print.startSize = (body->bounds.boxMax.x + body->bounds.boxMax.y) * 0.5f;
    } else {
        // A unit without a body figure leaves its pool at its own position, sized by the smaller
        // side of its bounds so that it does not spread past a narrow unit.
        print.position = unit->localPosition;
        print.startSize = 0.75f * std::min(unit->bounds.boxMax.x, unit->bounds.boxMax.y);
    }
    print.finalSize = 3.0f * print.startSize;
    // Pools use pictures 2 and 3, where the prints of OnHit use 0 and 1: kind 2 gives 0x10002 or
    // 0x10003.
    print.textureCode = static_cast<uint32_t>(RandomIndex(2) + 2) | (static_cast<uint32_t>(blood - 1) << 16);
    // A pool under a body colours the footprints of those who step into it.
    print.tag = 0;
    if (bloodprintSink)
        bloodprintSink(print);
    else
        LeaveWorldBloodprint(print);
}

// ---- Voices -------------------------------------------------------------------

void CUnitClientSpecific::SetTalking(bool talking) {
    if (!unit)
        return;
    if (talking)
        unit->flags |= kFlagTalking;
    else
        unit->flags &= ~kFlagTalking;
}

void CUnitClientSpecific::QueueVoice(const SVoice& voice, int32_t voiceKind) {
    // Tells which queued kinds a new voice makes pointless: a new kind 17, for example, throws out
    // waiting voices of kinds 5 and 6. Kinds not listed replace nothing.
    auto supersedes = [voiceKind](int32_t queued) {
        switch (voiceKind) {
        case 13:
            return queued == 9;
        case 14:
            return queued == 1;
        case 15:
        case 16:
        case 19:
            return queued == 3;
        case 17:
            return queued == 5 || queued == 6;
        default:
            return false;
        }
    };
    for (auto it = voices.begin(); it != voices.end();) {
        // A delay of 0 or less means that the record had its turn; those still waiting count down
        // from 3.
        const bool played = it->delay <= 0;
        if (supersedes(it->kind) || (played && HasEnded(it->sound))) {
            // Only a record that had its turn can have set the talking flag, so one removed while
            // waiting leaves it alone.
            if (it->talks && played)
                SetTalking(false);
            it = voices.erase(it);
        } else {
            ++it;
        }
    }
    // These kinds may wait behind other voices. Any other kind is dropped if the queue still holds
    // something after the clean-up above.
    const bool urgent = (voiceKind >= 29 && voiceKind <= 31) || (voiceKind >= 35 && voiceKind <= 38) || voiceKind == 42;
    if (!urgent && !voices.empty())
        return;
    SVoiceRecord record;
    record.voice = voice;
    record.kind = voiceKind;
    // The wait that Segment counts down once the record reaches the front; a voice that finds the
    // queue empty skips it.
    record.delay = 3;
    record.talks = voiceKind == 43;
    if (voices.empty()) {
        // Marks the record as already started: the next Segment takes it to -1 and from then on
        // just waits for the sound to end.
        record.delay = 0;
        if (record.talks)
            SetTalking(true);
        if (voiceKind == 2 || voiceKind == 28) {
            if (HasEnded(attackSound)) {
                PlayVoice(record);
                attackSound = record.sound;
            }
        } else {
            PlayVoice(record);
        }
    }
    // Pushed after playing, because the sound handle is written into the record and the record is
    // moved away here.
    voices.push_back(std::move(record));
}

void CUnitClientSpecific::PlayVoice(SVoiceRecord& record) {
    // Twenty ticks are 1100 ms. The difference below is unsigned, so it stays right even when the
    // count wraps round.
    const uint32_t now = static_cast<uint32_t>(segmentTicks) * kTickMilliseconds;
    // The same voice is not repeated within the set time. The time runs from the last playing, not
    // from the last request, so frequent requests cannot put the next one off for ever.
    if (hasLastVoice && lastVoice == record.voice && now - lastVoiceTime < kVoiceRepeatMilliseconds)
        return;
    SSoundParams params;
    params.sampleName = record.voice.soundName;
    params.priority = kVoicePriority;
    params.voice = true;
    record.sound = Sounds().PlaySound(params);
    lastVoice = record.voice;
    lastVoiceTime = now;
    hasLastVoice = true;
}

void CUnitClientSpecific::StopVoices() {
    // The sounds must be stopped before the queue is cleared, because the records hold the handles
    // needed for it.
    for (SVoiceRecord& record : voices)
        record.sound = Sounds().StopSound(record.sound);
    voices.clear();
    SetTalking(false);
}

// ---- Equipment slots ----------------------------------------------------------

void CUnitClientSpecific::SetEquipmentIds(const int32_t* armorIds, const int32_t* weaponIds) {
    // Both arrays are read to their full slot count, so they must be that long; a null pointer
    // empties the slots instead.
    SetArmour(armorIds, kArmourSlots);
    SetWeapons(weaponIds, kWeaponSlots);
}

void CUnitClientSpecific::SetArmour(const int32_t* keys, int32_t count) {
    // Worn pieces are taken off one by one through RemoveArmour before the slots are cleared, not
    // simply overwritten.
    for (int32_t slot = 0; slot < kArmourSlots; ++slot)
        if (armour[static_cast<size_t>(slot)] != -1)
            RemoveArmour(armour[static_cast<size_t>(slot)]);
    armour.fill(-1);
    // Armour goes through AddArmour and is not written by position here, unlike the weapons in
    // SetWeapons. Keys beyond the slot count are ignored.
    for (int32_t i = 0; keys && i < std::min(count, kArmourSlots); ++i)
        AddArmour(keys[i]);
}

void CUnitClientSpecific::SetWeapons(const int32_t* keys, int32_t count) {
    weapons.fill(-1);
    // Position matters: the unit's weaponSlot indexes this array, so key i must land in slot i.
    // Slots beyond the count stay empty.
    for (int32_t i = 0; keys && i < std::min(count, kWeaponSlots); ++i)
        weapons[static_cast<size_t>(i)] = keys[i];
}

int CUnitClientSpecific::AddWeapon(int32_t itemKey) {
    const uint32_t bits = static_cast<uint32_t>(itemKey);
    // A key with 0xFFFF in either half is refused: 0x0012FFFF and 0xFFFF0003 fail, 0x00120003
    // passes. This also keeps -1, the mark of an empty slot, from being stored as a weapon.
    if (itemKey == -1 || bits >= 0xFFFF0000u || (bits & 0xFFFFu) == 0xFFFFu)
        return 0;
    for (int32_t& slot : weapons) {
        // The first empty slot is taken. The same key may be added twice and then fills two slots;
        // with no slot free, 0 is returned.
        if (slot == -1) {
            slot = itemKey;
            return 1;
        }
    }
    return 0;
}

void CUnitClientSpecific::RemoveWeapon(int32_t itemKey) {
    // Clears each slot that holds the key. The other weapons are not moved up, so weaponSlot still
    // points at the same one.
    for (int32_t& slot : weapons)
        if (slot == itemKey)
            slot = -1;
}

bool CUnitClientSpecific::HasLayer1Armor() const {
    // Layer 1 is the armour from slot 3 onwards, and one worn piece is enough.
    return std::any_of(armour.begin() + 3, armour.end(), [](int32_t worn) { return worn != -1; });
}

bool CUnitClientSpecific::HasLayer2Armor() const {
    // Layer 2 is slots 0 to 2, so with HasLayer1Armor each slot belongs to exactly one layer.
    return std::any_of(armour.begin(), armour.begin() + 3, [](int32_t worn) { return worn != -1; });
}

// Writes the point only on success; when this returns false the caller's value is as it was.
bool CUnitClientSpecific::GetWeaponPoint(CVector3& point) const {
    CAnimationSystem2* animation = unit ? unit->GetAnimationSystem() : nullptr;
    if (!animation)
        return false;
    // The node the weapon in hand names, else the hand's own weapon node.
    std::string nodeName;
    const int32_t slot = unit->weaponSlot;
    const int32_t weaponKey = slot >= 0 && slot < kWeaponSlots ? weapons[static_cast<size_t>(slot)] : -1;
    // With an empty hand the name lookup is skipped; a weapon that gives no name falls back to the
    // same node.
    if (weaponKey == -1 || !GetWeaponBaseName(static_cast<int32_t>(static_cast<uint32_t>(weaponKey) >> 16), nodeName))
        nodeName = "baserh3";
    const CAnimationNode* node = animation->FindNode(nodeName);
    if (!node)
        return false;
    point = node->worldPosition;
    return true;
}

void CUnitClientSpecific::SetMouthMoving(bool moving) {
    // Switches the mouth step in Segment on or off. The tick count is left as it was, so the first
    // change comes when that count runs out.
    mouthMoving = moving ? 1 : 0;
    // Speech that stops shows the closed mouth at once, whatever was shown.
    if (!moving)
        CloseMouth(true);
}
