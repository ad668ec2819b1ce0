// The interface root on the recording renderer: the screen stack with its
// result codes, server pause and captured background; the routing of keys
// and mouse; the server's interface commands and screen numbers; the shown
// tutorial sections' file and screenshot names.

#include "ui/Interface3D.h"

#include "app/GameSettings.h"
#include "core/NamedValues.h"
#include "server/WorldAccess.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/TempDir.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/ChatWindow.h"
#include "ui/I3DSurface.h"
#include "ui/KeyBindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// A screen that logs what the root asks of it under its name.
class CLoggingScreen : public CInterfaceScreen {
public:
    // Several screens share one log, so a test can check the order of calls across them and not
    // just within one. With `consumeKeys` the screen reports each key press as taken.
    CLoggingScreen(CInterface3D& root, std::string screenName, CallLog& callLog, bool consumeKeys = false)
        : CInterfaceScreen(root), name(std::move(screenName)), log(&callLog), consumes(consumeKeys) {}

    void OnActivate() override { Note("activate"); }
    void OnClose() override { Note("close"); }
    void OnChildClosed(int32_t code) override {
        Note("child " + std::to_string(code));
        if (closeAgainWith != 0) {
            const int32_t code2 = closeAgainWith;
            // Cleared before the nested close, so this screen closes itself once only, however
            // often a child reports back.
            closeAgainWith = 0;
            interfaceRoot->CloseTopScreen(code2);
        }
    }
    void SetActive(bool active) override {
        Note(active ? "active 1" : "active 0");
        // The base class still has to see the change, as this override only adds the note.
        CInterfaceScreen::SetActive(active);
    }
    void Reset() override { Note("reset"); }
    void Update() override { Note("update"); }
    void OnKeyDown(int32_t pressed, int32_t, int32_t) override {
        Note("key " + std::to_string(pressed));
        // The root looks at `handled` after the call: 1 means the screen took the key and the key
        // binding must not run as well.
        handled = consumes ? 1 : 0;
    }
    void OnChar(int32_t c, int32_t, int32_t) override { Note("char " + std::to_string(c)); }
    void OnKeyUp(int32_t released, int32_t, int32_t) override { Note("up " + std::to_string(released)); }
    void OnLButtonDown(int32_t, int32_t x, int32_t y) override {
        Note("click " + std::to_string(x) + "," + std::to_string(y));
    }
    void OnSay(int32_t number, int32_t sayKind, const char* textKey) override {
        Note("say " + std::to_string(number) + " " + std::to_string(sayKind) + " " + (textKey ? textKey : "-"));
    }
    void OnBriefing(const char* briefing) override { Note(std::string("briefing ") + briefing); }
    void OnGameOver(int32_t source) override { Note("gameover " + std::to_string(source)); }
    void OnQuestEvent(const char* quest, float) override { Note(std::string("quest ") + quest); }
    // Null stands for a screen without a tutorial section, which is the case until a test fills
    // `section`.
    const char* GetTutorialSection() override { return section.empty() ? nullptr : section.c_str(); }

    std::string section;
    int32_t closeAgainWith = 0;

private:
    void Note(const std::string& what) { log->push_back(name + ":" + what); }

    std::string name;
    // Not owned. The log has to outlive every screen that writes to it, closing notes included.
    CallLog* log;
    bool consumes;
};

// A control holding the mouse.
class CCapturingHandler : public CInputHandler {
public:
    explicit CCapturingHandler(CallLog& callLog) : CInputHandler(nullptr), log(&callLog) {}
    void OnLButtonDown(int32_t, int32_t x, int32_t y) override {
        log->push_back("captured:click " + std::to_string(x) + "," + std::to_string(y));
    }

private:
    CallLog* log;
};

