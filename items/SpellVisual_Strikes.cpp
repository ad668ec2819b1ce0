// The spell kinds that strike: missiles (fire arrows, acid rays), bolts, the
// fireball, the acid column and the lasting areas (fire wall, light wall,
// poison cloud and the endless burning area of kind 39). Each start, update
// and end step here makes the kind's effects and deals its hits; the
// controller (SpellVisual.cpp) runs the states and lets the effects go.

#include "items/SpellVisual.h"

#include "items/EffectArrow.h"
#include "items/EffectLightning.h"
#include "items/EffectParticle.h"
#include "items/EffectWall.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

namespace {

// Ticks a missile may fly before the cast gives up on it.
constexpr int32_t kMissileFlightLimit = 150;
// Ticks the lights and sparks of a finished strike linger.
constexpr int32_t kLingerTicks = 35;
// A rising light is let go once the timer has run this far below 0.
constexpr int32_t kRisingLightEnd = -80;
constexpr int32_t kLightningTicks = 7;
constexpr int32_t kAcidColumnTicks = 30;
// The acid column strikes in its 15th end step, when the timer was this.
constexpr int32_t kAcidColumnStrike = 16;
// A fireball without flight speed flies this fast; a target nearer than the
// tiny distance is already reached.
constexpr float kFireBallSpeed = 5.0f;
constexpr float kFireBallAtItsPoint = 1e-5f;
// Turns a speed into a step per tick: 5 / 15 gives about 0.33 units a tick.
constexpr float kTicksPerSecondOfFlight = 15.0f;
// Stays below the int32_t maximum of 2147483647, because converting a larger float to an integer
// is undefined.
constexpr float kLongestFlight = 1e9f;
// A fireball whose flight is short plays only its launch sound.
constexpr float kShortFlight = 1.25f;
// The fireball's noise at its explosion, heard by the units around.
constexpr float kExplosionLoudness = 5.0f;
constexpr int32_t kExplosionDelay = 4;
// The bolt of the invoked light falls from this high, in two strokes.
constexpr float kInvokedBoltHeight = 30.0f;
// The bolt ends this far under the surface and starts 30 above that end, so with the surface at 10
// it runs from 37 down to 7.
constexpr float kInvokedBoltDepth = 3.0f;
constexpr float kInvokedLightRise = 5.0f;
constexpr float kInvokedBoltStrength = -7.0f;
// The timer starts at 7 and is tested before it drops, so the second stroke comes in the third end
// step.
constexpr int32_t kInvokedSecondStroke = 5;
constexpr float kInvokedSoundRadius = 1000.0f;
constexpr int32_t kLastingHitInterval = 4;

struct SMissileLooks {
    int32_t flightParticle;
    float flightScale;
    int32_t impactParticle;
    const char* folder;
};

// Kind 0 has no case of its own and takes the default looks; kind 40 differs from it only in the
// flight particle.
SMissileLooks GetMissileLooks(int32_t kind) {
    switch (kind) {
    case 2:
        return {8210, 0.4f, 8258, "magic\\Acidray\\"};
    case 40:
        return {8270, 1.0f, 8257, "magic\\Firearrow\\"};
    default:
        return {8209, 1.0f, 8257, "magic\\Firearrow\\"};
    }
}

constexpr float kImpactScale = 0.7f;
constexpr float kStrongLight = 1.5f;

} // namespace

// ---- Shared helpers ---------------------------------------------------------------------------

void CSpellVisual::Linger() {
    // The value before the decrement decides, so 0 still gets a step and Finish comes on the step
    // that finds -1. A timer set to 35 finishes in the 37th call.
    const int32_t was = timer--;
    if (was < 0)
        Finish();
}

// Only x and y come from the target, so a target high in the air still gives a point 1 above the
// terrain.
CVector3 CSpellVisual::GetGroundPointAboveTarget() const {
    return {targetPoint.x, targetPoint.y, world->GetTerrainHeight(targetPoint.x, targetPoint.y) + 1.0f};
}

