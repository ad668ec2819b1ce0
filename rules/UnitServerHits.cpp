/*
 * Carries a hit or a heal through a unit's vitals and stats, then handles the reaction or the
 * death that follows. TakeHit settles the hit chance if it is still open, tests the hit, applies
 * the damage, recomputes the stats and hands over to OnDamaged, which either wakes hostility or
 * plays out the death and tells the witnesses. GetAttackInfo supplies the combat numbers for both
 * the chance and the hit test. CheckEnemyClaims and ClaimEnemies let allied units near each other
 * share their masks of hostile players. UpdateDefenceProfile fills the array that CompareArmor and
 * GetMaxArmor read, so it has to run before them for current values.
 */
#include "rules/UnitServer.h"

#include "ai/AIParams.h"
#include "app/LogChannel.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "rules/Combat.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/GameMode.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"
#include "world/UnitRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

constexpr uint32_t kFlagWitnessedMurder = 0x2000000;
constexpr uint32_t kFlagLootReserved = 0x20000000;
constexpr uint32_t kEventFlagHit = 0x10;
// Recorded as the last hit for elemental hits and also for hits that have no attacker.
constexpr int16_t kLastHitElemental = 7;
constexpr int32_t kDeathAlert = 9;
// The natural attack class of a block never filled.
constexpr int32_t kNaturalClassUnknown = 8;

// Dead by the flag the death handling sets, or by the vitals already.
bool IsDeadNow(CUnit* unit) {
    // A null unit counts as not dead.
    if (!unit)
        return false;
    if (unit->deadFlag)
        return true;
    CMapObjectServer* server = unit->GetServerSpecific();
    return server && server->IsDead();
}

