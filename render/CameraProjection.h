#pragma once

// Where the renderer reads the camera's near plane, far plane and field of
// view: the client world's camera registers itself here, so the renderer
// needs no client header. Without a source all three read 0, which gives the
// identity projection.

#include <functional>

using ProjectionSource = std::function<void(float& nearPlane, float& farPlane, float& fieldOfView)>;

void SetProjectionSource(ProjectionSource source);
void GetCameraProjection(float& nearPlane, float& farPlane, float& fieldOfView);