// Sets up a root whose shell hooks answer from the fixture's own fields. A test changes the
// outside world by assigning `networkGame` or `connection` and sees the effect at the root's next
// call.
class Interface3DTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        // The shown tutorial sections are written here at shutdown.
        root.SetWorkPath(workDir.Path().string() + "/");
        // One frame drawn at once: what the shell's frame presenter does.
        root.SetShellHooks({
            .presentFrame =
                [this](bool, bool drawSurfaces) {
                    ++framesDrawn;
                    if (drawSurfaces)
                        root.DrawSurfaces(0);
                },
            .pumpMessages = {},
            .isNetworkGame = [this] { return networkGame; },
            .connectionState = [this] { return connection; },
            .leaveSession = [this] { ++sessionsLeft; },
            .playMovies = {},
        });
        // The pause flag is static and outlives a test, so it is cleared both here and before the
        // root closes.
        CWorldAccess::SetServerPaused(0);
    }
    void BeforeRootCloses() override {
        // Closing the screens now lets them write their last notes while `log` still exists, since
        // the fixture's own members are destroyed before those of its base class.
        root.CloseAllScreens();
        CWorldAccess::SetServerPaused(0);
    }

    // The root owns the screen, so the returned reference is good only until that screen is closed
    // or replaced. The log is cleared afterwards, which keeps the activation out of what a test
    // compares.
    CLoggingScreen& SetBottom(const std::string& name = "bottom") {
        auto screen = std::make_unique<CLoggingScreen>(root, name, log);
        CLoggingScreen& made = *screen;
        root.SetScreen(std::move(screen));
        log.clear();
        return made;
    }
    // Unlike SetBottom(), this leaves the log alone, so a test can check what the push told the
    // screen below.
    CLoggingScreen& Push(const std::string& name, bool capture, bool grey) {
        auto screen = std::make_unique<CLoggingScreen>(root, name, log);
        CLoggingScreen& made = *screen;
        root.PushScreen(std::move(screen), capture, grey);
        return made;
    }

    CTempDir workDir;
    CallLog log;
    int framesDrawn = 0;
    bool networkGame = false;
    // With 2 the disconnect watch stays quiet, and with 3 it opens its box.
    int32_t connection = 2;
    int sessionsLeft = 0;
};

TEST_F(Interface3DTest, ABoxOverTheOnlyScreenPausesGreysAndAnswersAtTheNextUpdate) {
    // Starting from both pause states shows that closing the box restores the earlier state and
    // does not simply clear the pause.
    for (const uint8_t pauseBefore : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(pauseBefore);
        SetBottom();
        CWorldAccess::SetServerPaused(pauseBefore);

        Push("box", true, true);
        EXPECT_EQ(CWorldAccess::IsServerPaused(), 1);
        EXPECT_EQ(root.GetBackgroundState(), 2);
        EXPECT_EQ(root.GetSaveThumbnail().size(), size_t{256} * 192);
        // The screen below is reset and made inactive before the new one is activated, so two
        // screens are never active together.
        EXPECT_EQ(log, (CallLog{"bottom:reset", "bottom:active 0", "box:activate"}));
        log.clear();

        // The code is 131073 in decimal, as the log shows it below. It reaches the screen beneath
        // whole, with neither half cut off.
        root.CloseTopScreen(0x20001);
        // Still shown until the next Update.
        EXPECT_EQ(root.GetScreenCount(), 2);
        EXPECT_TRUE(log.empty());
        root.Update();
        // The closed screen finishes first. The one below is then active again before it hears the
        // result, so it can act on it at once, and it still gets its update in the same call.
        EXPECT_EQ(log, (CallLog{"box:reset", "box:close", "bottom:active 1", "bottom:child 131073", "bottom:update"}));
        EXPECT_EQ(root.GetScreenCount(), 1);
        EXPECT_EQ(CWorldAccess::IsServerPaused(), pauseBefore);
        EXPECT_EQ(root.GetBackgroundState(), 0);
        EXPECT_TRUE(root.GetSaveThumbnail().empty());
    }
}

TEST_F(Interface3DTest, ASecondCaptureStashesTheGreyBackgroundUntilItCloses) {
    SetBottom();
    Push("menu", true, true);
    // Kept to compare addresses: the second capture must use another surface, and closing the box
    // must bring this very one back and not make a new capture.
    const CI3DSurface* grey = root.GetBackground();
    Push("box", true, false);
    EXPECT_EQ(root.GetBackgroundState(), 4);
    EXPECT_NE(root.GetBackground(), grey);

    root.CloseTopScreen(2);
    root.Update();
    EXPECT_EQ(root.GetBackgroundState(), 2);
    EXPECT_EQ(root.GetBackground(), grey);
    // The menu still lies over the bottom screen, so closing the box on top must not end the
    // pause.
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 1);
}

