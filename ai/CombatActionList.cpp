/*
 * Chooses and orders what a unit does in a fight: strike with its weapon, cast a harmful spell, or
 * help itself or an ally. Build turns the weapon and spell slots into attack and support actions;
 * Choose scores them against possible targets, sorts the pairs that beat the current order and
 * takes the first that TryExecute finds within reach. TryExecute may spend the world's path
 * budget, and a search that has to wait is kept apart from a failure, since only failures make a
 * target ignored. Execute then passes the choice to the unit's AI. The action lists can also be
 * written to a stream and read back.
 */
#include "ai/CombatActionList.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "ai/ObjectGrid.h"
#include "ai/SavedStateReader.h"
#include "ai/UnitAI.h"
#include "core/NamedValues.h"
#include "items/Spell.h"
#include "net/Stream.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>

// The combat choice of the AI: how an action is valued against a target,
// which pairs are tried and in what order, and whether a pair can be carried
// out. Scores compare actions of one unit only; they mean nothing outside the
// choice. Nothing here moves a unit except Execute and TrySupport, and a
// choice's path search puts the target back into the object grid it took it
// out of.

namespace {

constexpr float kSpellDamageFactor = 1.3f;
constexpr float kHealValue = 10.0f;
// The current target keeps its lead over an equal newcomer.
constexpr float kCurrentTargetBonus = 10.0f;
constexpr float kDistancePenalty = 25.0f;
constexpr float kSupportDistanceWeight = 10.0f;
// Blows a zero-damage action would need, as the score counts them.
constexpr int32_t kHitsWithoutDamage = 20;
// No area spell lands within this horizontal distance of an unprotected friend.
constexpr float kFriendlyFireRange = 7.0f;
// Off the route a unit on its way only acts on what it reaches from where it stands.
constexpr float kRouteRange = 30.0f;
constexpr int32_t kLastingAreaTickDivisor = 8;
// The prototype value that makes a unit of AI class 0 immune to area effects.
constexpr float kProtectedSize = 0.5f;

int16_t LargestDamage(const CCombatAction& action) {
    return *std::max_element(action.damage.begin() + 1, action.damage.end());
}

CUnitServer* HalfOf(const CUnit& unit) {
    return ToServerHalf(unit.GetUnitSpecific());
}

const CUnitVitals* VitalsOf(const CUnit& unit) {
    const CMapObjectServer* server = unit.GetServerSpecific();
    return server ? &server->vitals : nullptr;
}

// What the action's damages leave after the unit's armour, summed in 16 bits.
int16_t DamageAgainst(const CCombatAction& r, const CUnit& y) {
    const CUnitServer* half = HalfOf(y);
    int32_t sum = 0;
    for (size_t k = 1; k < r.damage.size(); ++k) {
        const int32_t armour = half ? half->defenceProfile[k] : 0;
        // Armour is taken off kind by kind and floored at 0, so spare armour against one kind does
        // not absorb another: damages 10 and 4 against armour 3 and 9 leave 7, not 2.
        sum += std::max(0, int32_t{r.damage[k]} - armour);
    }
    return static_cast<int16_t>(sum);
}

// The damage over every enemy within the action's radius of x.
int32_t AreaDamage(const CCombatAction& r, const CUnit& x, std::span<CUnit* const> enemies) {
    int32_t sum = 0;
    const float r2 = r.radius * r.radius;
    for (CUnit* y : enemies)
        if (y && CVector3::GroundDistanceSquared(y->localPosition, x.localPosition) <= r2)
            sum += DamageAgainst(r, *y);
    return sum;
}

CUnitCommand MakeCommand(const SCombatChoice& choice) {
    CUnitCommand command;
    // A negative slot stands for the weapon throughout this code; other slots go out as the
    // argument of the cast.
    if (choice.slot < 0) {
        command.type = CommandAttack;
        command.argument = CHitRecord::kAnyPart;
    } else {
        command.type = CommandCastAtObject;
        command.argument = choice.slot;
    }
    command.target = choice.target;
    return command;
}

} // namespace

bool IsProtectedUnit(const CUnit& unit) {
    if (unit.passClass != 0)
        return false;
    const SUnitPrototype* prototype = unit.GetPrototype();
    // A unit without a prototype counts as unprotected, which makes IsStillUsable hold back area
    // spells near such a friend.
    return prototype && prototype->size >= kProtectedSize;
}

