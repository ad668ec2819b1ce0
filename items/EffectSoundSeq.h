#pragma once

// CEffectSoundSeq: a sequence of samples at a place, optionally after a
// lead-in sample, that may move and lives until its owner removes it. Which
// sample follows is chosen as each one ends: with a lead-in, the lead-in
// once and then the one file looping, or a random one of two to five files,
// or (any other count) the lead-in looping; without a lead-in, a random one
// of two to five files, or the first file looping. Its reach is its maximum
// radius. The client copy plays the sequence through its world's sound
// output from its arrival until Reset.

#include "items/Effect.h"
#include "world/PositionalSoundPlayer.h"

#include <cstdint>
#include <string>
#include <vector>

class CEffectSoundSeq : public CEffect {
public:
    // Save data older than this lacks the field.
    static constexpr int32_t kPriorityVersion = 109;

    const char* GetClassName() const override { return "CEffectSoundSeq"; }
    EClassId GetClassId() const override { return EClassId::EffectSoundSeq; }

    void Reset() override;
    int Segment() override;
    // Client: a new copy starts its sequence, a known one moves it.
    void Start(int32_t existing) override;
    bool Read(CStream& stream) override;
    void Write(CStream& stream) override;
    float GetViewRadius() const override { return maximumRadius; }
    int32_t ReadUpdate(int32_t existing, CDeltaStream& stream) override;
    void WriteUpdate(CDeltaStream& stream) override;

    // The samples the sequence plays (the lead-in first when there is one)
    // and the chooser of the next one; `draw` gives the random values.
    std::vector<std::string> GetSamples() const;
    static CPositionalSoundPlayer::SampleChooser MakeChooser(bool hasLeadIn, size_t fileCount,
                                                             std::function<uint32_t()> draw);

    std::string leadIn;
    std::vector<std::string> fileNames;
    float minimumRadius = 0.0f;
    float maximumRadius = 0.0f;
    uint8_t highPriority = 0;
    // The sound output's handle; -1 while none plays.
    int32_t sequenceHandle = -1;

private:
    void StopSequence();

    // The output that plays the sequence (not owned).
    CPositionalSoundPlayer* sounds = nullptr;
};
