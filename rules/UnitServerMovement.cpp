// Movement of the unit's server half: path requests, the walk step along the
// move order, blocking by other units, the approach to the target of an
// attack, cast or interaction, and the route previews a player sees. Path
// search, the object grid and the trajectory belong to the AI's services;
// this file only decides what to ask them and what to do with the answer.
// An approach's re-route asks the world's path budget first and may wait a
// tick; no other request here waits.
// A path that cannot be found never throws: the unit stops and
// `approachFailed` tells the action engine to give the action up.

#include "rules/UnitServer.h"

#include "ai/AIMap.h"
#include "ai/AITile.h"
#include "ai/MotionPath.h"
#include "ai/ObjectGrid.h"
#include "models/AnimationDatabase.h"
#include "server/PlayerServer.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <unordered_set>

namespace {

constexpr float kNoPathLimit = 1000000.0f;
// Friendly units within this distance of a far walk target are lifted out of the way.
constexpr float kBlockerRadius = 4.0f;
// Beyond the square root of this, allied attackers of one target wait for each other.
constexpr float kCrowdDistanceSquared = 60.0f;
constexpr int32_t kReplan = 1;
constexpr int32_t kWait = 2;
// The previewed route's value when no time to the hit is known.
constexpr float kPreviewValue = 1000000.0f;
// A plan whose requested end lies within this share of the distance (plus one) from where the target
// will be was made for this target: its re-route may wait for the next tick's path searches.
constexpr float kWaitingPlanShare = 0.5f;

// Where a found path ends, in world coordinates at height `z`.
CVector3 PathEnd(const CMovePlan& plan, float z) {
    return {plan.finalX * 0.5f, plan.finalY * 0.5f, z};
}

bool IsBodyBusy(int32_t state) {
    return state == MotionWalking || state == MotionTurning || state == MotionStanding;
}

bool IsAttackOrCast(const CUnitCommand& command) {
    return command.type == CommandAttack || command.type == CommandCastAtPoint || command.type == CommandCastAtObject;
}

CPlayerServer* LinkOf(const CUnitServer& half) {
    CPlayer* player = half.GetPlayer();
    return player ? player->GetServerEnd() : nullptr;
}

// The route a player's unit is about to take, shown to its player as an
// effect: the kind (0 walk, 1 cast or interaction, 2 attack, 3 no route), the
// short flag as the variant, the target's x and y as the bits of their floats,
// the value (ticks to the strike, or the no-strike value) as the trail
// parameter, and for a route the order the unit would walk.
void SendPreview(CUnitServer& half, int32_t kind, bool shortFlag, const CVector3& target, float value,
                 const CMovePlan* order) {
    CPlayerServer* link = LinkOf(half);
    if (!link || !half.unit)
        return;
    CMoveOrder route;
    if (order && kind != 3)
        order->CopyTo(route);
    link->SendEffectRecord(half.unit, kind != 3 ? &route : nullptr,
                           {std::bit_cast<int32_t>(target.x), std::bit_cast<int32_t>(target.y)}, kind,
                           shortFlag ? 1 : 0, static_cast<int32_t>(std::nearbyint(value)));
}

// Whether following the blockers from `first` leads back to `self`. The chain
// is walked at most once round (a ring that does not include `self` ends it).
bool ChainLeadsBack(CUnitServer& first, const CUnit* self) {
    std::unordered_set<const CUnitServer*> visited;
    CUnitServer* current = &first;
    while (current && current->isBlocked && visited.insert(current).second) {
        CUnit* next = CUnitServer::AsUnit(current->blockedBy.Get());
        if (!next)
            return false;
        if (next == self)
            return true;
        current = CUnitServer::ServerHalf(next);
    }
    return false;
}

// What a unit that wants to enter a refused cell does about the unit in its
// way: 0 go on (the cell counts as free), kReplan, or kWait. `code` is the
// AI map's reason (1 the first proximity layer, 2 the second); `markCell`
// asks for the second layer to be pinned around the cell while re-planning.
int32_t ResolveBlocker(CUnitServer& half, const CVector3& point, int32_t code, bool& markCell) {
    CUnit* self = half.unit;
    CWorldServer* world = half.GetServerWorld();
    CUnit* blocker = world ? world->GetAIMap().FindBlockingUnit(*self, point) : nullptr;
    if (!blocker)
        return 0;
    if (half.isBlocked && half.blockedBy == blocker)
        return kWait;
    CUnitServer* other = CUnitServer::ServerHalf(blocker);
    if (blocker->playerNumber == self->playerNumber) {
        const CUnitCommand& mine = half.currentAction;
        CBaseObject* target = mine.target.Get();
        CMapObject* targetObject = CUnitServer::AsMapObject(target);
        bool crowd =
            other && target && IsAttackOrCast(mine) && IsAttackOrCast(other->currentAction) &&
            other->currentAction.target.Get() == target && blocker->passClass == self->passClass &&
            other->motionState != MotionStriking && targetObject &&
            CVector3::GroundDistanceSquared(targetObject->localPosition, self->localPosition) > kCrowdDistanceSquared;
        if (crowd && other->isBlocked && ChainLeadsBack(*other, self)) {
            // A ring of allies waiting for each other: break it and go round.
            other->isBlocked = 0;
            other->blockedBy.Clear();
            half.isBlocked = 0;
            half.blockedBy.Clear();
            markCell = true;
            return kReplan;
        }
        half.isBlocked = 1;
        half.blockedBy = blocker;
        return kWait;
    }
    if (blocker->GetMoveSpeed() < self->GetMoveSpeed() && code == kWait) {
        markCell = true;
        return kReplan;
    }
    return code;
}

} // namespace