TEST_F(Interface3DTest, LeavingTheSessionEmptiesTheStackInTheSameFrame) {
    SetBottom();
    Push("box", true, true);
    // This result code does more than close the top screen: Update() closes the bottom one too,
    // calls the leaveSession hook once and lifts the pause.
    root.CloseTopScreen(CInterfaceScreen::kResultLeaveSession);
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 0);
    EXPECT_FALSE(root.HasCurrentScreen());
    EXPECT_EQ(sessionsLeft, 1);
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 0);
}

TEST_F(Interface3DTest, AScreenClosingItselfFromOnChildClosedIsClosedInTheSameUpdate) {
    SetBottom();
    CLoggingScreen& middle = Push("middle", false, false);
    // When "top" closes with 5, "middle" hears it and closes itself with 7, which the same
    // Update() carries on to "bottom". Only "bottom" is updated, as "middle" is gone by then.
    middle.closeAgainWith = 7;
    Push("top", false, false);
    log.clear();
    root.CloseTopScreen(5);
    root.Update();
    EXPECT_EQ(log, (CallLog{"top:reset", "top:close", "middle:active 1", "middle:child 5", "middle:reset",
                            "middle:close", "bottom:active 1", "bottom:child 7", "bottom:update"}));
}

TEST_F(Interface3DTest, ALostConnectionOpensTheDisconnectBoxOnceInANetworkGame) {
    SetBottom();
    root.SetDisconnectWatch(true);
    networkGame = true;
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 1);
    connection = 3;
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 2);
    // Opening the box switches the watch off. Without that, each further Update() with the
    // connection still at 3 would stack another box.
    EXPECT_FALSE(root.IsDisconnectWatched());
    // A network game is not paused by a second screen.
    EXPECT_EQ(CWorldAccess::IsServerPaused(), 0);
    // The screen below was not updated in that frame.
    EXPECT_EQ(std::count(log.begin(), log.end(), "bottom:update"), 1);
    root.Update();
    EXPECT_EQ(root.GetScreenCount(), 2);
}

TEST_F(Interface3DTest, OnlyTheServersScreenNumbersAreTaken) {
    struct SRow {
        int32_t number;
        int32_t screens;
    };
    // The screen count stays at 1 in every row, because a number that is taken replaces the bottom
    // screen and does not push one over it.
    const SRow rows[] = {{0, 1}, {6, 1}, {10, 1}, {-1, 1}, {0x7fffffff, 1}, {3, 1}, {9, 1}, {2, 1}, {1, 1}};
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.number);
        CLoggingScreen& bottom = SetBottom();
        root.ActivateScreen(row.number);
        ASSERT_EQ(root.GetScreenCount(), row.screens);
        // The battle, main menu, settlement and exchange screens replace the
        // bottom screen; numbers that are no screen change nothing.
        const bool replaced = row.number == 1 || row.number == 2 || row.number == 3 || row.number == 9;
        // `bottom` may be gone by now, so only its address is used here.
        EXPECT_EQ(root.GetTopScreen() != &bottom, replaced);
        EXPECT_TRUE(root.HasCurrentScreen());
    }
}

TEST_F(Interface3DTest, ANullScreenIsFatal) {
    EXPECT_EQ(FatalTextOf([&] { root.SetScreen(nullptr); }), "Cannot activate NULL interface screen\n");
    // The push is tried over an existing screen, so the null pointer alone makes it fatal.
    SetBottom();
    EXPECT_EQ(FatalTextOf([&] { root.PushScreen(nullptr, false, false); }), "Cannot activate NULL interface screen\n");
}

// ---- Input routing ----

constexpr int32_t kHeld = 1 << 14;

