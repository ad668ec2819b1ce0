#pragma once

// CObject3D: a placed object that has a model; the base of every map object
// and so of every unit. In the client world it holds the model's figures,
// hands them to its animation system and to its companion, which draws them.
// In the server world nothing is drawn: it keeps one bounding volume per
// skeleton node (its parts) and the bounds of the whole object. Both worlds
// read the model's animation database to choose animations.
//
// The object's manager owns it. The object holds counted references on its
// companion, animation system, figures, figure mesh and particles and gives
// each back in Destroy; the companion, the animation system, the figures and
// the particles point back at it uncounted, and it clears those pointers
// before letting go. It never deletes what it holds.
//
// Its class name and id stay abstract: every concrete object is a map-object
// kind. Main thread only.

#include "core/AlignedArray.h"
#include "core/PositionedObject.h"
#include "models/AnimationDatabase.h"
#include "models/BoundingVolume.h"
#include "core/TransformTypes.h" // SScreenRect

#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <string>
#include <vector>

class CAnimationSystem2;
class CFigure;
class CFigureManager;
class CFigureMeshBase;
class CObject3DSpecific;
class CCarriedEffect;
class CFigureModel;

class CObject3D : public CPositionedObject {
public:
    // Bits of the flag word.
    static constexpr uint32_t FlagFiguresLoaded = 0x80;
    static constexpr uint32_t FlagNotUnitFigures = 0x200;
    static constexpr uint32_t FlagDeferredFigures = 0x1000;
    // Kind code of the 3D-object companion.
    static constexpr ETypeID kSpecificKind = 70;
    // Kind code whose boxes are fixed to one unit across in x and y.
    static constexpr ETypeID kUnitBoxKind = 50;

    CObject3D();
    ~CObject3D() override;

    int Create() override;
    void Destroy() override;
    void DropLinks() override;
    int Segment() override { return 0; }
    // The object's own saved state is written by the map object; nothing here.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;

    virtual bool IsAnimationAllowed(const SAnimationEntry& entry);
    // Accepts a companion of kind 70; derived objects extend it.
    virtual void AttachSpecific(CBaseObject* companion);
    // Takes the other object's figures (one reference each) and its placement.
    virtual void CopyFigures(const CObject3D& other);
    virtual bool IsHidden() const { return false; }
    virtual int Draw(int32_t pass);
    // Empties screenRect, then lets the companion draw and fill it.
    virtual int DrawWithRect(int32_t pass);
    virtual int DrawShadow(int32_t pass);
    virtual void UpdateSight() {}
    // Loads the geometry of the pending figures once (flag 0x80).
    virtual int LoadModelFigures();

    // Model and figures.
    int SetModel(const std::string& name, std::vector<std::string>& partNameList, int32_t value);
    int LoadFigures(const std::string& name, const std::vector<std::string>& partNameList, int32_t value);
    CFigure* LoadFigure(const std::string& partName, CFigureModel* model, int32_t value);
    int AddFigure(CFigure* figure);
    int RemoveFigure(CFigure* figure);
    CFigure* RemoveFigureByName(const std::string& name);
    CFigure* FindFigure(const std::string& name) const;
    CFigure* FindFigureByPrefix(const std::string& prefix) const;
    void FindFiguresByPrefix(const std::string& prefix, std::vector<CFigure*>& found) const;
    CFigure* FindFigureByKind(ETypeID kindCode) const;
    int SetFigureFlags(uint32_t bits);
    int ClearFigureFlags(uint32_t bits);
    void SetFigureColor(uint32_t color);
    void SetFigureSpecular(uint32_t color);
    void SetMorphParams(float morph0, float morph1, float morph2);
    void UpdateBounds();
    void UpdateAnimatedBounds();
    void GetFigurePosition(CVector3& position, const CFigure* figure) const;

    // Parts (server world).
    void LoadParts(const std::string& name);
    int32_t FindPartIndex(const std::string& name) const;

    // Animation.
    void SetAnimationSystem(CAnimationSystem2* system);
    CAnimationSystem2* GetAnimationSystem() const { return animationSystem; }
    void PlayAnimation(const std::string& name, int32_t ignored = 0);
    int SetAnimation(int32_t ignored, const std::string& name);
    void StopAnimation();
    int AttachFigureToSkeleton(CFigure* figure);
    // Loaded from the owning manager's archives on first use; null when the
    // model has none or its database is damaged (see GetAnimationDatabaseError).
    const CAnimationDatabase* GetAnimationDatabase();
    // Installs a database made in memory (tests, units without model files).
    void SetAnimationDatabase(std::unique_ptr<CAnimationDatabase> database) {
        animationDatabase = std::move(database);
        animationDatabaseError.clear();
    }
    // Why the database could not be used ("" when it could or is absent).
    const std::string& GetAnimationDatabaseError() const { return animationDatabaseError; }
    const SAnimationEntry* GetAnimationEntry(uint32_t index);
    const SAnimationEntry* FindAnimationEntry(uint32_t actionCode);
    const SAnimationEntry* PickAnimationEntry(uint32_t code);
    const SAnimationEntry* PickAnyAnimationEntry(uint32_t code);
    float GetAnimationSpeed(float t);

    // Carried effects (the client's particles): each is held once.
    void AddParticle(CCarriedEffect* particle);
    void RemoveParticle(CCarriedEffect* particle);

    CObject3DSpecific* GetSpecific3D() const { return specific; }
    // The part marks (0x400, 0x90, 0x890) a node or figure name gives.
    static int32_t PartMarksOf(const std::string& name);

    std::string modelName;
    std::list<CCarriedEffect*> particles;
    float morphParams[3] = {0.0f, 0.0f, 0.0f};
    CAlignedArray<CFigure*> figures;
    CAlignedArray<CFigure*> pendingFigures;
    CFigureMeshBase* figureMesh = nullptr;
    CVector3 rootOffset;
    SScreenRect screenRect;
    std::vector<std::string> partNames;
    CBoundingVolume bounds;
    CAlignedArray<CBoundingVolume> parts;

protected:
    CFigureManager* GetFigureManager() const;
    // Replaces the held mesh by the answer of a library (which carries its reference).
    void HoldFigureMesh(CFigureMeshBase* mesh);
    // The steps of AddFigure after the membership test.
    int AppendFigure(CFigure* figure);
    bool IsUnit() const;
    // The first figure of `figures`, then of `pendingFigures`, that the predicate accepts.
    template <typename Predicate> CFigure* FirstFigure(Predicate&& wanted) const;

    CObject3DSpecific* specific = nullptr;
    CAnimationSystem2* animationSystem = nullptr;
    std::unique_ptr<CAnimationDatabase> animationDatabase;
    std::string animationDatabaseError;
};
