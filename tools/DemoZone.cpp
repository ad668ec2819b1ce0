#include "tools/DemoZone.h"

#include "client/Camera.h"
#include "core/ChunkFile.h"
#include "core/ChunkStream.h"
#include "core/NamedValues.h"
#include "tests/support/AIInfoWriter.h"
#include "tests/support/TerrainFileWriter.h"
#include "tools/DemoTerrain.h"
#include "tools/DemoModels.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"
#include "world/RelationTable.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The file's root chunk identifier.
constexpr uint32_t kRootChunk = 0x4D4F4230;
// Any value serves as the script's scrambling seed.
constexpr uint32_t kScriptSeed = 0x51A7E5ED;
// A particle kind that burns until the zone removes it: a plume of smoke.
constexpr int32_t kDemoSmokeKind = 8196;
// The gate torch's fire burns on the rim of its post's fire bowl, clear of
// the ground (a fire at ground level would light a campfire).
constexpr CVector3 kGateTorchFire{0.0f, 0.0f, kDemoTorchPostTop};
// The prototypes of the zone's two sides (tools/DemoDatabases.h).
constexpr const char* kGuard = "watch_guard";
constexpr const char* kSentry = "gate_sentry";
constexpr const char* kWolf = "den_wolf";

template <typename T>
T& Add(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, ETypeID kind, const std::string& name,
       CVector3 position) {
    auto record = std::make_unique<T>();
    record->key = key;
    record->kindCode = kind;
    record->name = name;
    record->position = position;
    T& added = *record;
    records.push_back(std::move(record));
    return added;
}

// Lights, sounds and particle sources carry no kind or name of their own.
template <typename T> T& AddEffect(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, CVector3 position) {
    auto record = std::make_unique<T>();
    record->key = key;
    record->position = position;
    T& added = *record;
    records.push_back(std::move(record));
    return added;
}

// The record names its model, the parts the object shows and the model's
// textures. The guards wear no hair of their own (their prototype has none).
void ShowModel(CMobObjectRecord& record, const char* modelName) {
    const SDemoModel model = BuildDemoModel(modelName);
    record.modelName = model.name;
    record.companionTexts = DemoModelParts(model);
    record.companionTextA = model.primaryTexture;
    record.companionTextB = model.secondaryTexture;
}

// ---- Behaviour ------------------------------------------------------------------
//
// Every unit keeps its AI running while calm and answers what it sees with
// the usual reactions (set 0). The sentry stands at the gate; the patrol walks
// the round the zone's script gives it and raises alarm 1 soon after it is
// alerted, which brings the sentry to guard the place of the alarm; the
// wolves guard their den.

constexpr float kDenRadius = 5.0f;
constexpr float kAlarmGuardRadius = 6.0f;
constexpr int32_t kPatrolAlarmDelay = 20;

// ---- Traps --------------------------------------------------------------------
//
// The gap's western mouth, where the way from the guards' post round the
// pond enters the gap (its floor runs y 61..67), is covered by the rune
// stone's circle; the trap lies in the middle of the gap.

constexpr CVector3 kRuneStonePlace{64.0f, 70.5f, 0.0f};
constexpr CVector3 kGapMouth{62.5f, 64.0f, 0.0f};
constexpr float kGapMouthRadius = 3.0f;
constexpr CVector3 kGapTrapPlace{64.0f, 64.0f, 0.0f};

CPointSet Behaviour(int32_t type) {
    CPointSet set;
    set.type = type;
    set.flags = CPointSet::kFlagStayActive;
    set.reactionSet = 0;
    return set;
}

void MakeSentry(CMobUnitRecord& unit) {
    unit.pointSets[0] = Behaviour(CPointSet::TypeSentry);
    CPointSet answer = Behaviour(CPointSet::TypeGuardAlarm);
    answer.radius = kAlarmGuardRadius;
    answer.reactToAlarm = 1;
    unit.pointSets[1] = answer;
}

// The patrol's round comes from the zone's script: its template gives the
// patrol with no route of its own, and the alarm it raises.
void MakePatrol(CMobUnitRecord& unit) {
    CPointSet patrol = Behaviour(CPointSet::TypePatrol);
    patrol.cyclic = 0;
    patrol.alarmNumber = 1;
    patrol.alarmDelay = kPatrolAlarmDelay;
    unit.pointSets[0] = patrol;
}

void MakeDenGuard(CMobUnitRecord& unit) {
    CPointSet guard = Behaviour(CPointSet::TypeGuard);
    guard.radius = kDenRadius;
    unit.pointSets[0] = guard;
}