TEST_F(Interface3DTest, ModifierRepeatsAndTheConsoleKeyNeverReachTheScreen) {
    struct SRow {
        const char* name;
        int32_t key;
        int32_t keyData;
        bool reaches;
    };
    // The key data is laid out like the upper half of the Windows key message parameter: scan code
    // in the low eight bits, 0x100 for an extended key and bit 14 for a key that was already down.
    // Right Ctrl is thus 0x100 + 29 = 0x11D. Repeats are dropped for modifiers only, so a held
    // letter still reaches the screen.
    const SRow rows[] = {
        {"first Ctrl down", 17, 29, true},
        {"held Ctrl", 17, 29 | kHeld, false},
        {"held right Ctrl", 17, 0x11D | kHeld, false},
        {"held Shift", 16, 42 | kHeld, false},
        {"held right Shift", 16, 54 | kHeld, false},
        {"held Alt", 18, 56 | kHeld, false},
        {"held letter", 'A', 30 | kHeld, true},
        {"console key", 192, 41, false},
    };
    SetBottom();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        root.OnKeyDown(row.key, 1, row.keyData);
        EXPECT_EQ(!log.empty(), row.reaches);
    }
    // The last row pressed the console key, so the console is open when the loop ends and has to
    // be closed before the character checks.
    ASSERT_TRUE(root.IsConsoleOpen()) << "the console key opened it";
    root.OnKeyDown(192, 1, 41);
    ASSERT_FALSE(root.IsConsoleOpen());
    log.clear();
    // Pressing the console key also yields a character. It is swallowed even with the console
    // closed, or the press that closes it would type into the screen.
    root.OnChar('`', 1, 41);
    EXPECT_TRUE(log.empty());
    root.OnChar('a', 1, 30);
    EXPECT_EQ(log, CallLog{"bottom:char 97"});
    // Toggling the console twice leaves it as it was.
    const bool open = root.IsConsoleOpen();
    root.OnKeyDown(192, 1, 41);
    root.OnKeyDown(192, 1, 41);
    EXPECT_EQ(root.IsConsoleOpen(), open);
}

TEST_F(Interface3DTest, TheModifierFlagsFollowTheKeysAndClearOnReset) {
    SetBottom();
    root.OnKeyDown(17, 1, 29);
    root.OnKeyDown(16, 1, 42);
    root.OnKeyDown(18, 1, 56);
    root.OnRButtonDown(0, 1, 1);
    EXPECT_TRUE(root.IsCtrlDown() && root.IsShiftDown() && root.IsAltDown() && root.IsRightButtonDown());
    // Only Ctrl is released by its key, which leaves the other three flags set for ResetInput() to
    // clear.
    root.OnKeyUp(17, 1, 29);
    EXPECT_FALSE(root.IsCtrlDown());
    root.ResetInput();
    EXPECT_FALSE(root.IsShiftDown() || root.IsAltDown() || root.IsRightButtonDown());
}

TEST_F(Interface3DTest, AnOpenConsoleHidesKeysFromTheScreen) {
    SetBottom();
    root.OnKeyDown(192, 1, 41);
    ASSERT_TRUE(root.IsConsoleOpen());
    log.clear();
    // Key down, character and key up arrive through separate handlers, and each one has to hold
    // its event back while the console is open.
    root.OnKeyDown('A', 1, 30);
    root.OnChar('a', 1, 30);
    root.OnKeyUp('A', 1, 30);
    EXPECT_TRUE(log.empty());
    root.OnKeyDown(192, 1, 41);
    EXPECT_FALSE(root.IsConsoleOpen());
}

TEST_F(Interface3DTest, TheOpenChatLineTakesKeysOnlyInANetworkGame) {
    SetBottom();
    // The line is opened once, before either pass. Whether it takes the keys is decided for each
    // key by the isNetworkGame hook, not when the line opens.
    root.StartChatInput();
    ASSERT_TRUE(root.GetChatWindow()->IsInputOpen());
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network);
        networkGame = network;
        log.clear();
        root.OnKeyDown('A', 1, 30);
        root.OnChar('a', 1, 30);
        // An empty log means the chat line took both events. Outside a network game they go on to
        // the screen although the line is open.
        EXPECT_EQ(log.empty(), network);
    }
}

TEST_F(Interface3DTest, AControlHoldingTheMouseGetsClicksOutsideItsRectangle) {
    SetBottom();
    CCapturingHandler control(log);
    // The root keeps a plain pointer to this local object, so the capture has to be gone before
    // the test returns. The push at the end sees to that.
    root.SetCapturedHandler(&control);
    root.OnLButtonDown(0, 790, 590);
    EXPECT_EQ(log, CallLog{"captured:click 790,590"});
    root.SetCapturedHandler(nullptr);
    log.clear();
    root.OnLButtonDown(0, 790, 590);
    EXPECT_EQ(log, CallLog{"bottom:click 790,590"});
    // Every push clears the capture.
    root.SetCapturedHandler(&control);
    Push("box", false, false);
    EXPECT_EQ(root.GetCapturedHandler(), nullptr);
}

