// The battle screen over a client world logged in to a server world of the
// same process: units drawn at screen rectangles are clicked, framed and
// chosen by key, and the requests the screen appends to the own link are
// compared byte for byte. The ground under the pointer is a fixed point (the
// test has no view to look through); saves are recorded instead of written.

#include "screens/BattleScreen.h"

#include "app/GameSettings.h"
#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "core/TextManager.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "models/FigureManager.h"
#include "net/MemoryStream.h"
#include "client/PlayerClient.h"
#include "net/SessionClient.h"
#include "tests/support/SessionClientTesting.h"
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
#include "render/Visualizator3D.h"
#include "server/WorldServer.h"
#include "tests/support/LocalLogin.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "ui/KeyBindings.h"
#include "ui/ScrollText.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kHero1 = 301;
constexpr int32_t kHero2 = 302;
constexpr int32_t kWolf = 303;
constexpr int32_t kCorpse = 304;

// Modifier keys: virtual key and scan code.
constexpr int32_t kCtrl = 17;
constexpr int32_t kCtrlScan = 29;
constexpr int32_t kShift = 16;
constexpr int32_t kShiftScan = 42;

// Unbound scan codes the tests bind.
constexpr int32_t kFreeScan = 0x3B;

// The overrides replace what needs a view, a disk or a dialog. exitZone and partyInExit are
// separate so that a test can give the order to walk into an exit first and let the party arrive
// later.
class CTestBattleScreen : public CBattleScreen {
public:
    using CBattleScreen::CBattleScreen;

    // All three coordinates are exact in binary, so the float bytes in a request can be compared
    // without rounding.
    CVector3 ground{12.5f, 20.25f, 1.5f};
    std::vector<std::string> saves;
    // The zone's one exit, 2, holds the ground point and leads to exitZone;
    // partyInExit says whether the party stands in it.
    std::string exitZone;
    bool partyInExit = false;
    std::vector<int32_t> questions;

protected:
    CVector3 GroundPoint(int32_t, int32_t) override { return ground; }
    void SaveToSlot(const std::string& slot) override { saves.push_back(slot); }
    // zone is written even when the result is -1. An empty exitZone means that there is no exit,
    // and the height of the point plays no part.
    int32_t ExitAt(const CVector3& point, std::string& zone) override {
        zone = exitZone;
        return !exitZone.empty() && point.x == ground.x && point.y == ground.y ? 2 : -1;
    }
    bool PartyInExit(int32_t exit) override { return partyInExit && exit == 2; }
    void PushQuestion(const char*, const char*, int32_t code) override { questions.push_back(code); }
};

// Little-endian bytes of a request as the server reads it.
class CRequest {
public:
    // The first byte is the request number and the fields follow with no padding. Calls chain on a
    // temporary, so bytes has to be copied or compared within the same statement.
    explicit CRequest(uint8_t id) { bytes.push_back(id); }
    CRequest& Byte(uint8_t value) { return Raw(&value, 1); }
    CRequest& Int(int32_t value) { return Raw(&value, 4); }
    CRequest& Float(float value) { return Raw(&value, 4); }
    CRequest& Point(const CVector3& p) { return Float(p.x).Float(p.y).Float(p.z); }
    Bytes bytes;

private:
    // Copies the value as it lies in memory, which gives little-endian bytes only on a
    // little-endian machine.
    CRequest& Raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
};