// ---- Actions --------------------------------------------------------------------------------

int32_t CCombatAction::Classify(int32_t spellKind) {
    switch (spellKind) {
    case 0:
    case 1:
    case 2:
    case 40:
    case 41:
        return TypeSpellDamage;
    case 3:
    case 4:
    case 5:
        return TypeSpellArea;
    case 6:
    case 7:
    case 8:
        return TypeSpellLastingArea;
    case 25:
    case 30:
    case 32:
        return TypeSpellHinder;
    case 9:
    case 10:
    case 11:
    case 26:
    case 29:
        return TypeSpellProtect;
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 31:
    case 33:
        return TypeSpellBoost;
    case 24:
        return TypeSpellHeal;
    default:
        return TypeUnused;
    }
}

float CCombatAction::GetBaseValue() const {
    switch (type) {
    case TypeWeapon:
        return LargestDamage(*this);
    case TypeSpellDamage:
    case TypeSpellArea:
    case TypeSpellLastingArea:
        return kSpellDamageFactor * LargestDamage(*this);
    case TypeSpellHinder:
    case TypeSpellProtect:
    case TypeSpellBoost:
        return 1.0f;
    case TypeSpellHeal:
        return kHealValue;
    default:
        return 0.0f;
    }
}

void CCombatAction::Write(CStream& stream) const {
    if (stream.dataVersion < kFullFormVersion) {
        // This form keeps no type, reach, radius or parameter, so Read has to rebuild the type
        // from the slot alone.
        stream.WriteInt32(slot);
        // The old form's second field is not read back; 1.0 is what a read makes of it.
        stream.WriteFloat(1.0f);
        for (const int16_t d : damage)
            stream.WriteUInt16(static_cast<uint16_t>(d));
        return;
    }
    stream.WriteInt32(type);
    stream.WriteInt32(slot);
    stream.WriteFloat(value);
    stream.WriteInt32(extraTargets);
    stream.WriteFloat(radius);
    stream.WriteInt32(parameter);
    for (const int16_t d : damage)
        stream.WriteUInt16(static_cast<uint16_t>(d));
}

void CCombatAction::Read(CSavedStateReader& reader) {
    CCombatAction read;
    if (reader.Version() >= kFullFormVersion) {
        read.type = reader.Int("action type");
        read.slot = reader.Int("action slot");
        read.value = reader.Float("action value");
        read.extraTargets = reader.Int("action extra targets");
        read.radius = reader.Float("action radius");
        read.parameter = reader.Int("action parameter");
    } else {
        read.slot = reader.Int("action slot");
        reader.Int("action's old value");
        // Any spell slot becomes TypeSpellDamage, whatever class Build had given the spell.
        read.type = read.slot >= 0 ? TypeSpellDamage : TypeWeapon;
        read.value = 1.0f;
    }
    reader.Need(16, "action damage record");
    for (int16_t& d : read.damage)
        d = static_cast<int16_t>(reader.Stream().ReadUInt16());
    *this = read;
}

// ---- The lists --------------------------------------------------------------------------------

void CCombatActionList::Clear() {
    attacks.clear();
    supports.clear();
    bestValue = 0.0f;
    built = false;
}

