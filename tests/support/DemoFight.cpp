#include "tests/support/DemoFight.h"

#include "ai/AIParams.h"
#include "app/GameSettings.h"
#include "core/FatalError.h"
#include "core/Fnv1a.h"
#include "core/IsaacRandom.h"
#include "core/MsRand.h"
#include "server/GameDatabases.h"
#include "server/StartupClasses.h"
#include "server/WorldServer.h"
#include "world/MapObjectServer.h"
#include "world/Unit.h"

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kMapFile = "demo.mpr";
constexpr const char* kObjectFile = "demo.mob";

std::vector<CUnit*> UnitsByKey(const CWorldServer& world) {
    std::vector<CUnit*> units;
    world.CollectUnits(units);
    std::sort(units.begin(), units.end(), [](const CUnit* a, const CUnit* b) { return a->GetKey() < b->GetKey(); });
    return units;
}

float HealthOf(const CUnit& unit) {
    const CMapObjectServer* server = unit.GetServerSpecific();
    return server ? server->vitals.health : 0.0f;
}

// Puts back what the fight changed of the process-wide state when it ends,
// however it ends, so that the tests after it in the same program start as
// they would have.
class CKeptGlobals {
public:
    CKeptGlobals() : settings(GetGameSettings()), rules(GetAIParams()) {}
    ~CKeptGlobals() {
        GetWorldServer().Destroy();
        GetGameSettings() = settings;
        GetAIParams() = rules;
    }
    CKeptGlobals(const CKeptGlobals&) = delete;
    CKeptGlobals& operator=(const CKeptGlobals&) = delete;

private:
    CGameSettings settings;
    CAIParams rules;
};

} // namespace

uint64_t DemoFightDigest(const CWorldServer& world) {
    CFnv1a digest;
    for (CUnit* unit : UnitsByKey(world)) {
        digest.MixWord(static_cast<uint32_t>(unit->GetKey()));
        for (const float value : {unit->localPosition.x, unit->localPosition.y, unit->localPosition.z})
            digest.MixWord(std::bit_cast<uint32_t>(value));
        digest.MixWord(std::bit_cast<uint32_t>(HealthOf(*unit)));
        digest.MixWord(static_cast<uint32_t>(unit->IsDead()));
    }
    return digest.Value();
}

SDemoFightResult RunDemoFight(const std::filesystem::path& folder, const SDemoFightSetUp& setUp) {
    const CKeptGlobals kept;
    const std::string root = folder.string() + "/";

    // Start-up as the game makes it: the record classes, the game rules (from
    // their built-in values, as a fresh program has them), the paths.
    RegisterStartupClasses();
    GetAIParams().SetDefaults();
    GetAIParams().Load(root + "config\\ai.reg");
    CGameSettings& settings = GetGameSettings();
    settings.WorkPath = root;
    settings.ResourcesPath = root + "res\\";
    settings.CdRomPath = root;

    // Every draw of the run comes after this: the world's creation, the
    // zone's load and every tick.
    GetIsaacRandom().InitWithSeed(setUp.seed);
    CrtRand().Seed(setUp.seed);

    CWorldServer& world = GetWorldServer();
    world.Create();
    if (setUp.loadDatabases)
        setUp.loadDatabases();
    else
        LoadSimulationDatabases();
    if (!world.NewZone(kMapFile, kObjectFile))
        ReportFatalError("Can't load map \"%s\".\n%s", kMapFile,
                         CWorldServer::DescribeZoneFileProblems(kMapFile, kObjectFile).c_str());
    // A zone started from the command line: every placed object steps (a
    // game zone steps only the units a player has woken), and it runs its
    // own zone script.
    world.SetGameType(GameTypeSingle);
    world.zoneKind = ZoneKindCommandLine;
    world.runZoneScript = 1;

    SDemoFightResult result;
    std::map<int32_t, float> health;
    std::map<int32_t, bool> dead;
    for (CUnit* unit : UnitsByKey(world)) {
        health[unit->GetKey()] = HealthOf(*unit);
        dead[unit->GetKey()] = unit->IsDead() != 0;
    }
    for (int32_t tick = 0; tick < setUp.ticks; ++tick) {
        world.Segment();
        for (CUnit* unit : UnitsByKey(world)) {
            const int32_t key = unit->GetKey();
            const float now = HealthOf(*unit);
            if (health.contains(key) && now < health[key])
                ++result.blows;
            health[key] = now;
            const bool isDead = unit->IsDead() != 0;
            if (isDead && !dead[key])
                ++result.deaths;
            dead[key] = isDead;
        }
    }
    result.units = static_cast<int32_t>(UnitsByKey(world).size());
    result.digest = DemoFightDigest(world);
    return result;
}
