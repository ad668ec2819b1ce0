#pragma once

// CLight: a positioned world object carrying the device's light record and
// the few numbers the engine's own per-vertex lighting needs (terrain,
// figures, the renderer's sun, map-object and effect lights). Made and owned
// by the client world's CLightManager; holders keep it by count. The range
// fields are not derived automatically: whoever changes the range keeps the
// squared range and its inverse in step. Shading never fails: out of range
// or facing away leaves the colour as it came.

#include "core/PositionedObject.h"
#include "render/LightRecord.h"
#include "render/Material.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>

class CLight : public CPositionedObject {
public:
    using SColor = std::array<float, 4>; // red, green, blue, alpha

    static constexpr ETypeID kDirectionalKind = '.';
    static constexpr ETypeID kPointKind = '1';

    static constexpr uint32_t kChangedFlag = 0x8;
    // A user's bit that does not outlive the light's Destroy.
    static constexpr uint32_t kDestroyClearedFlag = 0x20;
    static constexpr uint32_t kSwitchedOffFlag = 0x80;

    // The largest range the device accepts: the square root of the largest float.
    static constexpr float kMaximumRange = 1.8446743e19f;
    static constexpr float kMaximumSquaredRange = std::numeric_limits<float>::max();
    static constexpr float kMinimumInverseSquaredRange = std::bit_cast<float>(uint32_t{0x00200000});

    explicit CLight(ETypeID lightKind = kPointKind);

    int Create() override { return 1; }
    void Destroy() override;
    bool Read(CStream&) override { return true; }
    void Write(CStream&) override {}
    const char* GetClassName() const override { return "CLight"; }
    EClassId GetClassId() const override { return EClassId::Light; }

    // A point light of the colour at the position (diffuse alpha kept); answers 1.
    int SetPointLight(const CVector3& color, const CVector3& position);
    // A directional light shining along the direction, the object facing it; answers 1.
    int SetDirectionalLight(const CVector3& color, const CVector3& direction);

    // Fills the lit colours for drawing a figure of that material at intensity s.
    void PrepareMaterial(const SMaterialRecord& material, float intensity);
    // Per-vertex light added to `in` (clamped to 1, alpha 0); `in` unchanged
    // when the surface faces away or lies edge-on.
    void ShadeDirectional(SColor& out, float intensity, const SColor& in, const CVector3& normal) const;
    // As ShadeDirectional for a point light `distance` away along `toLight`;
    // `in` unchanged beyond the range. A back-facing surface still gets light
    // that fades out as it turns fully away.
    void ShadePoint(SColor& out, float intensity, const SColor& in, const CVector3& normal, const CVector3& toLight,
                    float distance) const;
    // The light's luminance, for a point light weakened by the squared distance
    // to the point and zero from the squared range on.
    float GetIntensityAt(const CVector3& point) const;

    SLightRecord record = StartRecord();
    // Kept beside the record; the light code never reads it.
    uint32_t spareWord = 0;
    float squaredRange = kMaximumSquaredRange;
    float inverseSquaredRange = kMinimumInverseSquaredRange;
    SColor litDiffuse{};
    SColor litSpecular{};

    static SLightRecord StartRecord();

private:
    // Red, green and blue of the diffuse colour; alpha stays.
    void SetDiffuse(const CVector3& color);
    // min(f x L + in, 1) per colour channel, alpha 0.
    void AddLight(SColor& out, float f, const SColor& in) const;
};
