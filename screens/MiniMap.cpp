/*
 * Draws the minimap from the camera's focus and turns mouse input on it into zoom changes, camera
 * moves and slides. Create fixes the zone's scale and zoom limits, adds hot spots and figures,
 * then runs the first map and marker pass. After that Update applies a held zoom button, rebuilds
 * the magnifier, the square map and the markers, and moves the figures while a slide is running.
 * Centre, scale and zoom are shared: drawing maps world points to map units with them, and a click
 * runs the same mapping backwards. Meshes are built in map units and scaled once per figure, so a
 * zoom or camera change rewrites geometry and leaves the figure's scale alone.
 */
#include "screens/MiniMap.h"

#include "client/Camera.h"
#include "client/WorldClient.h"
#include "models/Figure.h"
#include "client/PlayerClient.h"
#include "render/LightManager.h"
#include "render/Visualizator3D.h"
#include "screens/BattleScreen.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/Player.h"
#include "server/WorldAccess.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kCentreX = 700.0f;
constexpr float kCentreY = 80.0f;
// Virtual units per map unit.
constexpr float kRadius = 80.0f;
// At the maximum zoom one map unit covers 10 world units whatever the zone's size: 1 / (0.05 x
// size x 2 / size) = 10. Zones smaller than 20 world units have a maximum of 1 and so cannot be
// zoomed.
constexpr float kMaxZoomPerSize = 0.05f;
// The zoom buttons and the wheel multiply the zoom by this per second / per 1200 wheel units.
constexpr float kZoomRate = 2.5f;
// A wheel delta of 120 is a tenth of this step and changes the zoom by 2.5^0.1, about 1.1; a
// negative delta divides by the same amount.
constexpr float kWheelStep = 1200.0f;
// A click on a zoom button (pressed and let go within a frame or two, when
// holding would barely move the zoom) zooms at least as far as half a second
// of holding does.
const float kClickZoomStep = std::sqrt(kZoomRate);
constexpr float kButtonIdle = 0.5f;
constexpr float kButtonLit = 1.0f;
constexpr float kNorthFlashSeconds = 0.5f;

constexpr const char* kHudPicture = "battle00";
constexpr int32_t kMapTextureKind = 3;
constexpr float kArrowScale = 0.8f;
constexpr float kArrowDepth = 8.106f;

// Each layer's depth enters twice, in the figure's scale through InterfaceLength and in its
// position in PlaceFigures. Both must use the same constant, or the layer is drawn at the wrong
// size against the others.
constexpr float kSquareDepth = 18.0f;
constexpr float kCircleDepth = 14.0f;
constexpr float kMarkerDepth = 12.0f;
constexpr float kShadeDepth = 20.0f;
constexpr float kButtonDepth = 10.0f;
constexpr uint32_t kMapShade = 0x50000000u;
constexpr uint32_t kStripShade = 0xB4000000u;

// Markers: the seen units' triangles, the squares of lights and exits, the diamonds of the second units.
constexpr float kTipLength = 0.07f;
constexpr float kBackLength = 0.04f;
constexpr float kSquareHalf = 0.03f;
constexpr float kDiamondHalf = 0.04f;
constexpr float kUnitRadius2 = 0.56f;
constexpr float kInnerRadius2 = 0.6f;
constexpr float kRimRadius2 = 0.68f;
// A square marker on the rim reaches 0.97 + 0.03 = 1 at most, so it stays within the square map's
// edge.
constexpr float kRimLimit = 0.97f;
// The marker colours are single texels in one row of the texture, 4 texels apart: colour 2 is read
// at column 248.
constexpr float kMarkerColumn = 240.0f;
constexpr float kMarkerRow = 4.0f;
// A unit of this key in this zone is always shown hostile.
constexpr std::string_view kMarkedZone = "gz20g";
constexpr int32_t kMarkedUnitKey = 666666;

constexpr const char* kClickSound = "buttons\\battle\\click.wav";
constexpr const char* kSlingSound = "buttons\\battle\\sling.wav";

// Tooltips and the actions whose keys they name.
constexpr int32_t kToggleTip = 10300;
constexpr int32_t kZoomInTip = 10301;
constexpr int32_t kZoomOutTip = 10302;
constexpr int32_t kNorthTip = 10303;
constexpr int32_t kMinimapAction = 52;
constexpr int32_t kCameraNormAction = 12;

// A mesh in map units: stored as (u, -w), one map unit drawn as kRadius virtual units.
struct SMapMesh {
    std::vector<CVector3> points;
    std::vector<STexCoord> texCoords;
    // Each corner names a point first and a texture coordinate last, both by index, so several
    // corners can share one texture coordinate, as the markers do for their colour.
    std::vector<SFigureCorner> corners;
    std::vector<uint16_t> indices;
};

