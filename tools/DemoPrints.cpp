#include "tools/DemoPrints.h"

#include "environment/PrintsDatabase.h"
#include "tests/support/PrintsDatabaseWriter.h"

#include <array>
#include <cstdint>
#include <string>

namespace {

// How a surface keeps marks: soft ground holds footprints, hard ground
// hardly any; water, lava and the outside of the map keep nothing.
enum class EHold { Soft, Hard, Nothing };

struct SDemoSurface {
    const char* name;
    EHold hold;
    // Whether it burns (long-lived burn marks) or only scorches.
    bool burns;
};

// Indexed by surface kind.
constexpr std::array<SDemoSurface, 16> kSurfaces = {{
    {"grass", EHold::Soft, true},
    {"ground", EHold::Soft, false},
    {"stone", EHold::Hard, false},
    {"sand", EHold::Soft, false},
    {"rock", EHold::Hard, false},
    {"field", EHold::Soft, true},
    {"water", EHold::Nothing, false},
    {"road", EHold::Hard, false},
    {"outside", EHold::Nothing, false},
    {"snow", EHold::Soft, false},
    {"ice", EHold::Hard, false},
    {"drygrass", EHold::Soft, true},
    {"snowball", EHold::Soft, false},
    {"lava", EHold::Nothing, false},
    {"swamp", EHold::Soft, false},
    {"cliff", EHold::Hard, false},
}};

// Rain thins the blood and washes it away sooner.
SPrintKind BloodKind(const SDemoSurface& surface) {
    SPrintKind kind;
    kind.name = surface.name;
    switch (surface.hold) {
    case EHold::Soft:
        kind.sets = {SPrintSet{0.85f, 900, 600}, SPrintSet{0.6f, 450, 300}};
        break;
    case EHold::Hard:
        kind.sets = {SPrintSet{0.95f, 1200, 800}, SPrintSet{0.7f, 500, 350}};
        break;
    case EHold::Nothing:
        break;
    }
    return kind;
}

// Wet ground takes deeper footprints; hard ground shows them only when wet.
SFootprintKind FootKind(const SDemoSurface& surface) {
    SFootprintKind kind;
    kind.name = surface.name;
    switch (surface.hold) {
    case EHold::Soft:
        kind.sets = {SPrintSet{0.5f, 400, 300}, SPrintSet{0.7f, 600, 450}, SPrintSet{0.5f, 400, 300}};
        break;
    case EHold::Hard:
        kind.sets = {SPrintSet{}, SPrintSet{0.35f, 150, 100}, SPrintSet{}};
        break;
    case EHold::Nothing:
        break;
    }
    return kind;
}

// The fire's own alpha is used; the row gives only how long a mark stays.
SPrintKind FireKind(const SDemoSurface& surface) {
    SPrintKind kind;
    kind.name = surface.name;
    if (surface.hold == EHold::Nothing)
        return kind;
    const int32_t lifetime = surface.burns ? 1800 : 700;
    kind.sets = {SPrintSet{1.0f, lifetime, lifetime * 2 / 3}, SPrintSet{1.0f, lifetime / 2, lifetime / 3}};
    return kind;
}

} // namespace

std::vector<std::byte> BuildDemoPrints() {
    std::vector<SPrintKind> blood;
    std::vector<SFootprintKind> foot;
    std::vector<SPrintKind> fire;
    for (const SDemoSurface& surface : kSurfaces) {
        blood.push_back(BloodKind(surface));
        foot.push_back(FootKind(surface));
        fire.push_back(FireKind(surface));
    }
    return BuildPrintsDatabase(blood, foot, fire);
}