// Truncated toward zero and held to the range (NaN gives 0).
int32_t TruncateToInt(float x) {
    const float t = std::trunc(x);
    if (std::isnan(t))
        return 0;
    if (t < -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    // The upper bound is 2^31 with >= because a float cannot hold 2147483647 exactly; casting
    // anything from 2^31 up would be undefined.
    if (t >= 2147483648.0f)
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

int16_t TruncateToI16(float x) {
    // Clamped before narrowing so that large values saturate instead of wrapping: 40000.7 becomes
    // 40000 and then 32767.
    return static_cast<int16_t>(std::clamp(TruncateToInt(x), -32768, 32767));
}

} // namespace

// ---- Hits ------------------------------------------------------------------------------

int CUnitServer::TakeHit(CHitRecord& hit, CBaseObject* attacker, int32_t /*value*/) {
    // An attacker that is no map object is treated as none. A unit that strikes here is both the
    // attacker and the one credited with a kill.
    auto* striker = dynamic_cast<CMapObject*>(attacker);
    return TakeHit(hit, striker, AsUnit(attacker)) ? 1 : 0;
}

// Returns true only when ApplyHit accepted the hit; a missing unit, a protected side, a failed hit
// test and a refused ApplyHit all give false. The credited unit is passed apart from the attacker,
// as it alone decides the player check and the experience.
bool CUnitServer::TakeHit(CHitRecord& hit, CMapObject* attacker, CUnit* credited) {
    CUnit* self = unit;
    if (!self)
        return false;
    ai.SetUnit(self);
    CWorldServer* world = GetServerWorld();
    // Taken before any damage, so that a further hit on a dead unit neither runs OnDamaged again
    // nor gives experience twice.
    const bool wasDead = IsDeadNow(self);
    const bool hadPlayer = self->GetPlayer() != nullptr;

    // A magnitude below kDecided means the chance is still open and is worked out here; a record
    // that arrives with a larger value keeps it.
    if (std::fabs(hit.attackValue) < CHitRecord::kDecided)
        ComputeHitChance(hit, attacker);

    // This comes before the protection check below, so even a hit that is then refused wakes the
    // unit's AI and is logged.
    if (!wasDead) {
        if (world)
            world->ActivateUnitAI(self);
        std::ostream& log = Log(ELogChannel::Ai);
        log << "Unit " << self->key << " was attacked by ";
        if (attacker)
            log << attacker->key;
        else
            log << "xz";
        log << " skill=" << hit.attackValue << " damage=" << hit.damage;
        if (hit.power > 1.0f)
            log << " backstab with power=" << hit.power;
        if (hit.calledShot)
            log << " called shot";
        log << " destHL=" << GetBodyPartLogName(hit.bodyPart) << std::endl;
    }

    // A player's units take no hit while the player is protected, nor one
    // credited to another player's unit.
    if (CPlayer* side = self->GetPlayer()) {
        const CPlayer* creditedPlayer = credited ? credited->GetPlayer() : nullptr;
        if (side->godMode != 0 || (creditedPlayer && creditedPlayer != side))
            return false;
    }

    CUnit* attackerUnit = AsUnit(attacker);
    // A miss is still a hostile act: the relation table and this unit's AI learn of it although no
    // damage is done. The refusal for protected units above returns without this.
    auto missed = [&]() {
        if (attackerUnit) {
            if (world)
                world->GetRelationTable().RegisterAttack(attackerUnit, self);
            ai.OnAttacked(attackerUnit);
        }
        return false;
    };

    // These are this unit's own numbers, as the defender in the hit test.
    CAttackInfo info;
    GetAttackInfo(info);
    if (!PassesHitTest(hit, info))
        return missed();

    // Set as soon as the hit test passes, so the event stands even if ApplyHit then refuses the
    // hit.
    stats.eventFlags |= kEventFlagHit;
    self->SetChanged(UpdateChannelStats);
    ArmorSpellsOnHit(true);
    CItem* weapon = attackerUnit ? attackerUnit->GetWeapon(attackerUnit->weaponSlot) : nullptr;

    // Without real vitals the stats code works on this local copy and the result is dropped, which
    // spares null checks further down.
    CUnitVitals scratch;
    CUnitVitals* vitals = GetVitals();
    if (!vitals)
        vitals = &scratch;
    // The striking weapon wears by what the protection stopped.
    if (!stats.ApplyHit(*self, *vitals, hit, weapon ? &weapon->wear : nullptr))
        return missed();

    int16_t lastHit = kLastHitElemental;
    if (attacker && !hit.IsElemental()) {
        // An attacker of kind 50 records its weapon class, or its natural attack class when
        // unarmed. Any other attacker records its saved value shifted by 16, so 3 is stored as 19.
        if (attackerUnit && attackerUnit->kind == 50) {
            const CUnitServer* half = ServerHalf(attackerUnit);
            lastHit = static_cast<int16_t>(weapon ? weapon->GetWeaponClass()
                                                  : (half ? half->stats.naturalAttackClass : kNaturalClassUnknown));
        } else {
            lastHit = static_cast<int16_t>(attacker->savedValue + 16);
        }
    }
    self->stats.SetLastHitKind(lastHit);

    // The stats are rebuilt from the reduced vitals before OnDamaged asks whether the unit has
    // died.
    stats.Recompute(GetPerkTable(), *vitals, MakeUnitFacts(*self));
    self->SetChanged(UpdateChannelVitals);
    self->SetChanged(UpdateChannelStats);

    if (!wasDead) {
        OnDamaged(attacker, hit.attackKind);
        // Experience needs a victim that was alive and had no player before the hit, and a
        // credited unit that has one. In a network game the call names no player.
        if (IsDeadNow(self) && credited && credited->GetPlayer() && !hadPlayer && world) {
            const SUnitPrototype* prototype = self->GetPrototype();
            const float experience = prototype ? prototype->experienceValue : 0.0f;
            world->GiveExperience(GetGameMode().IsNetworkGame() ? nullptr : credited->GetPlayer(), experience);
        }
    }
    return true;
}

int CUnitServer::TakeHeal(float amount) {
    if (!unit)
        return 1;
    CUnitVitals scratch;
    CUnitVitals* vitals = GetVitals();
    if (!vitals)
        vitals = &scratch;
    // Same order as for a hit: change the vitals first, then recompute the stats from them.
    stats.HealVitals(*vitals, amount);
    stats.Recompute(GetPerkTable(), *vitals, MakeUnitFacts(*unit));
    unit->SetChanged(UpdateChannelVitals);
    unit->SetChanged(UpdateChannelStats);
    Log(ELogChannel::Ai) << "Unit " << unit->key << " was healed" << std::endl;
    return 1;
}

bool CUnitServer::ComputeHitChance(CHitRecord& hit, CMapObject* attacker) {
    if (!unit)
        return false;
    SCombatSide defender;
    GetAttackInfo(defender.info);
    defender.position = unit->localPosition;
    defender.radius = unit->GetRadius();
    defender.combatStance = desiredStance == 1;

    SCombatSide striker;
    // Stays null when the attacker has no server half, so the shared calculation gets a defender
    // only.
    const SCombatSide* strikerSide = nullptr;
    if (CUnitServer* half = ServerHalf(attacker)) {
        half->GetAttackInfo(striker.info);
        striker.position = attacker->localPosition;
        striker.radius = attacker->GetRadius();
        striker.combatStance = half->desiredStance == 1;
        strikerSide = &striker;
    }
    // The outcome is left in the hit record, which is where TakeHit reads it; the returned value
    // is not used there.
    return ::ComputeHitChance(hit, strikerSide, defender, GetIsaacRandom());
}

CAttackInfo& CUnitServer::GetAttackInfo(CAttackInfo& info) const {
    if (!unit)
        return info;
    const bool hero = IsNameId(unit->key);
    const CItem* weapon = unit->GetWeapon(unit->weaponSlot);
    // Only a hero with a weapon in hand fights with the weapon's numbers and its own skill.
    // Everyone else uses the natural values, and a held weapon then changes just the class and the
    // damage kind.
    if (hero && weapon) {
        info.weaponClass = weapon->GetWeaponClass();
        info.damageKind = ::GetWeaponDamageKind(weapon->GetRecordWord());
        info.weight = weapon->weight;
        if (const auto* wielded = dynamic_cast<const CItemWeapon*>(weapon)) {
            info.minDamage = wielded->minDamage;
            // Damage is stored as a minimum and a spread: 4 with a spread of 3 gives 4 to 7.
            info.maxDamage = wielded->minDamage + wielded->damageSpread;
        }
        const float skill = stats.GetWeaponSkill(GetPerkTable(), info.weaponClass, hero, GetWeaponSkillBonus(weapon));
        // Skill and weapon bonus are added before truncation: 30.6 + 5.7 gives 36, while
        // truncating each first would give 35.
        info.attack = TruncateToInt(skill + GetWeaponAttack(weapon->GetRecordWord()));
        info.defence = TruncateToInt(skill + GetWeaponDefence(weapon->GetRecordWord()));
    } else {
        info.minDamage = stats.naturalMinDamage;
        info.maxDamage = stats.naturalMinDamage + stats.naturalDamageRange;
        info.attack = TruncateToInt(stats.naturalAttack);
        info.defence = TruncateToInt(stats.naturalDefence);
        info.weight = stats.naturalWeight;
        if (weapon) {
            info.weaponClass = weapon->GetWeaponClass();
            info.damageKind = ::GetWeaponDamageKind(weapon->GetRecordWord());
        } else {
            info.weaponClass = stats.naturalAttackClass;
            SetNaturalDamageKind(unit->GetModelRecord(), info);
        }
    }
    info.attackSpread = stats.attackSpread;
    // Works on the filled record, so it has to stay after both branches.
    FinishAttackInfo(*unit, hero, info);
    return info;
}

void CUnitServer::UpdateDefenceProfile() {
    if (!unit)
        return;
    CUnitVitals scratch;
    const CUnitVitals* vitals = GetVitals();
    if (!vitals)
        vitals = &scratch;
    // Eight slots, so defenceProfile must not grow beyond eight entries without enlarging this
    // array.
    int16_t totals[8] = {};
    stats.GetArmorTotals(unit->IsHero(), *vitals, totals);
    for (size_t k = 1; k < defenceProfile.size(); ++k)
        defenceProfile[k] = totals[k];
    const bool hasPlayer = unit->GetPlayer() != nullptr;
    // The difficulty factor touches units without a player only, and only entry 0; the armour
    // entries are copied unscaled. With a factor of 1.5 a natural defence of 25 becomes 37.
    const float factor = hasPlayer ? 1.0f : GetAIParams().GetDefence(GetDifficultyLevel());
    const CItem* weapon = unit->GetWeapon(unit->weaponSlot);
    if (hasPlayer && weapon)
        defenceProfile[0] = TruncateToI16(stats.GetWeaponSkill(GetPerkTable(), weapon->GetWeaponClass(), unit->IsHero(),
                                                               GetWeaponSkillBonus(weapon)) *
                                          factor);
    else
        defenceProfile[0] = TruncateToI16(factor * stats.naturalDefence);
}

// ---- Deaths -------------------------------------------------------------------------------

void CUnitServer::OnDamaged(CMapObject* attacker, int32_t /*attackKind*/) {
    CUnit* self = unit;
    if (!self)
        return;
    // Kinds outside 50 to 54 are flagged dead by whatever damage reaches this point, with no
    // reaction, witnesses or death sequence.
    if (self->kind < 50 || self->kind > 54) {
        self->flags |= ObjectFlagDead;
        return;
    }
    CWorldServer* world = GetServerWorld();
    CUnit* attackerUnit = AsUnit(attacker);
    CMapObjectServer* server = self->GetServerSpecific();
    const bool died = server ? server->IsDead() != 0 : self->deadFlag != 0;

    if (!died) {
        ArmorSpellsOnHit(false);
        if (attackerUnit) {
            if (world)
                world->GetRelationTable().RegisterAttack(attackerUnit, self);
            ai.OnAttacked(attackerUnit);
        }
        // CheckEnemyClaims returns at once unless this flag is set, and clears it again.
        self->flags |= CUnit::FlagRelationsChanged;
        CheckEnemyClaims();
        // A sequence already queued wins; the flinch is then not requested at all.
        if (!queuedSequencePending)
            requestedReaction = static_cast<int32_t>(ReactionDirection(attacker, false));
        return;
    }

    if (attackerUnit && attackerUnit->GetPlayer()) {
        if (CUnitServer* half = ServerHalf(attackerUnit))
            half->SendAck(AckKilled);
    } else if (self->GetPlayer() && attackerUnit) {
        if (CUnitServer* half = ServerHalf(attackerUnit))
            half->alertState.Request(kDeathAlert);
    }

    if (attackerUnit) {
        // Copies: the reports may change what the AIs see.
        const std::vector<CObjectPtr> victimSees = ai.perception.GetSeen();
        ReportWitnesses(victimSees, self, attackerUnit);
        if (CUnitServer* half = ServerHalf(attackerUnit)) {
            const std::vector<CObjectPtr> killerSees = half->ai.perception.GetSeen();
            ReportWitnesses(killerSees, attackerUnit, attackerUnit);
        }
    }

    self->ClearSpellEffects();
    SetDead(true);
    Log(ELogChannel::Ai) << "Unit " << self->key << " damaged to death" << std::endl;

    CAnimSequence death;
    BuildReactionTimeline(death, ReactionDirection(attacker, false), true, false);
    PlayOnce(death);
    // The walk step sets one of these while a unit waits behind another; both are cleared so that
    // the wait does not carry over into the death sequence.
    timelineShift = 0;
    timelineFrozen = 0;

    if (world)
        world->GetSoundWheel().RemoveSource(*this);

    if (GetGameMode().IsNetworkGame())
        self->flags |= kFlagLootReserved;
}

void CUnitServer::ReportWitnesses(const std::vector<CObjectPtr>& seen, CUnit* victim, CUnit* killer) {
    CWorldServer* world = victim ? ToWorldServer(victim->GetWorld()) : nullptr;
    if (!victim || !killer || !world)
        return;
    CRelationTable& relations = world->GetRelationTable();
    for (const CObjectPtr& held : seen) {
        CUnit* r = AsUnit(held.Get());
        CUnitServer* half = ServerHalf(r);
        if (!r || !half)
            continue;
        // Only units whose player is allied to the victim's player count as witnesses.
        if (relations.GetRelation(r->playerNumber, victim->playerNumber) != CRelationTable::RelationAllied)
            continue;
        r->flags |= kFlagWitnessedMurder;
        world->ActivateUnitAI(r);
        // Allies that do not see the victim are still flagged and woken above, but they learn
        // nothing of the killer.
        if (!half->ai.perception.IsSeen(victim))
            continue;
        if (!half->ai.perception.IsSeen(killer)) {
            Log(ELogChannel::Ai) << "Unit " << r->key << " has seen murder and is forced to see unit " << killer->key
                                 << std::endl;
            half->ai.perception.ForceSee(*r, *killer);
        }
        // The killing is registered as an attack on the witness itself, which sets the relation
        // between its side and the killer.
        relations.RegisterAttack(killer, r);
    }
}

// ---- Enemy claims -------------------------------------------------------------------------

void CUnitServer::ClaimEnemies(CUnit* claimer, uint32_t players) {
    // The mask changes at once, while the spoken claim goes through perception with a delay.
    enemyPlayerMask |= players;
    const int32_t claimerKey = claimer ? claimer->key : -1;
    std::string message;
    for (int32_t i = 0; i < 32; ++i) {
        // Bit i stands for player i, so a mask of 0x5 yields one line for player 0 and one for
        // player 2.
        if (!(players & (1u << i)))
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "Unit %i claims that player %i are enemies! ", claimerKey, i);
        message += line;
    }
    ai.perception.HearCommand(players, CUnitAI::kClaimDelay, message);
}

