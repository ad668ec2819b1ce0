// Picking and selection: the ground, bridge deck or bare terrain under a
// screen point of the current view; the object or unit under it, taken from
// the screen rectangles the last frame recorded (units and levers only, so a
// pick costs the same in any zone); the objects near a point; the nearest
// hostile unit of the own player; and the selected objects with their
// highlight.

#include "client/WorldClient.h"

#include "client/Camera.h"
#include "client/ClientObjectGrid.h"
#include "environment/Terrain.h"
#include "client/PlayerClient.h"
#include "render/TLPipeline.h"
#include "render/Visualizator3D.h"
#include "world/MapObject.h"
#include "world/Object3DSpecific.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// How close a height must come to the height it was looked up at.
constexpr float kHeightTolerance = 0.01f;
// Steps of the plain iteration, then as many of the halving one.
constexpr int32_t kSearchSteps = 100;

// The screen point's ray through the world, written over the height:
// x = x0 + gx z, y = y0 + gy z.
struct SScreenRay {
    double x0 = 0.0;
    double gx = 0.0;
    double y0 = 0.0;
    double gy = 0.0;

    void At(float z, float& x, float& y) const {
        x = static_cast<float>(x0 + gx * z);
        y = static_cast<float>(y0 + gy * z);
    }
};

// The matrix from world to screen pixels through the eye, or nothing without
// a view. Between frames the screen stack holds the projection alone (the
// world's draw pops the eye's view when it ends), so the eye's view goes on
// top here, as the draw puts it there.
std::optional<CMatrix4> CurrentScreenMatrix(const CPositionedObject& eye) {
    const CTLPipeline* pipeline = GetVisualizator().pipeline.Get();
    if (!pipeline || pipeline->Count(CTLPipeline::kStackScreen) == 0)
        return std::nullopt;
    CMatrix4 screen;
    CMatrix4::Multiply(screen, pipeline->Top(CTLPipeline::kStackScreen), CWorldClient::ViewMatrixOf(eye));
    return screen;
}

// The camera a world's frames are drawn through.
const CCamera& EyeOf(const CWorldClient& world) {
    return world.GetCamera() != nullptr ? *world.GetCamera() : ::GetCamera();
}

// Solves the two screen equations (row 0 - sx row 3) . P = 0 and
// (row 1 - sy row 3) . P = 0 for x and y as functions of z. False without a
// view or when the view sees the ground edge-on (no single point per height).
bool RayUnderScreenPoint(const CPositionedObject& eye, float screenX, float screenY, SScreenRay& ray) {
    const std::optional<CMatrix4> screen = CurrentScreenMatrix(eye);
    if (!screen)
        return false;
    const auto& m = screen->m;
    double a[4];
    double b[4];
    for (int i = 0; i < 4; ++i) {
        a[i] = static_cast<double>(m[0][i]) - static_cast<double>(screenX) * m[3][i];
        b[i] = static_cast<double>(m[1][i]) - static_cast<double>(screenY) * m[3][i];
    }
    const double determinant = a[0] * b[1] - a[1] * b[0];
    if (determinant == 0.0 || !std::isfinite(determinant))
        return false;
    ray.x0 = (a[1] * b[3] - a[3] * b[1]) / determinant;
    ray.gx = (a[1] * b[2] - a[2] * b[1]) / determinant;
    ray.y0 = (a[3] * b[0] - a[0] * b[3]) / determinant;
    ray.gy = (a[2] * b[0] - a[0] * b[2]) / determinant;
    return true;
}

// The height z at which the ray meets the surface that `height` (x, y)
// describes, starting from `guess`: plain iteration z = height at the ray's
// point over z, and where it does not settle (steep ground makes it swing
// from side to side) the average of the two. `height` may move x and y (to
// keep them on the map); the answer is the last point asked and its height.
template <typename Height> CVector3 MeetSurface(const SScreenRay& ray, float guess, Height&& height) {
    float x = 0.0f;
    float y = 0.0f;
    const auto probe = [&](float z) {
        ray.At(z, x, y);
        return height(x, y);
    };
    const auto settled = [](float w, float z) { return std::fabs(w - z) <= kHeightTolerance; };
    float z = guess;
    float w = probe(z);
    for (int32_t step = 1; step < kSearchSteps && !settled(w, z); ++step) {
        z = w;
        w = probe(z);
    }
    for (int32_t step = 0; step < kSearchSteps && !settled(w, z); ++step) {
        z = (w + z) * 0.5f;
        w = probe(z);
    }
    return {x, y, w};
}

} // namespace

// ---- Screen to world ----

