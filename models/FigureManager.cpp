/*
 * Turns entries of the attached archives into figures, models, skeletons, bones and tracks, and
 * registers the objects that hold them. Create attaches the archives and reads the menu
 * rectangles, and GetModel then opens a model's nested archives in place on the bytes of those
 * entries. The loaders share one pattern: with a model they look in its nested archive under the
 * bare part name, without one they compose a longer name and search the attached archives. Because
 * models and several loaded objects point into archive memory, archives have to outlive them. Some
 * loaders end the program on bad data, while others trace it and answer 0 or null.
 */
#include "models/FigureManager.h"

#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MappedFileResource.h"
#include "core/Trace.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/AnimationTrack.h"
#include "models/BoundingVolume.h"
#include "models/Figure.h"
#include "models/MenuRects.h"
#include "models/ModelFormats.h"
#include "world/World.h"

#include <array>
#include <span>
#include <unordered_map>
#include <vector>

namespace {

constexpr const char* kMenusEntry = "menus.reg";
// A bone entry of exactly this size holds six morph frames; any other size eight.
constexpr uint32_t kSixFrameBoneSize = 72;

// The entry bytes as the in-place archive wants them. Archives opened this
// way never write: the bytes are only read.
std::span<std::byte> Writable(std::span<const std::byte> bytes) {
    return {const_cast<std::byte*>(bytes.data()), bytes.size()};
}

// An entry of one of a model's archives; a null span when it is missing or
// the name could never have been stored.
std::span<const std::byte> OpenIn(CMappedResource& archive, const std::string& name) {
    // A name of 511 characters is still looked up; one of 512 gives the null span without a
    // search.
    if (!CFigureManager::FitsEntryName(name))
        return {};
    uint32_t size = 0;
    const std::byte* data = archive.OpenFile(name, &size);
    // Callers test data() and not size(), so an entry of length zero with a valid pointer still
    // counts as found.
    return data ? std::span<const std::byte>(data, size) : std::span<const std::byte>();
}

// What LoadPartBounds takes of a figure entry.
struct SFigureBounds {
    // The member order matters: BlendBounds fills this struct by position, and swapping boxMin
    // with boxMax would compile without a word.
    CVector3 centre;
    CVector3 boxMin;
    CVector3 boxMax;
    float radius = 0.0f;
};

// The header size is only a minimum length for any entry. The old layout's bounds begin at byte 8,
// inside those 32 bytes, while both newer layouts keep theirs at byte 40.
constexpr uint64_t kFigureHeaderSize = 32;
constexpr uint64_t kFigBoundsOffset = 40;
constexpr uint64_t kOldBoundsOffset = 8;

// The frames are stored field by field, not frame by frame: N centres, N minima, N maxima, then N
// radii. For N = 8 that is 24 vectors followed by 8 floats, for N = 6 it is 18 and 6. The cursor
// moves on with each read, so the four loops must keep this order.
template <size_t N> SFigureBounds BlendBounds(CModelCursor& cursor, float a, float b, float c) {
    std::array<CVector3, N> centres, minima, maxima;
    std::array<float, N> radii;
    for (CVector3& v : centres)
        v = cursor.Vector("the sphere centre's frames");
    for (CVector3& v : minima)
        v = cursor.Vector("the box minimum's frames");
    for (CVector3& v : maxima)
        v = cursor.Vector("the box maximum's frames");
    for (float& r : radii)
        r = cursor.F32("the radius's frames");
    // One generic lambda blends both vectors and radii. The compile-time branch keeps eight frames
    // from ever being passed to the six-frame blend, or the reverse.
    auto blend = [&](const auto& frames) {
        if constexpr (N == 8)
            return BlendEightFrames(std::span(frames), a, b, c);
        else
            return BlendSixFrames(std::span(frames), a, b, c);
    };
    return {blend(centres), blend(minima), blend(maxima), blend(radii)};
}

// The bounds of a figure entry blended as the figure readers blend them;
// throws CFormatError when the entry is too short for them.
SFigureBounds ReadFigureBounds(std::span<const std::byte> entry, float a, float b, float c,
                               const std::string& entryName) {
    CModelCursor cursor(entry, entryName);
    // Checked before the layout is detected, so an entry under 32 bytes throws here instead of
    // being classified.
    cursor.Require(kFigureHeaderSize, "the figure header");
    switch (DetectFigureLayout(entry)) {
    case EFigureLayout::Fig8:
        cursor.Seek(kFigBoundsOffset);
        return BlendBounds<8>(cursor, a, b, c);
    // This layout holds one set of bounds and no morph frames, so a, b and c have no effect on the
    // result.
    case EFigureLayout::FigSingle: {
        cursor.Seek(kFigBoundsOffset);
        SFigureBounds single;
        single.centre = cursor.Vector("the sphere centre");
        single.boxMin = cursor.Vector("the box minimum");
        single.boxMax = cursor.Vector("the box maximum");
        single.radius = cursor.F32("the radius");
        return single;
    }
    case EFigureLayout::Old:
        break;
    }
    cursor.Seek(kOldBoundsOffset);
    return BlendBounds<6>(cursor, a, b, c);
}

// Filled by the view at start-up; a function-local static so that it exists
// before any caller, whatever the order of static initialisation.
std::unordered_map<ETypeID, CFigureManager::FKindMaker>& KindMakers() {
    // One map serves every figure manager in the program, and Destroy leaves it alone, so makers
    // stay registered from one world to the next.
    static std::unordered_map<ETypeID, CFigureManager::FKindMaker> makers;
    return makers;
}

// Covers 65 to 68. Tracks, nodes and animation systems fall outside, so RegisterInstant asks for
// no companion for them.
bool IsFigureKind(ETypeID kindCode) {
    return kindCode >= CFigureManager::kSharedFigureKind && kindCode <= CFigureManager::kSkyFigureKind;
}

} // namespace

