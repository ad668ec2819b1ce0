// The script words that change the server world around the units: group
// variables, the world's light, water and clock, alarms, hidden objects,
// traps and levers, spells cast without a caster, what the player at this
// machine sees (camera paths, movies, the background colour) and the
// program's output stream.
//
// A word on an empty object does nothing. A value no word can use (a
// coordinate that is not a number, an alarm slot outside 0..4, a colour
// outside 0..255, a file name with a folder part) or a name that finds
// nothing gives one console line per call site and the word does nothing.
// The view is reached only through the world's CScriptPresentation; where
// there is none these words show nothing.

#include "script/ScriptWords.h"

#include "core/StringUtil.h"
#include "items/Spell.h"
#include "items/SpellManager.h"
#include "script/ScriptPresentation.h"
#include "server/WorldAccess.h"
#include "server/WorldServer.h"
#include "world/MapObject.h"
#include "world/ObjectPtr.h"
#include "world/StaticObjects.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// A script hides an object with the bit the client sets while an effect hides it.
constexpr uint32_t kScriptHiddenFlag = ObjectFlagHiddenByEffect;
// An armed trap goes off when a unit steps near.
constexpr uint32_t kTrapArmedFlag = StaticFlagArmed;
// A lever swings for its record's time (or the default) when a script gives a negative one.
constexpr float kLeverOwnSwingTime = -10.0f;
// Alarm slots the world keeps.
constexpr int32_t kAlarmSlotCount = CWorldServer::kAlarmSlots;
// Colour arguments run 0..255; the view takes 0..1.
constexpr float kColourMax = 255.0f;
// Movies live in this folder of the data path.
constexpr const char* kMovieFolder = "Movies\\";
// The bits of a lock's kind mask that SetScience's four flags give.
constexpr int32_t kScienceFlagCount = 4;

// The floats [first, first + count) are all numbers; otherwise one line for the call site.
bool Finite(SScriptExec& exec, size_t first, size_t count) {
    for (size_t i = first; i < first + count; ++i)
        if (!std::isfinite(ArgFloat(exec, i))) {
            ReportScriptWord(exec, "an argument is not a number");
            return false;
        }
    return true;
}

CMapObject* ArgMapObject(const SScriptExec& exec, size_t index) {
    return dynamic_cast<CMapObject*>(ArgObject(exec, index));
}

CLeverObject* ArgLever(const SScriptExec& exec, size_t index) {
    return dynamic_cast<CLeverObject*>(ArgObject(exec, index));
}

void SetFlag(CBaseObject& object, uint32_t flag, bool set) {
    if (set)
        object.flags |= flag;
    else
        object.flags &= ~flag;
}

// A name the view joins to its folder: refused (one line) when it could leave it.
bool BareName(SScriptExec& exec, const std::string& name) {
    if (IsBareFileName(name))
        return true;
    ReportScriptWord(exec, "\"" + name + "\" is not a bare file name");
    return false;
}

// ---- Groups ----------------------------------------------------------------------------
// The group argument is the group variable itself.

void AddObject(SScriptExec& exec, CWorldServer&) {
    if (CObjectGroup* group = exec.call.groups[0])
        group->Add(ArgObject(exec, 0));
}

void RemoveObject(SScriptExec& exec, CWorldServer&) {
    CObjectGroup* group = exec.call.groups[0];
    CBaseObject* object = ArgObject(exec, 0);
    if (group && object && group->IndexOf(object) >= 0)
        group->Remove(object);
}

// ---- World state -----------------------------------------------------------------------

void SetWind(SScriptExec& exec, CWorldServer& world) {
    if (Finite(exec, 0, 4))
        world.SetSunLight(ArgPoint(exec, 0), ArgFloat(exec, 3));
}

void SetWaterLevel(SScriptExec& exec, CWorldServer& world) {
    if (Finite(exec, 0, 3))
        world.SetRamp(ArgRounded(exec, 0), ArgFloat(exec, 1), ArgRounded(exec, 2));
}

