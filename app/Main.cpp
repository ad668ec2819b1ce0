// The game's entry point: the command line's words go to the shell joined by
// blanks, as the shell reads them.

#include "app/Application.h"
#include "platform/Clock.h"

#include <string>

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    platform::CRealClock clock;
    return WinMain(commandLine, clock);
}
