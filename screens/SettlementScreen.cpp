/*
 * Runs the screen on which the party's leader walks a zone, talks to units through a list of
 * topics and takes part in briefings, until the leader stands in an open exit. The member mode
 * steers it: free walking, choosing a topic, waiting for actors to walk, a briefing playing or
 * finished. Update hides the boxes and controls and shows again what the mode needs; Draw then
 * draws the world and repeats the mouse move before the interface. Input goes first to pick mode,
 * then to the base class, then by mode. OnActivate must run before these, since it builds what
 * they use.
 */
#include "screens/SettlementScreen.h"

#include "audio/MusicSystem.h"
#include "audio/SoundManager.h"
#include "client/Camera.h"
#include "client/PlayerClient.h"
#include "client/WorldClient.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "net/MemoryStream.h"
#include "render/DisplayLock.h"
#include "render/Visualizator3D.h"
#include "rules/UnitCommand.h"
#include "rules/UnitServer.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBoxScreen.h"
#include "screens/ObjectivesScreen.h"
#include "screens/PlayerStatusPanel.h"
#include "screens/SaveLoadScreen.h"
#include "screens/SaveSlots.h"
#include "screens/SettlementTopics.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/PlayerServer.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "server/session/Game.h"
#include "ui/CameraInputHandler.h"
#include "ui/CursorManager.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"
#include "ui/NullInputHandler.h"
#include "ui/ScrollBar.h"
#include "ui/ScrollText.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <strings.h>

namespace {

constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeySpace = 32;
constexpr int32_t kScanCodeMask = 0x1FF;

// Bound actions the free mode answers.
constexpr uint8_t kActionObjectives = 4;
constexpr uint8_t kActionCameraTrack = 11;
constexpr uint8_t kActionQuickSave = 53;
constexpr uint8_t kActionQuickLoad = 54;

// The screen's figures: the topic box's backing and frame, the briefing box's.
constexpr size_t kTopicBacking = 0;
constexpr size_t kTopicFrame = 1;
constexpr size_t kBriefingBacking = 2;
// Figures from here to the end of the list are shown together during a briefing, so the briefing
// frame at 3 needs no name of its own, and figures added after the layout appear with them.
constexpr size_t kFirstBriefingFigure = 2;
constexpr size_t kTopicSurface = 0;
constexpr size_t kNameSurface = 1;

constexpr uint32_t kSurfaceFlags = 5;
constexpr uint32_t kFrameTexture = 3;
constexpr const char* kFrameTextureName = "saveload";
constexpr uint32_t kTopicBackColour = 0x80000000u;
constexpr uint32_t kBriefingBackColour = 0xA0000000u;
constexpr float kBoxDepth = 20.0f;
constexpr float kTopicFrameDepth = 10.0f;
constexpr float kBorder = 5.0f;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBodyColour = 0xA7D7E4;
constexpr int32_t kFontBody = 1;
constexpr uint32_t kCentreFormat = 1;
// Where the name label stands against the pointer.
constexpr int32_t kLabelLeft = 125;
constexpr int32_t kLabelUp = 20;

// A unit held by a script walks nowhere the player says.
constexpr uint32_t kScriptHeldFlag = 0x800000;

// Answers an empty string when there is no text manager or the entry does not open. CloseText runs
// only after a successful OpenText, so the two stay paired.
std::string FirstLineOf(CTextManager* texts, const std::string& entry) {
    std::string line;
    if (texts != nullptr && texts->OpenText(entry)) {
        texts->ReadLine(line, false);
        texts->CloseText();
    }
    return line;
}

std::string TextOf(CTextManager* texts, const std::string& who) {
    std::string text;
    if (texts != nullptr && texts->GetString(who, text))
        return text;
    return {};
}

void ClearDepth(CVisualizator3D& renderer) {
    CDXDirect3DDevice* device = renderer.GetDevice();
    if (device == nullptr)
        return;
    uint32_t flags = platform::kClearZBuffer;
    // In a DirectDraw depth format the place of the red mask holds the stencil bit depth, so both
    // tests together mean that stencil bits exist. Asking Direct3D to clear a stencil the buffer
    // lacks makes the clear fail.
    if ((device->zBufferFormat.flags & SPixelFormat::kStencilBuffer) != 0 && device->zBufferFormat.redMask != 0)
        flags |= platform::kClearStencil;
    std::lock_guard<std::recursive_mutex> lock(GetDisplayLock());
    device->GetDevice().Clear(flags, 0, 1.0f, 0);
}

void SelectCursor(ECursorId id) {
    GetCursorManager().SelectCursor(static_cast<int32_t>(id));
}

} // namespace

CBaseScreen::CBaseScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CBaseScreen::~CBaseScreen() = default;

// ---- Seams ----

CUnit* CBaseScreen::UnitAtPoint(int32_t x, int32_t y) {
    return GetResources().GetUnitNearPoint(x, y);
}