// ---- Paths ---------------------------------------------------------------------

bool CUnitServer::RequestPath(const CVector3& point, float limit) {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world)
        return false;
    RunCheck();
    repathNeeded = 0;
    approachFailed = 0;
    moveOrder.Reset();
    replanCount = 0;
    // Units without a player may retry a long search round the sectors that failed it.
    moveOrder.retryA = unit->HasPlayer() ? 0 : 1;

    if (world->GetAIMap().FindPath(*unit, point, moveOrder, limit, 0.0f)) {
        // The search limit stays with the request, for re-plans.
        moveOrder.requestedTarget.z = limit;
        runCheckCount = 0;
        unit->UpdateMotion();
        if (!IsBodyBusy(motionState))
            SetTimeline(BuildIdleTimeline());
        SetMotionState(MotionWalking);
        if (walkAnimationSet) {
            const CAnimSequence walk = GetWalkTimeline();
            const bool same = animSequence.Size() == 1 && walk.Size() == 1 &&
                              animSequence.entries[0].second == walk.entries[0].second;
            if (!same)
                SetTimeline(walk);
        }
        return true;
    }

    const bool unreachable = moveOrder.incomplete != 0;
    walkAnimationSet = 0;
    StandStill();
    SetMotionState(MotionStopped);
    approachFailed = unreachable ? 1 : 0;
    return false;
}

void CUnitServer::StandStill() {
    if (!unit)
        return;
    if (moveOrder.order.SetStand(unit->localPosition, unit->GetHeading(), Now()))
        unit->UpdateMotion();
    if (unit->movingFlag)
        SetMovingFlag(false);
}

void CUnitServer::ShiftMoveOrder(int32_t delta) {
    moveOrder.order.ShiftTime(delta);
    if (unit)
        unit->moveOrder.ShiftTime(delta);
}

void CUnitServer::CollectBlockers(std::vector<CUnit*>& list, const CVector3& point, bool onlyWalkers) {
    CPlayer* player = GetPlayer();
    CWorldServer* world = GetServerWorld();
    if (!unit || !player || !world || player->kind != 1)
        return;
    CObjectGrid& grid = world->GetObjectGrid();
    auto lift = [&](CUnit* other) {
        if (!other || other == unit || !grid.Contains(other))
            return;
        if (std::find(list.begin(), list.end(), other) != list.end())
            return;
        grid.Remove(other);
        list.push_back(other);
    };

    if (GroundDistance(unit->localPosition, point) > kBlockerRadius) {
        const CPlayerServer* link = player->GetServerEnd();
        std::vector<CMapObject*> near;
        grid.FindInRadius(point, near, kBlockerRadius);
        for (CMapObject* object : near) {
            CUnit* other = AsUnit(object);
            if (!other || (link && link->SeesObject(other->key)))
                continue;
            lift(other);
        }
    }
    std::vector<CBaseObject*> members;
    for (const auto& [memberKey, member] : player->GetUnits())
        members.push_back(member);
    for (CBaseObject* member : members) {
        CUnit* other = AsUnit(member);
        CUnitServer* half = ServerHalf(other);
        if (!other || other == unit || !half)
            continue;
        const bool follower = half->ai.GetLeader() == unit;
        const bool walker =
            onlyWalkers && (half->currentAction.type == CommandWalk || half->pendingCommand.type == CommandWalk);
        if (follower || walker)
            lift(other);
    }
}