// Gives the horizontal vector square to the line from launch point to target, as long as the
// radius. With the target 3 along x and 4 along y from the launch point and a radius of 10, the
// length is 5 and the result (-8, 6).
CVector3 CSpellVisual::GetCrossVector() const {
    CVector3 along = CVector3::Subtract(targetPoint, GetLaunchPoint());
    // With both points on one spot the length would be 0 and the division below meaningless. The x
    // axis then stands in as the direction, and the result lies along y.
    if (along.x == 0.0f && along.y == 0.0f)
        along.x = 1.0f;
    const float length = std::hypot(along.x, along.y);
    return CVector3::Scale({-along.y, along.x, 0.0f}, GetRadius() / length);
}

// ---- Kinds 0, 2 and 40: missiles -------------------------------------------------------------

void CSpellVisual::StartMissile(int32_t kind) {
    // Without a target unit the cast ends before any effect or sound is made.
    CUnit* aimedAt = GetTargetUnit();
    if (!aimedAt) {
        Finish();
        return;
    }
    const SMissileLooks looks = GetMissileLooks(kind);
    const std::string folder = looks.folder;
    timer = kMissileFlightLimit;
    CreateMissile(GetLaunchPoint(), aimedAt, looks.flightParticle, looks.flightScale * GetSizeFactor(),
                  folder + "circle.wav", GetLightColour(), GetLightRadius());
    CreateSound(false, folder + "start.wav", point);
    state = StateUpdate;
}

// Follows the missile until it reports a hit, then deals the hit and trades the flight's effects
// for those of the impact. If the flight limit runs out first, the cast ends without a hit.
void CSpellVisual::UpdateMissile(int32_t kind) {
    if (auto* missile = dynamic_cast<CEffectArrow*>(mainEffect.Get())) {
        point = missile->GetPosition();
        if (missile->HasHit() != 0) {
            CHitRecord record = BuildHitRecord();
            // The unit is looked up again because it may have gone during the flight. The impact
            // effects are made even then, but no hit is dealt.
            if (CUnit* aimedAt = GetTargetUnit())
                HitObject(record, aimedAt);
            RemoveMainEffect();
            RemoveSoundEffect();
            RemoveLightEffect();
            const SMissileLooks looks = GetMissileLooks(kind);
            const std::string folder = looks.folder;
            // The target may have moved since the cast, so the impact goes where it stands now; if
            // it is gone, the earlier target point serves.
            if (CMapObject* struck = GetTarget())
                targetPoint = struck->localPosition;
            CUnit* struckUnit = GetTargetUnit();
            const float height = struckUnit ? struckUnit->GetEyeHeight() : 0.0f;
            const CVector3 impact{targetPoint.x, targetPoint.y,
                                  world->GetTerrainHeight(targetPoint.x, targetPoint.y) + height};
            CreateParticle(false, looks.impactParticle, {}, kImpactScale * GetSizeFactor(), 1.0f, {}, GetTarget());
            CreateSound(false, folder + "end.wav", impact);
            CreateLight(impact, GetLightColour(), kStrongLight * GetLightRadius(),
                        CVector3::Scale(GetRisingVelocity(), kStrongLight));
            // Replaces what was left of the flight limit. Linger still runs in this same step, so
            // the first end step finds 34.
            timer = kLingerTicks;
            state = StateEnd;
        }
    }
    // Runs in flight as well as on the hit. In flight it is what enforces the limit, and it keeps
    // counting even when the main effect is not a missile.
    Linger();
}

// ---- Kinds 1 and 41: lightning ----------------------------------------------------------------

void CSpellVisual::StartLightning(int32_t kind) {
    // The bolt can strike any map object, but only a unit takes the hit further down.
    CMapObject* aimedAt = GetTarget();
    // A bolt needs something to strike.
    if (!aimedAt) {
        Finish();
        return;
    }
    CreateLightning(GetLaunchPoint(), aimedAt, GetCaster(), GetSizeFactor(), kind == 41 ? 1 : 0);
    CreateSound(false, "magic\\lightning\\start.wav", point);
    CreateLight(aimedAt->GetEffectPoint(), GetLightColour(), GetLightRadius(), {});
    CHitRecord record = BuildHitRecord();
    if (CUnit* unit = GetTargetUnit())
        HitObject(record, unit);
    timer = kLightningTicks;
    state = StateEnd;
}

