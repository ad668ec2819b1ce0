// The battle screen's input side: selection by click, key and frame; world
// clicks turned into orders (requests through the own player link); the
// cursor over the world; and the bound keys.

#include "screens/BattleScreen.h"

#include "app/GameSettings.h"
#include "app/LoopTiming.h"
#include "client/Camera.h"
#include "client/WorldClient.h"
#include "app/LogChannel.h"
#include "items/Item.h"
#include "client/PlayerClient.h"
#include "screens/BattleClock.h"
#include "screens/BattleUnitInfo.h"
#include "screens/MessagePanel.h"
#include "screens/MiniMap.h"
#include "screens/MoveModeDial.h"
#include "screens/PortraitBar.h"
#include "screens/QuickItemBar.h"
#include "screens/SkillBar.h"
#include "screens/SpellBar.h"
#include "screens/WeaponBar.h"
#include "server/session/Game.h"
#include "server/Player.h"
#include "server/PartyMember.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "ui/CursorManager.h"
#include "ui/KeyBindings.h"
#include "ui/ScrollText.h"
#include "world/StaticObjects.h"
#include "world/Unit.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace {

// A spell aimed at an object rather than at a place.
constexpr uint32_t kSpellTargetsObject = 0x10000000;
// Bit 31 of a slot marks a quick item.
constexpr int32_t kQuickItemBit = static_cast<int32_t>(0x80000000u);
// Request 54's codes.
constexpr int32_t kUseCode = 0;
constexpr int32_t kScienceCode = 1;
// Item subtype of a scroll.
constexpr int32_t kScrollSubtype = 8;
// Acknowledgements the orders make the units say.
constexpr int32_t kAckSelected = 0;
constexpr int32_t kAckFollow = 7;
constexpr int32_t kAckStrongFoe = 10;
// A target this many levels above the unit makes it say so.
constexpr int32_t kStrongFoeLevels = 5;

constexpr int32_t kKeyBackspace = 8;
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
// Keeps nine bits, so the table index stays within 0 to 511 whatever else the key data carries,
// such as the repeat bit.
constexpr int32_t kScanCodeMask = 0x1FF;
constexpr int32_t kRepeatBit = 1 << 14;

// Bound actions.
enum EBattleAction : int32_t {
    // These are the bytes the binding table holds, so a value cannot change here alone. First and
    // Last bound an inclusive range, and the distance from First is the slot or page handed on:
    // action 32 is spell slot 32 - 30 = 2, action 47 is info page 1. kCrawl to kRun is such a
    // range as well, giving move modes 0 to 3.
    kPause = 1,
    kDecel = 2,
    kAccel = 3,
    kObjectives = 4,
    kCameraTrack = 11,
    kCameraNorm = 12,
    kAimFirst = 17,
    kAimLast = 22,
    kCrawl = 23,
    kRun = 26,
    kSwarm = 27,
    kFollow = 28,
    kUseScience = 29,
    kSpellFirst = 30,
    kSpellLast = 37,
    kWeaponFirst = 38,
    kWeaponLast = 41,
    kItemFirst = 42,
    kItemLast = 45,
    kInfoFirst = 46,
    kInfoLast = 49,
    kTextFirst = 50,
    kTextLast = 51,
    kMinimap = 52,
    kQuickSave = 53,
    kQuickLoad = 54,
    kSelectFirst = 55,
    kSelectLast = 57,
    kSelectAll = 58,
    kTutorialScript = 59,
};

// The aim keys in action order name these aim flags (head, body, right leg,
// left leg, right hand, left hand).
constexpr int32_t kAimFlagOfKey[] = {
    CBattleScreen::kAimHead,    CBattleScreen::kAimBody,      CBattleScreen::kAimRightLeg,
    CBattleScreen::kAimLeftLeg, CBattleScreen::kAimRightHand, CBattleScreen::kAimLeftHand,
};

constexpr const char* kOnOffSound = "buttons\\battle\\on_off.wav";
constexpr const char* kClickSound = "buttons\\battle\\click.wav";
constexpr const char* kClockSound = "buttons\\battle\\clock.wav";
constexpr const char* kSlingSound = "buttons\\battle\\sling.wav";

uint8_t ActionOfKey(int32_t keyData) {
    return GetKeyBindings().scanCodes[static_cast<size_t>(keyData & kScanCodeMask)];
}

CVector3 PositionOf(CMapObject* object) {
    CVector3 position{};
    object->GetPosition(position);
    return position;
}

void SelectCursor(ECursorId id) {
    GetCursorManager().SelectCursor(static_cast<int32_t>(id));
}

} // namespace

// ---- World queries ----

CUnit* CBattleScreen::UnitNearPoint(int32_t x, int32_t y) {
    return GetResources().GetUnitNearPoint(x, y);
}

CMapObject* CBattleScreen::PickObject(int32_t x, int32_t y) {
    return GetResources().PickObjects(x, y);
}

CVector3 CBattleScreen::GroundPoint(int32_t x, int32_t y) {
    return GetResources().ScreenToWorld(static_cast<float>(x), static_cast<float>(y));
}

void CBattleScreen::CollectInRect(const SRect& area, std::vector<CMapObject*>& found) {
    GetResources().CollectObjectsInRect(SScreenRect{area.left, area.top, area.right, area.bottom}, found);
}

