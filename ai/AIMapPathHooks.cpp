// The AI map's hooks into the path search. Until the searches exist a map
// has no graph to rebuild and nothing to attach.

#include "ai/AIMap.h"

void CAIMap::RebuildGraph(int32_t /*sx0*/, int32_t /*sx1*/, int32_t /*sy0*/, int32_t /*sy1*/) {}

void CAIMap::SetupPathFinders() {}
