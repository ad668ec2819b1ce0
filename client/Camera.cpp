#include "client/Camera.h"

void CCamera::ApplySettings(const CGameSettings& /*settings*/, float nearClip, float farClip, float fieldOfViewAngle) {
    nearClipDistance = nearClip;
    farClipDistance = farClip;
    fieldOfView = fieldOfViewAngle;
}

CCamera& GetCamera() {
    static CCamera camera;
    return camera;
}
