#pragma once

// One acknowledgement line for the tests' tables: by default a sure line
// that fits every situation.

#include "audio/AcksDatabase.h"

#include <cstdint>
#include <string>

inline SAckEntry AckLine(const std::string& sample, int32_t chance = 100, const std::string& name = "",
                         uint32_t mask = 0xFFFFFFFFu, const std::string& textKey = "") {
    SAckEntry entry;
    entry.sampleName = sample;
    entry.chance = chance;
    entry.textKey = textKey.empty() ? sample : textKey;
    entry.name = name;
    entry.situationMask = mask;
    return entry;
}
