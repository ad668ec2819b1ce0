// Strike planning and hit delivery of the unit's server half: how far an
// action reaches, whether the line to the target is free, when the blow can
// start and land, which height group and body part an attack aims at, the hit
// record the target receives, and the spells cast at the hit moment or by
// weapons and armour themselves. Also the small weapon and spell queries of
// the AI. Nothing here ends an action: a plan that cannot be made answers
// false and the action engine decides what follows.

#include "rules/UnitServer.h"

#include "ai/AIMap.h"
#include "ai/AIParams.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "items/EffectArrowFigure.h"
#include "items/EffectManager.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/Spell.h"
#include "rules/Combat.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr float kPlayersReachMargin = 0.20000002f;
constexpr float kReachMargin = 0.6f;
constexpr float kFlyingTooHigh = 1.5f;
// A blow that lands with full power and a spoken spell are heard as twice the unit's noise.
constexpr float kBlowNoise = 2.0f;
constexpr float kCastNoise = 2.0f;
constexpr int32_t kDaylightSight = 0;
constexpr int32_t kHearing = 2;
// A cap on the steps a strike plan tries, for units whose turn rate is
// nearly zero (the plan would otherwise spin for ever).
constexpr int32_t kMaxPlanSteps = 4096;

// The body parts an attack at "any part" aims at, by a draw modulo 20.
constexpr int32_t kAnyPartTable[20] = {0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5};

float GroundLengthSquared(const CVector3& v) {
    return v.x * v.x + v.y * v.y;
}

CVector3 GroundOffset(const CVector3& from, const CVector3& to) {
    return {to.x - from.x, to.y - from.y, 0.0f};
}

// A bow's or crossbow's missile from the shooter's effect point to the
// target, carrying a copy of the record; false when none can be made (the
// hit then lands at once rather than being lost).
bool LaunchMissile(CWorldServer* world, CUnit& shooter, CMapObject& target, const CHitRecord& record) {
    CEffectManager* effects = world ? world->GetEffectManager() : nullptr;
    auto* missile = dynamic_cast<CEffectArrowFigure*>(
        effects ? effects->RegisterInstant(static_cast<ETypeID>(EClassId::EffectArrowFigure)) : nullptr);
    if (!missile)
        return false;
    missile->SetPosition(shooter.GetEffectPoint());
    missile->SetTarget(target.GetKey());
    missile->SetLaunched();
    missile->SetLauncher(shooter.GetKey());
    missile->SetHitRecord(record);
    world->AddToUpdate(missile);
    return true;
}

// On the server a unit's height is kept above the ground under it.
float HeightAboveGround(const CUnit& unit) {
    return unit.localPosition.z;
}

// A living unit of passability class 0 whose prototype height plus its height
// above the ground is out of reach of melee blows.
bool IsFlyingTooHigh(CUnit& target) {
    if (target.IsDead() || target.passClass != 0)
        return false;
    const SUnitPrototype* prototype = target.GetPrototype();
    const float size = prototype ? prototype->size : 0.0f;
    return size + HeightAboveGround(target) >= kFlyingTooHigh;
}

bool IsCast(const CUnitCommand& command) {
    return command.type == CommandCastAtPoint || command.type == CommandCastAtObject;
}

int16_t RoundToShort(float value) {
    return PackSaturatedI16(value);
}

// A roll of minimum + (draw modulo (range x 100 + 1)) hundredths; the minimum when the range is 0.
float RollDamage(float minimum, float range) {
    const auto steps = static_cast<int64_t>(std::nearbyint(range * 100.0f));
    if (!(range != 0.0f) || steps < 0)
        return minimum;
    const uint32_t draw = GetIsaacRandom().Next() % static_cast<uint32_t>(steps + 1);
    return minimum + static_cast<float>(draw) * 0.01f;
}

// A height drawn in steps of 0.01 inside [low, high]; false when the band is
// narrower than one step.
bool DrawHeight(float low, float high, float& out) {
    const auto width = static_cast<int64_t>((high - low) * 100.0f);
    if (!(high > low) || width <= 0)
        return false;
    out = low + static_cast<float>(GetIsaacRandom().Next() % static_cast<uint32_t>(width)) * 0.01f;
    return true;
}

} // namespace

// ---- Reach and the line of the strike -------------------------------------

