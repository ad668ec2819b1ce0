#pragma once

// CFigureManager: each world's manager of figures, of the objects of skeletal
// animation and of everything read from the model archives.
//
// It is a keyed, pooling factory: figures (shared 65, owned 66, interface 67,
// sky 68), animation tracks (12299), nodes (12300) and animation systems
// (12301) are made by kind and go back to its pools on their last release.
// The interface and sky figures are drawing classes: the view registers
// their makers (SetKindMaker) before it asks for them, so the manager itself
// builds without the renderer. A kind without a maker makes nothing.
// On a client it gives every figure its drawing companion (kind 69 of the
// world's companion manager). It attaches "figures.res" and "menus.res" as
// memory-mapped archives, so the bytes of an open entry stay in place for as
// long as the manager lives: shared figures, tracks and models point into them.
// It caches one CFigureModel per model name and offers the loaders that fill
// figures, skeletons, bones and tracks from those archives.
//
// The world owns its manager; the manager owns its pooled objects, its
// archives and its models. Models are never dropped while the manager lives.
// Entry names it composes hold at most kMaxEntryName characters; a longer one
// is treated as a missing entry. Main thread only.

#include "core/ResourceManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

struct CBoundingVolume;
struct SAnimationEntry;
class CAnimationNode;
class CAnimationSystem2;
class CAnimationTrack;
class CFigure;
class CMappedResource;

// The cached archives of one model: its part archive (".mod"), bone archive
// (".bon") and animation archive (".anm"), each an archive read in place from
// the bytes of an entry of the manager's archives, and the animations opened
// from the animation archive so far. An archive whose entry is missing stays
// empty (it finds no entries). Owned by the figure manager's model map; the
// entries it reads from must outlive it (the manager's archives do).
class CFigureModel {
public:
    CFigureModel();
    ~CFigureModel();
    CFigureModel(const CFigureModel&) = delete;
    CFigureModel& operator=(const CFigureModel&) = delete;

    // Opens the three archives on the given entry bytes; an empty span leaves
    // that archive as it is. A block that is no archive ends the program
    // ("Wrong format resource", naming `sourceName` and the extension).
    void AttachArchives(std::span<const std::byte> partData, std::span<const std::byte> boneData,
                        std::span<const std::byte> animationData, const std::string& sourceName = "model");

    // The animation archive of that name (exact comparison), opened on first
    // use from the animation archive's entry and cached; null when missing.
    CMappedResource* GetAnimation(const std::string& animationName);

    CMappedResource& GetPartArchive() { return *partArchive; }
    CMappedResource& GetBoneArchive() { return *boneArchive; }
    CMappedResource& GetAnimationArchive() { return *animationArchive; }
    size_t GetAnimationCount() const { return animations.size(); }

private:
    std::unique_ptr<CMappedResource> partArchive;
    std::unique_ptr<CMappedResource> boneArchive;
    std::unique_ptr<CMappedResource> animationArchive;
    std::unordered_map<std::string, std::unique_ptr<CMappedResource>> animations;
    std::string source;
};

class CFigureManager : public CResourceManager {
public:
    static constexpr ETypeID kSharedFigureKind = 65;
    static constexpr ETypeID kOwnedFigureKind = 66;
    static constexpr ETypeID kInterfaceFigureKind = 67;
    static constexpr ETypeID kSkyFigureKind = 68;
    // Registered in the world's companion manager for every figure.
    static constexpr ETypeID kFigureCompanionKind = 69;
    static constexpr ETypeID kAnimationTrackKind = 12299;
    static constexpr ETypeID kAnimationNodeKind = 12300;
    static constexpr ETypeID kAnimationSystemKind = 12301;

    // Composed entry names are built in 512-byte buffers by the data's tools.
    static constexpr size_t kMaxEntryName = 511;
    static constexpr const char* kFiguresArchive = "figures.res";
    static constexpr const char* kMenusArchive = "menus.res";

    // Makes a new object of a kind the manager does not make itself.
    using FKindMaker = CBaseObject* (*)();

    CFigureManager();
    ~CFigureManager() override;

    // The maker of a kind for every figure manager (null clears it). Kinds
    // the manager makes itself ignore it. Main thread only.
    static void SetKindMaker(ETypeID kindCode, FKindMaker maker);
    static FKindMaker GetKindMaker(ETypeID kindCode);

