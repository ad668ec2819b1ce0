// The screen base's routing: which of its extra handlers and children an
// event reaches and in what order, hidden children, keys without a point
// test, the drawing passes and activation over visible children only, the
// order of deletion, and a control holding the mouse through the root.

#include "ui/InterfaceScreen.h"

#include "render/Visualizator3D.h"
#include "tests/ui/InterfaceWindowFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The two areas share the square from 50 up to 100, so (60, 60) lies in both and (120, 120) only
// in the second.
constexpr CInterfaceWindow::SRect kLeft = {0, 0, 100, 100};
constexpr CInterfaceWindow::SRect kOverlap = {50, 50, 150, 150};

// The member order matters: the screen uses the root and the log, and its children still write
// "deleted" to the log while the screen is destroyed, so both must be declared before it.
class InterfaceScreenTest : public ::testing::Test {
protected:
    // The screen owns the new window, so the reference is good only while the screen keeps it. The
    // order of the calls is the order in which children are offered input.
    CProbeWindow& Child(const char* name, bool consume, const CInterfaceWindow::SRect& area) {
        return screen.MakeControl<CProbeWindow>(root, name, log, consume, area);
    }

    CInterface3D root;
    CallLog log;
    CProbeScreen screen{root, log};
};

TEST_F(InterfaceScreenTest, AClickGoesToTheFirstChildUnderItThatTakesIt) {
    struct SRow {
        const char* name;
        bool firstTakes;
        bool secondTakes;
        int32_t x, y;
        CallLog reached;
        uint8_t handled;
    };
    const SRow rows[] = {
        {"overlap: the first added", true, true, 60, 60, {"a:down"}, 1},
        {"the first passes it on", false, true, 60, 60, {"a:down", "b:down"}, 1},
        {"nobody takes it", false, false, 60, 60, {"a:down", "b:down"}, 0},
        {"only the second is under it", true, true, 120, 120, {"b:down"}, 1},
        {"right and bottom edges are outside", true, true, 150, 100, {}, 0},
    };
    for (const SRow& row : rows) {
        CProbeScreen probe(root, log);
        probe.MakeControl<CProbeWindow>(root, "a", log, row.firstTakes, kLeft);
        probe.MakeControl<CProbeWindow>(root, "b", log, row.secondTakes, kOverlap);
        // This also drops the "deleted" notes of the previous row, whose probe was destroyed after
        // the clear at the end of the loop body.
        log.clear();
        probe.OnLButtonDown(0, row.x, row.y);
        EXPECT_EQ(log, row.reached) << row.name;
        // The screen's own flag reports whether a child took the click, and it stays 0 when each
        // one under the point passes it on.
        EXPECT_EQ(probe.handled, row.handled) << row.name;
        log.clear();
    }
}

// CProbeWindow overrides no double-click handler, so the second "a:down" and "a:rdown" in the log
// can only come from double clicks turned into presses.
TEST_F(InterfaceScreenTest, EveryMouseOperationIsRoutedAndDoubleClicksActAsPresses) {
    Child("a", true, kLeft);
    screen.OnLButtonUp(0, 10, 10);
    screen.OnMouseMove(0, 10, 10);
    screen.OnRButtonDown(0, 10, 10);
    screen.OnLButtonDblClk(0, 10, 10);
    screen.OnRButtonDblClk(0, 10, 10);
    // The 1 is the screen's own answer, since the probe's OnMouseWheel returns 0.
    EXPECT_EQ(screen.OnMouseWheel(0, 120, 10, 10), 1);
    EXPECT_EQ(screen.OnMouseWheel(0, 120, 500, 500), 1) << "answered even when nobody is under the point";
    EXPECT_EQ(log, (CallLog{"a:up", "a:move", "a:rdown", "a:down", "a:rdown", "a:wheel"}));
}

// The areas of "a" and "b" lie in opposite corners, to show that position plays no part. "a"
// passes the key on, "hidden" would take it but is skipped, and "b" takes it, so "c" gets nothing.
TEST_F(InterfaceScreenTest, KeysReachVisibleChildrenWhereverTheMouseIs) {
    Child("a", false, {0, 0, 10, 10});
    Child("hidden", true, kLeft).Show(false, false);
    Child("b", true, {700, 500, 710, 510});
    Child("c", true, kLeft);
    log.clear();
    screen.OnKeyDown(65, 1, 30);
    screen.OnChar('a', 1, 30);
    EXPECT_EQ(log, (CallLog{"a:key", "b:key", "a:char", "b:char"}));
    EXPECT_EQ(screen.handled, 1);
}

TEST_F(InterfaceScreenTest, AHiddenChildIsOnlyUpdatedAndReset) {
    CProbeWindow& hidden = Child("hidden", true, kLeft);
    Child("shown", false, kLeft);
    hidden.Show(false, false);
    log.clear();

    // The hidden child was added first and would consume the click, so "shown:down" proves that it
    // was passed over and not merely asked and refused.
    screen.OnLButtonDown(0, 10, 10);
    screen.OnKeyDown(65, 1, 30);
    screen.SetActive(false);
    screen.SetActive(true);
    screen.Draw(GetVisualizator());
    screen.BlitSurfaces();
    EXPECT_EQ(log, (CallLog{"shown:down", "shown:key", "shown:inactive", "shown:active", "shown:draw", "shown:blit"}));

    log.clear();
    // Update and Reset go to hidden children too, so their state keeps up while they are out of
    // sight.
    screen.Update();
    screen.Reset();
    EXPECT_EQ(log, (CallLog{"hidden:update", "shown:update", "hidden:reset", "shown:reset"}));

    // Shown again, it takes the click first: it was added first.
    hidden.Show(true, false);
    log.clear();
    screen.OnLButtonDown(0, 10, 10);
    EXPECT_EQ(log, (CallLog{"hidden:down"}));
}