// ---- CFigureModel ----

CFigureModel::CFigureModel()
    : partArchive(std::make_unique<CMappedResource>()), boneArchive(std::make_unique<CMappedResource>()),
      animationArchive(std::make_unique<CMappedResource>()) {}

// Defined here because destroying the unique_ptr members needs the full CMappedResource type,
// which the header only forward-declares.
CFigureModel::~CFigureModel() = default;

// The archives read the given bytes in place, so the spans must stay valid for the model's whole
// life. The source name is kept as well, since GetAnimation labels the archives it opens later
// with it.
void CFigureModel::AttachArchives(std::span<const std::byte> partData, std::span<const std::byte> boneData,
                                  std::span<const std::byte> animationData, const std::string& sourceName) {
    source = sourceName;
    if (partData.data())
        partArchive->AttachMemory(Writable(partData), sourceName + ".mod");
    if (boneData.data())
        boneArchive->AttachMemory(Writable(boneData), sourceName + ".bon");
    if (animationData.data())
        animationArchive->AttachMemory(Writable(animationData), sourceName + ".anm");
}

// An animation is itself an archive stored as an entry of the ".anm" archive, which in turn is an
// entry of an attached archive. Only successes are cached; a missing name is searched for again on
// the next call.
CMappedResource* CFigureModel::GetAnimation(const std::string& animationName) {
    if (auto cached = animations.find(animationName); cached != animations.end())
        return cached->second.get();
    const std::span<const std::byte> entry = OpenIn(*animationArchive, animationName);
    if (!entry.data())
        return nullptr;
    auto animation = std::make_unique<CMappedResource>();
    animation->AttachMemory(Writable(entry), source + ".anm: " + animationName);
    // Taken before the move empties the local pointer. The address stays good when the map grows,
    // because the map moves only the unique_ptr and not the archive.
    CMappedResource* made = animation.get();
    animations.emplace(animationName, std::move(animation));
    return made;
}

// ---- CFigureManager ----

CFigureManager::CFigureManager() = default;

void CFigureManager::SetKindMaker(ETypeID kindCode, FKindMaker maker) {
    if (maker)
        KindMakers()[kindCode] = maker;
    else
        KindMakers().erase(kindCode);
}

CFigureManager::FKindMaker CFigureManager::GetKindMaker(ETypeID kindCode) {
    const auto found = KindMakers().find(kindCode);
    return found != KindMakers().end() ? found->second : nullptr;
}

CFigureManager::~CFigureManager() {
    // The models read from the archives; they go first.
    models.clear();
}

