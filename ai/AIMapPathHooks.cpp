// The AI map's hooks into the path search: the loader attaches the window
// searches and sizes the sector graph for the new map; area updates rebuild
// the graph around what changed.

#include "ai/AIMap.h"

void CAIMap::RebuildGraph(int32_t sx0, int32_t sx1, int32_t sy0, int32_t sy1) {
    pathFinder.Rebuild(sx0, sx1, sy0, sy1);
}

void CAIMap::SetShortcuts(bool on) {
    pathFinder.SetKeepAnswers(on);
}

void CAIMap::SetupPathFinders() {
    NoteTilesChanged();
    searchGrids[0].Attach(*this, CAISearchGrid::ModeForward);
    searchGrids[1].Attach(*this, CAISearchGrid::ModeReverse);
    pathFinder.SetupForMap(*this);
}
