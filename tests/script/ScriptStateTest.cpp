/*
 * Saves a running script runtime to bytes, reads them into another runtime and checks that it goes
 * on in the same way, or that a spoiled state is refused with a reason and leaves the runtime
 * empty. StateOf and ReadState carry the bytes through a memory stream. The damage table spoils
 * either the runtime before writing or the bytes after it. Several tests compute byte offsets from
 * the written layout, so a change to that layout has to be followed here.
 */
#include "script/Script.h"

#include "net/MemoryStream.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/StreamBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes StateOf(const CScript& script) {
    CMemoryStream stream;
    script.Write(stream);
    return BytesOf(stream);
}

// The version is set on the stream before Read, which goes by it to decide which parts to expect.
// After false, GetReadError holds the reason.
bool ReadState(CScript& script, const Bytes& bytes, int32_t version = CStream::kCurrentVersion) {
    CMemoryStream stream = StreamOf(bytes);
    stream.dataVersion = version;
    return script.Read(stream);
}

// Nothing of a refused state may stay behind.
void ExpectEmpty(const CScript& script) {
    EXPECT_TRUE(script.scripts.empty());
    EXPECT_TRUE(script.instances.empty());
    EXPECT_TRUE(script.contexts.empty());
    EXPECT_EQ(script.globals.Count(ScriptKindFloat) + script.globals.Count(ScriptKindGroup), 0);
    EXPECT_TRUE(script.GetScriptLists().empty());
    EXPECT_TRUE(script.GetWorldLists().empty());
    EXPECT_TRUE(script.particleSources.empty());
    EXPECT_TRUE(script.areas.empty());
    EXPECT_EQ(script.loaded, 0);
    // The light table keeps its 256 slots even in an empty runtime, so emptiness shows in the
    // slots and not in the size.
    ASSERT_EQ(script.lights.size(), 256u);
    for (const SScriptLightSlot& slot : script.lights)
        EXPECT_FALSE(slot.light);
}

const char* const kCountingText = "GlobalVars(n:float) WorldScript( n = 1 Sleep(3) n = 2 )";

TEST(ScriptStateTest, ASleepingContextWakesAtTheSameTickAfterASave) {
    CScriptTestHost host;
    CScript script(&host);
    ASSERT_TRUE(Compiles(script, kCountingText));
    // Saved in the middle of Sleep(3), which holds ticks 1 to 3. The first tick after reading is
    // tick 3 and still gives 1; the next is tick 4 and gives 2.
    Tick(script, 2);
    const Bytes saved = StateOf(script);
    script.Reset();
    ASSERT_TRUE(ReadState(script, saved)) << script.GetReadError();
    EXPECT_EQ(Global(script, "n"), 1.0f);
    Tick(script);
    EXPECT_EQ(Global(script, "n"), 1.0f);
    Tick(script);
    EXPECT_EQ(Global(script, "n"), 2.0f);
}

// A runtime with something in every part of the state.
class ScriptStateRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        host.AddObject(3);
        host.AddObject(4);
        // The second section never fires; it is there to put a loop body, a group parameter and a
        // list without a context into the state.
        ASSERT_TRUE(Compiles(script, "GlobalVars(v:object, g:group, n:float, s:string)\n"
                                     "DeclareScript Watch(o:object, limit:float, tag:string, set:group)\n"
                                     "Script Watch(if(IsLess(n, limit)) then(n = Add(n, 1) Sleep(4) ConsoleFloat(n)) "
                                     "if(Not(1)) then(For(v, set)(ConsoleFloat(GetObjectID(v)))))\n"
                                     "WorldScript( v = GetObject(3) s = \"saved\" Watch(v, 3, \"w\", g) Sleep(10) )"));
        ASSERT_TRUE(Compiles(script, "GlobalVars(m:float) WorldScript( m = 5 )"));
        const int32_t group = script.globals.FindIndex(ScriptKindGroup, "g");
        script.globals.groups[static_cast<size_t>(group)].Add(&host.AddObject(3));
        script.globals.groups[static_cast<size_t>(group)].Add(&host.AddObject(4));
        // Leaves the first world script in Sleep(10) and a then list of Watch in Sleep(4), so
        // contexts are saved in mid-list.
        Tick(script, 2);
        // The records from here on are filled in after the last tick, so exactly these values are
        // saved.
        SScriptLightSlot& slot = script.lights[3];
        slot.light.Assign(host.MakeEffect());
        slot.id = 12;
        slot.moving = 1;
        slot.remaining = 6;
        slot.step = {0.25f, 0.5f, 0.0f};
        SScriptFXSource& source = script.fxSources.emplace_back();
        source.effect.Assign(host.MakeEffect());
        source.wave = "rain.wav";
        // Not random: the two runtimes below would draw different delays.
        source.random = 0;
        source.minDelay = 2;
        source.maxDelay = 9;
        source.countdown = 4;
        SScriptParticleSource& particles = script.particleSources.emplace_back();
        particles.id = -3;
        particles.lifetime = 40;
        script.lightning.emplace_back().id = -2;
        // AnOlderStateHasNoAreas cuts these off by size: it counts on two areas with one shape
        // each.
        script.FindOrAddArea(5).AddRect(1.0f, 2.0f, 3.0f, 4.0f);
        script.FindOrAddArea(6).AddRound(0.0f, 0.0f, 2.0f);
        script.nextAutomaticId = -4;
    }

    CScriptTestHost host;
    CScript script{&host};
};

