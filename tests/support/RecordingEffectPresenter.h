#pragma once

// A presenter that draws nothing and keeps what effects asked of it: each
// light, emitter and bolt is a record the test reads (released ones stay,
// marked), highlights, fire prints and camera shakes are listed. The
// presenter owns every record, so an effect's Release only marks it.
//
// Figures are named. Given a client world they are real client-only map
// objects, entered into that world under its next client key (so an effect
// can move and turn them through the world) and taken out again on removal;
// without one they stand alone as CRecordingFigure, held once by the
// presenter until removed, and can carry an animation.

#include "client/WorldClient.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

// An emitter that counts what is done to it and rides its carrier as a real
// one does (the carrier holds it while it carries it). `holds` starts with
// the reference of the effect that asked for it.
struct SRecordedEmitter final : CEffectEmitter {
    explicit SRecordedEmitter(int32_t particleKind) : kind(particleKind) {}
    void Hold() override { ++holds; }
    void Release() override { --holds; }
    void SetCarrier(CObject3D* object) override {
        if (object == carrier)
            return;
        ++carrierChanges;
        CObject3D* old = carrier;
        carrier = object;
        if (old)
            old->RemoveParticle(this);
        if (object)
            object->AddParticle(this);
    }
    void SetPosition(const CVector3& newPosition) override {
        position = newPosition;
        positions.push_back(newPosition);
    }
    float GetSizeFactor() const override { return sizeFactor; }
    void Scale(float factor) override { sizeFactor *= factor; }
    void SetParams(float newFirst, float newSecond) override {
        first = newFirst;
        second = newSecond;
    }
    void SetWallVector(const CVector3& newWall) override { wall = newWall; }
    CObject3D* GetCarrier() const override { return carrier; }
    void Advance() override { ++advances; }
    void Stop() override {
        stopped = true;
        ++stops;
        SetCarrier(nullptr);
    }
    void StopImmediately() override {
        stoppedAtOnce = true;
        Stop();
    }

    bool Released() const { return holds <= 0; }

    int32_t kind = 0;
    CVector3 position;
    std::vector<CVector3> positions;
    float sizeFactor = 1.0f;
    float first = 0.0f;
    float second = 0.0f;
    CVector3 wall;
    CObject3D* carrier = nullptr;
    int32_t carrierChanges = 0;
    int32_t advances = 0;
    int32_t stops = 0;
    bool stopped = false;
    bool stoppedAtOnce = false;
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

// A figure as the client world would make it: a map object at a place, under
// a client-only key, held once by the world until it is removed.
class CRecordingFigure final : public CMapObject {
public:
    CRecordingFigure(int32_t figureKey, std::string model, std::string texture, const CVector3& position)
        : modelShown(std::move(model)), textureShown(std::move(texture)) {
        key = figureKey;
        localPosition = position;
        refCount = 1;
        SetAnimationSystem(&animation);
    }
    ~CRecordingFigure() override { SetAnimationSystem(nullptr); }
    const char* GetClassName() const override { return "CRecordingFigure"; }
    EClassId GetClassId() const override { return EClassId::StuffObject; }

    std::string modelShown;
    std::string textureShown;
    bool removed = false;
    CAnimationSystem2 animation;
};

class CRecordingEffectPresenter : public CEffectPresenter {
public:
    // The first stand-alone figure's key; later ones count down from it.
    static constexpr int32_t kFirstFigureKey = -100000;

    CRecordingEffectPresenter() = default;
    explicit CRecordingEffectPresenter(CWorldClient& shown) : world(&shown) {}
    CRecordingEffectPresenter(const CRecordingEffectPresenter&) = delete;
    CRecordingEffectPresenter& operator=(const CRecordingEffectPresenter&) = delete;
    // Carriers may outlive the recorder (a client world's objects do): the
    // emitters step off them first.
    ~CRecordingEffectPresenter() override {
        for (const auto& emitter : emitters)
            emitter->SetCarrier(nullptr);
    }

    struct SFigure {
        std::string model;
        std::string texture;
        CVector3 position;
        int32_t key = -1;
        // The figure made: a client world's object, or a stand-alone one.
        CMapObject* object = nullptr;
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
        SFigure& named = figures.emplace_back(SFigure{model, texture, position, -1, nullptr});
        named.object = world ? AddWorldFigure(position) : AddStandAloneFigure(model, texture, position);
        if (named.object)
            named.key = named.object->GetKey();
        return named.object;
    }
    void RemoveFigure(int32_t figureKey) override {
        removedFigures.push_back(figureKey);
        if (world) {
            world->RemoveObject(figureKey);
            return;
        }
        for (const auto& figure : standAlone)
            if (figure->GetKey() == figureKey && !figure->removed) {
                figure->removed = true;
                --figure->refCount;
            }
    }
    void SetFigureHighlight(CMapObject& figure, bool on) override { highlights.emplace_back(figure.GetKey(), on); }
    void AddFireprint(float x, float y, float width, float length, float angle, float alpha) override {
        fireprints.push_back({x, y, width, length, angle, alpha});
    }
    void ShakeCamera(const CVector3& source, float durationFactor, float amplitude, float damping) override {
        shakes.push_back({source, durationFactor, amplitude, damping});
    }

    SRecordedEmitter* LastEmitter() const { return emitters.empty() ? nullptr : emitters.back().get(); }

    // Stand-alone figures get an animation database with one long entry.
    bool withAnimation = false;
    std::vector<std::unique_ptr<SRecordedLight>> lights;
    std::vector<std::unique_ptr<SRecordedEmitter>> emitters;
    std::vector<std::unique_ptr<SRecordedBolt>> bolts;
    std::vector<SFigure> figures;
    std::vector<int32_t> removedFigures;
    std::vector<std::pair<int32_t, bool>> highlights;
    std::vector<SRecordedFireprint> fireprints;
    std::vector<SRecordedShake> shakes;

private:
    CMapObject* AddWorldFigure(const CVector3& position) {
        auto* figure = dynamic_cast<CMapObject*>(
            world->GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStuffKind, world->TakeClientKey()));
        if (!figure)
            return nullptr;
        figure->localPosition = position;
        figure->worldPosition = position;
        world->AddObject(figure);
        return figure;
    }
    CMapObject* AddStandAloneFigure(const std::string& model, const std::string& texture, const CVector3& position) {
        CRecordingFigure& made =
            *standAlone.emplace_back(std::make_unique<CRecordingFigure>(nextFigureKey--, model, texture, position));
        if (withAnimation) {
            auto database = std::make_unique<CAnimationDatabase>();
            SAnimationEntry flying;
            flying.name = "fly";
            flying.frameCount = 1000;
            database->entries.push_back(flying);
            made.SetAnimationDatabase(std::move(database));
        }
        return &made;
    }

    CWorldClient* world = nullptr;
    int32_t nextFigureKey = kFirstFigureKey;
    std::vector<std::unique_ptr<CRecordingFigure>> standAlone;
};