// Both worlds, the key bindings, the settings and the cursor manager are shared by the whole
// process. SetUp therefore saves what it changes and TearDown gives it back, or one test would
// alter the next.
class BattleScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedBindings = GetKeyBindings().scanCodes;
        savedAutosave = GetGameSettings().Autosave;
        savedThreshold = GetGameSettings().CameraFrameSelectionSensetiveArea;
        // Fixes the distance the mouse has to travel before a press becomes a frame, so that the
        // frame tests can work with known numbers.
        GetGameSettings().CameraFrameSelectionSensetiveArea = 20;
        // The camera's edge bands stay clear of the units.
        savedBorder = GetGameSettings().CameraBorderScrollArea;
        GetGameSettings().CameraBorderScrollArea = 2;
        root.SetScreenSize(800, 600);
        // The login comes before the units, because they are registered with the client world's
        // map object manager.
        ASSERT_TRUE(LogInLocally(client, server));
        GetCursorManager().Start(CCursorManager::SSetup{});
        // A row below the message strip at the top of the screen, which takes the mouse over it.
        hero1 = DrawnUnit(kHero1, {10, 300, 50, 340});
        hero2 = DrawnUnit(kHero2, {100, 300, 150, 340});
        wolf = DrawnUnit(kWolf, {200, 300, 250, 340});
        corpse = DrawnUnit(kCorpse, {300, 300, 350, 340});
        // DrawnUnit gives every unit health, so the corpse has to be marked dead afterwards.
        corpse->SetDead(1);
        // The wolves are player 3; the party is hostile to them.
        wolf->playerNumber = 3;
        corpse->playerNumber = 3;
        // The mask has one bit per player number: 1 << 3 makes player 3 hostile, which covers both
        // the wolf and the corpse.
        hero1->hostileMask = hero2->hostileMask = 1u << 3;
        client.SetDrawRecords(records);
        // OnActivate restores a saved state if it finds one here, so a leftover state would turn
        // the fresh start into a loaded game.
        GetGame().GetScreenState().Clear();
        screen = std::make_unique<CTestBattleScreen>(root, client);
        screen->OnActivate();
        screen->OnPartyUnitAdded(hero1);
        screen->OnPartyUnitAdded(hero2);
        // A party unit that arrives can be selected by the screen itself. The selection is dropped
        // and the bytes queued so far are thrown away, so that each test starts with nobody
        // selected and an empty link.
        client.DeselectObject(nullptr);
        Written();
    }
    // The screen is closed and destroyed while the cursor manager and both worlds still run. The
    // client goes before the server, and the settings come back last, when nothing reads them for
    // this test any more.
    void TearDown() override {
        screen->OnClose();
        screen.reset();
        GetCursorManager().Stop();
        GetGame().GetScreenState().Clear();
        client.Destroy();
        server.Destroy();
        GetKeyBindings().scanCodes = savedBindings;
        GetGameSettings().Autosave = savedAutosave;
        GetGameSettings().CameraFrameSelectionSensetiveArea = savedThreshold;
        GetGameSettings().CameraBorderScrollArea = savedBorder;
    }

    // A unit in view that can be picked, drawn in the last frame over the rectangle.
    CUnit* DrawnUnit(int32_t unitKey, const SScreenRect& rect) {
        CUnit* unit = ToUnit(client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        // An ASSERT would not compile in a function that returns a value, so the failure is
        // recorded with EXPECT and the function leaves by hand.
        EXPECT_NE(unit, nullptr);
        if (!unit)
            return nullptr;
        client.AddObject(unit);
        // Without health the unit would not count as living.
        unit->vitals.health = 1;
        unit->screenRect = rect;
        unit->flags |= CObject3DClientSpecific::kOwnerDrawn | CBattleScreen::kPickableFlag;
        CFigure* figure = client.GetFigureManager()->CreatePartFigure("stone", "body", false);
        EXPECT_NE(figure, nullptr);
        if (figure) {
            unit->AddFigure(figure);
            figure->flags |= CFigure::FlagDrawn;
            // The cast gives null when the figure has no client part of this type, and the
            // rectangle is then left out.
            if (auto* companion = dynamic_cast<CFigureClientSpecific*>(figure->GetSpecific()))
                companion->screenRect = rect;
        }
        records.push_back({unit->GetClassId(), unitKey, rect});
        return unit;
    }
    // Returns the bytes queued since the last call and empties the link, so each comparison sees
    // only the requests of the step before it. A call whose result is ignored just discards them.
    Bytes Written() {
        CPacketStream& out = client.GetPlayerClient()->GetOutgoing();
        Bytes bytes(static_cast<size_t>(out.GetLength()));
        if (!bytes.empty())
            std::memcpy(bytes.data(), out.GetBuffer(), bytes.size());
        out.SetSize(0);
        return bytes;
    }
    // Goes straight to the screen without passing through the root.
    void Click(int32_t x, int32_t y) {
        screen->OnLButtonDown(0, x, y);
        screen->OnLButtonUp(0, x, y);
    }
    // A whole click comes first, as with a real mouse, so the screen acts on that one too. The
    // root hears of the double click before the screen does. The closing press and release reach
    // the root alone, at a point outside the screen, so they add no order.
    void DoubleClick(int32_t x, int32_t y) {
        Click(x, y);
        root.OnLButtonDblClk(0, x, y);
        screen->OnLButtonDblClk(0, x, y);
        screen->OnLButtonUp(0, x, y);
        root.OnLButtonDown(0, -1, -1);
        root.OnLButtonUp(0, -1, -1);
    }
    // Modifier keys go to the root and not to the screen, yet they change what a click on the
    // screen does: the screen takes their state from the root.
    void Hold(int32_t key, int32_t scan) { root.OnKeyDown(key, 1, scan); }
    void Release(int32_t key, int32_t scan) { root.OnKeyUp(key, 1, scan); }
    // Selecting adds to what is already selected, so a hero selected before stays so.
    void SelectBoth() {
        client.SelectObject(hero1);
        client.SelectObject(hero2);
    }
    static bool Selected(const CUnit* unit) { return (unit->flags & CBattleScreen::kSelectedFlag) != 0; }

    CWorldServer& server = GetWorldServer();
    CWorldClient& client = GetWorldClient();
    CInterface3D root;
    // Made after the worlds and gone before them: its controls hold the client world's materials.
    std::unique_ptr<CTestBattleScreen> screen;
    std::vector<SDrawRecord> records;
    CUnit* hero1 = nullptr;
    CUnit* hero2 = nullptr;
    CUnit* wolf = nullptr;
    CUnit* corpse = nullptr;
    std::array<uint8_t, CKeyBindings::kScanCodeCount> savedBindings{};
    int32_t savedAutosave = 0;
    int32_t savedThreshold = 0;
    int32_t savedBorder = 0;
};

TEST_F(BattleScreenTest, ActivationBuildsTheHudInInputOrder) {
    // The indices below cover 0 to 10, so a control added, dropped or moved fails here.
    ASSERT_EQ(screen->GetControlCount(), 11u);
    EXPECT_EQ(&screen->GetControl(0), screen->GetWeaponBar());
    EXPECT_EQ(&screen->GetControl(1), screen->GetQuickItemBar());
    EXPECT_EQ(&screen->GetControl(2), screen->GetSpellBar());
    EXPECT_EQ(&screen->GetControl(3), screen->GetSkillBar());
    EXPECT_EQ(&screen->GetControl(4), screen->GetPortraitBar());
    EXPECT_EQ(&screen->GetControl(5), screen->GetUnitInfo());
    EXPECT_EQ(&screen->GetControl(6), screen->GetMiniMap());
    EXPECT_EQ(&screen->GetControl(7), screen->GetClock());
    EXPECT_EQ(&screen->GetControl(8), screen->GetMoveModeDial());
    EXPECT_EQ(&screen->GetControl(9), screen->GetMessageArea());
    EXPECT_EQ(&screen->GetControl(10), screen->GetMessagePanel());
    EXPECT_EQ(screen->GetInputHandlerCount(), 2u) << "the null handler and the camera handler";
    EXPECT_EQ(screen->GetUnitList(), (std::vector<CUnit*>{hero1, hero2}));
    screen->Update();
    EXPECT_EQ(screen->Draw(GetVisualizator()), 1);
}