TEST_F(ScriptStateRoundTrip, WritesBackTheSameBytesAndRunsOnAlike) {
    const Bytes saved = StateOf(script);
    CScript copy(&host);
    ASSERT_TRUE(ReadState(copy, saved)) << copy.GetReadError();
    EXPECT_EQ(StateOf(copy), saved);
    ASSERT_EQ(copy.GetScriptLists().size(), script.GetScriptLists().size());
    for (size_t i = 0; i < copy.GetScriptLists().size(); ++i)
        EXPECT_EQ(copy.GetScriptLists()[i]->id, script.GetScriptLists()[i]->id);
    // World lists are numbered with the top bit set, apart from the script lists, which count from
    // 1. This is the second world list.
    EXPECT_EQ(copy.GetWorldLists().back()->id, static_cast<int32_t>(0x80000002u));
    ASSERT_EQ(copy.instances.size(), 1u);
    // The section must point to the copy's own list with the same id, not to a list of the runtime
    // that was saved.
    EXPECT_EQ(copy.instances.front().sections[0].then,
              copy.FindCommandList(script.instances.front().sections[0].then->id));
    EXPECT_EQ(copy.lights[3].light.Get(), script.lights[3].light.Get());
    // The round area has radius 2 about 0, 0, and this point lies about 1.41 away.
    EXPECT_TRUE(copy.areas[1].Contains(1.0f, 1.0f));

    // Both go on to the same states.
    for (int tick = 0; tick < 6; ++tick) {
        // These are ticks 3 to 8. The then list that began Sleep(4) at tick 1 wakes at tick 5, so
        // waking is compared too.
        Tick(script);
        Tick(copy);
    }
    EXPECT_EQ(StateOf(copy), StateOf(script));
}

TEST_F(ScriptStateRoundTrip, GoneObjectsReadBackEmptyAndGoneEffectsAsEmptySlots) {
    const Bytes saved = StateOf(script);
    // Knows object 4 but neither object 3 nor the effects, so those references find nothing when
    // the state is read.
    CScriptTestHost other;
    other.AddObject(4);
    CScript copy(&other);
    ASSERT_TRUE(ReadState(copy, saved)) << copy.GetReadError();
    const int32_t v = copy.globals.FindIndex(ScriptKindObject, "v");
    EXPECT_FALSE(copy.globals.objects[static_cast<size_t>(v)]);
    const CObjectGroup& group = copy.globals.groups[0];
    // A member that is gone keeps its place as a null entry, so the size stays 2 until
    // PurgeRemoved drops it.
    ASSERT_EQ(group.Size(), 2);
    EXPECT_EQ(group.At(0), nullptr);
    EXPECT_EQ(group.At(1)->GetKey(), 4);
    copy.PurgeRemoved();
    EXPECT_EQ(copy.globals.groups[0].Size(), 1);
    EXPECT_FALSE(copy.lights[3].light);
    EXPECT_EQ(copy.lights[3].id, 12);
    EXPECT_EQ(copy.lights[3].remaining, 6);
    EXPECT_EQ(copy.lights[3].moving, 1);
    // Reading enters nothing into the update map.
    EXPECT_TRUE(other.updateMap.empty());
}

TEST_F(ScriptStateRoundTrip, AnOlderStateHasNoAreas) {
    // The cut takes 60 bytes: a count of 4 and two areas of 8 bytes plus a shape of 20.
    Bytes saved = StateOf(script);
    // The areas are the block's last part: two areas of one shape each.
    saved.resize(saved.size() - 2 * (8 + 20) - 4);
    CScript copy(&host);
    // Version 87 expects the area count that was cut off; version 86 ends before it.
    EXPECT_FALSE(ReadState(copy, saved, 87));
    ASSERT_TRUE(ReadState(copy, saved, 86)) << copy.GetReadError();
    EXPECT_TRUE(copy.areas.empty());
    EXPECT_EQ(copy.contexts.size(), script.contexts.size());
}

