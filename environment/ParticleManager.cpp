#include "environment/ParticleManager.h"

#include "client/Camera.h"
#include "render/Visualizator3D.h"
#include "world/Object3D.h"

#include <algorithm>

namespace {

// Render-state values of the blend modes the sorted pass switches between.
constexpr uint32_t kBlendOne = 2;
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;
// Units without this flag bit are not drawn, nor are the effects they carry.
constexpr uint32_t kUnitSeenByPlayer = 0x400000;

} // namespace

CParticleManager::CParticleManager() = default;

CParticleManager::~CParticleManager() {
    // Effects hand their sprites back while the sprite store still exists.
    CParticleManager::Destroy();
}

int CParticleManager::Create() {
    return CBaseManager::Create();
}

void CParticleManager::Destroy() {
    // Collected first: a release may take the effect back into its pool.
    std::vector<CParticle*> held;
    held.reserve(effectsByKey.size());
    for (auto& [effectKey, effect] : effectsByKey)
        held.push_back(effect);
    effectsByKey.clear();
    highestKey = 0;
    for (CParticle* effect : held)
        effect->Release();
    CBaseManager::Destroy();
    FreePools();
    spritePool.Clear();
    spriteStore.clear();
    drawList.clear();
}

CBaseObject* CParticleManager::CreateInstant(ETypeID kindCode) {
    auto* effect = new CParticle;
    effect->kind = kindCode;
    return effect;
}

CParticle* CParticleManager::CreateParticle(ETypeID kindCode) {
    auto* effect = static_cast<CParticle*>(RegisterInstant(kindCode, -1));
    if (!effect)
        return nullptr;
    ++effect->refCount;
    const int32_t effectKey = effect->GetKey();
    if (effectKey > highestKey)
        highestKey = effectKey;
    effectsByKey[effectKey] = effect;
    return effect;
}

SParticleSprite* CParticleManager::AllocSprite() {
    if (spritePool.Empty()) {
        // A new block; its records join the pool in order and live as long as the manager.
        spriteStore.push_back(std::make_unique<SParticleSprite[]>(kSpriteBlock));
        SParticleSprite* block = spriteStore.back().get();
        for (int32_t i = 0; i < kSpriteBlock; ++i)
            spritePool.PushBack(&block[i]);
    }
    return spritePool.PopFront();
}

void CParticleManager::FreeSprite(SParticleSprite* sprite) {
    if (sprite)
        spritePool.PushBack(sprite);
}

int CParticleManager::Update(bool paused) {
    // Ended effects are only noted during the walk and let go after it, so
    // that no release changes the list being walked.
    endedKeys.clear();
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(this); object; object = walk.Next()) {
        auto* effect = static_cast<CParticle*>(object);
        if (paused && (effect->flags & CParticle::kRunsWhilePaused) == 0)
            continue;
        if (effect->Segment() == 0 && effectsByKey.contains(effect->GetKey()))
            endedKeys.push_back(effect->GetKey());
    }
    ReleaseEndedEffects();
    return 0;
}

// Lets go of the map's hold on every effect noted during the walk: releasing
// inside the walk could hand an effect back to the pool under the iterator.
void CParticleManager::ReleaseEndedEffects() {
    for (int32_t endedKey : endedKeys) {
        auto found = effectsByKey.find(endedKey);
        if (found == effectsByKey.end())
            continue;
        CParticle* effect = found->second;
        effectsByKey.erase(found);
        effect->Release();
    }
}

void CParticleManager::UpdateAfterLoad() {
    endedKeys.clear();
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(this); object; object = walk.Next())
        if (object->refCount == 1 && effectsByKey.contains(object->GetKey()))
            endedKeys.push_back(object->GetKey());
    ReleaseEndedEffects();
}

int CParticleManager::DrawSorted(CVisualizator3D& renderer) {
    drawList.clear();
    const CVector3 axis = GetCamera().localOrientation.GetAxisZ();
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(this); object; object = walk.Next()) {
        auto* effect = static_cast<CParticle*>(object);
        drawList.push_back({CVector3::Dot(effect->GetWorldPosition(), axis), effect});
    }
    std::sort(drawList.begin(), drawList.end(),
              [](const SDrawEntry& a, const SDrawEntry& b) { return a.depth > b.depth; });

    bool additiveOn = false;
    for (const SDrawEntry& entry : drawList) {
        CParticle* effect = entry.effect;
        if ((effect->flags & CParticle::kNotDrawn) != 0)
            continue;
        const CObject3D* carrier = effect->GetCarrier();
        if (carrier && carrier->GetClassId() == EClassId::Unit && (carrier->flags & kUnitSeenByPlayer) == 0)
            continue;
        if (effect->additive != 0 && !additiveOn) {
            renderer.SetBlendMode(kBlendSourceAlpha, kBlendOne);
            additiveOn = true;
        } else if (effect->additive == 0 && additiveOn) {
            renderer.SetBlendMode(kBlendSourceAlpha, kBlendInverseSourceAlpha);
            additiveOn = false;
        }
        if (effect->Draw(renderer) == 0)
            return 0;
    }
    return 1;
}
