/*
 * Gives a world object its visible body: a list of reference-counted figures, with an optional
 * animation system, a companion, a blended mesh and carried particle effects. SetModel is the full
 * path: it loads the skeleton, settles the part names, holds a mesh, creates a figure per part
 * through LoadFigures and then recomputes the bounds. LoadParts is the lighter path, which keeps
 * just a bounding volume and a name per skeleton node and creates no figures. Each list entry and
 * each held pointer stands for one reference, given back in Destroy. Morph parameters should be
 * set before a model is loaded, since skeleton, mesh and part bounds are all built from them. The
 * animation database is opened at the first lookup, under the current model name.
 */
#include "world/Object3D.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/BaseManager.h"
#include "core/FatalError.h"
#include "core/FormatError.h"
#include "core/MsRand.h"
#include "core/Trace.h"
#include "models/AnimationNode.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureLibraryBase.h"
#include "models/FigureManager.h"
#include "models/FigureMeshBase.h"
#include "world/CarriedEffect.h"
#include "world/Object3DSpecific.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <ostream>

namespace {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// Objects placed without a model carry an empty name or "none": they have
// no skeleton to load.
bool NamesAModel(const std::string& name) {
    return !name.empty() && name != "none";
}
// Figures farther out than this (squared) are left out of the bounds.
constexpr float kFarFigureLimit = 1e9f;

// A box that grows point by point; empty until the first point.
struct SBox {
    // The corners start inverted, so the first point replaces both of them whatever its value.
    CVector3 minimum{kFloatMax, kFloatMax, kFloatMax};
    CVector3 maximum{-kFloatMax, -kFloatMax, -kFloatMax};
    // Must be tested before the corners are used: while it is false they still hold the inverted
    // start values.
    bool extended = false;

    void Extend(const CVector3& p) {
        minimum = {std::min(minimum.x, p.x), std::min(minimum.y, p.y), std::min(minimum.z, p.z)};
        maximum = {std::max(maximum.x, p.x), std::max(maximum.y, p.y), std::max(maximum.z, p.z)};
        extended = true;
    }
    // Extends by the two box corners of a volume placed at `at`.
    void ExtendBy(const CVector3& at, const CBoundingVolume& volume) {
        // The volume's corners are relative to its centre, and the centre to `at`. With `at` x =
        // 10, centre 1 and corners -2 and 2, the box grows to cover 9 to 13.
        const CVector3 centre = CVector3::Add(at, volume.centre);
        Extend(CVector3::Add(centre, volume.boxMin));
        Extend(CVector3::Add(centre, volume.boxMax));
    }
    CVector3 Centre() const { return CVector3::Scale(CVector3::Add(minimum, maximum), 0.5f); }
};

// A text shorter than the prefix compares unequal, and an empty prefix matches any text. Case
// matters here, unlike in StartsWithNoCase.
bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithNoCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool Contains(const CAlignedArray<CFigure*>& list, const CFigure* figure) {
    return std::find(list.begin(), list.end(), figure) != list.end();
}

// Takes the element out; later elements move down.
bool EraseFrom(CAlignedArray<CFigure*>& list, const CFigure* figure) {
    // Changes the list alone. The reference the entry stood for is still owed, and the caller must
    // release it.
    CFigure** found = std::find(list.begin(), list.end(), figure);
    if (found == list.end())
        return false;
    std::copy(found + 1, list.end(), found);
    list.SetSize(list.GetSize() - 1);
    return true;
}

// rand() x n / 32767, modulo n: the run-time generator's pick among n.
int32_t DrawIndex(int32_t n) {
    // Held in 64 bits so that the product cannot overflow; n must be above 0. For n = 4 a draw of
    // 16384 gives 65536 / 32767 = 2, while the top draw 32767 gives 4, which the modulo wraps to
    // 0.
    const int64_t drawn = CrtRand().Next();
    return static_cast<int32_t>((drawn * n / CMsRand::kMax) % n);
}

} // namespace

CObject3D::CObject3D() = default;

CObject3D::~CObject3D() {
    CObject3D::Destroy();
    HoldFigureMesh(nullptr);
}

