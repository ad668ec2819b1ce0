#include "core/FatalError.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

constexpr size_t kMessageLimit = 1024;

FatalErrorHook& Hook() {
    static FatalErrorHook hook;
    return hook;
}

FatalMessageBox& Box() {
    static FatalMessageBox box = nullptr;
    return box;
}

std::string FormatLimited(const char* format, va_list args) {
    char buffer[kMessageLimit];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

[[noreturn]] void ShowAndExit(const std::string& text) {
    if (Hook()) {
        Hook()(text);
        // A hook that returns breaks its contract; end the program all the same.
    }
    // A second report while the first is showing (the box routine failing in
    // turn) must not recurse: it only prints.
    static bool reporting = false;
    std::fputs(text.c_str(), stderr);
    if (!text.empty() && text.back() != '\n')
        std::fputc('\n', stderr);
    std::fflush(stderr);
    if (!reporting && Box() != nullptr) {
        reporting = true;
        Box()(text);
    }
    // No static destructors: the program stopped in the middle of its work,
    // and tearing down its worlds now would run their shut-down over
    // databases that are already gone.
    std::fflush(nullptr);
    std::_Exit(kFatalExitCode);
}

} // namespace

void SetFatalErrorHook(FatalErrorHook hook) {
    Hook() = std::move(hook);
}

void SetFatalMessageBox(FatalMessageBox box) {
    Box() = box;
}

std::string ComposeHResultText(uint32_t result, const std::string& message) {
    char buffer[kMessageLimit];
    std::snprintf(buffer, sizeof buffer, "%s (0x%.8X) %s", message.c_str(), static_cast<unsigned>(result),
                  DXErrorText(result));
    return buffer;
}

void ReportFatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatLimited(format, args);
    va_end(args);
    ShowAndExit(text);
}

void ReportFatalHResult(uint32_t result, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatLimited(format, args);
    va_end(args);
    ShowAndExit(ComposeHResultText(result, message));
}

CGameException::CGameException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text = FormatLimited(format, args);
    va_end(args);
}

CDXException::CDXException(const char* format, ...) {
    va_list args;
    va_start(args, format);
    text = FormatLimited(format, args);
    va_end(args);
}

CDXException::CDXException(uint32_t result_, const char* format, ...) : result(result_) {
    va_list args;
    va_start(args, format);
    std::string message = FormatLimited(format, args);
    va_end(args);
    text = ComposeHResultText(result, message);
}