// ---- The ground ----------------------------------------------------------------
//
// A meadow of 128 x 128 world units: gentle hills in the north and the south,
// a flat corridor across the middle (y 50..78) where the two sides meet, a
// ridge along x = 64 too steep for anything to climb, with one gap (y 59..69),
// and a pond west of the gap, deep enough in its middle to close it to people
// and wolves, shallow enough at its rim to wade.

constexpr int32_t kSectors = 4;
constexpr float kHeightScale = 32.0f;
constexpr float kCorridorHeight = 2.0f;
constexpr float kRidgeX = 64.0f;
constexpr float kRidgeHalfWidth = 2.5f;
constexpr float kRidgeHeight = 8.0f;
constexpr float kGapLow = 59.0f;
constexpr float kGapHigh = 69.0f;
// Over this many units the ridge rises from the gap's floor to its full height.
constexpr float kGapFlank = 2.0f;
constexpr float kPondX = 55.0f;
constexpr float kPondY = 64.0f;
constexpr float kPondRadius = 7.0f;
constexpr float kPondDepth = 3.0f;
// Ground kinds of the demo's tiles (their rows in "tileDesc.reg").
constexpr uint16_t kGrassKind = 0;
constexpr uint16_t kRockKind = 1;
constexpr uint16_t kMudKind = 2;
// Bare earth in patches on the hills, as easy to cross as grass: open
// ground a storm's tornadoes may rise from.
constexpr uint16_t kEarthKind = 3;

// The earth patches: on the hills' full height (this far from the middle
// row), where a slow wave over the ground rises above a level.
constexpr float kEarthFromMiddle = 24.0f;
constexpr float kEarthPatchLevel = 0.3f;

float PondDistance(float x, float y) {
    return std::hypot(x - kPondX, y - kPondY);
}

float GroundAt(float x, float y) {
    // Hills only away from the corridor, so the two sides see each other.
    const float hills = std::clamp((std::fabs(y - 64.0f) - 14.0f) / 10.0f, 0.0f, 1.0f);
    float h = kCorridorHeight + hills * (1.5f * std::sin(x / 9.0f) * std::cos(y / 11.0f) + std::sin((x + y) / 17.0f));
    const float gapDepth = std::min(y - kGapLow, kGapHigh - y);
    const float ridgeShare = std::clamp(1.0f - gapDepth / kGapFlank, 0.0f, 1.0f);
    h += kRidgeHeight * ridgeShare * std::clamp(1.0f - std::fabs(x - kRidgeX) / kRidgeHalfWidth, 0.0f, 1.0f);
    const float r = PondDistance(x, y);
    if (r < kPondRadius)
        h -= kPondDepth * 0.5f * (1.0f + std::cos(std::numbers::pi_v<float> * r / kPondRadius));
    return h;
}

// The ground kind of a terrain tile (2 x 2 units) by its centre.
uint16_t KindAt(float x, float y) {
    if (PondDistance(x, y) < kPondRadius + 1.0f)
        return kMudKind;
    if (std::fabs(x - kRidgeX) < kRidgeHalfWidth + 1.0f && (y < kGapLow || y > kGapHigh))
        return kRockKind;
    if (std::fabs(y - 64.0f) > kEarthFromMiddle && std::sin(x / 7.0f) * std::cos(y / 5.0f) > kEarthPatchLevel)
        return kEarthKind;
    return kGrassKind;
}

} // namespace

CMobUnitRecord& AddDemoUnit(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, ETypeID kind,
                            const char* prototype, const char* model, int32_t player, CVector3 position) {
    auto& unit = Add<CMobUnitRecord>(records, key, kind, std::string(prototype) + " " + std::to_string(key), position);
    unit.unitPrototypeName = prototype;
    unit.player = static_cast<uint8_t>(player);
    ShowModel(unit, model);
    // A guard keeps a potion at hand.
    if (std::string_view(prototype) == kGuard || std::string_view(prototype) == kSentry)
        unit.quickItems = {"healing potion"};
    return unit;
}

std::vector<std::byte> BuildDemoObjectFile(const char* fileName, const CMobEnvironment& environment,
                                           const CMobPlayersTable& players,
                                           std::span<const std::unique_ptr<CMobRecord>> records,
                                           std::string_view zoneScript) {
    CChunkFile file;
    file.CreateInMemory(fileName);
    file.BeginChunk(kRootChunk);
    CChunkStream root(&file);
    environment.Write(root);
    players.Write(root);
    CChunkStream container(&root);
    container.BeginChunk(mobchunk::kObjects);
    for (const auto& record : records) {
        record->SetParent(&container);
        record->Write();
        record->SetParent(nullptr);
    }
    container.EndChunk();
    if (!zoneScript.empty())
        WriteMobScript(root, zoneScript, kScriptSeed);
    file.EndChunk();
    return file.GetImage();
}