float CUnitServer::ActionReach(const CUnitCommand& command) const {
    if (command.flag)
        return 0.2f;
    if (!unit)
        return 0.0f;
    CMapObject* target = AsMapObject(command.target.Get());
    CUnit* targetUnit = AsUnit(command.target.Get());
    switch (command.type) {
    case CommandCastAtPoint:
    case CommandCastAtObject: {
        if (!unit->HasPlayer() && stats.naturalAttackClass == 16)
            return stats.naturalValue;
        const CSpell* spell = GetSpellRecord(command.argument);
        return spell ? spell->range : 10.0f;
    }
    case CommandInteract:
        if (command.argument == InteractLoot)
            return unit->GetRadius() + 0.3f * (target ? target->GetRadius() : 0.0f);
        if (targetUnit)
            return unit->clearance + targetUnit->clearance + 0.6f;
        return (target ? target->GetRadius() : 0.0f) + unit->GetRadius() - 0.1f;
    default: {
        const float w = GetWeaponReach();
        if (targetUnit) {
            const float a = unit->HasPlayer() && targetUnit->HasPlayer() ? kPlayersReachMargin : kReachMargin;
            return unit->clearance + targetUnit->clearance + std::max(a, w);
        }
        return w + (target ? target->GetRadius() : 0.0f) + unit->GetRadius();
    }
    }
}

bool CUnitServer::TargetAllowsStrike(const CUnitCommand& command) const {
    if (command.type != CommandAttack && command.type != CommandInteract)
        return true;
    if (command.type == CommandAttack && HasRangedWeapon())
        return true;
    CUnit* target = AsUnit(command.target.Get());
    return !target || !IsFlyingTooHigh(*target);
}

bool CUnitServer::IsStrikeLineClear(const CUnitCommand& command, const CVector3& position, int32_t tick) {
    CBaseObject* target = command.target.Get();
    if (!unit || target == unit || command.flag)
        return true;
    const CVector3& here = unit->localPosition;

    // A creature does not strike at what lies beyond its senses.
    if (!unit->HasPlayer() && target) {
        const float r = std::max(stats.perception[kHearing], sightFactor * stats.perception[kDaylightSight]);
        if (GroundDistance(position, here) > r * 1.05f)
            return false;
    }

    // Short blows and interactions are stopped by anything standing in between.
    const bool shortAction = command.type == CommandInteract || (command.type == CommandAttack && !HasRangedWeapon());
    if (shortAction && ActionReach(command) < 3.0f) {
        const CVector3 d = GroundOffset(here, position);
        const float dd = GroundLengthSquared(d);
        if (dd > 0.0f) {
            const float length = std::sqrt(dd);
            // Filled and consumed here (the walk below starts no other
            // reach test); asked for every blow planned, so kept between calls.
            static std::vector<CMapObject*> nearby;
            ai.CollectNearObjects(nearby);
            for (CMapObject* object : nearby) {
                if (!object || object == target || object == unit || object->IsDead())
                    continue;
                // Only a walker is taken where its path leads: one held up in
                // the crowd would otherwise stay predicted inside the fight
                // and block every blow across it while it waits for them.
                CVector3 at;
                if (object->IsMoving())
                    object->GetPosition(at, tick);
                else
                    object->GetPosition(at);
                const CVector3 rel = GroundOffset(here, at);
                const float m = CVector3::Dot(rel, d) / dd;
                const float u = (d.x * rel.y - d.y * rel.x) / length;
                if (m > 0.1f && m < 0.9f && u > -0.3f && u < 0.3f)
                    return false;
            }
        }
    }

    if (IsCast(command) && (unit->flags & CUnit::FlagSilenced))
        return false;

    // The line of fire, for spells that ask for one and for blows at units.
    CUnit* targetUnit = AsUnit(target);
    if (IsCast(command)) {
        const CSpell* spell = GetSpellRecord(command.argument);
        if (!spell || !spell->NeedsFreeLine())
            return true;
    } else if (!targetUnit) {
        return true;
    }
    CWorldServer* world = GetServerWorld();
    if (!world)
        return true;
    // The map's rays run between heights over the zone's zero: a unit looks
    // from its eyes above the ground under it (its ground height holds its
    // own height where it follows a surface).
    const CVector3 from{here.x, here.y, unit->GetGroundHeight(here.x, here.y) + unit->GetEyeHeight()};
    CVector3 to{position.x, position.y, 0.0f};
    if (targetUnit)
        to.z = targetUnit->GetGroundHeight(position.x, position.y) + targetUnit->GetEyeHeight();
    else
        to.z = world->GetWalkHeight(position.x, position.y) + 1.0f;
    if (!IsCast(command) && GroundLengthSquared(GroundOffset(from, to)) < 10.0f)
        return true;
    return world->GetAIMap().LineOfSight(from, to) >= 0.1f;
}

