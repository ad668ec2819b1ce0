/*
 * Runs the in-game battle view: it draws the world and the HUD over it, keeps the list of party
 * units, and turns game events into messages, portraits and sounds. Activation first restores
 * saved state or prepares a fresh start, then builds textures, input handlers and controls; units
 * arrive afterwards through the party events or, in a network game, through a line-up check on
 * each update. Selection lives in a flag on the units, so the HUD is recomputed from that flag
 * whenever units or selection change. Questions are pushed as screens with a code, which comes
 * back through the child-closed handler. Leave state, selection, zoom and message log are written
 * to the game's screen state before a save and read back at the next activation.
 */
#include "screens/BattleScreen.h"

#include "app/LoopTiming.h"
#include "audio/AcksDatabase.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "net/MemoryStream.h"
#include "net/SessionClient.h"
#include "render/DisplayLock.h"
#include "render/TextureManager.h"
#include "render/Visualizator3D.h"
#include "screens/BattleClock.h"
#include "screens/BattleUnitInfo.h"
#include "screens/DepthClear.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBoxScreen.h"
#include "screens/MessagePanel.h"
#include "screens/MiniMap.h"
#include "screens/MoveModeDial.h"
#include "screens/ObjectivesScreen.h"
#include "screens/PortraitBar.h"
#include "screens/QuickItemBar.h"
#include "screens/SaveLoadScreen.h"
#include "screens/SaveSlots.h"
#include "screens/SkillBar.h"
#include "screens/SpellBar.h"
#include "screens/WeaponBar.h"
#include "server/session/Game.h"
#include "server/Party.h"
#include "server/WorldAccess.h"
#include "ui/CameraInputHandler.h"
#include "ui/CursorManager.h"
#include "ui/NullInputHandler.h"
#include "ui/ScrollText.h"
#include "rules/UnitDatabase.h"
#include "server/PartyMember.h"
#include "world/Object3DSpecific.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int32_t kBlankTextureSide = 256;
constexpr int32_t kHudTextureKind = 3;
// The message strip at the top of the screen.
constexpr int32_t kMessageLeft = 190;
constexpr int32_t kMessageTop = 25;
constexpr int32_t kMessageRight = 610;
constexpr int32_t kMessageBottom = 89;
constexpr float kMessageDepth = 3.0f;

// Colour codes of the message text: BEL 'C' and three colour bytes.
const std::string kQuestColour = "\aC\xEE\xE3\x31";
const std::string kSubObjectiveColour = "\aC\xFF\xB3\x31";
// Closes each quest message, so the text appended after it goes back to the body colour.
const std::string kBodyColour = "\aC\xE4\xD7\xA7";

// The trailing blank counts: ReadPersonNames cuts exactly this many characters from an entry to
// get the bare name.
constexpr const char* kPersonPrefix = "pers ";

// Quest sounds by quest sound value 1..3.
constexpr const char* kQuestSounds[] = {"buttons\\quest.wav", "buttons\\subcomplete.wav", "buttons\\complete.wav"};

// Yields one part more than there are dots: "a.b.c" gives three parts, "a..b" gives "a", "" and
// "b", and an empty name gives a single empty part. OnQuestEvent tells quests from sub-objectives
// by this count, so empty parts must not be dropped.
std::vector<std::string> SplitAtDots(const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

// The first line of a text entry; empty when there is none.
std::string FirstLineOf(CTextManager* texts, const std::string& entry) {
    std::string line;
    if (texts != nullptr && texts->OpenText(entry))
        texts->ReadLine(line, false);
    return line;
}

} // namespace

// ---- Life cycle ----

CBattleScreen::CBattleScreen(CInterface3D& root, CWorldClient& world) : CInterfaceScreen(root, world) {}

CBattleScreen::~CBattleScreen() = default;