int CObject3D::Create() {
    // Reuse of a pooled object relies on Destroy having run: the figure lists, the particles and
    // the animation system are not reset here.
    localPosition = {};
    localOrientation = {};
    // Destroy gave these back already; a fresh object never had them.
    specific = nullptr;
    animationDatabase.reset();
    animationDatabaseError.clear();
    flags = 0;
    morphParams[0] = morphParams[1] = morphParams[2] = 0.0f;
    HoldFigureMesh(nullptr);
    rootOffset = {};
    bounds.Clear();
    parts.RemoveAll();
    return 1;
}

void CObject3D::Destroy() {
    // Safe to run twice, as happens when the destructor follows an earlier Destroy: by then the
    // lists are empty and the held pointers null.
    HoldFigureMesh(nullptr);
    // Not the virtual one: map objects keep their own DropLinks empty, and a
    // pooled object must not stay the carrier of its particle effects.
    CObject3D::DropLinks();
    if (animationSystem) {
        // The member is cleared before the system is told, so a call back into this object during
        // the release finds no animation system.
        CAnimationSystem2* system = animationSystem;
        animationSystem = nullptr;
        system->SetOwnerObject(nullptr);
        system->Release();
    }
    // The figure manager takes unheld figures back when it collects them.
    for (CFigure*& figure : figures) {
        --figure->refCount;
        figure->SetOwnerObject(nullptr);
        figure = nullptr;
    }
    figures.RemoveAll();
    for (CFigure* figure : pendingFigures)
        figure->Release();
    pendingFigures.RemoveAll();
    ReleaseAndClear(specific);
    animationDatabase.reset();
    animationDatabaseError.clear();
    flags = 0;
}

void CObject3D::DropLinks() {
    // RemoveParticle shortens the list, so the front is fetched anew on each pass; a range loop
    // would continue on invalid iterators.
    while (!particles.empty())
        RemoveParticle(particles.front());
}

bool CObject3D::Read(CStream& /*stream*/) {
    return true;
}

void CObject3D::Write(CStream& /*stream*/) {}

// The filter that PickAnimationEntry and PickAnyAnimationEntry put each matching entry through;
// this version lets all pass. Lookups by index, name or action code do not ask it.
bool CObject3D::IsAnimationAllowed(const SAnimationEntry& /*entry*/) {
    return true;
}

void CObject3D::AttachSpecific(CBaseObject* companion) {
    // A null companion or one of another kind leaves the present companion attached.
    if (!companion || companion->GetKind() != kSpecificKind)
        return;
    auto* fresh = dynamic_cast<CObject3DSpecific*>(companion);
    if (!fresh)
        return;
    // Counted before the old companion is released, so attaching the same one again is harmless:
    // its count goes from 1 to 2 and back to 1, and its host is set again below.
    ++fresh->refCount;
    if (specific) {
        specific->host = nullptr;
        ReleaseAndClear(specific);
    }
    specific = fresh;
    specific->host = this;
}

void CObject3D::CopyFigures(const CObject3D& other) {
    if (&other == this)
        return;
    // The other object's figures are counted before this object's are released, so a figure in
    // both lists does not drop to zero in between.
    for (CFigure* figure : other.figures)
        ++figure->refCount;
    for (CFigure* figure : figures)
        figure->Release();
    figures = other.figures;
    CopyPlacement(other);
}

int CObject3D::Draw(int32_t pass) {
    return specific ? specific->Draw(pass, nullptr) : 1;
}

int CObject3D::DrawWithRect(int32_t pass) {
    // Reset first, so that a companion that writes no rectangle does not leave the one from the
    // previous draw.
    screenRect = {};
    return specific ? specific->Draw(pass, &screenRect) : 1;
}

int CObject3D::DrawShadow(int32_t pass) {
    return specific ? specific->DrawShadow(pass) : 1;
}