// Replaces the figure's whole geometry and drops the bounds of the old shape before committing. An
// empty mesh is a valid input: the magnifier passes one when no part of its view lies in the zone.
void ApplyMapMesh(CI3DFigure& figure, const SMapMesh& mesh) {
    figure.SetFlatMeshData(mesh.points, mesh.texCoords, mesh.corners, mesh.indices);
    figure.bounds.Clear();
    figure.bounds.flags = 0;
    figure.CommitGeometry();
}

// Keeps the part of the polygon where inside() holds, inserting the crossing point on every edge that crosses.
template <typename Inside, typename Cross>
std::vector<CVector3> ClipPolygon(const std::vector<CVector3>& polygon, Inside inside, Cross cross) {
    // The corners keep their order, and a convex polygon stays convex and gains at most one corner
    // per border, so 16 outline points become at most 20 after four borders. An empty polygon
    // skips the loop, so the remainder by n is not reached with n = 0.
    std::vector<CVector3> out;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const CVector3& a = polygon[i];
        const CVector3& b = polygon[(i + 1) % n];
        const bool aIn = inside(a);
        const bool bIn = inside(b);
        if (aIn)
            out.push_back(a);
        // The crossing follows its start corner, which keeps the outline in order both when an
        // edge leaves and when it comes back in.
        if (aIn != bIn)
            out.push_back(cross(a, b));
    }
    return out;
}

CVector3 CrossX(const CVector3& a, const CVector3& b, float x) {
    const float t = (x - a.x) / (b.x - a.x);
    return {x, a.y + (b.y - a.y) * t, 0.0f};
}

CVector3 CrossY(const CVector3& a, const CVector3& b, float y) {
    const float t = (y - a.y) / (b.y - a.y);
    return {a.x + (b.x - a.x) * t, y, 0.0f};
}

} // namespace

CMiniMap::CMiniMap(CInterface3D& root, CBattleScreen& battleScreen)
    : CInterfaceWindow(root, battleScreen.GetResources()), owner(battleScreen) {}

CMiniMap::~CMiniMap() = default;

// Starts from the fallback picture and the default extent of 32 x 32 and overwrites them when the
// zone is listed. A zone of 20 x 10 cells becomes 640 x 320 world units.
CMiniMap::SZoneMap CMiniMap::ZoneMapOf(const std::string& zoneName) {
    SZoneMap map;
    map.zoneName = zoneName;
    map.picture = kHudPicture;
    if (const SZoneRecord* zone = GetMapList().FindZone(zoneName)) {
        map.picture = zone->mapsNameA;
        map.width = static_cast<float>(zone->mapsNumberA) * kCellSize;
        map.height = static_cast<float>(zone->mapsNumberB) * kCellSize;
    }
    return map;
}

void CMiniMap::Create(float startZoom, bool hidden) {
    Create(startZoom, hidden, ZoneMapOf(CWorldAccess::GetPartyZone()));
}

// The order matters: the scale and the maximum zoom need the size, SetZoom needs the maximum,
// UpdateMap needs the outline that AddFigures reads from the disc, and PlaceFigures needs the
// slide's start offset.
void CMiniMap::Create(float startZoom, bool hidden, const SZoneMap& zone) {
    SetRect({615, 0, 800, 165});
    zoneMap = zone;
    // A zone list may give no or negative cells: the map keeps a usable size and never inverts its limits.
    zoneMap.width = std::isfinite(zone.width) ? std::max(zone.width, 0.0f) : 0.0f;
    zoneMap.height = std::isfinite(zone.height) ? std::max(zone.height, 0.0f) : 0.0f;
    size = std::max({zoneMap.width, zoneMap.height, 1.0f});
    // The longer side of the zone spans 2 map units, the full width of the square map at zoom 1. A
    // zone of 640 x 320 has a scale of 0.003125 and covers 2 x 1 map units.
    scale = 2.0f / size;
    maxZoom = std::max(1.0f, kMaxZoomPerSize * size);
    zoom = 1.0f;
    SetZoom(startZoom);
    centre = {};
    headingX = 0.0f;
    headingY = 1.0f;
    slide.Start(kSlideDistance, hidden);

    zonePicture = !zoneMap.picture.empty() ? AddTexture(zoneMap.picture, kMapTextureKind) : nullptr;
    AddHotSpots();
    AddFigures();
    // A one-pixel white dot for the camera's focus. The map is redrawn around the focus, so the
    // dot stays at the centre and moves just with the slide. The window takes over the surface and
    // centreDot keeps a plain pointer to it.
    if (auto surface = std::make_unique<CI3DSurface>(*interfaceRoot, 700, 80, 705, 85,
                                                     CI3DSurface::kTransparent | CI3DSurface::kActive, true)) {
        if (platform::CTextContext* dc = surface->GetDC()) {
            dc->FillRect({0, 0, 1, 1}, 0xFFFFFF);
            surface->ReleaseDC();
        }
        centreDot = AddSurface(std::move(surface));
    }

    UpdateMap();
    UpdateMarkers();
    zoomButton = 0;
    SetFigureColour(mapFigures[kZoomInButton], kButtonIdle);
    SetFigureColour(mapFigures[kZoomOutButton], kButtonIdle);
    PlaceFigures();
    northFlash = 0.0f;
}