void CUnitServer::RestoreBlockers(std::vector<CUnit*>& list) {
    CWorldServer* world = GetServerWorld();
    if (world)
        for (CUnit* other : list)
            world->GetObjectGrid().Add(other);
    list.clear();
}

// ---- The walk step -------------------------------------------------------------

void CUnitServer::StepWalk() {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world)
        return;
    const int32_t now = Now();
    CAIMap& map = world->GetAIMap();
    CObjectGrid& grid = world->GetObjectGrid();

    // One tick along the unit's trajectory. The tile it heads for changes
    // when it passes a path node; the slice of the path the plan handed out
    // is done when the unit heads for its last tile (the next slice starts
    // there) or when the trajectory has ended.
    SMotionPoint point;
    const bool ended = !unit->motionPath.Advance(world, unit->moveOrder, static_cast<float>(now), point);
    SMotionPoint before;
    unit->motionPath.Advance(world, unit->moveOrder, static_cast<float>(now - 1), before);
    const CVector3 next{point.x * 0.5f, point.y * 0.5f, unit->localPosition.z};
    const CVector3 direction = point.direction;
    const bool newTile = point.nodeX != -1 && (point.nodeX != before.nodeX || point.nodeY != before.nodeY);
    const int32_t column = newTile ? point.nodeX : -1;
    const int32_t row = newTile ? point.nodeY : -1;
    const CPointList& slice = moveOrder.order.nodes;
    const bool sliceDone = ended || (!moveOrder.lastSlice && moveOrder.order.type == MoveOrderPath && !slice.Empty() &&
                                     point.nodeX == slice.Back().x && point.nodeY == slice.Back().y);

    if (!ended && !walkAnimationSet) {
        SetTimeline(GetWalkTimeline());
        walkAnimationSet = 1;
    }

    if (requestedReaction != -1) {
        if (ended) {
            if (!(posture == PostureLie && motionState == MotionWalking))
                TryPlayStandingReaction();
            return;
        }
        bool rebuild = animSequence.Empty();
        if (!rebuild) {
            const SAnimationEntry* first = unit->GetAnimationEntry(animSequence.entries[0].animation);
            rebuild = !first || first->RateClass() != 8 ||
                      now - animSequence.startTick >= static_cast<int32_t>(first->frameCount);
        }
        if (rebuild) {
            CAnimSequence cycle;
            BuildWalkTimeline(cycle, false);
            CAnimSequence reaction;
            if (BuildReactionTimeline(reaction, static_cast<uint32_t>(requestedReaction), false, true)) {
                if (!cycle.Empty()) {
                    reaction.SetLastSecond(cycle.entries.back().second);
                    reaction.entries.back().mode = SAnimEntry::ModeLocomotion;
                }
                reaction.startTick = -1;
                SetTimeline(reaction);
            }
        }
    }

    // Entering a new cell: may the unit go there, and who stands in the way?
    int32_t code = 0;
    bool markCell = false;
    // The unit is out of the grid while the map is asked, so that it does not block itself.
    const bool inGrid = grid.Contains(unit);
    if (column != -1 || row != -1) {
        if (inGrid)
            grid.Remove(unit);
        int32_t answer = 0;
        if (!map.IsProximityFreeFrom(*unit, column, row, answer))
            code = ResolveBlocker(*this, next, answer, markCell);
        if (inGrid)
            grid.Add(unit);
    }

    if (code == 0 && motionState == MotionWalking && map.IsDangerArea(next) && replanCount < CAIMap::kReplanLimit &&
        !desiredStance)
        code = kReplan;

    if (code == 0) {
        if (grid.Move(unit, next)) {
            SetMovingFlag(motionState == MotionWalking);
            if (direction.x != 0.0f || direction.y != 0.0f)
                unit->SetHeading(direction);
            if (sliceDone) {
                if (moveOrder.lastSlice) {
                    const bool unreachable = moveOrder.incomplete != 0;
                    StandStill();
                    SetMotionState(MotionStopped);
                    approachFailed = unreachable ? 1 : 0;
                } else if (map.ContinuePath(*unit, moveOrder)) {
                    unit->UpdateMotion();
                    if (!IsBodyBusy(motionState))
                        SetTimeline(BuildIdleTimeline());
                } else {
                    StandStill();
                    SetMotionState(MotionStopped);
                    approachFailed = 0;
                }
            }
        }
    } else if (code == kReplan) {
        if (markCell) {
            if (inGrid)
                grid.Remove(unit);
            map.PinSecondLayer(next, true);
            if (inGrid)
                grid.Add(unit);
        }
        // The count of re-plans survives the new search, which starts it again.
        const int32_t replans = replanCount + 1;
        const CVector3 target = moveOrder.requestedTarget;
        const bool found = RequestPath(target, target.z);
        replanCount = replans;
        if (markCell)
            map.PinSecondLayer(next, false);
        (void)found; // a failed search has already stopped the unit
    } else {
        if (stats.movementType == 2)
            timelineShift = 1;
        else
            timelineFrozen = 1;
        SetMovingFlag(false);
    }

    if (unit->movingFlag && posture == PostureStand && desiredPosture == PostureStand) {
        if (running)
            ApplyRunningCost();
        RunCheck();
    }
}

