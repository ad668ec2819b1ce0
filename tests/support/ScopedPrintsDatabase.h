#pragma once

// Gives the program's prints database a test's tables for the helper's
// lifetime and empties it again afterwards.

#include "environment/PrintsDatabase.h"

#include <cstdint>
#include <utility>
#include <vector>

class CScopedPrintsDatabase {
public:
    CScopedPrintsDatabase(std::vector<SPrintKind> blood, std::vector<SFootprintKind> foot,
                          std::vector<SPrintKind> fire) {
        GetPrintsDatabase().SetTables(std::move(blood), std::move(foot), std::move(fire));
    }
    ~CScopedPrintsDatabase() { GetPrintsDatabase().Clear(); }
    CScopedPrintsDatabase(const CScopedPrintsDatabase&) = delete;
    CScopedPrintsDatabase& operator=(const CScopedPrintsDatabase&) = delete;
};

// A row for every one of the 16 surface kinds with the same dry and wet sets.
inline SPrintKind UniformPrintKind(SPrintSet dry, SPrintSet wet) {
    SPrintKind kind;
    kind.sets = {dry, wet};
    return kind;
}

inline std::vector<SPrintKind> UniformPrintTable(SPrintSet dry, SPrintSet wet) {
    return std::vector<SPrintKind>(16, UniformPrintKind(dry, wet));
}

inline std::vector<SFootprintKind> UniformFootprintTable(SPrintSet dry, SPrintSet wet) {
    SFootprintKind kind;
    kind.sets = {dry, wet, SPrintSet{}};
    return std::vector<SFootprintKind>(16, kind);
}
