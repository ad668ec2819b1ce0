#include "app/Application.h"

#include "app/AppState.h"
#include "app/StartupOptions.h"
#include "core/WinRegistry.h"
#include "platform/Clock.h"
#include "platform/SingleInstance.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ScopedSettingsDir.h"
#include "tests/support/ServerMessageBase.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/MenuRectsWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoCursors.h"
#include "tools/DemoDatabaseArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// A game folder with the files start-up reads, made the current folder for
// the test (the game speaks paths relative to its folder), and a settings
// store of its own.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        game.WriteFile("res/sysmsg.txt", "No display.\nLittle space.\n");
        game.WriteFile("config/movie.ini", "[Start]\nmovies=\n");
        CRegistryFileWriter rules;
        rules.AddFloat("RPG", "BackstabAdd", 4.0f);
        rules.WriteFile(game / "config/ai.reg");
        game.WriteFile("res/database.res", BuildDemoDatabaseArchive());
        WriteServerTestResources(game / "res");
        // Start-up cannot go on without the cursor pictures.
        CResourceArchiveWriter textures;
        for (const SDemoCursorPicture& cursor : BuildDemoCursorPictures())
            textures.Add(cursor.name, cursor.bytes);
        game.WriteFile("res/textures.res", textures.Build());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(game.Path());
    }
    void TearDown() override { std::filesystem::current_path(previous); }

    uint32_t StoredNumber(const char* section, const char* key, uint32_t def) {
        CWinRegistry registry;
        registry.Open(ERegistryRoot::CurrentUser, kRegistryRootKey);
        return registry.GetDWordInt(section, key, def);
    }

    CScopedSettingsDir settings;
    CTempDir game;
    std::filesystem::path previous;
};

TEST_F(ApplicationTest, BenchmarkRunsItsFramesReportsAndEndsWithZero) {
    platform::CRealClock clock;
    ::testing::internal::CaptureStdout();
    const int code = WinMain("-benchmark_5", clock);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("frames:            5"), std::string::npos) << out;
    EXPECT_NE(out.find("server ticks:"), std::string::npos) << out;
    // The work folders exist and the settings were written back at exit...
    EXPECT_TRUE(std::filesystem::is_directory(game / "saves"));
    EXPECT_TRUE(std::filesystem::is_directory(game / "mp"));
    EXPECT_TRUE(std::filesystem::is_directory(game / "textures"));
    EXPECT_EQ(StoredNumber("General Settings", "FullScreen", 77), 1u);
    // ...but the benchmark switch counts for that run only.
    EXPECT_EQ(StoredNumber("Statistics Output Settings", "CreateOutputInfo", 77), 0u);
    EXPECT_EQ(static_cast<int32_t>(StoredNumber("Statistics Output Settings", "NumberOfFrames", 77)), -1);
}

TEST_F(ApplicationTest, ASecondInstanceEndsWithMinusOne) {
    platform::CSingleInstance first;
    platform::CSingleInstance::InstallRaiseHandler();
    ASSERT_EQ(first.Acquire(platform::CSingleInstance::DefaultLockFile(GetAppState().windowClassName)),
              platform::CSingleInstance::EResult::First);
    platform::CRealClock clock;
    ::testing::internal::CaptureStderr();
    const int code = WinMain("-benchmark_1", clock);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, -1);
    // It says why it ends, under the game's caption.
    EXPECT_NE(errors.find(GetAppState().caption + ": Another copy of the game is already running"), std::string::npos)
        << errors;
}

TEST(ApplicationRunTest, ThePicturesAndSoundsKeepStepWithTheLoopsClockForTheRun) {
    platform::CSteppedClock clock(123456);
    {
        CApplicationRun run(clock);
        EXPECT_EQ(platform::ProgramClock().Now(), 123456u);
        clock.Advance(55);
        EXPECT_EQ(platform::ProgramClock().Now(), 123511u);
    }
    // Once the run is over, no one reads a clock that may be gone.
    clock.Set(5);
    EXPECT_NE(platform::ProgramClock().Now(), 5u);
}

} // namespace
