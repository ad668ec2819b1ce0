/*
 * Builds the matrices that carry world points to the screen, keeps their running products on
 * stacks, and decides for a batch of points whether it needs clipping. Matrices act on column
 * vectors, so translation sits in the fourth column. A culled transform classifies the bounding
 * volume by the outcodes of its corners under the clip matrix, then skips the batch, transforms it
 * plainly or hands it to the clipping transform. The camera's matrices must be pushed before such
 * a call, because an empty stack reads as identity.
 */
#include "render/TLPipeline.h"

#include "core/PositionedObject.h"
#include "models/BoundingVolume.h"
#include "render/GeometryProcessor.h"

#include <cmath>

namespace {

CMatrix4 Zero() {
    CMatrix4 m;
    for (auto& row : m.m)
        for (float& v : row)
            v = 0.0f;
    return m;
}

// A sign-bit test that also catches -0.0 and any NaN.
bool NegativeOrNaN(float v) {
    return std::signbit(v) || std::isnan(v);
}

} // namespace

CQuaternion& RotationToXAxis(const CVector3& d, CQuaternion& out) {
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // The negated comparison sends a NaN length to the identity as well.
    if (!(length > 0.0f)) {
        out = CQuaternion{};
        return out;
    }
    // Rounding can carry the quotient just past 1, where acos would give NaN.
    const float angle = std::acos(ClampUnit(d.x / length));
    // The arc cosine has no sign, so the sign of y chooses the axis. For (0, 1, 0) the angle is a
    // quarter turn, and turning about -Z brings +Y onto +X.
    const CVector3 axis = d.y / length > 0.0f ? CVector3{0.0f, 0.0f, -1.0f} : CVector3{0.0f, 0.0f, 1.0f};
    out = CQuaternion::FromAxisAngle(axis, angle);
    return out;
}

CMatrix4& CTLPipeline::BuildProjection(CMatrix4& out, float fieldOfView, float aspect, float nearPlane,
                                       float farPlane) {
    if (nearPlane == farPlane) {
        out = CMatrix4{};
        return out;
    }
    // This is the usual cotangent matrix with its rows multiplied by sin(half), so nothing is
    // divided by the sine. The factor is in w too and cancels in the division. With near 1 and far
    // 101, q is 1.01 s: z = 101 gives 101 s over w = 101 s, which is 1, and z = 1 gives 0.
    const float half = fieldOfView * 0.5f;
    const float c = std::cos(half);
    const float s = std::sin(half);
    const float q = s * farPlane / (farPlane - nearPlane);
    out = Zero();
    out.m[0][0] = c;
    out.m[1][1] = c * aspect;
    out.m[2][2] = q;
    out.m[2][3] = -q * nearPlane;
    out.m[3][2] = s;
    return out;
}

CMatrix4& CTLPipeline::BuildView(CMatrix4& out, const CPositionedObject& object) {
    const CQuaternion& r = object.worldOrientation;
    const CVector3 axes[3] = {r.GetAxisX(), r.GetAxisY(), r.GetAxisZ()};
    out = CMatrix4{};
    // The axes become rows, which transposes the rotation; that equals its inverse as long as the
    // orientation is a unit quaternion.
    for (int32_t i = 0; i < 3; ++i) {
        out.m[i][0] = axes[i].x;
        out.m[i][1] = axes[i].y;
        out.m[i][2] = axes[i].z;
        out.m[i][3] = -CVector3::Dot(axes[i], object.worldPosition);
    }
    return out;
}

CMatrix4& CTLPipeline::BuildFlipY(CMatrix4& out) {
    out = CMatrix4{};
    out.m[1][1] = -1.0f;
    return out;
}

CMatrix4& CTLPipeline::BuildViewport(CMatrix4& out, const SScreenRect& rect) {
    // Halved by an arithmetic shift in 64 bits, so no rectangle overflows.
    const float w2 = static_cast<float>((int64_t{rect.right} - rect.left) >> 1);
    const float h2 = static_cast<float>((int64_t{rect.bottom} - rect.top) >> 1);
    // For 640 x 480, x = -w lands on 0 and x = w on 640 after the division, while the negative y
    // scale puts y = w on row 0. An odd side is rounded down: 641 gives 320.
    out = Zero();
    out.m[0][0] = w2;
    out.m[0][3] = w2;
    out.m[1][1] = -h2;
    out.m[1][3] = h2;
    out.m[2][2] = 1.0f;
    out.m[3][3] = 1.0f;
    return out;
}

CMatrix4& CTLPipeline::BuildShadowProjection(CMatrix4& out, const CVector3& direction) {
    CQuaternion q;
    RotationToXAxis(direction, q);
    const CVector3 d = q.RotateVector(direction);
    out = CMatrix4{};
    out.m[2][2] = 0.0f;
    // Each point slides along the direction until z is 0, so the direction needs a non-zero z.
    // With d = (1, 0, -2) the factor is 0.5, and a point at height 4 moves 2 along x.
    out.m[0][2] = -d.x / d.z;
    out.m[1][2] = -d.y / d.z;
    return out;
}

uint32_t CTLPipeline::Outcode(const CMatrix4& clip, const CVector3& p) {
    return ClipOutcode(RowDot(clip, 0, p), RowDot(clip, 1, p), RowDot(clip, 2, p), RowDot(clip, 3, p));
}