CVector3 CBaseScreen::GroundPoint(int32_t x, int32_t y) {
    return GetResources().ScreenToWorld(static_cast<float>(x), static_cast<float>(y));
}

int32_t CBaseScreen::ExitAt(const CVector3& point) {
    int32_t exit = -1;
    if (!GetResources().FindZoneExitAt(point, &exit))
        return -1;
    return exit;
}

std::string CBaseScreen::ExitZoneName(int32_t exit) {
    return CWorldAccess::GetExitZoneName(exit);
}

bool CBaseScreen::LeaderInExit(int32_t exit) {
    CParty* party = CWorldAccess::GetParty();
    if (party == nullptr || party->members.empty())
        return false;
    std::vector<const CPartyMember*> inExit;
    // The span holds just the first party member, so other members standing in the exit do not
    // count. The empty check above has to come first, since a span of one over an empty vector
    // would reach past its end.
    return GetResources().GetUnitsInZoneExit(std::span(party->members.data(), 1), exit, inExit);
}

void CBaseScreen::UseExit(int32_t exit) {
    CWorldAccess::UseZoneExit(exit);
}

void CBaseScreen::CopyPlayerValues(std::string_view prefix, CNamedValues& out) {
    CWorldAccess::CopyPlayerValues(prefix, out);
}

float CBaseScreen::PlayerValue(std::string_view name) {
    return CWorldAccess::GetPlayerValue(name);
}

bool CBaseScreen::NetworkGame() const {
    return GetGame().IsNetworkGame();
}

std::string CBaseScreen::PartyZoneName() {
    return CWorldAccess::GetPartyZone();
}

void CBaseScreen::PushEscapeMenu() {
    interfaceRoot->PushScreen(std::make_unique<CEscMenuScreen>(*interfaceRoot, GetResources()), true, true);
}

void CBaseScreen::SaveToSlot(const std::string& slot) {
    SaveGameToSlot(*interfaceRoot, slot, false);
}

void CBaseScreen::LoadFromSlot(const std::string& slot) {
    LoadGameFromSlot(*interfaceRoot, slot);
}

float CBaseScreen::FrameSeconds() {
    return static_cast<float>(GetVisualizator().GetFrameTime()) / 1000.0f;
}

// Null when the server world has no player 0; SendEvent and SendCameraPlacement then send nothing.
CPlayerServer* CBaseScreen::ServerLink() {
    CPlayer* player = GetWorldServer().GetPlayer(0);
    return player != nullptr ? player->GetServerEnd() : nullptr;
}

// The stage is set before the zone is left, so it already stands when LeaveZone is called for the
// camp.
void CBaseScreen::OpenCamp(int32_t stage) {
    CWorldAccess::SetConstructorStage(stage);
    CWorldAccess::LeaveZone(static_cast<int32_t>(EScreenId::Camp));
}

bool CBaseScreen::HasCampStage(int32_t stage) {
    return GetCampaignProfile().FindPlayerRecord(stage) != nullptr;
}

void CBaseScreen::CompleteBriefing(const std::string& valueName) {
    GetWorldServer().OnBriefingComplete(0, valueName);
}

void CBaseScreen::SendCameraPlacement(const CVector3& eye, const CVector3& target, uint8_t fixed) {
    if (CPlayerServer* link = ServerLink())
        link->SendCameraPlacement(eye, target, fixed);
}

std::vector<int32_t> CBaseScreen::PartyMemberKeys() {
    std::vector<int32_t> keys;
    if (const CParty* party = CWorldAccess::GetParty())
        for (const CPartyMember& member : party->members)
            keys.push_back(member.unitKey);
    return keys;
}

// ---- Units ----