// Can run again without OnClose in between. Per-visit state is reset each time, while textures and
// controls are made only if they do not exist yet.
void CBattleScreen::OnActivate() {
    pickMode = kPickNone;
    autosavePending = 0;
    exitIndex = -1;
    leavePending = 0;
    float minimapZoom = 1.0f;
    std::string messageText;
    reselectKeys.clear();

    // Must come after the resets above, since it may overwrite leavePending, exitIndex,
    // autosavePending and reselectKeys, and before CreateControls, which needs the zoom and the
    // message text. Without saved state the zoom stays 1 and the text empty.
    RestoreSavedState(minimapZoom, messageText);

    // Activated again without a close in between: the handlers and controls are made anew.
    ClearInputHandlers();
    AddInputHandler(std::make_unique<CNullInputHandler>(interfaceRoot));
    // The order is fixed: the getters find the item, spell and HUD textures by their positions 0,
    // 1 and 2. Adding one in front would give the controls the wrong pictures.
    if (GetTextures().empty()) {
        CreateTexture(kBlankTextureSide, kBlankTextureSide, CTextureManager::kKindBlank1555);
        CreateTexture(kBlankTextureSide, kBlankTextureSide, CTextureManager::kKindBlank1555);
        AddTexture(kHudTexture, kHudTextureKind);
    }
    // The weapon bar is the first control made, so a non-null pointer stands for the whole set.
    // RefreshHud relies on the same test.
    if (weaponBar == nullptr)
        CreateControls(minimapZoom, messageText);
    AddInputHandler(std::make_unique<CCameraInputHandler>(interfaceRoot));

    GetCamera().SetFixed(false);
    actionMode = kActionNone;
    actionSlot = -1;
    actionParameter = -1;
    CWorldAccess::SetWeather(0, 0.0f);
    CWorldAccess::StartAmbientSounds();
    // The list holds plain pointers and starts empty; OnPartyUnitAdded or CheckLineUp fills it
    // again.
    units.clear();
    buttonDown = 0;
    dragging = 0;
    aimFlags.fill(0);
    questSound = 0;
    ReadPersonNames();
    ownHeroKey = -1;
}

// Takes one of two routes. Saved state is applied and used up; without it, the first party member
// is marked for selection and an autosave is armed. A loaded game therefore does not autosave at
// once.
void CBattleScreen::RestoreSavedState(float& minimapZoom, std::string& messageText) {
    CMemoryStream& stream = GetGame().GetScreenState();
    if (stream.GetLength() > 0) {
        SSavedState state;
        // A damaged state keeps what it read before the fault.
        ReadSavedState(stream, stream.dataVersion, state);
        // The units may not be listed yet, so only their keys are kept. OnPartyUnitAdded selects
        // each one as it arrives and strikes its key off.
        reselectKeys = state.selectedKeys;
        minimapZoom = state.minimapZoom;
        CWorldAccess::SetServerPaused(state.serverPaused);
        messageText = state.messageText;
        leavePending = state.leavePending;
        exitIndex = state.exitIndex;
        // Used once: unless BeforeSave fills the stream again, the next activation takes the
        // fresh-start route below.
        stream.Clear();
        return;
    }
    CParty* party = CWorldAccess::GetParty();
    if (party != nullptr && !party->members.empty()) {
        reselectKeys.push_back(party->members.front().unitKey);
        autosavePending = 1;
    }
}

// Each control gets its textures before its Create call, and the saved interface values go in
// through Create. The references from MakeControl are kept as plain pointers for the other
// methods.
void CBattleScreen::CreateControls(float minimapZoom, const std::string& messageText) {
    CInterface3D& root = *interfaceRoot;
    const SInterfaceSavedState& saved = root.GetSavedState();
    CTexture* const items = GetItemTexture();
    CTexture* const spells = GetSpellTexture();
    CTexture* const hud = GetHudTexture();

    weaponBar = &MakeControl<CWeaponBar>(root, *this);
    weaponBar->AttachTexture(items);
    quickItemBar = &MakeControl<CQuickItemBar>(root, *this);
    quickItemBar->AttachTexture(items);
    spellBar = &MakeControl<CSpellBar>(root, *this);
    spellBar->AttachTexture(spells);
    skillBar = &MakeControl<CSkillBar>(root, *this);
    skillBar->AttachTexture(spells);
    portraitBar = &MakeControl<CPortraitBar>(root, *this);
    portraitBar->AttachTexture(hud);
    unitInfo = &MakeControl<CBattleUnitInfo>(root, *this);
    unitInfo->AttachTexture(hud);
    unitInfo->AttachTexture(spells);
    unitInfo->Create(saved.value1, saved.byte1 != 0);
    miniMap = &MakeControl<CMiniMap>(root, *this);
    miniMap->AttachTexture(hud);
    miniMap->Create(minimapZoom, saved.byte3 != 0);
    clock = &MakeControl<CBattleClock>(root, *this);
    clock->AttachTexture(hud);
    clock->Create(saved.value3);
    moveModeDial = &MakeControl<CMoveModeDial>(root, *this);
    moveModeDial->AttachTexture(hud);
    moveModeDial->Create();
    messageArea = &MakeControl<ScrollText>(root, "", kMessageLeft, kMessageTop, kMessageRight, kMessageBottom,
                                           kMessageDepth, GetResources());
    messagePanel = &MakeControl<CMessagePanel>(root, *this);
    messagePanel->AttachTexture(hud);
    messagePanel->Create(saved.value2, saved.byte2 != 0);
    // The panel keeps the full log even while it does not show it; the message area gets the text
    // only when the log is on display. AppendMessage follows the same rule.
    messagePanel->SetLogText(messageText);
    if (messagePanel->ShowsLog())
        messageArea->AppendText(messageText);
    messagePanel->RebuildLoot();
}