    using CResourceManager::Create;
    // Base set-up, then attaches ResourcesPath + "figures.res" and + "menus.res"
    // and reads the menu rectangles (fatal when they are missing or damaged).
    int Create() override;
    // Drops every cached model, then closes the archives and empties the registry.
    void Destroy() override;
    const char* GetClassName() const override { return "CFigureManager"; }
    EClassId GetClassId() const override { return EClassId::FigureManager; }
    const char* GetResourceName() const override { return "figures"; }

    // Figures, tracks, nodes and animation systems by kind, then the
    // registered makers; null (with a trace for 67 and 68) for other kinds.
    CBaseObject* CreateInstant(ETypeID kindCode) override;
    // Registers; a figure (65..68) then gets a kind-69 companion from the
    // world's companion manager when that makes one.
    CBaseObject* RegisterInstant(ETypeID kindCode, int32_t wantedKey = -1) override;
    // Attaches a memory-mapped archive; a file that cannot be opened simply
    // finds no entries. Answers 1.
    int AttachResource(const std::string& name) override;

    // A registered figure (owned kind 66 when `owning`, else shared 65) named
    // after the part, carrying the model name; nothing is read. Null when none
    // can be made.
    CFigure* CreatePartFigure(const std::string& modelName, const std::string& partName, bool owning);
    // Reads the figure's data with the morph parameters: from the model's part
    // archive (entry = figure's name), or model name + name + ".fig" in the
    // attached archives. A missing or damaged entry is fatal
    // ("Can't open file \"%s%s.fig\"\n", with what is wrong on a damaged one).
    virtual int LoadFigureFile(CFigure* figure, CFigureModel* model, float a, float b, float c);
    // A registered interface figure read from name + ".fig" with morph 0, 0, 0
    // and its volume cleared (always drawn, clipped); null, with nothing left
    // registered, when the entry is missing or damaged. An empty name gives
    // the figure unread.
    CFigure* CreateInterfaceFigure(const std::string& name);

    // The cached model, made on first use when model name + ".mod" exists;
    // null (nothing cached) otherwise. Names compare byte for byte.
    CFigureModel* GetModel(const std::string& modelName);
    size_t GetModelCount() const { return models.size(); }

    // Only the blended bounds of a part's figure data into `bounds` (centre,
    // radius, bit 0; box offsets, bit 1). 0 when the entry is missing or too
    // short for its header, leaving `bounds` unchanged.
    virtual int LoadPartBounds(CBoundingVolume& bounds, CFigureModel* model, const std::string& modelName,
                               const std::string& partName, float a, float b, float c);
    // Adds the model's skeleton to the system from its link table (the part
    // archive's entry named like the model, or model name + ".lnk"). A missing
    // or damaged table is fatal ("Can't load skeleton file for \"%s\"\n");
    // a damaged one adds no node. Answers 1.
    int LoadSkeleton(CAnimationSystem2& system, const std::string& modelName);
    // Blends the node's bone offset from its bone entry (72 bytes: six frames,
    // else eight). 0 when the entry is missing or too short; the offset stays.
    int LoadBones(CFigureModel* model, CAnimationNode& node);
    // Null record: the system's ResetTracks. Otherwise the record's animation
    // from the model's cache through LoadTracks; 0 when the model or the
    // animation is missing (nothing reported, no track changed).
    int LoadAnimation(CAnimationSystem2& system, const std::string& modelName, const SAnimationEntry* record);
    // The node's separate track entry (model name + node name + animation
    // name + ".ast") into the track. 0 without a record, when the entry is
    // missing or damaged (the track is then left as it was).
    int LoadNodeAnimation(CAnimationNode& node, CAnimationTrack& track, const SAnimationEntry* record);

    // Reads "menus.reg" from the attached archives into the program's menu
    // rectangles (models/MenuRects.h). Every failure is fatal. Answers 1.
    int LoadMenuRects();

    // True when the composed name fits the entry name limit.
    static bool FitsEntryName(const std::string& name) { return name.size() <= kMaxEntryName; }

private:
    // The entry of the attached archives, or a span without data when it is
    // missing (or its name is too long).
    std::span<const std::byte> FindEntry(const std::string& name);

    std::unordered_map<std::string, std::unique_ptr<CFigureModel>> models;
};