float DemoGroundAt(float x, float y) {
    return GroundAt(x, y);
}

std::vector<std::byte> BuildDemoMap() {
    STerrainZone zone;
    zone.baseName = "demo";
    zone.map.sectorsX = kSectors;
    zone.map.sectorsY = kSectors;
    zone.map.heightScale = kHeightScale;
    // One water kind: a surface the AI counts as water.
    zone.map.waterKinds.push_back(STerrainWaterKind{});
    zone.ground = [](int32_t x, int32_t y) { return GroundAt(static_cast<float>(x), static_cast<float>(y)); };
    zone.water = [](int32_t x, int32_t y) -> std::optional<float> {
        if (PondDistance(static_cast<float>(x), static_cast<float>(y)) < kPondRadius + 2.0f)
            return kCorridorHeight;
        return std::nullopt;
    };
    auto centre = [](int32_t tile) { return static_cast<float>(tile) * 2.0f + 1.0f; };
    zone.tile = [centre](int32_t column, int32_t row) { return KindAt(centre(column), centre(row)); };
    zone.waterKind = [centre](int32_t column, int32_t row) -> uint16_t {
        return PondDistance(centre(column), centre(row)) < kPondRadius + 1.0f ? 0 : kTerrainNone;
    };
    DecorateDemoTerrain(zone, GroundAt, kMudKind);
    return BuildTerrainArchive(zone);
}

std::vector<std::byte> BuildDemoAIInfo() {
    const std::vector<STileKindDesc> kinds = {
        {"0", "grass", 1, {}, {}, {}, {}},
        {"1", "rock", 4, {}, {}, {}, {}},
        {"2", "mud", 6, {}, {}, {}, {}},
        {"3", "earth", 1, {}, {}, {}, {}},
    };
    const std::vector<std::byte> tileDesc = BuildTileDescRegistry(kinds);
    const std::vector<std::byte> normal = BuildNormalTable();
    return BuildAIInfoArchive(&tileDesc, &normal);
}

// The zone's own scripts. "Heroes" is the group a deployed party's units
// join. The watch counts the guards' rounds; the world script arms the trap
// in the gap and gives the patrol its round along the pond's western shore.
// Once the party is in, the quest "demo_wolves" begins (only once: the
// party's own value of it says whether it was given; the next zone loads
// this file too): the camera shows the meadow, the lever is held back, and
// the generated stages wait for the wolves' death and then for the lever.
// The generator keeps its values under "q.<quest>.<quest>"; the quest log
// reads "q.<zone>.<quest>", so two small scripts copy them there, and the
// first also has Aldren speak, sends the sentry to the den and frees the
// lever. The guards are found by their keys (1 the sentry, 2 the patrol).
const char* const kDemoZoneScript = R"(// The demo zone: the guards' watch and the quest of the wolves.
GlobalVars( round : float, alarm : float, Heroes : group, Wolves : group, i : object,
            gate : object, watchman : object, patroller : object )
DeclareScript Watch( rounds : float )
Script Watch( if( IsGreater( rounds, 3 ) ) then( alarm = 1 KillScript() ) )

DeclareScript WolvesGone()
Script WolvesGone( if( IsEqual( GSGetVar( 0, "q.demo_wolves.demo_wolves.1" ), 2 ) ) then( KillScript()
    GSSetVar( 0, "q.gz1g.demo_wolves.1", 2 )
    GSSetVar( 0, "q.gz1g.demo_wolves.2", 1 )
    SendStringEvent( 0, "say wolves_gone Aldren" )
    MoveToPoint( watchman, 96, 96 )
    EnableLever( gate, 1 ) ) )

DeclareScript GateOpened()
Script GateOpened( if( IsEqual( GSGetVar( 0, "q.demo_wolves.demo_wolves" ), 2 ) ) then( KillScript()
    GSSetVar( 0, "q.gz1g.demo_wolves.2", 2 )
    GSSetVar( 0, "q.gz1g.demo_wolves", 2 ) ) )

DeclareScript Begin()
Script Begin(
    if( IsGreater( GSGetVar( 0, "q.gz1g.demo_wolves" ), 0 ) ) then( KillScript() )
    if( IsGreater( GroupSize( Heroes ), 0 ) IsEqual( GSGetVar( 0, "q.gz1g.demo_wolves" ), 0 ) ) then( KillScript()
        PlayCamera( "demo_intro.cam" )
        GSSetVar( 0, "q.gz1g.demo_wolves", 1 )
        GSSetVar( 0, "q.gz1g.demo_wolves.1", 1 )
        Wolves = GetPlayerUnits( 1 )
        EnableLever( gate, 0 )
        QStart( "demo_wolves" ) QObjKillGroup( "Wolves" ) QObjUse( "gate", 1 ) QFinish()
        WolvesGone() GateOpened() ) )

