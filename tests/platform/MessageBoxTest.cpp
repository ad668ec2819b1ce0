/*
 * Tests two things: whether the environment offers a display on which a user could answer a box,
 * and what a box does when there is none. The tests steer the code under test through environment
 * variables, held by a scope guard that puts the old values back, so one table row cannot affect
 * the next.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace platform;

namespace {

// Sets an environment variable for the life of the object.
class CScopedEnv {
public:
    CScopedEnv(const char* name, const char* value) : variable(name) {
        // The old value is copied into a string before the variable changes, because the pointer
        // from getenv may not survive a later setenv.
        if (const char* old = std::getenv(name))
            saved = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CScopedEnv() {
        // An empty optional means the variable did not exist before, so it is removed again
        // instead of being given a value.
        if (saved)
            setenv(variable, saved->c_str(), 1);
        else
            unsetenv(variable);
    }
    CScopedEnv(const CScopedEnv&) = delete;
    CScopedEnv& operator=(const CScopedEnv&) = delete;

private:
    const char* variable;
    std::optional<std::string> saved;
};

struct SDisplayRow {
    const char* name;
    const char* driver;
    const char* x11;
    const char* wayland;
    bool interactive;
};

TEST(MessageBoxTest, OnlyARealDisplayCountsAsInteractive) {
    const SDisplayRow rows[] = {
        {"offscreen driver, even with a display", "offscreen", ":0", nullptr, false},
        {"dummy driver", "dummy", ":0", nullptr, false},
        {"no display at all", nullptr, nullptr, nullptr, false},
        {"empty display name", nullptr, "", nullptr, false},
        {"X display", nullptr, ":0", nullptr, true},
        {"Wayland display", nullptr, nullptr, "wayland-0", true},
    };
    for (const SDisplayRow& row : rows) {
        SCOPED_TRACE(row.name);
        // A null column removes the variable for this row. The three guards restore the
        // environment at the end of each pass.
        CScopedEnv driver("SDL_VIDEODRIVER", row.driver);
        CScopedEnv x11("DISPLAY", row.x11);
        CScopedEnv wayland("WAYLAND_DISPLAY", row.wayland);
        EXPECT_EQ(HasInteractiveDisplay(), row.interactive);
    }
}

struct SBoxRow {
    const char* name;
    uint32_t style;
};

TEST(MessageBoxTest, HeadlessBoxesPrintAndAnswerTheFirstButtonAtOnce) {
    CScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    const SBoxRow rows[] = {
        {"error, OK", MB_ICONERROR | MB_OK},
        {"warning, OK and Cancel", MB_ICONEXCLAMATION | MB_OKCANCEL},
    };
    for (const SBoxRow& row : rows) {
        SCOPED_TRACE(row.name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ShowMessageBox("Something failed.\n", "Caption", row.style, nullptr), IDOK);
        // The text already ends in a newline, and no second one may be added.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: Something failed.\n");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageBox("quiet", "Caption", MB_OK, nullptr, false), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
