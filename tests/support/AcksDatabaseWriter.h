#pragma once

// Writer of the acknowledgement database "acks.db", field by field straight
// through the tagged archive (not through the loader's own code, so a test of
// the loader checks its tags and widths against an independent writer).
// Tests and the demo data generator use it.

#include "audio/AcksDatabase.h"

#include <cstddef>
#include <vector>

// The bytes of "acks.db": prototype rows under the main record's tag 1,
// model rows under tag 2, order rows under tag 3; each row a tag-1 record in
// table order holding its name and its non-empty lists (list i under tag
// 10 + i). Situation masks are written for the prototype rows' situation
// list only.
std::vector<std::byte> BuildAcksDatabase(const std::vector<SAckPrototypeRecord>& prototypes,
                                         const std::vector<SAckModelRecord>& models,
                                         const std::vector<SAckOrderRecord>& orders);
