/*
 * Keeps an object's placement relative to its parent and derives the world placement from it.
 * Rotations, headings and loading change only the local values; the world position and
 * GetWorldMatrix stay out of date until UpdateTransform runs with the parent's current placement,
 * so parents must be updated before their children. The turning methods pick a current axis and a
 * target direction, and TurnAxis reduces both to one Rotate. The word allocator at the end is
 * independent of this.
 */
#include "core/PositionedObject.h"

#include "core/ByteReader.h"
#include "net/Stream.h"

#include <bit>
#include <cmath>
#include <new>
#include <numbers>

namespace {

constexpr float kMinimumTurnAxis = 0.00001f;
constexpr float kDampedPart = 0.4f;
constexpr float kForwardStepPart = 0.1f;
// Allocation and release must both pass this alignment; a mismatched operator delete is undefined
// behaviour.
constexpr std::align_val_t kWordAlignment{32};

void WriteFloat(CStream& stream, float value) {
    std::byte raw[4];
    bytes::StoreU32(raw, std::bit_cast<uint32_t>(value));
    stream.Write(raw, 4);
}

float ReadFloat(CStream& stream) {
    std::byte raw[4] = {};
    stream.Read(raw, 4);
    return bytes::LoadF32(raw);
}

} // namespace

void CPositionedObject::CopyPlacement(const CPositionedObject& other) {
    localPosition = other.localPosition;
    worldPosition = other.worldPosition;
    localOrientation = other.localOrientation;
    worldOrientation = other.worldOrientation;
}

void CPositionedObject::ComposeOrientation(const CQuaternion& parentOrientation) {
    CQuaternion::Multiply(worldOrientation, parentOrientation, localOrientation);
}

void CPositionedObject::UpdateTransform(const CQuaternion& parentOrientation, const CVector3& parentPosition) {
    ComposeOrientation(parentOrientation);
    // The local offset is turned by the parent before the parent's position is added. With a
    // parent at (10, 0, 0) turned 90 degrees about Z, local (1, 0, 0) lands at (10, 1, 0).
    worldPosition = CVector3::Add(parentOrientation.RotateVector(localPosition), parentPosition);
}

// Writes 28 bytes, position x, y, z and then orientation w, x, y, z. LoadPlacement depends on this
// order.
void CPositionedObject::SavePlacement(CStream& file) {
    WriteFloat(file, localPosition.x);
    WriteFloat(file, localPosition.y);
    WriteFloat(file, localPosition.z);
    WriteFloat(file, localOrientation.w);
    WriteFloat(file, localOrientation.x);
    WriteFloat(file, localOrientation.y);
    WriteFloat(file, localOrientation.z);
}

bool CPositionedObject::LoadPlacement(CStream& file) {
    // Everything is read into locals and the stream is checked once at the end, so a failed load
    // leaves the object unchanged.
    CVector3 position;
    position.x = ReadFloat(file);
    position.y = ReadFloat(file);
    position.z = ReadFloat(file);
    CQuaternion orientation;
    orientation.w = ReadFloat(file);
    orientation.x = ReadFloat(file);
    orientation.y = ReadFloat(file);
    orientation.z = ReadFloat(file);
    if (!file.good)
        return false;
    localPosition = position;
    localOrientation = orientation;
    return true;
}

// Rows hold the rotated axes and the last row the position, for use with row vectors. The
// shortened diagonal terms require a unit orientation.
CMatrix4 CPositionedObject::GetWorldMatrix() const {
    const CQuaternion& q = worldOrientation;
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    CMatrix4 r;
    r.m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[0][1] = 2.0f * (x * y + w * z);
    r.m[0][2] = 2.0f * (x * z - w * y);
    r.m[0][3] = 0.0f;
    r.m[1][0] = 2.0f * (x * y - w * z);
    r.m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    r.m[1][2] = 2.0f * (y * z + w * x);
    r.m[1][3] = 0.0f;
    r.m[2][0] = 2.0f * (x * z + w * y);
    r.m[2][1] = 2.0f * (y * z - w * x);
    r.m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    r.m[2][3] = 0.0f;
    r.m[3][0] = worldPosition.x;
    r.m[3][1] = worldPosition.y;
    r.m[3][2] = worldPosition.z;
    r.m[3][3] = 1.0f;
    return r;
}