// The timer runs through 0 into the negative range: at 0 the bolt and sound go and the light
// starts to rise, and at -81 the cast finishes.
void CSpellVisual::EndLightning() {
    if (timer == 0) {
        RemoveMainEffect();
        RemoveSoundEffect();
        if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
            light->SetVelocity(GetRisingVelocity());
    }
    if (timer < kRisingLightEnd)
        Finish();
    --timer;
}

// ---- Kind 3: the fireball ---------------------------------------------------------------------

void CSpellVisual::StartFireBall() {
    const float speed = spell.flightSpeed > 0.0f ? spell.flightSpeed : kFireBallSpeed;
    // Only the horizontal way counts, so a height difference neither lengthens the flight nor
    // gives the velocity a z part.
    const CVector3 way{targetPoint.x - point.x, targetPoint.y - point.y, 0.0f};
    const float distance = std::hypot(way.x, way.y);
    targetPoint.z = world->GetSurfaceHeight(targetPoint.x, targetPoint.y) + 1.0f;
    // Cast at its own point: there is no flight, and no way to aim one.
    if (!(distance >= kFireBallAtItsPoint)) {
        // Skips the update state altogether. As a negated test, the condition also catches a
        // distance that is not a number.
        ExplodeFireBall();
        return;
    }
    // Held to a count of ticks that fits, however slow the ball.
    const float flight = std::nearbyint(distance / speed * kTicksPerSecondOfFlight);
    // The 2 taken off makes up for the update steps that find 0 and -1. Flying 10 units at speed 5
    // takes 30 ticks, so the timer starts at 28 and the blast comes in the 30th update step.
    timer = static_cast<int32_t>(std::min(flight, kLongestFlight)) - 2;
    // The result is as long as the way flown per tick: 1/3 unit in that example, which covers the
    // 10 units in 30 ticks.
    const CVector3 velocity = CVector3::Scale(way, speed / kTicksPerSecondOfFlight / distance);
    const CVector3 launch = GetLaunchPoint();
    // The timer alone decides when the blast comes, so the flight runs its course even if no ball
    // is returned.
    if (CEffectParticle* ball = CreateParticle(true, 8192, launch, 0.3f * GetSizeFactor(), 1.0f, velocity)) {
        if (CMapObject* from = GetCaster())
            ball->launcherKey = from->GetKey();
        ball->SetTarget(targetPoint);
    }
    // True for flights under 1.25 seconds; at speed 5 that means a distance under 6.25.
    if (speed * kShortFlight > distance)
        CreateSound(false, "magic\\FireBall\\start.wav", point, velocity);
    else
        CreateSoundSequence(point, velocity, "magic\\Fireball\\start.wav", "magic\\Fireball\\circle.wav", -1);
    CreateLight(launch, GetLightColour(), GetLightRadius(), velocity);
    state = StateUpdate;
}

void CSpellVisual::UpdateFireBall() {
    const int32_t was = timer--;
    if (was < 0) {
        ExplodeFireBall();
        return;
    }
    // The ball goes one tick before the blast.
    if (timer < 0)
        RemoveMainEffect();
}

// Reached from the last update step, or straight from the start when there was no flight and so no
// ball to remove. It sets its own timer and state, so both ways end alike.
void CSpellVisual::ExplodeFireBall() {
    point = targetPoint;
    HitArea();
    RemoveMainEffect();
    RemoveSoundEffect();
    RemoveLightEffect();
    const float size = GetSizeFactor();
    // The larger factor wins, so a small area never shrinks the blast below the spell's size
    // factor.
    if (CEffectParticle* blast = CreateParticle(false, 8194, targetPoint, std::max(GetAreaFactor(), size), 1.0f))
        blast->SetParams(size, GetRadius());
    CreateSound(false, "magic\\fireball\\end.wav", targetPoint);
    CreateLight(targetPoint, GetLightColour(), kStrongLight * GetLightRadius(),
                CVector3::Scale(GetRisingVelocity(), kStrongLight));
    if (CUnit* from = GetCasterUnit())
        world->GetSoundWheel().HearSound(from, kExplosionLoudness, kExplosionDelay, &targetPoint);
    timer = kLingerTicks;
    state = StateEnd;
}