int CObject3D::LoadModelFigures() {
    // Turns pending figures into listed ones, once: the flag makes later calls return at once
    // until SetModel or Destroy clears it.
    if (flags & FlagFiguresLoaded)
        return 1;
    CFigureManager* manager = GetFigureManager();
    CFigureModel* model = manager ? manager->GetModel(modelName) : nullptr;
    for (CFigure* figure : pendingFigures) {
        if (manager)
            manager->LoadFigureFile(figure, model, morphParams[0], morphParams[1], morphParams[2]);
        // The pending list's reference passes to the figure list.
        --figure->refCount;
        // The plain decrement above may bring the count to zero for a moment; AppendFigure takes
        // the figure list's own reference straight away. A figure already listed is not appended
        // again, as the list has its reference.
        if (!Contains(figures, figure))
            AppendFigure(figure);
    }
    pendingFigures.RemoveAll();
    if (!IsUnit()) {
        for (CFigure* figure : figures)
            figure->flags |= CFigure::FlagNotUnit;
        flags |= FlagNotUnitFigures;
    }
    // The companion is told while FlagFiguresLoaded is still clear, so a call to
    // UpdateAnimatedBounds from there would return without effect.
    if (specific)
        specific->OnFiguresLoaded();
    flags |= FlagFiguresLoaded;
    return 1;
}

// `partNameList` works both ways: names passed in choose the parts, while an empty list is filled
// with the skeleton's node names if there is an animation system. The skeleton must therefore be
// loaded before the names are asked for.
int CObject3D::SetModel(const std::string& name, std::vector<std::string>& partNameList, int32_t value) {
    modelName = name;
    if (animationSystem) {
        // A new model replaces the skeleton, never adds to it.
        animationSystem->ClearNodes();
        animationSystem->SetMorphParams(morphParams[0], morphParams[1], morphParams[2]);
        if (NamesAModel(name))
            animationSystem->LoadSkeleton(name);
    }
    CWorld* world = GetWorld();
    CFigureLibraryBase* library = world ? world->GetFigureLibrary() : nullptr;
    CFigureMeshBase* mesh = nullptr;
    // With no names given, the mesh is looked up by model alone; with names, it is requested for
    // exactly those parts. Without a library there is no mesh, and figures keep the data they were
    // created with.
    if (partNameList.empty() && animationSystem) {
        animationSystem->GetNodeNames(partNameList);
        if (library)
            mesh = library->GetMeshByLink(name, morphParams[0], morphParams[1], morphParams[2], value != 0);
    } else if (library) {
        mesh = library->GetMesh(name, partNameList, morphParams[0], morphParams[1], morphParams[2], false);
    }
    // Must come before LoadFigures, because LoadFigure looks each part up in the held mesh. With
    // the old mesh still in place, new parts would be given its bounds or be rejected.
    HoldFigureMesh(mesh);
    LoadFigures(name, partNameList, value);
    const EClassId classId = GetClassId();
    if ((classId == EClassId::Unit || classId == EClassId::Building) && animationSystem) {
        animationSystem->PlayAnimation();
        animationSystem->UpdatePose();
    }
    UpdateBounds();
    // Set when `value` asks for it or a mesh is held, which makes LoadModelFigures skip its work.
    // Otherwise it is cleared, and a later LoadModelFigures call still does its pass.
    if (value != 0 || figureMesh)
        flags |= FlagFiguresLoaded;
    else
        flags &= ~FlagFiguresLoaded;
    return 1;
}

int CObject3D::LoadFigures(const std::string& name, const std::vector<std::string>& partNameList, int32_t value) {
    CFigureManager* manager = GetFigureManager();
    CFigureModel* model = manager ? manager->GetModel(name) : nullptr;
    // LoadFigure creates figures from this member and not from a parameter, so it has to be set
    // before the loop.
    modelName = name;
    if (!manager)
        ReportFatalError("CObject3D::LoadFigures.\n No valid figure manager.\n");
    // A part that fails is traced and skipped; the rest still load, and the answer stays 1.
    for (const std::string& part : partNameList) {
        if (!LoadFigure(part, model, value))
            Trace("CObject3D::LoadFigures.\n Can't create object \"%s\" with bodypart \"%s\".\n", name.c_str(),
                  part.c_str());
    }
    return 1;
}

