#pragma once

// CBaseScreen: the screen of a settlement zone (screen 3). The world is drawn
// as on the battle screen, but the party does not fight: the player walks the
// leader (the party's first member) about with the mouse, points at
// townsfolk to read their names, clicks one to open the topics that person
// has for the party, and a chosen topic plays a scripted briefing: the
// leader and one or two townsfolk step together, the camera frames whoever
// speaks, each phrase is shown in the briefing box and spoken, and at the end
// the rewards are listed. Closing the briefing tells the server it is
// complete. Townsfolk with something to say are highlighted; a "constr"
// topic opens the camp; walking into the zone's first exit leaves the zone.
//
// Topics and briefings come from the player's named values "b.<person>.<topic>"
// at 1.0 (SettlementTopics.h); scripts from the text entries "briefing
// <topic>" (BriefingScript.h), read whole when a briefing starts. What the
// server must know (highlights, camera placements, completion) goes through
// the player-0 link of the server world; in a client without a server world
// those messages are not sent and its own client units are read instead.
// Walks go to the server as the own link's move requests.
//
// Modes: 0 free, 1 topic list open, 2 actors walking to their places,
// 3 briefing playing, 4 briefing finished and waiting to be closed.
//
// The briefing operations are in SettlementScreen_Briefing.cpp. Main thread
// only; the interface root owns it, the screen base owns its controls.

#include "screens/BriefingScript.h"
#include "ui/InterfaceScreen.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CI3DFigure;
class CNamedValues;
class CPlayerServer;
class CPlayerStatusPanel;
class CScrollBar;
class CTexture;
class CUnitServer;
class ScrollText;
struct SZoneRecord;

class CBaseScreen : public CInterfaceScreen {
public:
    enum EMode : int32_t { kModeFree = 0, kModeTopics = 1, kModeWalking = 2, kModePlaying = 3, kModeFinished = 4 };
    enum EActorMoveState : int32_t { kMoveDone = 0, kMoveWalking = 1, kMoveTurning = 2 };
    // Settlement events of the player-0 link.
    enum ESettlementEvent : uint8_t { kEventSelect = 0, kEventMark = 1, kEventUnmark = 2, kEventClearSelection = 3 };

    // Rows of the topic list, and where they lie.
    static constexpr int32_t kTopicRows = 5;
    static constexpr int32_t kTopicRowHeight = 24;
    // The topic box and the briefing box.
    static constexpr SRect kTopicBox{200, 430, 600, 570};
    static constexpr SRect kBriefingBox{155, 416, 645, 580};
    // Result codes of the boxes it opens and of the screens over it.
    static constexpr int32_t kGameOverCode = 0x20000;
    // Seconds after which an actor that has not reached its place is put there.
    static constexpr float kActorMoveLimit = 30.0f;
    // How close (squared, on the ground) an actor must come to its place and facing.
    static constexpr float kArrivedSquared = 0.01f;
    // The gap between the leader and partner 1, beyond partner 1's reach.
    static constexpr float kSceneGap = 2.5f;
    // Sunk actors stand this far below the ground while a shot would show them.
    static constexpr float kSunkHeight = -100.0f;
    static constexpr const char* kClickSound = "buttons\\base\\click1.wav";
    static constexpr const char* kQuickSaveSlot = "saveq";
    static constexpr const char* kDefaultTheme = "ruvev";

    struct SPlace {
        CVector3 point{};
        CVector3 facing{0.0f, 1.0f, 0.0f};
    };
    struct SActorMove {
        CVector3 target{};
        CVector3 direction{};
        int32_t state = kMoveWalking;
        int32_t unitKey = -1;
        float elapsed = 0.0f;
        bool wait = false;
    };
    struct SShownActor {
        int32_t unitKey = -1;
        std::string name;
    };
    struct SQuestPicture {
        std::string name;
        CI3DFigure* picture = nullptr;
        CI3DFigure* backing = nullptr;
        CI3DFigure* frame = nullptr;
        CTexture* texture = nullptr;
    };

    explicit CBaseScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CBaseScreen() override;

    // ---- Window operations ----
    int Draw(CVisualizator3D& renderer) override;
    void Update() override;