// Every later zoom change passes through here, which keeps the divisions by the zoom valid. The
// finite test comes first because std::clamp lets a NaN through; an infinite value also falls back
// to 1 and not to the maximum.
void CMiniMap::SetZoom(float newZoom) {
    if (!std::isfinite(newZoom))
        newZoom = 1.0f;
    zoom = std::clamp(newZoom, 1.0f, maxZoom);
}

// The spots must be added in the order of EHotSpot, since the handlers compare the index from
// HotSpotAt with that enum. Where spots overlap the order also decides: the circle precedes the
// square around it, and the whole panel comes last to take what the others leave.
void CMiniMap::AddHotSpots() {
    CHotSpot& toggle = AddHotSpot();
    toggle.SetRect(780, 0, 800, 30);
    toggle.SetTooltip(kToggleTip, 1, kMinimapAction);
    CHotSpot& circle = AddHotSpot();
    for (int32_t i = 0; i < kOutlinePoints; ++i) {
        // Sixteen steps of pi / 8 make one full turn, starting at the bottom: point 0 is (700,
        // 145), point 4 is (635, 80). Screen y grows downward.
        const double a = i * std::numbers::pi / 8.0;
        circle.AddPoint(static_cast<int32_t>(700.0 - 65.0 * std::sin(a)),
                        static_cast<int32_t>(80.0 + 65.0 * std::cos(a)));
    }
    AddHotSpot().SetRect(620, 0, 780, 160);
    CHotSpot& zoomIn = AddHotSpot();
    zoomIn.SetRect(780, 100, 800, 130);
    zoomIn.SetTooltip(kZoomInTip, 1, 0);
    CHotSpot& zoomOut = AddHotSpot();
    zoomOut.SetRect(780, 130, 800, 160);
    zoomOut.SetTooltip(kZoomOutTip, 1, 0);
    CHotSpot& north = AddHotSpot();
    north.SetRect(780, 70, 800, 100);
    north.SetTooltip(kNorthTip, 1, kCameraNormAction);
    AddHotSpot().SetRect(615, 0, 800, 165);
}

