/*
 * Implements vector lengths, quaternion rotation and 4x4 matrix products. FromAxisAngle builds
 * unit quaternions, Multiply chains them, and the remaining quaternion methods turn them into
 * rotated vectors, axes or matrix elements with formulas that count on unit length. Products are
 * built in a local first, which is what lets PreMultiply pass its own object as both input and
 * output.
 */
#include "core/Math.h"

#include <cmath>

namespace {

// Once the dot product exceeds about 0.9999, Slerp keeps the linear weights, because sin(theta) in
// the divisor would be close to zero.
constexpr float kLinearSlerpLimit = 0.0001f;

} // namespace

float CVector3::Length() const {
    return std::sqrt(x * x + y * y + z * z);
}

float CVector3::GroundDistance(const CVector3& a, const CVector3& b) {
    return std::sqrt(GroundDistanceSquared(a, b));
}

float ClampUnit(float v) {
    // NaN fails both comparisons and is returned unchanged.
    if (v < -1.0f)
        return -1.0f;
    if (v > 1.0f)
        return 1.0f;
    return v;
}

CQuaternion CQuaternion::FromAxisAngle(const CVector3& axis, float angle) {
    const float half = angle * 0.5f;
    // Dividing by the axis length normalises the axis on the way: axis (0, 0, 2) and angle pi give
    // scale 0.5, hence w = 0 and z = 1.
    const float scale = std::sin(half) / axis.Length();
    return {std::cos(half), axis.x * scale, axis.y * scale, axis.z * scale};
}

void CQuaternion::Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b) {
    const CQuaternion r{
        a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
        a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
        a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
        a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
    };
    out = r;
}

void CQuaternion::PreMultiply(const CQuaternion& q) {
    Multiply(*this, q, *this);
}

CQuaternion CQuaternion::RelativeTo(const CQuaternion& a, const CQuaternion& b) {
    // The conjugate is the inverse only for a unit quaternion, so b must have unit length.
    const CQuaternion conjugate{b.w, -b.x, -b.y, -b.z};
    CQuaternion r;
    Multiply(r, conjugate, a);
    return r;
}

CQuaternion CQuaternion::Slerp(const CQuaternion& a, const CQuaternion& b, float t) {
    float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    CQuaternion to = b;
    // b and -b are the same rotation; a negative dot means that b as given lies the long way
    // round, so its negative is used.
    if (dot < 0.0f) {
        dot = -dot;
        to = {-b.w, -b.x, -b.y, -b.z};
    }
    float weightA = 1.0f - t;
    float weightB = t;
    // A dot rounded slightly above 1 also takes the linear way, so acos never sees it.
    if (1.0f - dot > kLinearSlerpLimit) {
        const float theta = std::acos(dot);
        const float sinTheta = std::sin(theta);
        weightA = std::sin((1.0f - t) * theta) / sinTheta;
        weightB = std::sin(t * theta) / sinTheta;
    }
    return {weightA * a.w + weightB * to.w, weightA * a.x + weightB * to.x, weightA * a.y + weightB * to.y,
            weightA * a.z + weightB * to.z};
}

CVector3 CQuaternion::RotateVector(const CVector3& v) const {
    const CVector3 u{x, y, z};
    const float uv = CVector3::Dot(u, v);
    const float uu = CVector3::Dot(u, u);
    const CVector3 c = CVector3::Cross(u, v);
    // Expanded form of q v conj(q). For 90 degrees about Z, w = z = 0.7071: v = (1, 0, 0) makes uv
    // and k zero, and 2w times the cross product gives (0, 1, 0).
    const float k = w * w - uu;
    return {2.0f * uv * u.x + k * v.x + 2.0f * w * c.x, 2.0f * uv * u.y + k * v.y + 2.0f * w * c.y,
            2.0f * uv * u.z + k * v.z + 2.0f * w * c.z};
}

CVector3 CQuaternion::GetAxisX() const {
    return {w * w + x * x - y * y - z * z, 2.0f * (x * y + w * z), 2.0f * (x * z - w * y)};
}

CVector3 CQuaternion::GetAxisY() const {
    return {2.0f * (x * y - w * z), w * w - x * x + y * y - z * z, 2.0f * (y * z + w * x)};
}

CVector3 CQuaternion::GetAxisZ() const {
    return {2.0f * (x * z + w * y), 2.0f * (y * z - w * x), w * w - x * x - y * y + z * z};
}

void CQuaternion::ToRotationMatrix(CMatrix4& matrix) const {
    matrix.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    matrix.m[0][1] = 2.0f * (x * y - w * z);
    matrix.m[0][2] = 2.0f * (x * z + w * y);
    matrix.m[1][0] = 2.0f * (x * y + w * z);
    matrix.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    matrix.m[1][2] = 2.0f * (y * z - w * x);
    matrix.m[2][0] = 2.0f * (x * z - w * y);
    matrix.m[2][1] = 2.0f * (y * z + w * x);
    matrix.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

CMatrix4 CMatrix4::Placement(const CQuaternion& orientation, const CVector3& position) {
    CMatrix4 matrix;
    orientation.ToRotationMatrix(matrix);
    // The position fills the last column, matching ToRotationMatrix;
    // CPositionedObject::GetWorldMatrix yields the transpose of this layout.
    matrix.m[0][3] = position.x;
    matrix.m[1][3] = position.y;
    matrix.m[2][3] = position.z;
    matrix.m[3][0] = matrix.m[3][1] = matrix.m[3][2] = 0.0f;
    matrix.m[3][3] = 1.0f;
    return matrix;
}

void CMatrix4::Multiply(CMatrix4& out, const CMatrix4& a, const CMatrix4& b) {
    CMatrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    out = r;
}