TEST_F(BattleScreenTest, TheUnitPanelFollowsThePointerAndTheSelection) {
    // This click makes hero1 the current unit, which the later move back over hero1 depends on.
    Click(20, 320);
    CBattleUnitInfo& panel = *screen->GetUnitInfo();
    EXPECT_EQ(panel.GetCurrentUnit(), hero1);
    screen->OnMouseMove(0, 220, 320);
    EXPECT_EQ(panel.GetHoveredUnit(), wolf);
    EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(ECursorId::Attack)) << "the wolf is hostile";
    screen->OnMouseMove(0, 320, 320);
    // The hovered unit is null for two different reasons in this test, a dead unit and the unit
    // that is already current. Only the cursor tells that the corpse is still something to act on.
    EXPECT_EQ(panel.GetHoveredUnit(), nullptr) << "a dead unit is not shown";
    EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(ECursorId::Use)) << "it can be looted";
    screen->OnMouseMove(0, 20, 320);
    EXPECT_EQ(panel.GetHoveredUnit(), nullptr) << "the current unit shows as it is";
    Click(500, 400);
    EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(ECursorId::Default));
}

TEST_F(BattleScreenTest, AGroundClickMovesTheSelectedHeroesByteForByte) {
    struct SCase {
        bool doubleClick;
        int32_t expected;
    };
    for (const SCase& c : {SCase{false, 0}, SCase{true, 1}}) {
        SCOPED_TRACE(c.doubleClick);
        SelectBoth();
        if (c.doubleClick)
            DoubleClick(500, 400);
        else
            Click(500, 400);
        // The request holds the number of units, their keys, the run flag and the point: 1 + 4 + 8
        // + 4 + 12 = 29 bytes. A double click leaves two such requests, 58 bytes, which differ
        // only in the flag.
        Bytes expected = CRequest(48).Int(2).Int(kHero1).Int(kHero2).Int(0).Point(screen->ground).bytes;
        if (c.doubleClick) {
            // The first click of a double click moves, the second makes them run.
            const Bytes run = CRequest(48).Int(2).Int(kHero1).Int(kHero2).Int(1).Point(screen->ground).bytes;
            expected.insert(expected.end(), run.begin(), run.end());
        }
        EXPECT_EQ(Written(), expected);
    }
}

TEST_F(BattleScreenTest, CtrlClickAttacksALivingEnemyAndAttackMovesOtherwise) {
    SelectBoth();
    Hold(kCtrl, kCtrlScan);
    Click(220, 320);
    // The 6 after the keys is the body part sent when no aim key is held; the aim keys give 0 to
    // 5. The target's key comes last.
    EXPECT_EQ(Written(), CRequest(49).Int(2).Int(kHero1).Int(kHero2).Int(6).Int(0).Int(kWolf).bytes);
    Click(500, 400);
    EXPECT_EQ(Written(), CRequest(58).Int(2).Int(kHero1).Int(kHero2).Int(0).Point(screen->ground).bytes);
    // The ground point is the same wherever the click lands, so a click on the corpse gives the
    // same attack move as one on open ground.
    Click(320, 320);
    EXPECT_EQ(Written(), CRequest(58).Int(2).Int(kHero1).Int(kHero2).Int(0).Point(screen->ground).bytes)
        << "a dead unit is not looted with Ctrl held";
    Release(kCtrl, kCtrlScan);
}

TEST_F(BattleScreenTest, AHeldAimKeyGivesTheBodyPartOfTheAttack) {
    struct SCase {
        uint8_t action;
        int32_t bodyPart;
    };
    // The parts do not follow the order of the actions: 17 and 18 give 0 and 1, but 19 to 22 run
    // backwards from 5 to 2. A part cannot be worked out as action minus 17.
    const SCase cases[] = {{17, 0}, {18, 1}, {19, 5}, {20, 4}, {21, 3}, {22, 2}};
    client.SelectObject(hero1);
    for (const SCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        GetKeyBindings().scanCodes[kFreeScan] = c.action;
        screen->OnKeyDown(0, 1, kFreeScan);
        EXPECT_EQ(screen->GetAimedBodyPart(), c.bodyPart);
        Click(220, 320);
        EXPECT_EQ(Written(), CRequest(49).Int(1).Int(kHero1).Int(c.bodyPart).Int(0).Int(kWolf).bytes);
        // The key is released before the next row binds it to another action, so no aim is left
        // over from the row before.
        screen->OnKeyUp(0, 1, kFreeScan);
        EXPECT_EQ(screen->GetAimedBodyPart(), CBattleScreen::kNoAimedPart);
    }
    Click(220, 320);
    EXPECT_EQ(Written(), CRequest(49).Int(1).Int(kHero1).Int(6).Int(0).Int(kWolf).bytes)
        << "a plain click on an enemy attacks without aim";
}

TEST_F(BattleScreenTest, ASpellArmedForAnObjectDoesNothingOnADeadUnit) {
    client.SelectObject(hero1);
    screen->SetAction(CBattleScreen::kActionSpellAtObject, 0);
    Click(320, 320);
    // A refused click must do two things: send no bytes and leave the action armed. The click on
    // the wolf below relies on that, since it casts without a second SetAction.
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionSpellAtObject) << "the spell stays armed";
    screen->UpdateCursor(corpse, 320, 320);
    EXPECT_EQ(GetCursorManager().GetCurrentIndex(), static_cast<int32_t>(ECursorId::SpellCancel));
    Click(220, 320);
    EXPECT_EQ(Written(), CRequest(51).Int(0).Int(kHero1).Int(kWolf).Byte(0).bytes);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone) << "a cast ends the action";
}

