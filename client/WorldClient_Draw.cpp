// The client world's frame: sky, terrain, the objects of the cells around the
// camera's focus with their prints, shadows and selection markers, the
// terrain's water, the effects, the hooked line strips and the flying hit
// points, in that order, inside the renderer's scene. While drawing the
// objects it keeps the screen records of units and levers for the next picks
// and spreads the relighting of statically lit objects over frames. Nothing
// here changes what an object is; the selection only loses objects that are
// gone or dead. The network sessions get their tick between the heavy
// passes so that a long frame does not starve them. Main thread only.

#include "client/WorldClient.h"

#include "app/GameSettings.h"
#include "client/Camera.h"
#include "client/Object3DClientSpecific.h"
#include "core/NamedValues.h"
#include "environment/LightningManager.h"
#include "environment/ParticleManager.h"
#include "environment/Sky.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrint.h"
#include "environment/VisFogManager.h"
#include "models/AnimationSystem2.h"
#include "models/Figure.h"
#include "models/FigureMesh.h"
#include "net/NetworkSessions.h"
#include "platform/GraphicsDevice.h"
#include "render/DXDirect3DDevice.h"
#include "render/Polyline.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Visualizator3D.h"
#include "server/Player.h"
#include "world/MapObject.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using namespace platform;

// Only the cells within this distance of the camera's focus are looked at;
// the terrain's view area has the same radius.
constexpr float kViewRadius = 100.0f;
// Object flags read and written by the object pass.
constexpr uint32_t kFlagDrawn = CObject3DClientSpecific::kOwnerDrawn;
constexpr uint32_t kFlagNotDrawn = CObject3DClientSpecific::kOwnerHidden;
constexpr uint32_t kFlagStaticLighting = CObject3DClientSpecific::kOwnerStaticLighting;
// The relight step clears this flag to mark an object's stored lighting as out of date; nothing in
// the object pass sets it.
constexpr uint32_t kFlagLightingCached = CObject3DClientSpecific::kOwnerLightingCached;
// Set on the units the own player sees (from the server's visibility list).
constexpr uint32_t kFlagSeenByPlayer = 0x400000;
// The own player's state word in normal play.
constexpr int32_t kPlayerInZone = 1;
// Relight budget: above this many stale objects an eighth of them a frame, else this many.
constexpr size_t kRelightFew = 79;
constexpr size_t kRelightShare = 8;
constexpr size_t kRelightMinimum = 10;
// Alpha references of the two object passes: leaves cut hard, units soft.
constexpr uint32_t kObjectAlphaReference = 200;
constexpr uint32_t kUnitAlphaReference = 10;
// Blend factors: source alpha over inverse source alpha.
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;
// The selection marker's size and the figure that places it over a unit.
constexpr float kMarkerSize = 0.5f;
constexpr const char* kMarkerFigurePrefix = "hp";

// The state blocks of the passes (the device records them at start-up).
uint32_t DefaultStateBlock() {
    return StateBlockTexDiffuse;
}
uint32_t TerrainStateBlock() {
    return StateBlockTexDiffuseDiffuseAlpha;
}

// The device's state calls of the passes; nothing without a device.
class CPassStates {
public:
    // The device pointer is fetched once and may be null, in which case each call of this class
    // does nothing and the passes need no checks of their own.
    explicit CPassStates(CVisualizator3D& renderer) : device(renderer.GetDevice()) {}

    void Set(uint32_t state, uint32_t value) {
        if (device)
            device->GetDevice().SetRenderState(state, value);
    }
    void Apply(uint32_t stateBlock) {
        if (device && stateBlock != 0)
            device->GetDevice().ApplyStateBlock(stateBlock);
    }
    // Geometry still waiting in the batch would be drawn with whatever states hold when it is
    // sent, so the passes flush before they change states for the next one.
    void Flush() {
        if (device)
            device->FlushBatch();
    }
    // The value that turns the depth test back on after the hit points. The device's own mode is
    // given back rather than a plain 1, since the two may differ.
    uint32_t DepthTestSetting() const { return device ? device->zBufferMode : 1; }

private:
    CDXDirect3DDevice* device;
};

