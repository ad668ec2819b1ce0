#pragma once

// CCamera: the player's view, one global object (GetCamera) living from
// start-up to exit and attached to the client world. Minimal form: settings,
// position, the flag word and the per-frame step; the client world's camera
// control replaces it. Advanced in ticks of 55 ms, never by a clock.

#include "core/BaseObject.h"
#include "core/Math.h"

#include <array>

class CGameSettings;

// A stored view: the distance first, the pitch last, four values between.
struct SCameraView {
    float distance = 0.0f;
    std::array<float, 4> values{};
    float pitch = 0.0f;

    bool operator==(const SCameraView&) const = default;
};

class CCamera : public CBaseObject {
public:
    // Flag bits: record the camera path, play it back.
    static constexpr uint32_t kFlagRecordPath = 0x10;
    static constexpr uint32_t kFlagPlayPath = 0x20;

    int Create() override { return 1; }
    void Destroy() override {}
    const char* GetClassName() const override { return "CCamera"; }
    EClassId GetClassId() const override { return EClassId::Camera; }

    // Takes limits, speeds and defaults from the settings.
    void ApplySettings(const CGameSettings& settings, float nearClip, float farClip, float fieldOfView);
    // Per-frame step by the elapsed time in ticks of 55 ms.
    void Update(float ticks) { elapsedTicks += ticks; }
    void SetPosition(const CVector3& newPosition) { position = newPosition; }
    const CVector3& GetPosition() const { return position; }
    void RecordPathKey(float /*time*/) {}
    void PlayPath(float /*time*/) {}

    // Number of view shortcuts the player can store and recall.
    static constexpr int32_t kShortcutCount = 8;
    // Stores the current view in shortcut n (0..7; others are ignored).
    void StoreShortcut(int32_t n);
    // Takes the view of shortcut n (0..7; others are ignored).
    void RecallShortcut(int32_t n);
    void SetDistanceAndPitch(const SCameraView& newView) { view = newView; }
    const SCameraView& GetView() const { return view; }
    void SetAngle(float newAngle) { angle = newAngle; }
    float GetAngle() const { return angle; }
    // The camera looks from the eye at the target, which becomes its focus point.
    void PlaceAt(const CVector3& eyePoint, const CVector3& targetPoint);
    const CVector3& GetEye() const { return eye; }
    // A fixed camera does not follow the player's input.
    void SetFixed(bool fixedView) { fixed = fixedView; }
    bool IsFixed() const { return fixed; }

    // Near plane, far plane and horizontal field of view (radians) for the renderer's projection.
    void GetProjection(float& nearPlane, float& farPlane, float& fieldOfViewAngle) const {
        nearPlane = nearClipDistance;
        farPlane = farClipDistance;
        fieldOfViewAngle = fieldOfView;
    }

    float nearClipDistance = 0.0f;
    float farClipDistance = 0.0f;
    float fieldOfView = 0.0f;
    // Ticks stepped since start-up.
    double elapsedTicks = 0.0;

private:
    CVector3 position{};
    CVector3 eye{};
    float angle = 0.0f;
    bool fixed = false;
    SCameraView view{};
    std::array<SCameraView, kShortcutCount> shortcuts{};
};

CCamera& GetCamera();
