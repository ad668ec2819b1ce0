#include "ui/Interface3D.h"

#include "app/LogChannel.h"
#include "app/Statistics.h"
#include "platform/Window.h"
#include "render/Visualizator3D.h"
#include "ui/CursorManager.h"
#include "ui/MouseInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SConsoleRow {
    const char* name;
    std::vector<std::string> prints;
    size_t depth;
    std::vector<std::string> lines;
};

TEST(Interface3DTest, ConsoleTextContinuesTheLastLineAndKeepsItsDepth) {
    const SConsoleRow rows[] = {
        {"one line", {"hello\n"}, 8, {"hello", ""}},
        {"pieces join until a line feed", {"a", "b\nc"}, 8, {"ab", "c"}},
        {"line end then next text", {"first\n", "second\n"}, 8, {"first", "second", ""}},
        {"empty pieces kept", {"x\n\ny"}, 8, {"x", "", "y"}},
        {"oldest lines go", {"1\n2\n3\n4"}, 2, {"3", "4"}},
    };
    for (const SConsoleRow& row : rows) {
        SCOPED_TRACE(row.name);
        CInterface3D root;
        root.SetConsoleDepth(row.depth);
        for (const std::string& text : row.prints)
            root.ConsolePrint(text);
        EXPECT_EQ(std::vector<std::string>(root.GetConsoleLines().begin(), root.GetConsoleLines().end()), row.lines);
    }
}

TEST(Interface3DTest, CreatedRootIsTheConsoleSinkUntilShutDown) {
    CInterface3D root;
    EXPECT_FALSE(root.HasCurrentScreen());
    root.Create(GetVisualizator());
    EXPECT_TRUE(root.HasCurrentScreen());
    Log(ELogChannel::Console) << "shown" << std::endl;
    ASSERT_FALSE(root.GetConsoleLines().empty());
    EXPECT_EQ(root.GetConsoleLines().front(), "shown");

    root.Shutdown();
    EXPECT_FALSE(root.HasCurrentScreen());
    const size_t lines = root.GetConsoleLines().size();
    Log(ELogChannel::Console) << "not shown" << std::endl;
    EXPECT_EQ(root.GetConsoleLines().size(), lines);
}

TEST(Interface3DTest, InterfaceCoordinatesScaleToTheScreen) {
    CInterface3D root;
    root.SetScreenSize(1024, 768);
    EXPECT_EQ(root.ToScreenRect({10, 10, 290, 290}), (CStatistics::SRect{12, 12, 371, 371}));
    EXPECT_EQ(root.ToScreenRect({0, 0, 800, 600}), (CStatistics::SRect{0, 0, 1024, 768}));
}

TEST(Interface3DTest, ResetInputReleasesTheModifierKeys) {
    CInterface3D root;
    root.OnKeyDown(0x10, 1, 0);
    root.OnKeyDown(0x11, 1, 0);
    root.OnKeyDown(0x12, 1, 0x2000);
    EXPECT_TRUE(root.IsShiftDown() && root.IsCtrlDown() && root.IsAltDown());
    root.OnKeyUp(0x11, 1, 0);
    EXPECT_FALSE(root.IsCtrlDown());
    root.ResetInput();
    EXPECT_FALSE(root.IsShiftDown() || root.IsCtrlDown() || root.IsAltDown());
}

TEST(CursorManagerTest, SuspendedCursorIsNotDrawnAndReloadKeepsTheSwitches) {
    CMouseInput* mouse = new CMouseInput;
    ++mouse->refCount;
    LoadCursorSet(true, mouse, 0, false);
    CCursorManager& cursors = GetCursorManager();
    cursors.SetSuspended(1);
    const uint32_t draws = cursors.GetDrawCount();
    cursors.Lock();
    cursors.Draw();
    cursors.Unlock();
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);

    cursors.SetSuspended(0);
    cursors.Draw();
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);

    ReloadCursorSet(cursors.IsThreaded(), mouse, 0, cursors.IsHardware());
    EXPECT_TRUE(cursors.IsRunning());
    EXPECT_TRUE(cursors.IsThreaded());
    EXPECT_FALSE(cursors.IsHardware());

    cursors.Stop();
    cursors.SetSuspended(1);
    cursors.Draw();
    EXPECT_EQ(cursors.GetDrawCount(), draws + 1);
    EXPECT_EQ(mouse->Release(), 0);
}

TEST(MouseInputTest, AcquiredOnlyOnceInitialised) {
    CMouseInput mouse;
    mouse.Reacquire(true);
    EXPECT_FALSE(mouse.IsAcquired());
    platform::CWindow window;
    mouse.Init(window);
    EXPECT_TRUE(mouse.IsAcquired());
    mouse.Reacquire(false);
    EXPECT_FALSE(mouse.IsAcquired());
}

} // namespace

namespace {
void Type(CInterface3D& root, const std::string& text) {
    for (char c : text)
        root.OnChar(static_cast<unsigned char>(c), 1, 0);
}
} // namespace

TEST(Interface3DTest, ConsoleWindowHandsEnteredLinesToTheHandler) {
    CInterface3D root;
    std::vector<std::string> lines;
    root.SetConsoleCommandHandler([&](const std::string& line) { lines.push_back(line); });

    Type(root, "ab"); // closed: characters go to the screens
    EXPECT_EQ(root.GetLastInput().kind, CInterface3D::EInput::Char);
    EXPECT_TRUE(root.GetConsoleInput().empty());

    Type(root, "`filter rpgx\b\r");
    EXPECT_TRUE(root.IsConsoleOpen());
    Type(root, "\r"); // an empty line runs nothing
    Type(root, "show fps\r~");
    EXPECT_FALSE(root.IsConsoleOpen());
    EXPECT_EQ(lines, (std::vector<std::string>{"filter rpg", "show fps"}));
}