TEST_F(InterfaceScreenTest, ExtraHandlersSeeInputBeforeTheChildren) {
    Child("a", true, kLeft);
    screen.AddInputHandler(std::make_unique<CProbeHandler>(root, log, false));
    screen.AddInputHandler(std::make_unique<CProbeHandler>(root, log, true));
    // A null handler is ignored: the log below shows two calls for each event and no third.
    screen.AddInputHandler(nullptr);
    log.clear();
    screen.OnLButtonDown(0, 10, 10);
    screen.OnKeyDown(65, 1, 30);
    EXPECT_EQ(log, (CallLog{"handler:down", "handler:down", "handler:key", "handler:key"}))
        << "the second handler consumes both: no child sees them";
    EXPECT_EQ(screen.handled, 1);

    log.clear();
    // Reset is not input, so the consuming handler does not stop it and it goes on to the child.
    screen.Reset();
    EXPECT_EQ(log, (CallLog{"handler:reset", "handler:reset", "a:reset"}));
}

TEST_F(InterfaceScreenTest, NothingIsDrawnOrBlittedWhileTheRootDrawsNothing) {
    Child("a", true, kLeft);
    log.clear();
    root.SetDrawingEnabled(false);
    // Draw still answers 1 with drawing disabled, so the result does not tell a caller whether
    // anything was drawn.
    EXPECT_EQ(screen.Draw(GetVisualizator()), 1);
    screen.BlitSurfaces();
    screen.Update();
    EXPECT_EQ(log, (CallLog{"a:update"}));
}

// Children go in reverse order of adding, after the handlers. The inner block ends the screen's
// life while the log still stands to receive the notes.
TEST_F(InterfaceScreenTest, HandlersAreDeletedBeforeTheChildren) {
    {
        CProbeScreen doomed(root, log);
        doomed.MakeControl<CProbeWindow>(root, "a", log, true, kLeft);
        doomed.MakeControl<CProbeWindow>(root, "b", log, true, kLeft);
        doomed.AddInputHandler(std::make_unique<CProbeHandler>(root, log, false));
        // A null control is handed back as null and not stored, which keeps the count at 2.
        EXPECT_EQ(doomed.AddControl(nullptr), nullptr);
        EXPECT_EQ(doomed.GetControlCount(), 2u);
        log.clear();
    }
    EXPECT_EQ(log, (CallLog{"handler:deleted", "b:deleted", "a:deleted"}));
}

// A button that holds the mouse from its press to its release.
class CCapturingButton : public CInterfaceWindow {
public:
    CCapturingButton(CInterface3D& root, CallLog& callLog) : CInterfaceWindow(root), log(&callLog) {
        SetRect({10, 10, 20, 20});
    }
    void OnLButtonDown(int32_t, int32_t x, int32_t y) override {
        log->push_back("press " + std::to_string(x) + "," + std::to_string(y));
        // From here on the root sends mouse events straight to this button, without a test of its
        // rectangle.
        interfaceRoot->SetCapturedHandler(this);
        handled = 1;
    }
    void OnLButtonUp(int32_t, int32_t x, int32_t y) override {
        log->push_back("release " + std::to_string(x) + "," + std::to_string(y));
        // The capture is dropped only if it is still this button's, so a release cannot take the
        // mouse from another handler that got it meanwhile.
        if (interfaceRoot->GetCapturedHandler() == this)
            interfaceRoot->SetCapturedHandler(nullptr);
        handled = 1;
    }
    void OnMouseMove(int32_t, int32_t x, int32_t y) override {
        log->push_back("move " + std::to_string(x) + "," + std::to_string(y));
    }

private:
    CallLog* log;
};

TEST_F(InterfaceScreenTest, AControlHoldingTheMouseGetsItOutsideItsRectangle) {
    auto& button = screen.MakeControl<CCapturingButton>(root, log);
    // This window covers the whole interface and would log "under:move" if the root's events were
    // routed by position.
    Child("under", true, {0, 0, 800, 600});
    screen.OnLButtonDown(0, 15, 15);
    ASSERT_EQ(root.GetCapturedHandler(), &button);

    root.OnMouseMove(0, 400, 300);
    root.OnLButtonUp(0, 400, 300);
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
    // The point lies inside the button, yet nothing is logged: once the capture is gone, this root
    // has no handler to pass the event to.
    root.OnLButtonUp(0, 15, 15);
    EXPECT_EQ(log, (CallLog{"press 15,15", "move 400,300", "release 400,300"}))
        << "the release outside acted in the button; after it nobody holds the mouse";
}

TEST(InterfaceWindowCaptureTest, ADeletedWindowLetsGoOfTheMouse) {
    CInterface3D root;
    CallLog log;
    auto button = std::make_unique<CCapturingButton>(root, log);
    CInterfaceWindow other(root);
    button->OnLButtonDown(0, 15, 15);
    // Destroying the holder must clear the root's pointer, or the next mouse event would go to a
    // freed object.
    button.reset();
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
    root.OnLButtonUp(0, 15, 15); // reaches nothing that is gone

    root.SetCapturedHandler(&other);
    { CInterfaceWindow bystander(root); }
    EXPECT_EQ(root.GetCapturedHandler(), &other) << "only the holder itself lets go";
    root.SetCapturedHandler(nullptr);
}

} // namespace