bool CUnitServer::CanHitFrom(const CUnitCommand& command) {
    // The target must not stand in its own way: while marked it answers its
    // plain position.
    CMapObject* target = AsMapObject(command.target.Get());
    const bool wasMarked = target && (target->flags & CUnit::FlagPlainPosition);
    if (target)
        target->flags |= CUnit::FlagPlainPosition;
    CStrikePlan scratch;
    const bool result = PlanStrike(command, scratch);
    if (target && !wasMarked)
        target->flags &= ~CUnit::FlagPlainPosition;
    return result;
}

bool CUnitServer::IsTargetInReachFrom(const CUnitCommand& command, const CVector3& position) {
    if (!unit)
        return false;
    const CVector3 saved = unit->localPosition;
    unit->localPosition = position;
    const bool result = IsTargetInReach(command);
    unit->localPosition = saved;
    return result;
}

// ---- Planning ---------------------------------------------------------------

bool CUnitServer::PlanStrike(const CUnitCommand& command, CStrikePlan& plan) {
    if (!unit)
        return false;
    const int32_t now = Now();
    const CVector3 here = unit->localPosition;
    if (command.flag && GroundDistance(command.point, here) > ActionReach(command))
        return false;

    plan.Reset();
    CMapObject* target = AsMapObject(command.target.Get());
    CUnit* targetUnit = AsUnit(command.target.Get());
    const CSpell* spell = IsCast(command) ? GetSpellRecord(command.argument) : nullptr;

    CAnimSequence sequence;
    int32_t s = 0;
    switch (command.type) {
    case CommandAttack:
        plan.bodyPart = command.argument; // the wanted part; ChooseMeleeStrike replaces it
        s = ChooseMeleeStrike(plan, sequence, target);
        break;
    case CommandCastAtPoint:
    case CommandCastAtObject: {
        const float f = stats.attackSpeed != 0.0f ? 15.0f / stats.attackSpeed : stats.attackSpeed;
        const float preparation = spell ? static_cast<float>(spell->castingTime) : 0.0f;
        s = BuildCastTimeline(sequence, static_cast<int32_t>(std::nearbyint(preparation * f)));
        break;
    }
    case CommandInteract:
        s = BuildActionTimeline(sequence, CommandInteract, command.argument);
        break;
    case CommandLayTrap:
        s = BuildActionTimeline(sequence, CommandInteract, 0);
        break;
    default:
        return false;
    }
    s = std::max(s, 1);

    const float reach = ActionReach(command);
    const float f = command.flag ? 1e10f : reach;
    const CVector3 facing = unit->GetHeading();
    float walkSpeed = 0.0f;
    float omega = 0.0f;
    unit->GetMotionSpeeds(walkSpeed, omega);
    int32_t n = 3;
    if (omega > 0.0f)
        n = static_cast<int32_t>(
            std::min(std::nearbyint(std::numbers::pi_v<float> / omega) + 3.0f, static_cast<float>(kMaxPlanSteps)));

    CVector3 p = command.point;
    if (target)
        target->GetPosition(p);
    const float inner = f;
    float outer = f;
    bool tracking = false;
    int32_t lead = 0;
    if (targetUnit) {
        const CVector3 to = GroundOffset(here, p);
        const float distance = std::sqrt(GroundLengthSquared(to));
        const bool outsideCone = CVector3::Dot(facing, to) <= 0.5f * distance;
        if (distance > f || outsideCone) {
            outer = f + 0.5f;
            tracking = targetUnit->IsMoving() != 0;
        } else {
            outer =
                targetUnit->GetMoveSpeed() * (static_cast<float>(s) + static_cast<float>(n) * 0.5f) * 0.5f + f + 0.5f;
        }
        if (IsCast(command) && !command.flag && targetUnit->IsMoving() && spell &&
            (spell->flags & CSpell::FlagFreeFlight) && spell->flightSpeed > 0.0f) {
            // The missile needs time to fly: aim where the target will be.
            lead = static_cast<int32_t>(distance * 15.0f / spell->flightSpeed - 3.0f);
            tracking = true;
        }
    }
    plan.reachSquared = outer * outer;

    float previous = std::numeric_limits<float>::infinity();
    for (int32_t step = 0; step < n; ++step) {
        if (tracking)
            target->GetPosition(p, now + step + lead + s);
        const CVector3 to = GroundOffset(here, p);
        const float v = GroundLengthSquared(to);
        if (v > inner * inner) {
            if (v >= outer * outer)
                return false;
            const bool closing = v <= previous;
            previous = v;
            if (closing)
                continue; // the target comes closer: wait for it
        }
        previous = v;
        if (v > 0.0f) {
            // The unit must have turned toward p by this step.
            const float cosine = std::clamp(CVector3::Dot(facing, to) / std::sqrt(v), -1.0f, 1.0f);
            const float angle = std::acos(cosine);
            if (angle > 0.01f) {
                if (!(omega > 0.0f))
                    continue;
                if (step < static_cast<int32_t>(std::trunc(angle / omega)) + 1)
                    continue;
            }
        }
        if (!IsStrikeLineClear(command, p, now + step + s))
            return false;

        plan.targetKey = target ? target->key : -1;
        plan.startTick = now + step;
        plan.hitTick = now + step + s;
        plan.sequence = sequence;
        plan.calledShot = command.argument != CHitRecord::kAnyPart ? 1 : 0;
        plan.direction = CVector3::Subtract(p, here);
        if (IsCast(command)) {
            plan.castFlag = 1;
            if (!spell) {
                plan.glowKind = 8;
            } else {
                if (spell->flags & CSpell::FlagFreeFlight)
                    plan.targetKey = -1;
                const int32_t kindCode = spell->GetSpellKind();
                plan.glowKind = kindCode == 40 ? 1 : (kindCode == 41 ? 0 : spell->GetGlowKind());
            }
        }
        return true;
    }
    return false;
}

