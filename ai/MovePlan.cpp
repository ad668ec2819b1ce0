#include "ai/MovePlan.h"

#include "ai/AIMap.h"
#include "net/DeltaStream.h"
#include "net/Stream.h"
#include "net/StreamVector.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// A path in an update longer than this is damage, not a walk.
constexpr int32_t kMaxUpdatePathPoints = 1024;
// Bytes of one saved path point (three floats).
constexpr int32_t kPointBytes = 12;

bool Same(const CVector3& a, const CVector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Delta-stream values travel as little-endian 4-byte blocks, whatever the host.
void DeltaWrite32(CDeltaStream& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    stream.Write(bytes, 4);
}

uint32_t DeltaRead32(CDeltaStream& stream) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    stream.Read(bytes, 4);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void DeltaWriteVector(CDeltaStream& stream, const CVector3& v) {
    DeltaWrite32(stream, std::bit_cast<uint32_t>(v.x));
    DeltaWrite32(stream, std::bit_cast<uint32_t>(v.y));
    DeltaWrite32(stream, std::bit_cast<uint32_t>(v.z));
}

CVector3 DeltaReadVector(CDeltaStream& stream) {
    CVector3 v;
    v.x = std::bit_cast<float>(DeltaRead32(stream));
    v.y = std::bit_cast<float>(DeltaRead32(stream));
    v.z = std::bit_cast<float>(DeltaRead32(stream));
    return v;
}

} // namespace

void CMoveOrder::Clear() {
    type = MoveOrderStand;
    position = {};
    direction = {};
    turnSpeed = 0.0f;
    targetKey = -1;
    startTick = 0;
    endTick = 0;
    path.clear();
}

void CMovePlan::Reset() {
    order.Clear();
    walkTarget = {};
    endCellColumn = 0;
    endCellRow = 0;
    finalLeg = true;
    targetUnreachable = false;
    noPlayer = false;
    completed = true;
    replanCount = 0;
    pathCost = 0.0f;
}

bool CMovePlan::SetStand(const CVector3& position, const CVector3& facing, int32_t tick) {
    const bool changed =
        order.type != MoveOrderStand || !Same(order.position, position) || !Same(order.direction, facing);
    order.type = MoveOrderStand;
    order.position = position;
    order.direction = facing;
    order.turnSpeed = 0.0f;
    order.targetKey = -1;
    order.startTick = tick;
    order.endTick = 0;
    order.path.clear();
    return changed;
}

void CMovePlan::SetTurn(const CVector3& direction, float turnSpeed, int32_t tick) {
    order.type = MoveOrderTurn;
    order.direction = direction;
    order.turnSpeed = turnSpeed;
    order.targetKey = -1;
    order.startTick = tick;
    order.endTick = 0;
    order.path.clear();
}

void CMovePlan::SetTurnUntil(const CVector3& direction, int32_t startTick, int32_t endTick) {
    order.type = MoveOrderTurnUntil;
    order.direction = direction;
    order.turnSpeed = 0.0f;
    order.targetKey = -1;
    order.startTick = startTick;
    order.endTick = endTick;
    order.path.clear();
}

void CMovePlan::SetFace(int32_t targetKey, int32_t endTick, int32_t startTick) {
    order.type = MoveOrderFace;
    order.targetKey = targetKey;
    order.turnSpeed = 0.0f;
    order.startTick = startTick;
    order.endTick = endTick;
    order.path.clear();
}

void CMovePlan::ShiftTime(int32_t ticks) {
    order.startTick += ticks;
    // An open face order (end 0) stays open.
    if (!(order.type == MoveOrderFace && order.endTick == 0))
        order.endTick += ticks;
}

void CMovePlan::ForgetTarget(int32_t key) {
    if (order.type != MoveOrderFace || order.targetKey != key)
        return;
    order.type = MoveOrderStand;
    order.targetKey = -1;
    order.endTick = 0;
}

bool CMovePlan::GetDestination(CVector3& out) const {
    if (order.type != MoveOrderPath || order.path.empty())
        return false;
    out = order.path.back();
    return true;
}

CVector3 CMovePlan::PointAt(int32_t tick, float speed) const {
    if (order.type != MoveOrderPath || order.path.empty())
        return order.position;
    float left = speed * static_cast<float>(std::max(0, tick - order.startTick));
    if (!(left > 0.0f))
        return order.position;
    CVector3 from = order.position;
    for (const CVector3& to : order.path) {
        const float leg = CVector3::GroundDistance(from, to);
        if (left < leg) {
            const float t = left / leg;
            return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
        }
        left -= leg;
        from = to;
    }
    return order.path.back();
}