// Answers null when the manager gives no figure or when the held mesh has no part of that name. On
// success the figure list holds the reference, not the caller.
CFigure* CObject3D::LoadFigure(const std::string& partName, CFigureModel* /*model*/, int32_t /*value*/) {
    CFigureManager* manager = GetFigureManager();
    CFigure* figure =
        manager ? manager->CreatePartFigure(modelName, partName, (flags & FlagDeferredFigures) != 0) : nullptr;
    if (!figure) {
        Trace("CObject3D::LoadFigure.\n Can't load figure \"%s\" for object \"%s\".\n", partName.c_str(),
              modelName.c_str());
        return nullptr;
    }
    if (figureMesh) {
        const SFigurePartInfo* part = figureMesh->FindPart(partName);
        if (!part) {
            // Nobody holds the new figure: hand it straight back.
            manager->ReleaseInstance(figure);
            return nullptr;
        }
        figure->textureKind = part->textureKind;
        figure->materialKey = part->materialKey;
        figure->bounds = part->bounds;
    }
    // Added after the mesh's bounds were copied in, as that copy replaces the flags and would wipe
    // the marks. The offset below is read after AddFigure, when the figure has been offered to the
    // skeleton.
    figure->bounds.flags |= PartMarksOf(figure->name);
    AddFigure(figure);
    figure->bounds.offset = figure->localPosition;
    figure->bounds.flags |= CBoundingVolume::OffsetValid;
    return figure;
}

// A figure already listed answers 1 and takes no second reference, so one RemoveFigure undoes any
// number of adds.
int CObject3D::AddFigure(CFigure* figure) {
    if (!figure)
        return 0;
    if (Contains(figures, figure))
        return 1;
    return AppendFigure(figure);
}

// Does not check for null or duplicates; the callers do. The figure is listed, owned and offered
// to the skeleton before the companion hears of it, and the companion's answer becomes the result.
int CObject3D::AppendFigure(CFigure* figure) {
    figures.SetSize(figures.GetSize() + 1);
    figures[figures.GetSize() - 1] = figure;
    ++figure->refCount;
    figure->SetOwnerObject(this);
    if (animationSystem)
        animationSystem->AttachFigure(figure);
    return specific ? specific->AddFigurePart(figure) : 1;
}

int CObject3D::RemoveFigure(CFigure* figure) {
    if (!figure)
        return 0;
    // The companion is told first, while the figure is still listed and referenced, and even if
    // neither list turns out to contain it.
    if (specific)
        specific->RemoveFigurePart(figure);
    if (EraseFrom(figures, figure)) {
        figure->SetOwnerObject(nullptr);
        if (animationSystem)
            animationSystem->DetachFigure(figure);
        // The release comes last, after owner and skeleton have let go, because the figure may not
        // outlive it.
        figure->Release();
        return 1;
    }
    if (EraseFrom(pendingFigures, figure)) {
        if (animationSystem)
            animationSystem->DetachFigure(figure);
        figure->Release();
        return 1;
    }
    return 0;
}

// The answer carries no reference: the list's own has just been given back, so the pointer can be
// relied on only while something else holds the figure.
CFigure* CObject3D::RemoveFigureByName(const std::string& name) {
    CFigure* figure = FindFigure(name);
    if (figure)
        RemoveFigure(figure);
    return figure;
}

// Searches the listed figures before the pending ones, so a listed figure wins when both match.
template <typename Predicate> CFigure* CObject3D::FirstFigure(Predicate&& wanted) const {
    for (const CAlignedArray<CFigure*>* list : {&figures, &pendingFigures})
        for (CFigure* figure : *list)
            if (wanted(*figure))
                return figure;
    return nullptr;
}

// The full name is compared without regard to case, whereas the prefix searches below are
// case-sensitive.
CFigure* CObject3D::FindFigure(const std::string& name) const {
    return FirstFigure([&](const CFigure& figure) { return EqualsNoCase(figure.name, name); });
}

CFigure* CObject3D::FindFigureByPrefix(const std::string& prefix) const {
    return FirstFigure([&](const CFigure& figure) { return StartsWith(figure.name, prefix); });
}

void CObject3D::FindFiguresByPrefix(const std::string& prefix, std::vector<CFigure*>& found) const {
    // The predicate never accepts, which turns the search into a walk over both lists. Matches are
    // added behind whatever `found` already contains.
    FirstFigure([&](CFigure& figure) {
        if (StartsWith(figure.name, prefix))
            found.push_back(&figure);
        return false;
    });
}

CFigure* CObject3D::FindFigureByKind(ETypeID kindCode) const {
    return FirstFigure([&](const CFigure& figure) { return figure.GetKind() == kindCode; });
}