// The view rotation applied to a point, without the translation: enough to
// order objects by depth.
float ViewDepth(const CMatrix4& view, const CVector3& p) {
    // Row 2 of the matrix from ViewMatrixOf is the eye's z axis, so this is a dot product with it.
    // With the axis (0, 1, 0) the point (3, 40, 0) gets 40. The translation left out is the same
    // for each object of a frame, so results compare only within one view.
    return view.m[2][0] * p.x + view.m[2][1] * p.y + view.m[2][2] * p.z;
}

// Null both for an object without a companion and for one whose companion is of another type, so
// callers must test the result.
CObject3DClientSpecific* ClientCompanionOf(const CMapObject& object) {
    return dynamic_cast<CObject3DClientSpecific*>(object.GetSpecific3D());
}

// These units are also kept in namedUnits. ClassifyObject uses this test to pass over them in the
// cells, so that they are not drawn twice.
bool IsNamedUnit(const CMapObject& object) {
    return object.GetClassId() == EClassId::Unit && object.GetKind() == CMapObjectManager::kHumanoidKind &&
           IsNameId(object.GetKey());
}

// The cell index range of [low, high] clamped into the map.
std::pair<uint32_t, uint32_t> CellRange(float centre, int32_t mapSize) {
    // The largest coordinate is one below the map size, which keeps the inclusive upper cell on
    // the map. A focus at 30 on a map 256 wide spans 0 to 130, the low end being clamped from -70.
    // A size of zero leaves just cell 0.
    const float last = static_cast<float>(std::max(mapSize - 1, 0));
    const float low = std::clamp(centre - kViewRadius, 0.0f, last);
    const float high = std::clamp(centre + kViewRadius, 0.0f, last);
    return {static_cast<uint32_t>(low / CClientObjectGrid::kCellSize),
            static_cast<uint32_t>(high / CClientObjectGrid::kCellSize)};
}

} // namespace

// ---- Draw order ----

CWorldClient::EDrawClass CWorldClient::DrawClassOf(EClassId classId) {
    switch (classId) {
    case EClassId::Unit:
        return kDrawUnits;
    case EClassId::Tree:
        return kDrawClass82;
    case EClassId::Building:
        return kDrawBuildings;
    case EClassId::LeverObject:
        return kDrawLevers;
    default:
        return kDrawOthers;
    }
}

// Texture comes first and mesh second so that objects sharing them are drawn next to each other.
// Depth merely breaks ties, so a sorted bucket is not in depth order as a whole.
bool CWorldClient::DrawOrderLess(const SDrawEntry& a, const SDrawEntry& b) {
    if (a.textureId != b.textureId)
        return a.textureId < b.textureId;
    if (a.meshId != b.meshId)
        return a.meshId < b.meshId;
    return a.depth < b.depth;
}

// The inverse of the eye's placement: its axes become the rows, and the last column is the eye's
// position measured along them, negated. This holds for a unit orientation. An unrotated eye at
// (10, 0, 0) gets -10 in the first row, so a point at x = 12 lands at 2.
CMatrix4 CWorldClient::ViewMatrixOf(const CPositionedObject& eye) {
    const CQuaternion& r = eye.localOrientation;
    const CVector3 axes[3] = {r.GetAxisX(), r.GetAxisY(), r.GetAxisZ()};
    CMatrix4 view;
    for (int32_t i = 0; i < 3; ++i) {
        view.m[i][0] = axes[i].x;
        view.m[i][1] = axes[i].y;
        view.m[i][2] = axes[i].z;
        view.m[i][3] = -CVector3::Dot(axes[i], eye.localPosition);
    }
    return view;
}

// Both callers run this straight after the object's DrawWithRect, so the rectangle stored belongs
// to the current frame.
void CWorldClient::RecordDrawnObject(const CMapObject& object, std::vector<SDrawRecord>& records) {
    if ((object.flags & kFlagDrawn) == 0 || (object.flags & kFlagNotDrawn) != 0)
        return;
    records.push_back({object.GetClassId(), object.GetKey(), object.screenRect});
}

// ---- The frame ----