CUnitServer* CBaseScreen::ServerUnit(int32_t unitKey) const {
    // A key below 0 means no unit, as leaderKey does once its unit is removed, so callers may pass
    // leaderKey unchecked and get null.
    if (unitKey < 0)
        return nullptr;
    CUnit* unit = ToUnit(GetWorldServer().GetUnitById(unitKey));
    return unit != nullptr ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

CUnit* CBaseScreen::ClientUnit(int32_t unitKey) const {
    return unitKey < 0 ? nullptr : ToUnit(GetResources().GetUnitById(unitKey));
}

// Prefers the unit of the server world and falls back to the client world's, so the answer may
// belong to either. ServerUnit and ClientUnit each look in just one.
CUnit* CBaseScreen::SceneUnit(int32_t unitKey) const {
    if (unitKey < 0)
        return nullptr;
    if (CUnit* unit = ToUnit(GetWorldServer().GetUnitById(unitKey)))
        return unit;
    return ClientUnit(unitKey);
}

CUnit* CBaseScreen::GetLeader() const {
    return ClientUnit(leaderKey);
}

// Without a server half the orders cannot be read, and being alive is enough. With one, both the
// current action and the pending command must be still, so a unit that stands but has already been
// told to do something else is not idle.
bool CBaseScreen::IsIdle(CUnit* unit) const {
    if (unit == nullptr)
        return false;
    const CUnitServer* half = ServerUnit(unit->GetKey());
    if (half == nullptr)
        return unit->IsDead() == 0;
    // Standing (nothing to do, or stopped) or resting, with nothing else asked of it.
    const auto still = [](int32_t type) {
        return type == CommandNone || type == CommandStop || type == CommandRest;
    };
    return still(half->currentAction.type) && still(half->pendingCommand.type);
}

bool CBaseScreen::IsPickable(CUnit* unit) const {
    return unit != nullptr && unit->IsDead() == 0;
}

void CBaseScreen::SendEvent(uint8_t code, int32_t unitKey) {
    if (CPlayerServer* link = ServerLink())
        link->SendSettlementEvent(code, unitKey);
}

// ---- Activation ----

void CBaseScreen::BuildLayout() {
    AddTexture(kFrameTextureName, kFrameTexture);
    const auto box = [this](const SRect& at, uint32_t colour) {
        CI3DFigure* figure = AddFigure(nullptr);
        if (figure != nullptr) {
            figure->SetQuad(kBoxDepth, 100.0f, static_cast<float>(at.left), static_cast<float>(at.top),
                            static_cast<float>(at.right), static_cast<float>(at.bottom), 0.0f, 0.0f, 256.0f, 256.0f);
            figure->SetUntextured(colour);
        }
    };
    // The frame reaches 5 beyond the box on each side, the same as kBorder: a box from 100 to 200
    // gets a frame from 95 to 205.
    const auto frame = [this](const SRect& at, float depth) {
        if (CI3DFigure* figure = AddFigure(nullptr))
            figure->SetFrame(depth, 100.0f, static_cast<float>(at.left - 5), static_cast<float>(at.top - 5),
                             static_cast<float>(at.right + 5), static_cast<float>(at.bottom + 5), kBorder, 2.0f,
                             254.0f, 180.0f, 249.0f);
    };
    // The order of these calls gives the indices the constants count on: figures 0 to 3 are box,
    // frame, box, frame, and the topic surface comes before the name surface. Anything added in
    // between shifts the later indices.
    box(kTopicBox, kTopicBackColour);
    frame(kTopicBox, kTopicFrameDepth);
    box(kBriefingBox, kBriefingBackColour);
    frame(kBriefingBox, kBoxDepth);
    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, kTopicBox.left, kTopicBox.top, kTopicBox.right,
                                             kTopicBox.bottom, kSurfaceFlags, true));
    AddSurface(std::make_unique<CI3DSurface>(*interfaceRoot, 0, 0, 250, 30, kSurfaceFlags, true));
    topicScrollBar = &MakeControl<CScrollBar>(*interfaceRoot, 584, 440, 594, 560, 3.0f, 0, 1.0f, GetResources());
    textView = &MakeControl<ScrollText>(*interfaceRoot, "", 165, 426, 635, 570, 10.0f, GetResources());
    built = true;
}

void CBaseScreen::HideAll() {
    for (CI3DFigure* figure : GetFigures())
        figure->visible = 0;
    // Hidden every frame and shown again as the mode needs: the surfaces keep
    // their device memory and pixels meanwhile.
    for (size_t i = 0; i < GetSurfaceCount(); ++i)
        GetSurface(i)->SetActive(false, false);
    if (topicScrollBar != nullptr)
        topicScrollBar->Show(false, false);
    if (textView != nullptr)
        textView->Show(false, false);
}

// Brings the screen back to free mode in the party's present zone. It can run again on the same
// object: the layout is built once, while speaker names, input handlers and party keys are made
// anew. A zone missing from the map list is allowed; it gets the default music, no restriction and
// no starting camera point.
void CBaseScreen::OnActivate() {
    pickMode = 0;
    CMemoryStream& state = GetGame().GetScreenState();
    if (state.GetLength() > 0)
        state.Clear();

    const SZoneRecord* zone = GetMapList().FindZone(PartyZoneName());
    hasZoneEntry = zone != nullptr;
    LoadSpeakerNames();
    if (!built)
        BuildLayout();
    HideAll();

    exitIndex = 0;
    leaveEnabled = 1;
    mode = kModeFree;
    // The party starts empty: OnPartyUnitAdded fills partyKeys and sets the leader. Until then a
    // click on the ground orders nothing and CheckLeaving returns at once.
    leaderKey = -1;
    partyKeys.clear();

    if (CMusicSystem* music = GetResources().GetMusic())
        music->PlayBriefing(zone != nullptr ? zone->island : std::string(kDefaultTheme));
    restricted = zone != nullptr ? zone->restricted : 0;
    CWorldAccess::StartAmbientSounds();
    CWorldAccess::SetWeather(0, 0.0f);

    ClearInputHandlers();
    AddInputHandler(std::make_unique<CNullInputHandler>(interfaceRoot));
    AddInputHandler(std::make_unique<CCameraInputHandler>(interfaceRoot));

    CCamera& camera = GetCamera();
    camera.SetFixed(false);
    // The zone's camera point is used only with at least three values, the first three finite. Two
    // give the ground position and the third goes to SetTargetPoint beside it: 10, 20, 35 becomes
    // the point (10, 20, 0) with 35 as the second argument.
    if (zone != nullptr && zone->cameraPoint.size() >= 3 &&
        std::all_of(zone->cameraPoint.begin(), zone->cameraPoint.begin() + 3, [](float v) { return std::isfinite(v); }))
        camera.SetTargetPoint({zone->cameraPoint[0], zone->cameraPoint[1], 0.0f}, zone->cameraPoint[2]);
    camera.flags |= CCamera::BriefingLimits;
    camera.SetCarrierId(-1);

    arrivalBriefing = 0;
    phraseSound = -1;
    speakingKey = -1;
    // The panel is made once, and only in a network game. Its two callbacks read and clear
    // pickMode, so the panel can end the mode in which it alone gets the mouse.
    if (NetworkGame() && statusPanel == nullptr) {
        statusPanel = &MakeControl<CPlayerStatusPanel>(*interfaceRoot, GetResources());
        statusPanel->SetPickMode([this] { return pickMode; }, [this] { pickMode = 0; });
        OnPlayerStatusChanged(1);
    }
}