// Touches listed figures only: pending ones, and those added later, do not get the bits. The
// answer is the number of figures, not of those that changed.
int CObject3D::SetFigureFlags(uint32_t bits) {
    for (CFigure* figure : figures)
        figure->flags |= bits;
    return figures.GetSize();
}

int CObject3D::ClearFigureFlags(uint32_t bits) {
    for (CFigure* figure : figures)
        figure->flags &= ~bits;
    return figures.GetSize();
}

void CObject3D::SetFigureColor(uint32_t color) {
    for (CFigure* figure : figures)
        figure->constantDiffuse = color;
}

void CObject3D::SetFigureSpecular(uint32_t color) {
    for (CFigure* figure : figures)
        figure->constantSpecular = color;
}

// Equal values return early, which spares the mesh blending and the bounds pass below.
void CObject3D::SetMorphParams(float morph0, float morph1, float morph2) {
    if (morph0 == morphParams[0] && morph1 == morphParams[1] && morph2 == morphParams[2])
        return;
    morphParams[0] = morph0;
    morphParams[1] = morph1;
    morphParams[2] = morph2;
    if (figureMesh) {
        CWorld* world = GetWorld();
        CFigureLibraryBase* library = world ? world->GetFigureLibrary() : nullptr;
        // The new mesh is requested while the old one is still held, since the library works from
        // it. Without a library the mesh is let go and the figures keep their bounds.
        HoldFigureMesh(library ? library->SetMeshParams(figureMesh, morph0, morph1, morph2) : nullptr);
        if (figureMesh) {
            for (CFigure* figure : figures) {
                const SFigurePartInfo* part = figureMesh->FindPart(figure->name);
                if (!part)
                    continue;
                // Copied field by field because the flags and offset were set by LoadFigure;
                // assigning the whole volume would lose the part marks.
                figure->bounds.centre = part->bounds.centre;
                figure->bounds.radius = part->bounds.radius;
                figure->bounds.boxMin = part->bounds.boxMin;
                figure->bounds.boxMax = part->bounds.boxMax;
            }
        }
    }
    if (animationSystem)
        animationSystem->SetMorphParams(morph0, morph1, morph2);
    UpdateBounds();
}

// Builds the box from local positions, so the result is relative to the object and needs no world
// placement.
void CObject3D::UpdateBounds() {
    SBox box;
    for (CFigure* figure : figures) {
        const CVector3& at = figure->localPosition;
        // Both sides are squared distances: 1e9 corresponds to about 31623 units from the object's
        // origin.
        if (CVector3::Dot(at, at) <= kFarFigureLimit)
            box.ExtendBy(at, figure->bounds);
    }
    for (CFigure* figure : pendingFigures) {
        figure->localPosition = {};
        box.ExtendBy(figure->localPosition, figure->bounds);
    }
    // Figures all beyond the limit give no box: the bounds stay as they were.
    if (!box.extended)
        return;
    // The corners are stored relative to the centre: a box from 9 to 13 becomes centre 11 with
    // corners -2 and 2.
    bounds.centre = box.Centre();
    bounds.boxMin = CVector3::Subtract(box.minimum, bounds.centre);
    bounds.boxMax = CVector3::Subtract(box.maximum, bounds.centre);
    // Both corners are equally far from the centre, so either gives the enclosing radius. Half
    // sizes of 3, 4 and 12 give 13.
    bounds.radius = bounds.boxMin.Length();
    bounds.flags |= CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
}

void CObject3D::UpdateAnimatedBounds() {
    if (!(flags & FlagFiguresLoaded))
        return;
    SBox box;
    for (CFigure* figure : figures) {
        // Refreshes the figure's world position, which the next line reads; without it the box
        // would follow the previous placement.
        figure->UpdateTransform(worldOrientation, worldPosition);
        box.ExtendBy(figure->worldPosition, figure->bounds);
    }
    if (!box.extended)
        return;
    const CVector3 centre = box.Centre();
    bounds.boxMin = CVector3::Subtract(box.minimum, centre);
    bounds.boxMax = CVector3::Subtract(box.maximum, centre);
    // The box was gathered in world space, so the object's position is taken off again: a box
    // centre at 105 with the object at 100 is stored as 5.
    bounds.centre = CVector3::Subtract(centre, worldPosition);
    bounds.radius = bounds.boxMin.Length();
    bounds.flags |= CBoundingVolume::SphereValid | CBoundingVolume::BoxValid;
}