void CCombatActionList::Build(CUnit& unit) {
    Clear();
    // Set before the early return, so a unit without a server half counts as built with empty
    // lists and EnsureBuilt does not try it again.
    built = true;
    CUnitServer* half = HalfOf(unit);
    if (!half)
        return;
    constexpr int32_t kNoWeaponAttack = 16;
    const bool noWeapon = half->stats.naturalAttackClass == kNoWeaponAttack;
    // Only reach and damage are filled in. Type and slot rely on the defaults of CCombatAction,
    // which must mean TypeWeapon and a negative slot for Score and MakeCommand.
    CCombatAction weapon;
    weapon.value = half->GetWeaponReach();
    half->GetAttackDamageByKind(weapon.damage);
    // Units placed by name fight with their weapon only.
    if (IsNameId(unit.GetKey())) {
        attacks.push_back(weapon);
    } else {
        if (!noWeapon)
            attacks.push_back(weapon);
        for (int32_t slot = 0; slot < CUnit::kSpellSlots; ++slot) {
            const CSpell* spell = half->GetSpellRecord(slot);
            if (!spell)
                continue;
            CCombatAction action;
            action.type = CCombatAction::Classify(spell->GetSpellKind());
            if (action.type == CCombatAction::TypeUnused)
                continue;
            action.slot = slot;
            // This is the action's reach, which Score lets a support cover for free. A unit with
            // no weapon attack uses its natural value instead of the spell's own range.
            action.value = noWeapon ? half->stats.naturalValue : spell->range;
            action.extraTargets = std::max<int32_t>(0, static_cast<int32_t>(spell->targets) - 1);
            // The fields change meaning with the type: parameter is the effect value of a lasting
            // area but the spell kind of a hinder, protect or boost spell, which Score passes to
            // HasSpellEffect. A heal keeps its power in radius.
            switch (action.type) {
            case CCombatAction::TypeSpellArea:
                action.radius = spell->effect.radius;
                break;
            case CCombatAction::TypeSpellLastingArea:
                action.radius = spell->effect.radius;
                action.parameter = spell->effect.value;
                break;
            case CCombatAction::TypeSpellHinder:
            case CCombatAction::TypeSpellProtect:
            case CCombatAction::TypeSpellBoost:
                action.parameter = spell->GetSpellKind();
                break;
            case CCombatAction::TypeSpellHeal:
                action.radius = spell->effect.power;
                break;
            default:
                break;
            }
            // These comparisons, like those in Score, need the type values ordered as weapon,
            // damage, area, lasting area, hinder, then the supports. A new type in the wrong place
            // would land in the wrong list.
            if (action.type <= CCombatAction::TypeSpellLastingArea)
                half->GetSpellDamageVector(slot, action.damage);
            if (action.type <= CCombatAction::TypeSpellHinder)
                attacks.push_back(action);
            else
                supports.push_back(action);
        }
    }
    // Supports do not count: a healer reads bestValue to weigh how much this unit's fighting is
    // worth.
    for (const CCombatAction& action : attacks)
        bestValue = std::max(bestValue, action.GetBaseValue());
}

void CCombatActionList::EnsureBuilt(CUnit& unit) {
    // Lists that already hold actions are kept as they are, bestValue included, and only marked as
    // built.
    if (!built && attacks.empty() && supports.empty())
        Build(unit);
    built = true;
}

const CCombatAction* CCombatActionList::FindAction(int32_t slot) const {
    for (const std::vector<CCombatAction>* list : {&attacks, &supports})
        for (const CCombatAction& action : *list)
            if (action.slot == slot)
                return &action;
    return nullptr;
}

SCombatChoice CCombatActionList::GetCurrent(const CUnitAI& ai) {
    SCombatChoice current;
    if (ai.orderMode == CUnitAI::kOrderAttack) {
        current.target = ToUnit(ai.orderTarget.Get());
    } else if (ai.orderMode == CUnitAI::kOrderCast) {
        // In cast mode stopTimer holds the spell slot, not a time.
        current.slot = ai.stopTimer;
        current.target = ToUnit(ai.orderTarget.Get());
    }
    return current;
}

// ---- Scoring --------------------------------------------------------------------------------