// Takes back what OnActivate began: the input handlers, the ambient sounds, the free camera and
// its briefing limits.
void CBaseScreen::OnClose() {
    Reset();
    ClearInputHandlers();
    CWorldAccess::StopSounds(false);
    CWorldAccess::StopAmbientSounds();
    CCamera& camera = GetCamera();
    camera.SetFixed(true);
    camera.flags &= ~(static_cast<uint32_t>(CCamera::ScrollCircle) | static_cast<uint32_t>(CCamera::BriefingLimits));
    RemoveAllQuestPictures();
}

void CBaseScreen::LoadSpeakerNames() {
    speakerNames.clear();
    CTextManager* texts = GetResources().GetTexts();
    if (texts == nullptr)
        return;
    constexpr std::string_view kPrefix = "pers ";
    std::vector<std::string> entries;
    texts->ListEntries(entries, "pers *");
    // An entry "pers guard" files its first line, as plain text, under the id of "guard".
    // HoverUnit looks names up by unit key, so a label appears only for a unit whose key is such
    // an id. An entry with nothing after the prefix is passed over.
    for (const std::string& entry : entries)
        if (entry.size() > kPrefix.size())
            speakerNames[NameToId(std::string_view(entry).substr(kPrefix.size()))] =
                ScrollText::PlainText(FirstLineOf(texts, entry));
}

void CBaseScreen::BeforeSave() {
    // OnActivate clears this stream without reading it, so the zero brings no state of the screen
    // back.
    GetGame().GetScreenState().WriteInt32(0);
}

// ---- Party ----

void CBaseScreen::OnPartyUnitAdded(CUnit* unit) {
    if (unit == nullptr)
        return;
    const int32_t who = unit->GetKey();
    // A unit reported twice is kept once, and the second report does not start the arrival
    // briefing again.
    if (std::find(partyKeys.begin(), partyKeys.end(), who) != partyKeys.end())
        return;
    const std::vector<int32_t> members = PartyMemberKeys();
    const auto orderOf = [&members](int32_t unitKey) -> size_t {
        return static_cast<size_t>(std::find(members.begin(), members.end(), unitKey) - members.begin());
    };
    const size_t order = orderOf(who);
    auto at = partyKeys.begin();
    // Keeps partyKeys in party order whatever order the units arrive in. With members 7, 3, 9 and
    // keys 7, 9 present, unit 3 has order 1: the loop passes 7 (order 0), stops at 9 (order 2) and
    // inserts between them. A key that is no member gets the order members.size() and goes last.
    while (at != partyKeys.end() && orderOf(*at) <= order)
        ++at;
    partyKeys.insert(at, who);

    const bool first = !members.empty() && members.front() == who;
    if (!first)
        return;
    // Only the first party member gets this far. The leader is set before the arrival topic is
    // selected, so a briefing that starts here already finds its leader.
    leaderKey = who;
    GetResources().SelectObject(unit);
    GetCamera().SetCarrier(unit);

    CNamedValues values;
    CopyPlayerValues("b." + PartyZoneName(), values);
    if (const auto topic = settlement::FindArrivalTopic(values, PartyZoneName())) {
        chosenTopic = *topic;
        arrivalBriefing = 1;
        SelectTopic(true, true);
    }
}

void CBaseScreen::OnPartyUnitRemoved(CUnit* unit) {
    if (unit == nullptr)
        return;
    // With -1 GetLeader answers null. No other member takes over; the lead returns when the first
    // party member is added again.
    if (unit->GetKey() == leaderKey)
        leaderKey = -1;
    std::erase(partyKeys, unit->GetKey());
}

