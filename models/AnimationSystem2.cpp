/*
 * Plays animation records on a skeleton of nodes: the records and the time select keys, the tracks
 * turn them into poses, and the root passes its placement down the tree. Changes to time, skeleton
 * or figures mostly just raise `dirty`; UpdatePose or UpdateRootPose clears it and places the
 * skeleton later, while SetMorphParams places it at once. Key data is requested from the figure
 * manager, which fills the tracks through LoadTracks or ResetTracks. A skeleton needs its nodes
 * added parents first and then FindRoot, since nothing is placed without a root.
 */
#include "models/AnimationSystem2.h"

#include "core/FormatError.h"
#include "core/MappedResource.h"
#include "core/Trace.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationNode.h"
#include "models/AnimationTrack.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "world/Object3D.h"

#include <cmath>
#include <span>

namespace {

constexpr uint32_t kLoopBit = 0x80000000u;
constexpr uint32_t kStartPieceBit = 0x40000000u;
// Beyond this many wraps the remainder is taken at once.
constexpr float kMaxStepwiseWraps = 64.0f;

const std::string& FigureName(const CFigure& figure) {
    return figure.name;
}

} // namespace

bool CAnimationSystem2::IsLooping(const SAnimationEntry& record) {
    // Both bits are tested together because the start piece bit overrides looping: 0x80000000
    // loops, 0xC0000000 does not.
    return (record.code & (kLoopBit | kStartPieceBit)) == kLoopBit;
}

int CAnimationSystem2::Create() {
    Reset();
    return 1;
}

void CAnimationSystem2::Destroy() {
    // Must come before Reset, which only empties the list and would lose the references still held
    // on the nodes.
    ReleaseNodes();
    Reset();
}

void CAnimationSystem2::Reset() {
    ownerObject = nullptr;
    root = nullptr;
    current = nullptr;
    nodes.clear();
    queue.clear();
    time = 0.0f;
    morph1 = morph2 = morph3 = 0.0f;
    dirty = true;
}

void CAnimationSystem2::ReleaseNodes() {
    // Taken out of the list first: a release may hand the node back to its pool.
    std::vector<CAnimationNode*> held;
    held.swap(nodes);
    for (CAnimationNode* node : held)
        node->Release();
}

CFigureManager* CAnimationSystem2::GetFigureManager() const {
    // Null both without an owner and with an owner of another type, so callers test the result.
    return dynamic_cast<CFigureManager*>(GetOwner());
}

CVector3 CAnimationSystem2::GetRootOffset() const {
    if (!ownerObject)
        return {};
    // UpdateTransform subtracts this from a root position already multiplied by a speed factor, so
    // the offset is scaled as well.
    return CVector3::Scale(ownerObject->rootOffset, ownerObject->GetAnimationSpeed(ownerObject->morphParams[2]));
}

// ---- Skeleton ---------------------------------------------------------------

int CAnimationSystem2::LoadSkeleton(const std::string& modelName) {
    dirty = true;
    CFigureManager* manager = GetFigureManager();
    if (!manager)
        return 0;
    // Set only around the manager's call, so that AddNode can name the model while the owner has
    // none yet.
    skeletonModel = modelName;
    const int loaded = manager->LoadSkeleton(*this, modelName);
    skeletonModel.clear();
    return loaded;
}

CAnimationNode* CAnimationSystem2::AddNode(CFigureModel* model, const std::string& nodeName,
                                           const std::string& parentName) {
    CBaseManager* manager = GetOwner();
    auto* node =
        manager ? dynamic_cast<CAnimationNode*>(manager->RegisterInstant(CAnimationNode::kKindCode, -1)) : nullptr;
    if (!node)
        return nullptr;
    node->name = nodeName;
    node->parentName = parentName;
    // The parent link is made only when the parent accepts the child. A refused node still joins
    // `nodes`, but placement from the root does not reach it.
    if (CAnimationNode* parent = FindNode(parentName); parent && parent->AddChild(node))
        node->parent = parent;
    nodes.push_back(node);
    // The system's own reference, given back by ReleaseNodes.
    ++node->refCount;
    // The owner's model; an owner that has not taken a name yet (the server
    // sizes parts before it names the model) gets the skeleton's.
    node->modelName = ownerObject && !ownerObject->modelName.empty() ? ownerObject->modelName : skeletonModel;
    // Copied before LoadBones, because the bone offset is blended from the node's own parameters.
    node->morph1 = morph1;
    node->morph2 = morph2;
    node->morph3 = morph3;
    if (CFigureManager* figures = GetFigureManager())
        figures->LoadBones(model, *node);
    dirty = true;
    return node;
}