// A figure that could not be added leaves its slot in mapFigures null; the code that places
// figures or rebuilds meshes tests for that. The coordinates given to the two maps here are
// starting shapes, since UpdateMap replaces their meshes.
void CMiniMap::AddFigures() {
    const float mapScale = kRadius * InterfaceLength(1.0f, kSquareDepth);
    auto shade = [this](float x1, float x2, uint32_t colour) {
        CI3DFigure* figure = AddFigure(nullptr);
        if (figure != nullptr) {
            figure->SetQuad(kShadeDepth, 100.0f, x1, 0.0f, x2, 160.0f, 0.0f, 0.0f, 256.0f, 256.0f);
            figure->SetTexture(nullptr);
            figure->constantDiffuse = colour;
            figure->flags |= CFigure::FlagConstantColours;
        }
        return figure;
    };
    auto arrow = [this]() { return AddHudArrow(*this, kArrowScale, kArrowDepth); };

    if (CI3DFigure* square = AddFigure(nullptr)) {
        square->SetQuad(kSquareDepth, 100.0f, 620.0f, 0.0f, 780.0f, 160.0f, 0.0f, 0.0f, 256.0f, 256.0f);
        square->SetTexture(zonePicture);
        square->SetScale(mapScale);
        SetFigureColour(square, 0.8f);
        mapFigures[kSquareMap] = square;
    }
    if (CI3DFigure* circle = AddFigure(nullptr)) {
        circle->SetDisc(kCircleDepth, 80.0f, kCentreX, kCentreY, 64.0f, kOutlinePoints, 128.0f, 128.0f, 128.0f);
        // The disc's corners, already in map units, are the outline of the magnifier.
        for (int32_t i = 0; i < kOutlinePoints && i / SPositionBlock::kLanes < circle->ownPositions.GetSize(); ++i) {
            // Positions are stored in blocks of several lanes: with four lanes, point 6 would be
            // lane 2 of block 1. They must be copied here, because the first UpdateMap overwrites
            // the disc's mesh with the clipped view.
            const SPositionBlock& block = circle->ownPositions[i / SPositionBlock::kLanes];
            const int32_t lane = i % SPositionBlock::kLanes;
            // Meshes store -w, so the sign is turned back to give an outline with w upward.
            outline[static_cast<size_t>(i)] = {block.x[lane], -block.y[lane], 0.0f};
        }
        circle->SetTexture(zonePicture);
        circle->SetScale(kRadius * InterfaceLength(1.0f, kCircleDepth));
        mapFigures[kCircularMap] = circle;
    }
    if (CI3DFigure* markers = AddFigure(nullptr)) {
        markers->SetScale(kRadius * InterfaceLength(1.0f, kMarkerDepth));
        mapFigures[kMarkers] = markers;
    }
    mapFigures[kMapShade] = shade(620.0f, 780.0f, kMapShade);
    mapFigures[kStripShade] = shade(780.0f, 800.0f, kStripShade);
    mapFigures[kToggleArrow] = arrow();
    if (CI3DFigure* zoomIn = AddFigure(nullptr)) {
        zoomIn->SetQuad(kButtonDepth, 80.0f, 780.0f, 100.0f, 800.0f, 130.0f, 25.0f, 62.0f, 45.0f, 92.0f);
        mapFigures[kZoomInButton] = zoomIn;
    }
    if (CI3DFigure* zoomOut = AddFigure(nullptr)) {
        zoomOut->SetQuad(kButtonDepth, 80.0f, 780.0f, 130.0f, 800.0f, 160.0f, 3.0f, 62.0f, 23.0f, 92.0f);
        mapFigures[kZoomOutButton] = zoomOut;
    }
    if (CI3DFigure* ring = AddFigure(nullptr)) {
        ring->SetRing(kButtonDepth, 60.0f, kCentreX, kCentreY, 66.0f, kOutlinePoints, 3.0f, 27.0f, 107.0f, 91.0f,
                      112.0f);
        mapFigures[kRing] = ring;
    }
    if (CI3DFigure* frame = AddFigure(nullptr)) {
        frame->SetFrame(kButtonDepth, 80.0f, 615.0f, -5.0f, 805.0f, 165.0f, 5.0f, 4.0f, 55.0f, 90.0f, 60.0f);
        mapFigures[kPanelFrame] = frame;
    }
    mapFigures[kCompass] = arrow();
    if (CI3DFigure* north = AddFigure(nullptr)) {
        north->SetQuad(kButtonDepth, 80.0f, 780.0f, 70.0f, 800.0f, 100.0f, 34.0f, 118.0f, 54.0f, 148.0f);
        SetFigureColour(north, kButtonIdle);
        mapFigures[kNorthButton] = north;
    }
}

// Positions are the centres of the shapes made in AddFigures, moved right by the slide offset: the
// zoom-in button from y 100 to 130 sits at 115. The toggle arrow is left out because Update places
// and turns it by the slide's direction.
void CMiniMap::PlaceFigures() {
    const auto p = static_cast<float>(slide.offset);
    const struct {
        EFigure figure;
        float x, y, depth;
    } places[] = {{kSquareMap, 700.0f, 80.0f, kSquareDepth},     {kCircularMap, 700.0f, 80.0f, kCircleDepth},
                  {kMarkers, 700.0f, 80.0f, kMarkerDepth},       {kMapShade, 700.0f, 80.0f, kShadeDepth},
                  {kRing, 700.0f, 80.0f, kButtonDepth},          {kStripShade, 790.0f, 80.0f, kShadeDepth},
                  {kZoomInButton, 790.0f, 115.0f, kButtonDepth}, {kZoomOutButton, 790.0f, 145.0f, kButtonDepth},
                  {kPanelFrame, 710.0f, 80.0f, kButtonDepth},    {kCompass, 694.0f, 84.0f, kArrowDepth},
                  {kNorthButton, 790.0f, 85.0f, kButtonDepth}};
    for (const auto& place : places)
        if (CI3DFigure* figure = mapFigures[place.figure])
            figure->SetScreenPosition(place.x + p, place.y, place.depth);
    if (centreDot != nullptr)
        centreDot->MoveTo(700 + slide.offset, 80);
    // Starts after the toggle spot, which stays in the screen corner; if it moved along, a hidden
    // minimap could not be clicked back.
    for (size_t spot = kCircleSpot; spot < GetHotSpotCount(); ++spot)
        GetHotSpot(spot).SetOffset(slide.offset, 0);
}

// ---- Update ----