CPlayerClient* CBattleScreen::PlayerLink() const {
    return GetResources().GetPlayerClient();
}

CUnit* CBattleScreen::Living(CMapObject* object) {
    if (object == nullptr || object->GetClassId() != EClassId::Unit)
        return nullptr;
    CUnit* unit = ToUnit(object);
    return unit->IsDead() == 0 ? unit : nullptr;
}

bool CBattleScreen::Usable(CMapObject* object) {
    return object != nullptr && object->IsActiveObject() && object->IsLocked() == 0;
}

// A lever is the one kind of object that can take a quest item, so other active objects are turned
// down by the cast. The three numbers of the use descriptor are repacked as an opener record, and
// the lever itself decides whether they fit.
bool CBattleScreen::AcceptsQuestItem(CMapObject* object) const {
    if (object == nullptr || !object->IsActiveObject())
        return false;
    auto* lever = dynamic_cast<CLeverObject*>(object);
    if (lever == nullptr)
        return false;
    const COpenerRecord offered{static_cast<uint32_t>(useDescriptor.kind), useDescriptor.a,
                                static_cast<uint32_t>(useDescriptor.b)};
    return lever->CanApplyScience(offered) != 0;
}

// No unit and an empty slot both answer false, so callers need not test for either first.
bool CBattleScreen::IsScrollInSlot(CUnit* unit, int32_t slot) const {
    const CItem* item = unit != nullptr ? unit->GetQuickItem(slot) : nullptr;
    return item != nullptr && item->GetSubtype() == kScrollSubtype;
}

// ---- Input operations ----

void CBattleScreen::Reset() {
    // Forgets the held aim keys and the press in progress, so a release that never arrives cannot
    // leave them stuck. The armed action and the pick mode are not touched here.
    aimFlags.fill(0);
    buttonDown = 0;
    dragging = 0;
    CInterfaceScreen::Reset();
}

// Records where the press began and gives no order yet. OnMouseMove may still turn it into a
// frame, and OnLButtonUp settles which of the two it was.
void CBattleScreen::PressOnWorld(int32_t x, int32_t y) {
    buttonDown = 1;
    pressX = x;
    pressY = y;
    dragging = 0;
}

void CBattleScreen::OnLButtonDown(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != kPickNone) {
        if (portraitBar != nullptr)
            portraitBar->OnLButtonDown(keys, x, y);
        return;
    }
    // A world press is already open; taking another would move the start point of a frame under
    // way.
    if (buttonDown != 0)
        return;
    // Cleared first so that the test after the base call speaks of this event alone. A control
    // that takes the press sets it, and the world then never sees the press.
    handled = 0;
    CInterfaceScreen::OnLButtonDown(keys, x, y);
    if (handled != 0)
        return;
    PressOnWorld(x, y);
}

// Opens a world press just like a single click does. The difference shows on release, when
// ClickWorld asks the interface root whether this was a double click.
void CBattleScreen::OnLButtonDblClk(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != kPickNone)
        return;
    if (buttonDown != 0)
        return;
    handled = 0;
    CInterfaceScreen::OnLButtonDblClk(keys, x, y);
    if (handled != 0)
        return;
    PressOnWorld(x, y);
}

void CBattleScreen::OnLButtonUp(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != kPickNone)
        return;
    // No world press is open, so the release belongs to the controls.
    if (buttonDown == 0) {
        CInterfaceScreen::OnLButtonUp(keys, x, y);
        return;
    }
    buttonDown = 0;
    // A frame ends here without a click, so releasing the button over an enemy after dragging does
    // not attack it.
    if (dragging != 0 && !NetworkGame()) {
        ApplyFrame();
        return;
    }
    dragging = 0;
    CUnit* unit = UnitNearPoint(x, y);
    // A unit that may not be picked counts as open ground, the same filter UpdateCursor applies,
    // so the cursor and the click agree.
    if (unit != nullptr && (unit->flags & kPickableFlag) == 0)
        unit = nullptr;
    ClickWorld(unit, x, y);
}

// Selects the list units caught in the frame in place of the old selection. Other objects are
// ignored and a unit reported twice is noted once. When no list unit was caught, the old selection
// stands.
void CBattleScreen::ApplyFrame() {
    std::vector<CMapObject*> inside;
    CollectInRect(dragRect, inside);
    std::vector<CUnit*> noted;
    for (CMapObject* object : inside) {
        const auto found = std::find(units.begin(), units.end(), object);
        if (found != units.end() && std::find(noted.begin(), noted.end(), *found) == noted.end())
            noted.push_back(*found);
    }
    if (!noted.empty()) {
        GetResources().DeselectObject(nullptr);
        // Runs before the noted units are selected below: a selected unit is passed over here, so
        // it would keep its frame highlight if the order were turned round.
        for (CUnit* unit : units)
            if ((unit->flags & kSelectedFlag) == 0 && (unit->flags & kHighlightFlag) != 0)
                SetFrameHighlight(unit, false);
        for (size_t i = 0; i < units.size(); ++i)
            portraitBar->SetSelectedLook(static_cast<int32_t>(i), false);
        for (CUnit* unit : noted) {
            portraitBar->SetSelectedLook(FindListUnit(unit), true);
            GetResources().SelectObject(unit);
        }
        // One unit speaks for the group, the first one noted; otherwise a frame over the whole
        // party would set all of them talking at once.
        OnSay(noted.front()->GetKey(), kAckSelected, nullptr);
    }
    RefreshHud();
    dragging = 0;
}

