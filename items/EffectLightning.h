#pragma once

// CEffectLightning: a lightning bolt between two points. Either end may
// follow an object: the end point the position of the target object (a unit
// above its feet), the start point the launch point of the source unit, which
// only the client knows. Its position is the midpoint of the ends; it lives
// until its owner removes it.
//
// The client copy holds one bolt of the world's effect presenter and lets it
// go at Reset; a world without a presenter (the server's) makes none.

#include "items/Effect.h"

#include <cstdint>

class CEffectBolt;

class CEffectLightning : public CEffect {
public:
    // Save data older than this lacks the bolt kind.
    static constexpr int32_t kBoltKindVersion = 100;
    // How far above the target object's feet the bolt ends.
    static constexpr float kTargetLift = 1.0f;

    const char* GetClassName() const override { return "CEffectLightning"; }
    EClassId GetClassId() const override { return EClassId::EffectLightning; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    void Start(int32_t existing) override;

    // Setters of the server; each marks the effect changed. SetEnds also
    // puts the effect at the midpoint of the two points.
    void SetEnds(const CVector3& from, const CVector3& to, float newStrength);
    void SetObjects(int32_t newSourceKey, int32_t newTargetKey);
    void SetKind(uint8_t newKind);

    CVector3 startPoint{};
    CVector3 endPoint{};
    float strength = 1.0f;
    // The object whose position gives the end point; -1 for none.
    int32_t targetKey = -1;
    // The unit whose launch point gives the start point; -1 for none.
    int32_t sourceKey = -1;
    // 0 for an ordinary bolt; any other value draws the demons' kind.
    uint8_t boltKind = 0;
    // The client's bolt, held; null on the server.
    CEffectBolt* bolt = nullptr;

private:
    // The ends taken from the target object and (on the client) the source unit.
    void RefreshEnds();
};
