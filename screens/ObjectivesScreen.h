#pragma once

// CObjectivesScreen: the quest log of one zone: the zone's quests with their
// states, the chosen quest's description with its rewards and
// sub-objectives, a map of the zone with its exits and the chosen quest's
// places, and the zone's own title and text (screens/ObjectivesTexts.h has
// the texts and states it reads).
//
// Three modes, chosen by Create:
//   mission: the party's zone; OK closes (the battle clock and the objectives key);
//   island:  every zone of the party's island with an active quest, with
//            arrows between them (the base screen); closes at once when none;
//   travel:  the destination of a journey with the exits the party can enter
//            by and their hours (the global map); OK travels, Cancel returns.
// Opening it over the battle screen:
//
//   auto screen = std::make_unique<CObjectivesScreen>(root);
//   screen->Create(CWorldAccess::GetPartyZone(), {}, false, false);
//   root.PushScreen(std::move(screen), true, true);
//
// Keys: Enter is OK, Esc closes, Page Up / Page Down / Up / Down move the
// chosen quest by 5 or 1, the objectives key closes outside travel mode. The
// last chosen quest lives for the run of the program and is chosen again the
// next time a list holds it. The screen always closes with result 0. Main
// thread only; the root owns and deletes it.

#include "screens/ObjectivesTexts.h"
#include "ui/InterfaceScreen.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CScrollBar;
class ScrollText;
struct SZoneRecord;

class CObjectivesScreen : public CInterfaceScreen {
public:
    static constexpr const char* kTexture = "saveload";
    static constexpr const char* kCrossTexture = "cross";
    static constexpr int32_t kTextureKind = 3;
    static constexpr const char* kOkSound = "buttons\\tutorial\\ok.wav";
    static constexpr const char* kCancelSound = "buttons\\messbox\\cancel.wav";
    static constexpr const char* kCloseKeySound = "buttons\\messbox\\ok.wav";
    static constexpr const char* kSelectSound = "buttons\\objectives\\select.wav";
    static constexpr const char* kEnterSound = "buttons\\objectives\\enter.wav";
    // Hot spots before the exits and the quest places.
    enum EHotSpot : int32_t {
        kHotSpotOk = 0,
        kHotSpotCancel = 1,
        kHotSpotPreviousZone = 2,
        kHotSpotNextZone = 3,
        kHotSpotFirstRow = 4,
        kFixedHotSpots = 9
    };
    // The zone map: a square of 300 units centred here.
    static constexpr float kMapCentreX = 580.0f;
    static constexpr float kMapCentreY = 190.0f;
    static constexpr float kMapSide = 300.0f;

    // A travel list entry: the exit index and the hours to reach it.
    using TravelList = std::vector<std::pair<int32_t, float>>;

    struct SExit {
        bool reachable = false;
        int32_t index = 0;
        float hours = 0.0f;
        float worldX = 0.0f;
        float worldY = 0.0f;
        float mapX = 0.0f;
        float mapY = 0.0f;
    };

    explicit CObjectivesScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CObjectivesScreen() override;

    // The zone shown (island mode: the zone whose island is shown), the
    // travel list (travel mode only) and the mode flags; before the push.
    void Create(std::string zoneName, TravelList travel, bool travelMode, bool islandMode);
    // The quest log of the party's zone pushed over the game, as the HUD's
    // clock and the objectives key open it.
    static void PushForPartyZone(CInterface3D& root, CWorldClient& world);

    void OnActivate() override;
    void OnClose() override;
    void Update() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;
    const char* GetTutorialSection() override;

    // The quest chosen last in this run of the program.
    static const std::string& GetLastChosenQuest();
    static void SetLastChosenQuest(std::string quest);

    const std::string& GetShownZone() const { return shownZone; }
    const std::vector<std::string>& GetZones() const { return zones; }
    int32_t GetZoneIndex() const { return zoneIndex; }
    const std::vector<std::string>& GetQuests() const { return quests; }
    int32_t GetChosenRow() const { return rows.chosen; }
    int32_t GetTopRow() const { return rows.top; }
    const std::vector<SExit>& GetExits() const { return exits; }
    int32_t GetChosenExit() const { return chosenExit; }
    const std::vector<objectives::SPlace>& GetQuestPlaces() const { return questPlaces; }
    CScrollBar* GetScrollBar() const { return scrollBar; }
    ScrollText* GetQuestText() const { return description; }
    // The marked-up text last set into the description.
    const std::string& GetDescriptionText() const { return descriptionText; }
    CI3DFigure* GetOkButton() const { return okButton; }
    CI3DFigure* GetSelectionBar() const { return selectionBar; }
    const std::array<CI3DFigure*, objectives::kVisibleRows>& GetRowIcons() const { return rowIcons; }
    const std::vector<CI3DFigure*>& GetExitMarkers() const { return exitMarkers; }
    const std::vector<CI3DFigure*>& GetPlaceMarkers() const { return placeMarkers; }
    // Where a world point of the shown zone lies on the map.
    std::pair<float, float> MapPosition(float x, float y) const;

    using FrameSeconds = std::function<double()>;
    void SetFrameSeconds(FrameSeconds source) { frameSeconds = std::move(source); }

private:
    void MakeLayout();
    void FindIslandZones();
    void ShowZone();
    void MakeExits(const SZoneRecord& zone);
    void ChooseExit(int32_t k);
    void DrawList();
    void DrawDescription();
    void LoadQuestPlaces(const std::string& quest);
    void RemoveQuestPlaces();
    void DrawZoneText();
    void Ok();
    // Asks the root to close the screen; input is ignored from then on.
    void CloseNow();
    void Close(const char* sound);
    void MoveChosenRow(int32_t delta);
    float PartyValue(const std::string& name) const;
    bool IsNetworkGame() const;
    double FrameTime() const;

    std::string startZone;
    TravelList travelList;
    bool travelMode = false;
    bool islandMode = false;
    std::vector<std::string> zones;
    int32_t zoneIndex = 0;
    std::string shownZone;
    std::vector<SExit> exits;
    int32_t chosenExit = -1;
    std::vector<std::string> quests;
    objectives::SRows rows;
    int32_t shownRow = -1;
    float exitScale = 1.0f;
    float pulseTime = 0.0f;
    std::vector<objectives::SPlace> questPlaces;
    uint32_t savedAlphaReference = 0;
    bool alphaSaved = false;
    float zoneWidth = 32.0f;
    float zoneHeight = 32.0f;
    std::string descriptionText;
    bool closing = false;

    CScrollBar* scrollBar = nullptr;
    ScrollText* description = nullptr;
    CI3DSurface* listSurface = nullptr;
    CI3DSurface* zoneSurface = nullptr;
    CI3DFigure* okButton = nullptr;
    CI3DFigure* cancelButton = nullptr;
    std::array<CI3DFigure*, 2> arrows{};
    CI3DFigure* selectionBar = nullptr;
    std::array<CI3DFigure*, objectives::kVisibleRows> rowIcons{};
    CI3DFigure* zoneMap = nullptr;
    size_t fixedFigures = 0;
    std::vector<CI3DFigure*> exitMarkers;
    std::vector<CI3DFigure*> placeMarkers;
    FrameSeconds frameSeconds;
};
