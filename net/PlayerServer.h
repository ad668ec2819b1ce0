#pragma once

// CPlayerServer: the server end of a player's link. Minimal form: it keeps
// what the server would send (unit events, route previews, hero deaths) in
// lists, and answers what the player's client knows and has selected. The
// networking code replaces it with packets on the link.

#include "core/Math.h"

#include <cstdint>
#include <set>
#include <vector>

class CPlayerServer {
public:
    struct SUnitEvent {
        int32_t unitKey = -1;
        int32_t code = 0;
    };
    struct SRoutePreview {
        int32_t kind = 0;
        int32_t shortFlag = 0;
        CVector3 target;
        int32_t unitKey = -1;
        float value = 0.0f;
        std::vector<CVector3> path;
    };

    // Server packet 11: the unit's key and the event code.
    void SendUnitEvent(int32_t unitKey, int32_t code) { unitEvents.push_back({unitKey, code}); }
    // Server packet 14.
    void SendRoutePreview(const SRoutePreview& preview) { previews.push_back(preview); }
    void NotifyHeroDied(int32_t unitKey) { heroDeaths.push_back(unitKey); }
    bool KnowsObject(int32_t key) const { return knownObjects.count(key) != 0; }
    bool IsSelected(int32_t key) const { return selection.count(key) != 0; }

    // The party's alert value: 0 when the party is quiet.
    int32_t partyAlert = 0;
    std::set<int32_t> selection;
    std::set<int32_t> knownObjects;
    std::vector<SUnitEvent> unitEvents;
    std::vector<SRoutePreview> previews;
    std::vector<int32_t> heroDeaths;
};