// ---- Approaching a target -------------------------------------------------------

void CUnitServer::NoteWater() {
    CWorldServer* world = GetServerWorld();
    if (unit && world)
        unit->inWater = world->GetAIMap().IsInWater(unit->localPosition) ? 1 : 0;
}

void CUnitServer::Approach() {
    CWorldServer* world = GetServerWorld();
    if (!unit || !world)
        return;
    const int32_t now = Now();
    CUnitCommand& action = currentAction;
    CMapObject* target = AsMapObject(action.target.Get());
    const CVector3 here = unit->localPosition;
    NoteWater();

    if (!action.flag && target) {
        const float reach = ActionReach(action);
        CVector3 aim;
        target->GetPosition(aim);
        bool inPlace = false;
        if (!target->IsMoving()) {
            inPlace = GroundDistance(here, aim) <= reach && IsStrikeLineClear(action, aim, now);
        } else {
            const int32_t h = nextStrikeTick - now + 16;
            CVector3 predicted;
            target->GetPosition(predicted, nextStrikeTick + 16);
            const float ticksToClose = (GroundDistance(here, predicted) - reach) / (unit->GetMoveSpeed() * 0.5f);
            inPlace = h > 0 && static_cast<float>(h) > ticksToClose;
        }
        if (inPlace) {
            if (motionState != MotionStanding) {
                SetTimeline(BuildIdleTimeline());
                StandStill();
                SetMotionState(MotionStanding);
            }
            return;
        }

        if (motionState != MotionStopped && motionState != MotionStanding && replanTick - now > 15)
            return;

        // An ally waiting in line for the same target is walked to instead.
        CMapObject* goal = target;
        if (isBlocked) {
            CUnitServer* blocker = ServerHalf(blockedBy.Get());
            const bool sameTarget = blocker && blocker->currentAction.type == CommandAttack &&
                                    blocker->currentAction.target.Get() == action.target.Get();
            if (sameTarget && blocker->motionState != MotionStriking && AsMapObject(blockedBy.Get())) {
                goal = AsMapObject(blockedBy.Get());
            } else {
                isBlocked = 0;
                blockedBy.Clear();
            }
        }

        CVector3 goalAim;
        goal->GetPosition(goalAim);
        const float d = GroundDistance(here, goalAim);
        float v = unit->GetMoveSpeed();
        if (goal->IsMoving()) {
            CVector3 toUnit{here.x - goalAim.x, here.y - goalAim.y, 0.0f};
            const float length = std::sqrt(toUnit.x * toUnit.x + toUnit.y * toUnit.y);
            if (length > 0.0f)
                toUnit = CVector3::Scale(toUnit, 1.0f / length);
            v += goal->GetMoveSpeed() * CVector3::Dot(goal->GetHeading(), toUnit);
        }
        const float ticks = std::nearbyint((d - reach) / std::max(v, 0.1f));
        const int32_t n = static_cast<int32_t>(std::clamp(ticks, 2.0f, 64.0f));
        CVector3 meeting;
        goal->GetPosition(meeting, now + n);
        const float chase = unit->GetChaseLimit(d) + 5.0f;

        if (motionState == MotionWalking && GroundDistance(moveOrder.requestedTarget, meeting) <= (d + 1.0f) * 0.1f) {
            moveOrder.requestedTarget.z = chase;
            return;
        }

        if (CVector3::GroundDistanceSquared(here, meeting) >= 0.1f) {
            // A computer unit whose last plan already led to the target keeps its walk or stand a tick
            // while the tick's searches are spent; a player's unit, or one whose last plan went elsewhere
            // (the first plan of a new command), is never kept waiting.
            const bool mayWait = !unit->HasPlayer() &&
                                 GroundDistance(moveOrder.requestedTarget, meeting) <= (d + 1.0f) * kWaitingPlanShare;
            CPathBudget& budget = world->GetPathBudget();
            if (!budget.Admit(unit->GetKey(), mayWait)) {
                replanTick = now + 1;
                return;
            }
            CAIMap& map = world->GetAIMap();
            const int64_t workBefore = map.GetSearchWork();
            CObjectGrid& grid = world->GetObjectGrid();
            const bool refresh = map.IsGraphUpdateOn();
            map.SetGraphUpdate(false);
            const bool lifted = grid.Contains(goal);
            if (lifted)
                grid.Remove(goal);
            const CVector3 toward = CVector3::Add(here, CVector3::Scale(CVector3::Subtract(meeting, here), 0.999f));
            const bool found = RequestPath(toward, chase);
            budget.Charge(map.GetSearchWork() - workBefore);
            if (lifted)
                grid.Add(goal);
            map.SetGraphUpdate(refresh);
            if (!found) {
                approachFailed = 1;
            } else {
                if (GroundDistance(PathEnd(moveOrder, here.z), meeting) > reach) {
                    StandStill();
                    SetMotionState(MotionStopped);
                    approachFailed = 1;
                }
            }
        }
        replanTick = now + n;
        return;
    }

    // Acting from the command's point, or at a point: walk there.
    const CVector3 point = action.point;
    if (motionState == MotionWalking && CVector3::GroundDistanceSquared(moveOrder.requestedTarget, point) < 0.09f)
        return;
    const bool found = RequestPath(point, kNoPathLimit);
    const CVector3 end = PathEnd(moveOrder, here.z);
    if (found && CVector3::GroundDistanceSquared(end, point) < 0.09f)
        return;
    if (found && TargetAllowsStrike(action)) {
        const CVector3 saved = unit->localPosition;
        unit->localPosition = end;
        const bool canHit = CanHitFrom(action);
        unit->localPosition = saved;
        if (canHit)
            return;
    }
    SendAck(action.type == CommandAttack ? AckCannotApproachAttack : AckCannotApproach);
    FinishAction();
    actionEnded = 1;
}

