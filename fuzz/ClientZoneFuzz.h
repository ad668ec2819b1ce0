#pragma once

// The client world the zone fuzz targets share: made once per process with
// the test resources, a work folder holding the 2 x 2-sector test zone
// "zone.mpr" and a zone list that names it, so that a packet naming it loads
// a real terrain.

#include "client/WorldClient.h"
#include "server/Party.h"
#include "server/Player.h"
#include "tests/support/ClientTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"

inline CWorldClient& FuzzClientWithZone() {
    static CTempDir work;
    static CWorldClient world;
    static const bool made = [] {
        UseServerTestResources();
        GetGameSettings().WorkPath = work.Path().string() + "/";
        static CClientTestZone zone{work, "gz5g", "Vizaz", "zone"};
        world.Create();
        if (CPlayer* player = world.GetOwnPlayer())
            player->party.zoneName = "gz5g";
        return true;
    }();
    (void)made;
    return world;
}
