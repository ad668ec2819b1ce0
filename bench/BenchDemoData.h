#pragma once

// What the benchmarks that run the demo game share: the start-up classes,
// databases and zone lists loaded from the demo data set, as the game loads
// them at start-up. The data set must be in the resources folder the game
// settings name.

#include "app/GameSettings.h"
#include "core/TextManager.h"
#include "items/ItemDatabase.h"
#include "items/SpellDatabase.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "server/MapList.h"
#include "server/QuestDatabase.h"
#include "server/StartupClasses.h"
#include "world/LeverDatabase.h"

inline void LoadDemoDatabases() {
    const CGameSettings& settings = GetGameSettings();
    RegisterStartupClasses();
    GetPerkTable().Load(settings.ResourcesPath, "database.res");
    GetUnitDatabase().Load(settings.ResourcesPath, "database.res");
    GetSpellDatabase().Load(settings.ResourcesPath, "database.res");
    GetItemDatabase().Load(settings.ResourcesPath, "database.res");
    GetLeverDatabase().Load(settings.ResourcesPath);
    GetQuestDatabase().Load(settings.ResourcesPath);
    CTextManager texts;
    texts.SetCharSet(settings.FontCharSet);
    texts.Create();
    texts.AddSource(settings.ResourcesPath + "texts.res");
    GetMapList().LoadZoneLists(texts);
}