// ---- Screen operations ----

void CBaseScreen::OnChildClosed(int32_t resultCode) {
    // The message box of OnGameOver was given kGameOverCode and comes back with it joined to the
    // button pressed: OK opens the save and load screen, Cancel closes the screens and the
    // sessions and disconnects.
    switch (resultCode) {
    case 0x10001:
        UseExit(exitIndex);
        break;
    case kGameOverCode | kResultOk:
        interfaceRoot->PushScreen(std::make_unique<CSaveLoadScreen>(*interfaceRoot, false, false, GetResources()),
                                  true, true);
        break;
    case kGameOverCode | kResultCancel:
    case 0x90001:
    case 0x100001:
        interfaceRoot->RequestCloseAll();
        GetGame().CloseSessions();
        GetGame().Disconnect();
        break;
    default:
        break;
    }
    if (NetworkGame())
        OnPlayerStatusChanged(1);
}

void CBaseScreen::OnGameOver(int32_t /*source*/) {
    interfaceRoot->PlayInterfaceSound("buttons\\gameover.wav", false);
    interfaceRoot->PushScreen(std::make_unique<CMessageBoxScreen>(
                                  *interfaceRoot, "game_over", "game_over_msg", kGameOverCode,
                                  CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                  CMessageBoxScreen::kCentred, GetResources()),
                              true, true);
}

void CBaseScreen::OnBriefing(const char* name) {
    if (name == nullptr)
        return;
    chosenTopic = name;
    SelectTopic(true, true);
}

void CBaseScreen::OnPlayerStatusChanged(int32_t value) {
    if (statusPanel != nullptr && value != 0 && NetworkGame())
        statusPanel->Refresh();
}

// ---- Drawing and update ----

int CBaseScreen::Draw(CVisualizator3D& renderer) {
    CWorldAccess::DrawWorld();
    const CInterface3D::SPoint mouse = interfaceRoot->GetMousePosition();
    // The mouse move is repeated for each drawn frame because units and the camera move under a
    // resting pointer, and because Update hides the name label, which HoverUnit has to show again.
    OnMouseMove(0, mouse.x, mouse.y);
    ClearDepth(renderer);
    return CInterfaceScreen::Draw(renderer);
}

void CBaseScreen::Update() {
    CInterfaceScreen::Update();
    HideAll();
    UpdateActorMoves();
    const auto& shownFigures = GetFigures();
    switch (mode) {
    case kModeTopics: {
        GetSurface(kTopicSurface)->SetActive(true, true);
        shownFigures[kTopicBacking]->visible = 1;
        shownFigures[kTopicFrame]->visible = 1;
        topicScrollBar->Show(true, true);
        int32_t position = 0;
        if (topicScrollBar->GetPosition(position) && position != firstVisibleTopic) {
            firstVisibleTopic = position;
            DrawTopics();
        }
        break;
    }
    case kModeWalking: {
        // Actors whose move does not ask to be waited for do not hold the briefing back. The mode
        // is set before StartBriefing is called, so a mode chosen in that call stays in force.
        const bool waiting = std::any_of(actorMoves.begin(), actorMoves.end(),
                                         [](const SActorMove& move) { return move.wait; });
        if (!waiting) {
            mode = kModePlaying;
            StartBriefing();
        }
        return;
    }
    case kModePlaying:
    case kModeFinished:
        for (size_t i = kFirstBriefingFigure; i < shownFigures.size(); ++i)
            shownFigures[i]->visible = 1;
        textView->Show(true, true);
        TimePhrase();
        return;
    default:
        break;
    }
    // Not reached while actors walk or a briefing plays or stands finished, so the leader does not
    // leave through an exit in the middle of one.
    UpdateHighlights();
    CheckLeaving();
}

void CBaseScreen::UpdateHighlights() {
    CNamedValues values;
    CopyPlayerValues("b.", values);
    const std::vector<int32_t> persons = settlement::PersonsToHighlight(values);
    for (CUnit* unit : GetResources().GetNamedUnits()) {
        const int32_t who = unit->GetKey();
        if (!IsNameId(who))
            continue;
        // binary_search needs the persons in ascending order, so PersonsToHighlight has to deliver
        // them sorted. Unmarked units are told as well, which takes a mark away once the values no
        // longer ask for it.
        const bool mark = std::binary_search(persons.begin(), persons.end(), who);
        SendEvent(mark ? kEventMark : kEventUnmark, who);
    }
}

void CBaseScreen::CheckLeaving() {
    if (leaveEnabled != 1 || partyKeys.empty() || !ExitIsOpen(exitIndex))
        return;
    if (!LeaderInExit(exitIndex))
        return;
    // leaveEnabled drops to 0 before UseExit, so the exit is used once although the leader may
    // still stand in it on later frames. OnActivate sets it to 1 again.
    interfaceRoot->SetScreenPresent(false);
    leaveEnabled = 0;
    UseExit(exitIndex);
}

