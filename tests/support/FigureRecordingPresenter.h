#pragma once

// A presenter and a positional sound output that show and play nothing and
// note what effects ask of them: the emitters and figures they were given
// (kept until the recorder goes, so a test can look at them after the
// effect let go), the highlights, the sounds started, moved and stopped.
// Unlike RecordingEffectPresenter.h its figures stand alone (no client world)
// and can animate, and its emitters really ride their carrier.

#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/PositionalSoundPlayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// An emitter that counts what is done to it. `holds` starts with the
// reference the effect that asked for it takes.
class CCarriedRecordingEmitter final : public CEffectEmitter {
public:
    explicit CCarriedRecordingEmitter(int32_t particleKind) : kind(particleKind) {}

    void Hold() override { ++holds; }
    void Release() override { --holds; }
    void SetCarrier(CObject3D* object) override {
        if (object == carrier)
            return;
        CObject3D* old = carrier;
        carrier = object;
        if (old)
            old->RemoveParticle(this);
        if (object)
            object->AddParticle(this);
    }
    void SetPosition(const CVector3& point) override {
        position = point;
        positions.push_back(point);
    }
    float GetSizeFactor() const override { return sizeFactor; }
    void Scale(float factor) override { sizeFactor *= factor; }
    void SetParams(float first, float second) override { params = {first, second}; }
    void SetWallVector(const CVector3& wall) override { wallVector = wall; }
    CObject3D* GetCarrier() const override { return carrier; }
    void Advance() override { ++advanced; }
    void Stop() override {
        ++stops;
        SetCarrier(nullptr);
    }
    void StopImmediately() override {
        stoppedAtOnce = true;
        Stop();
    }

    int32_t kind = 0;
    int32_t holds = 1;
    float sizeFactor = 1.0f;
    std::pair<float, float> params{1.0f, 1.0f};
    CVector3 wallVector{};
    CVector3 position{};
    std::vector<CVector3> positions;
    CObject3D* carrier = nullptr;
    int32_t advanced = 0;
    int32_t stops = 0;
    bool stoppedAtOnce = false;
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

class CFigureRecordingPresenter final : public CEffectPresenter {
public:
    // The first figure's key; later ones count down from it.
    static constexpr int32_t kFirstFigureKey = -100000;

    CEffectLight* AddLight(const CVector3& /*colour*/, const CVector3& /*position*/, float /*range*/,
                           uint32_t /*flags*/) override {
        return nullptr;
    }
    CEffectEmitter* CreateEmitter(int32_t particleKind) override {
        emitters.push_back(std::make_unique<CCarriedRecordingEmitter>(particleKind));
        return emitters.back().get();
    }
    CEffectBolt* CreateBolt() override { return nullptr; }
    CMapObject* AddFigure(const std::string& model, const std::string& texture, const CVector3& position) override {
        figures.push_back(std::make_unique<CRecordingFigure>(nextFigureKey--, model, texture, position));
        CRecordingFigure& made = *figures.back();
        // A figure whose model has animations: one entry, the first.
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
    void RemoveFigure(int32_t figureKey) override {
        removedFigures.push_back(figureKey);
        for (const auto& figure : figures)
            if (figure->GetKey() == figureKey && !figure->removed) {
                figure->removed = true;
                --figure->refCount;
            }
    }
    void SetFigureHighlight(CMapObject& figure, bool on) override { highlights.emplace_back(figure.GetKey(), on); }
    void AddFireprint(float /*x*/, float /*y*/, float /*width*/, float /*length*/, float /*angle*/,
                      float /*alpha*/) override {}
    void ShakeCamera(const CVector3& /*source*/, float /*durationFactor*/, float /*amplitude*/,
                     float /*damping*/) override {}

    CRecordingFigure* LastFigure() const { return figures.empty() ? nullptr : figures.back().get(); }
    CCarriedRecordingEmitter* LastEmitter() const { return emitters.empty() ? nullptr : emitters.back().get(); }

    bool withAnimation = false;
    int32_t nextFigureKey = kFirstFigureKey;
    std::vector<int32_t> removedFigures;
    std::vector<std::pair<int32_t, bool>> highlights;
    // Emitters before figures: a figure still carrying an emitter lets go of it as it goes.
    std::vector<std::unique_ptr<CCarriedRecordingEmitter>> emitters;
    std::vector<std::unique_ptr<CRecordingFigure>> figures;
};

// Positional sounds as notes: each started sound keeps its name, place,
// radii and loop flag, then where it was moved and whether it was stopped.
class CRecordingPositionalSounds final : public CPositionalSoundPlayer {
public:
    struct SSound {
        std::string name;
        int32_t priority = 0;
        CVector3 position{};
        float minRadius = 0.0f;
        float maxRadius = 0.0f;
        bool loop = false;
        std::vector<CVector3> moves;
        bool stopped = false;
    };

    int32_t StartPositionalSound(const std::string& sampleName, int32_t priority, const CVector3& position,
                                 float minRadius, float maxRadius, bool loop) override {
        sounds.push_back({sampleName, priority, position, minRadius, maxRadius, loop, {}, false});
        return static_cast<int32_t>(sounds.size()) - 1;
    }
    void MovePositionalSound(int32_t handle, const CVector3& position, float minRadius, float maxRadius) override {
        if (SSound* sound = Find(handle)) {
            sound->moves.push_back(position);
            sound->minRadius = minRadius;
            sound->maxRadius = maxRadius;
        }
    }
    void StopPositionalSound(int32_t handle) override {
        if (SSound* sound = Find(handle))
            sound->stopped = true;
    }
    int32_t StartSoundSequence(const std::vector<std::string>& /*sampleNames*/, int32_t /*priority*/,
                               const CVector3& /*position*/, float /*minRadius*/, float /*maxRadius*/,
                               SampleChooser /*chooser*/) override {
        return -1;
    }
    void MoveSoundSequence(int32_t /*handle*/, const CVector3& /*position*/, float /*minRadius*/,
                           float /*maxRadius*/) override {}
    void StopSoundSequence(int32_t /*handle*/) override {}

    SSound* Find(int32_t handle) {
        return handle >= 0 && handle < static_cast<int32_t>(sounds.size()) ? &sounds[static_cast<size_t>(handle)]
                                                                           : nullptr;
    }

    std::vector<SSound> sounds;
};
