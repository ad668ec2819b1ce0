#include "ai/MoveOrder.h"

#include "net/DeltaStream.h"
#include "net/Stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Replicated form, in this order (delta-coded unless raw):
//   type                    1 byte
//   node count              high byte, then low byte (1 byte each)
//   start x, start y        map point: (v + 32) x 60.234375 rounded, 16 bits each
//   heading                 ranged float over [-2 pi, 2 pi], 16 bits
//   start tick, A, B, C     4 bytes each, raw 32-bit values
//   nodes (raw)             per node a 16-bit word, then x (int16) when its x
//                           code is 3, then y (int16) when its y code is 3
// Node word: bits 0-1 x code against the previous node's x (0 before the first
// node): 0 one less, 1 same, 2 one more, 3 given after the word; bits 2-3 the
// y code likewise; bits 4-5 the mark; bits 6-15 the speed, at most 1023.
//
// Saved form (little-endian): int32 type, float start x, float start y, float
// heading, int32 start tick, A, B, C as 32-bit values, int32 node count, then
// per node int16 x, int16 y, uint16 speed, int16 mark.

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr uint16_t kExplicitCode = 3;
// Bytes of a node on the wire at the least (its word).
constexpr int64_t kMinWireNodeBytes = 2;

float HeadingOf(float x, float y) {
    return std::atan2(y, x);
}

// Delta-coded fields travel as little-endian bytes whatever the host.
void DeltaWrite8(CDeltaStream& stream, uint8_t value) {
    stream.Write(&value, 1);
}

uint8_t DeltaRead8(CDeltaStream& stream) {
    uint8_t value = 0;
    stream.Read(&value, 1);
    return value;
}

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

void RawWrite16(CDeltaStream& stream, uint16_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    stream.WriteRaw(bytes, 2);
}

