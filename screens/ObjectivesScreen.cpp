/*
 * Shows a zone's quests, the chosen quest's description and places, and a map with the zone's
 * exits; in travel mode an exit is picked and left through. Create only stores the request,
 * OnActivate builds the fixed layout, and ShowZone fills it and can run again for another zone.
 * Whatever belongs to a zone is appended after the fixed textures, figures and hot spots, so a
 * change of zone cuts the lists back to their fixed length. Clicks are decoded from the hot spot's
 * index, so the order of creation matters throughout. The chosen row and the scroll position live
 * in rows, which must agree with the scroll bar.
 */
#include "screens/ObjectivesScreen.h"

#include "client/WorldClient.h"
#include "core/AsciiCase.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "models/Figure.h"
#include "platform/GraphicsDevice.h"
#include "render/Visualizator3D.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/QuestDatabase.h"
#include "server/WorldAccess.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"
#include "ui/ScrollBar.h"
#include "ui/ScrollText.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>

namespace {

using SRect = CInterface3D::SRect;

constexpr float kBase = 100.0f;
constexpr float kButtonDepth = 3.0f;
constexpr float kPanelDepth = 15.0f;
constexpr float kMarkerDepth = 5.0f;
constexpr float kIconDepth = 2.8f;
constexpr uint32_t kPanelColour = 0xA0000000u;
constexpr uint32_t kSelectionColour = 0xC8A06800u;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr uint32_t kTitleColour = 0x31B3FF;
constexpr uint32_t kSurfaceFlags = CI3DSurface::kTransparent | CI3DSurface::kActive;
constexpr int32_t kRowHeight = 24;
constexpr float kCompletedIconShift = 0.265625f;
constexpr float kUnreachableShift = -0.125f;
constexpr float kChosenExitScale = 1.2f;
// Hot spots and markers are kept within this many units of the screen.
constexpr float kPlaceLimit = 10000.0f;

constexpr int32_t kTipTravelOk = 80100;
constexpr int32_t kTipTravelCancel = 80101;
constexpr int32_t kTipOk = 80102;
constexpr int32_t kTipPreviousZone = 80200;
constexpr int32_t kTipNextZone = 80201;
constexpr int32_t kTipRow = 80111;
constexpr int32_t kTipExit = 80110;
constexpr int32_t kTipPlace = 80112;

constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyPageUp = 0x21;
constexpr int32_t kKeyPageDown = 0x22;
constexpr int32_t kKeyUp = 0x26;
constexpr int32_t kKeyDown = 0x28;
constexpr int32_t kScanMask = 0x1FF;

struct STexels {
    float left, top, right, bottom;
};
constexpr STexels kFramePicture{2, 254, 180, 249};
constexpr STexels kOkPicture{81, 2, 155, 50};
constexpr STexels kCancelPicture{160, 2, 234, 50};
constexpr STexels kPreviousZonePicture{2, 114, 31, 134};
constexpr STexels kNextZonePicture{33, 114, 62, 134};
constexpr STexels kIconPicture{4, 164, 72, 252};
constexpr STexels kPlacePicture{0, 0, 128, 128};

// The four panels and their frames.
constexpr SRect kPanels[4] = {{50, 20, 390, 160}, {50, 180, 390, 520}, {410, 20, 750, 360}, {410, 380, 750, 520}};
// The list and zone text rectangles repeat the first and last entries of kPanels, so a panel and
// its text surface must be moved together.
constexpr SRect kListRect{50, 20, 390, 160};
constexpr SRect kZoneTextRect{410, 380, 750, 520};
// A single OK button is centred on x = 400; in travel mode OK and Cancel are centred on 200 and
// 600 instead.
constexpr SRect kOkRect{363, 536, 437, 584};
constexpr SRect kTravelOkRect{163, 536, 237, 584};
constexpr SRect kCancelRect{563, 536, 637, 584};
constexpr SRect kPreviousZoneRect{414, 384, 443, 404};
constexpr SRect kNextZoneRect{717, 384, 746, 404};

// Shared by all instances, so the choice outlasts a closed screen. ShowZone and DrawDescription
// both write it, and ShowZone empties it when a zone has no quests.
std::string g_lastChosenQuest;

void SetQuad(CI3DFigure& figure, float depth, const SRect& at, const STexels& texels) {
    figure.SetQuadOver(depth, at, texels);
}

void Untextured(CI3DFigure& figure, uint32_t colour) {
    figure.SetUntextured(colour);
}

// Alpha goes into the top byte and any high bits of the colour are masked off: 0xFF with 0xFF0000
// gives 0xFFFF0000. The colour takes effect through the flag, which stays set afterwards.
void Tint(CI3DFigure& figure, uint32_t alpha, uint32_t rgb) {
    figure.constantDiffuse = (alpha << 24) | (rgb & 0xFFFFFFu);
    figure.flags |= CFigure::FlagConstantColours;
}

// Clamping comes before the cast because converting a float beyond the integer range is undefined
// in C++.
int32_t Unit(float value) {
    return static_cast<int32_t>(std::clamp(value, -kPlaceLimit, kPlaceLimit));
}

// The cosine formulas in Update can land a hair outside the byte range through rounding, and a
// larger value would spill out of the alpha byte in Tint.
uint32_t AlphaOf(double value) {
    return static_cast<uint32_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

CObjectivesScreen::CObjectivesScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

void CObjectivesScreen::PushForPartyZone(CInterface3D& root, CWorldClient& world) {
    auto screen = std::make_unique<CObjectivesScreen>(root, world);
    // The request must be stored before the screen is pushed, since OnActivate reads the start
    // zone and the modes from it.
    screen->Create(CWorldAccess::GetPartyZone(), {}, false, false);
    root.PushScreen(std::move(screen), true, true);
}

CObjectivesScreen::~CObjectivesScreen() = default;

const std::string& CObjectivesScreen::GetLastChosenQuest() {
    return g_lastChosenQuest;
}

void CObjectivesScreen::SetLastChosenQuest(std::string quest) {
    g_lastChosenQuest = std::move(quest);
}

void CObjectivesScreen::Create(std::string zoneName, TravelList travel, bool travelFlag, bool islandFlag) {
    startZone = std::move(zoneName);
    travelMode = travelFlag;
    // Outside travel mode the list passed in is dropped, so reachability then rests on the party's
    // values alone.
    travelList = travelMode ? std::move(travel) : TravelList{};
    islandMode = islandFlag;
}

const char* CObjectivesScreen::GetTutorialSection() {
    return travelMode ? "quest_global_map" : "quest_mission";
}

float CObjectivesScreen::PartyValue(const std::string& name) const {
    const CPlayer* own = GetResources().GetOwnPlayer();
    // Without an own player each value reads as 0, so callers need no check of their own.
    return own != nullptr ? own->party.values.Get(name) : 0.0f;
}

bool CObjectivesScreen::IsNetworkGame() const {
    return GetGame().IsNetworkGame();
}

double CObjectivesScreen::FrameTime() const {
    // A frameSeconds function, if set, takes the place of the renderer's clock. The renderer's
    // value is divided by 1000, so 16 becomes 0.016.
    if (frameSeconds)
        return frameSeconds();
    return static_cast<double>(GetVisualizator().GetFrameTime()) / 1000.0;
}

// ---- Activation ----

void CObjectivesScreen::OnActivate() {
    if (CVisualizator3D* display = interfaceRoot->GetDisplay(); display != nullptr && display->HasDevice()) {
        platform::CGraphicsDevice& gfx = display->GetDevice()->Device();
        // The old value counts as saved only if the read succeeded; OnClose restores it on that
        // condition and otherwise leaves the state alone.
        alphaSaved = gfx.GetRenderState(platform::RS_ALPHAREF, savedAlphaReference) == 0;
        gfx.SetRenderState(platform::RS_ALPHAREF, 1);
    }
    // The layout comes before any zone work, because the code below addresses its arrows, hot
    // spots and surfaces directly.
    MakeLayout();
    if (islandMode) {
        if (GetMapList().FindZone(startZone) == nullptr) {
            CloseNow();
            return;
        }
        FindIslandZones();
        // No zone to show closes the screen. FindIslandZones also leaves the list empty when there
        // is no own player.
        if (zones.empty()) {
            CloseNow();
            return;
        }
        const bool arrowsShown = zones.size() >= 2;
        for (CI3DFigure* arrow : arrows)
            if (arrow != nullptr)
                arrow->visible = arrowsShown ? 1 : 0;
        // The arrows' hot spots already exist without a rectangle; they get one only when there
        // are at least two zones to step between.
        if (arrowsShown) {
            GetHotSpot(kHotSpotPreviousZone)
                .SetRect(kPreviousZoneRect.left, kPreviousZoneRect.top, kPreviousZoneRect.right,
                         kPreviousZoneRect.bottom);
            GetHotSpot(kHotSpotPreviousZone).SetTooltip(kTipPreviousZone, 1, 0);
            GetHotSpot(kHotSpotNextZone)
                .SetRect(kNextZoneRect.left, kNextZoneRect.top, kNextZoneRect.right, kNextZoneRect.bottom);
            GetHotSpot(kHotSpotNextZone).SetTooltip(kTipNextZone, 1, 0);
        }
        shownZone = zones[static_cast<size_t>(zoneIndex)];
    } else {
        shownZone = startZone;
    }
    ShowZone();
    // ShowZone closes the screen itself if the zone is unknown, and then no tutorial must follow.
    if (!closing)
        interfaceRoot->ShowTutorial(false);
}

void CObjectivesScreen::MakeLayout() {
    // These two textures keep places 0 and 1 for the screen's lifetime. ShowZone removes from
    // place 2 upwards, and LoadQuestPlaces fetches the cross from place 1 again.
    AddTexture(kTexture, kTextureKind);
    AddTexture(kCrossTexture, kTextureKind);
    CTexture* cross = GetTextures().size() > 1 ? GetTextures()[1] : nullptr;

    scrollBar = &MakeControl<CScrollBar>(*interfaceRoot, 60, 30, 384, 150, kButtonDepth, 0, 1.0f, GetResources());
    description = &MakeControl<ScrollText>(*interfaceRoot, "", 60, 190, 384, 510, 10.0f, GetResources());

    listSurface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kListRect, kSurfaceFlags));
    zoneSurface = AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kZoneTextRect, kSurfaceFlags));

    for (const SRect& panel : kPanels)
        if (CI3DFigure* figure = AddFigure(nullptr)) {
            SetQuad(*figure, kPanelDepth, panel, {0, 0, 256, 256});
            Untextured(*figure, kPanelColour);
        }
    for (const SRect& panel : kPanels)
        if (CI3DFigure* figure = AddFigure(nullptr))
            figure->SetFrame(kButtonDepth, kBase, static_cast<float>(panel.left - 5), static_cast<float>(panel.top - 5),
                             static_cast<float>(panel.right + 5), static_cast<float>(panel.bottom + 5), 5.0f,
                             kFramePicture.left, kFramePicture.top, kFramePicture.right, kFramePicture.bottom);
    okButton = AddFigure(nullptr);
    if (okButton != nullptr)
        SetQuad(*okButton, kButtonDepth, travelMode ? kTravelOkRect : kOkRect, kOkPicture);
    cancelButton = AddFigure(nullptr);
    if (cancelButton != nullptr) {
        SetQuad(*cancelButton, kButtonDepth, kCancelRect, kCancelPicture);
        cancelButton->visible = travelMode ? 1 : 0;
    }
    arrows[0] = AddFigure(nullptr);
    arrows[1] = AddFigure(nullptr);
    if (arrows[0] != nullptr)
        SetQuad(*arrows[0], kButtonDepth, kPreviousZoneRect, kPreviousZonePicture);
    if (arrows[1] != nullptr)
        SetQuad(*arrows[1], kButtonDepth, kNextZoneRect, kNextZonePicture);
    for (CI3DFigure* arrow : arrows)
        if (arrow != nullptr)
            arrow->visible = 0;
    selectionBar = AddFigure(nullptr);
    if (selectionBar != nullptr) {
        SetQuad(*selectionBar, kButtonDepth, {60, 30, 370, 54}, {0, 0, 256, 256});
        Untextured(*selectionBar, kSelectionColour);
        selectionBar->visible = 0;
    }
    for (int32_t k = 0; k < objectives::kVisibleRows; ++k) {
        CI3DFigure* icon = AddFigure(nullptr);
        // The slot is filled even when no figure was made, so an icon's index stays equal to its
        // visible row; DrawList checks for null.
        rowIcons[static_cast<size_t>(k)] = icon;
        if (icon == nullptr)
            continue;
        SetQuad(*icon, kIconDepth, {62, 31 + kRowHeight * k, 79, 53 + kRowHeight * k}, kIconPicture);
        icon->SetTexture(cross);
        icon->visible = 0;
    }
    zoneMap = AddFigure(nullptr);
    if (zoneMap != nullptr)
        zoneMap->visible = 0;
    // Marks the border between lasting and per-zone figures. A figure added below this line would
    // be removed by the next ShowZone.
    fixedFigures = GetFigures().size();

    // Hot spots are added in the order of their constants: OK, Cancel, previous zone, next zone,
    // then the rows. A new one in between would shift the meaning of those after it.
    CHotSpot& ok = AddHotSpot();
    const SRect& okAt = travelMode ? kTravelOkRect : kOkRect;
    ok.SetRect(okAt.left, okAt.top, okAt.right, okAt.bottom);
    ok.SetTooltip(travelMode ? kTipTravelOk : kTipOk, 1, 0);
    // Cancel is added in both modes but gets a rectangle only when travelling, so the indices
    // after it are the same either way.
    CHotSpot& cancel = AddHotSpot();
    if (travelMode) {
        cancel.SetRect(kCancelRect.left, kCancelRect.top, kCancelRect.right, kCancelRect.bottom);
        cancel.SetTooltip(kTipTravelCancel, 1, 0);
    }
    // These two hold the places of the zone arrows and stay without a rectangle unless OnActivate
    // sets one.
    AddHotSpot();
    AddHotSpot();
    for (int32_t k = 0; k < objectives::kVisibleRows; ++k) {
        CHotSpot& row = AddHotSpot();
        row.SetRect(60, 30 + kRowHeight * k, 360, 54 + kRowHeight * k);
        row.SetTooltip(kTipRow, 1, 0);
    }
}

