#pragma once

// CCamera: the player's view, one global object (GetCamera) living from
// start-up to exit and attached to the client world. Minimal form: settings,
// position, the flag word and the per-frame step; the client world's camera
// control replaces it. Advanced in ticks of 55 ms, never by a clock.

#include "core/BaseObject.h"
#include "core/Math.h"

class CGameSettings;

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

    float nearClipDistance = 0.0f;
    float farClipDistance = 0.0f;
    float fieldOfView = 0.0f;
    // Ticks stepped since start-up.
    double elapsedTicks = 0.0;

private:
    CVector3 position{};
};

CCamera& GetCamera();