void CBattleScreen::ReadPersonNames() {
    CTextManager* texts = GetResources().GetTexts();
    if (texts == nullptr)
        return;
    std::vector<std::string> entries;
    texts->ListEntries(entries, "pers *");
    for (const std::string& entry : entries) {
        // An entry that is nothing but the prefix has no name to turn into a key.
        if (entry.size() <= std::strlen(kPersonPrefix))
            continue;
        // For "pers Anna" the five prefix characters are cut, "Anna" becomes the id, and the
        // entry's first line becomes the display name. GetUnitDisplayName looks it up by unit key.
        personNames[NameToId(std::string_view(entry).substr(std::strlen(kPersonPrefix)))] = FirstLineOf(texts, entry);
    }
}

void CBattleScreen::OnClose() {
    // A drag or a held key must not go on steering after the screen is gone.
    Reset();
    ClearInputHandlers();
    // The tick length is global, so double speed would otherwise outlast this screen.
    TickLength = kNormalTickLength;
    // Counterpart of the release in OnActivate: the camera is free only while this screen runs.
    GetCamera().SetFixed(true);
    GetCursorManager().HoldCursor(0);
    CWorldAccess::StopSounds(true);
    CWorldAccess::StopAmbientSounds();
    // Drops the unit pointers so that none is kept past the end of the screen.
    units.clear();
}

// Null while the texture has not been added, as with the two getters below.
CTexture* CBattleScreen::GetItemTexture() const {
    return GetTextures().size() > 0 ? GetTextures()[0] : nullptr;
}

CTexture* CBattleScreen::GetSpellTexture() const {
    return GetTextures().size() > 1 ? GetTextures()[1] : nullptr;
}

CTexture* CBattleScreen::GetHudTexture() const {
    return GetTextures().size() > 2 ? GetTextures()[2] : nullptr;
}

// ---- Drawing and update ----

int CBattleScreen::Draw(CVisualizator3D& renderer) {
    // The world goes first, then the selection frame over it, and the controls last.
    CWorldAccess::DrawWorld();
    if (dragging != 0)
        renderer.DrawRect(dragRect.left, dragRect.top, dragRect.right, dragRect.bottom, 64, 1);
    // Replays the current position each frame, so the mouse handling also runs when the mouse
    // rests while the world moves beneath it. No keys are passed.
    const CInterface3D::SPoint mouse = interfaceRoot->GetMousePosition();
    OnMouseMove(0, mouse.x, mouse.y);
    // The world has filled the depth buffer by now; without clearing it, near scenery could hide
    // the controls.
    ClearDepthForInterface(renderer);
    return CInterfaceScreen::Draw(renderer);
}

void CBattleScreen::Update() {
    // A unit can die while selected without a selection change to trigger RefreshHud, so this is
    // checked on each update. With several units selected the bars are already empty.
    if (CountSelected() == 1) {
        CUnit* only = GetFirstSelected();
        if (only != nullptr && only->IsDead() != 0) {
            weaponBar->Show(nullptr);
            quickItemBar->Show(nullptr);
            spellBar->Show(nullptr);
            // The dead follow no one: the bar offers nothing.
            skillBar->Show(nullptr, AnyLivingSelected());
            SetInfoUnit(only, false);
        }
    }
    // Done before the controls update, so that they work with the current unit list.
    if (NetworkGame())
        CheckLineUp();
    CInterfaceScreen::Update();
    interfaceRoot->ShowQueuedTutorial(false);
    if (leavePending != 0)
        CheckLeaveZone();
    if (dragging != 0)
        PreviewFrame();
    // Played once per update, so several quest events arriving together give one sound.
    PlayQuestSound();
}

// Takes a snapshot of the living players. With no session the list is empty, and with no own
// player the id stays -1, so no record is marked as own.
std::vector<CBattleScreen::SLineUpRecord> CBattleScreen::SessionLineUp() {
    std::vector<SLineUpRecord> records;
    const CSessionClient* session = GetSessionClient();
    if (session == nullptr)
        return records;
    const CSessionPlayer* ownPlayer = session->GetOwnPlayer();
    const int32_t own = ownPlayer != nullptr ? ownPlayer->sessionPlayerId : -1;
    for (const CRefPtr<CSessionPlayer>& player : session->GetPlayers())
        if (player && !player->IsDead())
            records.push_back({player->status, player->heroUnitKey, player->sessionPlayerId,
                               own >= 0 && player->sessionPlayerId == own});
    return records;
}