void CMovePlan::CompleteAsNearAsPossible() {
    // On the open plane the nearest reachable point is the target held inside the map.
    CVector3 end{std::clamp(walkTarget.x, -CAIMap::kHalfSize, CAIMap::kHalfSize),
                 std::clamp(walkTarget.y, -CAIMap::kHalfSize, CAIMap::kHalfSize), order.position.z};
    if (!std::isfinite(end.x) || !std::isfinite(end.y))
        end = order.position;
    order.type = MoveOrderPath;
    order.path.assign(1, end);
    endCellColumn = CAIMap::ToCell(end.x);
    endCellRow = CAIMap::ToCell(end.y);
    finalLeg = true;
    targetUnreachable = true;
    completed = false;
    pathCost = CVector3::GroundDistance(order.position, end);
}

void CMovePlan::WriteUpdate(CDeltaStream& stream) const {
    DeltaWrite32(stream, static_cast<uint32_t>(order.type));
    DeltaWriteVector(stream, order.position);
    DeltaWriteVector(stream, order.direction);
    DeltaWrite32(stream, static_cast<uint32_t>(order.startTick));
    const auto count = static_cast<int32_t>(std::min<size_t>(order.path.size(), kMaxUpdatePathPoints));
    DeltaWrite32(stream, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i)
        DeltaWriteVector(stream, order.path[static_cast<size_t>(i)]);
}

void CMovePlan::ReadUpdate(CDeltaStream& stream) {
    const auto type = static_cast<int32_t>(DeltaRead32(stream));
    order.position = DeltaReadVector(stream);
    order.direction = DeltaReadVector(stream);
    order.startTick = static_cast<int32_t>(DeltaRead32(stream));
    const auto count = static_cast<int32_t>(DeltaRead32(stream));
    order.type = (type >= MoveOrderStand && type <= MoveOrderTurnUntil) ? type : MoveOrderStand;
    order.path.clear();
    // A damaged count ends the record: the path is dropped rather than trusted.
    if (count < 0 || count > kMaxUpdatePathPoints) {
        if (order.type == MoveOrderPath)
            order.type = MoveOrderStand;
        return;
    }
    order.path.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        order.path.push_back(DeltaReadVector(stream));
    // A walk without points is no walk.
    if (order.type == MoveOrderPath && order.path.empty())
        order.type = MoveOrderStand;
}

void CMovePlan::Write(CStream& stream) const {
    stream.WriteInt32(order.type);
    WriteVector(stream, order.position);
    WriteVector(stream, order.direction);
    stream.WriteFloat(order.turnSpeed);
    stream.WriteInt32(order.targetKey);
    stream.WriteInt32(order.startTick);
    stream.WriteInt32(order.endTick);
    stream.WriteInt32(static_cast<int32_t>(order.path.size()));
    for (const CVector3& point : order.path)
        WriteVector(stream, point);
    WriteVector(stream, walkTarget);
    stream.WriteInt32(endCellColumn);
    stream.WriteInt32(endCellRow);
    stream.WriteUInt8(finalLeg ? 1 : 0);
    stream.WriteUInt8(targetUnreachable ? 1 : 0);
    stream.WriteUInt8(noPlayer ? 1 : 0);
    stream.WriteUInt8(completed ? 1 : 0);
    stream.WriteInt32(replanCount);
    stream.WriteFloat(pathCost);
}

bool CMovePlan::Read(CStream& stream) {
    Reset();
    CMovePlan read;
    read.order.type = stream.ReadInt32();
    read.order.position = ReadVector(stream);
    read.order.direction = ReadVector(stream);
    read.order.turnSpeed = stream.ReadFloat();
    read.order.targetKey = stream.ReadInt32();
    read.order.startTick = stream.ReadInt32();
    read.order.endTick = stream.ReadInt32();
    const int32_t count = stream.ReadInt32();
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    if (!stream.good || read.order.type < MoveOrderStand || read.order.type > MoveOrderTurnUntil || count < 0 ||
        static_cast<int64_t>(count) * kPointBytes > left)
        return false;
    read.order.path.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        read.order.path.push_back(ReadVector(stream));
    read.walkTarget = ReadVector(stream);
    read.endCellColumn = stream.ReadInt32();
    read.endCellRow = stream.ReadInt32();
    read.finalLeg = stream.ReadUInt8() != 0;
    read.targetUnreachable = stream.ReadUInt8() != 0;
    read.noPlayer = stream.ReadUInt8() != 0;
    read.completed = stream.ReadUInt8() != 0;
    read.replanCount = stream.ReadInt32();
    read.pathCost = stream.ReadFloat();
    if (!stream.good)
        return false;
    *this = std::move(read);
    return true;
}