uint16_t RawRead16(CDeltaStream& stream) {
    uint8_t bytes[2] = {0, 0};
    stream.ReadRaw(bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The 2-bit code of a coordinate against the previous one.
uint16_t CoordinateCode(int16_t value, int16_t previous) {
    const int32_t difference = static_cast<int32_t>(value) - static_cast<int32_t>(previous);
    if (difference >= -1 && difference <= 1)
        return static_cast<uint16_t>(difference + 1);
    return kExplicitCode;
}

int16_t FromCode(uint16_t code, int16_t previous) {
    return static_cast<int16_t>(static_cast<int32_t>(previous) + static_cast<int32_t>(code) - 1);
}

// Which of A and B hold floats for each type (C never does).
bool AIsFloat(int32_t type) {
    return type == MoveOrderTurn || type == MoveOrderPath || type == MoveOrderAim;
}

bool BIsFloat(int32_t type) {
    return type == MoveOrderTurn || type == MoveOrderPath;
}

bool FloatsAreFinite(const CMoveOrder& order) {
    if (!std::isfinite(order.startX) || !std::isfinite(order.startY) || !std::isfinite(order.heading))
        return false;
    if (AIsFloat(order.type) && !std::isfinite(order.FloatA()))
        return false;
    if (BIsFloat(order.type) && !std::isfinite(order.FloatB()))
        return false;
    return true;
}

} // namespace

void CMoveOrder::Clear() {
    type = MoveOrderStand;
    startX = 0.0f;
    startY = 0.0f;
    heading = 0.0f;
    startTick = 0;
    a = 0;
    b = 0;
    c = 0;
    nodes.Clear();
}

bool CMoveOrder::SetStand(const CVector3& position, const CVector3& direction, int32_t tick) {
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
    const float newHeading = length > 0.0f ? HeadingOf(direction.x / length, direction.y / length) : 0.0f;
    const float x = 2.0f * position.x;
    const float y = 2.0f * position.y;
    const bool same = type == MoveOrderStand && heading == newHeading && startX == x && startY == y;
    type = MoveOrderStand;
    startX = x;
    startY = y;
    heading = newHeading;
    startTick = tick;
    nodes.Clear();
    return !same;
}

void CMoveOrder::SetTurn(const CVector3& direction, float rate) {
    type = MoveOrderTurn;
    SetFloatA(HeadingOf(direction.x, direction.y));
    SetFloatB(rate);
}

void CMoveOrder::SetFace(int32_t key, int32_t aimTick, int32_t endTick) {
    type = MoveOrderFace;
    SetIntA(key);
    SetIntB(aimTick);
    SetIntC(endTick);
}

void CMoveOrder::SetAim(const CVector3& direction, int32_t tick1, int32_t tick2) {
    type = MoveOrderAim;
    SetFloatA(HeadingOf(direction.x, direction.y));
    SetIntB(tick1);
    SetIntC(tick2);
}

void CMoveOrder::SetPath(float x, float y) {
    type = MoveOrderPath;
    SetFloatA(x);
    SetFloatB(y);
}

void CMoveOrder::SetNodeSpeeds(uint16_t speed) {
    for (CPathNode& node : nodes)
        node.speed = speed;
}

void CMoveOrder::ForgetTarget(int32_t key) {
    if (type == MoveOrderFace && IntA() == key)
        SetIntA(-1);
}

namespace {

// Ticks come from peers and may sit at either end of their range; a shift
// stops there instead of wrapping to the far end of time.
int32_t ShiftedTick(int32_t tick, int32_t delta) {
    const int64_t shifted = static_cast<int64_t>(tick) + delta;
    return static_cast<int32_t>(
        std::clamp<int64_t>(shifted, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

void CMoveOrder::ShiftTime(int32_t delta) {
    startTick = ShiftedTick(startTick, delta);
    if (type == MoveOrderFace) {
        SetIntB(ShiftedTick(IntB(), delta));
        SetIntC(ShiftedTick(IntC(), delta));
    }
}

CVector3 CMoveOrder::GetDestination() const {
    if (type == MoveOrderPath)
        return {FloatA() / 2.0f, FloatB() / 2.0f, 0.0f};
    return {startX / 2.0f, startY / 2.0f, 0.0f};
}

void CMoveOrder::WriteUpdate(CDeltaStream& stream) const {
    // The count travels in 16 bits; a longer list (no path search makes one) is cut there.
    const size_t count = std::min<size_t>(nodes.Count(), 0xFFFF);
    DeltaWrite8(stream, static_cast<uint8_t>(type));
    DeltaWrite8(stream, static_cast<uint8_t>(count >> 8));
    DeltaWrite8(stream, static_cast<uint8_t>(count));
    stream.WriteMapPoint(startX, startY);
    stream.WriteRangedFloat(heading, -kTwoPi, kTwoPi);
    DeltaWrite32(stream, static_cast<uint32_t>(startTick));
    DeltaWrite32(stream, a);
    DeltaWrite32(stream, b);
    DeltaWrite32(stream, c);

    int16_t previousX = 0;
    int16_t previousY = 0;
    for (size_t i = 0; i < count; ++i) {
        const CPathNode& node = nodes[i];
        const uint16_t xCode = CoordinateCode(node.x, previousX);
        const uint16_t yCode = CoordinateCode(node.y, previousY);
        const uint16_t speed = std::min(node.speed, kMaxWireSpeed);
        const auto word =
            static_cast<uint16_t>(xCode | yCode << 2 | (static_cast<uint16_t>(node.mark) & 0x3u) << 4 | speed << 6);
        RawWrite16(stream, word);
        if (xCode == kExplicitCode)
            RawWrite16(stream, static_cast<uint16_t>(node.x));
        if (yCode == kExplicitCode)
            RawWrite16(stream, static_cast<uint16_t>(node.y));
        previousX = node.x;
        previousY = node.y;
    }
}

bool CMoveOrder::ReadUpdate(CDeltaStream& stream) {
    CMoveOrder read;
    read.type = DeltaRead8(stream);
    const uint8_t countHigh = DeltaRead8(stream);
    const uint8_t countLow = DeltaRead8(stream);
    const int32_t count = countHigh << 8 | countLow;
    stream.ReadMapPoint(read.startX, read.startY);
    read.heading = stream.ReadRangedFloat(-kTwoPi, kTwoPi);
    read.startTick = static_cast<int32_t>(DeltaRead32(stream));
    read.a = DeltaRead32(stream);
    read.b = DeltaRead32(stream);
    read.c = DeltaRead32(stream);
    if (!stream.ReadGood() || read.type > MoveOrderAim || !FloatsAreFinite(read))
        return false;
    // Every node takes its word at least: a count the record cannot hold is damage.
    if (static_cast<int64_t>(count) * kMinWireNodeBytes > stream.ReadBytesLeft())
        return false;

    int16_t previousX = 0;
    int16_t previousY = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t word = RawRead16(stream);
        const uint16_t xCode = word & 0x3u;
        const uint16_t yCode = (word >> 2) & 0x3u;
        CPathNode node;
        node.x = xCode == kExplicitCode ? static_cast<int16_t>(RawRead16(stream)) : FromCode(xCode, previousX);
        node.y = yCode == kExplicitCode ? static_cast<int16_t>(RawRead16(stream)) : FromCode(yCode, previousY);
        node.mark = static_cast<int16_t>((word >> 4) & 0x3u);
        node.speed = static_cast<uint16_t>(word >> 6);
        read.nodes.PushBack(node);
        previousX = node.x;
        previousY = node.y;
    }
    if (!stream.ReadGood())
        return false;
    *this = std::move(read);
    return true;
}

void CMoveOrder::SaveNodes(CStream& stream, const CPointList& list) {
    stream.WriteInt32(static_cast<int32_t>(list.Count()));
    for (const CPathNode& node : list) {
        stream.WriteUInt16(static_cast<uint16_t>(node.x));
        stream.WriteUInt16(static_cast<uint16_t>(node.y));
        stream.WriteUInt16(node.speed);
        stream.WriteUInt16(static_cast<uint16_t>(node.mark));
    }
}

bool CMoveOrder::LoadNodes(CStream& stream, CPointList& list) {
    const int32_t count = stream.ReadInt32();
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
    if (!stream.good || count < 0 || static_cast<int64_t>(count) * kSavedNodeSize > left)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        CPathNode node;
        node.x = static_cast<int16_t>(stream.ReadUInt16());
        node.y = static_cast<int16_t>(stream.ReadUInt16());
        node.speed = stream.ReadUInt16();
        node.mark = static_cast<int16_t>(stream.ReadUInt16());
        list.PushBack(node);
    }
    return stream.good != 0;
}

void CMoveOrder::Save(CStream& stream) const {
    stream.WriteInt32(type);
    stream.WriteFloat(startX);
    stream.WriteFloat(startY);
    stream.WriteFloat(heading);
    stream.WriteInt32(startTick);
    stream.WriteUInt32(a);
    stream.WriteUInt32(b);
    stream.WriteUInt32(c);
    SaveNodes(stream, nodes);
}

bool CMoveOrder::Load(CStream& stream) {
    CMoveOrder read;
    read.type = stream.ReadInt32();
    read.startX = stream.ReadFloat();
    read.startY = stream.ReadFloat();
    read.heading = stream.ReadFloat();
    read.startTick = stream.ReadInt32();
    read.a = stream.ReadUInt32();
    read.b = stream.ReadUInt32();
    read.c = stream.ReadUInt32();
    if (!stream.good || read.type < MoveOrderStand || read.type > MoveOrderAim || !FloatsAreFinite(read) ||
        !LoadNodes(stream, read.nodes))
        return false;
    *this = std::move(read);
    return true;
}
