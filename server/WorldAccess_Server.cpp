#include "server/WorldAccess.h"

// The operations of the world access that reach only the world server and
// the settings: the simulation's half. Those that reach the client world,
// the camera and the sounds live with the game session.

#include "app/GameSettings.h"
#include "core/IsaacRandom.h"
#include "server/PlayerServer.h"
#include "script/Script.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/World.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kHoursPerDay = 24.0f;
// The named value a constructor screen's stage is kept and sent under.
constexpr const char* kConstructorStageValue = "constr.current";

// One draw in four makes thunder only; the others a flash.
constexpr uint32_t kThunderOnlyMask = 3;
// Thunder has sound files 1..4, the flash 1..3.
constexpr uint32_t kThunderSounds = 4;
constexpr uint32_t kLightningSounds = 3;

// The texts go into the world script as they stand; every number is written with "%f".
constexpr const char* kThunderText = "WorldScript(CreateFX( %f,%f,%f,60,150,\"nature\\thunder\\%i.wav\" ) )";
constexpr const char* kLightningText =
    "WorldScript(CreatePointLight(1,%f,%f,%f,80,255,255,255 ) "
    "CreateFX( %f,%f,%f,60,150,\"nature\\lightning\\%i.wav\" ) "
    "CreateLightning(1,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(1) "
    "Sleep(1)CreateLightning(2,%f,%f,%f,%f,%f,%f,-7)Sleep(1) DeleteLightning(2) DeletePointLight(1) )";

// printf into a string of the size the text needs ("%f" of a large float is long).
template <typename... Args> std::string Format(const char* format, Args... args) {
    const int length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Folder strings end in a backslash; an unset one is the current folder.
std::string FolderOrCurrent(const std::string& folder) {
    return folder.empty() ? std::string(".\\") : folder;
}

} // namespace

// ---- World server ----

void CWorldAccess::SetConstructorStage(int32_t stage) {
    CPlayer* first = GetWorldServer().GetPlayer(0);
    if (CPlayerServer* end = first ? first->GetServerEnd() : nullptr)
        end->SetNamedValue(kConstructorStageValue, static_cast<float>(stage));
}

bool CWorldAccess::RunScriptText(const std::string& text, bool runNow, SScriptError* error) {
    CScript& script = GetWorldServer().GetWorldScript();
    const bool compiled = script.Load(text) != 0;
    // A world script's first calls run at the next script tick; this is it.
    if (compiled && runNow)
        script.Segment();
    if (error)
        *error = script.GetError();
    return compiled;
}

bool CWorldAccess::RunScriptText(const std::string& text, bool runNow, std::string& error) {
    SScriptError last;
    const bool compiled = RunScriptText(text, runNow, &last);
    error = last.message + ", line " + std::to_string(last.line);
    return compiled;
}

void CWorldAccess::SetWeather(int32_t state, float intensity) {
    GetWorldServer().SetPrecipitation(state, intensity);
}

float CWorldAccess::GetTimeOfDay() {
    const CWorldServer& world = GetWorldServer();
    float hour = std::fmod(static_cast<float>(world.tickCounter) * world.clockRate + world.clockOffset, kHoursPerDay);
    // A clock set back before tick 0 leaves a negative offset, and fmod keeps
    // the sign; a hair below 0 plus a day rounds to a full 24.
    if (hour < 0.0f)
        hour += kHoursPerDay;
    if (!(hour < kHoursPerDay))
        hour = 0.0f;
    return hour;
}

void CWorldAccess::AdvanceGameTime(float hours) {
    if (hours >= 0.0f)
        GetWorldServer().AdvanceGameTime(hours);
}

void CWorldAccess::GetZoneData(const std::string& mapFile, const std::string& objectFile) {
    GetWorldServer().ReloadZoneIfChanged(mapFile, objectFile);
}

const CMemoryStream& CWorldAccess::GetZoneStream() {
    return GetWorldServer().GetStaticObjectsStream();
}

void CWorldAccess::SetUnitHeight(int32_t unitKey, float z) {
    CWorldServer& world = GetWorldServer();
    auto* unit = dynamic_cast<CMapObject*>(world.GetUnitById(unitKey));
    if (!unit || unit->localPosition.z == z)
        return;
    const CVector3 target{unit->localPosition.x, unit->localPosition.y, z};
    // A unit the grid cannot move stays where it was: nothing to tell the clients.
    if (world.GetObjectGrid().Move(unit, target))
        unit->SetChanged(UpdateChannelPlacement);
}

uint8_t CWorldAccess::IsServerPaused() {
    return GetWorldServer().paused;
}

void CWorldAccess::SetServerPaused(uint8_t paused) {
    GetWorldServer().paused = paused;
}

std::string CWorldAccess::ThunderScript(const CVector3& p1, uint32_t r2) {
    const int sound = static_cast<int>(r2 % kThunderSounds) + 1;
    return Format(kThunderText, double{p1.x}, double{p1.y}, double{p1.z}, sound);
}

std::string CWorldAccess::LightningScript(const CVector3& p1, const CVector3& p2, uint32_t r2) {
    const int sound = static_cast<int>(r2 % kLightningSounds) + 1;
    const CVector3 c{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f, (p1.z + p2.z) * 0.5f};
    const double x1 = p1.x, y1 = p1.y, z1 = p1.z, x2 = p2.x, y2 = p2.y, z2 = p2.z;
    return Format(kLightningText, double{c.x}, double{c.y}, double{c.z}, x1, y1, z1, sound, x1, y1, z1, x2, y2, z2, x1,
                  y1, z1, x2, y2, z2);
}

void CWorldAccess::MakeThunder(const CVector3& p1, const CVector3& p2) {
    CIsaacRandom& random = GetIsaacRandom();
    const uint32_t r1 = random.Next();
    const uint32_t r2 = random.Next();
    const std::string text = (r1 & kThunderOnlyMask) == 0 ? ThunderScript(p1, r2) : LightningScript(p1, p2, r2);
    RunScriptText(text, false);
}

// ---- Settings ----

float CWorldAccess::GetFogDistance() {
    return GetGameSettings().BorderFogDistance;
}

void CWorldAccess::SetFogDistance(float distance) {
    GetGameSettings().BorderFogDistance = distance;
}

std::string CWorldAccess::GetWorkPath() {
    return FolderOrCurrent(WorkPath);
}

std::string CWorldAccess::GetDataPath() {
    return FolderOrCurrent(CdRomPath);
}
