/*
 * Fills two lever records in memory and has the lever database serialise them, floor switch first.
 */
#include "tools/DemoLevers.h"

#include "world/LeverDatabase.h"

std::vector<std::byte> BuildDemoLevers() {
    SLeverRecord floorSwitch;
    floorSwitch.name = "lever_floor";
    floorSwitch.useOffsets = {0.0f, -1.0f, 0.0f, 0.0f};
    floorSwitch.useCount = 1;
    floorSwitch.distanceFactor = 1.0f;
    floorSwitch.swingTicks = 12;
    floorSwitch.text5 = "Floor switch";
    floorSwitch.sound = "lever_click";

    SLeverRecord gateWheel;
    gateWheel.name = "lever_gate";
    // The offsets are read in pairs, one per side counted by useCount: here (1, 0) and (-1, 0),
    // opposite each other.
    gateWheel.useOffsets = {1.0f, 0.0f, -1.0f, 0.0f};
    gateWheel.useCount = 2;
    gateWheel.distanceFactor = 1.5f;
    gateWheel.swingTicks = 40;
    gateWheel.text5 = "Gate wheel";
    gateWheel.sound = "gate_wheel";

    CLeverDatabase database;
    database.SetRecords({floorSwitch, gateWheel});
    return database.Save();
}
