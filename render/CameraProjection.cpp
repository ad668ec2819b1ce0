/*
 * Holds a single callback that each registration replaces, and zeroes the three outputs before
 * calling it, so a source may leave values unset.
 */
#include "render/CameraProjection.h"

#include <utility>

namespace {
ProjectionSource projectionSource;
} // namespace

void SetProjectionSource(ProjectionSource source) {
    projectionSource = std::move(source);
}

void GetCameraProjection(float& nearPlane, float& farPlane, float& fieldOfView) {
    nearPlane = 0.0f;
    farPlane = 0.0f;
    fieldOfView = 0.0f;
    if (projectionSource)
        projectionSource(nearPlane, farPlane, fieldOfView);
}
