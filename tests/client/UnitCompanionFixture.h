/*
 * Supplies a ready unit, hand-built animation entries and records of what the companion puts out.
 * The constructor fills the shared unit database, joins unit, companion and animation system, and
 * points the static hooks of CUnitClientSpecific at its own recorders; the destructor undoes this.
 * A test changes the unit, calls Play and half.Advance or Tick, and reads sounds, prints and
 * bloodprints. Hooks and print lists are static, so two fixtures must not be alive at once.
 */
#pragma once

// A creature (or hero) of a one-model unit database with its client half,
// an animation system without skeleton, a recording sound manager and fakes
// for the surface under it and the prints it leaves.

#include "client/UnitClientSpecific.h"
#include "core/MsRand.h"
#include "models/AnimationDatabase.h"
#include "models/AnimationSystem2.h"
#include "rules/UnitDatabase.h"
#include "tests/support/RecordingSoundManager.h"
#include "world/Unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

// Each field has a default, so a test names just those it needs; designated initializers must keep
// the order of declaration.
struct SAnimationEntryFields {
    uint32_t kind = 0;
    uint32_t frameCount = 100;
    uint32_t soundTime = 0;
    std::array<uint8_t, 4> variants{};
    // As the animation gives them (stored plus one).
    std::vector<uint32_t> steps{};
    bool looping = true;
};

// Writes the code and frame count both into the entry's fields and into its raw record, so the two
// views agree.
inline SAnimationEntry MakeAnimationEntry(const SAnimationEntryFields& f) {
    SAnimationEntry entry;
    entry.name = "test";
    // The top bit marks a looping animation; the kind sits in the bits below.
    entry.code = f.kind | (f.looping ? 0x80000000u : 0u);
    entry.frameCount = f.frameCount;
    auto put = [&entry](size_t offset, uint32_t value) { std::memcpy(entry.record.data() + offset, &value, 4); };
    put(20, entry.code);
    put(32, entry.frameCount);
    put(SAnimationSounds::kSoundTimeOffset, f.soundTime);
    for (size_t i = 0; i < f.variants.size(); ++i)
        entry.record[SAnimationSounds::kVariantsOffset + i] = static_cast<std::byte>(f.variants[i]);
    // The record takes four steps, and further ones are dropped silently. A step at 5 is written
    // as 6.
    for (size_t i = 0; i < f.steps.size() && i < 4; ++i)
        put(SAnimationSounds::kStepTimesOffset + 4 * i, f.steps[i] + 1);
    return entry;
}

class CUnitCompanionFixture : public ::testing::Test {
protected:
    static constexpr int32_t kGrass = 1;
    static constexpr int32_t kWater = 6;
    static constexpr int32_t kSwamp = 14;

    CUnitCompanionFixture() {
        CUnitDatabase& database = GetUnitDatabase();
        database.Clear();
        SUnitModel model;
        model.name = "wolf";
        model.kindCode = 51;
        model.soundFolder = "creatures\\wolf";
        // Sixteen prefixes and sixteen counts run in parallel, indexed by surface kind, so surface
        // 14 is still in range.
        for (int32_t kindIndex = 0; kindIndex < 16; ++kindIndex)
            model.soundPrefixes.push_back("steps\\wolf\\s" + std::to_string(kindIndex));
        model.soundCounts.assign(16, 3);
        model.bloodKind = 1;
        model.footprintKind = 2;
        model.footPartNumber = 1;
        model.texturePrefix = "units\\wolf\\";
        model.hitMaterial = "flesh";
        model.idleSoundChance = 100;
        model.attackSoundChance = 100;
        model.mouthRect = {100, 40, 60, 16};
        database.models.push_back(model);
        SUnitPrototype prototype;
        prototype.name = "wolf";
        prototype.modelName = "wolf";
        prototype.footprintRadius = 4.0f;
        prototype.headNumber = -1;
        database.prototypes.push_back(prototype);
        // Has to follow both additions, so that the index covers them.
        database.Reindex();

        unit.kind = 51;
        // The objects are members, so a first reference is counted by hand to keep a release from
        // deleting them.
        unit.refCount = 1;
        unit.savedValue = 0;
        half.kind = CUnitSpecific::kKind;
        half.refCount = 1;
        half.Create();
        unit.AttachSpecific(&half);
        animation.refCount = 1;
        animation.Create();
        unit.SetAnimationSystem(&animation);

        surface = kGrass;
        // The lists are static and would otherwise still hold the prints of the previous test.
        prints.clear();
        bloodprints.clear();
        CUnitClientSpecific::SetSoundManager(&sounds);
        // Reads the surface at each call, so a test can change it after construction.
        CUnitClientSpecific::SetSurfaceKindSource([](float, float) { return surface; });
        CUnitClientSpecific::SetFootprintSink([](const CUnitClientSpecific::SFootprint& print) {
            prints.push_back(print);
            return -1;
        });
        CUnitClientSpecific::SetBloodprintSink(
            [](const CUnitClientSpecific::SBloodprint& print) { bloodprints.push_back(print); });
        // A fixed seed makes the random draws repeatable.
        CrtRand().Seed(7);
    }

    ~CUnitCompanionFixture() override {
        // The hooks are static and would otherwise keep the address of a destroyed sound manager.
        CUnitClientSpecific::SetSoundManager(nullptr);
        CUnitClientSpecific::SetSurfaceKindSource(nullptr);
        CUnitClientSpecific::SetFootprintSink(nullptr);
        CUnitClientSpecific::SetBloodprintSink(nullptr);
        unit.SetAnimationSystem(nullptr);
        unit.DropLinks();
        GetUnitDatabase().Clear();
    }

    // Plays the entry from time 0 with the companion's clocks at 0.
    void Play(const SAnimationEntry& entry) {
        animation.PlayAnimation(&entry);
        half.lastAdvanceTime = 0.0f;
        half.lastAnimTime = 0.0f;
        // Keeps the address of the entry, which therefore has to outlive the calls of Advance that
        // follow.
        half.lastAnimEntry = &entry;
    }

    // One client tick: the sound manager's step, then the companion's.
    void Tick(int32_t count = 1) {
        for (int32_t i = 0; i < count; ++i) {
            sounds.Update();
            half.Segment();
        }
    }

    static inline int32_t surface = 1;
    static inline std::vector<CUnitClientSpecific::SFootprint> prints;
    static inline std::vector<CUnitClientSpecific::SBloodprint> bloodprints;

    // Each sample plays for ten ticks, on which the tests' tick counts are based.
    CRecordingSoundManager sounds{10};
    CAnimationSystem2 animation;
    CUnitClientSpecific half;
    CUnit unit;
};