// The order matters: the base set-up comes first, and both archives must be attached before
// LoadMenuRects searches them for its entry. A failing base set-up answers 0 with nothing
// attached.
int CFigureManager::Create() {
    if (!CResourceManager::Create())
        return 0;
    AttachResource(ResourcesPath + kFiguresArchive);
    AttachResource(ResourcesPath + kMenusArchive);
    LoadMenuRects();
    return 1;
}

// Models go first because they read in place from the archives that the base class then closes.
void CFigureManager::Destroy() {
    models.clear();
    CResourceManager::Destroy();
}

// Only makes the object; the loaders here go through RegisterInstant instead. The built-in kinds
// return from the switch before the maker lookup, so a maker set for 65, for example, is never
// called.
CBaseObject* CFigureManager::CreateInstant(ETypeID kindCode) {
    switch (kindCode) {
    case kSharedFigureKind:
        return new CSharedFigure;
    case kOwnedFigureKind:
        return new COwnedFigure;
    case kAnimationTrackKind:
        return new CAnimationTrack;
    case kAnimationNodeKind:
        return new CAnimationNode;
    case kAnimationSystemKind:
        return new CAnimationSystem2;
    default:
        break;
    }
    if (const FKindMaker maker = GetKindMaker(kindCode))
        return maker();
    if (kindCode == kInterfaceFigureKind || kindCode == kSkyFigureKind)
        Trace("CFigureManager::CreateInstant: kind %d has no maker; the view registers it.\n", kindCode);
    return nullptr;
}

// The figure is returned whether or not it gets a companion. A null container, world or companion
// manager, or a made object that is not a CFigure, simply skips that step.
CBaseObject* CFigureManager::RegisterInstant(ETypeID kindCode, int32_t wantedKey) {
    CBaseObject* made = CResourceManager::RegisterInstant(kindCode, wantedKey);
    if (!made || !IsFigureKind(kindCode))
        return made;
    auto* figure = dynamic_cast<CFigure*>(made);
    // A manager has no owner of its own: its world is the container it was created in.
    CManagerContainer* holder = GetOwnContainer();
    CWorld* world = holder ? holder->GetWorld() : nullptr;
    CBaseManager* companions = world ? world->GetSpecificManager() : nullptr;
    CBaseObject* made69 = figure && companions ? companions->RegisterInstant(kFigureCompanionKind) : nullptr;
    if (auto* companion = dynamic_cast<CFigureSpecific*>(made69)) {
        figure->AttachSpecific(companion);
    } else if (made69) {
        // Not a figure's companion: nobody holds it, so it goes straight back.
        ++made69->refCount;
        // The count is raised first so that this Release gives up a real last reference, which an
        // object nobody holds would not have.
        made69->Release();
    }
    return made;
}

// Paths compare exactly, and attaching one a second time changes nothing.
int CFigureManager::AttachResource(const std::string& name) {
    for (const SAttached& attached : resources)
        if (attached.name == name)
            return 1;
    auto archive = std::make_unique<CMappedFileResource>();
    CMappedFileResource* opened = archive.get();
    // The archive joins the list before it is opened, so a path that fails to open still counts as
    // attached and is not tried again. The raw pointer taken above stays valid after ownership
    // moves.
    AppendResource(name, std::move(archive));
    // A file that cannot be mapped leaves an archive without entries.
    opened->OpenResource(name, false);
    return 1;
}

// The counterpart of OpenIn for the manager's own attached archives. The span points into archive
// memory and is no copy.
std::span<const std::byte> CFigureManager::FindEntry(const std::string& name) {
    if (!FitsEntryName(name))
        return {};
    uint32_t size = 0;
    const std::byte* data = OpenFile(name, &size);
    return data ? std::span<const std::byte>(data, size) : std::span<const std::byte>();
}

// Sets the two names from which LoadFigureFile later finds the entry, so they must be in place
// before that call.
CFigure* CFigureManager::CreatePartFigure(const std::string& modelName, const std::string& partName, bool owning) {
    auto* figure = dynamic_cast<CFigure*>(RegisterInstant(owning ? kOwnedFigureKind : kSharedFigureKind));
    if (!figure)
        return nullptr;
    figure->name = partName;
    figure->modelName = modelName;
    return figure;
}