// An exit without a zone name, or with "none" in any case, counts as closed. Otherwise the zone's
// value decides, and exactly 1 closes it: for a zone named mill the value read is "z.mill".
bool CBaseScreen::ExitIsOpen(int32_t exit) {
    const std::string zone = ExitZoneName(exit);
    if (zone.empty() || strcasecmp(zone.c_str(), "none") == 0)
        return false;
    return PlayerValue("z." + zone) != 1.0f;
}

void CBaseScreen::TimePhrase() {
    const float elapsed = FrameSeconds();
    CSoundManager& sounds = GetResources().GetSounds();
    const bool sounding = phraseSound >= 0 && sounds.IsSoundPlaying(phraseSound);
    // A phrase with a sound lasts as long as the sound; one without runs on phraseTimer, which
    // counts down only in that case. With 0.05 s left and frames of 0.03 s, the first frame leaves
    // 0.02 and the second -0.01, which ends the phrase.
    const bool phraseOver = phraseSound >= 0 ? !sounding : (phraseTimer -= elapsed) < 0.0f;
    if (!phraseOver)
        return;
    if (mode == kModePlaying) {
        // The old sound is forgotten before the step, so that a sound set during StepBriefing is
        // not overwritten.
        phraseSound = -1;
        StepBriefing(false);
    } else if (mode == kModeFinished && speakingKey >= 0) {
        // The last phrase is over: the speaker's mouth stops.
        phraseSound = -1;
        SetLips(speakingKey, false);
        speakingKey = -1;
    }
}

// ---- Topics ----

void CBaseScreen::BuildTopics(int32_t unitKey) {
    // Replaces the list that DrawTopics and ChooseTopicRow read. HoverUnit calls this too, but it
    // runs in free mode only, so the list on display is not swapped under the player.
    CNamedValues values;
    CopyPlayerValues("b.", values);
    topics = settlement::BuildTopics(values, unitKey);
}

void CBaseScreen::OpenTopics(CUnit* unit) {
    if (unit == nullptr)
        return;
    BuildTopics(unit->GetKey());
    if (topics.empty()) {
        partner1Key = -1;
        return;
    }
    // The leader's order is cancelled when the talk opens, unless the zone is restricted or a
    // script holds the unit, whose order must then stand.
    if (restricted == 0)
        if (CUnitServer* leader = ServerUnit(leaderKey))
            if ((leader->unit->flags & kScriptHeldFlag) == 0)
                leader->ai.CancelOrder();
    // The old hot spots go first so that the new ones are numbered from 0, because TopicRowAt
    // takes a spot's index as its row on the page.
    RemoveAllHotSpots();
    for (int32_t k = 0; k < kTopicRows; ++k)
        AddHotSpot().SetRect(210, 440 + kTopicRowHeight * k, 570, 464 + kTopicRowHeight * k);
    topics.emplace_back(settlement::kGoodbye);
    // Counted after the goodbye line is added, so that line can be scrolled to as well: with two
    // topics more than fit, goodbye included, the range is 2 and the last page ends on goodbye.
    const int32_t count = static_cast<int32_t>(topics.size());
    topicScrollBar->SetRange(count <= kTopicRows ? 0 : count - kTopicRows);
    topicScrollBar->SetPosition(0);
    int32_t ignored = 0;
    topicScrollBar->GetPosition(ignored);
    firstVisibleTopic = 0;
    highlightedTopic = -1;
    DrawTopics();
    mode = kModeTopics;
}

std::string CBaseScreen::GetTopicTitle(const std::string& topic) {
    return FirstLineOf(GetResources().GetTexts(), settlement::TopicEntryName(topic));
}

void CBaseScreen::DrawTopics() {
    CI3DSurface* surface = GetSurface(kTopicSurface);
    // Drawn into while active: an inactive surface keeps no new pixels.
    surface->SetActive(true, true);
    surface->Clear();
    const std::string prefix = TextOf(GetResources().GetTexts(), "topic_prefix");
    for (int32_t k = 0; k < kTopicRows; ++k) {
        const int32_t index = firstVisibleTopic + k;
        if (index < 0 || index >= static_cast<int32_t>(topics.size()))
            break;
        const std::string title = GetTopicTitle(topics[static_cast<size_t>(index)]);
        const std::string row = prefix.empty() ? title : prefix + " " + title;
        surface->DrawText(row, {15, 12 + kTopicRowHeight * k, 380, 34 + kTopicRowHeight * k}, kFontBody,
                          index == highlightedTopic ? kWhite : kBodyColour, 0, true);
    }
}

int32_t CBaseScreen::TopicRowAt(int32_t x, int32_t y) const {
    const int32_t spot = HotSpotAt(x, y);
    if (spot < 0 || spot >= kTopicRows)
        return -1;
    // Each row of the page has a hot spot even when the list is shorter, so a spot below the last
    // topic answers -1. With the list scrolled down by 3, spot 1 means topics[4].
    const int32_t index = firstVisibleTopic + spot;
    return index < static_cast<int32_t>(topics.size()) ? index : -1;
}