// Collects the zones that have a quest value of 1 in the party's values, whose names read
// "q.zone.quest". Outside a network game only zones on the start zone's island count. The zone of
// the last quest is selected if it is in the list, otherwise the first.
void CObjectivesScreen::FindIslandZones() {
    const SZoneRecord* start = GetMapList().FindZone(startZone);
    const CPlayer* own = GetResources().GetOwnPlayer();
    if (start == nullptr || own == nullptr)
        return;
    // In name order, so that the preferred zone does not depend on how the table is kept.
    std::map<std::string, float> values;
    for (const auto& [name, value] : own->party.values)
        if (name.starts_with("q."))
            values.emplace(name, value);
    const std::string& lastQuest = interfaceRoot->GetSavedState().lastQuestPart;
    const bool network = IsNetworkGame();
    std::string preferred;
    for (const auto& [name, value] : values) {
        const size_t first = name.find('.');
        const size_t second = name.find('.', first + 1);
        // Exactly two dots are required: "q.a.b" gives zone "a" and quest "b", while "q.a" and
        // "q.a.b.c" are skipped.
        if (second == std::string::npos || name.find('.', second + 1) != std::string::npos)
            continue;
        const std::string zone = name.substr(first + 1, second - first - 1);
        const std::string quest = name.substr(second + 1);
        // Noted before the value and island checks, so the last quest's zone can serve as the
        // fallback below even when it fails them.
        if (!lastQuest.empty() && EqualsNoCase(quest, lastQuest))
            preferred = zone;
        if (value != 1.0f)
            continue;
        const SZoneRecord* record = GetMapList().FindZone(zone);
        if (record == nullptr || (!network && !EqualsNoCase(record->island, start->island)))
            continue;
        // The record's own spelling of the name is stored and compared, so several quests of one
        // zone add it once.
        if (std::find(zones.begin(), zones.end(), record->name) == zones.end())
            zones.push_back(record->name);
    }
    if (zones.empty() && !preferred.empty())
        zones.push_back(preferred);
    zoneIndex = 0;
    for (size_t i = 0; i < zones.size(); ++i)
        if (EqualsNoCase(zones[i], preferred)) {
            zoneIndex = static_cast<int32_t>(i);
            break;
        }
}