// ---- Kind 4: the invoked light ----------------------------------------------------------------

void CSpellVisual::StartInvokeLight() {
    targetPoint.z = world->GetSurfaceHeight(targetPoint.x, targetPoint.y) - kInvokedBoltDepth;
    // Copied before the target point is raised for the light, because the second stroke in
    // EndInvokeLight must end at this same low point.
    point = targetPoint;
    const float size = GetSizeFactor();
    CreateBolt({targetPoint.x, targetPoint.y, targetPoint.z + kInvokedBoltHeight}, point, kInvokedBoltStrength * size);
    CreateParticle(false, 8240, targetPoint, GetRadius(), size);
    CreateSound(false, "magic\\InvokeLight\\start.wav", point, {}, kInvokedSoundRadius, kInvokedSoundRadius);
    // With the surface at 10 this moves the target point from 7 to 12, putting the light 2 above
    // the surface.
    targetPoint.z += kInvokedLightRise;
    CreateLight(targetPoint, GetLightColour(), GetLightRadius(), GetRisingVelocity());
    HitArea();
    timer = kLightningTicks;
    state = StateEnd;
}

void CSpellVisual::EndInvokeLight() {
    // Each stroke lasts only until the next end step. The removal has to come before the second
    // stroke is made, or that bolt would vanish at once.
    RemoveMainEffect();
    if (timer == kInvokedSecondStroke)
        CreateBolt({point.x, point.y, point.z + kInvokedBoltHeight}, point, kInvokedBoltStrength);
    Linger();
}

// ---- Kind 5: the acid column ------------------------------------------------------------------

void CSpellVisual::StartAcidColumn() {
    point = targetPoint;
    CreateParticle(false, 8204, targetPoint, 1.0f, 1.0f);
    CreateSound(false, "magic\\Acidcolumn\\start.wav", targetPoint);
    CreateLight(targetPoint, GetLightColour(), GetLightRadius(), GetRisingVelocity());
    timer = kAcidColumnTicks;
    state = StateEnd;
}

void CSpellVisual::EndAcidColumn() {
    // The equality holds in a single step, so the area is hit once; it must be tested before
    // Linger lowers the timer.
    if (timer == kAcidColumnStrike)
        HitArea();
    Linger();
}

// ---- Kind 6: the fire wall ----------------------------------------------------------------------

void CSpellVisual::StartFireWall() {
    const float size = GetSizeFactor();
    const CVector3 cross = GetCrossVector();
    // The wall keeps the cross vector, and EndFireWall reads it back from there to know which line
    // to hit.
    if (auto* wall = dynamic_cast<CEffectWall*>(CreateParticle(true, kFireWallParticle, targetPoint, size, size)))
        wall->SetWallVector(cross);
    point = targetPoint;
    timer = GetDuration();
    state = StateEnd;
    const CVector3 ground = GetGroundPointAboveTarget();
    CreateLight(ground, GetLightColour(), GetRadius() + GetLightRadius(), {});
    CreateSoundSequence(ground, {}, "magic\\Firewall\\start.wav", "magic\\Firewall\\circle.wav", -1);
}

// One timer covers three stretches: down to 0 the wall burns and hits, at -1 it is taken down
// once, and from there to -81 only the light rises. A duration of 10 gives hits at 8, 4 and 0.
void CSpellVisual::EndFireWall() {
    if (timer >= 0) {
        if (timer % kLastingHitInterval == 0)
            if (auto* wall = dynamic_cast<CEffectWall*>(mainEffect.Get())) {
                HitLine(wall->wallVector);
                // Set after the hit, so the first hit goes out before this line adds the flag and
                // the later ones carry it.
                flags |= kFlagNoAttacker;
            }
        --timer;
        return;
    }
    if (timer == -1) {
        // Read before the sound is removed below, since its position goes with it; without a sound
        // the wall's own point serves.
        const CVector3 fading = soundEffect ? static_cast<CEffect*>(soundEffect.Get())->GetPosition() : point;
        SetFootprint(6, false);
        RemoveSoundEffect();
        RemoveMainEffect();
        CreateSound(false, "magic\\Firewall\\end.wav", fading);
        if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
            light->SetVelocity(GetRisingVelocity());
    }
    if (timer < kRisingLightEnd)
        Finish();
    --timer;
}