void FixWorldTime(SScriptExec& exec, CWorldServer& world) {
    if (!Finite(exec, 0, 1))
        return;
    world.SetDayLength(0.0f);
    world.SetTime(ArgFloat(exec, 0));
}

void RunWorldTime(SScriptExec& exec, CWorldServer& world) {
    if (!Finite(exec, 0, 1))
        return;
    // A negative length is the world's word for the configured one.
    world.SetDayLength(-1.0f);
    world.SetTime(ArgFloat(exec, 0));
}

void InvokeAlarm(SScriptExec& exec, CWorldServer& world) {
    if (!Finite(exec, 0, 3))
        return;
    const int32_t slot = ArgTruncated(exec, 0);
    if (slot < 0 || slot >= kAlarmSlotCount) {
        ReportScriptWord(exec, "alarm slot " + std::to_string(slot) + " is outside 0..4");
        return;
    }
    world.InvokeAlarm(slot, {ArgFloat(exec, 1), ArgFloat(exec, 2), 0.0f}, true);
}

void SetBackGroundColor(SScriptExec& exec, CWorldServer& world) {
    for (size_t i = 0; i < 3; ++i) {
        const float component = ArgFloat(exec, i);
        // Written so that NaN fails as well.
        if (!(component >= 0.0f && component <= kColourMax)) {
            ReportScriptWord(exec, "a colour component is outside 0..255");
            return;
        }
    }
    if (CScriptPresentation* shown = world.GetScriptPresentation())
        shown->SetBackgroundColour(ArgFloat(exec, 0) / kColourMax, ArgFloat(exec, 1) / kColourMax,
                                   ArgFloat(exec, 2) / kColourMax);
}

// ---- Map objects -----------------------------------------------------------------------
// Hiding and arming change what the next full refresh sends; no channel is marked.

void HideObject(SScriptExec& exec, CWorldServer&) {
    if (CBaseObject* object = ArgObject(exec, 0))
        SetFlag(*object, kScriptHiddenFlag, ArgFloat(exec, 0) != 0.0f);
}

void ActivateTrap(SScriptExec& exec, CWorldServer&) {
    if (CBaseObject* object = ArgObject(exec, 0))
        SetFlag(*object, kTrapArmedFlag, ArgFloat(exec, 0) != 0.0f);
}

void EnableLever(SScriptExec& exec, CWorldServer&) {
    // Enabling clears bit 0x80000, as locking does: scripts and the lever name the bit apart.
    if (CLeverObject* lever = ArgLever(exec, 0))
        lever->SetLocked(ArgFloat(exec, 0) != 0.0f);
}

void SwitchLeverState(SScriptExec& exec, CWorldServer&) {
    CLeverObject* lever = ArgLever(exec, 0);
    if (lever && Finite(exec, 0, 1))
        lever->Operate(ArgTruncated(exec, 0), kLeverOwnSwingTime);
}

void SwitchLeverStateEx(SScriptExec& exec, CWorldServer&) {
    CLeverObject* lever = ArgLever(exec, 0);
    if (lever && Finite(exec, 0, 2))
        lever->Operate(ArgTruncated(exec, 0), ArgFloat(exec, 1));
}

void SetScience(SScriptExec& exec, CWorldServer&) {
    CLeverObject* lever = ArgLever(exec, 0);
    if (!lever || !Finite(exec, 0, 2))
        return;
    COpenerRecord lock;
    for (int32_t bit = 0; bit < kScienceFlagCount; ++bit)
        if (ArgFloat(exec, 2 + static_cast<size_t>(bit)) != 0.0f)
            lock.kindMask |= 1u << bit;
    lock.keyId = ArgTruncated(exec, 0);
    lock.level = static_cast<uint32_t>(ArgTruncated(exec, 1));
    lever->SetLock(lock);
}

// ---- Spells without a caster -----------------------------------------------------------
// The spell is made for the cast and let go after it; the running cast keeps what it needs.