void CBattleScreen::OnMouseMove(int32_t keys, int32_t x, int32_t y) {
    if (pickMode != kPickNone) {
        SelectCursor(ECursorId::Cancel);
        if (portraitBar != nullptr)
            portraitBar->OnMouseMove(keys, x, y);
        return;
    }
    // Set before anything else because UpdateCursor may choose no cursor at all, and the one from
    // the previous move would then stay on.
    SelectCursor(ECursorId::Default);
    const int32_t threshold = GetGameSettings().CameraFrameSelectionSensetiveArea;
    // A threshold of zero or less turns frame selection off, and the move then goes to the
    // controls first even while the button is down. With it on, an open world press keeps moves
    // away from the controls, so a frame can be drawn across them.
    if (buttonDown != 0 && threshold > 0 && !NetworkGame()) {
        // Either axis is enough, and the distance must exceed the threshold. With 5 and a press at
        // (100, 100), a move to (105, 105) is still a click and one to (106, 100) starts a frame.
        // Once started, the frame goes on even if the cursor comes back to the start.
        if (dragging == 0 && (std::abs(x - pressX) > threshold || std::abs(y - pressY) > threshold))
            dragging = 1;
        if (dragging != 0) {
            if (unitInfo != nullptr && unitInfo->GetHoveredUnit() != nullptr)
                unitInfo->SetHoveredUnit(nullptr, {});
            // Sorts the corners so the frame can be pulled in any direction. A press at (200, 150)
            // dragged to (120, 180) gives left 120, top 150, right 200, bottom 180.
            dragRect = {std::min(pressX, x), std::min(pressY, y), std::max(pressX, x), std::max(pressY, y)};
            return;
        }
        UpdateCursor(UnitNearPoint(x, y), x, y);
        return;
    }
    handled = 0;
    CInterfaceScreen::OnMouseMove(keys, x, y);
    if (handled != 0)
        return;
    UpdateCursor(UnitNearPoint(x, y), x, y);
}

int CBattleScreen::OnMouseWheel(int32_t keys, int32_t delta, int32_t x, int32_t y) {
    if (pickMode != kPickNone) {
        handled = 1;
        return 1;
    }
    // The panels are asked in this order and the first visible one that marks the event handled
    // ends the search. Each mark is cleared before its panel is asked, so one left from an earlier
    // event is not taken for an answer to this one.
    CInterfaceWindow* const panels[] = {miniMap, unitInfo, messageArea, messagePanel};
    for (CInterfaceWindow* panel : panels) {
        if (panel == nullptr || !panel->IsVisible())
            continue;
        panel->handled = 0;
        panel->OnMouseWheel(keys, delta, x, y);
        if (panel->handled != 0) {
            handled = 1;
            return 1;
        }
    }
    // Nothing took it: the camera zooms, with the four panels out of the way.
    std::vector<CInterfaceWindow*> hidden;
    for (CInterfaceWindow* panel : panels)
        if (panel != nullptr && panel->IsVisible()) {
            panel->Show(false, false);
            hidden.push_back(panel);
        }
    const int result = CInterfaceScreen::OnMouseWheel(keys, delta, x, y);
    // The list holds just the panels that were visible a moment ago, so one that was already
    // hidden stays hidden.
    for (CInterfaceWindow* panel : hidden)
        panel->Show(true, false);
    return result;
}

void CBattleScreen::OnKeyUp(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    if (pickMode != kPickNone)
        return;
    CInterfaceScreen::OnKeyUp(virtualKey, repeat, keyData);
    const uint8_t action = ActionOfKey(keyData);
    // The range test also guards the table index. Action 19 gives index 2, the right leg, so that
    // flag is cleared and other held aim keys keep theirs.
    if (action >= kAimFirst && action <= kAimLast)
        aimFlags[static_cast<size_t>(kAimFlagOfKey[action - kAimFirst])] = 0;
}

void CBattleScreen::OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) {
    // While a player is being picked every key is swallowed, so no order or menu can slip in.
    // Escape leaves the mode without a pick.
    if (pickMode != kPickNone) {
        if (virtualKey == kKeyEscape)
            pickMode = kPickNone;
        handled = 1;
        return;
    }
    // In a network game these two keys serve the chat and are taken before any control or binding
    // can see them.
    if (NetworkGame() && (virtualKey == kKeyEnter || virtualKey == kKeyBackspace)) {
        if (virtualKey == kKeyEnter)
            interfaceRoot->StartChatInput();
        else
            interfaceRoot->ClearChatLines();
        handled = 1;
        return;
    }
    handled = 0;
    CInterfaceScreen::OnKeyDown(virtualKey, repeat, keyData);
    // Key repeats still reach the controls but stop here, so holding a key does not toggle a panel
    // or the pause over and over.
    if (handled != 0 || (keyData & kRepeatBit) != 0)
        return;
    if (virtualKey == kKeyEscape) {
        // Escape steps back one level at a time: with an action armed it drops that action, and a
        // further press opens the menu.
        if (actionMode != kActionNone) {
            CancelAction();
        } else {
            PushEscapeMenu();
            handled = 1;
        }
        return;
    }
    if (RunKeyAction(ActionOfKey(keyData)))
        handled = 1;
}