// Rebuilds the unit list of a network game when the set of present heroes or absent players
// differs from the last one seen. Tests or other callers can replace the session through
// lineUpSource.
void CBattleScreen::CheckLineUp() {
    std::vector<SLineUpRecord> records = lineUpSource ? lineUpSource() : SessionLineUp();
    std::vector<int32_t> heroes;
    std::vector<int32_t> absent;
    int32_t ownKey = -1;
    for (const SLineUpRecord& record : records) {
        // A player counts as present only with state 0 and a hero that exists as a unit here. A
        // hero that has not appeared yet leaves its player among the absent, and its later arrival
        // changes the lists and triggers the rebuild.
        const bool present = record.state == 0 && ToUnit(GetResources().GetUnitById(record.heroKey)) != nullptr;
        if (present)
            heroes.push_back(record.heroKey);
        else
            absent.push_back(record.playerId);
        if (record.own && present)
            ownKey = record.heroKey;
    }
    // Sorting makes the comparison independent of the order in which the session lists its
    // players.
    std::sort(heroes.begin(), heroes.end());
    std::sort(absent.begin(), absent.end());
    if (heroes == networkHeroKeys && absent == absentPlayers)
        return;
    units.clear();
    bool ownSelected = false;
    for (const int32_t heroKey : heroes) {
        CUnit* unit = ToUnit(GetResources().GetUnitById(heroKey));
        if (heroKey == ownKey) {
            // The own hero goes to the front, the others stay in key order: heroes 5, 7 and 9 with
            // own hero 7 give the list 7, 5, 9.
            units.insert(units.begin(), unit);
            GetResources().SelectObject(unit);
            ownSelected = true;
        } else {
            units.push_back(unit);
        }
    }
    portraitBar->Rebuild(ownSelected ? 1 : 0);
    // A change to -1, when the own hero is gone, is passed on to the camera as well.
    if (ownKey != ownHeroKey) {
        GetCamera().SetCarrierId(ownKey);
        RefreshHud();
    }
    networkHeroKeys = std::move(heroes);
    absentPlayers = std::move(absent);
    ownHeroKey = ownKey;
}

void CBattleScreen::CheckLeaveZone() {
    if (!PartyInExit(exitIndex))
        return;
    // Cleared before the question is pushed, or it would be asked again on each update while the
    // party stands in the exit. exitIndex stays, because OnChildClosed needs it for the answer.
    leavePending = 0;
    PushQuestion("leave_zone", "leave_zone_msg", kLeaveZoneCode);
}

// The lookup decides the result; the list of units it fills in is not needed here.
bool CBattleScreen::PartyInExit(int32_t exit) {
    CParty* party = CWorldAccess::GetParty();
    if (party == nullptr)
        return false;
    std::vector<const CPartyMember*> inExit;
    return GetResources().GetUnitsInZoneExit(party->members, exit, inExit);
}

// Shows which units the drag frame would take. The first pass removes the highlight from the
// unselected units, the second gives it to those inside the current rectangle, so a unit the frame
// has left loses it. Selected units are not touched.
void CBattleScreen::PreviewFrame() {
    std::vector<CMapObject*> inside;
    CollectInRect(dragRect, inside);
    for (CUnit* unit : units) {
        if ((unit->flags & kSelectedFlag) == 0 && (unit->flags & kHighlightFlag) != 0)
            SetFrameHighlight(unit, false);
    }
    for (CUnit* unit : units) {
        if ((unit->flags & (kSelectedFlag | kHighlightFlag)) != 0)
            continue;
        if (std::find(inside.begin(), inside.end(), unit) != inside.end())
            SetFrameHighlight(unit, true);
    }
}

// The flag and the look of the 3D companion must change together, since PreviewFrame decides by
// the flag alone. A unit without a companion just keeps the flag.
void CBattleScreen::SetFrameHighlight(CUnit* unit, bool on) {
    if (on)
        unit->flags |= kHighlightFlag;
    else
        unit->flags &= ~kHighlightFlag;
    if (CObject3DSpecific* companion = unit->GetSpecific3D())
        companion->SetHighlighted(on);
}

