// The escape menu over a probe game screen on the root's stack: it pauses a
// single game and Resume or Esc gives back the pause that was, save and load
// open the save and load screen in single play only, exit asks first and its
// OK leaves for the main menu, and the answers of the screens it opened close
// it or leave it open. Drawn at rest, every board and label of the model
// reaches the device over its item's rectangle, lit and textured.

#include "screens/EscapeMenu.h"

#include "models/MenuRects.h"
#include "screens/MessageBoxScreen.h"
#include "screens/OptionsScreen.h"
#include "screens/SaveLoadScreen.h"
#include "server/session/Game.h"
#include "server/WorldAccess.h"
#include "models/AnimationSystem2.h"
#include "core/TransformTypes.h"
#include "ui/MenuModel.h"
#include "world/Object3D.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "tools/DemoEscMenu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

// Opens the menu over a probe screen, with the demo model attached and a clock that the tests set.
// The server's pause and the menu model's clock are static, so a value left by one test would
// reach the next; BeforeRootCloses puts both back.
class EscapeMenuTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        AttachDemoEscMenu(world, zoneDir.Path() / "res");
        // The model's two textures, where the texture manager finds composed ones.
        for (const auto& [name, image] : BuildDemoEscMenuTextureFiles())
            zoneDir.WriteFile("textures/" + name, image);
        CMenuModel::SetClock(&clock);
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
    void BeforeRootCloses() override {
        root.CloseAllScreens();
        // Comes after the screens are closed, because a menu that goes may give back the pause it
        // found, and that can be 1.
        CWorldAccess::SetServerPaused(0);
        CMenuModel::SetClock(nullptr);
    }

    // Call it before Open: the menu decides whether to pause as it opens. It replaces the whole
    // set of shell hooks, so the others are left empty.
    void SetNetworkGame(bool network) {
        CInterface3D::SShellHooks hooks;
        hooks.isNetworkGame = [network] { return network; };
        root.SetShellHooks(hooks);
    }
    // The root owns the menu after the push; the reference must not be used once the root has
    // removed the menu.
    CEscMenuScreen& Open() {
        auto menu = std::make_unique<CEscMenuScreen>(root, world);
        CEscMenuScreen& made = *menu;
        root.PushScreen(std::move(menu), true, true);
        return made;
    }
    // Clicks the middle of the item's rectangle in the table now loaded, the same one the hovering
    // test takes its points from. The mark in handled is cleared first, so one left by an earlier
    // event cannot carry over to this click.
    static void Click(CEscMenuScreen& menu, EMenuRect item) {
        const SMenuRect& at = GetMenuRects()[static_cast<size_t>(item)];
        menu.handled = 0;
        menu.OnLButtonDown(0, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    }

    CallLog calls;
};

TEST_F(EscapeMenuTest, TheMenuPausesASingleGameAndResumeOrEscGivesBackThePauseThatWas) {
    struct SRow {
        const char* name;
        uint8_t pausedBefore;
        bool byEsc;
    };
    const SRow rows[] = {
        {"running, Resume", 0, false},
        {"running, Esc", 0, true},
        {"paused before, Resume", 1, false},
    };
    for (const SRow& row : rows) {
        // Must come before Open, because the menu keeps the value it finds and then pauses. The
        // flag goes 0, 1, 0 in the first two rows and stays 1 throughout in the last.
        CWorldAccess::SetServerPaused(row.pausedBefore);
        CEscMenuScreen& menu = Open();
        EXPECT_EQ(CWorldAccess::IsServerPaused(), 1) << row.name;
        EXPECT_EQ(root.GetScreenCount(), 2) << row.name;
        if (row.byEsc) {
            menu.handled = 0;
            menu.OnKeyDown(27, 1, 0);
        } else {
            Click(menu, MenuRectEscResumeGame);
        }
        EXPECT_EQ(root.GetCloseResultCode(), 0) << row.name;
        // The key or click only asks for the closing; the menu leaves the stack here, so the count
        // and the pause are checked afterwards.
        root.Update();
        EXPECT_EQ(root.GetScreenCount(), 1) << row.name;
        EXPECT_EQ(CWorldAccess::IsServerPaused(), row.pausedBefore) << row.name;
    }
}

TEST_F(EscapeMenuTest, SaveAndLoadOpenTheirScreenInSinglePlayOnly) {
    for (const bool network : {false, true}) {
        SetNetworkGame(network);
        for (const auto& [item, saving] :
             {std::pair{MenuRectEscSaveGame, true}, std::pair{MenuRectEscLoadGame, false}}) {
            CEscMenuScreen& menu = Open();
            Click(menu, item);
            auto* screen = dynamic_cast<CSaveLoadScreen*>(root.GetTopScreen());
            if (network) {
                EXPECT_EQ(screen, nullptr) << "multiplayer";
                EXPECT_EQ(root.GetTopScreen(), &menu);
            } else {
                ASSERT_NE(screen, nullptr);
                EXPECT_EQ(screen->IsSaveMode(), saving);
                EXPECT_TRUE(screen->IsSliding()) << "opened from the menu, the model slides in";
                // This destroys the menu and the probe under it. A new probe is needed for the
                // next item, and the pass has to end here because menu no longer exists.
                root.CloseAllScreens();
                root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
                continue;
            }
            // In multiplayer the ignored click left the menu on the stack, so it has to be closed
            // before the next item opens another.
            Click(menu, MenuRectEscResumeGame);
            root.Update();
            EXPECT_EQ(root.GetScreenCount(), 1) << "resume still works in multiplayer";
        }
    }
}