// `figure` must not be null. Its local position is rotated by the object's orientation, scaled by
// the companion's factors (1 without a companion) and moved by the object's local position.
void CObject3D::GetFigurePosition(CVector3& position, const CFigure* figure) const {
    float sx = 1.0f, sy = 1.0f, sz = 1.0f;
    if (specific)
        specific->GetScale(sx, sy, sz);
    const CQuaternion& q = localOrientation;
    const CVector3 v{q.x, q.y, q.z};
    const CVector3& f = figure->localPosition;
    // Rotation by a quaternion without a matrix; it keeps lengths only if q has unit length. A
    // quarter turn about z takes (1, 0, 0) to (0, 1, 0). The scale follows the rotation, so a
    // scale of 2 and an object at (10, 0, 0) give (10, 2, 0).
    const CVector3 r = CVector3::Add(CVector3::Add(CVector3::Scale(f, q.w * q.w - CVector3::Dot(v, v)),
                                                   CVector3::Scale(CVector3::Cross(v, f), 2.0f * q.w)),
                                     CVector3::Scale(v, 2.0f * CVector3::Dot(v, f)));
    position = {localPosition.x + sx * r.x, localPosition.y + sy * r.y, localPosition.z + sz * r.z};
}

void CObject3D::LoadParts(const std::string& name) {
    // Kept as SetModel keeps it: the animation database and a later reload
    // of the parts find the model by this name.
    if (&name != &modelName)
        modelName = name;
    SBox box;
    if (animationSystem) {
        animationSystem->SetMorphParams(morphParams[0], morphParams[1], morphParams[2]);
        if (NamesAModel(name))
            animationSystem->LoadSkeleton(name);
        animationSystem->PlayAnimation();
        animationSystem->UpdatePose();
    }
    // Without an animation system there are no nodes: both part lists become empty and the bounds
    // stay unchanged. Entry i of `parts` and entry i of `partNames` describe the same node.
    const int32_t nodeCount = animationSystem ? static_cast<int32_t>(animationSystem->nodes.size()) : 0;
    parts.SetSize(nodeCount);
    partNames.assign(static_cast<size_t>(nodeCount), std::string());
    CFigureManager* manager = GetFigureManager();
    CFigureModel* model = manager ? manager->GetModel(name) : nullptr;
    for (int32_t i = 0; i < nodeCount; ++i) {
        const CAnimationNode& node = *animationSystem->nodes[static_cast<size_t>(i)];
        CBoundingVolume& part = parts[i];
        part.Clear();
        if (manager)
            manager->LoadPartBounds(part, model, name, node.name, morphParams[0], morphParams[1], morphParams[2]);
        // Valid only because UpdatePose ran above; the node's posed position places the part
        // within the object.
        part.offset = node.worldPosition;
        part.flags |= CBoundingVolume::OffsetValid;
        partNames[static_cast<size_t>(i)] = node.name;
        box.ExtendBy(part.offset, part);
        part.flags |= PartMarksOf(node.name);
    }
    // The skeleton was needed just for names and positions, which are copied by now. Node
    // references must not be used past this point.
    if (animationSystem)
        animationSystem->ClearNodes();
    // A skeleton without nodes gives no box: the bounds stay as they were.
    if (!box.extended)
        return;
    // For this kind the footprint is fixed at 1 by 1 around the origin, and only the z extent
    // comes from the parts.
    if (GetKind() == kUnitBoxKind) {
        box.minimum.x = box.minimum.y = -0.5f;
        box.maximum.x = box.maximum.y = 0.5f;
    }
    bounds.centre = box.Centre();
    bounds.boxMin = CVector3::Subtract(box.minimum, bounds.centre);
    bounds.boxMax = CVector3::Subtract(box.maximum, bounds.centre);
    bounds.flags |= CBoundingVolume::BoxValid;
    bounds.radius = bounds.boxMax.Length();
    bounds.flags |= CBoundingVolume::SphereValid;
}

