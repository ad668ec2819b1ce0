#pragma once

// CSoundEventWheel: where the units of the server world listen. A unit
// registers its position and keeps the handle to move it; a sound (a blow,
// a cast, a looting) reaches the units whose registration lies within its
// loudness x kRangePerLoudness, and their AI turns toward the source.

#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

class CUnit;

struct SListenHandle {
    CUnit* unit = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

class CSoundEventWheel {
public:
    static constexpr float kRangePerLoudness = 10.0f;

    // Registers the unit (replacing its earlier registration) and answers the handle.
    SListenHandle* Register(CUnit* unit);
    void Drop(const CUnit* unit);
    // Units other than `source` that hear it are told through their AI
    // (CUnitAI::OnSoundHeard). Answers how many heard.
    int32_t HearSound(CUnit* source, float loudness, int32_t kind, int32_t extra);
    void Clear() {
        handles.clear();
        byUnit.clear();
    }
    size_t Size() const { return handles.size(); }

private:
    // Handles stay put in the list; the index finds a unit's own in one step.
    std::list<SListenHandle> handles;
    std::unordered_map<const CUnit*, std::list<SListenHandle>::iterator> byUnit;
};