int CAnimationSystem2::FindRoot() {
    dirty = true;
    for (CAnimationNode* node : nodes) {
        if (node->parentName.empty()) {
            root = node;
            return 1;
        }
    }
    return 0;
}

// The time, the current record, the queue and the morph parameters survive, so the next skeleton's
// nodes are blended like the old ones.
void CAnimationSystem2::ClearNodes() {
    // The root goes with its node: nothing may reach it before the next skeleton.
    root = nullptr;
    ReleaseNodes();
    dirty = true;
}

CAnimationNode* CAnimationSystem2::FindNode(const std::string& name) const {
    for (CAnimationNode* node : nodes)
        if (node->name == name)
            return node;
    return nullptr;
}

void CAnimationSystem2::GetNodeNames(std::vector<std::string>& names) const {
    for (const CAnimationNode* node : nodes)
        names.push_back(node->name);
}

// ---- Figures ----------------------------------------------------------------

int CAnimationSystem2::AttachFigure(CFigure* figure) {
    dirty = true;
    if (!figure)
        return 0;
    CAnimationNode* node = FindNode(FigureName(*figure));
    if (!node)
        return 0;
    node->SetFigure(figure);
    // This is the node's last computed placement; the raised flag makes the next update place the
    // figure again.
    figure->localPosition = node->worldPosition;
    figure->localOrientation = node->worldRotation;
    return 1;
}

int CAnimationSystem2::DetachFigure(CFigure* figure) {
    dirty = true;
    if (!figure)
        return 0;
    for (CAnimationNode* node : nodes) {
        if (node->figure == figure) {
            node->SetFigure(nullptr);
            return 1;
        }
    }
    return 0;
}

int CAnimationSystem2::DetachAllFigures() {
    dirty = true;
    for (CAnimationNode* node : nodes)
        node->SetFigure(nullptr);
    return 1;
}

// ---- Playing ----------------------------------------------------------------

CAnimationTrack* CAnimationSystem2::EnsureTrack(CAnimationNode& node) {
    if (!node.ownTrack) {
        CBaseManager* manager = node.GetOwner() ? node.GetOwner() : GetOwner();
        auto* track = manager ? dynamic_cast<CAnimationTrack*>(manager->RegisterInstant(CAnimationTrack::kKindCode, -1))
                              : nullptr;
        if (!track)
            return nullptr;
        track->node = &node;
        node.SetOwnTrack(track);
    }
    // Repeated for a track that already exists, because LoadTracks and ResetTracks write through
    // the current track, not the own one.
    node.currentTrack = node.ownTrack;
    return node.ownTrack;
}

void CAnimationSystem2::LoadRecordTracks(const SAnimationEntry* record) {
    // Tracks come first: LoadTracks and ResetTracks skip a node that has none.
    for (CAnimationNode* node : nodes)
        EnsureTrack(*node);
    CFigureManager* manager = GetFigureManager();
    const std::string modelName = ownerObject ? ownerObject->modelName : std::string();
    if (manager && manager->LoadAnimation(*this, modelName, record))
        return;
    if (!record) {
        // Without a manager nobody resets the tracks for the rest pose.
        ResetTracks();
        return;
    }
    // No animation in the model's cache: each node's separate entry, or the
    // keys it held before.
    for (CAnimationNode* node : nodes) {
        CAnimationTrack* track = node->ownTrack;
        if (!track)
            continue;
        track->record = record;
        if (manager)
            manager->LoadNodeAnimation(*node, *track, record);
        track->time = 0.0f;
    }
    dirty = true;
}

void CAnimationSystem2::PlayAnimation(const SAnimationEntry* record) {
    // Loaded even when the record is already current, so playing it again restarts it. The queue
    // is left alone; after a null record the next SetTime starts its front entry.
    LoadRecordTracks(record);
    if (time != 0.0f)
        dirty = true;
    time = 0.0f;
    current = record;
}

void CAnimationSystem2::QueueAnimation(const SAnimationEntry* record) {
    queue.push_back(record);
}