int CWorldClient::Draw() {
    CVisualizator3D& renderer = GetVisualizator();
    CPassStates states(renderer);
    const CCamera& eye = camera ? *camera : ::GetCamera();
    // Sets the sun, ambient, fog range and sky colours, so it has to come before the first pass
    // that draws with them.
    ApplyLighting();

    CTLPipeline* pipeline = renderer.pipeline.Get();
    const CMatrix4 view = ViewMatrixOf(eye);
    if (pipeline) {
        // The view stays at the bottom of both stacks for the whole scene. ClassifyObject puts
        // each object's placement on top of it in the clip stack, so culling depends on this push.
        pipeline->PushMatrix(CTLPipeline::kStackScreen, view);
        pipeline->PushMatrix(CTLPipeline::kStackClip, view);
    }

    if ((flags & kRenderSky) != 0 && sky) {
        states.Set(RS_ALPHATESTENABLE, 0);
        states.Apply(DefaultStateBlock());
        // The sky leaves no depth behind, so whatever is drawn later covers it however near the
        // dome lies. It is centred on the eye and therefore never comes closer as the camera
        // moves.
        states.Set(RS_ZWRITEENABLE, 0);
        states.Set(RS_CULLMODE, kCullNone);
        states.Set(RS_SPECULARENABLE, 1);
        sky->Draw(renderer, eye.localPosition);
        states.Flush();
        // The later passes count on these three states being back at their usual values, as they
        // do not set them all themselves.
        states.Set(RS_CULLMODE, kCullClockwise);
        states.Set(RS_SPECULARENABLE, 0);
        states.Set(RS_ZWRITEENABLE, 1);
    }
    UpdateNetworkSessions();

    const CVector3 ground = eye.GetGroundPlanePoint();
    if ((flags & kRenderTerrain) != 0 && terrain) {
        terrain->SetEyePosition(eye.localPosition);
        terrain->SetViewArea(ground.x, ground.y, kViewRadius);
        states.Apply(TerrainStateBlock());
        terrain->DrawPass1(renderer);
        states.Flush();
    }

    DrawObjects();
    states.Flush();
    UpdateNetworkSessions();

    if ((flags & kRenderTerrain) != 0 && terrain) {
        terrain->SetViewArea(ground.x, ground.y, kViewRadius);
        states.Set(RS_ALPHATESTENABLE, 0);
        states.Apply(DefaultStateBlock());
        terrain->DrawPass2(renderer);
        states.Flush();
    }
    UpdateNetworkSessions();

    if ((flags & kRenderEffects) != 0) {
        // Repeated before each effect, so that none depends on the blend state the one before it
        // left.
        const auto blend = [&] {
            renderer.SetBlendMode(kBlendSourceAlpha, kBlendInverseSourceAlpha);
            states.Set(RS_ALPHABLENDENABLE, 1);
        };
        // Effects are still tested against the scene's depth but write none, so one translucent
        // layer does not cut holes into the next.
        states.Set(RS_ZWRITEENABLE, 0);
        blend();
        if (visFogManager)
            visFogManager->Draw(renderer);
        states.Flush();
        blend();
        if (particleManager)
            particleManager->DrawSorted(renderer);
        states.Flush();
        blend();
        if (lightningManager)
            lightningManager->DrawAll(renderer);
        states.Flush();
        blend();
        weather.Draw(renderer);
        states.Flush();
        states.Set(RS_ZWRITEENABLE, 1);
    }

    UpdateNetworkSessions();
    states.Apply(DefaultStateBlock());
    if (pipeline && renderer.GetDevice()) {
        // The line strips carry no texture; without this they would be drawn with the last one
        // bound.
        renderer.SetTexture(0, nullptr);
        for (const auto& [hookKey, hook] : drawHooks)
            if (hook)
                hook->Draw(*pipeline, *renderer.GetDevice());
        states.Flush();
    }

    // Popped in the reverse order of the pushes, and after the hooks, which still need the view.
    // The hit points below are drawn with it already gone from both stacks.
    if (pipeline) {
        pipeline->PopMatrix(CTLPipeline::kStackClip);
        pipeline->PopMatrix(CTLPipeline::kStackScreen);
    }

    if ((flags & kRenderHitPoints) != 0) {
        states.Set(RS_ZENABLE, 0);
        // The numbers fade through their vertex alpha: texture alpha times diffuse alpha, blended.
        states.Apply(DefaultStateBlock());
        renderer.SetBlendMode(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        states.Set(RS_ALPHABLENDENABLE, 1);
        DrawFlyingHitPoints(renderer);
        states.Flush();
        states.Set(RS_ZENABLE, states.DepthTestSetting());
    }
    return 1;
}

void CWorldClient::DrawFlyingHitPoints(CVisualizator3D& renderer) {
    // Counts every call, even when there are no hit points to draw.
    ++flyingHitPointsDraws;
    if (flyingHitPoints)
        flyingHitPoints->Draw(renderer);
}

// ---- The object pass ----

void CWorldClient::EmptyDrawBuckets() {
    for (std::vector<SDrawEntry>& bucket : drawBuckets)
        bucket.clear();
    for (std::vector<SDrawEntry>& bucket : shadowBuckets)
        bucket.clear();
    relightBucket.clear();
    ReleaseDeferredUnits();
}

// Gives back the reference ClassifyObject took for each unit it put off. The list is cleared at
// once, so a second call releases nothing twice.
void CWorldClient::ReleaseDeferredUnits() {
    for (CMapObject* unit : deferredUnits)
        unit->Release();
    deferredUnits.clear();
}

// Runs once per cell with deferred false, then for the units put off and for the named ones with
// deferred true. Entries that are not map objects are skipped. The result is the number of objects
// added to the relight bucket.
int CWorldClient::ClassifyObjects(std::span<CBaseObject* const> list, const CMatrix4& view, float /*time*/,
                                  uint32_t frameMilliseconds, bool deferred, bool named) {
    int relit = 0;
    for (CBaseObject* entry : list)
        if (auto* object = dynamic_cast<CMapObject*>(entry))
            ClassifyObject(object, view, frameMilliseconds, deferred, named, relit);
    return relit;
}

// Puts one object into the draw, shadow and relight buckets of its class. In view it enters both
// draw and shadow buckets, out of view at most the shadow bucket, and a unit met in a cell is
// merely put off until the cells are done.
void CWorldClient::ClassifyObject(CMapObject* object, const CMatrix4& view, uint32_t frameMilliseconds, bool deferred,
                                  bool named, int& relit) {
    CObject3DSpecific* companion = object->GetSpecific3D();
    if (!companion)
        return;
    const EDrawClass drawClass = DrawClassOf(object->GetClassId());
    if (drawClass == kDrawUnits) {
        if (IsNamedUnit(*object) && !named)
            return;
        if (!deferred) {
            // Units move between the cells; they are drawn after the cells.
            ++object->refCount;
            // The reference taken above keeps the unit alive until ReleaseDeferredUnits runs after
            // the second round.
            deferredUnits.push_back(object);
            return;
        }
        object->UpdateSight();
        // The filter applies only with the setting on and the own player in normal play; otherwise
        // all units pass. A unit stopped here enters no bucket and so gets neither body nor
        // shadow.
        if (GetGameSettings().DrawVisibleOnly != 0 && ownPlayer && ownPlayer->mode == kPlayerInZone &&
            (object->flags & kFlagSeenByPlayer) == 0)
            return;
    }

    // Without a pipeline there is nothing to cull with, so the object counts as partly in view and
    // is drawn.
    int32_t volumeClass = CTLPipeline::kVolumeCrossing;
    if (CTLPipeline* pipeline = GetVisualizator().pipeline.Get()) {
        // With the placement on top of the view, the bounds can be tested in the object's own
        // space. The pop follows at once so that the next object starts from the bare view again.
        pipeline->PushMatrix(CTLPipeline::kStackClip,
                             CMatrix4::Placement(object->localOrientation, object->localPosition));
        volumeClass = pipeline->ClassifyVolume(object->bounds);
        pipeline->PopMatrix(CTLPipeline::kStackClip);
    }

    auto* client = dynamic_cast<CObject3DClientSpecific*>(companion);
    SDrawEntry entry;
    entry.object = object;
    // An object lacking a texture or a mesh keeps the entry's default id and sorts together with
    // others that lack it.
    if (client && client->GetPrimarySlot() && client->GetPrimarySlot()->texture)
        entry.textureId = client->GetPrimarySlot()->texture->GetKey();
    if (object->figureMesh)
        entry.meshId = object->figureMesh->serial;

    // A body out of view can still throw a shadow into it, so the shadow is entered with an
    // updated pose. Such objects are not considered for relighting.
    if (volumeClass == CTLPipeline::kVolumeOutside) {
        object->flags &= ~kFlagDrawn;
        if (companion->IsShadowVisible()) {
            if (CAnimationSystem2* animation = object->GetAnimationSystem())
                animation->UpdatePose();
            shadowBuckets[drawClass].push_back(entry);
        }
        return;
    }

    object->flags |= kFlagDrawn;
    entry.depth = ViewDepth(view, object->localPosition);
    drawBuckets[drawClass].push_back(entry);
    shadowBuckets[drawClass].push_back(entry);

    if (client && (object->flags & kFlagStaticLighting) != 0) {
        // Unsigned subtraction stays right when the millisecond counter wraps: lit at 4294967290
        // and drawn at 10 gives an age of 16.
        const uint32_t age = frameMilliseconds - client->GetLitTime();
        if (age > static_cast<uint32_t>(std::max(GetGameSettings().ShadowLightingFreq, 0))) {
            relightBucket.push_back(entry);
            ++relit;
        }
    }
}

void CWorldClient::RelightStaleObjects(int relightTotal) {
    if (relightBucket.empty())
        return;
    const auto litTime = [](const SDrawEntry& entry) {
        const CObject3DClientSpecific* client = ClientCompanionOf(*entry.object);
        return client ? client->GetLitTime() : 0u;
    };
    std::sort(relightBucket.begin(), relightBucket.end(),
              [&](const SDrawEntry& a, const SDrawEntry& b) { return litTime(a) > litTime(b); });
    const size_t total = static_cast<size_t>(std::max(relightTotal, 0));
    // With 79 stale objects 10 are relit, with 80 also 10, with 240 it is 30. The cap below covers
    // a bucket holding fewer than the minimum.
    const size_t budget = total > kRelightFew ? total / kRelightShare : kRelightMinimum;
    const size_t count = std::min(budget, relightBucket.size());
    // No light is computed here; the flag is merely dropped, and this happens before the objects
    // are drawn in the same frame.
    for (size_t i = 0; i < count; ++i)
        relightBucket[i].object->flags &= ~kFlagLightingCached;
}

int CWorldClient::DrawObjects() {
    EmptyDrawBuckets();
    // The cell range is derived from the terrain's size, so without a loaded map there is nothing
    // to walk.
    if (!terrain || !terrain->IsLoaded())
        return 0;
    CVisualizator3D& renderer = GetVisualizator();
    CPassStates states(renderer);
    const float time = static_cast<float>(tickCounter) + frameFraction;
    const CCamera& eye = camera ? *camera : ::GetCamera();
    const CMatrix4 view = ViewMatrixOf(eye);
    const uint32_t frameMilliseconds = renderer.frameStart;

    int relightTotal = 0;
    const auto [firstColumn, lastColumn] = CellRange(eye.focus.x, terrain->GetMapWidth());
    const auto [firstRow, lastRow] = CellRange(eye.focus.y, terrain->GetMapHeight());
    for (uint32_t row = firstRow; row <= lastRow; ++row)
        for (uint32_t column = firstColumn; column <= lastColumn; ++column) {
            // The grid is asked by position, so the middle of the cell is used, well away from its
            // borders: column 2 asks at 2.5 cell sizes.
            const CVector3 centre{(static_cast<float>(column) + 0.5f) * CClientObjectGrid::kCellSize,
                                  (static_cast<float>(row) + 0.5f) * CClientObjectGrid::kCellSize, 0.0f};
            if (const std::vector<CBaseObject*>* cell = objectGrid.FindCell(centre))
                relightTotal += ClassifyObjects(*cell, view, time, frameMilliseconds, false, false);
        }

    // Copied because the list holds map object pointers while ClassifyObjects takes base object
    // pointers. Passing deferred as true lets the units go on to culling instead of being put off
    // again.
    classifyScratch.assign(deferredUnits.begin(), deferredUnits.end());
    relightTotal += ClassifyObjects(classifyScratch, view, time, frameMilliseconds, true, false);
    ReleaseDeferredUnits();
    classifyScratch.assign(namedUnits.begin(), namedUnits.end());
    relightTotal += ClassifyObjects(classifyScratch, view, time, frameMilliseconds, true, true);
    classifyScratch.clear();

    RelightStaleObjects(relightTotal);

    const auto sortBucket = [](std::vector<SDrawEntry>& bucket) {
        std::sort(bucket.begin(), bucket.end(), &CWorldClient::DrawOrderLess);
    };
    const bool objectPass = (flags & kRenderObjectPass) != 0;
    const bool unitPass = (flags & kRenderUnitPass) != 0;
    if (objectPass || unitPass) {
        states.Apply(DefaultStateBlock());
        // Levers are recorded by the object pass and units by the unit pass, so the old records
        // must go before either runs.
        drawRecords.clear();
        renderer.SetBlendMode(kBlendSourceAlpha, kBlendInverseSourceAlpha);
        states.Set(RS_ALPHABLENDENABLE, 1);
        states.Set(RS_ALPHATESTENABLE, 1);
    }
    if (objectPass) {
        for (EDrawClass drawClass : {kDrawBuildings, kDrawOthers, kDrawLevers, kDrawClass82})
            sortBucket(drawBuckets[drawClass]);
        // On the scale of 0 to 255 this reference is about 78 percent opacity, the one for units
        // about 4 percent.
        states.Set(RS_ALPHAREF, kObjectAlphaReference);
        for (const SDrawEntry& entry : drawBuckets[kDrawOthers])
            entry.object->Draw(0);
        for (const SDrawEntry& entry : drawBuckets[kDrawLevers]) {
            entry.object->DrawWithRect(0);
            RecordDrawnObject(*entry.object, drawRecords);
        }
        for (EDrawClass drawClass : {kDrawBuildings, kDrawClass82})
            for (const SDrawEntry& entry : drawBuckets[drawClass])
                entry.object->Draw(0);
        states.Flush();
    }
    if (unitPass) {
        sortBucket(drawBuckets[kDrawUnits]);
        states.Set(RS_ALPHAREF, kUnitAlphaReference);
        for (const SDrawEntry& entry : drawBuckets[kDrawUnits]) {
            entry.object->DrawWithRect(0);
            RecordDrawnObject(*entry.object, drawRecords);
        }
        states.Flush();
    }

    // Prints and shadows lie on surfaces already drawn. They write no depth, so overlapping ones
    // do not hide each other or what follows.
    states.Set(RS_ALPHATESTENABLE, 0);
    states.Set(RS_ZWRITEENABLE, 0);
    DrawPrints(renderer);
    states.Flush();
    states.Set(RS_ZWRITEENABLE, 1);

    // The unit shadows stay in the order they were entered. DrawShadows is called even when the
    // flags switch the body passes off.
    for (EDrawClass drawClass : {kDrawBuildings, kDrawOthers, kDrawLevers, kDrawClass82})
        sortBucket(shadowBuckets[drawClass]);
    states.Set(RS_ALPHATESTENABLE, 0);
    states.Set(RS_ZWRITEENABLE, 0);
    DrawShadows();
    states.Flush();
    states.Set(RS_ZWRITEENABLE, 1);

    if (unitPass)
        DrawSelectionMarkers(renderer);
    states.Flush();

    // The buckets hold plain pointers without references of their own, so they must not outlast
    // the pass.
    EmptyDrawBuckets();
    return 1;
}

void CWorldClient::DrawShadows() {
    for (EDrawClass drawClass : {kDrawLevers, kDrawOthers, kDrawBuildings, kDrawClass82, kDrawUnits})
        for (const SDrawEntry& entry : shadowBuckets[drawClass])
            entry.object->DrawShadow(0);
}

void CWorldClient::DrawSelectionMarkers(CVisualizator3D& renderer) {
    // A copy: deselecting changes the selection.
    const std::vector<int32_t> keys = selection;
    for (int32_t selectedKey : keys) {
        CMapObject* object = FindObject(selectedKey);
        if (!object) {
            // With the object gone there is nothing to hand to DeselectObject, so its key is
            // erased directly.
            std::erase(selection, selectedKey);
            continue;
        }
        if (object->IsDead()) {
            DeselectObject(object);
            continue;
        }
        CVector3 at = object->localPosition;
        if (const CFigure* figure = object->FindFigureByPrefix(kMarkerFigurePrefix)) {
            object->GetFigurePosition(at, figure);
            // The figure supplies the place across the ground, while the height stays that of the
            // unit itself, so the marker does not rise to the figure.
            at.z = object->localPosition.z;
        }
        renderer.DrawMarker(at, kMarkerSize, object->localOrientation.GetAxisX(), object->localOrientation.GetAxisY());
    }
}

// ---- Options ----

void CWorldClient::UpdateShadowSettings() {
    // Frees the shadows of objects that no longer have one and creates none. The object list must
    // hold no null entries, as each is dereferenced untested.
    for (CMapObject* object : objects)
        if (CObject3DClientSpecific* client = ClientCompanionOf(*object))
            if (!client->HasShadow())
                client->FreeShadow();
}