// The wanted body part comes in through plan.bodyPart (the attack's
// argument, 6 = any) and the part actually aimed at goes back out there.
int32_t CUnitServer::ChooseMeleeStrike(CStrikePlan& plan, CAnimSequence& sequence, CMapObject* target) {
    CUnit* targetUnit = AsUnit(target);
    if (!unit || !targetUnit) {
        plan.bodyPart = static_cast<int32_t>(EBodyPart::Body);
        return BuildActionTimeline(sequence, CommandAttack, 0x2800000);
    }
    CIsaacRandom& random = GetIsaacRandom();

    // The body part: the wanted one, or a draw for "any"; then a sound one.
    int32_t part = plan.bodyPart;
    if (part == CHitRecord::kAnyPart)
        part = kAnyPartTable[random.Next() % 20u];
    else if (part < 0 || part > 5)
        part = static_cast<int32_t>(EBodyPart::Body);
    if (CUnitServer* other = ServerHalf(targetUnit))
        part = other->stats.FindSoundPart(part, random);

    // Heights: the strike goes high, low or middle by where the bodies overlap.
    const float e = unit->localPosition.z;
    const float w = unit->GetBoxHeight();
    const float g = targetUnit->localPosition.z;
    const float j = targetUnit->GetBoxHeight();
    CVector3 aim;
    targetUnit->GetPosition(aim);
    const float distance = GroundDistance(unit->localPosition, aim);
    CUnitCommand attack;
    attack.type = CommandAttack;
    attack.target = target;
    const float strikeDistance = std::min(distance, ActionReach(attack));

    uint32_t group = 0x2000000;
    float h = 0.0f;
    if (e + w < g) {
        group = 0x1000000;
        h = g - (e + w);
    } else if (e > g + j) {
        group = 0x3000000;
        h = e - (g + j);
    } else {
        const float low = std::max(e, g);
        const float high = std::min(e + w, g + j);
        float bandLow = g + 0.4f * j;
        float bandHigh = g + 0.8f * j;
        if (part == static_cast<int32_t>(EBodyPart::Head)) {
            bandLow = g + 0.8f * j;
            bandHigh = g + j;
        } else if (part == static_cast<int32_t>(EBodyPart::LeftLeg) ||
                   part == static_cast<int32_t>(EBodyPart::RightLeg)) {
            bandLow = g;
            bandHigh = g + 0.4f * j;
        }
        float strike = low;
        if (!DrawHeight(std::max(bandLow, low), std::min(bandHigh, high), strike) && !DrawHeight(low, high, strike))
            strike = low;
        if (strike >= e && strike <= e + 0.4f * w)
            group = 0x3000000;
        else if (strike > e + 0.4f * w && strike <= e + 0.8f * w)
            group = 0x2000000;
        else if (strike > e + 0.8f * w && strike <= e + w)
            group = 0x1000000;
        else
            group = 0x2000000;
        h = std::fabs(strike - e + 0.7f * w);
    }
    if (strikeDistance > 5.0f)
        group = h / strikeDistance > 1.73205f ? 0x1000000 : 0x2000000;

    uint32_t code = group | 0x800000;
    if (!IsHumanoid()) {
        const float closeReach = unit->GetRadius() * (stats.modelValue + 1.0f) + targetUnit->clearance - 0.15f;
        code = closeReach > distance ? 0x3800000 : 0x2800000;
    }
    plan.bodyPart = part;
    return BuildActionTimeline(sequence, CommandAttack, static_cast<int32_t>(code));
}