// ---- Showing a zone ----

std::pair<float, float> CObjectivesScreen::MapPosition(float x, float y) const {
    // Both axes are divided by the longer side, which keeps the zone's proportions. World y grows
    // upwards and screen y downwards, hence the minus. In a 64 by 32 zone the corner (64, 32)
    // lands half of kMapSide right of the centre and a quarter above it.
    const float m = std::max(zoneWidth, zoneHeight);
    return {kMapCentreX + (x - zoneWidth / 2.0f) * kMapSide / m, kMapCentreY - (y - zoneHeight / 2.0f) * kMapSide / m};
}

void CObjectivesScreen::ShowZone() {
    // Removal runs from the end, so the fixed entries keep their indices.
    while (GetTextures().size() > 2)
        RemoveTextureAt(static_cast<int32_t>(GetTextures().size()) - 1);
    while (GetFigures().size() > fixedFigures)
        RemoveFigureAt(static_cast<int32_t>(GetFigures().size()) - 1);
    while (GetHotSpotCount() > kFixedHotSpots)
        RemoveHotSpot(static_cast<int32_t>(GetHotSpotCount()) - 1);
    // The figures these pointers named were removed just above, so the marker lists must be
    // emptied before anything walks them.
    exitMarkers.clear();
    placeMarkers.clear();
    questPlaces.clear();
    exits.clear();
    chosenExit = -1;

    const SZoneRecord* zone = GetMapList().FindZone(shownZone);
    if (zone == nullptr) {
        CloseNow();
        return;
    }
    // A zone of no cells still gets a map of one.
    zoneWidth = static_cast<float>(std::max(zone->mapsNumberA, 1)) * 32.0f;
    zoneHeight = static_cast<float>(std::max(zone->mapsNumberB, 1)) * 32.0f;
    CTexture* map = AddTexture(zone->mapsNameB, kTextureKind);
    if (zoneMap != nullptr) {
        const float m = std::max(zoneWidth, zoneHeight);
        const float w = zoneWidth / m;
        const float h = zoneHeight / m;
        // The longer side fills 300 units. A 64 by 32 zone gives w = 1 and h = 0.5: a map of 300
        // by 150, taken from texture rows 128 to 256, as the picture sits at the bottom left of
        // its square texture.
        zoneMap->SetQuad(kMarkerDepth + 5.0f, kBase, kMapCentreX - 150.0f * w, kMapCentreY - 150.0f * h,
                         kMapCentreX + 150.0f * w, kMapCentreY + 150.0f * h, 0.0f, 256.0f * (1.0f - h), 256.0f * w,
                         256.0f);
        zoneMap->SetTexture(map);
        zoneMap->visible = map != nullptr ? 1 : 0;
    }

    MakeExits(*zone);
    // MakeExits has only recorded the index of the soonest exit; this call applies the look of
    // chosen and unchosen markers now that they exist.
    ChooseExit(chosenExit);
    bool anyReachable = false;
    for (const SExit& exit : exits)
        anyReachable = anyReachable || exit.reachable;
    // With nowhere to go, OK is hidden and loses its tooltip. The click handler tests the figure's
    // visibility, and the Enter key is stopped by the check of chosenExit in Ok.
    if (travelMode && !anyReachable) {
        if (okButton != nullptr)
            okButton->visible = 0;
        GetHotSpot(kHotSpotOk).SetTooltip(0, 1, 0);
    }

    CNamedValues values;
    if (const CPlayer* own = GetResources().GetOwnPlayer())
        values = own->party.values;
    quests = objectives::ZoneQuests(values, shownZone);
    objectives::SortQuests(quests, [](const std::string& name) { return GetQuestDatabase().FindQuest(name); });
    // Island mode follows the quest kept in the interface's saved state, the other modes the last
    // one chosen on this screen. With no match the first row is chosen.
    const std::string& preferred = islandMode ? interfaceRoot->GetSavedState().lastQuestPart : g_lastChosenQuest;
    rows = {};
    if (quests.empty()) {
        rows.chosen = -1;
    } else {
        rows.chosen = 0;
        for (size_t i = 0; i < quests.size(); ++i)
            if (!preferred.empty() && EqualsNoCase(quests[i], preferred))
                rows.chosen = static_cast<int32_t>(i);
    }
    g_lastChosenQuest = rows.chosen >= 0 ? quests[static_cast<size_t>(rows.chosen)] : std::string();

    // The range counts the rows that do not fit: three quests more than kVisibleRows give 3, and a
    // list that fits gives 0.
    scrollBar->SetRange(std::max(0, static_cast<int32_t>(quests.size()) - objectives::kVisibleRows));
    scrollBar->SetPosition(0);
    rows = objectives::BringIntoView(rows);
    // The bar must be told of the new top row, because Update copies the bar's position back into
    // rows.top.
    if (rows.top != 0)
        scrollBar->SetPosition(rows.top);
    // The value -2 equals neither a real row nor the -1 of an empty list, so DrawDescription
    // cannot skip its work when the new zone has the same row number chosen.
    shownRow = -2;
    DrawList();
    DrawDescription();
    DrawZoneText();
}

