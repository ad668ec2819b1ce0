/*
 * Turns what effects ask of the view into calls on the client world's lights, particles,
 * lightning, terrain, objects and camera. A request for a light, emitter or bolt takes an object
 * from its manager, counts one reference on it and returns a heap wrapper that lives until its
 * Release. A light's place and range are stored in several copies, and the terrain files the light
 * by them, so changing either means updating the copies and the terrain together. Managers and
 * terrain are fetched from the world on each call; when one is absent, the call returns null or
 * skips that part.
 */
#include "client/ClientEffectPresenter.h"

#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "environment/Lightning.h"
#include "environment/LightningManager.h"
#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/Light.h"
#include "render/LightManager.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Ranges and offsets come from a peer's half floats, which can be infinite
// or not a number; the terrain turns them into cell indices.
bool IsFinite(const CVector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// ---- Lights ----

CClientEffectLight::CClientEffectLight(CWorldClient& owner, CLight& held) : world(owner), light(held) {
    // Paired with the light's Release in the wrapper's own Release; between the two the light
    // cannot go back to its manager.
    ++light.refCount;
}

CTerrain* CClientEffectLight::Terrain() const {
    return world.GetTerrain();
}

// Keeps the range, its square and the inverse in step: a range of 4 gives 16 and 0.0625. NaN,
// infinity and negative values become 0, whose inverse is set to infinity. It only writes fields,
// so a light already on the terrain has to be taken off around the call, as SetRange does.
void CClientEffectLight::ApplyRange(CLight& light, float range) {
    if (!std::isfinite(range) || range < 0.0f)
        range = 0.0f;
    light.record.range = range;
    light.squaredRange = range * range;
    // A light of no range lights nothing.
    light.inverseSquaredRange =
        light.squaredRange > 0.0f ? 1.0f / light.squaredRange : std::numeric_limits<float>::infinity();
}

void CClientEffectLight::Release() {
    // The terrain lets go first, while the wrapper's reference still keeps the light alive. The
    // wrapper deletes itself last, so no caller may use it after this.
    if (CTerrain* terrain = Terrain())
        terrain->RemoveLight(&light);
    light.Release();
    delete this;
}

CVector3 CClientEffectLight::GetPosition() const {
    return light.localPosition;
}

float CClientEffectLight::GetRange() const {
    return light.record.range;
}

// Unlike a new range or place, a new colour leaves the light filed on the terrain and only raises
// the changed flag.
void CClientEffectLight::SetColour(const CVector3& colour) {
    light.record.diffuse[0] = colour.x;
    light.record.diffuse[1] = colour.y;
    light.record.diffuse[2] = colour.z;
    light.flags |= CLight::kChangedFlag;
}

void CClientEffectLight::SetRange(float range) {
    CTerrain* terrain = Terrain();
    // Taken off under the old range and put back under the new one, so that the terrain removes
    // the light with the same values it was filed with.
    if (terrain)
        terrain->RemoveLight(&light);
    ApplyRange(light, range);
    if (terrain)
        terrain->AddLight(&light);
}

// Writes all three copies of the position, which have to agree. The terrain is not told; Move and
// Place see to that.
void CClientEffectLight::PutAt(const CVector3& position) {
    light.localPosition = position;
    light.worldPosition = position;
    light.record.position = {position.x, position.y, position.z};
}

void CClientEffectLight::Move(const CVector3& offset) {
    if (!IsFinite(offset))
        return;
    // Worked out before the terrain is called, because MoveLight may already change localPosition.
    // From x = 10 with an offset of 2 the light ends at 12 either way; adding the offset
    // afterwards could give 14.
    const CVector3 destination = CVector3::Add(light.localPosition, offset);
    // The terrain shifts the light itself when it holds it; a terrain not yet
    // loaded does not, and the light still has to go along.
    if (CTerrain* terrain = Terrain())
        terrain->MoveLight(&light, offset);
    PutAt(destination);
}

void CClientEffectLight::Place(const CVector3& position) {
    if (!IsFinite(position))
        return;
    CTerrain* terrain = Terrain();
    // Same order as in SetRange: off the terrain at the old position, then moved, then filed at
    // the new one.
    if (terrain)
        terrain->RemoveLight(&light);
    PutAt(position);
    if (terrain)
        terrain->AddLight(&light);
}

uint32_t CClientEffectLight::GetFlags() const {
    return light.flags;
}

// Replaces the whole set of flags, so a caller that means to change one bit has to start from
// GetFlags.
void CClientEffectLight::SetFlags(uint32_t flags) {
    light.flags = flags;
}

// ---- Emitters ----

CClientEffectEmitter::CClientEffectEmitter(CParticle& held) : particle(held) {
    // One reference for the wrapper as a whole; Hold raises only the wrapper's own count and not
    // the particle's.
    ++particle.refCount;
}

void CClientEffectEmitter::Release() {
    // The count starts at 1 for the creator. After one Hold it is 2, so the first Release only
    // lowers it to 1 and the second gives the particle back and deletes the wrapper.
    if (--holds > 0)
        return;
    particle.Release();
    delete this;
}

void CClientEffectEmitter::SetCarrier(CObject3D* object) {
    particle.SetCarrier(object);
}

CObject3D* CClientEffectEmitter::GetCarrier() const {
    return particle.GetCarrier();
}

void CClientEffectEmitter::SetPosition(const CVector3& position) {
    particle.localPosition = position;
    particle.worldPosition = position;
}

float CClientEffectEmitter::GetSizeFactor() const {
    return particle.paramH;
}

void CClientEffectEmitter::Scale(float factor) {
    particle.Scale(factor);
}

void CClientEffectEmitter::SetParams(float first, float second) {
    particle.paramD = first;
    particle.paramE = second;
}

void CClientEffectEmitter::SetWallVector(const CVector3& wall) {
    particle.target = wall;
}

void CClientEffectEmitter::Advance() {
    particle.Segment();
}

void CClientEffectEmitter::Stop() {
    particle.Stop();
}

void CClientEffectEmitter::StopImmediately() {
    particle.StopImmediately();
}

// ---- Bolts ----

CClientEffectBolt::CClientEffectBolt(CLightning& held) : bolt(held) {
    ++bolt.refCount;
}

void CClientEffectBolt::Release() {
    bolt.Release();
    delete this;
}

void CClientEffectBolt::Start(const CVector3& from, const CVector3& to, float strength, int32_t kind) {
    bolt.Start(from, to, strength, kind != 0);
}

void CClientEffectBolt::SetEnds(const CVector3& from, const CVector3& to) {
    bolt.SetEnds(from, to);
}

// ---- The presenter ----

CEffectLight* CClientEffectPresenter::AddLight(const CVector3& colour, const CVector3& position, float range,
                                               uint32_t flags) {
    CLightManager* lights = world.GetLights();
    if (!IsFinite(position))
        return nullptr;
    // The cast of a null pointer is null, so a missing manager, a refused request and an object of
    // another type all end in the one test below.
    auto* light = dynamic_cast<CLight*>(lights ? lights->RegisterInstant(CLight::kPointKind, -1) : nullptr);
    if (!light)
        return nullptr;
    light->SetPointLight(colour, position);
    CClientEffectLight::ApplyRange(*light, range);
    // Added to the flags the light already has, where SetFlags would replace them.
    light->flags |= flags;
    // The wrapper counts its reference before the terrain gets the light. Colour, position and
    // range are set by now, as the terrain files the light by them.
    auto* held = new CClientEffectLight(world, *light);
    if (CTerrain* terrain = world.GetTerrain())
        terrain->AddLight(light);
    return held;
}

CEffectEmitter* CClientEffectPresenter::CreateEmitter(int32_t particleKind) {
    CParticleManager* particles = world.GetParticles();
    // The particle manager ends the program on a kind it does not know.
    if (!particles || particleKind < CParticle::kFirstKind || particleKind > CParticle::kLastKind)
        return nullptr;
    CParticle* particle = particles->CreateParticle(particleKind);
    return particle ? new CClientEffectEmitter(*particle) : nullptr;
}

CEffectBolt* CClientEffectPresenter::CreateBolt() {
    CLightningManager* lightning = world.GetLightning();
    auto* bolt =
        dynamic_cast<CLightning*>(lightning ? lightning->RegisterInstant(CLightningManager::kBoltKind, -1) : nullptr);
    return bolt ? new CClientEffectBolt(*bolt) : nullptr;
}

CMapObject* CClientEffectPresenter::AddFigure(const std::string& model, const std::string& texture,
                                              const CVector3& position) {
    CMapObjectManager* objects = world.GetMapObjectManager();
    if (!objects)
        return nullptr;
    const int32_t figureKey = world.TakeClientKey();
    auto* figure = dynamic_cast<CMapObject*>(objects->RegisterInstant(CMapObjectManager::kStuffKind, figureKey));
    if (!figure)
        return nullptr;
    // Held while it is set up: a failed model gives it back to the pool.
    ++figure->refCount;
    figure->localPosition = position;
    figure->worldPosition = position;
    std::vector<std::string> noParts;
    if (!figure->SetModel(model, noParts, 1)) {
        figure->Release();
        return nullptr;
    }
    // The companion is optional: without one the figure is still added to the world, just without
    // the refreshed materials and the texture name.
    auto* companion = dynamic_cast<CObject3DClientSpecific*>(figure->GetSpecific3D());
    if (companion)
        companion->RefreshMaterials();
    figure->SetAnimation(0, "");
    figure->StopAnimation();
    if (companion)
        companion->SetTextureNames(texture.empty() ? nullptr : texture.c_str(), nullptr);
    world.AddObject(figure);
    // Given back only after AddObject. The returned pointer carries no reference for the caller,
    // who takes the figure away again by its key through RemoveFigure.
    figure->Release();
    return figure;
}

void CClientEffectPresenter::RemoveFigure(int32_t figureKey) {
    world.RemoveObject(figureKey);
}

void CClientEffectPresenter::SetFigureHighlight(CMapObject& figure, bool on) {
    if (auto* companion = dynamic_cast<CObject3DClientSpecific*>(figure.GetSpecific3D()))
        companion->SetHighlighted(on);
}

void CClientEffectPresenter::AddFireprint(float x, float y, float width, float length, float angle, float alpha) {
    world.AddFireprint(x, y, width, length, angle, alpha);
}

void CClientEffectPresenter::ShakeCamera(const CVector3& source, float durationFactor, float amplitude, float damping) {
    if (CCamera* camera = world.GetCamera())
        camera->Shake(source, durationFactor, amplitude, damping);
}
