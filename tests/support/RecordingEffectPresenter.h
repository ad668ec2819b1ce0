#pragma once

// A presenter that draws nothing and keeps what effects asked of it: each
// light, emitter and bolt is a record the test reads (released ones stay,
// marked), fire prints and camera shakes are listed. The presenter owns
// every record, so an effect's Release only marks it.
//
// Figures are named; given a client world they are also real client-only
// map objects, entered into that world under its next client key (so an
// effect can move and turn them through the world) and taken out again on
// removal. Without a world no figure is made.

#include "client/WorldClient.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SRecordedLight final : CEffectLight {
    void Release() override { ++releases; }
    CVector3 GetPosition() const override { return position; }
    float GetRange() const override { return range; }
    void SetColour(const CVector3& newColour) override { colour = newColour; }
    void SetRange(float newRange) override {
        range = newRange;
        ++rangeChanges;
    }
    void Move(const CVector3& offset) override {
        position.AddAssign(offset);
        ++moves;
    }
    void Place(const CVector3& newPosition) override {
        position = newPosition;
        ++places;
    }
    uint32_t GetFlags() const override { return flags; }
    void SetFlags(uint32_t newFlags) override { flags = newFlags; }

    CVector3 colour;
    CVector3 position;
    float range = 0.0f;
    uint32_t flags = 0;
    int32_t rangeChanges = 0;
    int32_t moves = 0;
    int32_t places = 0;
    int32_t releases = 0;
};

struct SRecordedEmitter final : CEffectEmitter {
    explicit SRecordedEmitter(int32_t particleKind) : kind(particleKind) {}
    void Hold() override { ++holds; }
    void Release() override { --holds; }
    void SetCarrier(CObject3D* object) override {
        carrier = object;
        ++carrierChanges;
    }
    void SetPosition(const CVector3& newPosition) override { position = newPosition; }
    float GetSizeFactor() const override { return sizeFactor; }
    void Scale(float factor) override { sizeFactor *= factor; }
    void SetParams(float newFirst, float newSecond) override {
        first = newFirst;
        second = newSecond;
    }
    void SetWallVector(const CVector3& newWall) override { wall = newWall; }
    CObject3D* GetCarrier() const override { return carrier; }
    void Advance() override { ++advances; }
    void Stop() override { stopped = true; }
    void StopImmediately() override { stopped = stoppedAtOnce = true; }

    bool Released() const { return holds <= 0; }

    int32_t kind = 0;
    CVector3 position;
    float sizeFactor = 1.0f;
    float first = 0.0f;
    float second = 0.0f;
    CVector3 wall;
    CObject3D* carrier = nullptr;
    int32_t carrierChanges = 0;
    int32_t advances = 0;
    bool stopped = false;
    bool stoppedAtOnce = false;
    // The effect's reference.
    int32_t holds = 1;
};

struct SRecordedBolt final : CEffectBolt {
    void Release() override { ++releases; }
    void Start(const CVector3& newFrom, const CVector3& newTo, float newStrength, int32_t newKind) override {
        from = newFrom;
        to = newTo;
        strength = newStrength;
        kind = newKind;
        ++starts;
    }
    void SetEnds(const CVector3& newFrom, const CVector3& newTo) override {
        from = newFrom;
        to = newTo;
        ++endChanges;
    }

    CVector3 from;
    CVector3 to;
    float strength = 0.0f;
    int32_t kind = -1;
    int32_t starts = 0;
    int32_t endChanges = 0;
    int32_t releases = 0;
};

struct SRecordedFireprint {
    float x, y, width, length, angle, alpha;
};

struct SRecordedShake {
    CVector3 source;
    float durationFactor, amplitude, damping;
};

class CRecordingEffectPresenter : public CEffectPresenter {
public:
    CRecordingEffectPresenter() = default;
    explicit CRecordingEffectPresenter(CWorldClient& shown) : world(&shown) {}

    struct SFigure {
        std::string model;
        std::string texture;
        CVector3 position;
        int32_t key = -1;
    };

    CEffectLight* AddLight(const CVector3& colour, const CVector3& position, float range, uint32_t flags) override {
        auto& light = *lights.emplace_back(std::make_unique<SRecordedLight>());
        light.colour = colour;
        light.position = position;
        light.range = range;
        light.flags = flags;
        return &light;
    }
    CEffectEmitter* CreateEmitter(int32_t particleKind) override {
        if (particleKind < 8192 || particleKind > 8274)
            return nullptr;
        return emitters.emplace_back(std::make_unique<SRecordedEmitter>(particleKind)).get();
    }
    CEffectBolt* CreateBolt() override { return bolts.emplace_back(std::make_unique<SRecordedBolt>()).get(); }
    CMapObject* AddFigure(const std::string& model, const std::string& texture, const CVector3& position) override {
        SFigure& named = figures.emplace_back(SFigure{model, texture, position, -1});
        if (!world)
            return nullptr;
        auto* figure = dynamic_cast<CMapObject*>(
            world->GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStuffKind, world->TakeClientKey()));
        if (!figure)
            return nullptr;
        figure->localPosition = position;
        figure->worldPosition = position;
        world->AddObject(figure);
        named.key = figure->GetKey();
        return figure;
    }
    void RemoveFigure(int32_t figureKey) override {
        removedFigures.push_back(figureKey);
        if (world)
            world->RemoveObject(figureKey);
    }
    void SetFigureHighlight(CMapObject& /*figure*/, bool /*on*/) override {}
    void AddFireprint(float x, float y, float width, float length, float angle, float alpha) override {
        fireprints.push_back({x, y, width, length, angle, alpha});
    }
    void ShakeCamera(const CVector3& source, float durationFactor, float amplitude, float damping) override {
        shakes.push_back({source, durationFactor, amplitude, damping});
    }

    std::vector<std::unique_ptr<SRecordedLight>> lights;
    std::vector<std::unique_ptr<SRecordedEmitter>> emitters;
    std::vector<std::unique_ptr<SRecordedBolt>> bolts;
    std::vector<SFigure> figures;
    std::vector<int32_t> removedFigures;
    std::vector<SRecordedFireprint> fireprints;
    std::vector<SRecordedShake> shakes;

private:
    CWorldClient* world = nullptr;
};
