// Which step of which spell kind runs, and the kinds that do not strike:
// the firework, clairvoyance, possession, the vision fog, healing, the link,
// teleport, charm and the kinds that only leave their effect record on the
// target. The striking kinds are in SpellVisual_Strikes.cpp.

#include "items/SpellVisual.h"

#include "ai/AIMap.h"
#include "items/EffectParticle.h"
#include "items/EffectShowVisibility.h"
#include "items/EffectWall.h"
#include "rules/UnitServer.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <cmath>
#include <vector>

namespace {

// A rising light is let go once the timer has run this far below 0.
constexpr int32_t kRisingLightEnd = -80;
// The firework draws attention from 50 up to 300 while it burns.
constexpr float kFireworkAttentionSpan = 250.0f;
constexpr float kFireworkAttentionBase = 50.0f;
constexpr int32_t kFireworkSounds = 5;
// Units this far beyond a revealed or lit area wake up.
constexpr float kWakeMargin = 5.0f;
constexpr float kPossessionWakeMargin = 20.0f;
// The clairvoyance ring closes again when the timer was this.
constexpr int32_t kClairvoyanceClosing = 11;
constexpr int32_t kHealingTicks = 30;
// A teleport shimmers this long before the caster moves.
constexpr int32_t kTeleportLeadIn = 30;
constexpr float kTeleportRingDepth = 0.2f;
// The flag word bit of a unit a player sees through.
constexpr uint32_t kPossessedFlag = 0x2000000;
// Acknowledgements to the caster's player.
constexpr int32_t kAckTeleportImpossible = 16;
constexpr int32_t kAckLinkImpossible = 24;
constexpr int32_t kAckLinkBroken = 25;
constexpr int32_t kAckCharmFailed = 26;
// Taming goes through three steps; a charm that has tried more without
// winning the unit over stops there (a caster without a player never does).
constexpr int32_t kCharmStepLimit = 4;
// Spell effect records carry the grade of the cast on this scale.
constexpr float kGradeScale = 16.0f;

// Gives null both for no unit and for a unit whose specific part is not a CUnitServer, so callers
// test the result once and need no separate check of the unit.
CUnitServer* ServerHalfOf(CUnit* unit) {
    return unit ? dynamic_cast<CUnitServer*>(unit->GetUnitSpecific()) : nullptr;
}

// Null when there is no unit, and also when the unit belongs to no player; callers must expect the
// second case for a living caster.
CPlayerServer* PlayerLinkOf(CUnit* unit) {
    CPlayer* player = unit ? unit->GetPlayer() : nullptr;
    return player ? player->GetServerEnd() : nullptr;
}

// Does nothing for a null unit or one without a server half, so failure paths may pass a caster
// that is already gone.
void SendAck(CUnit* unit, int32_t code) {
    if (CUnitServer* half = ServerHalfOf(unit))
        half->SendAck(code);
}

// False for null: a missing object does not count as dead, and callers that care about absence
// test for it themselves.
bool IsDeadObject(CMapObject* object) {
    return object && object->IsDead() != 0;
}

} // namespace

// ---- Which step runs --------------------------------------------------------------------------

void CSpellVisual::Start(int32_t kind) {
    // A start step in this file leaves the state at StateEnd, with the timer set, or at
    // StateFinish. None goes through StateUpdate.
    switch (kind) {
    case 0:
    case 2:
    case 40:
        StartMissile(kind);
        break;
    case 1:
    case 41:
        StartLightning(kind);
        break;
    case 3:
        StartFireBall();
        break;
    case 4:
        StartInvokeLight();
        break;
    case 5:
        StartAcidColumn();
        break;
    case 6:
        StartFireWall();
        break;
    case 7:
        StartLightWall();
        break;
    case 8:
        StartPoison();
        break;
    case 18:
        StartFirework();
        break;
    case 20:
        StartClairvoyance();
        break;
    case 21:
        StartPossession();
        break;
    case 23:
        StartVisionFog();
        break;
    case 24:
        StartHealing();
        break;
    case 27:
        StartLink();
        break;
    case 28:
        StartTeleport();
        break;
    case 36:
        StartCharm();
        break;
    case 39:
        StartLastingArea();
        break;
    // These kinds do all their work in the start step and finish there, which is why End has no
    // case for them.
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 19:
    case 25:
    case 26:
    case 29:
    case 30:
    case 31:
    case 32:
    case 33:
    case 34:
    case 37:
    case 38:
        StartEffectRecord();
        break;
    default:
        // 22, 35 and kinds beyond the table.
        Finish();
        break;
    }
}