void CObjectivesScreen::MakeExits(const SZoneRecord& zone) {
    for (size_t i = 0; i < zone.exits.size(); ++i) {
        const CZoneExit& source = zone.exits[i];
        if (source.target == "none")
            continue;
        SExit exit;
        // Exits with the target "none" are left out, so a position in exits can differ from the
        // one in the zone's record. With targets "none" and "a", exits[0] keeps index 1, which
        // GoToZone needs.
        exit.index = static_cast<int32_t>(i);
        exit.worldX = (source.x1 + source.x2) / 2.0f;
        exit.worldY = (source.y1 + source.y2) / 2.0f;
        // A position that is not finite becomes the zone's origin, since a NaN would pass through
        // the clamps below.
        if (!std::isfinite(exit.worldX) || !std::isfinite(exit.worldY))
            exit.worldX = exit.worldY = 0.0f;
        const auto [mapX, mapY] = MapPosition(exit.worldX, exit.worldY);
        exit.mapX = std::clamp(mapX, -kPlaceLimit, kPlaceLimit);
        exit.mapY = std::clamp(mapY, -kPlaceLimit, kPlaceLimit);
        if (travelMode) {
            for (const auto& [index, hours] : travelList)
                if (index == exit.index) {
                    exit.reachable = true;
                    exit.hours = hours;
                    break;
                }
            // The exit is not in the list yet, so its future index is the current size. The
            // comparison is strict, so the earlier exit wins a tie: 5, 3, 3 hours choose the
            // second.
            if (exit.reachable && (chosenExit < 0 || exit.hours < exits[static_cast<size_t>(chosenExit)].hours))
                chosenExit = static_cast<int32_t>(exits.size());
        } else {
            // Outside travel mode this affects only the marker's picture; clicks on exits do not
            // choose them there.
            exit.reachable = PartyValue("z." + source.target) != 1.0f;
        }
        exits.push_back(exit);
    }

    for (const SExit& exit : exits) {
        CI3DFigure* marker = AddFigure(nullptr);
        if (marker == nullptr)
            continue;
        // The tip sits on the exit's map position and the base 20 units below it, before any turn.
        marker->SetTriangle(kMarkerDepth, kBase, exit.mapX, exit.mapY, exit.mapX - 10.0f, exit.mapY + 20.0f,
                            exit.mapX + 10.0f, exit.mapY + 20.0f, 240.0f, 226.0f, 227.0f, 254.0f, 253.0f, 254.0f);
        // These are offsets from the zone's middle as fractions of its size, -0.5 to 0.5 inside
        // it, so a long zone does not favour one axis. The larger one decides which edge the exit
        // belongs to.
        const float s = (exit.worldX - zoneWidth / 2.0f) / zoneWidth;
        const float t = (exit.worldY - zoneHeight / 2.0f) / zoneHeight;
        float turn = 0.0f;
        int32_t dx = 0;
        int32_t dy = 0;
        // The marker turns about its tip; its base lies away from the map's middle.
        if (std::fabs(t) >= std::fabs(s)) {
            // For an exit at (32, 64) in a 64 by 64 zone, s is 0 and t is 0.5: the marker turns by
            // pi, its base points up, and the hot spot moves 10 units up to the marker's middle.
            turn = t > 0.0f ? std::numbers::pi_v<float> : 0.0f;
            dy = t > 0.0f ? -10 : 10;
        } else {
            turn = s > 0.0f ? -std::numbers::pi_v<float> / 2.0f : std::numbers::pi_v<float> / 2.0f;
            dx = s > 0.0f ? 10 : -10;
        }
        marker->localOrientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, turn);
        marker->worldOrientation = marker->localOrientation;
        // Read before ChooseExit enlarges anything, so it holds the plain size.
        exitScale = marker->GetScale();
        exitMarkers.push_back(marker);
        const int32_t cx = Unit(exit.mapX) + dx;
        const int32_t cy = Unit(exit.mapY) + dy;
        // Exit hot spots follow the fixed ones in the order of exits; OnLButtonDown subtracts
        // kFixedHotSpots to get the exit's index.
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(cx - 15, cy - 15, cx + 15, cy + 15);
        spot.SetTooltip(kTipExit, 1, 0);
    }
}