void CMiniMap::Update() {
    // The zoom must change before the map and markers are rebuilt, so that both show this frame's
    // value. Raising the rate to the frame time makes holding independent of the frame rate: two
    // frames of 0.5 s give the same factor, 2.5, as one of 1 s.
    const float t = FrameSeconds();
    if (zoomButton == 1)
        SetZoom(zoom * std::pow(kZoomRate, t));
    else if (zoomButton == 2)
        SetZoom(zoom / std::pow(kZoomRate, t));
    UpdateMap();
    UpdateMarkers();
    if (slide.Step(t)) {
        PlaceFigures();
        if (CI3DFigure* arrow = mapFigures[kToggleArrow]) {
            if (slide.direction > 0.0f) {
                arrow->SetScreenPosition(713.0f, 20.0f, kArrowDepth);
                TurnFigure(arrow, kPi / 2.0f);
            } else {
                arrow->SetScreenPosition(850.0f, 20.0f, kArrowDepth);
                TurnFigure(arrow, -kPi / 2.0f);
            }
        }
    }
    // Written on every update, so the saved state follows the slide without a separate step when
    // saving.
    interfaceRoot->GetSavedState().byte3 = slide.IsHidden() ? 1 : 0;
    // The time is reduced before the colour is chosen, so the button goes dark in the same frame
    // in which it runs out.
    if (northFlash > 0.0f)
        northFlash -= t;
    SetFigureColour(mapFigures[kNorthButton], northFlash > 0.0f ? kButtonLit : kButtonIdle);
}

// Sets the centre that MapU, MapW and ClickTarget rely on, so it has to run before UpdateMarkers.
void CMiniMap::UpdateMap() {
    CCamera& camera = GetCamera();
    centre = {camera.focus.x, camera.focus.y, 0.0f};
    const CMatrix4 axes = camera.GetWorldMatrix();
    headingX = axes.m[2][0];
    headingY = axes.m[2][1];
    const float length = std::hypot(headingX, headingY);
    // An axis that is almost vertical has no usable direction on the map, and dividing by its
    // length would blow up; a fixed heading is used for it.
    if (length < 0.001f) {
        headingX = 0.0f;
        headingY = 1.0f;
    } else {
        headingX /= length;
        headingY /= length;
    }
    // The angle belongs to the reversed axis, measured from the map's upward direction: a heading
    // of (1, 0) gives a quarter turn, -pi / 2.
    TurnFigure(mapFigures[kCompass], std::atan2(-headingX, -headingY));

    ClipToZone();
    if (CI3DFigure* circle = mapFigures[kCircularMap]) {
        SMapMesh mesh;
        if (clip.size() >= 3) {
            for (size_t i = 0; i < clip.size(); ++i) {
                // The clipped corners are in world units and go back to map units at the player's
                // zoom. The texture coordinates divide both axes by the larger side, so the
                // picture keeps its proportions: in a 640 x 320 zone y ends at 0.5.
                mesh.points.push_back({MapU(clip[i].x, zoom), -MapW(clip[i].y, zoom), 0.0f});
                mesh.texCoords.push_back({clip[i].x / size, clip[i].y / size});
                mesh.corners.push_back({static_cast<uint16_t>(i), 0, static_cast<uint16_t>(i)});
            }
            // A fan around corner 0, which covers the polygon correctly because it is convex.
            // Sixteen corners give 14 triangles; fewer than three give none.
            for (size_t i = 0; i + 2 < clip.size(); ++i)
                mesh.indices.insert(mesh.indices.end(),
                                    {0, static_cast<uint16_t>(i + 2), static_cast<uint16_t>(i + 1)});
        }
        ApplyMapMesh(*circle, mesh);
    }

    if (CI3DFigure* square = mapFigures[kSquareMap]) {
        // The zone's borders at zoom 1, cut to the square. With a 640 x 640 zone and the focus at
        // x = 160, the left border is at -0.5 and the right one at 1.5, cut to 1.
        const float left = std::clamp(MapU(0.0f, 1.0f), -1.0f, 1.0f);
        const float right = std::clamp(MapU(zoneMap.width, 1.0f), -1.0f, 1.0f);
        const float bottom = std::clamp(MapW(0.0f, 1.0f), -1.0f, 1.0f);
        const float top = std::clamp(MapW(zoneMap.height, 1.0f), -1.0f, 1.0f);
        // The zone lies wholly outside the square or has no extent. The negated comparisons are
        // also true for NaN, which then hides the square.
        if (!(left < right) || !(bottom < top)) {
            square->visible = 0;
        } else {
            square->visible = 1;
            auto world = [this](float u, float w) {
                // Runs MapU and MapW backwards at zoom 1, so a cut edge gets the picture's point
                // under it: in the example above, u = 1 is world x 480 and texture 0.75.
                return STexCoord{(centre.x + u / scale) / size, (centre.y + w / scale) / size};
            };
            SMapMesh mesh;
            mesh.points = {{left, -top, 0.0f}, {left, -bottom, 0.0f}, {right, -top, 0.0f}, {right, -bottom, 0.0f}};
            mesh.texCoords = {world(left, top), world(left, bottom), world(right, top), world(right, bottom)};
            for (uint16_t i = 0; i < 4; ++i)
                mesh.corners.push_back({i, 0, i});
            mesh.indices = {0, 1, 2, 1, 3, 2};
            ApplyMapMesh(*square, mesh);
        }
    }
}