TEST_F(BattleScreenTest, ShiftClickTogglesOneHeroAndKeepsTheOthers) {
    Click(20, 320);
    EXPECT_TRUE(Selected(hero1));
    EXPECT_FALSE(Selected(hero2));
    // Starting from hero1 alone, the Shift clicks give both heroes and then hero2 alone. The plain
    // click afterwards replaces the whole selection with hero1.
    Hold(kShift, kShiftScan);
    Click(120, 320);
    EXPECT_TRUE(Selected(hero1));
    EXPECT_TRUE(Selected(hero2));
    Click(20, 320);
    EXPECT_FALSE(Selected(hero1));
    EXPECT_TRUE(Selected(hero2));
    Release(kShift, kShiftScan);
    Click(20, 320);
    EXPECT_TRUE(Selected(hero1));
    EXPECT_FALSE(Selected(hero2)) << "without Shift only the clicked hero stays selected";
    EXPECT_TRUE(Written().empty()) << "selecting sends nothing";
}

TEST_F(BattleScreenTest, AFrameSelectsInSinglePlayPastTheThreshold) {
    // Presses and releases away from every unit: only a frame can select.
    struct SCase {
        const char* what;
        bool network;
        int32_t startX;
        int32_t endX;
        int32_t endY;
        bool framed;
    };
    // From (5, 360) to (160, 290) the frame spans both heroes and ends short of the wolf at 200.
    // From (60, 360) to (75, 375) the mouse moves 15 pixels each way, below the threshold of 20,
    // and stays in the gap between the heroes.
    const SCase cases[] = {
        {"past the threshold", false, 5, 160, 290, true},
        {"within the threshold", false, 60, 75, 375, false},
        {"in a network game", true, 5, 160, 290, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.what);
        client.DeselectObject(nullptr);
        screen->SetNetworkGameOverride(c.network);
        screen->OnLButtonDown(0, c.startX, 360);
        screen->OnMouseMove(0, c.endX, c.endY);
        EXPECT_EQ(screen->IsDragging(), c.framed);
        // The release lies on no unit, so without a frame it has nothing to select.
        screen->OnLButtonUp(0, c.endX, c.endY);
        EXPECT_FALSE(screen->IsDragging());
        EXPECT_EQ(Selected(hero1), c.framed);
        EXPECT_EQ(Selected(hero2), c.framed);
        EXPECT_FALSE(Selected(wolf));
    }
    // An empty override hands the decision back to the screen instead of forcing either kind of
    // game.
    screen->SetNetworkGameOverride(std::nullopt);
}

TEST_F(BattleScreenTest, TheFramePreviewHighlightsTheHeroesInside) {
    // The frame from (5, 295) to (60, 345) holds hero1, drawn from 10 to 50, and ends before hero2
    // at 100.
    screen->OnLButtonDown(0, 5, 295);
    screen->OnMouseMove(0, 60, 345);
    screen->Update();
    EXPECT_NE(hero1->flags & CBattleScreen::kHighlightFlag, 0u);
    EXPECT_EQ(hero2->flags & CBattleScreen::kHighlightFlag, 0u);
    // Now the frame is one pixel wide and 205 high. It is still well past the threshold and so
    // still a frame, but it ends at x 6, left of hero1.
    screen->OnMouseMove(0, 6, 500);
    screen->Update();
    EXPECT_EQ(hero1->flags & CBattleScreen::kHighlightFlag, 0u) << "a frame drawn back leaves the hero again";
    screen->OnLButtonUp(0, 6, 500);
}

TEST_F(BattleScreenTest, TheSelectionGoesIntoPlayerZerosMemberRecords) {
    CPlayer* player = server.GetPlayer(0);
    ASSERT_NE(player, nullptr);
    std::vector<CPartyMember>& members = player->party.members;
    members.resize(2);
    members[0].unitKey = kHero1;
    members[1].unitKey = kHero2;
    // This mark matches nothing selected in the client. Choosing the second hero has to clear it
    // as well as set the new one, so both records are written.
    members[0].selected = 1;
    screen->SelectListUnit(1);
    EXPECT_EQ(members[0].selected, 0);
    EXPECT_EQ(members[1].selected, 1);
    Hold(kShift, kShiftScan);
    screen->SelectListUnit(0);
    Release(kShift, kShiftScan);
    EXPECT_EQ(members[0].selected, 1);
    EXPECT_EQ(members[1].selected, 1);
    members.clear();
}

TEST_F(BattleScreenTest, AFreshZonePreselectsTheFirstMemberAndAutosavesOnce) {
    // Every pass builds a screen of its own, because the autosave happens once per screen and the
    // first member is chosen as the party arrives.
    for (const int32_t autosave : {1, 0}) {
        SCOPED_TRACE(autosave);
        GetGameSettings().Autosave = autosave;
        CParty& party = client.GetOwnPlayer()->party;
        party.members.resize(2);
        party.members[0].unitKey = kHero1;
        party.members[1].unitKey = kHero2;
        client.DeselectObject(nullptr);
        CTestBattleScreen fresh(root, client);
        fresh.OnActivate();
        // The units are reported in reverse, so the expected list can come only from the order of
        // the party's members.
        fresh.OnPartyUnitAdded(hero2);
        fresh.OnPartyUnitAdded(hero1);
        EXPECT_EQ(fresh.GetUnitList(), (std::vector<CUnit*>{hero1, hero2})) << "party order";
        EXPECT_TRUE(Selected(hero1));
        EXPECT_FALSE(Selected(hero2));
        // The result is true in all these calls, with autosave turned off as well, so it does not
        // tell whether a save was made. Only the recorded saves do, and the second call adds none.
        EXPECT_TRUE(fresh.TryAutosave());
        EXPECT_TRUE(fresh.TryAutosave());
        EXPECT_EQ(fresh.saves, autosave != 0 ? std::vector<std::string>{"savea"} : std::vector<std::string>{});
        fresh.OnClose();
        party.members.clear();
    }
}

