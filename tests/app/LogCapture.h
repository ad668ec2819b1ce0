#pragma once

#include "app/LogChannel.h"

#include <array>
#include <string>
#include <vector>

// Collects what the log channels hand to the console while it lives, starting
// from empty channels and filter 0; restores the default sink and the filter
// it found when it goes.
class CLogCapture {
public:
    CLogCapture() : savedFilter(GetLogFilter()) {
        SetLogConsoleSink([](const std::string&) {});
        for (ELogChannel channel : {ELogChannel::Ai, ELogChannel::Event, ELogChannel::Graphics, ELogChannel::Rpg,
                                    ELogChannel::UnitAcks, ELogChannel::Net, ELogChannel::All, ELogChannel::Console}) {
            GetLogChannel(channel).DropPending();
            Log(channel).flush();
        }
        SetLogFilter(0);
        SetLogConsoleSink([this](const std::string& text) { received.push_back(text); });
    }
    ~CLogCapture() {
        SetLogConsoleSink({});
        SetLogFilter(savedFilter);
    }
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    std::vector<std::string> received;

private:
    int32_t savedFilter;
};
