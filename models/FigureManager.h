#pragma once

// CFigureManager: creates, registers and pools the figures (animated meshes)
// and animation systems of a world, finds the model files in the "figures"
// archives and caches one model record per model name. Minimal form: figure
// files are only looked up, not parsed; the model code replaces it with the
// geometry loading.
//
// The world owns its figure manager; the manager owns its figures and model
// records (records live until the manager is destroyed).

#include "core/ResourceManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct CBoundingVolume;
class CFigure;

// The files of one model: its mesh (.mod), bones (.bon) and animations (.anm).
struct SModelRecord {
    std::string name;
    std::string meshFile;
    std::string skeletonFile;
    std::string animationFile;
};

class CFigureManager : public CResourceManager {
public:
    static constexpr ETypeID kFigureKind = 65;
    static constexpr ETypeID kDeferredFigureKind = 66;
    static constexpr ETypeID kFigureCompanionKind = 69;

    const char* GetClassName() const override { return "CFigureManager"; }
    EClassId GetClassId() const override { return EClassId::FigureManager; }
    const char* GetResourceName() const override { return "figures"; }
    // Figures (kinds 65 and 66) and animation systems (kind 12301).
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    void Destroy() override;

    // The record of the model, made on first use and kept.
    SModelRecord* GetModel(const std::string& modelName);
    // A new registered figure (kind 66 when deferred) carrying the part and
    // model names; null when none can be made. Record, morph parameters and
    // value are passed along for the loaders.
    CFigure* CreateFigure(const std::string& modelName, const std::string& partName, SModelRecord* record, float morph0,
                          float morph1, float morph2, int32_t value, int32_t deferred);
    // Loads the figure's geometry from "<model><part>.fig"; false (and a
    // trace) when the file is missing.
    virtual bool LoadFigureFile(CFigure* figure, SModelRecord* record, float morph0, float morph1, float morph2);
    // Fills the bounds from the figure file of the model part; false, with
    // the bounds cleared, when the part has no file.
    virtual bool LoadPartFigure(CBoundingVolume& bounds, SModelRecord* record, const std::string& modelName,
                                const std::string& nodeName, float morph0, float morph1, float morph2);

private:
    std::map<std::string, std::unique_ptr<SModelRecord>> models;
};