// The result says whether the key counts as handled, not whether anything ran: many actions do
// their work and still return false, as does an unbound key.
bool CBattleScreen::RunKeyAction(int32_t action) {
    // Either key changes what the slot keys below do: spells and quick items take the immediate
    // call instead of being armed, and the unit keys also hand the camera to the unit.
    const bool ctrlOrAlt = interfaceRoot->IsCtrlDown() || interfaceRoot->IsAltDown();
    switch (action) {
    case kPause:
        interfaceRoot->PlayInterfaceSound(kClockSound, false);
        CWorldAccess::RequestPause(CWorldAccess::IsClientPaused() == 0);
        return true;
    case kDecel:
    case kAccel:
        // Speed can change only in single play with the clock running. The dial, the tick length
        // and the saved value are set together here, so a new speed would have to reach all three.
        if (CWorldAccess::IsClientPaused() == 0 && !NetworkGame()) {
            const bool fast = action == kAccel;
            interfaceRoot->PlayInterfaceSound(kClockSound, false);
            clock->SetSpeed(fast ? 1 : 0);
            TickLength = fast ? kFastTickLength : kNormalTickLength;
            interfaceRoot->GetSavedState().value3 = fast ? 1 : 0;
        }
        return false;
    case kObjectives:
        clock->SetNewObjective(false);
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        PushObjectivesScreen();
        return true;
    case kCameraTrack: {
        CUnit* first = GetFirstSelected();
        if (first != nullptr)
            GetCamera().SetCarrier(first);
        else
            GetCamera().SetCarrierId(-1);
        return false;
    }
    case kCameraNorm:
        interfaceRoot->PlayInterfaceSound(kClickSound, false);
        GetCamera().SetAngle(0.0f);
        miniMap->FlashNorth(0.5f);
        return false;
    case kSwarm:
        moveModeDial->ToggleSetting();
        return false;
    case kFollow:
        skillBar->Click(0);
        return false;
    case kUseScience:
        skillBar->Click(1);
        return false;
    case kMinimap:
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
        // Negating the current direction makes one key both open and close the map: a panel last
        // sent with 1 is now sent with -1.
        miniMap->Slide(-miniMap->GetSlideDirection());
        return false;
    case kQuickSave:
        SaveToSlot(kQuickSaveSlot);
        return false;
    case kQuickLoad:
        LoadFromSlot(kQuickSaveSlot);
        return false;
    case kSelectAll:
        SelectAll();
        return false;
    case kTutorialScript:
        interfaceRoot->ShowQueuedTutorial(true);
        return true;
    default:
        break;
    }
    if (action >= kAimFirst && action <= kAimLast) {
        // Stays set until OnKeyUp or Reset clears it; in between, clicks and the cursor read it
        // through GetAimedBodyPart.
        aimFlags[static_cast<size_t>(kAimFlagOfKey[action - kAimFirst])] = 1;
        return false;
    }
    if (action >= kCrawl && action <= kRun) {
        SetMoveMode(action - kCrawl);
        return true;
    }
    if (action >= kSpellFirst && action <= kSpellLast) {
        if (ctrlOrAlt)
            spellBar->QuickCast(action - kSpellFirst);
        else
            spellBar->Arm(action - kSpellFirst);
        return false;
    }
    if (action >= kWeaponFirst && action <= kWeaponLast) {
        weaponBar->ChooseWeapon(action - kWeaponFirst);
        return false;
    }
    if (action >= kItemFirst && action <= kItemLast) {
        if (ctrlOrAlt)
            quickItemBar->UseAtOnce(action - kItemFirst);
        else
            quickItemBar->Arm(action - kItemFirst);
        return false;
    }
    if (action >= kInfoFirst && action <= kInfoLast) {
        ToggleInfoPage(action - kInfoFirst);
        return false;
    }
    if (action >= kTextFirst && action <= kTextLast) {
        ToggleMessagePage(action - kTextFirst);
        return false;
    }
    if (action >= kSelectFirst && action <= kSelectLast) {
        const int32_t index = action - kSelectFirst;
        interfaceRoot->PlayInterfaceSound(kOnOffSound, false);
        SelectListUnit(index);
        // SelectListUnit ignores an index past the end, but the direct access below does not, so
        // it needs its own test. The camera moves even in a network game, where the selection
        // itself is refused.
        if (ctrlOrAlt && static_cast<size_t>(index) < units.size())
            GetCamera().SetCarrier(units[static_cast<size_t>(index)]);
        return false;
    }
    return false;
}

// Without a player link nothing happens, so the dial never shows a mode that could not be sent.
// With a link the dial changes even when no unit is selected.
void CBattleScreen::SetMoveMode(int32_t mode) {
    CPlayerClient* link = PlayerLink();
    if (link == nullptr)
        return;
    interfaceRoot->PlayInterfaceSound(kClickSound, false);
    for (CUnit* unit : GetSelectedUnits())
        link->SendBehaviour(unit, static_cast<uint8_t>(mode));
    moveModeDial->SetMode(mode);
}