// ---- The hit ------------------------------------------------------------------

void CUnitServer::PrepareHit(CHitRecord& record, bool backstab, int32_t bodyPart, uint8_t calledShot) {
    record = CHitRecord{};
    record.shares.fill(0.0f);
    record.attackValue = 0.0f;
    record.damage = 0.0f;
    record.armorFactor = 1.0f;
    record.bodyPart = 0;
    record.power = 0.0f;
    if (!unit)
        return;

    const bool hero = unit->IsHero();
    const int32_t slot = unit->weaponSlot;
    const CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? unit->GetWeapon(slot) : nullptr;
    if (hero && weapon) {
        weapon->GetWeaponDamage(record.shares);
        const auto* wielded = dynamic_cast<const CItemWeapon*>(weapon);
        // The hit record carries the weapon's extra word, its one per-item value.
        record.weaponValue = wielded ? wielded->extraWord : 0;
        const int r = CrtRand().Next();
        record.attackValue = static_cast<float>(((r * 5 / CMsRand::kMax) % 5) * 2 + 2 - 6);
        record.damage = wielded ? wielded->RollDamage() : 0.0f;
    } else {
        record.shares = stats.naturalDamageShares;
        record.weaponValue = 0;
        const float factor = hero ? 1.0f : GetAIParams().GetAttack(GetDifficultyLevel());
        record.attackValue = stats.naturalAttack * factor;
        record.damage = RollDamage(stats.naturalMinDamage, stats.naturalDamageRange);
    }
    record.damage = ScaleDamageByEffects(MakeUnitFacts(*unit).effects, record.damage);
    record.bodyPart = bodyPart;
    record.attackKind = 0;
    record.power = backstab ? stats.GetBackstabPower(GetPerkTable()) : 1.0f;
    if (CPlayer* player = GetPlayer(); player && player->godMode > 1)
        record = CHitRecord{};
    record.calledShot = calledShot;
}

void CUnitServer::DeliverHit(CMapObject* target, CHitRecord& record) {
    if (!unit || !target)
        return;
    // A bow's or crossbow's hit flies as a missile that hands the record to
    // the target when it arrives; a blow lands at once.
    if (!HasRangedWeapon() || !LaunchMissile(GetServerWorld(), *unit, *target, record)) {
        if (CUnitServer* other = ServerHalf(target))
            other->TakeHit(record, unit, unit);
        else
            target->TakeHit(record, unit, 0);
    }
    WeaponSpellOnHit(target);
    if (record.power == 1.0f) {
        if (CWorldServer* world = GetServerWorld())
            world->GetSoundWheel().HearAction(unit, kBlowNoise);
    }
}