TEST_F(BattleScreenTest, ALoadedGameRestoresTheSelectionZoomAndLog) {
    struct SCase {
        int32_t version;
        bool log;
    };
    for (const SCase& c : {SCase{CStream::kCurrentVersion, true}, SCase{70, false}}) {
        SCOPED_TRACE(c.version);
        client.DeselectObject(nullptr);
        // Only the second hero is selected, since a fresh zone would choose the first by itself
        // and a lost selection would go unnoticed.
        client.SelectObject(hero2);
        screen->AppendMessage("Wolves ahead\n");
        screen->BeforeSave();
        CMemoryStream& state = GetGame().GetScreenState();
        ASSERT_GT(state.GetLength(), 0);
        // The bytes keep the full layout and just the version changes. Read as version 70, the
        // state stops after the pause byte, so the selection comes back and the log stays empty.
        state.dataVersion = c.version;
        client.DeselectObject(nullptr);
        CTestBattleScreen loaded(root, client);
        loaded.OnActivate();
        EXPECT_EQ(state.GetLength(), 0) << "the state is read once";
        // No unit has been reported to the new screen yet, so the saved keys wait here until their
        // units arrive.
        EXPECT_EQ(loaded.GetReselectKeys(), std::vector<int32_t>{kHero2});
        EXPECT_FLOAT_EQ(loaded.GetMiniMap()->GetZoom(), 1.0f);
        EXPECT_EQ(loaded.GetMessagePanel()->GetLogText(), c.log ? screen->GetMessagePanel()->GetLogText() : "");
        // hero1 arrives first and must stay unselected: keys waiting to be selected again take the
        // place of choosing the first member.
        loaded.OnPartyUnitAdded(hero1);
        loaded.OnPartyUnitAdded(hero2);
        EXPECT_FALSE(Selected(hero1));
        EXPECT_TRUE(Selected(hero2));
        loaded.OnClose();
        // The state belongs to the game and not to the screen, so the version has to be put back
        // before the next save and the next test.
        state.dataVersion = CStream::kCurrentVersion;
    }
}

TEST_F(BattleScreenTest, QuestEventsSetTheirSoundAndNotice) {
    struct SCase {
        const char* name;
        float state;
        bool partyTookQuest;
        int32_t sound;
        const char* text;
    };
    // Names of three parts are quests and names of four are sub-objectives. States 1, 2 and 3 are
    // taken, completed and failed. Completion sounds as 3 for a quest but 2 for a sub-objective,
    // and failure uses the same sound 1 as a new quest.
    const SCase cases[] = {
        {"q.main.wolves", 1.0f, true, 1, "combat_get_quest"},
        {"q.main.wolves", 2.0f, true, 3, "combat_complete_quest"},
        {"q.main.wolves", 3.0f, true, 1, "combat_failed_quest"},
        {"q.main.wolves.den", 2.0f, true, 2, "combat_complete_subobj"},
        {"q.main.wolves.den", 1.0f, false, 0, nullptr},
    };
    CParty& party = client.GetOwnPlayer()->party;
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.state));
        // A sub-objective shows only when its quest, the name without the last part, is set among
        // the party's values.
        party.values.Set("q.main.wolves", c.partyTookQuest ? 1.0f : 0.0f);
        screen->GetMessagePanel()->SetLogText("");
        screen->GetClock()->SetNewObjective(false);
        screen->OnQuestEvent(c.name, c.state);
        EXPECT_EQ(screen->GetQuestSound(), c.sound);
        const std::string& log = screen->GetMessagePanel()->GetLogText();
        if (c.text == nullptr) {
            EXPECT_EQ(log, "") << "an untaken quest's sub-objective shows nothing";
            EXPECT_FALSE(screen->GetClock()->HasNewObjective());
        } else {
            // No texts are loaded in this test, so the notice carries the name of the text itself.
            EXPECT_NE(log.find(c.text), std::string::npos) << log;
            // The ending is six bytes: the control character, the letter C, three bytes and the
            // line break.
            EXPECT_EQ(log.substr(log.size() - 6), "\aC\xE4\xD7\xA7\n");
            EXPECT_TRUE(screen->GetClock()->HasNewObjective());
        }
        // The sound is held until the next frame and then cleared.
        screen->Update();
        EXPECT_EQ(screen->GetQuestSound(), 0) << "played once";
    }
}

TEST_F(BattleScreenTest, ACompletionOutranksASubObjectiveInTheSameFrame) {
    client.GetOwnPlayer()->party.values.Set("q.main.wolves", 1.0f);
    screen->OnQuestEvent("q.main.wolves", 2.0f);
    // On its own this event would set sound 2. The 3 already waiting stays, so the quieter event
    // does not replace the completion.
    screen->OnQuestEvent("q.main.wolves.den", 2.0f);
    EXPECT_EQ(screen->GetQuestSound(), 3);
    screen->OnQuestEvent("two.parts", 1.0f);
    const std::string& log = screen->GetMessagePanel()->GetLogText();
    EXPECT_EQ(log.substr(log.size() - 7), "\n\aC\xE4\xD7\xA7\n") << "a name of two parts gives an empty line";
}

