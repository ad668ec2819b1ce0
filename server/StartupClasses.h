#pragma once

// The record classes that saved games and hero profiles store in tagged
// archives, and their registration under class ids 1 and 2 at start-up.
//
// Minimal form: the campaign profile and the hero entry exist under their
// class ids so that archives naming them re-create them; their fields come
// with the campaign profile and the party.

#include "core/TaggedArchive.h"

#include <string>

class CPlayerRecord : public CArchivable {
public:
    static constexpr int32_t kClassId = 1;
    void Exchange(CTaggedArchive& /*archive*/) override {}
};

class CHeroEntry : public CArchivable {
public:
    static constexpr int32_t kClassId = 2;
    void Exchange(CTaggedArchive& /*archive*/) override {}

    std::string heroName;
};

// Registers both classes in the global class registry.
void RegisterStartupClasses();