// The comparison is exact, the first of equal names wins, and -1 means not found. The index also
// fits `parts`.
int32_t CObject3D::FindPartIndex(const std::string& name) const {
    for (size_t i = 0; i < partNames.size(); ++i)
        if (partNames[i] == name)
            return static_cast<int32_t>(i);
    return -1;
}

void CObject3D::SetAnimationSystem(CAnimationSystem2* system) {
    // Counted before the old system is released, so setting the same system again keeps it alive.
    // Null just detaches the present one.
    if (system)
        ++system->refCount;
    if (animationSystem) {
        CAnimationSystem2* old = animationSystem;
        animationSystem = nullptr;
        old->SetOwnerObject(nullptr);
        old->Release();
    }
    animationSystem = system;
    if (animationSystem)
        animationSystem->SetOwnerObject(this);
}

void CObject3D::PlayAnimation(const std::string& name, int32_t /*ignored*/) {
    if (!animationSystem)
        return;
    // An empty name passes no entry on to the animation system, unlike an unknown name, which
    // changes nothing.
    if (name.empty()) {
        animationSystem->PlayAnimation(nullptr);
        return;
    }
    // The record of that name in the model's animation database; a name the
    // database lacks leaves the animation as it was.
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database)
        return;
    for (const SAnimationEntry& entry : database->entries) {
        if (entry.name == name) {
            animationSystem->PlayAnimation(&entry);
            return;
        }
    }
}

// Answers 1 even if no animation system or no entry of that name exists.
int CObject3D::SetAnimation(int32_t /*ignored*/, const std::string& name) {
    PlayAnimation(name);
    return 1;
}

void CObject3D::StopAnimation() {
    if (!animationSystem)
        return;
    // Rewinds to the start and refreshes the root pose; no other entry is selected.
    animationSystem->SetTime(0.0f);
    animationSystem->UpdateRootPose();
}

int CObject3D::AttachFigureToSkeleton(CFigure* figure) {
    return animationSystem && animationSystem->AttachFigure(figure) ? 1 : 0;
}

const CAnimationDatabase* CObject3D::GetAnimationDatabase() {
    if (animationDatabase)
        return animationDatabase.get();
    // A damaged database is reported once, not on every lookup.
    if (!animationDatabaseError.empty() || !owner)
        return nullptr;
    const std::string name = modelName + ".adb";
    uint32_t size = 0;
    // A file that cannot be opened leaves no error text, so the next lookup tries again, unlike a
    // damaged one.
    const std::byte* data = owner->OpenFile(name, &size);
    if (!data)
        return nullptr;
    // The format error is caught here so that the file is still closed below; the answer is then
    // null.
    try {
        animationDatabase =
            std::make_unique<CAnimationDatabase>(CAnimationDatabase::Parse(std::span(data, size), name));
    } catch (const CFormatError& error) {
        animationDatabaseError = error.what();
        Log(ELogChannel::Console) << "Animation database not loaded: " << animationDatabaseError << std::endl;
    }
    owner->CloseFile(data);
    return animationDatabase.get();
}

const SAnimationEntry* CObject3D::GetAnimationEntry(uint32_t index) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    // Only the low 8 bits select the entry: 0x105 asks for entry 5.
    return database ? database->GetEntry(index & 0xFFu) : nullptr;
}

const SAnimationEntry* CObject3D::FindAnimationEntry(uint32_t actionCode) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database)
        return nullptr;
    // The action code sits in bits 22 to 29 of the entry's code: 0x01400000 shifted down by 22
    // gives 5. The first entry of rate class 1 that fits wins, and a request above 255 matches
    // nothing.
    for (const SAnimationEntry& entry : database->entries)
        if (entry.RateClass() == 1 && ((entry.code >> 22) & 0xFFu) == actionCode)
            return &entry;
    return nullptr;
}