// ---- Route previews --------------------------------------------------------------

void CUnitServer::SendPathPreview(const CMovePlan& order, bool found) {
    if (!unit || ai.orderMode == CUnitAI::kOrderFollowLeader)
        return;
    const CVector3 target{order.requestedTarget.x, order.requestedTarget.y, unit->localPosition.z};
    int32_t ack = AckCannotApproach;
    if (found) {
        const CVector3 end = PathEnd(order, unit->localPosition.z);
        const bool arrives = CVector3::GroundDistanceSquared(unit->localPosition, target) * 0.010000001f >
                             CVector3::GroundDistanceSquared(end, target);
        SendPreview(*this, 0, !arrives, target, kPreviewValue, &order);
        if (arrives)
            ack = AckPathFound;
    } else {
        SendPreview(*this, 3, true, target, kPreviewValue, nullptr);
    }
    if (!ai.GetLeader())
        SendAck(ack);
}

bool CUnitServer::PreviewAction(CUnitCommand& command, int32_t code) {
    if (!unit)
        return false;
    CMovePlan order;
    if (!GetPlayer()) {
        if (command.type == CommandInteract)
            FindUsePoint(command, order);
        return true;
    }
    const bool attack = command.type == CommandAttack;
    const int32_t refusal = attack ? AckCannotApproachAttack : AckCannotApproach;
    CMapObject* target = AsMapObject(command.target.Get());
    CVector3 aim = command.point;
    if (target)
        target->GetPosition(aim);

    if (!FindUsePoint(command, order)) {
        SendPreview(*this, 3, true, aim, kPreviewValue, nullptr);
        SendAck(refusal);
        return false;
    }
    if (IsTargetInReach(command)) {
        SendPreview(*this, 3, false, aim, kPreviewValue, nullptr);
        SendAck(code);
        return true;
    }

    CWorldServer* world = GetServerWorld();
    if (!world)
        return false;
    CAIMap& map = world->GetAIMap();
    CVector3 end = unit->localPosition;
    if (command.flag) {
        // The use point's path, or a path to the command's point.
        if (order.order.type == MoveOrderPath || map.FindPath(*unit, command.point, order, kNoPathLimit, 0.0f))
            end = PathEnd(order, unit->localPosition.z);
    } else {
        CObjectGrid& grid = world->GetObjectGrid();
        const bool refresh = map.IsGraphUpdateOn();
        map.SetGraphUpdate(false);
        const bool lifted = target && grid.Contains(target);
        if (lifted)
            grid.Remove(target);
        // Without a full path the route goes as near as the search came (a
        // partial path); without any the unit stays where it is.
        if (map.FindPath(*unit, aim, order, kNoPathLimit, 0.0f))
            end = PathEnd(order, unit->localPosition.z);
        if (lifted)
            grid.Add(target);
        map.SetGraphUpdate(refresh);
    }

    const CVector3 saved = unit->localPosition;
    unit->localPosition = end;
    const bool canStrike = TargetAllowsStrike(command) && CanHitFrom(command);
    unit->localPosition = saved;
    const float value = canStrike ? static_cast<float>(TimeToHit(command, order)) : kPreviewValue;
    SendPreview(*this, attack ? 2 : 1, !canStrike, aim, value, &order);
    if (canStrike) {
        SendAck(code);
        return true;
    }
    SendAck(refusal);
    return false;
}