TEST_F(Interface3DTest, TheTutorialKeyOpensTheTutorialUnlessTheScreenTakesTheKey) {
    constexpr int32_t kScan = 59; // F1
    auto& bindings = GetKeyBindings().scanCodes;
    // The key bindings are shared by the whole program, so the old entry is put back at the end.
    const auto savedBinding = bindings[kScan];
    bindings[kScan] = CInterface3D::kActionTutorial;
    for (const bool consumes : {false, true}) {
        SCOPED_TRACE(consumes);
        auto screen = std::make_unique<CLoggingScreen>(root, "bottom", log, consumes);
        screen->section = "camp";
        root.SetScreen(std::move(screen));
        const uint32_t before = root.GetTutorialRequestCount();
        // 0x70 is the virtual key of F1, but the binding is found by the scan code in the last
        // argument. The screen sees the key first, and the bound action runs only if the screen
        // did not take it.
        root.OnKeyDown(0x70, 1, kScan);
        // The request counter is never reset between passes, so only its growth is compared.
        EXPECT_EQ(root.GetTutorialRequestCount() - before, consumes ? 0u : 1u);
    }
    bindings[kScan] = savedBinding;
}

TEST_F(Interface3DTest, AFirstTutorialSectionOpensByItselfOnlyWhenTutorialsAreOn) {
    const int32_t savedSetting = GetGameSettings().ShowTutorial;
    for (const int32_t setting : {1, 0}) {
        SCOPED_TRACE(setting);
        GetGameSettings().ShowTutorial = setting;
        CLoggingScreen& bottom = SetBottom();
        // Each pass needs a section name of its own, "fresh1" and then "fresh0", because the root
        // remembers shown sections across both.
        bottom.section = "fresh" + std::to_string(setting);
        const uint32_t before = root.GetTutorialRequestCount();
        root.ShowTutorial(false);
        // With the setting off nothing opens, yet the section is still marked as seen.
        EXPECT_EQ(root.GetTutorialRequestCount() - before, setting ? 1u : 0u);
        // Seen now: only a forced call opens it again.
        root.ShowTutorial(false);
        root.ShowTutorial(true);
        // With tutorials on, one automatic and one forced opening make 2. With them off, only the
        // forced one counts.
        EXPECT_EQ(root.GetTutorialRequestCount() - before, setting ? 2u : 1u);
        EXPECT_EQ(root.GetShownTutorials().at(bottom.section), 0);
    }
    GetGameSettings().ShowTutorial = savedSetting;
}

// ---- Commands ----

TEST_F(Interface3DTest, CommandsTakeTheirWordInAnyCaseAndTheArgumentsUnchanged) {
    struct SRow {
        const char* command;
        CallLog expected;
    };
    // The speaker is named in the command but handed to the screen as an id, so the expected text
    // is built from the same lookup.
    const std::string speaker = std::to_string(NameToId("Bard"));
    // The text key comes before the speaker, and a missing speaker gives id 0. The second number
    // tells the two commands apart, 42 for "say" and 43 for "say_block". A command without its
    // required argument, or with an unknown word, reaches no screen.
    const SRow rows[] = {
        {"SAY Text_Key Bard", {"bottom:say " + speaker + " 42 Text_Key"}},
        {"say_Block key", {"bottom:say 0 43 key"}},
        {"say", {}},
        {"Briefing Intro", {"bottom:briefing Intro"}},
        {"briefing", {}},
        {"EndOfGame", {"bottom:gameover 1"}},
        {"dance now", {}},
        {"", {}},
    };
    SetBottom();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.command);
        log.clear();
        root.ExecuteCommand(row.command);
        EXPECT_EQ(log, row.expected);
    }
    // A section name is queued with its case kept, while the command without a name adds nothing
    // to the queue.
    root.ExecuteCommand("TUTORIAL Camp_1");
    root.ExecuteCommand("tutorial");
    EXPECT_EQ(std::vector<std::string>(root.GetTutorialQueue().begin(), root.GetTutorialQueue().end()),
              std::vector<std::string>{"Camp_1"});
    // The command only sets the request. The saving itself is left to a later Update().
    root.ExecuteCommand("AutoSave");
    EXPECT_TRUE(root.IsAutosaveRequested());
}

TEST_F(Interface3DTest, CommandsNeedingAScreenDoNothingWithout) {
    root.CloseAllScreens();
    // These commands are all passed on to the current screen, so each has to check that there is
    // one.
    for (const char* command : {"say a b", "briefing x", "endofgame"})
        root.ExecuteCommand(command);
    EXPECT_TRUE(log.empty());
}

