/*
 * Colours a sky dome vertex by vertex from the current light and draws it around the camera's eye.
 * The light passes through CSky to the dome, which packs a diffuse and a specular colour per
 * vertex, using glow factors derived from its own geometry at the first recolouring and kept until
 * Destroy or a change in vertex count. Drawing moves the figure to the eye, puts that placement on
 * both matrix stacks and loads the texture at that point. CSky shares ownership of figure and
 * material through reference counts.
 */
#include "environment/Sky.h"

#include "core/StringUtil.h"
#include "client/WorldClient.h"
#include "core/BaseObject.h"
#include "models/FigureManager.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"

#include <algorithm>
#include <cmath>

namespace {

// The sky texture a new record starts with.
constexpr const char* kStartTexture = "sky00";
constexpr float kChannelScale = 255.0f;

// A channel 0..1 as a colour byte, truncated toward zero.
uint32_t ChannelByte(float value) {
    const float scaled = value * kChannelScale;
    // The negated test sends NaN to 0 along with negative values; a "less or equal" test would let
    // NaN through to the integer cast.
    if (!(scaled > 0.0f))
        return 0;
    // Large values skip the cast, which is undefined for floats beyond the integer's range. A
    // channel of 0.5 gives 127.5 and so 127.
    return scaled >= kChannelScale ? 255u : static_cast<uint32_t>(scaled);
}

uint32_t PackColour(uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    return alpha << 24 | red << 16 | green << 8 | blue;
}

// A glow channel: the colour times the squared facing, times 150, truncated.
uint32_t GlowByte(float colour, float facing) {
    // The caller passes the facing already squared. A channel of 1 at 0.25 gives 37.5 and so 37;
    // the cap at 255 matters only for colours above 1.7.
    const float scaled = colour * facing * CSkyObject::kGlowScale;
    if (!(scaled > 0.0f))
        return 0;
    return std::min(255u, static_cast<uint32_t>(scaled));
}

} // namespace

void RegisterSkyFigureKind() {
    CFigureManager::SetKindMaker(CFigureManager::kSkyFigureKind, []() -> CBaseObject* { return new CSkyObject; });
}

// ---- CSkyObject ----

void CSkyObject::Destroy() {
    glowFactors.clear();
    COwnedFigure::Destroy();
}

// Vertices lie four to a block, so vertex 6 is lane 2 of block 1. Every factor starts at 0, and
// low vertices or those past the last block of positions or normals keep it.
void CSkyObject::ComputeGlowFactors(size_t count) {
    glowFactors.assign(count, 0.0f);
    const auto positionBlocks = static_cast<size_t>(ownPositions.GetSize());
    const auto normalBlocks = static_cast<size_t>(ownNormals.GetSize());
    for (size_t i = 0; i < count; ++i) {
        const size_t block = i / 4;
        const auto lane = static_cast<int32_t>(i % 4);
        if (block >= positionBlocks || block >= normalBlocks)
            break;
        if (ownPositions[static_cast<int32_t>(block)].z[lane] < kGlowMinimumHeight)
            continue;
        // A normal pointing up gives no glow rather than a NaN.
        const float down = -ownNormals[static_cast<int32_t>(block)].z[lane];
        // The further the stored normal points down, the stronger the glow: a z of -0.25 gives
        // 0.5.
        glowFactors[i] = down > 0.0f ? std::sqrt(down) : 0.0f;
    }
}

void CSkyObject::SetColours(const CVector3& sunDirection, float red, float green, float blue, float /*alpha*/,
                            float glowRed, float glowGreen, float glowBlue, float, float, float, float, float) {
    const uint32_t skyRgb = PackColour(0, ChannelByte(red), ChannelByte(green), ChannelByte(blue));
    const auto count = static_cast<size_t>(std::min(diffuseColours.GetSize(), specularColours.GetSize()));
    // The size is the only sign that the factors are out of date, which is why Destroy empties
    // them.
    if (glowFactors.size() != count)
        ComputeGlowFactors(count);
    const auto normalBlocks = static_cast<size_t>(ownNormals.GetSize());
    for (size_t i = 0; i < count; ++i) {
        const float factor = glowFactors[i];
        const auto entry = static_cast<int32_t>(i);
        // Comparing with exactly 0 works because ComputeGlowFactors stores a literal 0 for
        // vertices without glow.
        if (factor == 0.0f || i / 4 >= normalBlocks) {
            diffuseColours[entry] = skyRgb;
            specularColours[entry] = 0;
            continue;
        }
        const CVector3 normal = ownNormals[static_cast<int32_t>(i / 4)].Get(static_cast<int32_t>(i % 4));
        // Without the clamp, a normal facing away from the sun would glow too, since squaring
        // drops the sign.
        const float facing = std::max(0.0f, CVector3::Dot(normal, sunDirection));
        const float squared = facing * facing;
        const auto glowAlpha = static_cast<uint32_t>(std::min(255.0f, factor * kChannelScale));
        specularColours[entry] = PackColour(glowAlpha, GlowByte(glowRed, squared), GlowByte(glowGreen, squared),
                                            GlowByte(glowBlue, squared));
        diffuseColours[entry] = skyRgb | 0xFF000000u;
    }
}

