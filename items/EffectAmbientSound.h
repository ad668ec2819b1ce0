#pragma once

// CEffectAmbientSound: an ambient set of samples kept at a place, played at
// random intervals by the client's sound manager. It does not move and lives
// until its owner removes it. Its reach is its outer radius. The client copy
// holds one ambient slot of its world's sound player from its arrival until
// Reset; the server's copy never plays (its world has no sound player).

#include "items/Effect.h"

#include <string>
#include <vector>

class CAmbientSoundPlayer;

class CEffectAmbientSound : public CEffect {
public:
    // The update carries the count in one byte: sets are built with fewer names.
    static constexpr size_t kMaxReplicatedNames = 255;

    const char* GetClassName() const override { return "CEffectAmbientSound"; }
    EClassId GetClassId() const override { return EClassId::EffectAmbientSound; }

    void Reset() override;
    int Segment() override { return 1; }
    // Client: a new copy starts its ambient set, a known one moves it.
    void Start(int32_t existing) override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    float GetViewRadius() const override { return outerRadius; }
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;

    std::vector<std::string> fileNames;
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    // Milliseconds between samples.
    int32_t shortestPause = 0;
    int32_t longestPause = 0;
    // The sound player's slot; -1 while none.
    int32_t ambientSlot = -1;

private:
    void StopAmbientSet();

    // The player that holds the slot (not owned).
    CAmbientSoundPlayer* ambientSounds = nullptr;
};