CVector3 CWorldClient::ScreenToWorld(float screenX, float screenY) {
    SScreenRay ray;
    if (!RayUnderScreenPoint(EyeOf(*this), screenX, screenY, ray))
        return {};
    const float top = terrain ? terrain->heightScale * 0.5f : 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    ray.At(top, x, y);
    const float start = GetWalkHeight(std::max(x, 0.0f), std::max(y, 0.0f));
    return MeetSurface(ray, (top + start) * 0.5f, [this](float& px, float& py) { return GetWalkHeight(px, py); });
}

CVector3 CWorldClient::ScreenToTerrain(float screenX, float screenY) {
    SScreenRay ray;
    if (!RayUnderScreenPoint(EyeOf(*this), screenX, screenY, ray))
        return {};
    const float maxX = terrain ? static_cast<float>(std::max(terrain->GetMapWidth() - 1, 0)) : 0.0f;
    const float maxY = terrain ? static_cast<float>(std::max(terrain->GetMapHeight() - 1, 0)) : 0.0f;
    const auto ground = [this, maxX, maxY](float& px, float& py) {
        // fmax/fmin keep a NaN coordinate from escaping the map.
        px = std::fmin(std::fmax(px, 0.0f), maxX);
        py = std::fmin(std::fmax(py, 0.0f), maxY);
        return terrain ? terrain->GetHeight(px, py, 0) : 0.0f;
    };
    const float top = terrain ? terrain->heightScale * 0.5f : 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    ray.At(top, x, y);
    const float start = ground(x, y);
    return MeetSurface(ray, (top + start) * 0.5f, ground);
}

// ---- Picks ----

CMapObject* CWorldClient::FindPickObject(int32_t objectKey) {
    return dynamic_cast<CMapObject*>(GetObjectByKey(objectKey));
}

CMapObject* CWorldClient::PickFromRecords(bool figures, int32_t screenX, int32_t screenY) {
    pickBuffer.clear();
    pickCursor = 0;
    const SScreenRect point{screenX, screenY, screenX, screenY};
    const FObjectLookup lookup = [this](int32_t objectKey) { return FindPickObject(objectKey); };
    if (figures)
        CollectFigureHits(drawRecords, point, pickBuffer, lookup);
    else
        CollectPointHits(drawRecords, point, pickBuffer, lookup);
    // The identity without a view: depth is then plain z.
    const CMatrix4 view = CurrentScreenMatrix(EyeOf(*this)).value_or(CMatrix4{});
    // Stable: equal candidates keep the draw order, and a comparison that is
    // not a strict order (an object gone, a position of NaN) cannot lead the
    // sort out of the buffer.
    std::stable_sort(pickBuffer.begin(), pickBuffer.end(),
                     [&](const SDrawRecord& a, const SDrawRecord& b) { return PickOrderLess(a, b, view, lookup); });
    for (; pickCursor < pickBuffer.size(); ++pickCursor)
        if (CMapObject* object = FindPickObject(pickBuffer[pickCursor].key))
            return object;
    return nullptr;
}

CMapObject* CWorldClient::PickObjectByRect(int32_t screenX, int32_t screenY) {
    return PickFromRecords(false, screenX, screenY);
}

CMapObject* CWorldClient::PickObjects(int32_t screenX, int32_t screenY) {
    return PickFromRecords(true, screenX, screenY);
}

void CWorldClient::CollectObjectsInRect(const SScreenRect& rect, std::vector<CMapObject*>& found) {
    found.clear();
    for (const SDrawRecord& record : drawRecords) {
        CMapObject* object = FindPickObject(record.key);
        if (!object || std::find(found.begin(), found.end(), object) != found.end())
            continue;
        CObject3DSpecific* companion = object->GetSpecific3D();
        if (companion && companion->HitTestRect(&rect) != 0)
            found.push_back(object);
    }
}

CUnit* CWorldClient::NextPickedUnit(CMapObject* picked) {
    if (!picked)
        return nullptr;
    if (picked->GetClassId() == EClassId::Unit)
        return ToUnit(picked);
    for (++pickCursor; pickCursor < pickBuffer.size(); ++pickCursor) {
        CMapObject* object = FindPickObject(pickBuffer[pickCursor].key);
        if (object && object->GetClassId() == EClassId::Unit)
            return ToUnit(object);
    }
    return nullptr;
}

CUnit* CWorldClient::GetUnitAtPoint(int32_t screenX, int32_t screenY) {
    return NextPickedUnit(PickObjects(screenX, screenY));
}

CUnit* CWorldClient::GetUnitNearPoint(int32_t screenX, int32_t screenY) {
    if (CUnit* unit = GetUnitAtPoint(screenX, screenY))
        return unit;
    return NextPickedUnit(PickObjectByRect(screenX, screenY));
}

// ---- Neighbourhoods ----

