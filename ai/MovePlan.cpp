#include "ai/MovePlan.h"

#include "core/PositionedObject.h"
#include "net/Stream.h"

#include <cmath>

// Saved form (little-endian): int32 planned node count, the planned nodes
// (int16 x, int16 y, uint16 speed, int16 mark), the order in its own saved
// form, float final x, float final y, three floats of the requested target,
// one byte each for last slice, incomplete, retry A and retry B, int32 count
// of excluded sectors, two int32 per sector, int32 refine cost.

namespace {

// Bytes of one excluded sector in the saved form.
constexpr int64_t kSectorSize = 8;

} // namespace

void CMovePlan::Reset() {
    plannedNodes.Clear();
    order.Clear();
    finalX = 0.0f;
    finalY = 0.0f;
    lastSlice = 1;
    incomplete = 0;
    retryA = 0;
    retryB = 1;
    excludedSectors.clear();
    refineCost = 0;
}

void CMovePlan::StandPrologue(int32_t tick, const CPositionedObject& unit) {
    Reset();
    finalX = 2.0f * unit.localPosition.x;
    finalY = 2.0f * unit.localPosition.y;
    // The unit faces along its local -y axis, taken in the ground plane.
    const CQuaternion& q = unit.localOrientation;
    const CVector3 forward{2.0f * (q.w * q.z - q.x * q.y), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z), 0.0f};
    order.SetStand(unit.localPosition, forward, tick);
}

void CMovePlan::SetupTurn(int32_t tick, const CPositionedObject& unit, const CVector3& direction, float rate) {
    StandPrologue(tick, unit);
    order.SetTurn(direction, rate);
}

void CMovePlan::SetupFace(int32_t tick, const CPositionedObject& unit, int32_t key, int32_t aimTick, int32_t endTick) {
    StandPrologue(tick, unit);
    order.SetFace(key, aimTick, endTick);
}

void CMovePlan::SetupAim(int32_t tick, const CPositionedObject& unit, const CVector3& direction, int32_t tick1,
                         int32_t tick2) {
    StandPrologue(tick, unit);
    order.SetAim(direction, tick1, tick2);
}

void CMovePlan::SetupStand(const CPositionedObject& unit) {
    StandPrologue(0, unit);
}

void CMovePlan::CopyTo(CMoveOrder& target) const {
    target = order;
    if (order.type != MoveOrderPath)
        return;
    target.nodes.AppendList(plannedNodes);
    target.nodes.RemoveRepeats();
    target.SetNodeSpeeds(kNormalSpeed);
    target.SetFloatA(finalX);
    target.SetFloatB(finalY);
}

void CMovePlan::Save(CStream& stream) const {
    CMoveOrder::SaveNodes(stream, plannedNodes);
    order.Save(stream);
    stream.WriteFloat(finalX);
    stream.WriteFloat(finalY);
    stream.WriteFloat(requestedTarget.x);
    stream.WriteFloat(requestedTarget.y);
    stream.WriteFloat(requestedTarget.z);
    stream.WriteUInt8(lastSlice);
    stream.WriteUInt8(incomplete);
    stream.WriteUInt8(retryA);
    stream.WriteUInt8(retryB);
    stream.WriteInt32(static_cast<int32_t>(excludedSectors.size()));
    for (const SSectorCoord& sector : excludedSectors) {
        stream.WriteInt32(sector.x);
        stream.WriteInt32(sector.y);
    }
    stream.WriteInt32(refineCost);
}

bool CMovePlan::Load(CStream& stream) {
    CMovePlan read;
    if (!CMoveOrder::LoadNodes(stream, read.plannedNodes) || !read.order.Load(stream))
        return false;
    read.finalX = stream.ReadFloat();
    read.finalY = stream.ReadFloat();
    read.requestedTarget.x = stream.ReadFloat();
    read.requestedTarget.y = stream.ReadFloat();
    read.requestedTarget.z = stream.ReadFloat();
    read.lastSlice = stream.ReadUInt8();
    read.incomplete = stream.ReadUInt8();
    read.retryA = stream.ReadUInt8();
    read.retryB = stream.ReadUInt8();
    const int32_t count = stream.ReadInt32();
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    // The final destination becomes the end of the unit's walk: it must be a place.
    if (!stream.good || !std::isfinite(read.finalX) || !std::isfinite(read.finalY) || count < 0 ||
        static_cast<int64_t>(count) * kSectorSize > left)
        return false;
    read.excludedSectors.resize(static_cast<size_t>(count));
    for (SSectorCoord& sector : read.excludedSectors) {
        sector.x = stream.ReadInt32();
        sector.y = stream.ReadInt32();
    }
    read.refineCost = stream.ReadInt32();
    if (!stream.good)
        return false;
    *this = std::move(read);
    return true;
}
