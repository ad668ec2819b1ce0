#pragma once

// CEffectArrowFigure: the missile of a bow or crossbow. On the server it
// carries the shooter's hit record and hands it to the target on arrival,
// the shooter (when it still exists) as attacker; a target that is gone by
// then takes no hit. A client copy shows a small figure that flies the same
// path, turned along its flight.
//
// The figure is a client-only map object the world's effect presenter makes;
// the missile keeps its key and has the presenter remove it on reset.

#include "items/EffectMissile.h"
#include "rules/HitRecord.h"

class CEffectArrowFigure : public CEffectMissile {
public:
    // The figure's model and texture.
    static constexpr const char* kModelName = "efar1";
    static constexpr const char* kTextureName = "arrow01";

    const char* GetClassName() const override { return "CEffectArrowFigure"; }
    EClassId GetClassId() const override { return EClassId::EffectArrowFigure; }

    void Reset() override;
    int Segment() override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    // Client: a new copy makes its figure, a known one moves it.
    void Start(int32_t existing) override;
    // Client: the figure follows the missile through the world's object grid
    // and turns along the velocity.
    void UpdateParts() override;

    void SetLauncher(int32_t unitKey) { launcherKey = unitKey; }
    void SetHitRecord(const CHitRecord& record) { hitRecord = record; }
    const CHitRecord& GetHitRecord() const { return hitRecord; }
    int32_t GetFigureKey() const { return figureKey; }

    int32_t launcherKey = -1;

protected:
    float GetSpeed() const override { return 2.0f * kSpellSpeed; }

private:
    // What a missile carries before its shooter fills it: nothing but a
    // neutral armour factor.
    static CHitRecord BlankHitRecord();
    void RemoveFigure();

    CHitRecord hitRecord = BlankHitRecord();
    // The client's figure showing the missile; -1 for none.
    int32_t figureKey = -1;
};