TEST_F(BattleScreenTest, AMoveIntoAZoneExitAsksToLeaveOnceThePartyStandsInIt) {
    struct SCase {
        const char* zone;
        float visited;
        bool asks;
    };
    const SCase cases[] = {
        {"forest", 0.0f, true},
        {"none", 0.0f, false},
        {"None", 0.0f, false},
        {"forest", 1.0f, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.visited));
        // The value is set anew in every row, or the visited mark of one row would decide the
        // others.
        client.GetOwnPlayer()->party.values.Set("z.forest", c.visited);
        screen->exitZone = c.zone;
        screen->partyInExit = false;
        screen->questions.clear();
        SelectBoth();
        Click(500, 400);
        // The click only notes that a question is due. It is asked by Update, once the party
        // stands in the exit.
        EXPECT_EQ(screen->IsLeavePending(), c.asks);
        screen->Update();
        EXPECT_TRUE(screen->questions.empty()) << "not while a living member is still on the way";
        screen->partyInExit = true;
        screen->Update();
        // The second Update has to add nothing, because asking clears the pending mark.
        screen->Update();
        EXPECT_EQ(screen->questions,
                  c.asks ? std::vector<int32_t>{CBattleScreen::kLeaveZoneCode} : std::vector<int32_t>{});
        EXPECT_FALSE(screen->IsLeavePending());
        if (c.asks) {
            // The exit index outlives the pending mark, so the answer to the question still knows
            // which exit was meant.
            EXPECT_EQ(screen->GetExitIndex(), 2);
        }
        // The click also queued a move order, which is thrown away so that it does not pile up
        // over the rows.
        Written();
    }
}

TEST_F(BattleScreenTest, AnotherOrderTakesTheLeaveQuestionBack) {
    screen->exitZone = "forest";
    SelectBoth();
    Click(500, 400);
    ASSERT_TRUE(screen->IsLeavePending());
    screen->exitZone.clear(); // the second point lies in no exit
    Click(500, 400);
    EXPECT_FALSE(screen->IsLeavePending());
    // The party now stands in the exit, so only the withdrawn question keeps Update from asking.
    screen->partyInExit = true;
    screen->Update();
    EXPECT_TRUE(screen->questions.empty());
}

TEST_F(BattleScreenTest, MovementKeysSetTheModeOfEverySelectedHero) {
    SelectBoth();
    for (int32_t mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // Actions 23 to 26 map to modes 0 to 3 in the order of the dial's sectors.
        GetKeyBindings().scanCodes[kFreeScan] = static_cast<uint8_t>(23 + mode); // crawl, sneak, walk, run
        screen->OnKeyDown(0, 1, kFreeScan);
        EXPECT_EQ(screen->handled, 1);
        // Unlike a move order this request has no unit count. Each hero gets one of its own with a
        // key and a mode byte, 6 bytes each and 12 for the two.
        const Bytes one = CRequest(53).Int(kHero1).Byte(static_cast<uint8_t>(mode)).bytes;
        Bytes both = one;
        const Bytes other = CRequest(53).Int(kHero2).Byte(static_cast<uint8_t>(mode)).bytes;
        both.insert(both.end(), other.begin(), other.end());
        EXPECT_EQ(Written(), both);
        EXPECT_EQ(screen->GetMoveModeDial()->GetMode(), mode);
    }
    // Bit 14 of the flags marks a key that was already down, as window messages report it for
    // auto-repeat.
    screen->OnKeyDown(0, 1, kFreeScan | (1 << 14));
    EXPECT_TRUE(Written().empty()) << "a repeated key does nothing";
}

// The dial shows the posture the server last sent for the selected heroes:
// a refused posture or a run that ran out of mana shows as it is, and a rest
// shows the walk the hero sets off at.
TEST_F(BattleScreenTest, TheMovementDialShowsTheWantedPostureOfTheSelectedHeroes) {
    SelectBoth();
    const struct {
        int32_t first, second, shown;
    } rows[] = {{2, 2, 2}, {3, 3, 3}, {0, 0, 0}, {4, 4, 2}, {1, 3, CMoveModeDial::kMixed}};
    // The fields are set directly and the dial reads them in its own Update, without any event. A
    // posture of 4 shows as mode 2, and two heroes that differ show as mixed.
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first << ", " << row.second);
        hero1->desiredPosture = row.first;
        hero2->desiredPosture = row.second;
        screen->GetMoveModeDial()->Update();
        EXPECT_EQ(screen->GetMoveModeDial()->GetMode(), row.shown);
    }
}

TEST_F(BattleScreenTest, SelectKeysChooseAHeroAndEscapeCancelsAnArmedAction) {
    GetKeyBindings().scanCodes[kFreeScan] = 56; // select2
    screen->OnKeyDown(0, 1, kFreeScan);
    EXPECT_FALSE(Selected(hero1));
    EXPECT_TRUE(Selected(hero2));
    // A key for a missing hero leaves the selection as it was instead of clearing it.
    GetKeyBindings().scanCodes[kFreeScan] = 57; // select3: no third hero
    screen->OnKeyDown(0, 1, kFreeScan);
    EXPECT_TRUE(Selected(hero2));
    // Cancelling has to reset both the mode and the slot, which goes from 0 back to -1.
    screen->SetAction(CBattleScreen::kActionFollow, 0);
    screen->OnKeyDown(27, 1, 1);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
    EXPECT_EQ(screen->GetActionSlot(), -1);
}

TEST_F(BattleScreenTest, FollowSendsOneRequestPerSelectedHeroAndEndsTheAction) {
    SelectBoth();
    screen->SetAction(CBattleScreen::kActionFollow, 0);
    Click(320, 320);
    EXPECT_TRUE(Written().empty()) << "no one follows a dead unit";
    Click(220, 320);
    // One request for each follower, 9 bytes with the follower's key before the target's, 18 in
    // all. The refused click on the corpse left the action armed, so the click on the wolf could
    // still use it.
    Bytes expected = CRequest(57).Int(kHero1).Int(kWolf).bytes;
    const Bytes second = CRequest(57).Int(kHero2).Int(kWolf).bytes;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Written(), expected);
    EXPECT_EQ(screen->GetActionMode(), CBattleScreen::kActionNone);
}