// One key both opens and closes a page. A positive slide direction means the panel is put away:
// the page is set and the panel comes in. If it is in with another page, just the page changes; if
// it already shows this one, it slides away. With page 0 in view, action 47 thus shows page 1, and
// the same key again puts the panel away.
void CBattleScreen::ToggleInfoPage(int32_t page) {
    if (unitInfo->GetSlideDirection() > 0.0f) {
        unitInfo->SetPage(page);
        unitInfo->Slide(-1.0f);
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
    } else if (unitInfo->GetPage() != page) {
        unitInfo->SetPage(page);
    } else {
        unitInfo->Slide(1.0f);
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
    }
    unitInfo->SetPageButtons();
}

void CBattleScreen::ToggleMessagePage(int32_t page) {
    if (messagePanel->GetSlideDirection() > 0.0f) {
        messagePanel->SetPage(page);
        messagePanel->Slide(-1.0f);
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
    } else if (messagePanel->GetPage() != page) {
        messagePanel->SetPage(page);
    } else {
        messagePanel->Slide(1.0f);
        interfaceRoot->PlayInterfaceSound(kSlingSound, false);
    }
    // Follows all three cases above, since each may have changed the page or whether the panel is
    // in view.
    messagePanel->ShowPage();
}

// Not available in a network game, where SelectListUnit refuses too. Portrait look and world
// selection are set side by side, as neither call here is given the other's part to do.
void CBattleScreen::SelectAll() {
    if (NetworkGame())
        return;
    interfaceRoot->PlayInterfaceSound(kOnOffSound, false);
    for (size_t i = 0; i < units.size(); ++i) {
        portraitBar->SetSelectedLook(static_cast<int32_t>(i), true);
        GetResources().SelectObject(units[i]);
    }
    if (!units.empty())
        OnSay(units.front()->GetKey(), kAckSelected, nullptr);
    RefreshHud();
}

// ---- Selection ----

void CBattleScreen::SelectListUnit(int32_t index) {
    if (NetworkGame() || index < 0 || static_cast<size_t>(index) >= units.size())
        return;
    // The states are copied before anything is deselected, because the flags they come from are
    // what a deselection changes.
    std::vector<uint8_t> states(units.size());
    for (size_t i = 0; i < units.size(); ++i)
        states[i] = (units[i]->flags & kSelectedFlag) != 0 ? 1 : 0;
    const auto at = static_cast<size_t>(index);
    // Shift flips the one unit and keeps the rest; without it the unit ends up alone. With units 0
    // and 1 selected, Shift on 1 leaves {1, 0, 0}, while a plain choice of 2 gives {0, 0, 1}.
    if (interfaceRoot->IsShiftDown()) {
        states[at] = states[at] != 0 ? 0 : 1;
    } else {
        std::fill(states.begin(), states.end(), 0);
        states[at] = 1;
    }
    GetResources().DeselectObject(nullptr);
    for (size_t i = 0; i < units.size(); ++i) {
        portraitBar->SetSelectedLook(static_cast<int32_t>(i), states[i] != 0);
        if (states[i] != 0)
            GetResources().SelectObject(units[i]);
    }
    // A unit that Shift has just taken out of the selection says nothing.
    if (states[at] != 0)
        OnSay(units[at]->GetKey(), kAckSelected, nullptr);
    // Units that leave and join again come back with their selection.
    if (CPlayer* player = GetWorldServer().GetPlayer(0)) {
        std::vector<CPartyMember>& members = player->party.members;
        // Unit list and party are walked in step, so a member is updated when it stands at the
        // same index as its unit. The key test keeps a state from landing on someone else where
        // the two differ.
        for (size_t i = 0; i < units.size() && i < members.size(); ++i)
            if (members[i].unitKey == units[i]->GetKey())
                members[i].selected = states[i];
    }
    RefreshHud();
}

// A unit outside the list has no portrait: its index is -1 and nothing moves, so callers may pass
// whatever unit they gave an order to.
void CBattleScreen::NodPortrait(const CUnit* unit) {
    const int32_t index = FindListUnit(unit);
    if (index >= 0 && portraitBar != nullptr)
        portraitBar->StartPortraitAnimation(index, CPortraitBar::kHeadChannel, 1, RandomNodDelay());
}

// ---- World clicks ----

bool CBattleScreen::ClickListUnit(CMapObject* object, bool doubleClick) {
    const auto found = std::find(units.begin(), units.end(), object);
    if (found == units.end())
        return false;
    interfaceRoot->PlayInterfaceSound(kOnOffSound, false);
    if (doubleClick)
        GetCamera().SetCarrier(*found);
    else
        SelectListUnit(static_cast<int32_t>(found - units.begin()));
    return true;
}

// The tests run from strongest to weakest: with nobody selected a click can do no more than pick a
// list unit, then Alt forces a plain move, then an aim key or Ctrl forces an attack, and only then
// does the armed action count. An action overruled by a held key stays armed for the next click.
void CBattleScreen::ClickWorld(CMapObject* object, int32_t x, int32_t y) {
    const bool doubleClick = interfaceRoot->IsDoubleClick();
    CUnit* living = Living(object);
    if (CountSelected() == 0) {
        ClickListUnit(object, doubleClick);
        return;
    }
    if (interfaceRoot->IsAltDown()) {
        // Over a unit the move goes to where it stands, not to the ground seen behind it.
        MoveSelected(object != nullptr ? PositionOf(object) : GroundPoint(x, y), false, doubleClick);
        return;
    }
    const bool aiming = GetAimedBodyPart() != kNoAimedPart;
    if (aiming || interfaceRoot->IsCtrlDown()) {
        // A dead unit is not a target here: living is null for it, and the click becomes an attack
        // move to the ground.
        if (living != nullptr)
            AttackWithSelected(living, doubleClick);
        else
            MoveSelected(GroundPoint(x, y), true, doubleClick);
        return;
    }
    ClickByActionMode(object, living, x, y, doubleClick);
}