const SAnimationEntry* CObject3D::PickAnimationEntry(uint32_t code) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database)
        return nullptr;
    std::vector<const SAnimationEntry*> matching;
    for (const SAnimationEntry& entry : database->entries)
        if (CAnimationDatabase::CodeMatches(entry.code, code) && IsAnimationAllowed(entry))
            matching.push_back(&entry);
    if (matching.empty())
        return nullptr;
    // A single match is used whatever its probability, and no random number is drawn.
    if (matching.size() == 1)
        return matching.front();
    // A threshold from 0 to 99 that an entry's probability must reach. A draw of 16384 gives 50,
    // so an entry of 60 stays and one of 30 goes.
    const int64_t threshold = (100 * int64_t{CrtRand().Next()}) / CMsRand::kMax % 100;
    // Drawn from the full list before the unlikely entries are removed, so there is an answer even
    // if none reaches the threshold. Moving this draw would change the sequence of random numbers.
    const SAnimationEntry* fallback = matching[static_cast<size_t>(DrawIndex(static_cast<int32_t>(matching.size())))];
    std::erase_if(matching, [&](const SAnimationEntry* entry) { return int64_t{entry->probability} < threshold; });
    if (matching.empty())
        return fallback;
    return matching[static_cast<size_t>(DrawIndex(static_cast<int32_t>(matching.size())))];
}

const SAnimationEntry* CObject3D::PickAnyAnimationEntry(uint32_t code) {
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database)
        return nullptr;
    // Leaves the low 15 bits out of the comparison, so 0x01400003 and 0x01407000 count as equal.
    // Probabilities play no part in this pick.
    constexpr uint32_t kAnyWeapon = ~0x7FFFu;
    std::vector<const SAnimationEntry*> matching;
    for (const SAnimationEntry& entry : database->entries)
        if ((entry.code & kAnyWeapon) == (code & kAnyWeapon) && IsAnimationAllowed(entry))
            matching.push_back(&entry);
    if (matching.empty())
        return nullptr;
    return matching[static_cast<size_t>(DrawIndex(static_cast<int32_t>(matching.size())))];
}

float CObject3D::GetAnimationSpeed(float t) {
    if (!IsUnit())
        return 1.0f;
    const CAnimationDatabase* database = GetAnimationDatabase();
    if (!database || database->baseFactor == 0.0f)
        return 1.0f;
    // Interpolates between the two factors and divides by the base: factors 1 and 3 at t = 0.5
    // with base 4 give 0.5. `t` is not clamped, and a zero base was turned into speed 1 above.
    return (database->firstFactor + (database->secondFactor - database->firstFactor) * t) / database->baseFactor;
}

void CObject3D::AddParticle(CCarriedEffect* particle) {
    // Refusing duplicates keeps one hold per entry, which RemoveParticle's single Release relies
    // on.
    if (!particle || std::find(particles.begin(), particles.end(), particle) != particles.end())
        return;
    particles.push_back(particle);
    particle->Hold();
    particle->SetCarrier(this);
}

void CObject3D::RemoveParticle(CCarriedEffect* particle) {
    auto found = std::find(particles.begin(), particles.end(), particle);
    if (found == particles.end())
        return;
    // The entry leaves the list first and the hold goes last, since the effect may not survive its
    // release.
    particles.erase(found);
    particle->SetCarrier(nullptr);
    particle->Release();
}

// Case is ignored and at most one mark results: "base_left" gets the base mark, other names 0.
// Callers add the answer to a volume's flags.
int32_t CObject3D::PartMarksOf(const std::string& name) {
    if (StartsWithNoCase(name, "EMPTY"))
        return CBoundingVolume::PartMarkEmpty;
    if (StartsWithNoCase(name, "CROWN"))
        return CBoundingVolume::PartMarkCrown;
    if (StartsWithNoCase(name, "BASE"))
        return CBoundingVolume::PartMarkBase;
    return 0;
}

CFigureManager* CObject3D::GetFigureManager() const {
    CWorld* world = GetWorld();
    return world ? world->GetFigureManager() : nullptr;
}

// The one place that keeps the mesh's count right, so changes to `figureMesh` should go through
// it; null simply lets the mesh go.
void CObject3D::HoldFigureMesh(CFigureMeshBase* mesh) {
    // The library's answers carry no reference: take one before letting go
    // of the old mesh, which may be the same one re-blended.
    if (mesh)
        ++mesh->refCount;
    if (figureMesh)
        figureMesh->Release();
    figureMesh = mesh;
}

bool CObject3D::IsUnit() const {
    return GetClassId() == EClassId::Unit;
}