void CUnitServer::CastAtTarget() {
    CUnitCommand& action = currentAction;
    CWorldServer* world = GetServerWorld();
    const CSpell* spell = GetSpellRecord(action.argument);
    if (!unit || !world || !spell) {
        action.argument = -1;
        return;
    }
    CMapObject* target = AsMapObject(action.target.Get());
    CVector3 aim = action.point;
    if (target)
        target->GetPosition(aim);

    if (IsScrollSlot(action.argument)) {
        CItem* item = GetScrollItem(action.argument);
        if (!item || spell->manaCost > item->charge) {
            action.argument = -1;
            return;
        }
        ConsumeCharge(item, spell->manaCost);
    } else if (unit->HasPlayer()) {
        if (CMapObjectServer* server = unit->GetServerSpecific()) {
            server->vitals.mana = std::max(0.0f, server->vitals.mana - stats.GetManaCostFactor() * spell->manaCost);
            unit->PackVitals();
        }
        unit->SetChanged(UpdateChannelVitals);
    }
    world->CastSpell(*spell, unit, unit->localPosition, target, aim, 0);
    if (!spell->IsSilentCast())
        world->GetSoundWheel().HearAction(unit, kCastNoise);
    action.argument = -1;
}

void CUnitServer::WeaponSpellOnHit(CMapObject* target) {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world || !target)
        return;
    const int32_t slot = unit->weaponSlot;
    CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? unit->GetWeapon(slot) : nullptr;
    const CSpell* spell = weapon ? weapon->GetSpell() : nullptr;
    if (!spell || !(spell->flags & CSpell::FlagOnHit) || weapon->charge < spell->manaCost)
        return;
    ConsumeCharge(weapon, spell->manaCost);
    CVector3 aim;
    target->GetPosition(aim);
    world->CastSpell(*spell, unit, unit->localPosition, target, aim, 0);
}

void CUnitServer::ArmorSpellsOnHit(bool selfKind) {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world)
        return;
    for (int32_t position = 0; position < CUnit::kArmorPositions; ++position) {
        const CItem* armor = unit->GetArmor(position);
        const CSpell* spell = armor ? armor->GetSpell() : nullptr;
        if (!spell || !(spell->flags & CSpell::FlagOnHit) || armor->charge < spell->manaCost)
            continue;
        // Healing kinds answer the blow's damage; the others the blow itself.
        if (spell->IsHealingKind() == selfKind)
            continue;
        world->CastSpell(*spell, unit, unit->localPosition, unit, unit->localPosition, 0);
    }
}

// ---- Spells ---------------------------------------------------------------------

bool CUnitServer::CanPaySpell(const CUnitCommand& command) const {
    if (!unit)
        return false;
    if (IsScrollSlot(command.argument)) {
        const CItem* item = GetScrollItem(command.argument);
        if (!item)
            return false;
        if (item->GetSubtype() == SQuickItemPrototype::kChargedSubtype) {
            const CSpell* spell = item->GetSpell();
            return spell && item->charge >= spell->manaCost;
        }
        return true;
    }
    const CSpell* spell = GetSpellRecord(command.argument);
    if (!spell)
        return false;
    if (!unit->HasPlayer())
        return true;
    const CMapObjectServer* server = unit->GetServerSpecific();
    const float mana = server ? server->vitals.mana : 0.0f;
    return stats.GetManaCostFactor() * spell->manaCost <= mana;
}

const CSpell* CUnitServer::GetSpellRecord(int32_t slot) const {
    if (!unit)
        return nullptr;
    if (IsScrollSlot(slot)) {
        const CItem* item = GetScrollItem(slot);
        return item ? item->GetSpell() : nullptr;
    }
    if (slot >= CUnit::kSpellSlots)
        return nullptr;
    const CItem* item = unit->GetSpellItem(slot);
    return item ? item->GetSpell() : nullptr;
}

CItem* CUnitServer::GetScrollItem(int32_t slot) const {
    if (!unit || !IsScrollSlot(slot))
        return nullptr;
    const int32_t quick = static_cast<int32_t>(static_cast<uint32_t>(slot) & 0x7FFFFFFFu);
    if (quick >= CUnit::kQuickSlots)
        return nullptr;
    CItem* item = unit->GetQuickItem(quick);
    if (!item || item->GetClassId() != EClassId::ItemQuick)
        return nullptr;
    if (const int32_t subtype = item->GetSubtype();
        subtype != SQuickItemPrototype::kChargedSubtype && subtype != SQuickItemPrototype::kScrollSubtype)
        return nullptr;
    return item;
}

// ---- What the AI asks -------------------------------------------------------------

