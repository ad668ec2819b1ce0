#pragma once

// The record classes that saved games and hero profiles store in tagged
// archives (the campaign profile's camp stage, class id 1, and hero entry,
// class id 2), and their registration at start-up.

#include "server/CampaignProfile.h"

// Registers both classes in the global class registry.
void RegisterStartupClasses();