void CAnimationSystem2::SetTime(float t) {
    if (t != time)
        dirty = true;
    // Compared after the loop, so passing several queued records loads tracks once, for the last.
    // The same record queued again keeps its loaded tracks.
    const SAnimationEntry* previous = current;
    time = t;
    // With nothing playing, a queued record starts at 0 and the time passed in is dropped.
    if (!current && !queue.empty()) {
        current = queue.front();
        queue.pop_front();
        time = 0.0f;
    }
    // The comparison is strict, so a time equal to the length stays on the end. With a looping
    // length of 10, 25 becomes 15 and then 5, while 20 becomes 10 and stops there.
    while (current && static_cast<float>(current->frameCount) < time) {
        const float length = static_cast<float>(current->frameCount);
        dirty = true;
        if (queue.empty() && IsLooping(*current)) {
            // A looping record of length 0 has no time to wrap into: it holds 0.
            if (length <= 0.0f) {
                time = 0.0f;
                break;
            }
            // Bounds the number of passes; a float time can also be so large that subtracting the
            // length no longer changes it. With length 10 this starts above 640: 655 gives 5, and
            // 650 gives 10.
            if (time > length * kMaxStepwiseWraps) {
                // Wrapped all at once; a whole number of lengths stays at the end, not 0.
                const float rest = std::fmod(time, length);
                time = rest > 0.0f ? rest : length;
                break;
            }
            time -= length;
            continue;
        }
        // A waiting record ends even a looping one, and the surplus carries over: at 12 in a
        // record of length 10 the next one starts at 2. The loop then tests that one too, so short
        // records can be passed in one call.
        time -= length;
        if (!queue.empty()) {
            current = queue.front();
            queue.pop_front();
        } else {
            // A record that does not loop holds its last frame.
            time = length;
            break;
        }
    }
    if (current != previous) {
        LoadRecordTracks(current);
        dirty = true;
    }
}

void CAnimationSystem2::SetMorphParams(float m1, float m2, float m3) {
    CFigureManager* manager = GetFigureManager();
    CFigureModel* model = manager && ownerObject ? manager->GetModel(ownerObject->modelName) : nullptr;
    for (CAnimationNode* node : nodes) {
        node->morph1 = m1;
        node->morph2 = m2;
        node->morph3 = m3;
        if (manager)
            manager->LoadBones(model, *node);
    }
    // Kept so that nodes added later start with the same blend.
    morph1 = m1;
    morph2 = m2;
    morph3 = m3;
    dirty = false;
    PlaceSkeleton();
}

void CAnimationSystem2::PlaceSkeleton() {
    if (root)
        root->UpdateTransform(GetRootOffset());
}

void CAnimationSystem2::UpdatePose() {
    if (!dirty)
        return;
    // Every track is evaluated before any placing, because a node's placement builds on its
    // parent's as well as on its own pose.
    for (CAnimationNode* node : nodes)
        if (node->currentTrack)
            node->currentTrack->Evaluate(time);
    dirty = false;
    PlaceSkeleton();
}

// Shares its flag with UpdatePose, so after a change only the first of the two to be called does
// its work.
void CAnimationSystem2::UpdateRootPose() {
    if (!dirty)
        return;
    dirty = false;
    PlaceSkeleton();
}

int CAnimationSystem2::LoadTracks(CMappedResource* animation, const SAnimationEntry* record) {
    dirty = true;
    for (CAnimationNode* node : nodes) {
        CAnimationTrack* track = node->currentTrack;
        if (!track)
            continue;
        uint32_t size = 0;
        const std::byte* block = animation ? animation->OpenFile(node->name, &size) : nullptr;
        if (!block) {
            track->Clear();
        } else {
            // The span ends with this entry, so a count that is too large fails in Load instead of
            // running into the bytes behind it.
            std::span<const std::byte> cursor(block, size);
            try {
                track->Load(cursor, node->name);
            } catch (const CFormatError& error) {
                // A damaged block counts as a missing one.
                Trace("CAnimationSystem2::LoadTracks: %s\n", error.what());
                // Load keeps the previous keys when it fails, so without this the node would go on
                // playing the old animation.
                track->Clear();
            }
        }
        track->record = record;
    }
    return 1;
}

int CAnimationSystem2::ResetTracks() {
    dirty = true;
    for (CAnimationNode* node : nodes) {
        if (CAnimationTrack* track = node->currentTrack) {
            track->Clear();
            // Clear leaves the record in place, so it is dropped separately.
            track->record = nullptr;
        }
    }
    return 1;
}