void CBattleScreen::PlayQuestSound() {
    // Values 1 to 3 pick table entries 0 to 2; anything else stays silent. The value is reset
    // either way, so a sound is not repeated.
    if (questSound >= 1 && questSound <= 3)
        interfaceRoot->PlayInterfaceSound(kQuestSounds[questSound - 1], false);
    questSound = 0;
}

// ---- The HUD ----

int32_t CBattleScreen::FindListUnit(const CUnit* unit) const {
    const auto found = std::find(units.begin(), units.end(), unit);
    return found == units.end() ? -1 : static_cast<int32_t>(found - units.begin());
}

bool CBattleScreen::IsListUnitSelected(size_t index) const {
    // An index past the end counts as not selected.
    return index < units.size() && (units[index]->flags & kSelectedFlag) != 0;
}

size_t CBattleScreen::CountSelected() const {
    return static_cast<size_t>(std::count_if(units.begin(), units.end(),
                                             [](const CUnit* unit) { return (unit->flags & kSelectedFlag) != 0; }));
}

bool CBattleScreen::AnyLivingSelected() const {
    return std::any_of(units.begin(), units.end(),
                       [](CUnit* unit) { return (unit->flags & kSelectedFlag) != 0 && unit->IsDead() == 0; });
}

// "First" means list order, not the order in which units were selected. The result can be a dead
// unit.
CUnit* CBattleScreen::GetFirstSelected() const {
    for (CUnit* unit : units)
        if ((unit->flags & kSelectedFlag) != 0)
            return unit;
    return nullptr;
}

std::vector<CUnit*> CBattleScreen::GetSelectedUnits() const {
    std::vector<CUnit*> selected;
    for (CUnit* unit : units)
        if ((unit->flags & kSelectedFlag) != 0)
            selected.push_back(unit);
    return selected;
}

void CBattleScreen::SetAction(int32_t mode, int32_t slot, int32_t parameter) {
    actionMode = mode;
    actionSlot = slot;
    actionParameter = parameter;
}

// The lowest set flag wins if several are set.
int32_t CBattleScreen::GetAimedBodyPart() const {
    for (int32_t i = 0; i < kAimCount; ++i)
        if (aimFlags[static_cast<size_t>(i)] != 0)
            return i;
    return kNoAimedPart;
}

void CBattleScreen::SetInfoUnit(CUnit* unit, bool hovered) {
    if (unitInfo == nullptr)
        return;
    const std::string name = unit != nullptr ? GetUnitDisplayName(unit) : std::string();
    if (hovered)
        unitInfo->SetHoveredUnit(unit, name);
    else
        unitInfo->SetCurrentUnit(unit, name);
}

// Brings the bars in line with the selection: they show contents only for exactly one living unit,
// and are emptied for none, several or a dead one. It also cancels a pending action, so call it
// only where losing that action is acceptable.
void CBattleScreen::RefreshHud() {
    if (weaponBar == nullptr)
        return;
    const size_t count = CountSelected();
    CUnit* first = GetFirstSelected();
    if (first != nullptr && first->IsDead() == 0 && count == 1) {
        weaponBar->Show(first);
        quickItemBar->Show(first);
        spellBar->Show(first);
        skillBar->Show(first, true);
    } else {
        weaponBar->Show(nullptr);
        quickItemBar->Show(nullptr);
        spellBar->Show(nullptr);
        // "follow" stays while one selected unit lives to follow.
        skillBar->Show(nullptr, AnyLivingSelected());
    }
    // With several units selected the info panel shows the first of them, and with none it gets
    // null. It is left alone when the unit is unchanged.
    if (unitInfo->GetCurrentUnit() != first)
        SetInfoUnit(first, false);
    CancelAction();
}

// The null checks let this run before the controls exist.
void CBattleScreen::CancelAction() {
    actionMode = kActionNone;
    actionSlot = -1;
    actionParameter = -1;
    if (quickItemBar != nullptr)
        for (int32_t slot = 0; slot < CQuickItemBar::kSlotCount; ++slot)
            quickItemBar->SetHighlight(slot, false);
    if (spellBar != nullptr)
        spellBar->ClearMarks();
    if (skillBar != nullptr)
        skillBar->ClearMarks();
}