// With a model, part "head" is the entry "head" of its part archive. Without one, model "wolf" and
// part "head" give "wolfhead.fig" in the attached archives. The entry is not closed afterwards,
// since shared figures go on pointing into its bytes.
int CFigureManager::LoadFigureFile(CFigure* figure, CFigureModel* model, float a, float b, float c) {
    if (!figure)
        return 0;
    const std::string entryName = model ? figure->name : figure->modelName + figure->name + ".fig";
    const std::span<const std::byte> entry = model ? OpenIn(model->GetPartArchive(), entryName) : FindEntry(entryName);
    // The lines below rely on this call not returning, as they read the entry without another
    // check.
    if (!entry.data())
        ReportFatalError("Can't open file \"%s%s.fig\"\n", figure->modelName.c_str(), figure->name.c_str());
    try {
        CModelCursor cursor(entry, entryName);
        figure->LoadData(cursor, a, b, c);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't open file \"%s%s.fig\"\n%s\n", figure->modelName.c_str(), figure->name.c_str(),
                         error.what());
    }
    return 1;
}

// Unlike LoadFigureFile, a missing or damaged entry does not end the program here: the figure is
// released and the caller gets null. Callers must therefore test the result.
CFigure* CFigureManager::CreateInterfaceFigure(const std::string& name) {
    auto* figure = dynamic_cast<CFigure*>(RegisterInstant(kInterfaceFigureKind));
    if (!figure || name.empty())
        return figure;
    figure->name = name;
    // Figures are pooled, so the model name is cleared explicitly; interface figures belong to no
    // model.
    figure->modelName.clear();
    const std::string entryName = name + ".fig";
    const std::span<const std::byte> entry = FindEntry(entryName);
    bool read = entry.data() != nullptr;
    if (read) {
        try {
            CModelCursor cursor(entry, entryName);
            figure->LoadData(cursor, 0.0f, 0.0f, 0.0f);
        } catch (const CFormatError& error) {
            Trace("CFigureManager::CreateInterfaceFigure.\n %s\n", error.what());
            read = false;
        }
        CloseFile(entry.data());
    }
    if (!read) {
        ReleaseInstance(figure);
        return nullptr;
    }
    // Always drawn, clipped: the volume test answers "crossing" for an empty volume.
    figure->bounds.flags = 0;
    return figure;
}

// Only the ".mod" entry decides whether a model exists. Without ".bon" or ".anm" the model is
// still made, and its bones or animations are then reported as missing. A failed lookup is not
// cached.
CFigureModel* CFigureManager::GetModel(const std::string& modelName) {
    if (auto cached = models.find(modelName); cached != models.end())
        return cached->second.get();
    const std::span<const std::byte> parts = FindEntry(modelName + ".mod");
    if (!parts.data())
        return nullptr;
    // Built aside: a damaged archive ends the program before anything is cached.
    auto model = std::make_unique<CFigureModel>();
    model->AttachArchives(parts, FindEntry(modelName + ".bon"), FindEntry(modelName + ".anm"), modelName);
    CFigureModel* made = model.get();
    models.emplace(modelName, std::move(model));
    return made;
}

// Reads into a local first, so a damaged entry leaves the caller's bounds untouched.
int CFigureManager::LoadPartBounds(CBoundingVolume& bounds, CFigureModel* model, const std::string& modelName,
                                   const std::string& partName, float a, float b, float c) {
    const std::string entryName = model ? partName : modelName + partName + ".fig";
    const std::span<const std::byte> entry = model ? OpenIn(model->GetPartArchive(), entryName) : FindEntry(entryName);
    if (!entry.data())
        return 0;
    SFigureBounds read;
    bool good = true;
    try {
        read = ReadFigureBounds(entry, a, b, c, entryName);
    } catch (const CFormatError& error) {
        // Too short for its bounds: the part counts as missing.
        Trace("CFigureManager::LoadPartBounds.\n %s\n", error.what());
        good = false;
    }
    // The bounds were copied out by value, so the entry can be closed, and it must go back to the
    // same archive that opened it. This also runs for a damaged entry.
    if (model)
        model->GetPartArchive().CloseFile(entry.data());
    else
        CloseFile(entry.data());
    if (!good)
        return 0;
    bounds.centre = read.centre;
    bounds.radius = read.radius;
    // Sets just the sphere bit and keeps the other flags; SetBox below deals with the box.
    bounds.flags |= CBoundingVolume::SphereValid;
    bounds.SetBox(read.boxMin, read.boxMax);
    return 1;
}

