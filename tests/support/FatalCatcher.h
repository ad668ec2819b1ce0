#pragma once

#include <stdexcept>
#include <string>

// Thrown in place of ending the program while a CFatalCatcher is alive.
class CFatalReport : public std::runtime_error {
public:
    explicit CFatalReport(const std::string& text) : std::runtime_error(text) {}
};

// Turns ReportFatalError into a thrown CFatalReport for its lifetime, so a
// test can check a fatal path and its message.
class CFatalCatcher {
public:
    CFatalCatcher();
    ~CFatalCatcher();
    CFatalCatcher(const CFatalCatcher&) = delete;
    CFatalCatcher& operator=(const CFatalCatcher&) = delete;
};

// Runs the call and returns the fatal text it reported, or "" when it returned normally.
template <typename F> std::string FatalTextOf(F&& call) {
    CFatalCatcher catcher;
    try {
        call();
    } catch (const CFatalReport& report) {
        return report.what();
    }
    return {};
}