float CCombatActionList::Score(const CVector3& o, CUnit& unit, std::span<CUnit* const> enemies, const CUnit* current,
                               CUnit& x, float h, const CCombatAction& r) const {
    // h is the score to beat. kWorst means the action must not be used on x; another result below
    // h may be incomplete, because the later deductions are skipped once the score falls under it.
    const int32_t n = static_cast<int32_t>(enemies.size());
    float s = &x == current ? kCurrentTargetBonus : 0.0f;
    int32_t d = 0;
    switch (r.type) {
    case CCombatAction::TypeWeapon:
        d = DamageAgainst(r, x);
        s += static_cast<float>(d);
        break;
    case CCombatAction::TypeSpellDamage:
        d = DamageAgainst(r, x);
        // With damage 10, three enemies and one extra target this adds 13 + 3 + 10 x min(2, 1) =
        // 26.
        s += kSpellDamageFactor * static_cast<float>(d) + 3.0f +
             static_cast<float>(d * std::min(n - 1, r.extraTargets));
        break;
    case CCombatAction::TypeSpellArea:
        d = AreaDamage(r, x, enemies);
        s += kSpellDamageFactor * static_cast<float>(d) + 3.0f + static_cast<float>(d * std::min(n, r.extraTargets));
        break;
    case CCombatAction::TypeSpellLastingArea: {
        // A lying unit does not stay in a lasting area: it is no target for one.
        const CUnitServer* half = HalfOf(x);
        if (half && half->posture == PostureLie)
            return kWorst;
        // The inner division is whole: damage 15 with parameter 20 gives 15 x 2 = 30. A parameter
        // below 8 gives 0, which is later charged as kHitsWithoutDamage blows.
        d = static_cast<int16_t>(AreaDamage(r, x, enemies) * (r.parameter / kLastingAreaTickDivisor));
        s += kSpellDamageFactor * static_cast<float>(d) + 3.0f + static_cast<float>(d * std::min(n, r.extraTargets));
        break;
    }
    case CCombatAction::TypeSpellHinder:
    case CCombatAction::TypeSpellProtect:
    case CCombatAction::TypeSpellBoost:
        if (x.HasSpellEffect(static_cast<uint8_t>(r.parameter)))
            return kWorst;
        // TrySupport passes no enemies, so n - 1 is -1 there and this adds 0.
        s += 1.0f + static_cast<float>(std::min(n - 1, r.extraTargets));
        break;
    case CCombatAction::TypeSpellHeal: {
        s += 3.0f;
        const CUnitVitals* vitals = VitalsOf(x);
        const CUnitServer* half = HalfOf(x);
        if (!vitals || !half)
            return kWorst;
        const float k = vitals->health;
        const float m = std::nearbyint(half->stats.ScaleByLostParts(vitals->maxHealth));
        // With m = 30, health 29 is refused as good as full, 10 to 28 earns the modest bonus
        // below, and less than 10 counts as about to fall.
        if (k > m - 2.0f)
            return kWorst;
        if (3.0f * k >= m) {
            s += 2.0f + 2.0f * static_cast<float>(std::min(n - 1, r.extraTargets));
        } else {
            // A friend about to fall is worth what it fights with.
            const float worth = half->ai.combatActions.bestValue;
            // Replaces the sum so far, the current-target bonus included. A friend whose best
            // attack is worth 20 scores 60, or 80 when the healer itself is unhurt.
            s = 3.0f * worth;
            const CUnitVitals* own = VitalsOf(unit);
            if (own && own->health == own->maxHealth)
                s += worth;
        }
        break;
    }
    default:
        return kWorst;
    }
    // The steps after this are deductions, so a score already under the bar cannot recover and the
    // distance need not be computed.
    if (s < h)
        return s;
    const bool support = r.type > CCombatAction::TypeSpellHinder;
    // Attacks pay for the full distance, supports only for what lies beyond their range but at ten
    // times the rate. At distance 7 an attack loses 175, while a support with range 5 loses 2 x 25
    // x 10 = 500.
    const float reach = support ? r.value : 0.0f;
    const float weight = support ? kSupportDistanceWeight : 1.0f;
    const float distance = CVector3::GroundDistance(o, x.localPosition);
    s -= std::max(0.0f, distance - reach) * kDistancePenalty * weight;
    if (s >= h && r.type <= CCombatAction::TypeSpellLastingArea) {
        // Each blow the target would take costs two points: health 35 against damage 10 counts 3
        // blows and costs 6. Damage 0 keeps the fixed count of 20, costing 40, and stays out of
        // the division.
        int32_t hits = kHitsWithoutDamage;
        if (d != 0) {
            const CUnitVitals* vitals = VitalsOf(x);
            hits = static_cast<int32_t>(vitals ? vitals->health : 0.0f) / d;
        }
        s -= 2.0f * static_cast<float>(hits);
    }
    return s;
}

// ---- Choosing -------------------------------------------------------------------------------

