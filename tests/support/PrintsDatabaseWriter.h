#pragma once

// Writer of the prints database "prints.db", field by field straight through
// the tagged archive (not through the loader's own code, so a test of the
// loader checks its tags and widths against an independent writer). Tests
// and the demo data generator use it.

#include "environment/PrintsDatabase.h"

#include <cstddef>
#include <vector>

// The bytes of "prints.db": blood kinds under the main record's tag 1, foot
// kinds under tag 2 (with their third set), fire kinds under tag 3; each row
// a tag-1 record in table order.
std::vector<std::byte> BuildPrintsDatabase(const std::vector<SPrintKind>& blood,
                                           const std::vector<SFootprintKind>& foot,
                                           const std::vector<SPrintKind>& fire);