void CSpellVisual::Update(int32_t kind) {
    switch (kind) {
    case 0:
    case 2:
    case 40:
        UpdateMissile(kind);
        break;
    case 3:
        UpdateFireBall();
        break;
    default:
        // No other kind flies; a record that says otherwise ends.
        Finish();
        break;
    }
}

void CSpellVisual::End(int32_t kind) {
    switch (kind) {
    case 0:
    case 2:
    case 3:
    // Healing has done its work by now; it shares the plain countdown so that its light stays held
    // until the timer runs out.
    case 24:
    case 40:
        Linger();
        break;
    case 1:
    case 41:
        EndLightning();
        break;
    case 4:
        EndInvokeLight();
        break;
    case 5:
        EndAcidColumn();
        break;
    case 6:
        EndFireWall();
        break;
    case 7:
        EndLightWall();
        break;
    case 8:
        EndPoison();
        break;
    case 18:
        EndFirework();
        break;
    case 20:
        EndClairvoyance();
        break;
    case 21:
        EndPossession();
        break;
    case 23:
        EndVisionFog();
        break;
    case 27:
        EndLink();
        break;
    case 28:
        EndTeleport();
        break;
    case 39:
        EndLastingArea();
        break;
    default:
        Finish();
        break;
    }
}

// ---- Kind 18: the firework --------------------------------------------------------------------

