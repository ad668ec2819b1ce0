#pragma once

// The one way to end the program on a failure it cannot recover from.
//
// ReportFatalError formats its message (at most 1024 characters, integer,
// character and string conversions), shows it (standard error, and a message
// box where a display exists) and ends the process with exit code -1 (255 as
// Linux reports it). Nothing of the caller runs after it.
//
// Tests and fuzz targets install a hook that throws instead, so that a fatal
// path can be checked without ending the test program.

#include <cstdint>
#include <functional>
#include <string>

[[noreturn]] void ReportFatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void ReportFatalHResult(uint32_t result, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The constant text of a display error code; "Unrecognized error value.\n" for unknown codes.
const char* DXErrorText(uint32_t result);

// "%s (0x%.8X) %s": the message, the code in eight upper-case hex digits, the code's text.
std::string ComposeHResultText(uint32_t result, const std::string& message);

// Replaces the default showing of a fatal text (message box, then exit). The
// hook must not return: it throws or exits. An empty hook restores the default.
using FatalErrorHook = std::function<void(const std::string& text)>;
void SetFatalErrorHook(FatalErrorHook hook);

// Shows a fatal text to the user; the shell installs the message-box routine
// here once the window exists. Without one the text only goes to standard error.
using FatalMessageBox = void (*)(const std::string& text);
void SetFatalMessageBox(FatalMessageBox box);

// Exit code of the process after a fatal report.
inline constexpr int kFatalExitCode = -1;

// The set-up code of the display device throws these by pointer; the catcher
// owns the object and reports its text through ReportFatalError.
class CGameException {
public:
    CGameException() = default;
    explicit CGameException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual ~CGameException() = default;
    CGameException(const CGameException&) = delete;
    CGameException& operator=(const CGameException&) = delete;

    const std::string& GetText() const { return text; }

protected:
    std::string text;
};

class CDXException : public CGameException {
public:
    explicit CDXException(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CDXException(uint32_t result, const char* format, ...) __attribute__((format(printf, 3, 4)));

    uint32_t GetResult() const { return result; }

private:
    uint32_t result = 0;
};