// "follow" is offered while a selected hero lives to follow someone; a
// selection of the dead offers nothing, neither when the HUD is shown again
// nor in the frame that finds the one selected hero dead.
TEST_F(BattleScreenTest, TheSkillBarOffersFollowOnlyToTheLiving) {
    using Values = std::vector<int32_t>;
    const Values followAndScience = {CSkillBar::kFollowValue, CSkillBar::kScienceValue};
    const Values follow = {CSkillBar::kFollowValue};
    struct SRow {
        const char* name;
        bool select1, dead1, select2, dead2;
        Values shown;
    };
    // The science entry appears with a single living hero selected. With two selected only follow
    // remains, and one living hero among them is enough to keep it.
    const SRow rows[] = {
        {"one living", true, false, false, false, followAndScience},
        {"one dead", true, true, false, false, {}},
        {"a dead and a living", true, true, true, false, follow},
        {"two dead", true, true, true, true, {}},
        {"none", false, false, false, false, {}},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        client.DeselectObject(nullptr);
        hero1->SetDead(row.dead1 ? 1 : 0);
        hero2->SetDead(row.dead2 ? 1 : 0);
        if (row.select1)
            client.SelectObject(hero1);
        if (row.select2)
            client.SelectObject(hero2);
        // The bar is checked twice because two paths fill it: showing the HUD again and the
        // ordinary frame. Both have to reach the same entries.
        screen->RefreshHud();
        EXPECT_EQ(screen->GetSkillBar()->GetSkillValues(), row.shown);
        screen->Update();
        EXPECT_EQ(screen->GetSkillBar()->GetSkillValues(), row.shown) << "after a frame";
    }
    hero1->SetDead(0);
    hero2->SetDead(0);
}

TEST_F(BattleScreenTest, APlainClickOnACorpseLootsIt) {
    SelectBoth();
    Click(320, 320);
    // The looters come first with their count and the corpse's key stands at the end. With Ctrl
    // held the same click gives an attack move instead.
    EXPECT_EQ(Written(), CRequest(54).Int(2).Int(kHero1).Int(kHero2).Int(0).Int(101013).Int(-1).Int(kCorpse).bytes);
}

TEST_F(BattleScreenTest, InANetworkGamePartyChangesOnlyClearTheLog) {
    screen->SetNetworkGameOverride(true);
    screen->AppendMessage("Hello\n");
    screen->OnPartyUnitRemoved(hero2);
    EXPECT_EQ(screen->GetMessagePanel()->GetLogText(), "");
    EXPECT_EQ(screen->GetUnitList(), (std::vector<CUnit*>{hero1, hero2}));
    // False forces single play, while an empty override would leave the choice to the screen. From
    // here on the removal of a unit does change the list.
    screen->SetNetworkGameOverride(false);
    screen->OnPartyUnitAdded(hero1);
    EXPECT_EQ(screen->GetUnitList(), (std::vector<CUnit*>{hero1, hero2})) << "a unit reported twice is listed once";
    screen->OnPartyUnitRemoved(hero1);
    EXPECT_EQ(screen->GetUnitList(), std::vector<CUnit*>{hero2});
}

TEST_F(BattleScreenTest, TheEndOfTheGameAsksItsQuestion) {
    // The argument chooses the question: 0 asks the one for a lost game, 1 the one for its end.
    screen->OnGameOver(0);
    screen->OnGameOver(1);
    EXPECT_EQ(screen->questions, (std::vector<int32_t>{CBattleScreen::kGameOverCode, CBattleScreen::kEndOfGameCode}));
}