void CMiniMap::ClipToZone() {
    clip.clear();
    // World units per map unit at the current zoom, not zero-divided because the zoom is at least
    // 1. In a 640 zone at zoom 4 it is 80, so the outline of radius 0.8 covers 64 world units
    // around the focus.
    const float toWorld = 1.0f / (zoom * scale);
    for (const CVector3& point : outline)
        clip.push_back({centre.x + point.x * toWorld, centre.y + point.y * toWorld, 0.0f});
    const float width = zoneMap.width;
    const float height = zoneMap.height;
    // One pass per border of the zone, each working on the result of the one before. With the
    // focus far outside the zone nothing is left, and UpdateMap then draws an empty magnifier.
    clip = ClipPolygon(
        clip, [](const CVector3& p) { return p.x >= 0.0f; }, [](auto& a, auto& b) { return CrossX(a, b, 0.0f); });
    clip = ClipPolygon(
        clip, [](const CVector3& p) { return p.y >= 0.0f; }, [](auto& a, auto& b) { return CrossY(a, b, 0.0f); });
    clip = ClipPolygon(
        clip, [width](const CVector3& p) { return p.x <= width; },
        [width](auto& a, auto& b) { return CrossX(a, b, width); });
    clip = ClipPolygon(
        clip, [height](const CVector3& p) { return p.y <= height; },
        [height](auto& a, auto& b) { return CrossY(a, b, height); });
}

// In a 640 zone at zoom 4, a point 100 units to the right has u = 1.25, outside the magnifier, and
// 0.31 at zoom 1, which lies under the disc: it is not shown. At 300 units the zoom 1 value is
// 0.94 and the marker appears on the rim. The returned u and w count only when the result is true.
bool CMiniMap::PlacePoint(float x, float y, float& u, float& w) const {
    u = MapU(x, zoom);
    w = MapW(y, zoom);
    if (u * u + w * w <= kInnerRadius2)
        return true;
    u = MapU(x, 1.0f);
    w = MapW(y, 1.0f);
    return u * u + w * w >= kRimRadius2 && std::fabs(u) <= kRimLimit && std::fabs(w) <= kRimLimit;
}