void CBattleScreen::ClickByActionMode(CMapObject* object, CUnit* living, int32_t x, int32_t y, bool doubleClick) {
    CUnit* first = GetFirstSelected();
    CPlayerClient* link = PlayerLink();
    switch (actionMode) {
    case kActionNone:
        if (object != nullptr) {
            CUnit* unit = object->GetClassId() == EClassId::Unit ? ToUnit(object) : nullptr;
            // Tested before the unit list, so a click on a dead party member loots it instead of
            // selecting it.
            if (unit != nullptr && unit->IsDead() != 0)
                LootWithSelected(unit, doubleClick);
            else if (ClickListUnit(object, doubleClick))
                ;
            else if (unit != nullptr && !units.empty() && units.front()->IsHostileTo(*unit) != 0)
                AttackWithSelected(unit, doubleClick);
            else
                MoveSelected(PositionOf(object), false, doubleClick);
            return;
        }
        {
            CMapObject* picked = PickObject(x, y);
            // Using an object is a job for a single unit. With two or more selected the same click
            // falls through to a move to the ground there.
            if (Usable(picked) && CountSelected() == 1 && link != nullptr) {
                link->SendObjectAction(first, picked->GetKey(), kUseCode, -1, doubleClick ? 1 : 0);
                NodPortrait(first);
                return;
            }
            const CVector3 ground = GroundPoint(x, y);
            MoveSelected(ground, false, doubleClick);
            Log(ELogChannel::Graphics) << "Terrain Coords " << ground.x << " " << ground.y << " " << ground.z
                                       << std::endl;
        }
        return;
    case kActionSpellAtObject:
        if (living != nullptr && first != nullptr)
            UseSlotOnObject(living, false, false);
        return;
    case kActionSpellAtPoint:
    case kActionItemAtPoint: {
        const CVector3 point = ActionPoint(living, x, y);
        // A point with x and y both exactly zero is taken as no place at all, whatever its height.
        // The action stays armed, so the player can click again.
        if ((point.x == 0.0f && point.y == 0.0f) || first == nullptr)
            return;
        // The living unit goes along so that UseSlotAtPoint can tell when a unit aims at itself.
        UseSlotAtPoint(point, living, actionMode == kActionItemAtPoint);
        return;
    }
    case kActionItemAtObject:
        if (living == nullptr || first == nullptr)
            return;
        // A scroll is read by the unit that holds it, on itself only.
        if (IsScrollInSlot(first, actionSlot) && living != first)
            return;
        UseSlotOnObject(living, true, false);
        return;
    case kActionQuestItem: {
        CMapObject* target = object != nullptr ? object : PickObject(x, y);
        // Each refusal leaves before CancelAction, so a click on the wrong object keeps the quest
        // item armed. An accepted one sends the action parameter, where plain use sends -1.
        if (first == nullptr || link == nullptr || target == nullptr || !target->IsActiveObject() ||
            !AcceptsQuestItem(target))
            return;
        link->SendObjectAction(first, target->GetKey(), kUseCode, actionParameter, doubleClick ? 1 : 0);
        NodPortrait(first);
        CancelAction();
        return;
    }
    case kActionFollow:
        if (living == nullptr || first == nullptr || link == nullptr)
            return;
        for (CUnit* unit : GetSelectedUnits()) {
            link->SendFollow(unit, living);
            OnSay(unit->GetKey(), kAckFollow, nullptr);
            NodPortrait(unit);
        }
        CancelAction();
        return;
    case kActionScience: {
        if (first == nullptr || link == nullptr)
            return;
        if (object != nullptr) {
            // Members of the list are never a target, and neither is an object that is not a unit.
            // Other units qualify dead or alive, since the test is on the object and not on
            // living.
            if (FindListUnit(object->GetClassId() == EClassId::Unit ? ToUnit(object) : nullptr) >= 0)
                return;
            if (object->GetClassId() != EClassId::Unit)
                return;
            link->SendObjectAction(first, object->GetKey(), kScienceCode, -1, doubleClick ? 1 : 0);
        } else {
            CMapObject* picked = PickObject(x, y);
            // Less strict than Usable: a locked object passes here, while the plain click turns it
            // down. The order goes out with the use code, not the science code.
            if (picked == nullptr || !picked->IsActiveObject())
                return;
            link->SendObjectAction(first, picked->GetKey(), kUseCode, -1, doubleClick ? 1 : 0);
        }
        NodPortrait(first);
        CancelAction();
        return;
    }
    default:
        return;
    }
}

CVector3 CBattleScreen::ActionPoint(CUnit* living, int32_t x, int32_t y) {
    return living != nullptr ? PositionOf(living) : GroundPoint(x, y);
}