void CUnitServer::CheckEnemyClaims() {
    CUnit* self = unit;
    if (!self || !(self->flags & CUnit::FlagRelationsChanged))
        return;
    // Cleared first, so one change of relations leads to one round of claims.
    self->flags &= ~CUnit::FlagRelationsChanged;
    enemyPlayerMask |= self->hostileMask;
    CWorldServer* world = GetServerWorld();
    if (!world)
        return;
    const CRelationTable& relations = world->GetRelationTable();
    // A copy, because ClaimEnemies below passes messages into this same perception during the
    // loop.
    const std::vector<CObjectPtr> seen = ai.perception.GetSeen();
    for (const CObjectPtr& held : seen) {
        CUnit* s = AsUnit(held.Get());
        CUnitServer* other = ServerHalf(s);
        if (!s || !other || s == self)
            continue;
        if (relations.GetRelation(self->playerNumber, s->playerNumber) != CRelationTable::RelationAllied)
            continue;
        if (!(GroundDistance(self->localPosition, s->localPosition) < CUnitAI::kClaimRadius))
            continue;
        if (self->hostileMask == other->enemyPlayerMask)
            continue;
        // Only what the ally does not know yet is passed on: with own hostiles 0110 and the ally's
        // enemies 0010, the claim is 0100, player 2.
        const uint32_t c = self->hostileMask & ~other->enemyPlayerMask;
        if (c)
            other->ClaimEnemies(self, c);
        // The same in reverse. This unit's mask grows with each claim it takes, so a second ally
        // naming the same player adds nothing.
        const uint32_t f = s->hostileMask & ~enemyPlayerMask;
        if (f)
            ClaimEnemies(s, f);
    }
}

void CUnitServer::AddHostility(uint32_t players) {
    if (unit)
        unit->AddHostileMask(players);
}

// Sums only the entries where this unit is ahead, so the result depends on the side asked: 5, 2
// against 3, 6 gives 2, and the other way round 4. Entry 0 is left out because it holds the weapon
// or natural defence, not armour.
int32_t CUnitServer::CompareArmor(const CUnitServer& other) const {
    int32_t sum = 0;
    for (size_t k = 1; k < defenceProfile.size(); ++k)
        sum += std::max(0, static_cast<int32_t>(defenceProfile[k]) - static_cast<int32_t>(other.defenceProfile[k]));
    return sum;
}

uint16_t CUnitServer::GetMaxArmor() const {
    // Starting from 0 makes a unit with no armour return 0.
    uint16_t largest = 0;
    for (size_t k = 1; k < defenceProfile.size(); ++k)
        largest = std::max(largest, static_cast<uint16_t>(defenceProfile[k]));
    return largest;
}
