// Runs a world script of words chosen by the input in a small server world
// (a flat zone with a guard, a wolf, a hero, a lever and two players) for a
// few ticks: any command or function of the vocabulary, with numbers, names,
// objects and groups at their edges (empty, negative, huge, not a number,
// paths that climb out, names that find nothing). Words that are not built
// yet run as words without effect, so the target covers whatever exists.
// Nothing may crash or reach a fatal report; afterwards every manager of the
// world still holds each key once, under that key, and the runtime's saved
// state reads back.
//
// Each statement takes one input byte for its word and one per argument.

#include "fuzz/FuzzFlatServerWorld.h"
#include "fuzz/FuzzScriptReadBack.h"
#include "fuzz/FuzzSupport.h"
#include "core/BaseManager.h"
#include "items/EffectManager.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "rules/PerkTable.h"
#include "rules/UnitDatabase.h"
#include "script/Script.h"
#include "script/ScriptVocabulary.h"
#include "server/Player.h"
#include "server/WorldServer.h"
#include "tests/support/FlatTestZone.h"
#include "tests/support/ServerTestResources.h"
#include "tests/support/TempDir.h"
#include "tools/DemoDatabases.h"
#include "tools/DemoItems.h"
#include "tools/DemoSpells.h"
#include "world/MapObjectManager.h"
#include "world/MapObjectRecords.h"
#include "world/Unit.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr const char* kGlobals = "GlobalVars(r:float, s:string, o:object, guard:object, wolf:object, hero:object, "
                                 "lever:object, none:object, all:group, some:group)\n";

constexpr std::array<const char*, 20> kNumbers = {
    "0",           "1",    "2",         "-1",        "3",
    "0.5",         "-2.5", "33",        "5",         "31",
    "40.5",        "255",  "256",       "-31",       "1000000000000000000000000000000",
    "-1000000000", "r",    "Div(0, 0)", "Div(1, 0)", "1000000391",
};

constexpr std::array<const char*, 16> kStrings = {
    "\"\"",        "\"q.a\"",         "\"Other::P\"",   "\"grey_wolf\"", "\"town_guard\"", "\"..\\\\up\"", "\"/abs\"",
    "\"c:\\\\x\"", "\"x\"",           "\"1000000391\"", "\"  -12\"",     "\"hero\"",       "\"q.q.q.1\"",  "\"a b\"",
    "s",           "\"99999999999\"",
};

constexpr std::array<const char*, 7> kObjects = {"o", "guard", "wolf", "hero", "lever", "none", "o"};
constexpr std::array<const char*, 2> kGroups = {"all", "some"};

// Loops nest at most this deep, so that a text stays within the compiler's limit.
constexpr int kMaxLoopDepth = 4;

// Every command and function of the vocabulary, in table order.
const std::vector<const SScriptWord*>& Words() {
    static const std::vector<const SScriptWord*> words = [] {
        std::vector<const SScriptWord*> found;
        for (const SScriptWord& word : GetScriptVocabulary())
            if (word.IsCommand() || word.function != nullptr)
                found.push_back(&word);
        return found;
    }();
    return words;
}

CWorldServer& World() {
    // The databases the words make units, items and spells from come first.
    static const bool loaded = [] {
        GetUnitDatabase().LoadFromBytes(BuildDemoUnits());
        GetPerkTable().LoadFromBytes(BuildDemoPerks());
        GetSpellDatabase().LoadFromBytes(BuildDemoSpells());
        GetItemDatabase().LoadFromBytes(BuildDemoItems());
        return true;
    }();
    (void)loaded;
    return FlatFuzzServerWorld();
}

CUnit* MakeUnit(CWorldServer& world, const char* prototype, int32_t kindCode, const CVector3& position,
                int32_t playerNumber) {
    CMobUnitRecord record;
    record.kindCode = kindCode;
    record.unitPrototypeName = prototype;
    record.modelName = "none";
    record.name = prototype;
    record.position = position;
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    record.player = playerNumber;
    record.active = true;
    CUnit* unit = ToUnit(world.GetObjectByKey(world.CreateMapObject(record)));
    if (unit) {
        CPlayer* player = world.AddPlayer(playerNumber);
        unit->SetPlayerNumber(playerNumber);
        unit->SetPlayer(player);
    }
    return unit;
}

CBaseObject* MakeLever(CWorldServer& world, const CVector3& position) {
    CMobObjectRecord record;
    record.kindCode = CMapObjectManager::kLeverKind;
    record.modelName = "none";
    record.name = "lever";
    record.position = position;
    record.orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    return world.GetObjectByKey(world.CreateMapObject(record));
}

