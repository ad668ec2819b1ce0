#pragma once

// CParticleManager: owns every particle effect of the client world. It makes
// effects by kind, keeps the pool of free sprites that all effects share,
// updates all effects once per client tick, lets go of the ones that have
// ended and draws them, farthest along the camera's view first, in the
// client world's effect pass.
//
// The client world owns exactly one. Every effect made by CreateParticle is
// held once by the manager's key map until its update reports that it has
// ended (or a zone load finds nobody else holding it); callers that keep an
// effect take their own reference. Sprites are allocated in blocks and never
// freed while the manager lives: ended sprites return to the pool and are
// handed out again first in, first out. Main thread only.

#include "core/BaseManager.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "environment/Particle.h"

class CVisualizator3D;

class CParticleManager : public CBaseManager {
public:
    using CBaseManager::Create;

    CParticleManager();
    ~CParticleManager() override;

    int Create() override;
    // Releases the mapped effects, then the sprites and the registry.
    void Destroy() override;
    const char* GetClassName() const override { return "CParticleManager"; }
    EClassId GetClassId() const override { return EClassId::ParticleManager; }
    // A new effect object of the kind with every field at its reset value.
    CBaseObject* CreateInstant(ETypeID kindCode) override;

    // A new effect of the kind under a new key, held by the manager. An
    // unknown kind is fatal. The caller positions, attaches and scales it and
    // takes its own reference when it keeps it.
    CParticle* CreateParticle(ETypeID kindCode);
    // The oldest free sprite, or a new one when the pool is empty.
    SParticleSprite* AllocSprite();
    // Back to the end of the pool.
    void FreeSprite(SParticleSprite* sprite);

    // The tick of every effect; while paused only effects that run while
    // paused move. Ended effects lose the manager's reference. Answers 0.
    int Update(bool paused);
    // After a zone load: lets go of effects nobody but the manager holds.
    void UpdateAfterLoad();
    // Every effect, by decreasing depth along the camera's Z axis; 0 when an
    // effect failed to draw (the rest are not drawn this frame), else 1.
    int DrawSorted(CVisualizator3D& renderer);

    // Effects the key map holds.
    int32_t GetEffectCount() const { return static_cast<int32_t>(effectsByKey.size()); }
    bool HoldsEffect(int32_t effectKey) const { return effectsByKey.contains(effectKey); }
    int32_t GetHighestKey() const { return highestKey; }
    // Sprite records ever made and those now waiting in the pool.
    int32_t GetSpriteStoreSize() const { return static_cast<int32_t>(spriteStore.size()) * kSpriteBlock; }
    int32_t GetFreeSpriteCount() const { return spritePool.Count(); }

private:
    // Sprites are made this many at a time.
    static constexpr int32_t kSpriteBlock = 64;

    void ReleaseEndedEffects();

    struct SDrawEntry {
        float depth = 0.0f;
        CParticle* effect = nullptr;
    };

    CParticleList spritePool;
    std::vector<std::unique_ptr<SParticleSprite[]>> spriteStore;
    std::unordered_map<int32_t, CParticle*> effectsByKey;
    int32_t highestKey = 0;
    // Kept between frames so that drawing allocates nothing once warm.
    std::vector<SDrawEntry> drawList;
    std::vector<int32_t> endedKeys;
};