// ---- CSky ----

CSky::CSky() {
    texture.Set(kTextureKind, kStartTexture);
}

CSky::~CSky() {
    SetFigure(nullptr);
    SetMaterial(nullptr);
}

void CSky::Replace(CBaseObject*& slot, CBaseObject* value) {
    if (slot == value)
        return;
    // The new object is counted before the old one is released, so it survives even if the old one
    // held its last other reference.
    if (value)
        ++value->refCount;
    CBaseObject::ReleaseAndClear(slot);
    slot = value;
}

CSkyObject* CSky::GetSkyObject() const {
    return dynamic_cast<CSkyObject*>(figure);
}

bool CSky::SetTexture(const std::string& name, bool turning) {
    if (!IsBareFileName(name))
        return false;
    texture.Set(kTextureKind, name);
    rotate = turning;
    return true;
}

void CSky::SetColours(const CVector3& sunDirection, float red, float green, float blue, float alpha, float glowRed,
                      float glowGreen, float glowBlue, float extra1, float extra2, float extra3, float extra4,
                      float extra5) {
    if (CSkyObject* dome = GetSkyObject())
        dome->SetColours(sunDirection, red, green, blue, alpha, glowRed, glowGreen, glowBlue, extra1, extra2, extra3,
                         extra4, extra5);
}

void CSky::Draw(CVisualizator3D& renderer, const CVector3& eye) {
    const CWorldClient& world = GetWorldClient();
    Draw(renderer, eye, static_cast<float>(world.tickCounter) + world.GetInterpolationFraction());
}

void CSky::Draw(CVisualizator3D& renderer, const CVector3& eye, float clientTime) {
    auto* dome = dynamic_cast<CFigure*>(figure);
    if (dome == nullptr || !renderer.pipeline)
        return;
    // The angle comes from the absolute time, so no error builds up from frame to frame; a full
    // turn takes about 18850 ticks. When turning is off, the last orientation stays.
    if (rotate)
        dome->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, clientTime * kTurnPerTick);
    dome->localPosition = {eye.x, eye.y, eye.z - kDomeDrop};

    CMatrix4 matrix;
    dome->localOrientation.ToRotationMatrix(matrix);
    // The fourth column carries the translation, and the last row is set to 0, 0, 0, 1.
    matrix.m[0][3] = dome->localPosition.x;
    matrix.m[1][3] = dome->localPosition.y;
    matrix.m[2][3] = dome->localPosition.z;
    matrix.m[3][0] = 0.0f;
    matrix.m[3][1] = 0.0f;
    matrix.m[3][2] = 0.0f;
    matrix.m[3][3] = 1.0f;

    CTLPipeline& stacks = *renderer.pipeline;
    stacks.PushMatrix(CTLPipeline::kStackClip, matrix);
    stacks.PushMatrix(CTLPipeline::kStackScreen, matrix);
    // A record made before the texture manager existed holds no texture; it
    // takes the starting one now rather than stopping the program.
    if (!texture)
        texture.Set(kTextureKind, kStartTexture);
    if (texture) {
        texture.Load();
        renderer.SetTexture(0, texture.Get());
    }
    // The position passed here is zero because the matrices pushed above already carry the dome's
    // placement.
    renderer.DrawFigureRect(dome, CQuaternion{}, CVector3{}, 0.0f, kFogValue, nullptr);
    if (stacks.Count(CTLPipeline::kStackClip) > 0)
        stacks.PopMatrix(CTLPipeline::kStackClip);
    if (stacks.Count(CTLPipeline::kStackScreen) > 0)
        stacks.PopMatrix(CTLPipeline::kStackScreen);
}