// Inside a part archive the link table carries the model's own name: "wolf" is looked up as "wolf"
// there, or as "wolf.lnk" in the attached archives when there is no model.
int CFigureManager::LoadSkeleton(CAnimationSystem2& system, const std::string& modelName) {
    CFigureModel* model = GetModel(modelName);
    const std::string entryName = model ? modelName : modelName + ".lnk";
    const std::span<const std::byte> entry = model ? OpenIn(model->GetPartArchive(), entryName) : FindEntry(entryName);
    if (!entry.data())
        ReportFatalError("Can't load skeleton file for \"%s\"\n", modelName.c_str());
    // The whole table is read before the first node is added.
    std::vector<SSkeletonLink> links;
    try {
        links = ReadLinkTable(entry, entryName);
    } catch (const CFormatError& error) {
        ReportFatalError("Can't load skeleton file for \"%s\"\n%s\n", modelName.c_str(), error.what());
    }
    // Nodes are added in table order, each naming its parent. FindRoot follows the loop because
    // the root can only be settled once all nodes are in.
    for (const SSkeletonLink& link : links)
        system.AddNode(model, link.node, link.parent);
    system.FindRoot();
    if (model)
        model->GetPartArchive().CloseFile(entry.data());
    else
        CloseFile(entry.data());
    return 1;
}

int CFigureManager::LoadBones(CFigureModel* model, CAnimationNode& node) {
    const std::string entryName = model ? node.name : node.modelName + node.name + ".bon";
    const std::span<const std::byte> entry = model ? OpenIn(model->GetBoneArchive(), entryName) : FindEntry(entryName);
    if (!entry.data())
        return 0;
    std::span<const std::byte> cursor = entry;
    try {
        // The entry's size alone picks the layout. Six frames in 72 bytes make 12 bytes a frame,
        // so eight frames take 96; an entry of 80 bytes goes to the eight-frame reader and counts
        // as missing.
        if (entry.size() == kSixFrameBoneSize)
            node.ReadBones6(cursor, entryName);
        else
            node.ReadBones8(cursor, entryName);
    } catch (const CFormatError& error) {
        // Too short for its frames: the bone counts as missing.
        Trace("CFigureManager::LoadBones.\n %s\n", error.what());
        return 0;
    }
    return 1;
}

// Animations are found only through a model, with no fallback to loose entries; LoadNodeAnimation
// covers those. A null record is a request to reset, and the answer is then whatever ResetTracks
// gives.
int CFigureManager::LoadAnimation(CAnimationSystem2& system, const std::string& modelName,
                                  const SAnimationEntry* record) {
    if (!record)
        return system.ResetTracks();
    CFigureModel* model = GetModel(modelName);
    CMappedResource* animation = model ? model->GetAnimation(record->name) : nullptr;
    if (!animation)
        return 0;
    return system.LoadTracks(animation, record);
}

// Uses the attached archives only. Model "wolf", node "head" and animation "run" give
// "wolfheadrun.ast". A null record answers 0 and leaves the track alone, whereas LoadAnimation
// resets. The entry stays open because tracks point into its bytes.
int CFigureManager::LoadNodeAnimation(CAnimationNode& node, CAnimationTrack& track, const SAnimationEntry* record) {
    if (!record)
        return 0;
    const std::string entryName = node.modelName + node.name + record->name + ".ast";
    const std::span<const std::byte> entry = FindEntry(entryName);
    if (!entry.data())
        return 0;
    std::span<const std::byte> cursor = entry;
    try {
        track.Load(cursor, entryName);
    } catch (const CFormatError& error) {
        // Too short for its counts: the track counts as missing and keeps its keys.
        Trace("CFigureManager::LoadNodeAnimation.\n %s\n", error.what());
        return 0;
    }
    return 1;
}

int CFigureManager::LoadMenuRects() {
    const std::span<const std::byte> entry = FindEntry(kMenusEntry);
    // A missing entry arrives here as a span without data. It is not tested first, because
    // ReadMenuRects is where that failure ends the program.
    ReadMenuRects(entry, GetMenuRects());
    CloseFile(entry.data());
    return 1;
}