// Collects one quad per candidate, shown or not, and builds a single mesh from them at the end.
// Without a figure there is nothing to fill, and without a player number of 0 to 31 no unit counts
// as hostile through its masks.
void CMiniMap::UpdateMarkers() {
    CI3DFigure* figure = mapFigures[kMarkers];
    if (figure == nullptr)
        return;
    CWorldClient& world = GetResources();
    CPlayerClient* link = world.GetPlayerClient();
    CPlayer* player = world.GetOwnPlayer();
    const int32_t playerNumber = player != nullptr ? player->playerNumber : -1;

    std::vector<SMarkerQuad> quads;
    auto square = [&quads](bool shown, float u, float w, float half, int32_t colour, bool diamond) {
        SMarkerQuad quad;
        quad.colour = colour;
        quad.triangles = shown ? 2 : 0;
        if (diamond)
            quad.xy = {u - half, w, u, w + half, u, w - half, u + half, w};
        else
            quad.xy = {u - half, w + half, u - half, w - half, u + half, w + half, u + half, w - half};
        quads.push_back(quad);
    };

    if (link != nullptr)
        for (int32_t unitKey : link->GetListedUnits()) {
            SMarkerQuad quad;
            CMapObject* object = world.FindObject(unitKey);
            // The class is tested before ToUnit, since a listed key may belong to another kind of
            // object or to none. In both cases the quad is still added, with no triangles.
            CUnit* unit = object != nullptr && object->GetClassId() == EClassId::Unit ? ToUnit(object) : nullptr;
            // Where the unit stands and faces: its own placement (a map
            // object of the client keeps no world transform; that stays at
            // the origin and would put every marker outside the map).
            CVector3 at{};
            if (unit != nullptr)
                unit->GetPosition(at);
            const float u = MapU(at.x, zoom);
            const float w = MapW(at.y, zoom);
            // Units are drawn in the magnifier alone; unlike lights and exits they get no marker
            // on the rim.
            if (unit != nullptr && unit->IsDead() == 0 && u * u + w * w <= kUnitRadius2) {
                // A unit faces along its negative y axis, so the rotated y axis is negated and
                // flattened onto the map. An unturned unit gives (0, -1), the same direction the
                // fallback uses when the axis stands upright.
                const CVector3 side = unit->localOrientation.RotateVector({0.0f, 1.0f, 0.0f});
                float fx = -side.x;
                float fy = -side.y;
                const float length = std::hypot(fx, fy);
                if (length < 0.001f) {
                    fx = 0.0f;
                    fy = -1.0f;
                } else {
                    fx /= length;
                    fy /= length;
                }
                const float c = std::cos(3.0f * kPi / 4.0f);
                const float s = std::sin(3.0f * kPi / 4.0f);
                // The tip lies along the facing direction and the two back corners 135 degrees to
                // either side of it, on a shorter radius. Facing (0, 1) gives the offsets (0,
                // 0.07), (-0.028, -0.028) and (0.028, -0.028). The fourth point fills the quad and
                // is not drawn.
                quad.xy = {u + kTipLength * fx,
                           w + kTipLength * fy,
                           u + kBackLength * (fx * c - fy * s),
                           w + kBackLength * (fx * s + fy * c),
                           u + kBackLength * (fx * c + fy * s),
                           w + kBackLength * (-fx * s + fy * c),
                           u,
                           w};
                quad.triangles = 1;
                if (owner.FindListUnit(unit) >= 0) {
                    quad.colour = kOwnColour;
                } else {
                    // Shifting by a negative number or by 32 and more is undefined, so such player
                    // numbers get an empty bit. Player 3 tests bit 0x8, which must be set in both
                    // masks for the unit to be hostile.
                    const uint32_t bit = playerNumber >= 0 && playerNumber < 32 ? 1u << playerNumber : 0u;
                    const bool hostile = (unit->hostileMask & bit) != 0 && (unit->relationMask & bit) != 0;
                    const bool marked = zoneMap.zoneName == kMarkedZone && unitKey == kMarkedUnitKey;
                    quad.colour = hostile || marked ? kHostileColour : kOtherColour;
                }
            }
            quads.push_back(quad);
        }

    if (CLightManager* lights = world.GetLights())
        for (int32_t lightKey : lights->GetLightKeys()) {
            // The cast yields null both for a missing light and for one without a position; either
            // way the marker is hidden.
            auto* light = dynamic_cast<CPositionedObject*>(lights->FindInstant(lightKey));
            float u = 0.0f;
            float w = 0.0f;
            const bool shown = light != nullptr && PlacePoint(light->worldPosition.x, light->worldPosition.y, u, w);
            square(shown, u, w, kSquareHalf, kLightColour, false);
        }

    const std::vector<CZoneExit>& exits = world.GetZoneExits();
    for (size_t i = 0; i < exits.size(); ++i) {
        // Compared in lower case on a copy, so "None" and "NONE" are skipped too. The conversion
        // goes through unsigned char because tolower is undefined for negative values. Skipping
        // does not shift i, which GetZoneExitCenter needs as the exit's own index.
        std::string target = exits[i].target;
        std::transform(target.begin(), target.end(), target.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (target == "none")
            continue;
        const CVector3 at = world.GetZoneExitCenter(static_cast<int32_t>(i));
        float u = 0.0f;
        float w = 0.0f;
        const bool shown = PlacePoint(at.x, at.y, u, w);
        square(shown, u, w, kSquareHalf, kOtherColour, false);
    }

    if (link != nullptr && GetGame().IsNetworkGame())
        for (int32_t unitKey : link->GetLootableUnits()) {
            CMapObject* object = world.FindObject(unitKey);
            CVector3 at{};
            if (object != nullptr)
                object->GetPosition(at);
            float u = 0.0f;
            float w = 0.0f;
            const bool shown = object != nullptr && PlacePoint(at.x, at.y, u, w);
            square(shown, u, w, kDiamondHalf, kOwnColour, true);
        }

    SMapMesh mesh;
    for (int32_t colour = 0; colour < 4; ++colour)
        mesh.texCoords.push_back(TexelToTexCoord(kMarkerColumn + 4.0f * static_cast<float>(colour), kMarkerRow));
    for (const SMarkerQuad& quad : quads) {
        // Each quad adds four points and four corners, so its indices start at the number of
        // points so far. All four corners use the same texture coordinate, which gives the marker
        // one flat colour.
        const auto first = static_cast<uint16_t>(mesh.points.size());
        for (size_t k = 0; k < 4; ++k) {
            mesh.points.push_back({quad.xy[2 * k], -quad.xy[2 * k + 1], 0.0f});
            mesh.corners.push_back({static_cast<uint16_t>(first + k), 0, static_cast<uint16_t>(quad.colour)});
        }
        // A hidden marker keeps its corners; its triangles collapse onto the first.
        const uint16_t a = first;
        const uint16_t b = quad.triangles >= 1 ? static_cast<uint16_t>(first + 1) : first;
        const uint16_t c = quad.triangles >= 1 ? static_cast<uint16_t>(first + 2) : first;
        const uint16_t d = quad.triangles >= 2 ? static_cast<uint16_t>(first + 3) : first;
        const uint16_t e = quad.triangles >= 2 ? static_cast<uint16_t>(first + 2) : first;
        // Six indices per quad whatever its kind. With first = 8, a square or diamond gives 8 9
        // 10, 9 11 10 and a unit's triangle 8 9 10, 8 8 8.
        mesh.indices.insert(mesh.indices.end(), {a, b, c, quad.triangles >= 2 ? b : first, d, e});
    }
    ApplyMapMesh(*figure, mesh);
}

// ---- Input ----

CVector3 CMiniMap::ClickTarget(int32_t x, int32_t y, bool atZoomOne) const {
    // The reverse of MapU and MapW, with y subtracted because the screen counts downward. In a 640
    // zone at zoom 2, a click at (740, 60) is 0.5 right and 0.25 up; at 160 world units per map
    // unit the target is 80 right of and 40 above the centre.
    const float dx = (static_cast<float>(x) - kCentreX) / kRadius;
    const float dy = (static_cast<float>(y) - kCentreY) / kRadius;
    const float toWorld = 1.0f / ((atZoomOne ? 1.0f : zoom) * scale);
    return {centre.x + dx * toWorld, centre.y - dy * toWorld, 0.0f};
}

void CMiniMap::OnLButtonDown(int32_t /*keys*/, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0)
        return;
    handled = 1;
    // OnLButtonUp acts only while this window holds the capture, so each press on a hot spot has
    // to take it, even where the press itself does nothing else.
    interfaceRoot->SetCapturedHandler(this);
    if (spot == kZoomInSpot || spot == kZoomOutSpot) {
        zoomButton = spot == kZoomInSpot ? 1 : 2;
        // Kept so that the release can tell how far holding has already zoomed.
        zoomAtPress = zoom;
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        SetFigureColour(mapFigures[kZoomInButton], spot == kZoomInSpot ? kButtonLit : kButtonIdle);
        SetFigureColour(mapFigures[kZoomOutButton], spot == kZoomOutSpot ? kButtonLit : kButtonIdle);
    }
}

