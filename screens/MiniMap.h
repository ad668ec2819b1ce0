#pragma once

// CMiniMap: the circular map in the top right corner of the battle screen.
// It shows the zone's map picture around the camera's focus in two scales at
// once: a square at the scale of the whole zone and over it a circular
// magnifier at the player's zoom, with markers for the units the player sees,
// the lights, the zone exits and, in network games, the second list of units.
// A click on the map moves the camera there; buttons zoom, turn the camera to
// north and slide the whole minimap out to the right and back.
//
// Map coordinates: origin at the minimap centre (700, 80), one map unit is 80
// virtual units, u grows to the right, w upward. The zoom stays between 1 and
// the maximum zoom, 0.05 x the zone's size but never below 1, and the zone's
// size is at least one world unit, so no zone divides by zero or inverts the
// limits. Owned by the battle screen; main thread only.

#include "core/Math.h"
#include "screens/HudControl.h"
#include "ui/InterfaceWindow.h"

#include <array>
#include <cstdint>
#include <utility>
#include <functional>
#include <string>
#include <vector>

class CBattleScreen;
class CI3DFigure;
class CI3DSurface;
class CTexture;

class CMiniMap : public CInterfaceWindow {
public:
    // The zone's map picture and its extent in world units.
    struct SZoneMap {
        std::string zoneName;
        std::string picture;
        float width = 32.0f;
        float height = 32.0f;
    };
    // World units per map cell of the zone list.
    static constexpr float kCellSize = 32.0f;
    static constexpr int32_t kSlideDistance = 180;
    static constexpr int32_t kOutlinePoints = 16;

    enum EHotSpot : int32_t {
        kToggleSpot,
        kCircleSpot,
        kSquareSpot,
        kZoomInSpot,
        kZoomOutSpot,
        kNorthSpot,
        kPanelSpot,
        kHotSpotCount
    };
    enum EFigure : int32_t {
        kSquareMap,
        kCircularMap,
        kMarkers,
        kMapShade,
        kStripShade,
        kToggleArrow,
        kZoomInButton,
        kZoomOutButton,
        kRing,
        kPanelFrame,
        kCompass,
        kNorthButton,
        kFigureCount
    };
    // Marker colours: the player's units, others, hostile units, lights.
    enum EMarkerColour : int32_t { kOwnColour, kOtherColour, kHostileColour, kLightColour };

    CMiniMap(CInterface3D& root, CBattleScreen& owner);
    ~CMiniMap() override;

    // The start zoom (from the saved state, 1 without one) and the saved
    // hidden flag; the zone is the party's, from the zone list.
    using CInterfaceWindow::Create;
    void Create(float zoom, bool hidden);
    void Create(float zoom, bool hidden, const SZoneMap& zone);
    // The zone list's picture and size of the zone; "battle00" over one cell when it is not listed.
    static SZoneMap ZoneMapOf(const std::string& zoneName);

    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonUp(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    int OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) override;

    float GetZoom() const { return zoom; }
    float GetMaxZoom() const { return maxZoom; }
    float GetSize() const { return size; }
    // Highlights the north button for that many seconds.
    void FlashNorth(float seconds) { northFlash = seconds; }
    float GetNorthFlash() const { return northFlash; }
    // +1 hiding or hidden, -1 showing or shown.
    float GetSlideDirection() const { return slide.direction; }
    int32_t GetSlideOffset() const { return slide.offset; }
    // Sets the direction and starts the slide.
    void Slide(float direction) { slide.SetDirection(direction); }
    int32_t GetZoomButton() const { return zoomButton; }
    CI3DFigure* GetMapFigure(EFigure which) const { return mapFigures[static_cast<size_t>(which)]; }

    // The world target of a click at the virtual point on the circular map
    // (or, with atZoomOne, on the square map), before the slide offset.
    CVector3 ClickTarget(int32_t x, int32_t y, bool atZoomOne) const;
    // The outline of the circular view in world units, clipped to the zone.
    const std::vector<CVector3>& GetClipPolygon() const { return clip; }

    // Where the frame's seconds come from (the renderer's frame time unless set).
    void SetFrameSeconds(std::function<float()> source) { frameTime.source = std::move(source); }

private:
    struct SMarkerQuad {
        std::array<float, 8> xy{};
        int32_t triangles = 0;
        int32_t colour = 0;
    };
    void AddHotSpots();
    void AddFigures();
    void PlaceFigures();
    void UpdateMap();
    void UpdateMarkers();
    void ClipToZone();
    void SetZoom(float newZoom);
    // Map units of a world point at the zoom.
    float MapU(float x, float atZoom) const { return (x - centre.x) * scale * atZoom; }
    float MapW(float y, float atZoom) const { return (y - centre.y) * scale * atZoom; }
    // Lights, exits and second units: inside the magnifier, else on the rim at zoom 1, else nothing.
    bool PlacePoint(float x, float y, float& u, float& w) const;
    float FrameSeconds() const { return frameTime.Seconds(); }

    CBattleScreen& owner;
    SHudFrameTime frameTime;
    SZoneMap zoneMap;
    CTexture* zonePicture = nullptr;
    CVector3 centre;
    float headingX = 0.0f;
    float headingY = 1.0f;
    float size = 32.0f;
    float scale = 2.0f / 32.0f;
    float zoom = 1.0f;
    float maxZoom = 1.6f;
    std::array<CVector3, kOutlinePoints> outline{};
    std::vector<CVector3> clip;
    SHudSlide slide;
    int32_t zoomButton = 0;
    // The zoom when the held zoom button was pressed.
    float zoomAtPress = 1.0f;
    float northFlash = 0.0f;
    std::array<CI3DFigure*, kFigureCount> mapFigures{};
    CI3DSurface* centreDot = nullptr;
};
