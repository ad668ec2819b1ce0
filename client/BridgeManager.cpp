#include "client/BridgeManager.h"

#include "models/BoundingVolume.h"

#include <array>
#include <cmath>

namespace {

// The vector turned by the 3 x 3 rotation part of a column-vector matrix.
CVector3 RotateVector(const CMatrix4& matrix, const CVector3& v) {
    const auto& m = matrix.m;
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Where a point at (x, y) lands on a surface, with the reference height z
// the vertical drop starts from; false when it misses the surface by more
// than the tolerance or lies outside the part's sphere.
bool HeightOnSurface(const CBridgeManager::SSurface& surface, float x, float y, float z, float tolerance,
                     float& height) {
    const float cx = x - surface.centre.x;
    const float cy = y - surface.centre.y;
    if (surface.radius * surface.radius < cx * cx + cy * cy)
        return false;
    const CVector3 d{x - surface.origin.x, y - surface.origin.y, z - surface.origin.z};
    const CVector3 dropped{d.x, d.y, d.z - CVector3::Dot(d, surface.normal) / surface.normal.z};
    const float s = CVector3::Dot(dropped, surface.axisU);
    const float t = CVector3::Dot(dropped, surface.axisV);
    if (s < -tolerance || s > surface.lengthU + tolerance || t < -tolerance || t > surface.lengthV + tolerance)
        return false;
    height = surface.origin.z + s * surface.axisU.z + t * surface.axisV.z;
    return true;
}

} // namespace

int CBridgeManager::Create() {
    surfaces.clear();
    return 1;
}

void CBridgeManager::Destroy() {
    surfaces.clear();
}

int32_t CBridgeManager::AddBridge(int32_t ownerKey, const CBoundingVolume& part, const CVector3& position,
                                  const CQuaternion& orientation) {
    CMatrix4 rotation;
    orientation.ToRotationMatrix(rotation);
    const CVector3 base = CVector3::Add(part.centre, part.offset);
    // Corner i takes the box maximum in x for bit 0, in y for bit 1, in z for bit 2.
    std::array<CVector3, 8> corners;
    for (size_t i = 0; i < corners.size(); ++i) {
        const CVector3 local{(i & 1) ? part.boxMax.x : part.boxMin.x, (i & 2) ? part.boxMax.y : part.boxMin.y,
                             (i & 4) ? part.boxMax.z : part.boxMin.z};
        corners[i] = CVector3::Add(RotateVector(rotation, CVector3::Add(local, base)), position);
    }
    struct SFace {
        CVector3 normal;
        size_t origin;
        size_t a;
        size_t b;
    };
    // A corner of each face and its neighbours along the face's two edges.
    static constexpr std::array<SFace, 6> kFaces = {{
        {{0.0f, 0.0f, -1.0f}, 0, 1, 2},
        {{-1.0f, 0.0f, 0.0f}, 0, 2, 4},
        {{0.0f, 1.0f, 0.0f}, 2, 3, 6},
        {{0.0f, 0.0f, 1.0f}, 4, 5, 6},
        {{1.0f, 0.0f, 0.0f}, 1, 3, 5},
        {{0.0f, -1.0f, 0.0f}, 0, 1, 4},
    }};
    const CVector3 centre = CVector3::Add(RotateVector(rotation, part.centre), position);
    int32_t added = 0;
    for (const SFace& face : kFaces) {
        SSurface* surface = nullptr;
        if (!AddBridgePlane(corners[face.origin], corners[face.a], corners[face.b], RotateVector(rotation, face.normal),
                            &surface))
            continue;
        surface->ownerKey = ownerKey;
        surface->centre = centre;
        surface->radius = part.radius;
        ++added;
    }
    return added;
}

int CBridgeManager::AddBridgePlane(const CVector3& origin, const CVector3& cornerA, const CVector3& cornerB,
                                   const CVector3& normal, SSurface** added) {
    if (added)
        *added = nullptr;
    // Written so that a NaN normal is refused as well.
    if (!(normal.z >= kMinimumNormalZ))
        return 0;
    const CVector3 edgeU = CVector3::Subtract(cornerA, origin);
    const CVector3 edgeV = CVector3::Subtract(cornerB, origin);
    const float lengthU = edgeU.Length();
    const float lengthV = edgeV.Length();
    // A face without area (a flat box, two corners on one spot) has no edge
    // directions; dividing by its zero length would spread NaN into every height.
    if (!(lengthU > 0.0f) || !(lengthV > 0.0f) || !std::isfinite(lengthU) || !std::isfinite(lengthV))
        return 0;
    SSurface surface;
    surface.origin = origin;
    surface.axisU = CVector3::Divide(edgeU, lengthU);
    surface.axisV = CVector3::Divide(edgeV, lengthV);
    surface.normal = normal;
    surface.lengthU = lengthU;
    surface.lengthV = lengthV;
    surfaces.push_front(surface);
    if (added)
        *added = &surfaces.front();
    return 1;
}

void CBridgeManager::RemoveBridges(int32_t ownerKey) {
    surfaces.remove_if([ownerKey](const SSurface& surface) { return surface.ownerKey == ownerKey; });
}

float CBridgeManager::GetHeight(const CVector3& point, float defaultHeight) const {
    float best = defaultHeight;
    for (const SSurface& surface : surfaces) {
        float height = 0.0f;
        if (HeightOnSurface(surface, point.x, point.y, point.z, kHeightTolerance, height) && height > best)
            best = height;
    }
    return best;
}

void CBridgeManager::GetHeightAndNormal(float x, float y, CVector3& normal, float& height) const {
    normal = {0.0f, 0.0f, 1.0f};
    height = 0.0f;
    for (const SSurface& surface : surfaces) {
        float at = 0.0f;
        if (HeightOnSurface(surface, x, y, 0.0f, kHeightTolerance, at) && at > height) {
            height = at;
            normal = surface.normal;
        }
    }
}

bool CBridgeManager::IsOnBridge(float x, float y) const {
    for (const SSurface& surface : surfaces) {
        float height = 0.0f;
        if (HeightOnSurface(surface, x, y, 0.0f, kOnBridgeTolerance, height))
            return true;
    }
    return false;
}
