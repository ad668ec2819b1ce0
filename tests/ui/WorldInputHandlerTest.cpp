// The world handler on a client world logged in to a server world of the
// same process: units drawn at screen rectangles are clicked, and the
// requests it appends to the own link are compared byte for byte with what
// the link's own writers produce for one unit at a time.

#include "ui/WorldInputHandler.h"

#include "client/Object3DClientSpecific.h"
#include "client/WorldClient.h"
#include "models/Figure.h"
#include "models/FigureClientSpecific.h"
#include "models/FigureManager.h"
#include "net/PacketId.h"
#include "client/PlayerClient.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "tests/support/LocalLogin.h"
#include "ui/CursorManager.h"
#include "ui/Interface3D.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kCtrl = 17;
// These are Windows virtual-key codes, passed as the first argument of the key handlers. The scan
// code below goes into the low bits of the third.
constexpr int32_t kSpace = 32;
constexpr int32_t kSpaceScan = 0x39;

using Bytes = std::vector<uint8_t>;

// Holds both ends of a local login, three drawn units and the handler under test. Requests stay in
// the client's outgoing stream, where the tests read them.
class WorldInputHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LogInLocally(client, server));
        CCursorManager::SSetup setup;
        setup.boundsWidth = 800;
        setup.boundsHeight = 600;
        cursors.Start(setup);
        // The rectangles do not touch, so a click at (20, 20) means 301, (120, 20) means 302,
        // (220, 20) means 303, and (400, 300) is open ground.
        first = DrawnUnit(301, {10, 10, 50, 50});
        second = DrawnUnit(302, {100, 10, 150, 50});
        enemy = DrawnUnit(303, {200, 10, 250, 50});
        client.SetDrawRecords(records);
        // Drops whatever login and set-up have written, so that the first Written call returns the
        // handler's bytes alone.
        Outgoing().SetSize(0);
    }
    void TearDown() override {
        // A test may leave Ctrl pressed on root, so it is released before everything is taken
        // down.
        root.OnKeyUp(kCtrl, 1, 0x1D);
        cursors.Stop();
        client.Destroy();
        server.Destroy();
    }

    // A unit in view, drawn in the last frame over the rectangle.
    CUnit* DrawnUnit(int32_t unitKey, const SScreenRect& rect) {
        CUnit* unit = ToUnit(client.GetMapObjectManager()->RegisterInstant(CMapObjectManager::kUnitKind, unitKey));
        EXPECT_NE(unit, nullptr);
        // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
        // value, so the null case is handled by hand.
        if (!unit)
            return nullptr;
        client.AddObject(unit);
        unit->vitals.health = 1;
        // The same rectangle goes to the unit, to its figure's companion and to the draw record,
        // so all three agree about where the unit was drawn.
        unit->screenRect = rect;
        unit->flags |= CObject3DClientSpecific::kOwnerDrawn;
        CFigure* figure = client.GetFigureManager()->CreatePartFigure("stone", "body", false);
        EXPECT_NE(figure, nullptr);
        if (figure) {
            unit->AddFigure(figure);
            figure->flags |= CFigure::FlagDrawn;
            if (auto* companion = dynamic_cast<CFigureClientSpecific*>(figure->GetSpecific()))
                companion->screenRect = rect;
        }
        records.push_back({unit->GetClassId(), unitKey, rect});
        return unit;
    }
    CPacketStream& Outgoing() { return client.GetPlayerClient()->GetOutgoing(); }
    // Takes the bytes out and empties the stream. Two calls in a row therefore separate what the
    // handler sent from what the reference writers send afterwards.
    Bytes Written() {
        CPacketStream& out = Outgoing();
        Bytes bytes(static_cast<size_t>(out.GetLength()));
        if (!bytes.empty())
            std::copy_n(out.GetBuffer(), bytes.size(), bytes.begin());
        out.SetSize(0);
        return bytes;
    }
    void Click(int32_t x, int32_t y) {
        // Cleared before each click, so the check below speaks of this click and not of an earlier
        // event.
        handler.handled = 0;
        handler.OnLButtonDown(0, x, y);
        EXPECT_EQ(handler.handled, 0) << "clicks go on to the controls";
    }
    void Choose() {
        Click(20, 20);
        Click(120, 20);
        ASSERT_EQ(handler.GetChosenUnits(), (std::vector<int32_t>{301, 302}));
        Outgoing().SetSize(0);
    }

    CWorldServer server;
    CWorldClient client;
    CInterface3D root;
    CCursorManager cursors;
    std::vector<SDrawRecord> records;
    CUnit* first = nullptr;
    CUnit* second = nullptr;
    CUnit* enemy = nullptr;
    // Built from root, client and cursors, so it must be declared after them. It is then also
    // destroyed before them.
    CWorldInputHandler handler{&root, client, cursors};
};

TEST_F(WorldInputHandlerTest, AClickOnAUnitChoosesAndSelectsItWithoutARequest) {
    Click(20, 20);
    // The second click adds the key again instead of removing it. Choosing stays on the client, so
    // nothing may reach the link.
    Click(20, 20);
    EXPECT_EQ(handler.GetChosenUnits(), (std::vector<int32_t>{301, 301})) << "a unit clicked twice is listed twice";
    EXPECT_TRUE(client.IsSelected(301));
    EXPECT_TRUE(Written().empty());
}

