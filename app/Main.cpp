// The game's entry point: the command line's words go to the shell joined by
// blanks, as the shell reads them. SIGTERM and SIGINT end the game as its
// quit command does, shut-down included.

#include "app/Application.h"
#include "platform/Clock.h"

#include <csignal>
#include <string>

namespace {

void StopOnSignal(int) {
    RequestApplicationStop();
}

} // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    platform::CRealClock clock;
    return WinMain(commandLine, clock);
}