TEST_F(EscapeMenuTest, HoveringNodsTheItemsModelPartAndSaveAndLoadStayStillInMultiplayer) {
    struct SMove {
        std::optional<EMenuRect> over;
        const char* single;
        const char* multiplayer;
    };
    // The order matters, since an ignored item leaves the animation of the move before. In
    // multiplayer, save comes first and leaves "open" running, and load comes after resume and
    // leaves "hover_resume"; neither falls back to "idle", which is for a point over no item.
    const SMove moves[] = {
        {MenuRectEscSaveGame, "hover_save", "open"},
        {MenuRectEscResumeGame, "hover_resume", "hover_resume"},
        {MenuRectEscLoadGame, "hover_load", "hover_resume"},
        {std::nullopt, "idle", "idle"},
        {MenuRectEscOptions, "hover_options", "hover_options"},
        {MenuRectEscExitToMainMenu, "hover_exit", "hover_exit"},
    };
    for (const bool network : {false, true}) {
        SetNetworkGame(network);
        CEscMenuScreen& menu = Open();
        CAnimationSystem2* animation = menu.GetMenuModel()->GetObject()->GetAnimationSystem();
        ASSERT_NE(animation, nullptr);
        ASSERT_NE(animation->GetCurrent(), nullptr);
        // The clock stands still during this test, so the first hover has to replace the opening
        // animation without waiting for its end.
        EXPECT_EQ(animation->GetCurrent()->name, "open");
        for (const SMove& move : moves) {
            // This point lies over no item's rectangle and is used when the move names none.
            int32_t x = 20;
            int32_t y = 20;
            if (move.over) {
                const SMenuRect& at = GetMenuRects()[static_cast<size_t>(*move.over)];
                x = (at.left + at.right) / 2;
                y = (at.top + at.bottom) / 2;
            }
            menu.OnMouseMove(0, x, y);
            ASSERT_NE(animation->GetCurrent(), nullptr);
            EXPECT_EQ(animation->GetCurrent()->name, network ? move.multiplayer : move.single) << network;
        }
        root.CloseAllScreens();
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
}

TEST_F(EscapeMenuTest, OptionsOpenInEveryGame) {
    for (const bool network : {false, true}) {
        SetNetworkGame(network);
        CEscMenuScreen& menu = Open();
        // Checked before the click, so it is the menu itself that pauses a single game and leaves
        // a network game running.
        EXPECT_EQ(CWorldAccess::IsServerPaused(), network ? 0 : 1);
        Click(menu, MenuRectEscOptions);
        EXPECT_NE(dynamic_cast<COptionsScreen*>(root.GetTopScreen()), nullptr) << network;
        root.CloseAllScreens();
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
}

TEST_F(EscapeMenuTest, TheAnswersOfItsScreensCloseTheMenuOrLeaveItOpen) {
    struct SRow {
        const char* name;
        int32_t code;
        bool closes;
    };
    // The upper half of a code names the screen that answered and the lower half its answer. The
    // two have to be read together: cancelling save and load (0x100001) closes the menu, while the
    // same low value from options (0x110001) means OK, and cancelling options leaves the menu
    // open.
    const SRow rows[] = {
        {"save and load cancelled", 0x100001, true}, {"saved", 0x100002, true},          {"options OK", 0x110001, true},
        {"options cancelled", 0x110002, false},      {"quit cancelled", 0x10002, false}, {"nothing", 0, false},
    };
    for (const SRow& row : rows) {
        Open();
        // A probe can stand in for the real screens because the menu goes by the code alone.
        root.PushScreen(std::make_unique<CProbeScreen>(root, calls), true, false);
        root.CloseTopScreen(row.code);
        root.Update();
        // The first update hands the code to the menu, which may then ask to close; that closing
        // is carried out in the second.
        root.Update();
        EXPECT_EQ(root.GetScreenCount(), row.closes ? 1 : 2) << row.name;
        root.CloseAllScreens();
        root.SetScreen(std::make_unique<CProbeScreen>(root, calls));
    }
}

// What reached the device for one part of the model drawn alone.
struct SPartDraw {
    // The limits start the wrong way round, so the first vertex replaces all four. lowest() is
    // needed for right and bottom because min() of a float is a small positive number. If nothing
    // is drawn they stay as they are, and the comparisons with the rectangles fail.
    float left = std::numeric_limits<float>::max();
    float top = std::numeric_limits<float>::max();
    float right = std::numeric_limits<float>::lowest();
    float bottom = std::numeric_limits<float>::lowest();
    // The darkest colour channel of any vertex.
    uint32_t darkest = 255;
    // The surface on stage 0 of every draw (0 when they differ).
    uint32_t texture = 0;
};

TEST_F(EscapeMenuTest, AtRestEveryBoardAndLabelIsDrawnLitAndTexturedOverItsItemsRectangle) {
    CEscMenuScreen& menu = Open();
    CMenuModel& model = *menu.GetMenuModel();
    // Long after the opening, which ends where the model rests.
    clock.Set(600000);
    // Draws reach the device inside a scene.
    BeginScene();
    // Draws a single part by hiding the rest, and measures it from the vertices that reached the
    // recording device. The draws are cleared first, or the part before would be measured too.
    // Each call changes which parts are shown and leaves it so, which does no harm because the
    // next call hides them all again.
    const auto drawPart = [&](const std::string& part) {
        model.ShowAllParts(false);
        EXPECT_NE(model.ShowPart(part, true), nullptr) << part;
        device->draws.clear();
        model.Draw(GetVisualizator());
        SPartDraw out;
        EXPECT_FALSE(device->draws.empty()) << part;
        // The check above does not stop the test, so front() on an empty list has to be avoided
        // here.
        out.texture = device->draws.empty() ? 0 : device->draws.front().textures[0];
        for (const platform::SRecordedDraw& draw : device->draws) {
            // The vertices are read below in this layout, and another format would give wrong
            // numbers. Their x and y are screen positions already, so they compare directly with
            // the menu rectangles.
            EXPECT_EQ(draw.format, STexturedScreenVertex::kFormat) << part;
            // Once set to 0 it stays 0 only while later draws differ from it, which any draw with
            // a texture does.
            if (draw.textures[0] != out.texture)
                out.texture = 0;
            for (uint32_t i = 0; i < draw.vertexCount; ++i) {
                const auto v = draw.Vertex<STexturedScreenVertex>(i);
                out.left = std::min(out.left, v.x);
                out.top = std::min(out.top, v.y);
                out.right = std::max(out.right, v.x);
                out.bottom = std::max(out.bottom, v.y);
                // Takes the three colour bytes and leaves out the top one, alpha, which says
                // nothing about the light.
                for (const uint32_t shift : {0u, 8u, 16u})
                    out.darkest = std::min(out.darkest, (v.diffuse >> shift) & 0xFFu);
            }
        }
        return out;
    };
    const std::pair<const char*, EMenuRect> items[] = {{"save", MenuRectEscSaveGame},
                                                       {"load", MenuRectEscLoadGame},
                                                       {"resume", MenuRectEscResumeGame},
                                                       {"exit", MenuRectEscExitToMainMenu},
                                                       {"options", MenuRectEscOptions}};
    // The rectangles the demo model was built over (the tests' own
    // "menus.reg" places the hot spots elsewhere).
    CMenuRectTable rects{};
    ReadMenuRects(BuildDemoMenuRects(), rects);
    for (const auto& [name, rect] : items) {
        const SMenuRect& at = rects[static_cast<size_t>(rect)];
        const SPartDraw board = drawPart(name);
        // One pixel of play allows for rounding on the way from the model to the screen.
        EXPECT_NEAR(board.left, at.left, 1.0f) << name;
        EXPECT_NEAR(board.top, at.top, 1.0f) << name;
        EXPECT_NEAR(board.right, at.right, 1.0f) << name;
        EXPECT_NEAR(board.bottom, at.bottom, 1.0f) << name;
        // The labels lie inside their boards.
        const SPartDraw label = drawPart(std::string(name) + "label");
        EXPECT_GT(label.left, board.left) << name;
        EXPECT_GT(label.top, board.top) << name;
        EXPECT_LT(label.right, board.right) << name;
        EXPECT_LT(label.bottom, board.bottom) << name;
        for (const SPartDraw* part : {&board, &label}) {
            // Tested on the darkest channel, so a single vertex with one channel at 32 or less is
            // enough to fail.
            EXPECT_GT(part->darkest, 0x20u) << name << ": lit, not black";
            EXPECT_NE(part->texture, 0u) << name << ": textured";
        }
        EXPECT_NE(label.texture, board.texture) << name << ": the labels have their own texture";
    }
}

TEST_F(EscapeMenuTest, ExitAsksFirstAndItsOkLeavesForTheMainMenu) {
    CEscMenuScreen& menu = Open();
    // Puts a different request in place first, so the check before the answer can tell that the
    // click has not yet asked for the main menu.
    GetGame().RequestNewGame();
    Click(menu, MenuRectEscExitToMainMenu);
    auto* box = dynamic_cast<CMessageBoxScreen*>(root.GetTopScreen());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetResultCode(), CEscMenuScreen::kAskQuit);
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestNewSingleGame) << "nothing before the answer";
    // Closes the box with the code it carries and 1 for OK, as its button would; the menu acts on
    // it in the update that follows.
    root.CloseTopScreen(CEscMenuScreen::kAskQuit | 1);
    root.Update();
    EXPECT_EQ(GetGame().GetPendingRequest(), CGame::RequestMainMenu);
}

} // namespace
