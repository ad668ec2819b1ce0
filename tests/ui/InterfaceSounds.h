#pragma once

// The program's sound manager on the recording sound device, with the
// interface's two click samples in an archive of its own, so that a test
// hears which clicks the interface played (in order).

#include "audio/SoundManager.h"
#include "core/MappedResource.h"
#include "platform/RecordingSoundDevice.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/WaveWriter.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CInterfaceSounds {
public:
    // The two message box clicks unless a screen plays others too.
    explicit CInterfaceSounds(std::initializer_list<const char*> names = {"buttons\\messbox\\ok.wav",
                                                                          "buttons\\messbox\\cancel.wav"}) {
        const std::vector<int16_t> samples = ToneSamples(2205, 1, 22050, 440.0);
        const std::vector<std::byte> wave = WavePcm16Bytes(samples, 1, 22050);
        CResourceArchiveWriter writer;
        for (const char* name : names)
            writer.Add(name, wave);
        image = writer.Build();
        auto made = std::make_unique<platform::CRecordingSoundDevice>();
        device = made.get();
        EXPECT_TRUE(GetSoundManager().OpenDriver(std::move(made), false));
        auto archive = std::make_unique<CMappedResource>();
        EXPECT_TRUE(archive->AttachMemory(image, "clicks"));
        EXPECT_TRUE(GetSoundManager().AttachArchive(std::move(archive)));
    }
    ~CInterfaceSounds() { GetSoundManager().Destroy(); }
    CInterfaceSounds(const CInterfaceSounds&) = delete;
    CInterfaceSounds& operator=(const CInterfaceSounds&) = delete;

    // The samples loaded since the last call, in order.
    std::vector<std::string> Take() {
        std::vector<std::string> names;
        for (const std::string& call : device->calls)
            if (call.rfind("load ", 0) == 0)
                names.push_back(call.substr(call.find(' ', 5) + 1));
        device->calls.clear();
        return names;
    }

private:
    std::vector<std::byte> image;
    platform::CRecordingSoundDevice* device = nullptr;
};