void CObjectivesScreen::ChooseExit(int32_t k) {
    // An index of -1 is valid and leaves every marker in its unchosen look.
    chosenExit = k;
    for (size_t i = 0; i < exitMarkers.size() && i < exits.size(); ++i) {
        CI3DFigure& marker = *exitMarkers[i];
        if (static_cast<int32_t>(i) == k) {
            // Sizes are computed from exitScale and not from the marker's current scale, so
            // choosing the same exit twice does not enlarge it twice.
            marker.SetScale(exitScale * kChosenExitScale);
            marker.textureOffsetU = 0.0f;
        } else {
            marker.SetScale(exitScale);
            marker.textureOffsetU = exits[i].reachable ? 0.0f : kUnreachableShift;
        }
    }
    // Restarting the pulse begins at cosine 1, so the newly chosen marker starts at full alpha.
    pulseTime = 0.0f;
}

// ---- The list and the description ----

void CObjectivesScreen::DrawList() {
    // Everything is cleared and hidden first, because the loop touches only the rows that have a
    // quest and the chosen one may be scrolled out of view.
    listSurface->Clear();
    for (CI3DFigure* icon : rowIcons)
        if (icon != nullptr)
            icon->visible = 0;
    if (selectionBar != nullptr)
        selectionBar->visible = 0;
    CTextManager* texts = GetResources().GetTexts();
    const int32_t count = static_cast<int32_t>(quests.size());
    for (int32_t k = 0; k < objectives::kVisibleRows && rows.top + k < count; ++k) {
        const int32_t row = rows.top + k;
        const std::string& quest = quests[static_cast<size_t>(row)];
        const std::string title = texts != nullptr ? objectives::QuestTitle(*texts, quest) : quest;
        const float state = std::trunc(PartyValue("q." + shownZone + "." + quest));
        // The quest's value is cut to a whole number: 2 shows the completed picture, 3 the
        // unshifted one, and the rest no icon. The shift of 0.265625 is 68/256, the width of
        // kIconPicture.
        if (CI3DFigure* icon = rowIcons[static_cast<size_t>(k)]; icon != nullptr && (state == 2.0f || state == 3.0f)) {
            icon->visible = 1;
            icon->textureOffsetU = state == 2.0f ? kCompletedIconShift : 0.0f;
        }
        if (row == rows.chosen && selectionBar != nullptr) {
            SetQuad(*selectionBar, kButtonDepth, {60, 30 + kRowHeight * k, 370, 54 + kRowHeight * k}, {0, 0, 256, 256});
            selectionBar->SetTexture(nullptr);
            selectionBar->visible = 1;
        }
        // Coordinates are relative to the surface, whose corner is at (50, 20). The first row's
        // 36, 13 is therefore 86, 33 on the screen, right of the icon and inside the selection
        // bar.
        listSurface->DrawText(title, {36, 13 + kRowHeight * k, 320, 34 + kRowHeight * k}, 1, kBodyColour, 0, true);
    }
}