// ---- Kind 7: the light wall -------------------------------------------------------------------

void CSpellVisual::StartLightWall() {
    const CVector3 cross = GetCrossVector();
    CVector3 from = CVector3::Subtract(targetPoint, cross);
    CVector3 to = CVector3::Add(targetPoint, cross);
    // Each end takes the surface height at its own place, so the bolt slopes with the ground.
    // Measured flat, the ends lie twice the radius apart.
    from.z = world->GetSurfaceHeight(from.x, from.y) + 1.0f;
    to.z = world->GetSurfaceHeight(to.x, to.y) + 1.0f;
    CreateBolt(from, to, 0.0f);
    point = targetPoint;
    timer = GetDuration();
    state = StateEnd;
    const CVector3 ground = GetGroundPointAboveTarget();
    CreateLight(ground, GetLightColour(), GetRadius() + GetLightRadius(), {});
    CreateSoundSequence(ground, {}, {}, "magic\\Lightwall\\circle.wav", -1);
}

// Keeps the same timer stretches as EndFireWall, but the line to hit comes from the bolt's two
// ends. Without a bolt no hit is dealt, though the timer still runs down.
void CSpellVisual::EndLightWall() {
    if (timer >= 0) {
        if (timer % kLastingHitInterval == 0)
            if (auto* bolt = dynamic_cast<CEffectLightning*>(mainEffect.Get())) {
                HitLine(CVector3::Subtract(bolt->endPoint, bolt->startPoint));
                flags |= kFlagNoAttacker;
            }
        --timer;
        return;
    }
    if (timer == -1) {
        if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
            light->SetVelocity(GetRisingVelocity());
        SetFootprint(7, false);
        RemoveSoundEffect();
        RemoveMainEffect();
    }
    if (timer < kRisingLightEnd)
        Finish();
    --timer;
}

// ---- Kind 8: the poison cloud -----------------------------------------------------------------

void CSpellVisual::StartPoison() {
    const CVector3 ground = GetGroundPointAboveTarget();
    CreateParticle(true, 8199, ground, GetRadius(), GetSizeFactor());
    CreateSoundSequence(ground, {}, "magic\\poison\\start.wav", "magic\\poison\\circle.wav", -1);
    CreateLight(ground, GetLightColour(), GetRadius() + GetLightRadius(), {});
    point = ground;
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndPoison() {
    if (timer >= 0) {
        // Unlike the walls, the cloud needs no main effect to hit: the area is struck at every
        // multiple of 4, 0 included.
        if (timer % kLastingHitInterval == 0) {
            HitArea();
            flags |= kFlagNoAttacker;
        }
        --timer;
        return;
    }
    // Passed once, because the timer goes on falling afterwards while the light rises.
    if (timer == -1) {
        CreateSound(false, "magic\\poison\\end.wav", targetPoint);
        if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
            light->SetVelocity(GetRisingVelocity());
        SetFootprint(8, false);
        RemoveSoundEffect();
        RemoveMainEffect();
    }
    if (timer < kRisingLightEnd)
        Finish();
    --timer;
}

// ---- Kind 39: the burning area without end ----------------------------------------------------

void CSpellVisual::StartLastingArea() {
    point = GetGroundPointAboveTarget();
    timer = GetDuration();
    state = StateEnd;
}

// Counts up and never calls Finish, so the area does not end by its own timer.
void CSpellVisual::EndLastingArea() {
    const int32_t was = timer;
    // Wraps rather than overflowing after years of play.
    timer = static_cast<int32_t>(static_cast<uint32_t>(timer) + 1u);
    // The rhythm survives the wrap: 2147483647 leaves 3 when divided by 4, and the next value,
    // -2147483648, leaves 0.
    if (was % kLastingHitInterval == 0)
        HitArea();
}