// Multiplying from the left makes the axis one of the parent's frame, not of the object's own
// turned frame.
void CPositionedObject::Rotate(const CVector3& axis, float angle) {
    localOrientation.PreMultiply(CQuaternion::FromAxisAngle(axis, angle));
}

void CPositionedObject::SetHeading(const CVector3& direction) {
    // atan2 measures from +X while the object faces -Y, hence the added quarter turn: direction
    // (1, 0) gives 90 degrees, which brings -Y onto +X. The old orientation is replaced, so any
    // tilt is lost.
    const float angle = std::atan2(direction.y, direction.x) + std::numbers::pi_v<float> / 2.0f;
    localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, angle);
}

CVector3 CPositionedObject::GetHeading() const {
    const CVector3 axis = localOrientation.GetAxisY();
    const CVector3 facing{-axis.x, -axis.y, 0.0f};
    const float length = std::sqrt(facing.x * facing.x + facing.y * facing.y);
    // An object facing straight up or down has no ground heading and gets the zero vector.
    return length > 0.0f ? CVector3::Scale(facing, 1.0f / length) : CVector3{};
}

void CPositionedObject::TurnAxis(const CVector3& current, const CVector3& direction, float part) {
    const float length = direction.Length();
    // Written as a negation so that a NaN length returns too.
    if (!(length > 0.0f))
        return; // no direction to turn to
    const CVector3 target = CVector3::Divide(direction, length);
    const CVector3 axis = CVector3::Cross(current, target);
    // Already aligned or exactly opposite (or no target at all): no turn.
    if (!(axis.Length() >= kMinimumTurnAxis))
        return;
    // FromAxisAngle normalises the axis, so the cross product can go in as it is. With part 0.4, a
    // gap of 90 degrees is turned by 36.
    const float angle = std::acos(ClampUnit(CVector3::Dot(current, target)));
    Rotate(axis, angle * part);
}

// Turns about the object's own up axis only, because the direction first loses its part along up:
// up (0, 0, 1) and direction (3, 0, 4) give (3, 0, 0). A direction parallel to up projects to
// zero, and TurnAxis then does nothing.
void CPositionedObject::TurnToward(const CVector3& direction, bool damped) {
    const CVector3 forward = localOrientation.RotateVector({0.0f, -1.0f, 0.0f});
    const CVector3 up = localOrientation.RotateVector({0.0f, 0.0f, 1.0f});
    // The direction projected onto the plane perpendicular to the up axis.
    const CVector3 projected = CVector3::Cross(CVector3::Cross(up, direction), up);
    TurnAxis(forward, projected, damped ? kDampedPart : 1.0f);
}

void CPositionedObject::TurnTo(const CVector3& direction) {
    TurnToward(direction, false);
}

// Without the projection of TurnToward, this can also pitch the object. Each call closes a tenth
// of the remaining angle: 90 degrees become 81, then 72.9.
void CPositionedObject::TurnForwardStep(const CVector3& direction) {
    const CVector3 forward = localOrientation.RotateVector({0.0f, -1.0f, 0.0f});
    TurnAxis(forward, direction, kForwardStepPart);
}

void CPositionedObject::TurnUpTo(const CVector3& direction) {
    const CVector3 up = localOrientation.RotateVector({0.0f, 0.0f, 1.0f});
    TurnAxis(up, direction, 1.0f);
}

uint16_t* AllocAlignedWords(size_t n) {
    // The aligned allocator keeps its own bookkeeping, so no pointer is stored
    // beside the block and nothing depends on the pointer size.
    if (n > (static_cast<size_t>(-1) - 32) / sizeof(uint16_t))
        throw std::bad_alloc();
    // Zero words still get a block of one word, so the result is a real address to pass to
    // FreeAlignedWords. The check above keeps this product from wrapping.
    const size_t size = n == 0 ? sizeof(uint16_t) : n * sizeof(uint16_t);
    return static_cast<uint16_t*>(::operator new(size, kWordAlignment));
}

void FreeAlignedWords(uint16_t* words) {
    if (words)
        ::operator delete(words, kWordAlignment);
}