// Tries three sources in turn: the unit's own name, the person name for its key, and the prototype
// name. The result is empty when none of them applies.
void CBattleScreen::GetUnitDisplayName(const CUnit* unit, std::string& name) const {
    name.clear();
    if (unit == nullptr)
        return;
    name = unit->GetName();
    if (!name.empty())
        return;
    // A key that is a name id belongs to a person, so the search ends here even if no name is
    // found; the prototype name is not used instead.
    if (IsNameId(unit->GetKey())) {
        const auto found = personNames.find(unit->GetKey());
        if (found != personNames.end())
            name = found->second;
        return;
    }
    const SUnitPrototype* prototype = unit->GetPrototype();
    if (prototype == nullptr)
        return;
    name = prototype->name;
    // Text entries use blanks where prototypes use underscores: "grey_wolf" is looked up as "unit
    // grey wolf". If that entry is missing or has no line, "grey wolf" itself is the name.
    std::replace(name.begin(), name.end(), '_', ' ');
    std::string line;
    CTextManager* texts = GetResources().GetTexts();
    if (texts != nullptr && texts->OpenText("unit " + name) && texts->ReadLine(line, false))
        name = line;
}

std::string CBattleScreen::GetUnitDisplayName(const CUnit* unit) const {
    std::string name;
    GetUnitDisplayName(unit, name);
    return name;
}

void CBattleScreen::AppendMessage(const std::string& text) {
    if (messagePanel == nullptr)
        return;
    messagePanel->AppendLogText(text);
    if (messagePanel->ShowsLog())
        messageArea->AppendText(text);
}

// ---- Screen operations ----

void CBattleScreen::OnChildClosed(int32_t resultCode) {
    // A message box answers with the code given to PushQuestion combined with the button's result
    // bits, so each case names both. Leaving the zone has no cancel case: refusing simply goes on
    // with the game.
    switch (resultCode) {
    case kLeaveZoneCode | kResultOk:
        CWorldAccess::UseZoneExit(exitIndex);
        break;
    case kGameOverCode | kResultOk:
        PushSaveLoadScreen();
        break;
    case kGameOverCode | kResultCancel:
    case 0x90001:
    case 0x100001:
        CloseGame();
        break;
    default:
        break;
    }
}

void CBattleScreen::CloseGame() {
    interfaceRoot->RequestCloseAll();
    GetGame().Disconnect();
}

void CBattleScreen::PushSaveLoadScreen() {
    // After a lost game: the load list, opened from the game rather than the menu.
    interfaceRoot->PushScreen(std::make_unique<CSaveLoadScreen>(*interfaceRoot, false, false, GetResources()), true,
                              true);
}

void CBattleScreen::PushEscapeMenu() {
    interfaceRoot->PushScreen(std::make_unique<CEscMenuScreen>(*interfaceRoot, GetResources()), true, true);
}

void CBattleScreen::PushObjectivesScreen() {
    CObjectivesScreen::PushForPartyZone(*interfaceRoot, GetResources());
}

void CBattleScreen::SaveToSlot(const std::string& slot) {
    // The automatic save draws the view first so that its preview shows the
    // zone rather than whatever the back buffer held.
    SaveGameToSlot(*interfaceRoot, slot, slot == kAutosaveSlot);
}

void CBattleScreen::LoadFromSlot(const std::string& slot) {
    LoadGameFromSlot(*interfaceRoot, slot);
}

void CBattleScreen::OnItemsPickedUp(std::span<CItem* const> items, int32_t money, int32_t flag) {
    for (CItem* item : items)
        messagePanel->AddItemLine(item, flag != 0);
    // The item and money lines go in before the loot is rebuilt, so that it includes them.
    messagePanel->AddMoneyLine(money);
    messagePanel->RebuildLoot();
    RefreshHud();
}

void CBattleScreen::ClearLogForNetworkGame() {
    messagePanel->SetLogText("");
    if (messagePanel->ShowsLog())
        messageArea->SetText("");
}

// Lists a unit that joined the party, keeps the list in party order and restores a saved
// selection. In a network game the list itself is left to CheckLineUp.
void CBattleScreen::OnPartyUnitAdded(CUnit* unit) {
    if (unit == nullptr)
        return;
    if (NetworkGame()) {
        ClearLogForNetworkGame();
    } else if (FindListUnit(unit) < 0) {
        // A unit reported twice is listed (and portrayed) once.
        bool selected = false;
        bool placed = false;
        // Counts the listed units that come before the new one in the party. With party A, B, C
        // and list A, C, adding B steps past A to position 1 and gives A, B, C. Members not listed
        // yet do not move the position.
        size_t position = 0;
        if (CParty* party = CWorldAccess::GetParty()) {
            for (const CPartyMember& member : party->members) {
                if (member.unitKey == unit->GetKey()) {
                    units.insert(units.begin() + static_cast<ptrdiff_t>(position), unit);
                    selected = member.selected != 0;
                    placed = true;
                    break;
                }
                if (position < units.size() && member.unitKey == units[position]->GetKey())
                    ++position;
            }
        }
        // A unit that is not found among the party members goes to the end.
        if (!placed)
            units.push_back(unit);
        // The portraits are rebuilt first, because SetSelectedLook below addresses them by list
        // index.
        portraitBar->Rebuild(0);
        if (selected) {
            GetResources().SelectObject(unit);
            portraitBar->SetSelectedLook(FindListUnit(unit), true);
        }
    }
    const auto reselect = std::find(reselectKeys.begin(), reselectKeys.end(), unit->GetKey());
    if (reselect != reselectKeys.end()) {
        // Each key is used once, so a unit that leaves and joins again later is not selected by
        // the old save.
        reselectKeys.erase(reselect);
        GetResources().SelectObject(unit);
        const int32_t index = FindListUnit(unit);
        // In a network game the unit may be selected before CheckLineUp has listed it; then there
        // is no portrait to mark.
        if (index >= 0)
            portraitBar->SetSelectedLook(index, true);
    }
    RefreshHud();
}