void CCombatActionList::Choose(CUnitAI& ai, SCombatChoice& out, std::span<CUnit* const> enemies,
                               const CVector3& position, bool onlyNearRoute, bool fromHere) {
    out = SCombatChoice{};
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return;
    EnsureBuilt(*unit);
    if (supports.empty() && (enemies.empty() || attacks.empty()))
        return;
    SCombatChoice current = GetCurrent(ai);
    if (current.target && !IsStillUsable(ai, current))
        current.target = nullptr;
    float bar = kNoBar;
    if (current.target) {
        // With one enemy and no supports there is nothing to weigh, so the running order stands
        // without being scored.
        if (enemies.size() == 1 && supports.empty()) {
            out = current;
            return;
        }
        if (const CCombatAction* action = FindAction(current.slot)) {
            bar = Score(position, *unit, enemies, current.target, *current.target, kNoBar, *action);
            if (bar < kNoBar) {
                current.target = nullptr;
                bar = kNoBar;
            }
        } else {
            current.target = nullptr;
        }
    }

    candidates.clear();
    // With onlyNearRoute set the attacks are skipped altogether, so only supports can become
    // candidates.
    if (!onlyNearRoute)
        for (CUnit* x : enemies) {
            if (!x)
                continue;
            for (const CCombatAction& r : attacks) {
                const float s = Score(position, *unit, enemies, current.target, *x, bar, r);
                // Strictly above the bar, so a tie leaves the current order in place.
                if (s > bar)
                    candidates.push_back({r.slot, x, s});
            }
        }
    if (!supports.empty()) {
        const auto scoreFriend = [&](CUnit& y) {
            for (const CCombatAction& r : supports) {
                if (onlyNearRoute && r.type == CCombatAction::TypeSpellBoost)
                    continue;
                const float s = Score(position, *unit, enemies, current.target, y, bar, r);
                if (s > bar)
                    candidates.push_back({r.slot, &y, s});
            }
        };
        // The unit comes before its allies, so the stable sort below prefers it among supports of
        // equal score. The y != unit test keeps it from being scored twice.
        scoreFriend(*unit);
        for (const CObjectPtr& held : ai.perception.GetCandidates()) {
            CUnit* y = ToUnit(held.Get());
            if (y && y != unit && !y->IsDead() && !ai.perception.IsIgnored(y) && IsAlly(*unit, *y))
                scoreFriend(*y);
        }
    }

    CUnitServer* half = ai.GetServerHalf();
    // A target whose search waits is not given up for its other actions either.
    spared.clear();
    // Best first, the first of equal scores before the later ones.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const SCandidate& a, const SCandidate& b) { return a.score > b.score; });
    for (auto best = candidates.begin(); best != candidates.end(); ++best) {
        const SCombatChoice choice{best->slot, best->target};
        if (current.target && choice == current) {
            out = current;
            return;
        }
        bool usable = IsStillUsable(ai, choice);
        if (usable && onlyNearRoute && half && !ai.IsNearRoute(choice.target->localPosition, kRouteRange))
            usable = half->IsTargetInReachFrom(MakeCommand(choice), unit->localPosition);
        const EReach reach = usable ? TryExecute(ai, choice, fromHere) : EReach::No;
        if (reach == EReach::Yes) {
            out = choice;
            return;
        }
        CUnit* failed = choice.target;
        if (reach == EReach::NotNow) {
            // Tried again when the search has its turn: nothing failed.
            spared.push_back(failed);
            continue;
        }
        // A target is ignored for a while only when its last remaining candidate has failed. If
        // its weapon pair fails while a spell pair is still to come, nothing happens yet; the
        // second failure gives it up. The current target and one whose search was put off are
        // exempt.
        const bool more = std::any_of(best + 1, candidates.end(),
                                      [&](const SCandidate& other) { return other.target == failed; });
        if (!more && failed != current.target && std::find(spared.begin(), spared.end(), failed) == spared.end())
            ai.perception.Ignore(failed, IgnoreTicksFor(unit->GetKey()));
    }
    out = current;
}

bool CCombatActionList::IsStillUsable(CUnitAI& ai, const SCombatChoice& choice) const {
    if (!choice.target)
        return true;
    const CCombatAction* action = FindAction(choice.slot);
    if (!action)
        return false;
    if (action->type != CCombatAction::TypeSpellArea && action->type != CCombatAction::TypeSpellLastingArea)
        return true;
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return false;
    if (IsProtectedUnit(*unit))
        return true;
    const CVector3& at = choice.target->localPosition;
    // One unprotected ally within 7 units of the target rules the spell out, whatever the spell's
    // own radius. The caster is left out here because the last line tests its distance.
    for (const CObjectPtr& held : ai.perception.GetCandidates()) {
        CUnit* other = ToUnit(held.Get());
        if (other && other != unit &&
            CVector3::GroundDistanceSquared(other->localPosition, at) <= kFriendlyFireRange * kFriendlyFireRange &&
            IsAlly(*other, *unit) && !IsProtectedUnit(*other))
            return false;
    }
    // The caster must stand strictly outside the area: with radius 4, a distance of exactly 4 is
    // refused.
    return action->radius * action->radius < CVector3::GroundDistanceSquared(unit->localPosition, at);
}

