#pragma once

// CEffectSound: one positional sample, played once or looping, that may
// move. A one-shot sound lives two steps of the update map, long enough for
// every player in view to learn of it; a looping one lives until its owner
// removes it. Its reach is its maximum radius. The client copy plays the
// sample through its world's sound output from its arrival; Reset stops a
// looping sample and leaves a one-shot one to play out.

#include "items/Effect.h"

#include <array>
#include <string>

class CPositionalSoundPlayer;

class CEffectSound : public CEffect {
public:
    // The name field of the save record, NUL-padded.
    static constexpr int32_t kNameSize = 256;
    // Save data older than these lacks the field.
    static constexpr int32_t kLoopVersion = 92;
    static constexpr int32_t kPriorityVersion = 109;

    const char* GetClassName() const override { return "CEffectSound"; }
    EClassId GetClassId() const override { return EClassId::EffectSound; }

    void Reset() override;
    int Segment() override;
    // Client: a new copy starts its sample, a known one moves it.
    void Start(int32_t existing) override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    float GetViewRadius() const override { return maximumRadius; }
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;

    // The name keeps at most kNameSize - 1 characters.
    void SetSoundName(const std::string& name);
    std::string GetSoundName() const { return soundName.data(); }

    std::array<char, kNameSize> soundName{};
    float minimumRadius = 0.0f;
    float maximumRadius = 0.0f;
    int32_t loop = 1;
    uint8_t highPriority = 0;
    // The client sound manager's handle; -1 while none plays.
    int32_t soundHandle = -1;
    uint8_t firstTick = 1;

private:
    // The output that plays the sample (not owned); null while none does.
    CPositionalSoundPlayer* sounds = nullptr;
};