void CastWithoutCaster(SScriptExec& exec, CWorldServer& world, const CVector3& origin, CMapObject* target,
                       const CVector3& targetPoint) {
    CSpellManager* spells = world.GetSpellManager();
    CSpell* spell = spells ? spells->CreateSpell(ArgString(exec, 0)) : nullptr;
    if (!spell) {
        ReportScriptWord(exec, "\"" + ArgString(exec, 0) + "\" makes no spell");
        return;
    }
    const CObjectPtr held(spell);
    world.CastSpell(*spell, nullptr, origin, target, targetPoint, 0);
}

void CastSpellPoint(SScriptExec& exec, CWorldServer& world) {
    if (Finite(exec, 0, 4))
        CastWithoutCaster(exec, world, {ArgFloat(exec, 0), ArgFloat(exec, 1), 0.0f}, nullptr,
                          {ArgFloat(exec, 2), ArgFloat(exec, 3), 0.0f});
}

void CastSpellUnit(SScriptExec& exec, CWorldServer& world) {
    CMapObject* target = ArgMapObject(exec, 0);
    if (target && Finite(exec, 0, 2))
        CastWithoutCaster(exec, world, {ArgFloat(exec, 0), ArgFloat(exec, 1), 0.0f}, target, target->localPosition);
}

// ---- Presentation and output -----------------------------------------------------------

void PlayCamera(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    if (!BareName(exec, name))
        return;
    CScriptPresentation* shown = world.GetScriptPresentation();
    if (shown && !shown->PlayCamera(name))
        ReportScriptWord(exec, "no camera path \"" + name + "\"");
}

void PlayMovie(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    if (!BareName(exec, name))
        return;
    if (CScriptPresentation* shown = world.GetScriptPresentation())
        shown->PlayMovie(CWorldAccess::GetDataPath() + kMovieFolder + name);
}

void ConsoleFloat(SScriptExec& exec, CWorldServer&) {
    // "%g" as the C locale writes it, whatever locale the program runs in.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, ArgFloat(exec, 0), std::chars_format::general, 6);
    std::cout << std::string_view(text, static_cast<size_t>(written.ptr - text)) << std::endl;
}

void ConsoleString(SScriptExec& exec, CWorldServer&) {
    std::cout << ArgString(exec, 0) << std::endl;
}

// Accepted for old scripts; they change nothing.
void NoEffect(SScriptExec&, CWorldServer&) {}

float IsCameraPlaying(SScriptExec&, CWorldServer& world) {
    CScriptPresentation* shown = world.GetScriptPresentation();
    return shown && shown->IsCameraPlaying() ? 1.0f : 0.0f;
}

// Rows: {code, &Handler}.
constexpr SScriptWordRow<ScriptCommandHandler> kWorldCommands[] = {
    {1, &NoEffect}, // SetSunLight
    {5, &NoEffect}, // StartAnimation
    {6, &NoEffect}, // SetDirectionToObject
    {10, &NoEffect}, // WaitEndAnimation
    {19, &NoEffect}, // SetCameraPosition
    {20, &NoEffect}, // SetCameraOrientation
    {28, &NoEffect}, // PlayFX
    {30, &SetWind},
    {31, &SetBackGroundColor},
    {33, &NoEffect}, // ShowBitmap
    {34, &AddObject},
    {35, &RemoveObject},
    {67, &InvokeAlarm},
    {125, &ConsoleFloat},
    {126, &ConsoleString},
    {145, &SwitchLeverState},
    {149, &ActivateTrap},
    {158, &SwitchLeverStateEx},
    {161, &PlayCamera},
    {163, &NoEffect}, // ShowCredits
    {164, &NoEffect}, // SetPlayerAggression
    {168, &CastSpellPoint},
    {169, &CastSpellUnit},
    {172, &SetScience},
    {182, &RunWorldTime},
    {183, &FixWorldTime},
    {184, &SetWaterLevel},
    {193, &PlayMovie},
    {194, &HideObject},
    {204, &EnableLever},
};

constexpr SScriptWordRow<ScriptFloatHandler> kWorldFloats[] = {
    {162, &IsCameraPlaying},
};

} // namespace

SScriptWordRows ScriptWorldWordRows() {
    return {kWorldCommands, kWorldFloats, {}, {}};
}