void CBaseScreen::ChooseTopicRow(int32_t index) {
    // The index comes from TopicRowAt, which has already held it against the size of the list, so
    // only its -1 needs a test here.
    if (index < 0)
        return;
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    chosenTopic = topics[static_cast<size_t>(index)];
    RemoveAllHotSpots();
    SelectTopic(false, true);
}

// ---- Input ----

void CBaseScreen::HoverGround(int32_t x, int32_t y) {
    const CVector3 ground = GroundPoint(x, y);
    // The pointer's own exit is the one whose lock is tested.
    const int32_t exit = ExitAt(ground);
    if (exit >= 0 && ExitIsOpen(exit))
        SelectCursor(ECursorId::Move);
}

// Works under the same conditions as the click in OnLButtonDown: the unit is idle and, in a
// network game, not the player's own leader. The talk cursor needs at least one topic, but the
// name label also shows for a unit with nothing to say.
void CBaseScreen::HoverUnit(CUnit* unit, int32_t x, int32_t y) {
    if (NetworkGame() && unit->GetKey() == leaderKey)
        return;
    if (!IsIdle(unit))
        return;
    BuildTopics(unit->GetKey());
    if (!topics.empty())
        SelectCursor(ECursorId::Talk);
    const auto name = speakerNames.find(unit->GetKey());
    if (name == speakerNames.end())
        return;
    CI3DSurface* label = GetSurface(kNameSurface);
    label->SetActive(true, true);
    // The label surface is 250 wide, so moving it 125 to the left centres it on the pointer: x 400
    // puts it from 275 to 525.
    label->MoveTo(x - kLabelLeft, y - kLabelUp);
    label->Clear();
    label->DrawText(name->second, {}, kFontBody, kBodyColour, kCentreFormat, true);
}

void CBaseScreen::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    // In pick mode the status panel alone gets the mouse; neither the other controls nor the world
    // see it until the panel or Esc ends the mode.
    if (pickMode != 0) {
        SelectCursor(ECursorId::Cancel);
        if (statusPanel != nullptr)
            statusPanel->OnMouseMove(keys, x, y);
        return;
    }
    SelectCursor(ECursorId::Default);
    handled = 0;
    CInterfaceScreen::OnMouseMove(keys, x, y);
    switch (mode) {
    case kModeTopics: {
        const int32_t row = TopicRowAt(x, y);
        if (row != highlightedTopic) {
            highlightedTopic = row;
            DrawTopics();
        }
        return;
    }
    case kModePlaying:
        SelectCursor(ECursorId::Talk);
        return;
    case kModeFinished:
        SelectCursor(ECursorId::Default);
        return;
    default:
        break;
    }
    if (mode != kModeFree || interfaceRoot->IsRightButtonDown())
        return;
    CUnit* unit = UnitAtPoint(x, y);
    if (!IsPickable(unit))
        HoverGround(x, y);
    else
        HoverUnit(unit, x, y);
}

void CBaseScreen::OrderLeaderWalk(int32_t x, int32_t y, bool run) {
    if (restricted != 0)
        return;
    CUnit* leader = GetLeader();
    if (leader == nullptr)
        return;
    // The script flag is read from the server half. Without one the test is passed over, and the
    // order still goes out through the client link.
    if (CUnitServer* half = ServerUnit(leaderKey))
        if ((half->unit->flags & kScriptHeldFlag) != 0)
            return;
    CPlayerClient* link = GetResources().GetPlayerClient();
    if (link == nullptr)
        return;
    CUnit* const walkers[] = {leader};
    link->SendMoveOrder(walkers, GroundPoint(x, y), run ? 1 : 0);
}

void CBaseScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != 0) {
        if (statusPanel != nullptr)
            statusPanel->OnLButtonDown(keys, x, y);
        return;
    }
    // Cleared first, since a value left from an earlier event would look as if this click had been
    // taken. When it is set after the base class had its turn, the click goes no further and does
    // not reach the world behind.
    handled = 0;
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    if (handled != 0)
        return;
    switch (mode) {
    case kModeFree: {
        CUnit* unit = UnitAtPoint(x, y);
        if (!IsPickable(unit)) {
            OrderLeaderWalk(x, y, false);
        } else if (IsIdle(unit) && !(NetworkGame() && unit->GetKey() == leaderKey)) {
            interfaceRoot->PlayInterfaceSound(kClickSound, false);
            OpenTopics(unit);
        }
        return;
    }
    case kModeTopics:
        ChooseTopicRow(TopicRowAt(x, y));
        return;
    case kModePlaying:
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        StepBriefing(false);
        return;
    case kModeFinished:
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        EndBriefing();
        return;
    default:
        return;
    }
}