bool CUnitServer::GetWalkDestination(CVector3& out) const {
    const CUnitCommand* walk = nullptr;
    if (currentAction.type == CommandWalk)
        walk = &currentAction;
    else if (pendingCommand.type == CommandWalk)
        walk = &pendingCommand;
    if (!walk)
        return false;
    // The third value of a walk's point carries its path limit, not a height.
    out = {walk->point.x, walk->point.y, unit ? unit->localPosition.z : 0.0f};
    return true;
}

bool CUnitServer::IsAttackingAction() const {
    if (currentAction.type == CommandAttack)
        return true;
    if (!IsCast(currentAction))
        return false;
    const CSpell* spell = GetSpellRecord(currentAction.argument);
    if (!spell)
        return false;
    const int32_t kindCode = spell->GetSpellKind();
    return kindCode < 9 || kindCode == 26;
}

float CUnitServer::GetWeaponReach() const {
    if (unit) {
        const int32_t slot = unit->weaponSlot;
        if (slot >= 0 && slot < CUnit::kWeaponSlots)
            if (const auto* weapon = dynamic_cast<const CItemWeapon*>(unit->GetWeapon(slot)))
                return weapon->range;
    }
    return stats.naturalValue;
}

bool CUnitServer::HasRangedWeapon() const {
    if (!unit)
        return false;
    const int32_t slot = unit->weaponSlot;
    const CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? unit->GetWeapon(slot) : nullptr;
    return weapon && (weapon->GetWeaponClass() == 5 || weapon->GetWeaponClass() == 6);
}

bool CUnitServer::IsRangedAttacker() const {
    if (unit) {
        const int32_t slot = unit->weaponSlot;
        if (slot >= 0 && slot < CUnit::kWeaponSlots && unit->GetWeapon(slot))
            return HasRangedWeapon();
    }
    return stats.naturalAttackClass != 16 && stats.naturalValue > 1.0f;
}

void CUnitServer::GetAttackDamageByKind(std::array<int16_t, 8>& out) const {
    out.fill(0);
    if (!unit)
        return;
    const EffectPowers effects = MakeUnitFacts(*unit).effects;
    const int32_t slot = unit->weaponSlot;
    const CItem* weapon = slot >= 0 && slot < CUnit::kWeaponSlots ? unit->GetWeapon(slot) : nullptr;
    float total = 0.0f;
    std::array<float, CHitRecord::kDamageKinds> shares{};
    if (const auto* wielded = dynamic_cast<const CItemWeapon*>(weapon); wielded && unit->HasPlayer()) {
        const float minimum = wielded->minDamage;
        const float maximum = wielded->minDamage + wielded->damageSpread;
        total = ScaleDamageByEffects(effects, maximum + minimum);
        wielded->GetWeaponDamage(shares);
    } else {
        total = ScaleDamageByEffects(effects, stats.naturalMinDamage + stats.naturalDamageRange);
        shares = stats.naturalDamageShares;
    }
    for (size_t k = 0; k < shares.size(); ++k)
        out[k + 1] = RoundToShort(total * shares[k]);
}

void CUnitServer::GetSpellDamageVector(int32_t slot, std::array<int16_t, 8>& out) const {
    out.fill(0);
    out[0] = 32767;
    const CSpell* spell = GetSpellRecord(slot);
    if (!spell)
        return;
    const int32_t index = 1 + spell->GetDamageKind();
    if (index >= 1 && index < static_cast<int32_t>(out.size()))
        out[static_cast<size_t>(index)] = RoundToShort(spell->effect.power);
}

bool CUnitServer::IsCastLineClear(const CSpell& spell, CMapObject* caster, const CVector3& source, CMapObject* target,
                                  const CVector3& targetPoint) {
    if (!spell.NeedsFreeLine())
        return true;
    CMapObject* anchor = caster ? caster : target;
    auto* world = anchor ? dynamic_cast<CWorldServer*>(anchor->GetWorld()) : nullptr;
    if (!world)
        return true;
    CVector3 from = source;
    if (CUnit* casterUnit = AsUnit(caster))
        from.z = casterUnit->GetGroundHeight(source.x, source.y) + casterUnit->GetEyeHeight();
    CVector3 to = targetPoint;
    if (CUnit* targetUnit = AsUnit(target)) {
        to = targetUnit->GetEffectPoint();
    } else {
        to.z = world->GetWalkHeight(targetPoint.x, targetPoint.y) + 1.0f;
    }
    return world->GetAIMap().LineOfSight(from, to) >= 0.1f;
}
