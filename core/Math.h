#pragma once

// Float math types of positions, orientations and transforms.
// Quaternions are stored w, x, y, z; matrices row by row in the row-vector
// layout (p' = p * M, first three rows the rotated axes, fourth row the
// translation). Objects face along their local -Y axis, their up is local +Z,
// and the world's up is +Z. Nothing here renormalises its result.
// All arithmetic stays in float so that both ends of a link agree.

#include <cmath>
#include <concepts>
#include <limits>

struct CVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    void Set(float newX, float newY, float newZ) {
        x = newX;
        y = newY;
        z = newZ;
    }
    float Length() const;
    CVector3 Negate() const { return {-x, -y, -z}; }
    void AddAssign(const CVector3& other) {
        x += other.x;
        y += other.y;
        z += other.z;
    }

    static float Dot(const CVector3& a, const CVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Distances in the ground plane (heights ignored).
    static float GroundDistanceSquared(const CVector3& a, const CVector3& b) {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        return dx * dx + dy * dy;
    }
    static float GroundDistance(const CVector3& a, const CVector3& b);
    static float Distance(const CVector3& a, const CVector3& b) {
        const float dx = a.x - b.x;
        const float dy = a.y - b.y;
        const float dz = a.z - b.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    static CVector3 Add(const CVector3& a, const CVector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    static CVector3 Subtract(const CVector3& a, const CVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    static CVector3 Scale(const CVector3& v, float factor) { return {v.x * factor, v.y * factor, v.z * factor}; }
    static CVector3 Divide(const CVector3& v, float divisor) { return {v.x / divisor, v.y / divisor, v.z / divisor}; }
    // a x b, not normalised.
    static CVector3 Cross(const CVector3& a, const CVector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

// v limited to [-1, 1]; every arc cosine takes its argument through this.
float ClampUnit(float v);

// A float turned into an integer without undefined behaviour: the fraction is
// dropped toward zero as by a cast, NaN gives 0, and a value the integer type
// cannot hold (infinities included) gives the nearest limit. Game values that
// outside data can reach go through this on their way to an integer.
template <std::integral Int, std::floating_point Float> constexpr Int SaturatingCast(Float value) {
    using Limits = std::numeric_limits<Int>;
    // 2^digits is one past the largest value and exact in every float type;
    // the lowest value (0 or -2^digits) is exact as well.
    constexpr Float pastMax = static_cast<Float>(Int{1} << (Limits::digits - 1)) * Float{2};
    constexpr Float lowest = static_cast<Float>(Limits::lowest());
    if (value != value)
        return Int{0};
    if (value >= pastMax)
        return Limits::max();
    if (value <= lowest)
        return Limits::lowest();
    return static_cast<Int>(value);
}

struct CMatrix4;

struct CQuaternion {
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Rotation by angle about axis; the axis need not be unit length but must not be zero.
    static CQuaternion FromAxisAngle(const CVector3& axis, float angle);
    static CQuaternion FromAngleAxis(float angle, const CVector3& axis) { return FromAxisAngle(axis, angle); }
    void SetAxisAngle(const CVector3& axis, float angle) { *this = FromAxisAngle(axis, angle); }

    // out = a x b (Hamilton product: b applied first, then a). out may alias a or b.
    static void Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b);
    // this = q x this: q applied after this.
    void PreMultiply(const CQuaternion& q);
    // conj(b) x a: the rotation that takes b to a.
    static CQuaternion RelativeTo(const CQuaternion& a, const CQuaternion& b);
    // Between a (t = 0) and b (t = 1) the shorter way; linear when nearly equal.
    static CQuaternion Slerp(const CQuaternion& a, const CQuaternion& b, float t);

    // v rotated by this unit quaternion.
    CVector3 RotateVector(const CVector3& v) const;
    // The rotated unit axes of this unit quaternion.
    CVector3 GetAxisX() const;
    CVector3 GetAxisY() const;
    CVector3 GetAxisZ() const;
    // Writes the 3x3 rotation part in column-vector form (the transpose of the
    // rows of a world matrix); the other seven elements stay as they are.
    void ToRotationMatrix(CMatrix4& matrix) const;
};

struct CMatrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    // out = a b (out[i][j] = sum a[i][k] b[k][j]); out may alias a or b.
    static void Multiply(CMatrix4& out, const CMatrix4& a, const CMatrix4& b);
    // The world matrix of a placement: rotation from the orientation,
    // translation column from the position, bottom row 0, 0, 0, 1.
    static CMatrix4 Placement(const CQuaternion& orientation, const CVector3& position);
};