void CSpellVisual::StartFirework() {
    // Kept in P below, because EndFirework centres its visible area, its search for units and its
    // closing sound on P.
    const CVector3 ground = GetGroundPointAboveTarget();
    CreateParticle(true, 8201, ground, GetSizeFactor(), 1.0f);
    CreateLight(ground, GetLightColour(), GetLightRadius(), {});
    CreateSoundSequence(ground, {}, {}, "magic\\Firework\\%i.wav", kFireworkSounds);
    point = ground;
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndFirework() {
    // Counting down before the test gives a duration of D exactly D burning steps, with the timer
    // at D - 1 down to 0. A duration of 0 goes straight to the ending.
    --timer;
    if (timer >= 0) {
        const float radius = GetRadius();
        world->UpdateVisibleArea(point, radius + kWakeMargin);
        // The level falls as the timer runs down: with a duration of 100 the first step gives 99 /
        // 100 * 250 + 50 = 297.5, cut to 297, and the last gives 50. The division is sound because
        // a timer started from the duration can be 0 or more here only if the duration was at
        // least 1.
        const auto level = static_cast<int32_t>(static_cast<float>(timer) / static_cast<float>(GetDuration()) *
                                                    kFireworkAttentionSpan +
                                                kFireworkAttentionBase);
        std::vector<CMapObject*> around;
        world->GetObjectGrid().FindInRadius(point, around, radius);
        for (CMapObject* object : around)
            if (CUnitServer* half = ServerHalfOf(ToUnit(object)))
                half->ai.perception.SetAttention(point, level, -1);
        return;
    }
    // Met on one step only, so the closing sound plays once. The visual then lives on for 80 more
    // steps, until the timer reaches -81, to keep its light held while that rises.
    if (timer == -1) {
        CreateSound(false, "magic\\Firework\\end.wav", point);
        RemoveMainEffect();
        // This drops the burning sounds. The closing sound just made is a one-shot, which is not
        // held, so it is not cut off here.
        RemoveSoundEffect();
        if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
            light->SetVelocity(GetRisingVelocity());
    }
    if (timer < kRisingLightEnd)
        Finish();
}

// ---- Kind 20: clairvoyance --------------------------------------------------------------------

void CSpellVisual::StartClairvoyance() {
    point = GetGroundPointAboveTarget();
    // The ring lies at the target point itself, while P, one above the terrain, serves the light,
    // the sounds and the search.
    CreateParticle(false, 8216, targetPoint, GetRadius(), 1.0f);
    CreateLight(point, GetLightColour(), GetRadius(), {});
    CreateSound(false, "magic\\Clairvoyence\\start.wav", point);
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndClairvoyance() {
    const float radius = GetRadius();
    if (CUnit* seer = GetCasterUnit()) {
        // A caster without a player has nobody to reveal objects to, but the area around P is
        // still updated for it.
        if (CPlayerServer* link = PlayerLinkOf(seer)) {
            std::vector<CMapObject*> around;
            world->GetObjectGrid().FindInRadius(point, around, radius);
            for (CMapObject* object : around)
                link->revealedGroup.Add(object);
        }
        world->UpdateVisibleArea(point, radius + kWakeMargin);
    }
    // The old value decides on the closing ring and the new one on the end. From a duration of 100
    // the ring closes on the step that takes the timer from 11 to 10, and the visual finishes 11
    // steps later, at -1. A duration below 11 ends without the closing ring.
    const int32_t was = timer--;
    if (was == kClairvoyanceClosing) {
        CreateParticle(false, 8216, targetPoint, -radius, 1.0f);
        CreateSound(false, "magic\\Clairvoyence\\end.wav", point);
    }
    // The loss of the caster ends the spell early, and then without the closing ring or sound
    // unless they were already made.
    if (timer < 0 || !caster)
        Finish();
}

// ---- Kind 21: possession ----------------------------------------------------------------------

void CSpellVisual::StartPossession() {
    CMapObject* possessed = GetTarget();
    if (!possessed) {
        Finish();
        return;
    }
    CreateSound(false, "magic\\Possession\\start.wav", possessed->GetEffectPoint());
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndPossession() {
    CUnit* possessor = GetCasterUnit();
    CPlayerServer* link = PlayerLinkOf(possessor);
    CUnit* possessed = GetTargetUnit();
    // The start step checks just the target, so a caster without a player gets the start sound and
    // is turned away here on the first step.
    if (!link || !possessed) {
        Finish();
        return;
    }
    // The player is shown the possessed unit itself and then what that unit perceives, living and
    // dead. This is done on every step, so the view follows what the unit sees now.
    link->revealedGroup.Add(possessed);
    if (CUnitServer* half = ServerHalfOf(possessed)) {
        link->revealedGroup.AddList(half->ai.perception.GetSeen());
        link->revealedGroup.AddList(half->ai.perception.GetCorpses());
    }
    link->borrowedViewKey = possessed->GetKey();
    possessed->flags |= kPossessedFlag;
    const CUnitServer* half = ServerHalfOf(possessed);
    // Without a server half the sight counts as 0 and the margin of 20 remains; a sight of 30
    // gives a radius of 2 * 30 + 20 = 80.
    const float sight = half ? half->GetAwarenessRadius() : 0.0f;
    world->UpdateVisibleArea(possessed->localPosition, 2.0f * sight + kPossessionWakeMargin);
    if (--timer < 0)
        Finish();
}

// ---- Kind 23: the vision fog ------------------------------------------------------------------

void CSpellVisual::StartVisionFog() {
    CMapObject* from = GetCaster();
    CMapObject* seen = GetTarget();
    if (!from || !seen) {
        Finish();
        return;
    }
    // When the effect cannot be made the spell goes on without it: the sound and the timer do not
    // depend on the fog.
    if (auto* fog = dynamic_cast<CEffectShowVisibility*>(
            MakeEffect(static_cast<int32_t>(EClassId::EffectShowVisibility)))) {
        // Position and unit keys are set before the fog enters the update map, so it is complete
        // when the world first handles it.
        fog->SetPosition({});
        fog->SetUnits(from->GetKey(), seen->GetKey());
        Enter(fog);
        SetMainEffect(fog);
    }
    CreateSound(false, "magic\\VisionFog\\start.wav", seen->GetEffectPoint());
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndVisionFog() {
    const int32_t was = timer--;
    // The old value is tested, so a duration of 0 still lasts one full step and ends on the
    // second. Loss or death of the target ends the fog at once; the caster is not looked at here.
    if (was < 0 || !target || IsDeadObject(GetTarget()))
        Finish();
}

// ---- Kind 24: healing -------------------------------------------------------------------------

void CSpellVisual::StartHealing() {
    CUnit* patient = GetTargetUnit();
    if (!patient) {
        Finish();
        return;
    }
    if (CUnitServer* half = ServerHalfOf(patient))
        half->TakeHeal(GetPower());
    // Carried by the patient, and not made the main effect, so the visual does not hold it.
    CreateParticle(false, 8198, {}, GetSizeFactor(), 1.0f, {}, patient);
    // A heal cast on its own by a carried item makes no show at a unit it cannot help.
    const bool quiet = (castFlag & 0xFF) != 0 && patient->vitals.health == patient->vitals.maxHealth;
    if (!quiet) {
        CreateSound(false, "magic\\Healing\\start.wav", patient->localPosition);
        // The light gets its rising velocity at once, unlike the firework's, since healing has no
        // lasting phase to wait for.
        CreateLight(targetPoint, GetLightColour(), -GetLightRadius(), GetRisingVelocity());
    }
    timer = kHealingTicks;
    state = StateEnd;
}

// ---- Kind 27: the link ------------------------------------------------------------------------

void CSpellVisual::StartLink() {
    CUnit* from = GetCasterUnit();
    CUnit* to = GetTargetUnit();
    // The null tests must stay first, as the rest calls into both units. A unit cannot be linked
    // to itself.
    if (!from || !to || from->IsOutOfAction() || to->IsOutOfAction() || to->IsDead() || from == to) {
        SendAck(from, kAckLinkImpossible);
        Finish();
        return;
    }
    const CVector3 launch = from->GetEffectPoint();
    // P keeps the launch point so that EndLink can place its closing sound even when the caster no
    // longer exists.
    point = launch;
    // The wall's vector runs from the caster's effect point to the target's, as they stand at the
    // cast; EndLink does not set it again.
    if (auto* wall = dynamic_cast<CEffectWall*>(CreateParticle(true, kLinkParticle, launch, 1.0f, 1.0f)))
        wall->SetWallVector(CVector3::Subtract(to->GetEffectPoint(), launch));
    // The count of -1 makes the second name a single file, not a pattern to be numbered.
    CreateSoundSequence(launch, {}, "magic\\Link\\start.wav", "magic\\Link\\circle.wav", -1);
    timer = GetDuration();
    state = StateEnd;
}

void CSpellVisual::EndLink() {
    CUnit* from = GetCasterUnit();
    CUnit* to = GetTargetUnit();
    // Checked before the countdown, so a link that breaks on its last step still counts as broken
    // and is acknowledged; one that simply runs out sends no acknowledgement.
    const bool broken = !from || !to || from->IsOutOfAction() || to->IsOutOfAction() || from->IsDead() || to->IsDead();
    if (broken) {
        CreateSound(false, "magic\\Link\\end.wav", point);
        SendAck(from, kAckLinkBroken);
        Finish();
        return;
    }
    if (--timer < 0) {
        CreateSound(false, "magic\\Link\\end.wav", point);
        Finish();
    }
}

// ---- Kind 28: teleport ------------------------------------------------------------------------

void CSpellVisual::StartTeleport() {
    CMapObject* traveller = GetCaster();
    CVector3 from = traveller ? traveller->localPosition : point;
    // An object's z is taken as height above the terrain, whereas effects are placed at world
    // height: terrain at 12 and z of 0.5 put the ring at 12.5.
    from.z = world->GetTerrainHeight(from.x, from.y) + from.z;
    CreateParticle(true, 8217, from, 1.0f, 1.0f);
    targetPoint.z = world->GetTerrainHeight(targetPoint.x, targetPoint.y) - kTeleportRingDepth;
    CreateParticle(false, 8217, targetPoint, -1.0f, 1.0f);
    CreateSound(false, "magic\\Teleport\\start.wav", targetPoint);
    CreateLight(targetPoint, GetLightColour(), GetLightRadius(), {});
    const int32_t duration = GetDuration();
    // Leaves 30 steps before the timer reaches max(duration, 1), the value EndTeleport waits for.
    // A duration of 50 starts at 80 and one of 0 starts at 31. Change the two expressions
    // together, or the caster will not move at the right step.
    timer = duration < 1 ? kTeleportLeadIn + 1 : duration + kTeleportLeadIn;
    state = StateEnd;
}

void CSpellVisual::EndTeleport() {
    CMapObject* traveller = GetCaster();
    const int32_t was = timer--;
    // A caster that dies or disappears during the lead-in is not moved, and the spell ends.
    if (was < 0 || !traveller || IsDeadObject(traveller)) {
        Finish();
        return;
    }
    // An exact match, so the move is tried once: with a duration of 50, on the 30th step. The
    // steps after it just run the timer down.
    if (timer != std::max(GetDuration(), 1))
        return;
    // The start step put the ring's world height in T.z. The caster's own height above the terrain
    // replaces it before T is tested and used as an object position.
    targetPoint.z = traveller->localPosition.z;
    CUnit* unit = GetCasterUnit();
    // A refused place leaves the caster where it is. The state is not changed, so the effects stay
    // until the timer has run out.
    if (!world->GetAIMap().CanUnitStandAt(*traveller, targetPoint)) {
        SendAck(unit, kAckTeleportImpossible);
        return;
    }
    world->GetObjectGrid().Move(traveller, targetPoint);
    RemoveMainEffect();
    RemoveSoundEffect();
    // The move above works for any map object; the spell effect and the stop apply just to units.
    if (unit) {
        unit->AddSpellEffect(spell.effect);
        if (CUnitServer* half = ServerHalfOf(unit))
            half->Stop();
    }
    if (auto* light = dynamic_cast<CEffect*>(lightEffect.Get()))
        light->SetVelocity(GetRisingVelocity());
}

// ---- Kind 36: charm ---------------------------------------------------------------------------

void CSpellVisual::StartCharm() {
    // Set first so that each early return below also ends the visual; a charm is settled within
    // this one step.
    Finish();
    CUnit* charmed = GetTargetUnit();
    CUnit* charmer = GetCasterUnit();
    CUnitServer* half = ServerHalfOf(charmed);
    if (!charmed || !charmer || !half)
        return;
    // The rules give no unit a charm bonus: the spell's power alone charms.
    const float strength = GetPower();
    // Two units without a player do not count as the same side, so a caster without one cannot
    // satisfy this test.
    auto sameSide = [&] { return charmer->GetPlayer() && charmer->GetPlayer() == charmed->GetPlayer(); };
    bool resisted = false;
    // Stops as soon as the unit has changed sides or a step fails. A unit already on the caster's
    // side takes no step at all and still gets the sound. If four steps succeed without winning it
    // over, there is neither sound nor acknowledgement.
    for (int32_t step = 0; step < kCharmStepLimit && !sameSide(); ++step)
        if (!half->TameStep(charmer, strength)) {
            resisted = true;
            break;
        }
    if (sameSide())
        CreateSound(false, "magic\\Charm\\start.wav", charmed->localPosition);
    else if (resisted)
        SendAck(charmer, kAckCharmFailed);
}

// ---- Kinds that leave their record on the target ------------------------------------------------

void CSpellVisual::StartEffectRecord() {
    // Finishing comes first so that a missing target ends the visual as well.
    Finish();
    CMapObject* receiver = GetTarget();
    if (!receiver)
        return;
    // Changes are made to a copy, so the spell's own effect record keeps its values.
    SSpellEffect record = spell.effect;
    // The size factor lies between 0.8 and about 1.79, so the grade fits a byte: a spell at its
    // prototype's power gives 0.8 * 16 = 12.8, cut to 12, and one at 8 times that power or more
    // gives 28.
    record.intensity = static_cast<uint8_t>(static_cast<int32_t>(GetSizeFactor() * kGradeScale));
    // Just the low 8 bits of the cast flag are kept: 0x101 would be stored as 1.
    record.tag = static_cast<uint8_t>(castFlag);
    receiver->AddSpellEffect(record);
}