// Windows sends the second press of a double click as this message instead of a button down. Open
// ground in free mode turns it into a run order; the rest goes on to OnLButtonDown, so quick
// clicks through a briefing lose no press. A unit listed in actorMoves is left alone.
void CBaseScreen::OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != 0)
        return;
    if (mode == kModeFree) {
        CUnit* unit = UnitAtPoint(x, y);
        if (!IsPickable(unit)) {
            handled = 0;
            CInterfaceScreen::OnLButtonDblClk(keys, x, y);
            if (handled == 0)
                OrderLeaderWalk(x, y, true);
            return;
        }
        const int32_t who = unit->GetKey();
        if (std::any_of(actorMoves.begin(), actorMoves.end(),
                        [who](const SActorMove& move) { return move.unitKey == who; }))
            return;
    }
    OnLButtonDown(keys, x, y);
}

void CBaseScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    // Pick mode swallows the keys, marking them handled, so that nothing but Esc has an effect
    // until it ends.
    if (pickMode != 0) {
        if (virtualKey == kKeyEscape)
            pickMode = 0;
        handled = 1;
        return;
    }
    handled = 0;
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    if (handled != 0)
        return;
    const auto click = [this] { interfaceRoot->PlayInterfaceSound(kClickSound, false); };
    // Enter and Esc skip a playing briefing to its end and close a finished one.
    const auto skipOrClose = [this, &click] {
        if (mode == kModePlaying) {
            click();
            // Goes through the remaining phrases within one key press. The loop ends only when
            // StepBriefing takes the mode out of kModePlaying, so that function must get there in
            // the end.
            while (mode == kModePlaying)
                StepBriefing(true);
        } else if (mode == kModeFinished) {
            click();
            EndBriefing();
        }
    };
    switch (virtualKey) {
    case kKeyBackspace:
        // Outside a network game Backspace has no use of its own and goes on to the bound actions
        // below.
        if (!NetworkGame())
            break;
        interfaceRoot->ClearChatLines();
        handled = 1;
        return;
    case kKeyEnter:
        // In a network game Enter belongs to the chat, so there a briefing is skipped or closed
        // with Esc.
        if (NetworkGame())
            interfaceRoot->StartChatInput();
        else
            skipOrClose();
        handled = 1;
        return;
    case kKeyEscape:
        if (mode == kModeFree) {
            PushEscapeMenu();
        } else if (mode == kModeTopics) {
            // Leaves the list without choosing. The hot spots go too, as they would outlive the
            // rows they stand for.
            mode = kModeFree;
            RemoveAllHotSpots();
        } else if (mode == kModeWalking) {
            SelectTopic(true, false);
        } else {
            skipOrClose();
        }
        handled = 1;
        return;
    case kKeySpace:
        if (mode == kModePlaying) {
            click();
            StepBriefing(false);
        } else if (mode == kModeFinished) {
            click();
            EndBriefing();
        } else if (mode == kModeWalking) {
            SelectTopic(true, false);
        }
        handled = 1;
        return;
    default:
        break;
    }
    if (mode != kModeFree)
        return;
    // Bound actions count in free mode only, so there is no quick save in the middle of a talk.
    // The mask keeps the index between 0 and 511: key data 0x2010 looks up 0x10.
    const uint8_t action = GetKeyBindings().scanCodes[static_cast<size_t>(keyData & kScanCodeMask)];
    switch (action) {
    case kActionObjectives:
        OpenQuestLog(virtualKey);
        break;
    case kActionCameraTrack:
        if (CUnit* leader = GetLeader())
            GetCamera().SetCarrier(leader);
        break;
    case kActionQuickSave:
        SaveToSlot(kQuickSaveSlot);
        break;
    case kActionQuickLoad:
        LoadFromSlot(kQuickSaveSlot);
        break;
    default:
        // A key bound to none of these actions leaves handled at 0, unlike the cases above, which
        // go on to the line that sets it.
        return;
    }
    handled = 1;
}

void CBaseScreen::OpenQuestLog(int32_t /*virtualKey*/) {
    if (!hasZoneEntry)
        return;
    const std::string zone = PartyZoneName();
    CNamedValues values;
    CopyPlayerValues("q.", values);
    // The objectives open only when there is something to show: a value of exactly 1 under "q."
    // whose name splits and whose second part is the party's zone or, in a network game, a zone
    // the map list knows. The first match opens the screen and ends the search, so it is pushed
    // once however many match.
    for (const auto& [name, value] : values) {
        if (value != 1.0f)
            continue;
        const auto parts = settlement::SplitBriefingName(name);
        if (!parts)
            continue;
        const bool ours = NetworkGame() ? GetMapList().FindZone((*parts)[1]) != nullptr
                                        : strcasecmp((*parts)[1].c_str(), zone.c_str()) == 0;
        if (ours) {
            CObjectivesScreen::PushForPartyZone(*interfaceRoot, GetResources());
            return;
        }
    }
}