void CMiniMap::OnLButtonUp(int32_t /*keys*/, int32_t x, int32_t y) {
    if (interfaceRoot->GetCapturedHandler() != this)
        return;
    interfaceRoot->SetCapturedHandler(nullptr);
    // A held zoom button ends here wherever the pointer is, before any hot spot is looked up.
    // Pressed at zoom 2, a quick click ends at 2 x 1.58 = 3.16, while a full second of holding has
    // reached 5 and keeps it; SetZoom still applies the limits.
    if (zoomButton != 0) {
        if (zoomButton == 1)
            SetZoom(std::max(zoom, zoomAtPress * kClickZoomStep));
        else
            SetZoom(std::min(zoom, zoomAtPress / kClickZoomStep));
        zoomButton = 0;
        SetFigureColour(mapFigures[kZoomInButton], kButtonIdle);
        SetFigureColour(mapFigures[kZoomOutButton], kButtonIdle);
        handled = 1;
        return;
    }
    // The action belongs to the spot under the pointer at release.
    const int32_t spot = HotSpotAt(x, y);
    switch (spot) {
    case kToggleSpot:
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
        slide.Reverse();
        break;
    case kCircleSpot:
    case kSquareSpot: {
        // The click point without the slide: the map only takes clicks while shown.
        const CVector3 target = ClickTarget(x - slide.offset, y, spot == kSquareSpot);
        // Points on or beyond the zone's border are ignored, though the click still counts as
        // handled.
        if (target.x > 0.0f && target.x < zoneMap.width && target.y > 0.0f && target.y < zoneMap.height) {
            CCamera& camera = GetCamera();
            camera.SetCarrierId(-1);
            // The focus keeps its height; the click moves it across the map only.
            camera.MoveTo({target.x, target.y, camera.focus.z});
        }
        break;
    }
    case kNorthSpot:
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        GetCamera().SetAngle(0.0f);
        northFlash = kNorthFlashSeconds;
        break;
    default:
        break;
    }
    if (spot >= 0)
        handled = 1;
}

void CMiniMap::OnMouseMove(int32_t /*keys*/, int32_t x, int32_t y) {
    // Moves over the minimap are taken, including those over its plain panel area.
    if (HotSpotAt(x, y) >= 0)
        handled = 1;
}

int CMiniMap::OnMouseWheel(int32_t /*keys*/, int32_t delta, int32_t x, int32_t y) {
    const int32_t spot = HotSpotAt(x, y);
    // Zero tells the caller that the wheel was not used here, and handled stays as it was.
    if (spot < 0)
        return 0;
    if (spot == kToggleSpot)
        SetZoom(zoom * std::pow(kZoomRate, static_cast<float>(delta) / kWheelStep));
    handled = 1;
    return 1;
}