    // ---- Input ----
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnMouseMove(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    // ---- Screen operations ----
    void OnActivate() override;
    void OnClose() override;
    void OnChildClosed(int32_t resultCode) override;
    void OnPartyUnitAdded(CUnit* unit) override;
    void OnPartyUnitRemoved(CUnit* unit) override;
    void OnGameOver(int32_t source) override;
    void OnBriefing(const char* name) override;
    // A requested automatic save is dropped while this screen is on top.
    bool TryAutosave() override { return true; }
    void OnPlayerStatusChanged(int32_t value) override;
    void SetPlayerPickMode(int32_t newMode) override { pickMode = newMode; }
    int32_t GetPlayerPickMode() const { return pickMode; }
    // The settlement keeps nothing in saved games but an empty state.
    void BeforeSave() override;

    // ---- Topics ----
    // Lists the person's topics and opens the list (mode 1); nothing without topics.
    void OpenTopics(CUnit* unit);
    void BuildTopics(int32_t unitKey);
    void DrawTopics();
    // The first line of the topic's script entry; empty without one.
    std::string GetTopicTitle(const std::string& topic);
    void LoadSpeakerNames();

    // ---- Briefings (SettlementScreen_Briefing.cpp) ----
    // Acts on the chosen topic: "goodbye" and "constr" topics return to mode
    // 0, a briefing places its actors (at once with `instant`) and starts.
    void SelectTopic(bool instant, bool recordPlaces);
    void StartBriefing();
    // Without skip: on to the next phrase, shown and spoken. With skip: one
    // phrase into the transcript without sound (repeated while in mode 3).
    void StepBriefing(bool skip);
    void EndBriefing();
    void ShowActor(const std::string& name, int32_t slot);
    void HideActor(const std::string& name, bool skip, bool run);
    void MoveActorTo(int32_t unitKey, const CVector3& point, const CVector3& direction, bool wait, bool instant,
                     bool run);
    // An actor's key, or -1 for the middle of the scene.
    void PlaceCamera(int32_t actorKey, float angle, float distance, float height);
    void SetCameraShot(int32_t number);
    void PlayActorGesture(int32_t unitKey, bool talking);

    // ---- State for the input handlers, the status panel and tests ----
    int32_t GetMode() const { return mode; }
    const std::vector<std::string>& GetTopics() const { return topics; }
    const std::string& GetChosenTopic() const { return chosenTopic; }
    void SetChosenTopic(const std::string& topic) { chosenTopic = topic; }
    int32_t GetHighlightedTopic() const { return highlightedTopic; }
    int32_t GetFirstVisibleTopic() const { return firstVisibleTopic; }
    CUnit* GetLeader() const;
    int32_t GetLeaderKey() const { return leaderKey; }
    int32_t GetPartner1Key() const { return partner1Key; }
    int32_t GetPartner2Key() const { return partner2Key; }
    const SPlace& GetScenePlace(size_t index) const { return scenePlaces[index]; }
    const std::vector<SActorMove>& GetActorMoves() const { return actorMoves; }
    const std::vector<SShownActor>& GetShownActors() const { return shownActors; }
    const std::vector<SQuestPicture>& GetQuestPictures() const { return questPictures; }
    const std::string& GetTranscript() const { return transcript; }
    float GetPhraseTimer() const { return phraseTimer; }
    int32_t GetPhraseSound() const { return phraseSound; }
    bool IsArrivalBriefing() const { return arrivalBriefing != 0; }
    const std::vector<int32_t>& GetPartyKeys() const { return partyKeys; }
    const std::map<int32_t, std::string>& GetSpeakerNames() const { return speakerNames; }
    ScrollText* GetTextView() const { return textView; }
    CScrollBar* GetTopicScrollBar() const { return topicScrollBar; }
    CPlayerStatusPanel* GetStatusPanel() const { return statusPanel; }
    bool IsZoneRestricted() const { return restricted != 0; }

protected:
    // ---- Seams to the worlds (tests replace them) ----
    virtual CUnit* UnitAtPoint(int32_t x, int32_t y);
    virtual CVector3 GroundPoint(int32_t x, int32_t y);
    // The exit under a ground point, -1 for none.
    virtual int32_t ExitAt(const CVector3& point);
    virtual std::string ExitZoneName(int32_t exit);
    virtual bool LeaderInExit(int32_t exit);
    virtual void UseExit(int32_t exit);
    virtual void CopyPlayerValues(std::string_view prefix, CNamedValues& out);
    virtual float PlayerValue(std::string_view name);
    virtual bool NetworkGame() const;
    virtual std::string PartyZoneName();
    virtual void PushEscapeMenu();
    virtual void SaveToSlot(const std::string& slot);
    virtual void LoadFromSlot(const std::string& slot);
    // Frame time for the timers.
    virtual float FrameSeconds();
    // The player-0 link of the server world, null without one.
    virtual CPlayerServer* ServerLink();
    // The camp stage is set and the party leaves for the camp.
    virtual void OpenCamp(int32_t stage);
    // Whether the campaign holds a camp stage of that number.
    virtual bool HasCampStage(int32_t stage);
    // Hands the completed briefing's value name to the server.
    virtual void CompleteBriefing(const std::string& valueName);
    // The camera placement the server sends back to this client.
    virtual void SendCameraPlacement(const CVector3& eye, const CVector3& target, uint8_t fixed);
    // The party's member keys in the party's order.
    virtual std::vector<int32_t> PartyMemberKeys();

    // The server half of the unit under the key, null without a server world.
    CUnitServer* ServerUnit(int32_t unitKey) const;
    CUnit* ClientUnit(int32_t unitKey) const;
    // The unit as the server simulates it, else the client's.
    CUnit* SceneUnit(int32_t unitKey) const;
    // Idle on the server: standing or resting with nothing pending.
    bool IsIdle(CUnit* unit) const;
    // Not disabled, not dead, one of the world's units.
    bool IsPickable(CUnit* unit) const;
    void SendEvent(uint8_t code, int32_t unitKey);

private:
    void BuildLayout();
    void HideAll();
    void HoverUnit(CUnit* unit, int32_t x, int32_t y);
    void HoverGround(int32_t x, int32_t y);
    void OrderLeaderWalk(int32_t x, int32_t y, bool run);
    void ChooseTopicRow(int32_t row);
    int32_t TopicRowAt(int32_t x, int32_t y) const;
    void UpdateHighlights();
    void CheckLeaving();
    void OpenQuestLog(int32_t virtualKey);
    void TimePhrase();
    bool ExitIsOpen(int32_t exit);
    // Briefing helpers (SettlementScreen_Briefing.cpp).
    void UpdateActorMoves();
    void ListRewards(bool skip);
    void AppendLine(const std::string& line, bool skip);
    void FinishSkippedBriefing();
    void FrameSpeaker(const SBriefingStep& step);
    void StageGestures(const SBriefingStep& step);
    void ResetActor(int32_t unitKey);
    void RemoveQuestPicture(size_t index);
    void RemoveAllQuestPictures();
    bool PlaceOf(int32_t unitKey, SPlace& place) const;
    // The height the client shows the unit at (its ground), else the server's.
    float ShownHeight(int32_t unitKey) const;
    float PrototypeReach(int32_t unitKey) const;
    float PrototypeEyeHeight(int32_t unitKey) const;
    void PutUnitAt(int32_t unitKey, const CVector3& point, const CVector3& direction);
    // A unit sunk out of the view for a shot, and back on the ground where it stood.
    void Sink(int32_t unitKey);
    void Raise(int32_t unitKey);
    void RaiseAll();
    bool IsShown(int32_t unitKey) const;
    // The client's look of a unit: its mouth moving or shut, its weapon shown or hidden.
    void SetLips(int32_t unitKey, bool moving);
    void SetWeaponShown(int32_t unitKey, bool shown);
    int32_t ShownActorNamed(const std::string& word) const;

    int32_t exitIndex = 0;
    uint8_t leaveEnabled = 0;
    int32_t mode = kModeFree;
    std::vector<std::string> topics;
    std::string chosenTopic;
    int32_t highlightedTopic = -1;
    uint8_t arrivalBriefing = 0;
    std::vector<int32_t> partyKeys;
    int32_t leaderKey = -1;
    int32_t partner1Key = -1;
    int32_t partner2Key = -1;
    // Leader, partner 1, partner 2.
    SPlace scenePlaces[3];
    CVector3 savedCameraEye{};
    CVector3 savedCameraTarget{};
    // Partner 2's and partner 1's places before the briefing.
    SPlace homePlaces[2];
    std::vector<SActorMove> actorMoves;
    uint8_t firstPhrase = 0;
    std::string transcript;
    float phraseTimer = 0.0f;
    int32_t phraseSound = -1;
    int32_t speakingKey = -1;
    // The running briefing's script and how far it has been read.
    std::optional<SBriefingScript> script;
    size_t scriptCursor = 0;
    // Units sunk for the current phrase's shot, with the height each stood
    // at; put back at the next phrase.
    std::map<int32_t, float> sunkHeights;
    ScrollText* textView = nullptr;
    CScrollBar* topicScrollBar = nullptr;
    int32_t firstVisibleTopic = 0;
    std::map<int32_t, std::string> speakerNames;
    std::vector<SQuestPicture> questPictures;
    CPlayerStatusPanel* statusPanel = nullptr;
    std::vector<SShownActor> shownActors;
    int32_t pickMode = 0;
    uint8_t restricted = 0;
    bool hasZoneEntry = false;
    bool built = false;
};