void CObjectivesScreen::DrawDescription() {
    // The text and places are rebuilt only when the chosen row changes, so calls for an unchanged
    // row cost nothing.
    if (rows.chosen == shownRow)
        return;
    shownRow = rows.chosen;
    description->Clear();
    descriptionText.clear();
    // The old places go before the range check, so an empty quest list also clears them from the
    // map.
    RemoveQuestPlaces();
    if (rows.chosen < 0 || rows.chosen >= static_cast<int32_t>(quests.size()))
        return;
    const std::string& quest = quests[static_cast<size_t>(rows.chosen)];
    g_lastChosenQuest = quest;
    if (CTextManager* texts = GetResources().GetTexts())
        descriptionText = objectives::QuestDescription(*texts, shownZone, quest, GetQuestDatabase().FindQuest(quest),
                                                       [this](const std::string& name) { return PartyValue(name); });
    description->SetText(descriptionText);
    if (GetMapList().FindZone(shownZone) != nullptr)
        LoadQuestPlaces(quest);
}

void CObjectivesScreen::RemoveQuestPlaces() {
    for (CI3DFigure* marker : placeMarkers)
        RemoveFigure(marker);
    placeMarkers.clear();
    // Places are added last, behind the exits, so cutting back to this count removes them and
    // leaves the exits' hot spots in position.
    const size_t keep = kFixedHotSpots + exits.size();
    while (GetHotSpotCount() > keep)
        RemoveHotSpot(static_cast<int32_t>(GetHotSpotCount()) - 1);
    questPlaces.clear();
}