int32_t CBattleScreen::ExitAt(const CVector3& point, std::string& zone) {
    int32_t exit = -1;
    // Emptied first, so the caller gets an empty name along with -1 and not one left from an
    // earlier call.
    zone.clear();
    if (CWorldAccess::FindExitAt(point, exit) == 0)
        return -1;
    zone = CWorldAccess::GetExitZoneName(exit);
    return exit;
}

int32_t CBattleScreen::ExitThatAsks(const CVector3& point) {
    std::string zone;
    const int32_t exit = ExitAt(point, zone);
    // An exit leading to "none", in any letter case, raises no question. Nor does one whose zone
    // has a party value of exactly 1 under "z." and its name: for a zone "abc" the value read is
    // "z.abc".
    if (exit < 0 || strcasecmp(zone.c_str(), "none") == 0)
        return -1;
    if (CWorldAccess::GetPartyValue("z." + zone) == 1.0f)
        return -1;
    return exit;
}

// ---- Orders ----

void CBattleScreen::MoveSelected(const CVector3& point, bool attackMove, bool doubleClick) {
    // Each new move order withdraws the question raised by the last one, so sending the party
    // elsewhere is enough to drop it.
    leavePending = 0;
    const std::vector<CUnit*> selected = GetSelectedUnits();
    if (!selected.empty()) {
        // Raises the pending mark and notes the exit, but does not hold the party back: the move
        // order below is sent all the same.
        const int32_t exit = ExitThatAsks(point);
        if (exit >= 0) {
            leavePending = 1;
            exitIndex = exit;
        }
    }
    for (CUnit* unit : selected)
        NodPortrait(unit);
    CPlayerClient* link = PlayerLink();
    if (selected.empty() || link == nullptr)
        return;
    if (attackMove)
        link->SendMoveOrder2(selected, point, doubleClick ? 1 : 0);
    else
        link->SendMoveOrder(selected, point, doubleClick ? 1 : 0);
}

void CBattleScreen::AttackWithSelected(CUnit* target, bool doubleClick) {
    const int32_t bodyPart = GetAimedBodyPart();
    const std::vector<CUnit*> selected = GetSelectedUnits();
    for (CUnit* unit : selected) {
        NodPortrait(unit);
        // The margin itself is not enough. For a unit of level 5 a target of level 10 passes
        // without a word, and one of level 11 makes the unit speak. The attack is ordered either
        // way.
        if (target->GetLevel() > unit->GetLevel() + kStrongFoeLevels)
            OnSay(unit->GetKey(), kAckStrongFoe, nullptr);
    }
    CPlayerClient* link = PlayerLink();
    if (!selected.empty() && link != nullptr)
        link->SendTargetOrder(selected, target->GetKey(), bodyPart, doubleClick ? 1 : 0);
}

void CBattleScreen::LootWithSelected(CUnit* target, bool doubleClick) {
    const std::vector<CUnit*> selected = GetSelectedUnits();
    for (CUnit* unit : selected)
        NodPortrait(unit);
    CPlayerClient* link = PlayerLink();
    if (!selected.empty() && link != nullptr)
        link->SendObjectAction(selected, target->GetKey(), doubleClick ? 1 : 0);
}

void CBattleScreen::UseSlotOnObject(CMapObject* target, bool item, bool doubleClick) {
    CPlayerClient* link = PlayerLink();
    // Each selected unit gets a request of its own with the same slot number, so the slot is
    // looked up in every unit separately.
    for (CUnit* unit : GetSelectedUnits()) {
        int32_t result = 0;
        if (link != nullptr) {
            if (item) {
                link->SendQuickItemAtObject(actionSlot, unit, target->GetKey(), doubleClick ? 1 : 0);
                quickItemBar->Show(unit);
                result = unit->CheckQuickItemUse(actionSlot);
            } else {
                link->SendCastAtObject(actionSlot, unit, target->GetKey(), doubleClick ? 1 : 0);
                result = unit->CheckSpellCast(actionSlot);
            }
        }
        // Zero from the check means the unit can do it. The request has gone out by then, so the
        // local check decides no more than whether the portrait nods; without a link the result
        // stays zero and it nods as well.
        if (result == 0)
            NodPortrait(unit);
    }
    // Comes after the loop, which still reads the action slot on every pass.
    CancelAction();
}

void CBattleScreen::UseSlotAtPoint(const CVector3& point, CMapObject* target, bool item) {
    CPlayerClient* link = PlayerLink();
    for (CUnit* unit : GetSelectedUnits()) {
        // Copied for each unit, so the shift made for the one aiming at itself does not carry over
        // to the others.
        CVector3 at = point;
        // A unit aiming at itself aims a step in front of its feet.
        if (unit == target) {
            const CVector3 axis = unit->worldOrientation.GetAxisY();
            // With a Y axis of (0, 1, 0) a unit at (3, 4, 0) aims at (3, 3.9, 0).
            at = {at.x - 0.1f * axis.x, at.y - 0.1f * axis.y, at.z - 0.1f * axis.z};
        }
        int32_t result = 0;
        if (link != nullptr) {
            if (item) {
                link->SendQuickItemAtPoint(actionSlot, unit, at, 0);
                quickItemBar->Show(unit);
                result = unit->CheckQuickItemUse(actionSlot);
            } else {
                link->SendCastAtPoint(actionSlot, unit, at, 0);
                result = unit->CheckSpellCast(actionSlot);
            }
        }
        if (result == 0)
            NodPortrait(unit);
    }
    CancelAction();
}