void CWorldClient::GetObjectsInRadius(const CVector3& point, float radius, std::vector<CObject3D*>& found) {
    const float maxX = terrain ? static_cast<float>(std::max(terrain->GetMapWidth() - 1, 0)) : 0.0f;
    const float maxY = terrain ? static_cast<float>(std::max(terrain->GetMapHeight() - 1, 0)) : 0.0f;
    // fmax/fmin first, so a NaN bound becomes a map edge before the conversion.
    const auto cell = [](float value, float limit) {
        return static_cast<int32_t>(std::fmin(std::fmax(value, 0.0f), limit)) / 16;
    };
    const int32_t firstX = cell(point.x - radius, maxX);
    const int32_t lastX = cell(point.x + radius, maxX);
    const int32_t firstY = cell(point.y - radius, maxY);
    const int32_t lastY = cell(point.y + radius, maxY);
    for (int32_t cy = firstY; cy <= lastY; ++cy)
        for (int32_t cx = firstX; cx <= lastX; ++cx) {
            const CVector3 corner{static_cast<float>(cx) * CClientObjectGrid::kCellSize,
                                  static_cast<float>(cy) * CClientObjectGrid::kCellSize, 0.0f};
            const std::vector<CBaseObject*>* entries = objectGrid.FindCell(corner);
            if (!entries)
                continue;
            for (CBaseObject* entry : *entries) {
                auto* object = dynamic_cast<CObject3D*>(entry);
                if (!object)
                    continue;
                const CBoundingVolume& bounds = object->bounds;
                const float dx = point.x - (object->localPosition.x + bounds.centre.x);
                const float dy = point.y - (object->localPosition.y + bounds.centre.y);
                const float halfX = (bounds.boxMax.x - bounds.boxMin.x) * 0.5f;
                const float halfY = (bounds.boxMax.y - bounds.boxMin.y) * 0.5f;
                if (std::hypot(dx, dy) <= radius + std::hypot(halfX, halfY))
                    found.push_back(object);
            }
        }
}

CUnit* CWorldClient::FindNearestUnit(CUnit* unit) {
    const CPlayerClient* end = GetPlayerClient();
    if (!unit || !end)
        return nullptr;
    CUnit* nearest = nullptr;
    float best = 0.0f;
    for (int32_t unitKey : end->GetListedUnits()) {
        CBaseObject* object = GetObjectByKey(unitKey);
        if (!object || object->GetClassId() != EClassId::Unit)
            continue;
        CUnit* candidate = ToUnit(object);
        if (candidate->IsDead() || !candidate->IsHostileTo(*unit))
            continue;
        const float dx = candidate->localPosition.x - unit->localPosition.x;
        const float dy = candidate->localPosition.y - unit->localPosition.y;
        const float distance = dx * dx + dy * dy;
        if (!nearest || distance < best) {
            nearest = candidate;
            best = distance;
        }
    }
    return nearest;
}

// ---- Selection ----

void CWorldClient::SelectObject(CMapObject* object) {
    if (!object)
        return;
    object->UpdateBounds();
    if ((object->flags & kFlagSelected) == 0) {
        CObject3DSpecific* companion = object->GetSpecific3D();
        // An object the interface already highlights keeps that one highlight.
        if (companion && (object->flags & kFlagHighlighted) == 0)
            companion->SetHighlighted(true);
        object->flags |= kFlagSelected;
        if (companion)
            companion->SetSelected(true);
    }
    if (!IsSelected(object->GetKey()))
        selection.push_back(object->GetKey());
}

namespace {

// Clears both marks; the highlight comes off only when selecting put it on
// (an object marked 0x100 was selected without one), so the companion's
// highlights stay paired with whoever set them.
void ClearSelectionMarks(CMapObject& object) {
    const bool ownHighlight = (object.flags & CWorldClient::kFlagHighlighted) == 0;
    object.flags &= ~(CWorldClient::kFlagSelected | CWorldClient::kFlagHighlighted);
    if (CObject3DSpecific* companion = object.GetSpecific3D()) {
        companion->SetSelected(false);
        if (ownHighlight)
            companion->SetHighlighted(false);
    }
}

} // namespace

void CWorldClient::DeselectObject(CMapObject* object) {
    if (!object) {
        for (int32_t selectedKey : std::exchange(selection, {})) {
            auto* selected = dynamic_cast<CMapObject*>(GetObjectByKey(selectedKey));
            if (selected && (selected->flags & kFlagSelected) != 0)
                ClearSelectionMarks(*selected);
        }
        return;
    }
    const auto listed = std::find(selection.begin(), selection.end(), object->GetKey());
    if (listed == selection.end())
        return;
    selection.erase(listed);
    if ((object->flags & kFlagSelected) != 0)
        ClearSelectionMarks(*object);
}

bool CWorldClient::IsSelected(int32_t objectKey) const {
    return std::find(selection.begin(), selection.end(), objectKey) != selection.end();
}