void CObjectivesScreen::LoadQuestPlaces(const std::string& quest) {
    if (IsNetworkGame()) {
        // A network game takes the places from the quest's record, a flat list of x and y in turn;
        // a last number without a partner is ignored, so 10, 20, 30 gives one place. Other games
        // read them from the texts.
        if (const CQuestRecord* definition = GetQuestDatabase().FindQuest(quest))
            for (size_t i = 0; i + 1 < definition->places.size(); i += 2)
                if (std::isfinite(definition->places[i]) && std::isfinite(definition->places[i + 1]))
                    questPlaces.push_back({definition->places[i], definition->places[i + 1]});
    } else if (CTextManager* texts = GetResources().GetTexts()) {
        questPlaces = objectives::QuestPlaces(*texts, quest);
    }
    CTexture* cross = GetTextures().size() > 1 ? GetTextures()[1] : nullptr;
    for (const objectives::SPlace& place : questPlaces) {
        const auto [mapX, mapY] = MapPosition(place.x, place.y);
        const float x = std::clamp(mapX, -kPlaceLimit, kPlaceLimit);
        const float y = std::clamp(mapY, -kPlaceLimit, kPlaceLimit);
        if (CI3DFigure* marker = AddFigure(nullptr)) {
            marker->SetQuad(kMarkerDepth, kBase, x - 10.0f, y - 10.0f, x + 10.0f, y + 10.0f, kPlacePicture.left,
                            kPlacePicture.top, kPlacePicture.right, kPlacePicture.bottom);
            marker->SetTexture(cross);
            // The alpha set here is only the start value; Update tints the marker again with the
            // pulsing one.
            Tint(*marker, 0xFF, 0xFF0000);
            placeMarkers.push_back(marker);
        }
        // The hot spot serves the tooltip alone: its index lies past the exits, where
        // OnLButtonDown does nothing.
        CHotSpot& spot = AddHotSpot();
        spot.SetRect(Unit(x) - 10, Unit(y) - 10, Unit(x) + 10, Unit(y) + 10);
        spot.SetTooltip(kTipPlace, 1, 0);
    }
}

void CObjectivesScreen::DrawZoneText() {
    // Clearing comes before the check for texts, so an earlier zone's text does not stay when
    // there are none.
    zoneSurface->Clear();
    CTextManager* texts = GetResources().GetTexts();
    if (texts == nullptr)
        return;
    const objectives::SZoneText text = objectives::ZoneText(*texts, shownZone);
    zoneSurface->DrawText(text.title, {0, 5, 340, 25}, 1, kTitleColour, platform::textformat::kCenter, true);
    zoneSurface->DrawText(text.body, {10, 25, 330, 140}, 1, kBodyColour,
                          platform::textformat::kCenter | platform::textformat::kWordBreak, true);
}

// ---- Frame and input ----

void CObjectivesScreen::OnClose() {
    if (alphaSaved)
        if (CVisualizator3D* display = interfaceRoot->GetDisplay(); display != nullptr && display->HasDevice())
            display->GetDevice()->Device().SetRenderState(platform::RS_ALPHAREF, savedAlphaReference);
    // The marker lists hold plain pointers to the figures, so they are emptied along with them and
    // a later Update finds nothing to tint.
    exitMarkers.clear();
    placeMarkers.clear();
    RemoveAllFigures();
    RemoveAllSurfaces();
    RemoveAllHotSpots();
    // The null surface also acts as a sign that the screen is down: Update and both input handlers
    // test listSurface before working.
    listSurface = zoneSurface = nullptr;
}

void CObjectivesScreen::Update() {
    CInterfaceScreen::Update();
    int32_t position = 0;
    if (scrollBar != nullptr && scrollBar->GetPosition(position) && listSurface != nullptr) {
        // The bar leads for the scroll position, while the chosen row stays as it is and may
        // scroll out of sight.
        rows.top = position;
        DrawList();
    }
    pulseTime += static_cast<float>(FrameTime());
    // The first alpha swings between about 51 and 204 in some 2.5 seconds, the second between
    // about 51 and 255 in half that time. The faster, stronger one goes to the chosen exit and the
    // quest places.
    const uint32_t a1 = AlphaOf((0.3 * std::cos(2.5 * pulseTime) + 0.5) * 255.0);
    const uint32_t a2 = AlphaOf((0.4 * std::cos(5.0 * pulseTime) + 0.6) * 255.0);
    for (size_t i = 0; i < exitMarkers.size(); ++i) {
        if (static_cast<int32_t>(i) == chosenExit)
            Tint(*exitMarkers[i], a2, 0xFFFFFF);
        else
            Tint(*exitMarkers[i], a1, 0xC8C8C8);
    }
    for (CI3DFigure* marker : placeMarkers)
        Tint(*marker, a2, 0xFF0000);
}