uint32_t CTLPipeline::ClipOutcode(float x, float y, float z, float w) {
    // Adding w turns -w <= x <= w into 0 <= wx <= 2w. With w = 10, x = -12 gives -2 and the lower
    // bit, x = 12 gives 22 > 20 and the upper one. A negative w can set both bits of an axis.
    const float twoW = 2.0f * w;
    const float wx = w + x;
    const float wy = w + y;
    uint32_t code = 0;
    if (NegativeOrNaN(wx))
        code |= kOutsideXMin;
    if (!(wx <= twoW))
        code |= kOutsideXMax;
    if (NegativeOrNaN(wy))
        code |= kOutsideYMin;
    if (!(wy <= twoW))
        code |= kOutsideYMax;
    if (NegativeOrNaN(z))
        code |= kOutsideNear;
    if (!(z <= w))
        code |= kOutsideFar;
    return code;
}

namespace {

// AND and OR of the outcodes of eight corners: centre + (lo or hi per axis).
int32_t ClassifyCorners(const CMatrix4& clip, const CVector3& centre, const CVector3& lo, const CVector3& hi) {
    // A bit survives the AND only if all eight corners lie beyond the same plane, which proves the
    // volume outside. Corners beyond different planes count as crossing, even if the volume misses
    // the view.
    uint32_t all = kOutsideMask;
    uint32_t any = 0;
    for (int32_t corner = 0; corner < 8; ++corner) {
        const CVector3 p{centre.x + ((corner & 1) ? hi.x : lo.x), centre.y + ((corner & 2) ? hi.y : lo.y),
                         centre.z + ((corner & 4) ? hi.z : lo.z)};
        const uint32_t code = CTLPipeline::Outcode(clip, p);
        all &= code;
        any |= code;
    }
    if (all != 0)
        return CTLPipeline::kVolumeOutside;
    if (any == 0)
        return CTLPipeline::kVolumeInside;
    return CTLPipeline::kVolumeCrossing;
}

} // namespace

int32_t CTLPipeline::ClassifyVolume(const CMatrix4& clip, const CBoundingVolume& volume) {
    if (volume.flags & CBoundingVolume::SphereValid) {
        const float r = volume.radius;
        // The sphere is tested as the cube around it, so its answer of inside or outside also
        // holds for the sphere.
        const int32_t c = ClassifyCorners(clip, volume.centre, {-r, -r, -r}, {r, r, r});
        if (c != kVolumeCrossing)
            return c;
    }
    if (volume.flags & CBoundingVolume::BoxValid) {
        const int32_t c = ClassifyCorners(clip, volume.centre, volume.boxMin, volume.boxMax);
        if (c != kVolumeCrossing)
            return c;
    }
    return kVolumeCrossing;
}

CTLPipeline::CTLPipeline(const std::string&) : processor(&GetTLPipeline()) {}

CTLPipeline::~CTLPipeline() {
    // The processor is borrowed, so only the pointer is dropped.
    processor = nullptr;
}

CTLPipeline& CTLPipeline::PushMatrix(int32_t stack, const CMatrix4& matrix) {
    if (stack < 0 || stack >= kStackCount)
        return *this;
    SStack& s = stacks[static_cast<size_t>(stack)];
    if (s.count >= kStackDepth)
        return *this;
    if (s.count == 0)
        s.entries[0] = matrix;
    else
        CMatrix4::Multiply(s.entries[static_cast<size_t>(s.count)], s.entries[static_cast<size_t>(s.count - 1)],
                           matrix);
    ++s.count;
    return *this;
}

void CTLPipeline::PopMatrix(int32_t stack) {
    if (stack < 0 || stack >= kStackCount)
        return;
    SStack& s = stacks[static_cast<size_t>(stack)];
    if (s.count > 0)
        --s.count;
}

void CTLPipeline::EmptyStacks() {
    // Only the counts are reset; old entries stay in place until a later push overwrites them.
    for (SStack& s : stacks)
        s.count = 0;
}

const CMatrix4& CTLPipeline::Top(int32_t stack) const {
    static const CMatrix4 kIdentity{};
    if (stack < 0 || stack >= kStackCount)
        return kIdentity;
    const SStack& s = stacks[static_cast<size_t>(stack)];
    return s.count > 0 ? s.entries[static_cast<size_t>(s.count - 1)] : kIdentity;
}

int32_t CTLPipeline::Count(int32_t stack) const {
    if (stack < 0 || stack >= kStackCount)
        return 0;
    return stacks[static_cast<size_t>(stack)].count;
}

int32_t CTLPipeline::ClassifyVolume(const CBoundingVolume& volume) const {
    return ClassifyVolume(Top(kStackClip), volume);
}

int32_t CTLPipeline::TransformCulled(std::span<const SPositionBlock> positions, std::span<STransformedPoint> out,
                                     std::span<uint8_t> flags, const CBoundingVolume* volume) const {
    const int32_t c = volume != nullptr ? ClassifyVolume(*volume) : kVolumeCrossing;
    // The output and the flags keep their former contents here, so the caller must check the
    // answer before reading them.
    if (c == kVolumeOutside)
        return kVolumeOutside;
    if (c == kVolumeInside) {
        // This path does not write the clip flags either.
        processor->Transform(Top(kStackScreen), positions, out);
        return kVolumeInside;
    }
    return processor->TransformClip(Top(kStackClip), positions, out, flags);
}

int32_t CTLPipeline::TransformCulledTerrain(std::span<const SPositionBlock> positions, std::span<STransformedPoint> out,
                                            std::span<uint8_t> flags, const CBoundingVolume* volume) const {
    const int32_t c = volume != nullptr ? ClassifyVolume(*volume) : kVolumeCrossing;
    if (c == kVolumeOutside)
        return kVolumeOutside;
    if (c == kVolumeInside) {
        processor->TransformTerrain(Top(kStackClip), positions, out);
        return kVolumeInside;
    }
    return processor->TransformTerrainClip(Top(kStackClip), positions, out, flags);
}
