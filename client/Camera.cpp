#include "client/Camera.h"

void CCamera::ApplySettings(const CGameSettings& /*settings*/, float nearClip, float farClip, float fieldOfViewAngle) {
    nearClipDistance = nearClip;
    farClipDistance = farClip;
    fieldOfView = fieldOfViewAngle;
}

void CCamera::StoreShortcut(int32_t n) {
    if (n >= 0 && n < kShortcutCount)
        shortcuts[static_cast<size_t>(n)] = view;
}

void CCamera::RecallShortcut(int32_t n) {
    if (n >= 0 && n < kShortcutCount)
        view = shortcuts[static_cast<size_t>(n)];
}

void CCamera::PlaceAt(const CVector3& eyePoint, const CVector3& targetPoint) {
    eye = eyePoint;
    position = targetPoint;
}

CCamera& GetCamera() {
    static CCamera camera;
    return camera;
}
