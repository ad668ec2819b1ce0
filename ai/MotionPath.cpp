#include "ai/MotionPath.h"

#include "ai/AIMap.h"
#include "ai/MovePlan.h"
#include "net/Stream.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <cmath>

namespace {

// The ground-plane part of v at unit length; false when it has none.
bool GroundUnit(const CVector3& v, CVector3& out) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(length > 1.0e-6f) || !std::isfinite(length))
        return false;
    out = {v.x / length, v.y / length, 0.0f};
    return true;
}

// One tick of turning `facing` toward `goal` by at most `rate` radians;
// true when the goal is reached.
bool TurnToward(CVector3& facing, const CVector3& goal, float rate) {
    CVector3 target;
    if (!GroundUnit(goal, target))
        return true;
    CVector3 current;
    if (!GroundUnit(facing, current)) {
        facing = target;
        return true;
    }
    const float cross = current.x * target.y - current.y * target.x;
    const float dot = current.x * target.x + current.y * target.y;
    const float angle = std::atan2(cross, dot);
    if (!(rate > 0.0f) || std::fabs(angle) <= rate) {
        // A unit that cannot turn (rate 0) is not held for ever: it faces the goal at once.
        facing = target;
        return true;
    }
    const float step = angle > 0.0f ? rate : -rate;
    const float c = std::cos(step);
    const float s = std::sin(step);
    facing = {current.x * c - current.y * s, current.x * s + current.y * c, 0.0f};
    return false;
}

} // namespace

void CMotionPath::Build(const CMovePlan& plan) {
    nodeIndex = plan.order.type == MoveOrderPath && !plan.order.path.empty() ? 0 : -1;
}

bool CMotionPath::Advance(CWorld* world, CMovePlan& plan, int32_t tick, bool& ended, CVector3& doubledPosition,
                          CVector3& direction, int32_t& cellColumn, int32_t& cellRow) {
    cellColumn = -1;
    cellRow = -1;
    ended = false;
    CMoveOrder& order = plan.order;
    switch (order.type) {
    case MoveOrderPath: {
        if (order.path.empty()) {
            ended = true;
            return true;
        }
        if (nodeIndex < 0 || nodeIndex >= static_cast<int32_t>(order.path.size()))
            nodeIndex = 0;
        const CVector3 from{doubledPosition.x * 0.5f, doubledPosition.y * 0.5f, doubledPosition.z * 0.5f};
        CVector3 to = order.path[static_cast<size_t>(nodeIndex)];
        const float dx = to.x - from.x;
        const float dy = to.y - from.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        const float step = speeds[0];
        if (distance > 0.0f)
            direction = {dx / distance, dy / distance, 0.0f};
        CVector3 next;
        bool reachedNode = false;
        if (!(distance > step)) {
            next = to;
            reachedNode = true;
        } else if (step > 0.0f) {
            const float t = step / distance;
            next = {from.x + dx * t, from.y + dy * t, from.z + (to.z - from.z) * t};
        } else {
            next = from; // a unit without speed stays where it is
        }
        if (CAIMap::ToCell(next.x) != CAIMap::ToCell(from.x) || CAIMap::ToCell(next.y) != CAIMap::ToCell(from.y)) {
            cellColumn = CAIMap::ToCell(next.x);
            cellRow = CAIMap::ToCell(next.y);
        }
        doubledPosition = {next.x * 2.0f, next.y * 2.0f, next.z * 2.0f};
        if (!reachedNode)
            return false;
        if (nodeIndex + 1 < static_cast<int32_t>(order.path.size())) {
            ++nodeIndex;
            return false;
        }
        ended = true;
        return true;
    }
    case MoveOrderTurn:
    case MoveOrderTurnUntil: {
        const float rate = order.turnSpeed > 0.0f ? order.turnSpeed : speeds[1];
        bool done = TurnToward(direction, order.direction, rate);
        if (!done && order.type == MoveOrderTurnUntil && order.endTick != 0 && tick >= order.endTick) {
            TurnToward(direction, order.direction, 0.0f);
            done = true;
        }
        ended = done;
        return done;
    }
    case MoveOrderFace: {
        CMapObject* target = nullptr;
        if (world)
            target = dynamic_cast<CMapObject*>(world->GetObjectByKey(order.targetKey));
        const bool expired = order.endTick != 0 && tick >= order.endTick;
        if (!target || expired) {
            ended = true;
            return true;
        }
        const CVector3 here{doubledPosition.x * 0.5f, doubledPosition.y * 0.5f, 0.0f};
        const CVector3 goal{target->localPosition.x - here.x, target->localPosition.y - here.y, 0.0f};
        const bool done = TurnToward(direction, goal, speeds[1]);
        ended = done;
        return done;
    }
    default:
        ended = true;
        return false;
    }
}

void CMotionPath::Write(CStream& stream) const {
    stream.WriteFloat(speeds[0]);
    stream.WriteFloat(speeds[1]);
    stream.WriteInt32(nodeIndex);
}

void CMotionPath::Read(CStream& stream) {
    speeds[0] = stream.ReadFloat();
    speeds[1] = stream.ReadFloat();
    nodeIndex = stream.ReadInt32();
}