void CBattleScreen::OnPartyUnitRemoved(CUnit* unit) {
    // Here too the list of a network game changes only through CheckLineUp.
    if (NetworkGame()) {
        ClearLogForNetworkGame();
        return;
    }
    const auto found = std::find(units.begin(), units.end(), unit);
    if (found == units.end())
        return;
    units.erase(found);
    portraitBar->Rebuild(0);
    RefreshHud();
}

// The code must be one that OnChildClosed handles, since the answer comes back there.
void CBattleScreen::PushQuestion(const char* title, const char* message, int32_t code) {
    interfaceRoot->PushScreen(
        std::make_unique<CMessageBoxScreen>(*interfaceRoot, title, message, code,
                                            CMessageBoxScreen::kFlagOk | CMessageBoxScreen::kFlagCancel,
                                            CMessageBoxScreen::kCentred),
        true, true);
}

void CBattleScreen::OnGameOver(int32_t end) {
    CWorldAccess::StopSounds(true);
    CWorldAccess::StopAmbientSounds();
    // An end value of 0 is the lost game: OK leads to the load list and Cancel closes the game.
    if (end == 0) {
        interfaceRoot->PlayInterfaceSound("buttons\\gameover.wav", false);
        PushQuestion("game_over", "game_over_msg", kGameOverCode);
    } else {
        PushQuestion("end_of_game", "end_of_game_msg", kEndOfGameCode);
    }
}

// Plays a unit's spoken line, logs its text under the speaker's name and moves the speaker's
// portrait. The portrait part does not depend on the sound, so it also runs when no
// acknowledgement was found.
void CBattleScreen::OnSay(int32_t unitKey, int32_t sayKind, const char* name) {
    CUnit* unit = ToUnit(GetResources().GetObjectByKey(unitKey));
    if (unit == nullptr)
        return;
    const SAckEntry* ack = nullptr;
    if (sayKind == kSayKind || sayKind == kSayBlockKind)
        ack = GetAcksDatabase().PlayAckByName(unit, name != nullptr ? name : "", sayKind == kSayBlockKind);
    else
        ack = GetAcksDatabase().PlayAck(unit, sayKind);
    if (ack != nullptr) {
        std::string body;
        CTextManager* texts = GetResources().GetTexts();
        if (texts != nullptr && texts->OpenText("say " + ack->textKey) && texts->ReadBody(body, false)) {
            // Trailing line ends are removed because one is added below; otherwise blank lines
            // would appear in the log.
            while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
                body.pop_back();
            // Names come from peers in a network game: no control bytes may reach the marked-up text.
            AppendMessage(ScrollText::PlainText(GetUnitDisplayName(unit)) + ":\n");
            AppendMessage(body + "\n");
        }
    }
    for (size_t i = 0; i < units.size(); ++i) {
        if (units[i]->GetKey() != unitKey)
            continue;
        const auto index = static_cast<int32_t>(i);
        if (sayKind == 48)
            portraitBar->StartPortraitAnimation(index, CPortraitBar::kFaceChannel, 1, 0.0f);
        else if (sayKind >= 11 && sayKind <= 21)
            portraitBar->StartPortraitAnimation(index, CPortraitBar::kHeadChannel, 2, RandomNodDelay());
    }
}

