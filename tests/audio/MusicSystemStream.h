#pragma once

// A sound manager whose music stream is a small model of the real one: it
// notes every request ("play NAME TYPE", "stop TYPE", "fade in", "fade out")
// and keeps the stream's state the way the feeder would. A pending type-4
// switch is taken the first time the state is read (the feeder's next
// buffer), unless the feeder is stuck; EndTrack plays the current file out.

#include "audio/SoundManager.h"

#include <string>
#include <vector>

class CMusicStreamModel : public CSoundManager {
public:
    int32_t PlayStream(const std::string& fileName, int32_t type) override {
        requests.push_back("play " + fileName + " " + std::to_string(type));
        Request(fileName, type);
        return 1;
    }
    void StopStream(int32_t type) override {
        requests.push_back("stop " + std::to_string(type));
        if (type == kSwitchNow) {
            state = kStreamIdle;
            current.clear();
        } else {
            Request("", type);
        }
    }
    std::string GetStreamName() override { return state == kStreamIdle ? std::string() : current; }
    int32_t GetStreamState() override {
        ++stateReads;
        if (state == kStreamSwitching && pendingType == kSwitchNow && !stuck)
            TakeSwitch();
        return state;
    }
    void FadeInStream() override { requests.push_back("fade in"); }
    void FadeOutStream() override { requests.push_back("fade out"); }

    // The current file reaches its end: a pending end switch is taken, otherwise it loops.
    void EndTrack() {
        if (state == kStreamSwitching && pendingType == kSwitchAtEnd)
            TakeSwitch();
    }
    // The files asked to play, in order.
    std::vector<std::string> Played() const {
        std::vector<std::string> played;
        for (const std::string& request : requests)
            if (request.starts_with("play "))
                played.push_back(request.substr(5, request.rfind(' ') - 5));
        return played;
    }

    std::vector<std::string> requests;
    bool stuck = false;
    int32_t stateReads = 0;
    int32_t state = kStreamIdle;
    std::string current;

private:
    void Request(const std::string& name, int32_t type) {
        if (state == kStreamIdle)
            type = kSwitchNow;
        if (state != kStreamIdle && name == current && !name.empty()) {
            state = kStreamPlaying;
            return;
        }
        if (state != kStreamSwitching || name != next || pendingType < type) {
            state = kStreamSwitching;
            next = name;
            pendingType = type;
        }
    }
    void TakeSwitch() {
        current = next;
        state = current.empty() ? kStreamIdle : kStreamPlaying;
    }

    std::string next;
    int32_t pendingType = 0;
};