WorldScript(
    gate = GetObjectByName( "lever_gate" )
    watchman = GetObject( 1 )
    patroller = GetObject( 2 )
    ActivateTrap( GetObjectByName( "gap trap" ), 1 )
    UMPatrolClear( patroller )
    UMPatrolAddPoint( patroller, 47, 66 ) UMPatrolAddPoint( patroller, 47, 72 )
    UMPatrolAddPoint( patroller, 41, 75 ) UMPatrolAddPoint( patroller, 36, 70 )
    Begin() Watch( 0 ) Sleep( 100 ) round = 1 Sleep( 100 ) round = 2 )
)";

// The start script the game is run with ("Scripts\demo.scr"): the modder's
// sample, one word of each kind with what it does beside it.
const char* const kDemoStartScript = R"(// demo.scr: a sample of what a zone script can do. Lines starting with // are notes.
// A script's own globals are its own: the zone's script has others of the same name.
GlobalVars( minutes : float, farmer : object )

// A declared script runs its conditions every script tick until it kills itself.
DeclareScript Farewell()
Script Farewell( if( IsGreater( minutes, 0 ) ) then( KillScript()
    // The farmer says the named line "farewell" of his voice to every player.
    SendStringEvent( 0, "say farewell demo_farmer" ) ) )

WorldScript(
    minutes = 0
    // A townsman of the units database comes into the zone by the house,
    // under the key of his name: scripts and "say" lines find him by it.
    AddUnitToServer( "demo_farmer", "townsman", "Farmer Tobin", 30, 44, 0 )
    farmer = GetObjectByName( "demo_farmer" )
    // He walks to the pond and waits there.
    MoveToPoint( farmer, 44, 58 )
    SleepUntilIdle( farmer )
    // He greets the party: a message in the battle log with his voice.
    SendStringEvent( 0, "say greet demo_farmer" )
    // Relations: players 0 and 2 become friends; the farmer counts player 1
    // (the wolves) as his enemy.
    SetDiplomacy( 0, 2, 1 )
    SetEnemy( farmer, 1 )
    // The lever by the gate swings to its next position.
    SwitchLeverState( GetObjectByName( "lever_gate" ), -1 )
    // A quest of its own: player 0 must carry the quest item of value 1.
    // Each objective becomes a stage that waits for it; the last completes
    // the quest. The stages are compiled as a script of their own: an
    // objective that names an object or a group names a global of the
    // zone's script (this script's globals are its own).
    QStart( "demo_farmer" ) QObjGetItem( 1 ) QFinish()
    // The camera flies the zone's intro path again.
    PlayCamera( "demo_intro.cam" )
    Sleep( 1091 ) minutes = 1
    Farewell()
    // After about ten minutes the party leaves for the next zone, entrance 0.
    Sleep( 10000 )
    LeaveToZone( 0, "gz2g", 0 ) )
)";

std::string BuildDemoZoneScript() {
    return kDemoZoneScript;
}

std::string BuildDemoStartScript() {
    return kDemoStartScript;
}

CQuaternion LookingAt(const CVector3& from, const CVector3& at) {
    constexpr CVector3 kUp{0.0f, 0.0f, 1.0f};
    const CVector3 d = CVector3::Subtract(at, from);
    const float length = std::sqrt(CVector3::Dot(d, d));
    const float horizontal = std::hypot(d.x, d.y);
    CQuaternion turn;
    if (d.x != 0.0f)
        turn = CQuaternion::FromAxisAngle(kUp, (d.x < 0.0f ? 1.0f : -1.0f) * std::acos(d.y / horizontal));
    else if (d.y < 0.0f)
        turn = CQuaternion::FromAxisAngle(kUp, std::numbers::pi_v<float>);
    const float down = std::asin(-d.z / length);
    CQuaternion look = turn;
    look.PreMultiply(CQuaternion::FromAxisAngle(turn.GetAxisX(), -(std::numbers::pi_v<float> / 2.0f + down)));
    return look;
}