// ---- Cursor ----

void CBattleScreen::UpdateCursor(CMapObject* object, int32_t x, int32_t y) {
    if (object != nullptr && (object->flags & kPickableFlag) == 0)
        object = nullptr;
    CUnit* living = Living(object);
    // The panel shows the hovered unit in place of its current one; hovering
    // the current unit shows that one.
    if (unitInfo != nullptr) {
        if (living != nullptr && living != unitInfo->GetCurrentUnit()) {
            if (unitInfo->GetHoveredUnit() != living)
                SetInfoUnit(living, true);
        } else if (unitInfo->GetHoveredUnit() != nullptr) {
            unitInfo->SetHoveredUnit(nullptr, {});
        }
    }
    if (CountSelected() == 0)
        return;
    if (interfaceRoot->IsAltDown()) {
        if (GetResources().FindZoneExitAt(GroundPoint(x, y)))
            SelectCursor(ECursorId::Move);
        return;
    }
    const int32_t aimed = GetAimedBodyPart();
    if (aimed != kNoAimedPart) {
        // Adds the body part to the head cursor's number, so the attack cursors must stand in
        // ECursorId in the order of EAimPart. Part 0 is the head itself and part 5, the right leg,
        // the fifth after it.
        GetCursorManager().SelectCursor(static_cast<int32_t>(ECursorId::AttackHead) + aimed);
        return;
    }
    if (interfaceRoot->IsCtrlDown()) {
        SelectCursor(ECursorId::Attack);
        return;
    }
    const int32_t cursor = CursorForAction(object, living, x, y);
    // A negative answer means no special cursor, and the default one set by OnMouseMove stays.
    if (cursor >= 0)
        GetCursorManager().SelectCursor(cursor);
}

// Follows ClickByActionMode case by case but sends nothing. For spells and quick items it also
// asks the first selected unit whether the slot can be used, which the click does not wait for.
int32_t CBattleScreen::CursorForAction(CMapObject* object, CUnit* living, int32_t x, int32_t y) {
    CUnit* first = GetFirstSelected();
    const auto id = [](ECursorId cursor) { return static_cast<int32_t>(cursor); };
    switch (actionMode) {
    case kActionNone:
        if (object != nullptr) {
            CUnit* unit = object->GetClassId() == EClassId::Unit ? ToUnit(object) : nullptr;
            if (unit != nullptr && unit->IsDead() != 0)
                return id(ECursorId::Use);
            if (unit != nullptr && !units.empty() && units.front()->IsHostileTo(*unit) != 0)
                return id(ECursorId::Attack);
            return -1;
        }
        if (Usable(PickObject(x, y)) && CountSelected() == 1)
            return id(ECursorId::Use);
        // Uses the same test as MoveSelected, so the move cursor appears over the exits where a
        // click would raise the question.
        if (ExitThatAsks(GroundPoint(x, y)) >= 0)
            return id(ECursorId::Move);
        return -1;
    case kActionSpellAtObject:
        return living != nullptr && first != nullptr && first->CheckSpellCast(actionSlot) == 0
                   ? id(ECursorId::Spell)
                   : id(ECursorId::SpellCancel);
    case kActionSpellAtPoint:
    case kActionItemAtPoint: {
        const CVector3 point = ActionPoint(living, x, y);
        const bool item = actionMode == kActionItemAtPoint;
        const bool can = first != nullptr && !(point.x == 0.0f && point.y == 0.0f) &&
                         (item ? first->CheckQuickItemUse(actionSlot) : first->CheckSpellCast(actionSlot)) == 0;
        return can ? id(ECursorId::Spell) : id(ECursorId::SpellCancel);
    }
    case kActionItemAtObject: {
        // A scroll gets the spell cursor over its own holder alone, matching the refusal in
        // ClickByActionMode.
        const bool can = living != nullptr && first != nullptr && first->CheckQuickItemUse(actionSlot) == 0 &&
                         (!IsScrollInSlot(first, actionSlot) || living == first);
        return can ? id(ECursorId::Spell) : id(ECursorId::SpellCancel);
    }
    case kActionQuestItem: {
        CMapObject* target = object != nullptr ? object : PickObject(x, y);
        return first != nullptr && target != nullptr && target->IsActiveObject() && AcceptsQuestItem(target)
                   ? id(ECursorId::Use)
                   : id(ECursorId::Cancel);
    }
    case kActionFollow:
        return first != nullptr && living != nullptr ? id(ECursorId::Move) : id(ECursorId::Cancel);
    case kActionScience:
        if (first == nullptr)
            return id(ECursorId::Cancel);
        if (object != nullptr && object->GetClassId() == EClassId::Unit)
            return FindListUnit(ToUnit(object)) >= 0 ? id(ECursorId::Cancel) : id(ECursorId::Steal);
        // The picked object is asked for only where nothing lies under the cursor; an object that
        // is not a unit falls through to the cancel cursor.
        if (object == nullptr) {
            CMapObject* picked = PickObject(x, y);
            if (picked != nullptr && picked->IsActiveObject())
                return id(ECursorId::Use);
        }
        return id(ECursorId::Cancel);
    default:
        return -1;
    }
}
