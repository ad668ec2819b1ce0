#include "platform/SingleInstance.h"

#include "platform/Window.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <system_error>
#include <thread>

using platform::CSingleInstance;

namespace {

using EResult = CSingleInstance::EResult;

TEST(SingleInstanceTest, SecondHolderOfTheSameLockIsDetected) {
    CTempDir dir;
    const auto lock = dir / "settings" / "Game.lock";
    CSingleInstance first;
    ASSERT_EQ(first.Acquire(lock), EResult::First);
    EXPECT_EQ(first.ReadOwnerId(), static_cast<int32_t>(getpid()));

    CSingleInstance second;
    EXPECT_EQ(second.Acquire(lock), EResult::Second);
    // The owner is this very process: it is never signalled.
    EXPECT_FALSE(second.SignalOwner());

    first.Release();
    EXPECT_EQ(second.Acquire(lock), EResult::First);
}

TEST(SingleInstanceTest, FileLeftByADeadProcessIsNoInstance) {
    CTempDir dir;
    // A process id that cannot be alive: the child below has been reaped.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);
    const auto lock = dir.WriteFile("Game.lock", std::to_string(child) + "\n");

    CSingleInstance instance;
    EXPECT_EQ(instance.Acquire(lock), EResult::First);
    EXPECT_EQ(instance.ReadOwnerId(), static_cast<int32_t>(getpid()));
}

// The first instance in another process: the second finds it, signals it, and
// the first sees a raise request.
TEST(SingleInstanceTest, SecondInstanceAsksTheFirstToComeToTheFront) {
    CTempDir dir;
    const auto lock = dir / "Game.lock";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        platform::ConsumeWindowRaiseRequest();
        CSingleInstance::InstallRaiseHandler();
        CSingleInstance first;
        const bool locked = first.Acquire(lock) == EResult::First;
        const char byte = locked ? 'y' : 'n';
        if (write(ready[1], &byte, 1) != 1 || !locked)
            _exit(2);
        for (int i = 0; i < 500; ++i) {
            if (platform::ConsumeWindowRaiseRequest())
                _exit(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        _exit(1);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(byte, 'y');

    CSingleInstance second;
    EXPECT_EQ(second.Acquire(lock), EResult::Second);
    EXPECT_EQ(second.ReadOwnerId(), static_cast<int32_t>(child));
    EXPECT_TRUE(second.SignalOwner());

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the first instance saw no raise request";

    // Its lock went with it.
    EXPECT_EQ(second.Acquire(lock), EResult::First);
}

struct SIdRow {
    const char* name;
    std::string content;
    int32_t id; // what ReadOwnerId makes of it
};

// The lock file is outside input: whatever it holds, nothing but a plain
// live process id other than our own and init is ever signalled.
TEST(SingleInstanceTest, CorruptOwnerIdsAreNeverSignalled) {
    const SIdRow rows[] = {
        {"empty", "", 0},
        {"letters", "abc\n", 0},
        {"negative: a process group", "-5\n", 0},
        {"zero: our own group", "0\n", 0},
        {"init", "1\n", 1},
        {"beyond 32 bits", "99999999999999999999\n", 0},
        {"trailing garbage", "12x\n", 0},
        {"leading blank", " 12\n", 0},
        {"binary", std::string("\0\xff\x01", 3), 0},
        {"our own id", std::to_string(getpid()) + "\n", static_cast<int32_t>(getpid())},
    };
    for (const SIdRow& row : rows) {
        SCOPED_TRACE(row.name);
        CTempDir dir;
        CSingleInstance reader;
        ASSERT_EQ(reader.Acquire(dir / "Game.lock"), EResult::First);
        reader.Release();
        // The file now holds what another instance (or anything else) left in it.
        dir.WriteFile("Game.lock", row.content);
        EXPECT_EQ(reader.ReadOwnerId(), row.id);
        EXPECT_FALSE(reader.SignalOwner());
    }
}

TEST(SingleInstanceTest, LockFileNameComesFromTheClassName) {
    const auto file = CSingleInstance::DefaultLockFile("Quorvane Window/../Class");
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename(), "QuorvaneWindowClass.lock");
    EXPECT_EQ(CSingleInstance::DefaultLockFile("../").filename(), "instance.lock");
}

TEST(SingleInstanceTest, UnusableLockFileIsReportedAsUnknown) {
    CTempDir dir;
    dir.WriteFile("file", "x");
    CSingleInstance instance;
    EXPECT_EQ(instance.Acquire(dir / "file" / "Game.lock"), EResult::Unknown);
    EXPECT_EQ(instance.GetError(), std::errc::not_a_directory);
    EXPECT_EQ(instance.Acquire({}), EResult::Unknown);
    EXPECT_EQ(instance.GetError(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(instance.Acquire(dir / "Game.lock"), EResult::First);
    EXPECT_FALSE(instance.GetError());
}

} // namespace
