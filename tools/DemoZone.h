#pragma once

// The demo zone, written with the same writers the tests use: its map archive
// (a meadow of 128 x 128 world units with hills patched with bare earth, a
// steep ridge with one gap and a pond), the ground kinds of its "aiinfo.res",
// its map-object file (two hostile players: town guards, the gate's sentry
// with a bow, against wolves; a tree, a building, a torch, a lever, a rune
// stone shooting fire arrows into the gap, a trap in the gap, and the zone's
// script) and the start script the game is run with.

#include "core/ClassId.h"
#include "core/Math.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The objects the zone's scripts name. The lever's and the trap's keys are
// NameToId of these names, so that a script's GetObjectByName finds them.
// The guards keep plain keys, which the scripts give GetObject: a unit whose
// key is its name's counts as a person of the story (a hero) for the rules
// and fights with its weapon only, which the gate's guards are not.
inline constexpr int32_t kDemoSentryKey = 1;
inline constexpr int32_t kDemoPatrolKey = 2;
inline constexpr const char* kDemoLeverName = "lever_gate";
inline constexpr const char* kDemoGapTrapName = "gap trap";
// The named line a hero says when the wolves are dead (the demo acks), and
// the hero who says it ("say" finds the unit by the key of its name).
inline constexpr const char* kDemoWolvesGoneLine = "wolves_gone";
inline constexpr const char* kDemoWolvesGoneSpeaker = "Aldren";
// The camera path the zone plays when the party comes in ("camera\<name>").
inline constexpr const char* kDemoIntroCamera = "demo_intro.cam";

struct SCameraPathKey;
class CMobRecord;
class CMobUnitRecord;
class CMobPlayersTable;
struct CMobEnvironment;

std::vector<std::byte> BuildDemoZone();

// What other demo zones build theirs with: a unit of a demo prototype showing
// the named demo model, added to the records (its name is the prototype's
// and the key's); and the map-object file of the records with the
// environment, the players table and the zone's script (none when empty).
CMobUnitRecord& AddDemoUnit(std::vector<std::unique_ptr<CMobRecord>>& records, int32_t key, ETypeID kind,
                            const char* prototype, const char* model, int32_t player, CVector3 position);
// The players table of a zone where players 0 and 1 are enemies.
CMobPlayersTable TwoHostileSides();
std::vector<std::byte> BuildDemoObjectFile(const char* fileName, const CMobEnvironment& environment,
                                           const CMobPlayersTable& players,
                                           std::span<const std::unique_ptr<CMobRecord>> records,
                                           std::string_view zoneScript);
// The orientation of a camera looking from `from` at `at`, as the game's
// camera builds it: turned about the vertical from +y, then tipped down.
CQuaternion LookingAt(const CVector3& from, const CVector3& at);
std::vector<std::byte> BuildDemoMap();
// The demo zone's ground height at a world point (what its map stores).
float DemoGroundAt(float x, float y);
std::vector<std::byte> BuildDemoAIInfo();
// The zone's script: the guards' watch, the patrol's round along the pond's
// western shore and the quest "demo_wolves" given when the party comes in.
std::string BuildDemoZoneScript();
std::string BuildDemoStartScript();
// The keys of the intro camera path: from above the party's way in, over the
// pond, to the gap where the wolves come through.
std::vector<SCameraPathKey> BuildDemoIntroCamera();
