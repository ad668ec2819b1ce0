#pragma once

// CParticleManager: creates, ticks and draws the particle effects. Least
// form until the effects exist: it counts the ticks it is given and how many
// of them came while the client world was paused, and makes least effects by
// kind that keep what their makers set on them. Owned by the client world.

#include "core/Math.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// A particle effect made by kind. Least form: it keeps where it stands, its
// half extents, its direction and its three-value parameter as the maker set
// them, and counts its own updates; nothing is drawn.
class CParticleEffect {
public:
    explicit CParticleEffect(int32_t effectKind) : kind(effectKind) {}

    void Update() { ++updateCount; }

    int32_t kind = 0;
    CVector3 position;
    // Half the width and depth of the area the effect covers.
    float halfExtentX = 0.0f;
    float halfExtentY = 0.0f;
    // Unit direction in the ground plane.
    float directionX = 1.0f;
    float directionY = 0.0f;
    std::array<float, 3> parameter{};
    int32_t updateCount = 0;
};

class CVisualizator3D;

class CParticleManager {
public:
    // The tick of every effect; paused effects keep their state.
    void Update(bool paused) {
        ++updateCount;
        if (paused)
            ++pausedUpdateCount;
    }

    // The frame's particles, farthest first; answers 1.
    int DrawSorted(CVisualizator3D& /*renderer*/) {
        ++drawCount;
        return 1;
    }
    // A new effect of the kind, owned by the manager until ReleaseEffect.
    CParticleEffect* CreateEffect(int32_t effectKind) {
        effects.push_back(std::make_unique<CParticleEffect>(effectKind));
        return effects.back().get();
    }
    // Lets go of an effect the manager made; anything else is ignored.
    void ReleaseEffect(CParticleEffect* effect) {
        std::erase_if(effects, [effect](const std::unique_ptr<CParticleEffect>& held) { return held.get() == effect; });
    }
    int32_t GetEffectCount() const { return static_cast<int32_t>(effects.size()); }
    // A zone has just been loaded: the effects start from the new zone's time.
    void UpdateAfterLoad() { ++loadCount; }

    int32_t updateCount = 0;
    int32_t drawCount = 0;
    int32_t pausedUpdateCount = 0;
    int32_t loadCount = 0;

private:
    std::vector<std::unique_ptr<CParticleEffect>> effects;
};