void CObjectivesScreen::CloseNow() {
    // Set before the call, so that code still running on this screen can see it is closing.
    // CloseTopScreen names no screen, so this one has to be on top.
    closing = true;
    interfaceRoot->CloseTopScreen(0);
}

void CObjectivesScreen::Close(const char* sound) {
    interfaceRoot->PlayInterfaceSound(sound, false);
    CloseNow();
}

void CObjectivesScreen::Ok() {
    if (!travelMode) {
        Close(kOkSound);
        return;
    }
    interfaceRoot->PlayInterfaceSound(kOkSound, false);
    // With no exit chosen the sound plays but the screen stays open.
    if (chosenExit < 0 || chosenExit >= static_cast<int32_t>(exits.size()))
        return;
    // The zone change that follows replaces the screens.
    const SExit& exit = exits[static_cast<size_t>(chosenExit)];
    CWorldAccess::AdvanceGameTime(exit.hours);
    // The stored index is passed, not chosenExit, which counts only the exits listed here.
    CWorldAccess::GoToZone(shownZone, exit.index);
}

void CObjectivesScreen::MoveChosenRow(int32_t delta) {
    interfaceRoot->PlayInterfaceSound(kSelectSound, false);
    rows = objectives::MoveRow(rows, delta, static_cast<int32_t>(quests.size()));
    // As in ShowZone, the bar has to follow at once, or the next Update would scroll the list
    // back.
    scrollBar->SetPosition(rows.top);
    DrawList();
    DrawDescription();
}

void CObjectivesScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    // The base class has handled the click by now, so the state is checked after it and not
    // before.
    if (closing || listSurface == nullptr)
        return;
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0)
        return;
    if (spot == kHotSpotOk) {
        // A hidden OK button keeps its hot spot, so its visibility has to be tested here.
        if (okButton == nullptr || okButton->visible != 0)
            Ok();
    } else if (spot == kHotSpotCancel) {
        if (travelMode)
            Close(kCancelSound);
    } else if (spot == kHotSpotPreviousZone || spot == kHotSpotNextZone) {
        if (!islandMode || zones.size() < 2)
            return;
        const auto count = static_cast<int32_t>(zones.size());
        // Stepping back adds count - 1 so the remainder is never negative: with three zones, index
        // 0 goes to (0 + 2) % 3 = 2.
        zoneIndex = (zoneIndex + (spot == kHotSpotNextZone ? 1 : count - 1)) % count;
        shownZone = zones[static_cast<size_t>(zoneIndex)];
        ShowZone();
    } else if (spot < kFixedHotSpots) {
        const int32_t row = rows.top + (spot - kHotSpotFirstRow);
        // Rows below the last quest have hot spots too; clicks on them are ignored without a
        // sound.
        if (row < 0 || row >= static_cast<int32_t>(quests.size()))
            return;
        interfaceRoot->PlayInterfaceSound(kSelectSound, false);
        rows.chosen = row;
        DrawList();
        DrawDescription();
    } else if (const size_t k = static_cast<size_t>(spot - kFixedHotSpots); k < exits.size()) {
        // An exit can be chosen only when travelling and only if reachable; a click on another one
        // just plays the cancel sound.
        if (travelMode && exits[k].reachable) {
            interfaceRoot->PlayInterfaceSound(kEnterSound, false);
            ChooseExit(static_cast<int32_t>(k));
        } else {
            interfaceRoot->PlayInterfaceSound(kCancelSound, false);
        }
    }
}

void CObjectivesScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (closing || listSurface == nullptr)
        return;
    switch (virtualKey) {
    case kKeyEnter:
        Ok();
        break;
    case kKeyEscape:
        // Outside travel mode there is nothing to cancel, so Escape sounds like OK.
        Close(travelMode ? kCancelSound : kOkSound);
        break;
    case kKeyPageUp:
        MoveChosenRow(-objectives::kVisibleRows);
        break;
    case kKeyPageDown:
        MoveChosenRow(objectives::kVisibleRows);
        break;
    case kKeyUp:
        MoveChosenRow(-1);
        break;
    case kKeyDown:
        MoveChosenRow(1);
        break;
    default:
        // The key bound to "obj" closes the screen too, but not when travelling or when the base
        // class has already used the key. The mask keeps the table index within 0 to 511.
        if (handled == 0 && !travelMode &&
            GetKeyBindings().scanCodes[static_cast<size_t>(keyData & kScanMask)] ==
                CKeyBindings::FindActionByName("obj")) {
            Close(kCloseKeySound);
            handled = 1;
        }
        // Returning here skips the last line, so a key this screen does not use is not marked as
        // handled.
        return;
    }
    handled = 1;
}
