/*
 * Carries one unit's field of view from the server to a client's fog. On the server Segment
 * rebuilds the grid, which WriteUpdate packs into a sub-stream; on the client ReadUpdate unpacks
 * it and Start hands it to the fog. ReleaseFog undoes this, and both Reset and the destructor go
 * through it.
 */
#include "items/EffectShowVisibility.h"

#include "ai/UnitPerception.h"
#include "net/MemoryStream.h"
#include "world/Unit.h"
#include "world/VisibilityFogBase.h"
#include "world/World.h"

#include <utility>

CEffectShowVisibility::~CEffectShowVisibility() {
    ReleaseFog();
}

// Emptying the grid must come before SetVisibleArea, which passes that empty grid on to hide the
// tiles. A second call finds no fog and stops after the grid.
void CEffectShowVisibility::ReleaseFog() {
    grid.Reset();
    if (!fog)
        return;
    fog->SetVisibleArea(grid);
    CVisibilityFogBase* held = fog;
    fog = nullptr;
    held->Release();
}

void CEffectShowVisibility::Reset() {
    CEffect::Reset();
    ReleaseFog();
    casterKey = -1;
    viewerKey = -1;
}

void CEffectShowVisibility::SetUnits(int32_t caster, int32_t viewer) {
    casterKey = caster;
    viewerKey = viewer;
}

int CEffectShowVisibility::Segment() {
    CWorld* world = GetWorld();
    if (!world || !world->IsServer())
        return 1;
    CUnit* viewer = ToUnit(world->GetUnitById(viewerKey));
    CUnit* caster = ToUnit(world->GetUnitById(casterKey));
    if (!viewer || !caster)
        return 0;
    SetPosition(viewer->localPosition);
    BuildVisionArea(*viewer, *caster, grid);
    SetChanged();
    return 1;
}

void CEffectShowVisibility::Write(CStream& stream) {
    stream.WriteInt32(casterKey);
    stream.WriteInt32(viewerKey);
}

bool CEffectShowVisibility::Read(CStream& stream) {
    const int32_t caster = stream.ReadInt32();
    const int32_t viewer = stream.ReadInt32();
    if (!stream.good)
        return false;
    SetUnits(caster, viewer);
    return true;
}

void CEffectShowVisibility::WriteUpdate(CDeltaStream& stream) {
    CMemoryStream blob;
    grid.Write(blob);
    stream.WriteSubStream(blob);
}

int32_t CEffectShowVisibility::ReadUpdate(int32_t existing, CDeltaStream& stream) {
    CMemoryStream blob;
    if (!stream.ReadSubStream(blob))
        return 0;
    // A grid the stream cannot hold leaves the one shown before.
    CVisionArea read;
    if (!read.Read(blob))
        return 0;
    grid = std::move(read);
    return FinishRead(existing, stream, localPosition);
}

void CEffectShowVisibility::Start(int32_t existing) {
    CWorld* world = GetWorld();
    if (existing == 0 && world) {
        if (CVisibilityFogBase* made = world->AddVisibilityFog()) {
            // This reference is the effect's own, given back in ReleaseFog or when a later new
            // copy replaces the fog.
            made->Hold();
            // The fog let go fades what it showed: nobody would hide it again.
            if (fog) {
                fog->SetVisibleArea(CVisionArea());
                fog->Release();
            }
            fog = made;
        }
    }
    // Runs for known copies too, which is how each later grid reaches the fog already held.
    if (fog)
        fog->SetVisibleArea(grid);
}