std::vector<SCameraPathKey> BuildDemoIntroCamera() {
    // Times in ticks of client time: about four seconds from high over the
    // western meadow down to the party's post by the gate, always looking
    // at where the party comes in.
    constexpr CVector3 kParty{46.0f, 66.0f, 0.0f};
    const CVector3 high{22.0f, 52.0f, 26.0f};
    const CVector3 middle{32.0f, 56.0f, 18.0f};
    const CVector3 low{40.0f, 58.0f, 11.0f};
    return {
        {0.0f, high, LookingAt(high, kParty)},
        {40.0f, middle, LookingAt(middle, kParty)},
        {80.0f, low, LookingAt(low, kParty)},
    };
}

CMobPlayersTable TwoHostileSides() {
    CMobPlayersTable players;
    players.relations[0][1] = CRelationTable::RelationHostile;
    players.relations[1][0] = CRelationTable::RelationHostile;
    return players;
}

std::vector<std::byte> BuildDemoZone() {
    CMobEnvironment environment;
    environment.hour = 10.0f;
    const CMobPlayersTable players = TwoHostileSides();

    // Guards west of the pond, wolves east of the ridge: they see each other
    // through the gap, and a wolf's way to a guard bends through the gap and
    // round the pond.
    std::vector<std::unique_ptr<CMobRecord>> records;
    MakeSentry(AddDemoUnit(records, kDemoSentryKey, CMapObjectManager::kHumanoidKind, kSentry, "human", 0,
                           {47.0f, 63.0f, 0.0f}));
    MakePatrol(AddDemoUnit(records, kDemoPatrolKey, CMapObjectManager::kHumanoidKind, kGuard, "human", 0,
                           {47.0f, 66.0f, 0.0f}));
    MakeDenGuard(AddDemoUnit(records, 3, CMapObjectManager::kMonsterKind, kWolf, "wolf", 1, {67.0f, 63.0f, 0.0f}));
    MakeDenGuard(AddDemoUnit(records, 4, CMapObjectManager::kMonsterKind, kWolf, "wolf", 1, {68.0f, 66.0f, 0.0f}));
    // The tree and the house carry no script name: nothing ever changes
    // them, so the zone freezes them and every client builds them from its
    // own server world instead of receiving them.
    ShowModel(Add<CMobObjectRecord>(records, 5, CMapObjectManager::kTreeKind, "", {30.0f, 90.0f, 0.0f}),
              kDemoTreeModel);
    ShowModel(Add<CMobObjectRecord>(records, 6, CMapObjectManager::kBuildingKind, "", {26.0f, 40.0f, 0.0f}),
              kDemoHouseModel);
    auto& torch = Add<CMobTorchRecord>(records, 7, CMapObjectManager::kTorchKind, "gate torch", {40.0f, 60.0f, 0.0f});
    ShowModel(torch, kDemoTorchPostModel);
    torch.fireOffset = kGateTorchFire;
    auto& lever = Add<CMobLeverRecord>(records, NameToId(kDemoLeverName), CMapObjectManager::kLeverKind,
                                       kDemoLeverName, {40.0f, 69.0f, 0.0f});
    lever.positionCount = 2;
    // A rune stone on the ridge above the gap, set by the den's side: it
    // shoots fire arrows at whoever of the other side comes into the gap's
    // western mouth, the way from the guards' post to the den.
    auto& stone =
        Add<CMobMagicTrapRecord>(records, 9, CMapObjectManager::kMagicTrapKind, "rune stone", kRuneStonePlace);
    stone.player = 1;
    stone.spellText = "firearrow";
    stone.areas = {{kGapMouth.x, kGapMouth.y, kGapMouthRadius}};
    // Where the hero comes in from the west: a warm lamp, birdsong from the
    // hedge and a plume of smoke.
    auto& lamp = AddEffect<CMobLightRecord>(records, 10, {16.0f, 60.0f, 4.0f});
    lamp.colour = {1.0f, 0.8f, 0.5f};
    lamp.range = 12.0f;
    auto& birds = AddEffect<CMobSoundRecord>(records, 11, {14.0f, 70.0f, 2.0f});
    birds.ambient = true;
    birds.soundFiles = {"nature\\birds1.wav", "nature\\birds2.wav"};
    birds.minimumRadius = 8;
    birds.maximumRadius = 30;
    auto& smoke = AddEffect<CMobParticleSourceRecord>(records, 12, {20.0f, 66.0f, 2.0f});
    smoke.particleKind = kDemoSmokeKind;
    smoke.scale = 1.5f;
    // A trap hidden in the middle of the gap, armed by the zone's script.
    Add<CMobObjectRecord>(records, NameToId(kDemoGapTrapName), CMapObjectManager::kTrapKind, kDemoGapTrapName,
                          kGapTrapPlace)
        .visible = false;

    return BuildDemoObjectFile("demo.mob", environment, players, records, kDemoZoneScript);
}