bool CUnitServer::FindUsePoint(CUnitCommand& command, CMovePlan& order) {
    command.point.z = -1.0f;
    if (!unit || command.type != CommandInteract || command.argument != InteractScience)
        return true;
    CMapObject* object = AsMapObject(command.target.Get());
    CWorldServer* world = GetServerWorld();
    if (!object || !world)
        return true;
    std::vector<CVector3> points;
    object->GetUsePoints(points, unit->GetRadius());
    if (points.empty())
        return true;

    bool chosen = false;
    CVector3 best;
    CMovePlan bestOrder;
    for (const CVector3& point : points) {
        CMovePlan trial;
        if (!world->GetAIMap().FindPath(*unit, point, trial, kNoPathLimit, 0.0f))
            continue;
        if (GroundDistance(PathEnd(trial, point.z), point) > 0.2f)
            continue;
        if (!chosen || trial.refineCost < bestOrder.refineCost) {
            chosen = true;
            best = point;
            bestOrder = trial;
        }
    }
    if (!chosen)
        return false;
    command.flag = 1;
    command.point = best;
    order = bestOrder;
    return true;
}

int32_t CUnitServer::TimeToHit(const CUnitCommand& command, const CMovePlan& order) {
    if (!unit || order.order.type != MoveOrderPath)
        return 0;
    // Bounds the search for walks that never end (no speed).
    constexpr int32_t kMaxSteps = 20000;
    const float reach = ActionReach(command);
    CMapObject* target = AsMapObject(command.target.Get());
    CVector3 aim = command.point;
    if (target)
        target->GetPosition(aim);

    // The trajectory the unit would follow at its current speeds.
    CMoveOrder walk;
    order.CopyTo(walk);
    CMotionPath trajectory;
    trajectory.moveSpeed = unit->motionPath.moveSpeed;
    trajectory.ownTurnRate = unit->motionPath.ownTurnRate;
    trajectory.Build(walk);

    CWorldServer* world = GetServerWorld();
    const CVector3 saved = unit->localPosition;
    const auto start = static_cast<float>(walk.startTick);
    int32_t ticks = 0;
    for (int32_t step = 0; step < kMaxSteps; ++step, ticks += 5) {
        SMotionPoint point;
        const bool moving = trajectory.Advance(world, walk, start + static_cast<float>(ticks), point);
        const CVector3 position{point.x * 0.5f, point.y * 0.5f, saved.z};
        if (GroundDistance(position, aim) <= reach) {
            unit->localPosition = position;
            const bool clear = IsStrikeLineClear(command, aim, Now() + ticks);
            unit->localPosition = saved;
            if (clear)
                break;
        }
        if (!moving)
            break;
    }
    unit->localPosition = saved;
    return ticks;
}