// Three name parts mean a quest and four a sub-objective of one. The state chooses the wording and
// the sound: 2 is completed, 3 is failed, and other values are announced as newly received.
void CBattleScreen::OnQuestEvent(const char* questName, float state) {
    const std::vector<std::string> parts = SplitAtDots(questName != nullptr ? questName : "");
    CTextManager* texts = GetResources().GetTexts();
    const auto text = [texts](const char* textKey) {
        std::string value;
        if (texts != nullptr)
            texts->GetString(textKey, value);
        return value;
    };
    std::string message;
    if (parts.size() == 3) {
        std::string taken;
        if (state == 2.0f) {
            // Completing a whole quest asks for sound 3. The final max with the state's own 2
            // leaves it at 3, whereas a completed sub-objective ends with sound 2.
            questSound = std::max(questSound, 3);
            taken = text("combat_complete_quest");
        } else if (state == 3.0f) {
            taken = text("combat_failed_quest");
            // Failure is state 3, which would pick the completion sound below, so it is lowered to
            // 1 once the wording is chosen.
            state = 1.0f;
        } else {
            taken = text("combat_get_quest");
        }
        message = kQuestColour + " " + taken + " " + FirstLineOf(texts, "quest " + parts[2]);
    } else if (parts.size() == 4) {
        // Outside network games a sub-objective is not announced while its quest, named by the
        // first three parts, still has the value 0.
        if (!NetworkGame() && CWorldAccess::GetPartyValue(parts[0] + "." + parts[1] + "." + parts[2]) == 0.0f)
            return;
        std::string taken;
        if (state == 2.0f) {
            taken = text("combat_complete_subobj");
        } else if (state == 3.0f) {
            taken = text("combat_failed_subobj");
            state = 1.0f;
        } else {
            taken = text("combat_get_subobj");
        }
        message = kSubObjectiveColour + " " + taken + " " + SubObjectiveText(parts[2], parts[3]);
    }
    message += kBodyColour + "\n";
    AppendMessage(message);
    clock->SetNewObjective(true);
    // The highest value since the last update wins: a new quest (1) and a finished one (3) in the
    // same update play only sound 3.
    questSound = std::max(questSound, static_cast<int32_t>(std::lround(state)));
}

std::string CBattleScreen::SubObjectiveText(const std::string& quest, const std::string& subObjective) const {
    CTextManager* texts = GetResources().GetTexts();
    if (texts == nullptr || !texts->OpenText("quest " + quest))
        return {};
    const std::string wanted = "#subobj " + subObjective;
    std::string line;
    while (texts->ReadLine(line, false)) {
        if (line == wanted) {
            if (!texts->SkipLine())
                return {};
            std::string next;
            texts->ReadLine(next, false);
            return next;
        }
        if (!texts->SkipLine())
            break;
    }
    return {};
}

// Acts once per fresh start and returns true in either case. With autosave switched off, the
// camera is still placed and the tutorial still shown.
bool CBattleScreen::TryAutosave() {
    if (autosavePending != 0) {
        // The camera is moved before the save, because the automatic save draws the view for its
        // preview.
        if (!units.empty())
            GetCamera().SetCarrier(units.front());
        if (GetGameSettings().Autosave != 0)
            SaveToSlot(kAutosaveSlot);
        autosavePending = 0;
        interfaceRoot->ShowTutorial(false);
    }
    return true;
}

// Counterpart of RestoreSavedState. Only keys of selected units are stored, since unit pointers
// mean nothing after a load.
void CBattleScreen::BeforeSave() {
    SSavedState state;
    for (CUnit* unit : units)
        if ((unit->flags & kSelectedFlag) != 0)
            state.selectedKeys.push_back(unit->GetKey());
    // The controls may not exist yet; the fallbacks match the defaults in OnActivate.
    state.minimapZoom = miniMap != nullptr ? miniMap->GetZoom() : 1.0f;
    state.serverPaused = interfaceRoot->GetSavedServerPause();
    if (CParty* party = CWorldAccess::GetParty())
        state.partyValue = party->money;
    state.messageText = messagePanel != nullptr ? messagePanel->GetLogText() : std::string();
    state.leavePending = leavePending;
    state.exitIndex = exitIndex;
    CMemoryStream& stream = GetGame().GetScreenState();
    // Old contents must go first, or the new state would not stand alone in the stream.
    stream.Clear();
    WriteSavedState(stream, state);
}

bool CBattleScreen::NetworkGame() const {
    // A set override wins over the game's own answer, even when it is false.
    return networkGameOverride.value_or(GetGame().IsNetworkGame());
}

float CBattleScreen::RandomNodDelay() {
    // Scales a 32-bit random number to a start between -0.3 and 0: a draw of 2147483648 is half
    // the range and gives -0.15.
    return -0.3f * static_cast<float>(GetIsaacRandom().Next()) / 4294967296.0f;
}
