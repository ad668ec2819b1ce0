/*
 * Fills a light record for the device and lights colours on the CPU from that same record. The
 * setters store a colour with a position or direction and raise the changed flag; the shading
 * methods then scale the stored diffuse colour, which starts black. Each of them either copies the
 * incoming colour or ends in AddLight. Distance limits come from the squared range and its
 * inverse, not from record.range.
 */
#include "render/Light.h"

#include <algorithm>

namespace {

// Luminance weights of red, green and blue.
constexpr float kRedWeight = 0.3f;
constexpr float kGreenWeight = 0.6f;
constexpr float kBlueWeight = 0.1f;

} // namespace

CLight::CLight(ETypeID lightKind) {
    kind = lightKind;
}

SLightRecord CLight::StartRecord() {
    SLightRecord start;
    start.range = kMaximumRange;
    start.falloff = 1.0f;
    start.constantAttenuation = 1.0f;
    return start;
}

void CLight::Destroy() {
    flags &= ~kDestroyClearedFlag;
}

void CLight::SetDiffuse(const CVector3& color) {
    record.diffuse[0] = color.x;
    record.diffuse[1] = color.y;
    record.diffuse[2] = color.z;
}

int CLight::SetPointLight(const CVector3& color, const CVector3& position) {
    record.type = SLightRecord::kPoint;
    SetDiffuse(color);
    record.position = {position.x, position.y, position.z};
    // A light has no parent: its local and world positions are one.
    localPosition = position;
    worldPosition = position;
    flags |= kChangedFlag;
    return 1;
}

int CLight::SetDirectionalLight(const CVector3& color, const CVector3& direction) {
    record.type = SLightRecord::kDirectional;
    SetDiffuse(color);
    record.direction = {direction.x, direction.y, direction.z};
    TurnTo(direction);
    flags |= kChangedFlag;
    return 1;
}

void CLight::PrepareMaterial(const SMaterialRecord& material, float intensity) {
    const SColor& light = record.diffuse;
    for (int channel = 0; channel < 3; ++channel) {
        litDiffuse[channel] = intensity * material.diffuse[channel] * light[channel];
        // The highlight takes the light's diffuse colour; record.specular plays no part. Neither
        // product is clamped, so an intensity above 1 can push a channel past 1.
        litSpecular[channel] = intensity * light[channel] * material.specular[channel];
    }
    litDiffuse[3] = material.diffuse[3];
    litSpecular[3] = 1.0f;
}

void CLight::AddLight(SColor& out, float f, const SColor& in) const {
    for (int channel = 0; channel < 3; ++channel)
        out[channel] = std::min(f * record.diffuse[channel] + in[channel], 1.0f);
    // The early exits of the shading methods skip this and keep the alpha of `in`.
    out[3] = 0.0f;
}

void CLight::ShadeDirectional(SColor& out, float intensity, const SColor& in, const CVector3& normal) const {
    const CVector3 direction{record.direction[0], record.direction[1], record.direction[2]};
    // The direction runs from the light to the surface, hence the minus: direction (0,0,-1) on
    // normal (0,0,1) gives 1. Nothing is normalised here, so both need unit length.
    const float facing = -CVector3::Dot(direction, normal);
    if (facing <= 0.0f) {
        out = in;
        return;
    }
    AddLight(out, facing * intensity, in);
}

void CLight::ShadePoint(SColor& out, float intensity, const SColor& in, const CVector3& normal, const CVector3& toLight,
                        float distance) const {
    const float attenuation = 1.0f - distance * distance * inverseSquaredRange;
    // Written so that a distance that is not a number also leaves the colour alone.
    if (!(attenuation >= 0.0f)) {
        out = in;
        return;
    }
    float f = CVector3::Dot(normal, toLight);
    // A front face gets full light at any angle; behind, a dot product of -0.25 gives 0.75 and -1
    // gives 0.
    f = f > 0.0f ? 1.0f : f + 1.0f;
    AddLight(out, f * attenuation * intensity, in);
}

float CLight::GetIntensityAt(const CVector3& point) const {
    const SColor& light = record.diffuse;
    const float luminance = kRedWeight * light[0] + kGreenWeight * light[1] + kBlueWeight * light[2];
    if (kind != kPointKind)
        return luminance;
    const CVector3 offset = CVector3::Subtract(point, localPosition);
    const float squaredDistance = CVector3::Dot(offset, offset);
    // Leaving here keeps the factor below from going negative. With a squared range of 100, a
    // squared distance of 25 keeps 0.75 of the luminance.
    if (squaredDistance >= squaredRange)
        return 0.0f;
    return luminance * (1.0f - squaredDistance * inverseSquaredRange);
}