std::string Argument(char kind, uint8_t byte) {
    switch (kind) {
    case 'f':
        return kNumbers[byte % kNumbers.size()];
    case 's':
        return kStrings[byte % kStrings.size()];
    case 'o':
        return kObjects[byte % kObjects.size()];
    case 'g':
        return kGroups[byte % kGroups.size()];
    default:
        // A loop variable.
        return "o";
    }
}

class CTextBuilder {
public:
    CTextBuilder(const uint8_t* bytes, size_t count) : data(bytes), size(count) {}

    std::string Build() {
        std::string text = std::string(kGlobals) + "WorldScript(";
        while (at < size)
            Statement(text, 0);
        return text + " )";
    }

private:
    uint8_t Next() { return at < size ? data[at++] : 0; }

    void Statement(std::string& text, int depth) {
        const SScriptWord& word = *Words()[Next() % Words().size()];
        text += '\n';
        if (!word.IsCommand()) {
            // A function's result goes to a variable of its kind.
            text += word.Returns('F') ? "r = " : word.Returns('O') ? "o = " : word.Returns('G') ? "some = " : "s = ";
        }
        const bool loop = word.code == ScriptCodeFor || word.code == ScriptCodeForIf;
        if (loop && depth >= kMaxLoopDepth) {
            text += "Sleep(0)";
            return;
        }
        text += word.name;
        text += '(';
        for (const char* kind = word.Arguments(); *kind != '\0'; ++kind) {
            if (kind != word.Arguments())
                text += ", ";
            text += Argument(*kind, Next());
        }
        text += ')';
        if (loop) {
            // The body is the statement that follows.
            text += " (";
            Statement(text, depth + 1);
            text += " )";
        }
    }

    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// Each object of the manager is there once and found under its own key.
void CheckKeys(CBaseManager* manager) {
    if (!manager)
        return;
    std::unordered_set<int32_t> keys;
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(manager); object; object = walk.Next()) {
        if (!keys.insert(object->GetKey()).second || manager->FindInstant(object->GetKey()) != object) {
            std::fprintf(stderr, "key %d of %s is not unique\n", object->GetKey(), manager->GetClassName());
            std::abort();
        }
    }
}

void CheckIndexes(CWorldServer& world) {
    for (const auto& [key, object] : world.GetObjectsByKey())
        Check(object->GetKey() == key && world.GetObjectByKey(key) == object);
    CheckKeys(world.GetMapObjectManager());
    CheckKeys(world.GetEffectManager());
    CheckKeys(world.GetItemManager());
}

struct SCast {
    CBaseObject* guard = nullptr;
    CBaseObject* wolf = nullptr;
    CBaseObject* hero = nullptr;
    CBaseObject* lever = nullptr;
};

// An empty world (scripts and players too), then the cast.
SCast SetUpWorld(CWorldServer& world) {
    world.ClearWorld();
    SCast cast;
    cast.guard = MakeUnit(world, "town_guard", 50, {10.0f, 10.0f, 0.0f}, 0);
    cast.wolf = MakeUnit(world, "grey_wolf", 51, {16.0f, 10.0f, 0.0f}, 1);
    cast.hero = MakeUnit(world, "Aldren", 50, {12.0f, 14.0f, 0.0f}, 0);
    cast.lever = MakeLever(world, {20.0f, 20.0f, 0.0f});
    Check(cast.guard && cast.wolf && cast.hero && cast.lever);
    return cast;
}

void Bind(CScript& script, const SCast& cast) {
    CScriptVariables& globals = script.globals;
    globals.objects[1].Assign(cast.guard);
    globals.objects[2].Assign(cast.wolf);
    globals.objects[3].Assign(cast.hero);
    globals.objects[4].Assign(cast.lever);
    for (CBaseObject* object : {cast.guard, cast.wolf, cast.hero, cast.lever})
        globals.groups[0].Add(object);
    globals.groups[1].Add(cast.wolf);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    if (size > 4096)
        return 0;
    CWorldServer& world = World();
    CScript& script = world.GetWorldScript();
    try {
        const SCast cast = SetUpWorld(world);
        const std::string text = CTextBuilder(data, size).Build();
        if (!script.Load(text)) {
            std::fprintf(stderr, "%s, line %d\n%s\n", script.GetError().message.c_str(), script.GetError().line,
                         text.c_str());
            std::abort();
        }
        Bind(script, cast);
        for (int tick = 0; tick < 4; ++tick)
            world.Segment();
        CheckIndexes(world);
        CheckScriptReadsBack(script);
        world.ClearWorld();
    } catch (const SFatal& fatal) {
        std::fprintf(stderr, "fatal: %s\n", fatal.what());
        std::abort();
    }
    return 0;
}