bool CCombatActionList::CanExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere) const {
    // A search that must wait also answers false, so callers cannot tell it from a target out of
    // reach.
    return TryExecute(ai, choice, fromHere) == EReach::Yes;
}

CCombatActionList::EReach CCombatActionList::TryExecute(CUnitAI& ai, const SCombatChoice& choice, bool fromHere) const {
    CUnit* unit = ai.GetUnit();
    CUnitServer* half = ai.GetServerHalf();
    CUnit* target = choice.target;
    if (!unit || !half || !target)
        return EReach::No;
    if (choice.slot >= 0)
        if (const CSpell* spell = half->GetSpellRecord(choice.slot))
            if ((spell->flags & SpellFlagAtPoint) && IsProtectedUnit(*target))
                return EReach::No;
    // The place from which reach is judged. It stays the unit's own position for an action on
    // itself, with fromHere, without a world, or when no path is found.
    CVector3 p = unit->localPosition;
    CWorldServer* world = ToWorldServer(unit->GetWorld());
    if (target != unit && !fromHere && world) {
        // A computer unit's choice can wait a tick for its search; a player's unit never waits.
        CPathBudget& budget = world->GetPathBudget();
        // Asked before the target leaves the grid, so this return has nothing to put back.
        if (!budget.Admit(unit->GetKey(), !unit->HasPlayer()))
            return EReach::NotNow;
        const float d = CVector3::Subtract(unit->localPosition, target->localPosition).Length();
        // The target itself must not block the way to it.
        CObjectGrid& grid = world->GetObjectGrid();
        const bool wasInGrid = grid.Remove(target);
        CMovePlan plan;
        CAIMap& map = world->GetAIMap();
        // The counter is a running total, so the difference is this search's share. It is charged
        // even when no way was found.
        const int64_t workBefore = map.GetSearchWork();
        // The plan's final position comes in half world units: 41 becomes 20.5.
        if (map.ProbePath(*unit, target->localPosition, plan, unit->GetChaseLimit(d),
                          unit->GetRadius() + target->GetRadius()))
            p = {plan.finalX * 0.5f, plan.finalY * 0.5f, 0.0f};
        budget.Charge(map.GetSearchWork() - workBefore);
        if (wasInGrid)
            grid.Add(target);
    }
    return half->IsTargetInReachFrom(MakeCommand(choice), p) ? EReach::Yes : EReach::No;
}

void CCombatActionList::Execute(CUnitAI& ai, const SCombatChoice& choice) const {
    // The running order is not given a second time, so Choose may simply hand back the current
    // one.
    if (!choice.target || GetCurrent(ai) == choice)
        return;
    if (choice.slot < 0)
        ai.Attack(choice.target);
    else
        ai.CastAtObject(choice.slot, choice.target, 0);
}

void CCombatActionList::TrySupport(CUnitAI& ai, bool fromHere) {
    CUnit* unit = ai.GetUnit();
    if (!unit)
        return;
    SCombatChoice choice;
    // The empty enemy list and onlyNearRoute leave only supports other than boosts. The running
    // order still sets the bar, and when nothing beats it Execute has nothing to do.
    Choose(ai, choice, {}, unit->localPosition, true, fromHere);
    Execute(ai, choice);
}

// ---- Saved form -------------------------------------------------------------------------------

void CCombatActionList::WriteList(CStream& stream, const std::vector<CCombatAction>& list) {
    stream.WriteInt32(static_cast<int32_t>(list.size()));
    for (const CCombatAction& action : list)
        action.Write(stream);
}

std::vector<CCombatAction> CCombatActionList::ReadList(CSavedStateReader& reader) {
    // The size must match what Read takes for the same version: 24 bytes in the old form, 40 in
    // the full one.
    const int32_t size =
        reader.Version() >= CCombatAction::kFullFormVersion ? CCombatAction::kSavedSize : CCombatAction::kOldSavedSize;
    const int32_t count = reader.Count(size, "combat actions");
    std::vector<CCombatAction> list(static_cast<size_t>(count));
    for (CCombatAction& action : list)
        action.Read(reader);
    return list;
}