TEST_F(WorldInputHandlerTest, AGroundClickSendsOneMoveRequestPerChosenUnit) {
    Choose();
    Click(400, 300);
    // The handler's bytes must be taken out before the reference orders are written, because both
    // use the same outgoing stream.
    const Bytes sent = Written();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], RequestMove);

    const CVector3 ground = client.ScreenToTerrain(400.0f, 300.0f);
    // Each reference order gets a list of one unit. A single call with both units would not show
    // that the handler sends separate requests. One request is 1 + 4 + 4 + 12 + 4 = 25 bytes, so
    // two make 50.
    CUnit* const one[] = {first};
    CUnit* const two[] = {second};
    client.GetPlayerClient()->SendMoveOrder(one, ground, 0);
    client.GetPlayerClient()->SendMoveOrder(two, ground, 0);
    EXPECT_EQ(sent, Written());
    // The whole request: id, a list of one key, the point, the mode.
    EXPECT_EQ(sent.size(), 2u * (1 + 4 + 4 + 12 + 4));
}

TEST_F(WorldInputHandlerTest, CtrlClickOnAUnitSendsOneAttackRequestPerChosenUnit) {
    Choose();
    // Ctrl is pressed on root and not on the handler, so the click has to take the key's state
    // from there.
    root.OnKeyDown(kCtrl, 1, 0x1D);
    Click(220, 20);
    const Bytes sent = Written();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], RequestAttack);
    CUnit* const one[] = {first};
    CUnit* const two[] = {second};
    client.GetPlayerClient()->SendTargetOrder(one, 303, CWorldInputHandler::kAnyBodyPart, 0);
    client.GetPlayerClient()->SendTargetOrder(two, 303, CWorldInputHandler::kAnyBodyPart, 0);
    EXPECT_EQ(sent, Written());
    // Without Ctrl the same click would have added 303 to the list.
    EXPECT_EQ(handler.GetChosenUnits().size(), 2u) << "an attack chooses nothing";

    // Ctrl with a click on the ground sends nothing.
    Click(400, 300);
    EXPECT_TRUE(Written().empty());
}

TEST_F(WorldInputHandlerTest, NothingIsSentForAnEmptyChoiceOrForUnitsGoneFromView) {
    Click(400, 300);
    EXPECT_TRUE(Written().empty());

    Choose();
    // Takes 301 out of the client's view but not out of the handler's list. The handler must pass
    // over the key it can no longer find and still send the order for 302.
    client.RemoveObject(301);
    Click(400, 300);
    const Bytes sent = Written();
    CUnit* const two[] = {second};
    client.GetPlayerClient()->SendMoveOrder(two, client.ScreenToTerrain(400.0f, 300.0f), 0);
    EXPECT_EQ(sent, Written());
    EXPECT_EQ(handler.GetChosenUnits(), (std::vector<int32_t>{301, 302})) << "a unit gone stays chosen";
}

TEST_F(WorldInputHandlerTest, ARightClickDropsTheChoiceAndTheSelection) {
    Choose();
    handler.OnRButtonDown(0, 400, 300);
    EXPECT_EQ(handler.handled, 0);
    EXPECT_TRUE(handler.GetChosenUnits().empty());
    EXPECT_FALSE(client.IsSelected(301));
    EXPECT_FALSE(client.IsSelected(302));
    // A ground click would order any unit still chosen to move, so an empty stream confirms that
    // the choice is gone.
    Click(400, 300);
    EXPECT_TRUE(Written().empty());
}

TEST_F(WorldInputHandlerTest, SpacePausesAndResumesTheServerAndCtrlShowsTheAttackCursor) {
    // The pause flag belongs to the whole process and not to this fixture, so its old value is
    // kept and put back for other tests.
    const uint8_t saved = CWorldAccess::IsServerPaused();
    CWorldAccess::SetServerPaused(0);
    handler.OnKeyDown(kSpace, 1, kSpaceScan);
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 1);
    // A held Space repeats with bit 14 set: no flicker.
    handler.OnKeyDown(kSpace, 1, kSpaceScan | 0x4000);
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 1);
    // The release carries bits 14 and 15, as in a Windows key message. The next press comes
    // without bit 14, so it counts as a new one and switches the pause from 1 back to 0.
    handler.OnKeyUp(kSpace, 1, kSpaceScan | 0xC000);
    handler.OnKeyDown(kSpace, 1, kSpaceScan);
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 0);
    EXPECT_EQ(handler.handled, 0);
    CWorldAccess::SetServerPaused(saved);

    handler.OnKeyDown(kCtrl, 1, 0x1D);
    EXPECT_EQ(cursors.GetCurrentIndex(), static_cast<int32_t>(ECursorId::Attack));
    handler.OnKeyUp(kCtrl, 1, 0x1D);
    EXPECT_EQ(cursors.GetCurrentIndex(), static_cast<int32_t>(ECursorId::Default));
}

} // namespace
