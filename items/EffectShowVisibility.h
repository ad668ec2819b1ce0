#pragma once

// CEffectShowVisibility: lets a player see what another unit sees. The server
// half computes the viewer's field of view each tick and sends it as a grid
// of tiles; the client half reveals those tiles in its fog of visibility.
//
// On the server the effect follows the viewer: every step it stands where
// the viewer stands and fills its grid with the tiles the viewer sees, the
// caster's detectability setting the ranges, and marks itself changed so the
// new grid goes out. It ends at the first step at which either unit is gone.
// Only the two keys are saved: the grid is made anew at the next step.
//
// On the client the grid arrives with every update, a copy that has just
// been made takes a fresh fog from its world (the client world's fog manager
// makes it; the server world makes none), and every update hands the grid to
// the fog it holds. When the effect ends (reset, destroyed) it empties its
// grid, gives the empty grid to its fog so the revealed cells fade, and lets
// the fog go: the manager keeps it until its last cell has faded.
//
// The effect holds one reference on its fog; the grid is its own. Units are
// named by key and looked up at each step. Main thread.

#include "ai/VisionArea.h"
#include "items/Effect.h"

#include <cstdint>

class CVisibilityFogBase;

class CEffectShowVisibility : public CEffect {
public:
    ~CEffectShowVisibility() override;

    const char* GetClassName() const override { return "CEffectShowVisibility"; }
    EClassId GetClassId() const override { return EClassId::EffectShowVisibility; }

    void Reset() override;
    // Server: follows the viewer and sees with it; 0 once either unit is gone.
    // Client: 1 (the copy ends by the server's record).
    int Segment() override;
    // Saved: the caster's key, then the viewer's.
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    // The update is the grid alone, as a sub-stream (no position field).
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;
    // existing 0: a copy made for this update takes a new fog. Then the fog
    // held, new or not, shows the grid.
    void Start(int32_t existing) override;

    // The caster whose detectability sets the ranges, and the unit whose sight is shown.
    void SetUnits(int32_t casterKey, int32_t viewerKey);

    CVisionArea& GetGrid() { return grid; }
    const CVisionArea& GetGrid() const { return grid; }
    CVisibilityFogBase* GetFog() const { return fog; }
    int32_t GetCasterKey() const { return casterKey; }
    int32_t GetViewerKey() const { return viewerKey; }

private:
    // Empties the grid, shows it on the fog and lets the fog go.
    void ReleaseFog();

    int32_t casterKey = -1;
    int32_t viewerKey = -1;
    CVisibilityFogBase* fog = nullptr;
    CVisionArea grid;
};