TEST_F(Interface3DTest, AnAutosaveRequestStaysUntilTheScreenManagesIt) {
    class CSavingScreen : public CInterfaceScreen {
    public:
        using CInterfaceScreen::CInterfaceScreen;
        void OnActivate() override {}
        void OnClose() override {}
        // Fails on the first try and succeeds from the second on, so the request has to survive
        // exactly one Update().
        bool TryAutosave() override { return ++tries >= 2; }
        int tries = 0;
    };
    auto screen = std::make_unique<CSavingScreen>(root);
    CSavingScreen& saving = *screen;
    root.SetScreen(std::move(screen));
    root.ExecuteCommand("autosave");
    root.Update();
    EXPECT_TRUE(root.IsAutosaveRequested());
    root.Update();
    EXPECT_FALSE(root.IsAutosaveRequested());
    root.Update();
    // The third Update() must not ask again, since the request was cleared by the success in the
    // second.
    EXPECT_EQ(saving.tries, 2);
}

TEST_F(Interface3DTest, AFinishedQuestKeepsTheThirdPartOfItsName) {
    struct SRow {
        const char* name;
        float state;
        const char* kept;
    };
    // The name is split at its dots and the third part is kept, with further parts ignored. Fewer
    // than three parts, or a state of 0.5 instead of 1, leave the earlier value in place.
    const SRow rows[] = {
        {"isle.quest.part3", 1.0f, "part3"},
        {"isle.quest.part3.more", 1.0f, "part3"},
        {"isle.quest", 1.0f, "earlier"},
        {"isle.quest.part3", 0.5f, "earlier"},
        {"", 1.0f, "earlier"},
    };
    SetBottom();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        root.GetSavedState().lastQuestPart = "earlier";
        log.clear();
        root.ReportQuestEvent(row.name, row.state);
        EXPECT_EQ(root.GetSavedState().lastQuestPart, row.kept);
        // The screen hears of the event in every row, whether or not a part was kept.
        EXPECT_EQ(log, CallLog{std::string("bottom:quest ") + row.name});
    }
}

// ---- Files ----

TEST_F(Interface3DTest, ShownTutorialSectionsSurviveTheRunAndBadLinesAreSkipped) {
    CTempDir dir;
    dir.WriteFile("config/tutorial.ini", "camp 3\nlonely\n\nbattle 2 extra\ncamp 4\n");
    // Shutting down first writes the present sections to the old work path. Changing the path
    // before that would overwrite the file prepared above.
    root.Shutdown();
    root.SetWorkPath(dir.Path().string() + "/");
    root.Create(GetVisualizator());
    EXPECT_EQ(root.GetShownTutorials(), (TutorialPages{{"battle", 2}, {"camp", 4}}));

    root.Shutdown();
    // No temporary file may be left beside the real one after a shutdown.
    EXPECT_FALSE(std::filesystem::exists(dir / "config/tutorial.ini.tmp"));
    const std::vector<std::byte> written = ReadWholeFile(dir / "config/tutorial.ini");
    // The file is written anew from what was understood, so the bad lines, the extra word and the
    // older "camp" line are gone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.data()), written.size()), "battle 2\ncamp 4\n");
    // The fixture still has to close a working root, and `dir` is deleted when the test ends, so
    // the root is created again on the fixture's own folder.
    root.SetWorkPath(workDir.Path().string() + "/");
    root.Create(GetVisualizator());
}

TEST_F(Interface3DTest, ScreenshotsSkipNumbersWhoseFileExists) {
    CTempDir dir;
    const std::string folder = dir.Path().string() + "/";
    root.SetScreenshotFolder(folder);
    // Asking for a name creates no file, so the number stays free until a screenshot is really
    // written.
    EXPECT_EQ(root.NextScreenshotName(), folder + "shot0000.bmp");
    dir.WriteFile("shot0000.bmp", "x");
    dir.WriteFile("shot0001.bmp", "x");
    dir.WriteFile("shot0003.bmp", "x");
    // The first gap is taken, not the number after the highest: 0 and 1 exist, 2 is free, and 3 is
    // never reached.
    EXPECT_EQ(root.NextScreenshotName(), folder + "shot0002.bmp");
    root.SetScreenshotFolder({});
}

} // namespace