TEST_F(BattleScreenTest, QuestNoticesTakeTheTitleAndSubObjectiveLineFromTheQuestText) {
    CTempDir dir;
    CResourceArchiveWriter texts;
    // The first line is the title, and each #subobj line opens the section of the sub-objective it
    // names. The pup section is empty on purpose, which leaves its notice without a line of text.
    texts.Add("quest wolves", "The Wolf Den\r\nClear the den.\r\n#subobj den\r\nFind the den\r\n#subobj pup\r\n");
    texts.Add("string combat_get_quest", "New quest:\r\n#");
    const auto archive = dir.WriteFile("texts.res", texts.Build());
    ASSERT_TRUE(client.GetTexts()->AddSource(archive.string()));
    client.GetOwnPlayer()->party.values.Set("q.main.wolves", 1.0f);
    struct SCase {
        const char* name;
        const char* expected;
    };
    // The line break in the loaded notice shows as one space. combat_get_subobj has no text in the
    // archive, so its name appears, and a quest without a text, like bears, leaves the title
    // empty.
    const SCase cases[] = {
        {"q.main.wolves", "\aC\xEE\xE3\x31 New quest: The Wolf Den\aC\xE4\xD7\xA7\n"},
        {"q.main.wolves.den", "\aC\xFF\xB3\x31 combat_get_subobj Find the den\aC\xE4\xD7\xA7\n"},
        {"q.main.wolves.pup", "\aC\xFF\xB3\x31 combat_get_subobj \aC\xE4\xD7\xA7\n"},
        {"q.main.bears", "\aC\xEE\xE3\x31 New quest: \aC\xE4\xD7\xA7\n"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        screen->GetMessagePanel()->SetLogText("");
        screen->OnQuestEvent(c.name, 1.0f);
        EXPECT_EQ(screen->GetMessagePanel()->GetLogText(), c.expected);
    }
    // The source has to go before the temporary directory that holds its file is removed at the
    // end of the test.
    client.GetTexts()->RemoveSource(archive.string());
}

TEST_F(BattleScreenTest, TheNetworkLineUpListsThePlayersHeroesWithTheOwnOneFirst) {
    // The fields are the state, the hero's key, the player's number and the mark of the own
    // player. A record gives a list entry only with state 0 and a unit that exists, so the last
    // two drop out for different reasons.
    std::vector<CBattleScreen::SLineUpRecord> lineUp = {
        {0, kHero2, 7, true},
        {0, kHero1, 3, false},
        {1, kWolf, 9, false}, // out of the zone
        {0, 999, 4, false},   // no such unit
    };
    screen->SetNetworkGameOverride(true);
    // The source holds lineUp by reference, and Update asks it anew each time. The change of state
    // below therefore takes effect without another call to set it.
    screen->SetLineUpSource([&] { return lineUp; });
    client.DeselectObject(nullptr);
    screen->Update();
    EXPECT_EQ(screen->GetUnitList(), (std::vector<CUnit*>{hero2, hero1}));
    EXPECT_EQ(screen->GetOwnHeroKey(), kHero2);
    // Nobody was selected before the Update, so the screen chose the own hero itself.
    EXPECT_TRUE(Selected(hero2));
    EXPECT_FALSE(Selected(hero1));
    lineUp[1].state = 2; // the other player leaves
    screen->Update();
    EXPECT_EQ(screen->GetUnitList(), std::vector<CUnit*>{hero2});
    EXPECT_EQ(screen->GetOwnHeroKey(), kHero2);
    // The source refers to a local variable, so it has to be removed before the test returns.
    screen->SetLineUpSource({});
    screen->SetNetworkGameOverride(std::nullopt);
}

// Without a source of its own the line-up is the session client's players,
// the own player's number marking the own record.
TEST_F(BattleScreenTest, TheSessionClientsPlayersMakeTheLineUp) {
    EXPECT_TRUE(CBattleScreen::SessionLineUp().empty()) << "no session, no players";
    const CRefPtr<CSessionClient> session = MakeTestSessionClient();
    SetSessionClient(session.Get());
    Deliver(*session, MakeSessionPlayer(3, "Ann", "Aldren", 0, kHero1));
    CSessionPlayer& bob = Deliver(*session, MakeSessionPlayer(7, "Bob", "Brenna", 0, kHero2));
    Deliver(*session, MakeSessionPlayer(9, "Cy", "", 3, -1));
    // The own link points at a player, so it is delivered after bob has arrived.
    auto* ownLink = new CSessionPlayerLink;
    ownLink->player.Assign(&bob);
    Deliver(*session, ownLink);
    const std::vector<CBattleScreen::SLineUpRecord> lineUp = CBattleScreen::SessionLineUp();
    // The line-up still includes the third player, who has no hero and is in state 3. Such records
    // are left out later, when the screen builds its unit list.
    ASSERT_EQ(lineUp.size(), 3u);
    EXPECT_FALSE(lineUp[0].own);
    EXPECT_TRUE(lineUp[1].own);
    EXPECT_EQ(lineUp[1].heroKey, kHero2);
    EXPECT_EQ(lineUp[2].state, 3);
    EXPECT_EQ(lineUp[2].playerId, 9);

    screen->SetNetworkGameOverride(true);
    client.DeselectObject(nullptr);
    screen->Update();
    // hero1 comes first in the session but hero2 leads the list, so the own mark outweighs the
    // order of arrival.
    EXPECT_EQ(screen->GetUnitList(), (std::vector<CUnit*>{hero2, hero1}));
    EXPECT_EQ(screen->GetOwnHeroKey(), kHero2);
    screen->SetNetworkGameOverride(std::nullopt);
    // The session is a local here, so the global pointer to it is cleared before the reference
    // goes.
    SetSessionClient(nullptr);
}

TEST_F(BattleScreenTest, PanelKeysShowAPageHideItOrSwitchToAnother) {
    CBattleUnitInfo& info = *screen->GetUnitInfo();
    CMessagePanel& panel = *screen->GetMessagePanel();
    // Slides the panel out first, so that the first key finds it hidden. Direction -1 brings a
    // panel in and 1 takes it out.
    info.Slide(1.0f);
    const auto press = [&](uint8_t action) {
        GetKeyBindings().scanCodes[kFreeScan] = action;
        screen->OnKeyDown(0, 1, kFreeScan);
    };
    struct SStep {
        uint8_t action;
        int32_t page;
        float direction;
    };
    // A key for another page than the shown one only changes the page. The same key again hides
    // the panel and leaves the page number as it was, so the panel remembers its page.
    const SStep infoSteps[] = {
        {47, 1, -1.0f}, // w_info2 on the hidden panel: shown on page 1
        {49, 3, -1.0f}, // w_info4 while shown: page 3
        {49, 3, 1.0f},  // again: hidden
    };
    for (const SStep& step : infoSteps) {
        press(step.action);
        EXPECT_EQ(info.GetPage(), step.page);
        EXPECT_EQ(info.GetSlideDirection(), step.direction);
    }
    press(51); // w_text2 on the shown log
    EXPECT_EQ(panel.GetPage(), CMessagePanel::kLootPage);
    EXPECT_EQ(panel.GetSlideDirection(), -1.0f);
    press(51);
    EXPECT_EQ(panel.GetSlideDirection(), 1.0f);
    // Only the reversal is checked, so the test does not depend on whether the map starts shown or
    // hidden.
    const float before = screen->GetMiniMap()->GetSlideDirection();
    press(52); // w_minimap
    EXPECT_EQ(screen->GetMiniMap()->GetSlideDirection(), -before);
}

} // namespace