TEST_F(ScriptStateRoundTrip, EveryCutShortStateIsRefused) {
    const Bytes saved = StateOf(script);
    // Past the light table every length; within it a few.
    for (size_t length = 0; length < saved.size(); length += length < 8200 ? 997 : 1) {
        // A new runtime for each length, so that nothing found in it can come from an earlier
        // read.
        CScript copy(&host);
        ASSERT_FALSE(ReadState(copy, Bytes(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(length))))
            << length;
        ExpectEmpty(copy);
    }
}

// ---- States that do not fit ----------------------------------------------------------

struct SDamageCase {
    // Becomes the end of the gtest test name, so it must be unique and without spaces or
    // punctuation.
    const char* name;
    // Spoils the compiled runtime before it is written.
    std::function<void(CScript&)> spoil;
    // Or spoils the written bytes.
    std::function<void(Bytes&)> patch;
    // Part of the error that names what is wrong.
    const char* reason;
};

// Found by gtest through its argument type; without it a failing row would be printed as raw
// bytes.
void PrintTo(const SDamageCase& row, std::ostream* os) {
    *os << row.name;
}

// Overwrites four bytes in place, at any alignment; the offset must leave room for them.
void PutInt(Bytes& bytes, size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Where the first script list's id stands: after the lights, the three empty
// record lists, the two automatic ids and the list count.
constexpr size_t kFirstListId = 4 + 256 * 32 + 12 + 8 + 4;

// By index, the calls in the then list of S are 0 for n = a, 1 for ConsoleFloat with the nested
// Add, and 2 for the For loop.
SSCCmd& ThenCall(CScript& script, size_t index = 0) {
    return script.scripts[0].sections[0].then->calls.at(index);
}

// Each row fills either spoil or patch. The world list's calls are 0 for n = 2, 1 for S(1) and 2
// for Sleep(5). The light table ends at 4 + 256 * 32 = 8196, where the count of particle sources
// stands.
const SDamageCase kDamageCases[] = {
    {"LightTableBeyondItsSlots", {}, [](Bytes& b) { PutInt(b, 0, 257); }, "257 light slots"},
    {"NegativeCount", {}, [](Bytes& b) { PutInt(b, 4 + 256 * 32, -1); }, "negative count of particle sources"},
    {"CountBeyondTheData",
     {},
     [](Bytes& b) { PutInt(b, 4 + 256 * 32 + 4, 100000); },
     "100000 effect sources do not fit"},
    {"ListIdOutOfPlace", {}, [](Bytes& b) { PutInt(b, kFirstListId, 7); }, "has id 7 instead of 1"},
    {"LocalVariableThatDoesNotExist",
     [](CScript& s) {
         // S has the single parameter a, so there is no local variable 5.
         ThenCall(s).localBindings.push_back({1, 0, 5});
     },
     {},
     "local variable 5"},
    {"GlobalVariableThatDoesNotExist",
     [](CScript& s) { ThenCall(s, 2).globalBindings[0].variable = 40; },
     {},
     "global variable 40"},
    {"BindingOfAnUnknownKind", [](CScript& s) { ThenCall(s, 2).globalBindings[0].kind = 9; }, {}, "argument of kind 9"},
    {"SlotThatDoesNotExist", [](CScript& s) { ThenCall(s, 2).globalBindings[0].slot = 3; }, {}, "argument slot 3"},
    {"ObjectSlotNeverGiven",
     [](CScript& s) { ThenCall(s, 1).objects.push_back(nullptr); },
     {},
     "object argument 0 is never given"},
    {"CommandWithTooFewArguments",
     [](CScript& s) { s.GetWorldLists()[0]->calls[2].floats.clear(); },
     {},
     "do not match Sleep"},
    {"CallOfAnUndeclaredScript",
     [](CScript& s) { s.GetWorldLists()[0]->calls[1].floats[0] = 9.0f; },
     {},
     "script 9, which is not declared"},
    {"ScriptCallWithWrongCounts",
     [](CScript& s) { s.GetWorldLists()[0]->calls[1].floats.push_back(1.0f); },
     {},
     "do not match script S"},
    {"AssignmentToAMissingGlobal",
     [](CScript& s) { s.GetWorldLists()[0]->calls[0].floats[0] = 12.0f; },
     {},
     "global 12"},
    {"NestedStringFunction",
     [](CScript& s) {
         // Kind 2 is a string result. The string added below gives it a slot, so the refusal is
         // about the kind and not a missing slot.
         ThenCall(s, 1).nested.at(0).kind = 2;
         ThenCall(s, 1).strings.emplace_back();
     },
     {},
     "returns a string"},
    {"NestedCommand",
     [](CScript& s) { ThenCall(s, 1).nested.at(0).call->code = 7; },
     {},
     "no function with a result of kind F"},
    {"ConditionThatIsACommand",
     [](CScript& s) { s.scripts[0].sections[0].conditions->calls.at(0).code = 125; },
     {},
     "call 125: no function"},
    {"LoopBodyInsideItself",
     [](CScript& s) {
         // The loop's body becomes the list that holds the loop, a cycle that following the bodies
         // would never leave.
         CScriptCommandList* list = s.scripts[0].sections[0].then;
         SSCCmd& loop = list->calls.at(2);
         loop.body = list;
     },
     {},
     "loop body inside itself"},
    {"BodyOnACallThatIsNoLoop",
     [](CScript& s) { ThenCall(s, 1).body = s.scripts[0].sections[0].conditions; },
     {},
     "no loop"},
    {"SectionListThatDoesNotExist",
     [](CScript& s) {
         // Static, because the section still points to it after the lambda has returned, when the
         // state is written. No list of the runtime has id 99.
         static CScriptCommandList outside;
         outside.id = 99;
         s.scripts[0].sections[0].then = &outside;
     },
     {},
     "list that does not exist"},
    {"SignatureThatDoesNotMatch",
     [](CScript& s) { s.scripts[0].signature = "ff"; },
     {},
     "does not match its parameters"},
    {"ContextPastItsList", [](CScript& s) { s.contexts.front().index = 40; }, {}, "call 40 of a list of 3"},
};

class ScriptStateDamageTest : public ::testing::TestWithParam<SDamageCase> {};

TEST_P(ScriptStateDamageTest, IsRefusedAndLeavesTheRuntimeEmpty) {
    const SDamageCase& row = GetParam();
    CScriptTestHost host;
    CScript script(&host);
    ASSERT_TRUE(Compiles(script, "GlobalVars(n:float, v:object, g:group)\n"
                                 "DeclareScript S(a:float)\n"
                                 "Script S(if(IsLess(a, n)) then(n = a ConsoleFloat(Add(a, n)) For(v, g)(Sleep(1))))\n"
                                 "WorldScript( n = 2 S(1) Sleep(5) )"));
    // S(1) finds a = 1 less than n = 2, so its then list runs in this tick. Spoiling waits until
    // afterwards, so that spoiled lists are written but never run.
    Tick(script);
    ASSERT_EQ(script.scripts.size(), 1u);
    // The world script sleeps; the then list of S has run to its end.
    ASSERT_EQ(script.contexts.size(), 2u);
    if (row.spoil)
        row.spoil(script);
    Bytes saved = StateOf(script);
    if (row.patch)
        row.patch(saved);

    CScript copy(&host);
    // Gives the copy contents of its own, so that ExpectEmpty also shows that a refused read
    // clears what was there before.
    ASSERT_TRUE(Compiles(copy, "GlobalVars(x:float) WorldScript( Sleep(9) )"));
    EXPECT_FALSE(ReadState(copy, saved));
    EXPECT_NE(copy.GetReadError().find("saved script state"), std::string::npos) << copy.GetReadError();
    EXPECT_NE(copy.GetReadError().find(row.reason), std::string::npos) << copy.GetReadError();
    ExpectEmpty(copy);
    // Put right again, so the spoiled runtime's own lists can go.
    script.Reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptStateDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ScriptStateTest, AContextPositionBindsTheInstancesKillFlag) {
    CScriptTestHost host;
    CScript script(&host);
    ASSERT_TRUE(Compiles(script, "DeclareScript S() Script S(if(Not(1)) then())\n"
                                 "WorldScript( S() Sleep(1) KillScript() Sleep(3) )"));
    Tick(script);
    Bytes saved = StateOf(script);
    // The single context's instance position: 8 bytes after its list id, index and counters.
    const Bytes tail(saved.end() - 4 - 4 - 4 - 16 - 4, saved.end());
    // A world script's context has instance position -1. Finding its first byte confirms the
    // offset before it is overwritten.
    ASSERT_EQ(tail[0], 0xFF);
    const size_t position = saved.size() - 4 - 4 - 4 - 16 - 4;
    // Position 0 ties the context to the instance of S. KillScript, refused in a plain world
    // script, then has an instance to remove when Sleep(1) ends at the next tick.
    PutInt(saved, position, 0);
    CScript copy(&host);
    ASSERT_TRUE(ReadState(copy, saved)) << copy.GetReadError();
    ASSERT_EQ(copy.instances.size(), 1u);
    Tick(copy);
    EXPECT_TRUE(copy.instances.empty());
}

} // namespace
