#pragma once

// An effect presenter for tests of effects' client copies. Figures are real
// client-only map objects: entered into the client world under its next
// client key, so an effect can move and turn them through the world, and
// taken out again on removal. Lights, emitters and bolts are not made (the
// presenter answers null); every request is recorded by name.

#include "client/WorldClient.h"
#include "world/EffectPresenter.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"

#include <string>
#include <vector>

class CRecordingEffectPresenter : public CEffectPresenter {
public:
    explicit CRecordingEffectPresenter(CWorldClient& shown) : world(shown) {}

    struct SFigure {
        std::string model;
        std::string texture;
        CVector3 position;
        int32_t key = -1;
    };

    CEffectLight* AddLight(const CVector3& /*colour*/, const CVector3& /*position*/, float /*range*/,
                           uint32_t flags) override {
        calls.push_back("AddLight " + std::to_string(flags));
        return nullptr;
    }
    CEffectEmitter* CreateEmitter(int32_t particleKind) override {
        calls.push_back("CreateEmitter " + std::to_string(particleKind));
        return nullptr;
    }
    CEffectBolt* CreateBolt() override {
        calls.push_back("CreateBolt");
        return nullptr;
    }
    CMapObject* AddFigure(const std::string& model, const std::string& texture, const CVector3& position) override {
        calls.push_back("AddFigure " + model + " " + texture);
        auto* figure = dynamic_cast<CMapObject*>(
            world.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kStuffKind, world.TakeClientKey()));
        if (!figure)
            return nullptr;
        figure->localPosition = position;
        figure->worldPosition = position;
        world.AddObject(figure);
        figures.push_back({model, texture, position, figure->GetKey()});
        return figure;
    }
    void RemoveFigure(int32_t figureKey) override {
        calls.push_back("RemoveFigure " + std::to_string(figureKey));
        removedFigures.push_back(figureKey);
        world.RemoveObject(figureKey);
    }
    void SetFigureHighlight(CMapObject& figure, bool on) override {
        calls.push_back("SetFigureHighlight " + std::to_string(figure.GetKey()) + (on ? " on" : " off"));
    }
    void AddFireprint(float /*x*/, float /*y*/, float /*width*/, float /*length*/, float /*angle*/,
                      float /*alpha*/) override {
        calls.push_back("AddFireprint");
    }
    void ShakeCamera(const CVector3& /*source*/, float /*durationFactor*/, float /*amplitude*/,
                     float /*damping*/) override {
        calls.push_back("ShakeCamera");
    }

    std::vector<std::string> calls;
    std::vector<SFigure> figures;
    std::vector<int32_t> removedFigures;

private:
    CWorldClient& world;
};
