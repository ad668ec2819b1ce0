// Every command and function of the script vocabulary run once on the flat
// test zone with arguments that mean something: the script goes on to its
// end, nothing crashes, no console line calls the arguments bad, and every
// object of the world still answers to a key of its own. What each word does is the business of its group's tests; this
// table makes sure no word was left out and none breaks the world around it.

#include "core/IsaacRandom.h"
#include "items/EffectManager.h"
#include "core/MsRand.h"
#include "script/QuestScriptGenerator.h"
#include "script/Script.h"
#include "script/ScriptVocabulary.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/PartyMember.h"
#include "server/QuestDatabase.h"
#include "tests/app/LogCapture.h"
#include "tests/rules/UnitServerFixture.h"
#include "tests/script/ScriptTestHost.h"
#include "tests/support/ExtraMobFile.h"
#include "tests/support/QuestDatabaseWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnitStateDigest.h"
#include "world/MapObjectManager.h"
#include "world/StaticObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// One row is one run of the table test. The word also becomes part of the test's name, so it has
// to be unique and made of characters that GoogleTest accepts in names.
struct SWordRow {
    // The vocabulary's name of the word the statement runs.
    const char* word;
    // May hold several calls when the word needs something to work on, as AttachParticles needs a
    // particle source first. It has to contain the word directly followed by an opening bracket,
    // which the last test of the table checks.
    const char* statement;
    // The one console line a row gives when the test zone lacks what the
    // word looks for (a file, a zone list, an animation); null: no line.
    const char* line = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter, so it must
// stay in the namespace of SWordRow. Without it a failing row would be shown as raw bytes.
void PrintTo(const SWordRow& row, std::ostream* out) {
    *out << row.statement;
}

// u is a hero of player 0, w a wolf of player 1 beside it, l a lever, g holds
// both units; o, i and h are free object and group variables, r a float.
const SWordRow kWordRows[] = {
    // Commands.
    {"ActivateTrap", "ActivateTrap(l, 1)"},
    {"AddLoot", "AddLoot(0, \"Hero\", \"Other\")"},
    {"AddRectToArea", "AddRectToArea(3, 0, 0, 10, 10)"},
    {"AddRoundToArea", "AddRoundToArea(3, 5, 5, 2)"},
    {"AddMob", "AddMob(\"extra.mob\")"},
    {"AddObject", "AddObject(h, u)"},
    {"AddUnitToParty", "AddUnitToParty(0, \"Other::merc1\", \"townsman\")"},
    {"AddUnitToServer", "AddUnitToServer(\"merc7\", \"townsman\", \"Tom\", 30, 30, 0)"},
    {"AddUnitUnderControl", "AddUnitUnderControl(0, w)"},
    {"AttachParticleSource", "CreateParticleSource(2, 10, 10, 0, 1, \"Fire\") AttachParticleSource(2, 1)"},
    {"AttachParticles", "CreateParticleSource(2, 10, 10, 0, 1, \"Fire\") AttachParticles(2, w)"},
    {"Attack", "Attack(u, w)"},
    {"BlockUnit", "BlockUnit(u, 1)"},
    {"Cast", "Cast(u, 25, 26)"},
    {"CastSpellPoint", "CastSpellPoint(\"firearrow\", 10, 10, 14, 11)"},
    {"CastSpellUnit", "CastSpellUnit(\"firearrow\", 10, 10, w)"},
    {"ConsoleFloat", "ConsoleFloat(1)"},
    {"ConsoleString", "ConsoleString(\"a\")"},
    {"CopyItems", "CopyItems(0, \"Other::merc1\", \"Hero::merc2\")"},
    {"CopyLoot", "CopyLoot(0, \"Hero\", \"Other\")"},
    {"CopyStats", "CopyStats(0, \"Other::merc1\", \"Hero::merc2\")"},
    {"Crawl", "Crawl(u)"},
    {"CreateFX", "CreateFX(13, 23, 0, 60, 150, \"nature\\thunder\\2.wav\")"},
    {"CreateFXSource", "CreateFXSource(3, 12, 22, 0, 5, 50, \"nature\\river.wav\")"},
    {"CreateLightning", "CreateLightning(4, 10, 10, 20, 12, 12, 0, 1)"},
    {"CreateParticleSource", "CreateParticleSource(1, 0, 0, 1, 1, \"Healing\")"},
    {"CreateParty", "CreateParty(0, \"Third\")"},
    {"CreatePointLight", "CreatePointLight(5, 10, 10, 3, 8, 1, 0.5, 0)"},
    {"CreateRandomizedFXSource", "CreateRandomizedFXSource(6, 1, 1, 0, 5, 50, 1, 2, 3, \"a.wav\")"},
    {"DeleteArea", "AddRoundToArea(3, 5, 5, 2) DeleteArea(3)"},
    {"DeleteFXSource", "CreateFXSource(3, 12, 22, 0, 5, 50, \"a.wav\") DeleteFXSource(3)"},
    {"DeleteLightning", "CreateLightning(4, 10, 10, 20, 12, 12, 0, 1) DeleteLightning(4)"},
    {"DeleteParticleSource", "CreateParticleSource(2, 10, 10, 0, 1, \"Fire\") DeleteParticleSource(2)"},
    {"DeletePointLight", "CreatePointLight(5, 10, 10, 3, 8, 1, 0.5, 0) DeletePointLight(5)"},
    {"Follow", "Follow(u, w)"},
    {"EnableLever", "EnableLever(l, 0)"},
    {"EraseQuestItem", "GiveQuestItem(0, \"old key\") EraseQuestItem(0, 7)"},
    {"FixItems", "FixItems()"},
    {"FixWorldTime", "FixWorldTime(6)"},
    {"GSSetVar", "GSSetVar(0, \"q.a\", 2)"},
    {"GSSetVarMax", "GSSetVarMax(0, \"q.a\", 1)"},
    {"GSDelVar", "GSSetVar(0, \"q.a\", 2) GSDelVar(0, \"q.a\")"},
    {"GiveDexterity", "GiveDexterity(u, 1)"},
    {"GiveIntelligence", "GiveIntelligence(u, 1)"},
    {"GiveItem", "GiveItem(0, \"healing potion\")"},
    {"GiveMoney", "GiveMoney(0, 100)"},
    {"GiveQuestItem", "GiveQuestItem(0, \"old key\")"},
    {"GiveSkill", "GiveSkill(u, \"melee\", 1)"},
    {"GiveStrength", "GiveStrength(u, 1)"},
    {"GiveUnitQuestItem", "GiveUnitQuestItem(u, \"old key\")"},
    {"GiveUnitSpell", "GiveUnitSpell(u, \"firearrow\")"},
    {"GodMode", "GodMode(0, 1)"},
    {"Guard", "Guard(w, 10, 12, 4)"},
    {"HideObject", "HideObject(l, 1)"},
    {"Idle", "Idle(u)"},
    {"InvokeAlarm", "InvokeAlarm(2, 30, 30)"},
    {"InflictDamage", "InflictDamage(w, 5)"},
    {"KillScript", "KillScript()", "KillScript command not allowed here"},
    {"KillUnit", "KillUnit(w)"},
    {"LeaveToZone", "LeaveToZone(0, \"gz2\", 1)"},
    {"Lie", "Lie(u)"},
    {"MoveParticleSource", "CreateParticleSource(2, 10, 10, 0, 1, \"Fire\") MoveParticleSource(2, 12, 12, 0, 3, 0)"},
    {"MovePointLight", "CreatePointLight(5, 10, 10, 3, 8, 1, 0.5, 0) MovePointLight(5, 12, 12, 3, 3, 0)"},
    {"MoveToPoint", "MoveToPoint(u, 40, 40)"},
    {"MoveToObject", "MoveToObject(u, w)"},
    {"PlayAnimation", "PlayAnimation(u, \"uspecial25\")", "PlayAnimation: the unit has no animation \"uspecial25\""},
    {"PlayFX", "PlayFX(1, 2, 3, 4, \"fx\")"},
    {"PlayCamera", "PlayCamera(\"fly.cam\")"},
    {"PlayMovie", "PlayMovie(\"intro.bik\")"},
    {"PlayMusic", "PlayMusic(0, \"battle\")"},
    {"SetPlayerAggression", "SetPlayerAggression(0, 1)"},
    {"QStart", "QStart(\"q\")"},
    {"QFinish", "QStart(\"q\") QObjKillUnit(\"w\") QFinish()"},
    {"QObjArea", "QStart(\"q\") QObjArea(3) QFinish()"},
    {"QObjSeeObject", "QStart(\"q\") QObjSeeObject(\"l\") QFinish()"},
    {"QObjSeeUnit", "QStart(\"q\") QObjSeeUnit(\"w\") QFinish()"},
    {"QObjKillUnit", "QStart(\"q\") QObjKillUnit(\"w\") QFinish()"},
    {"QObjKillGroup", "QStart(\"q\") QObjKillGroup(\"g\") QFinish()"},
    {"QObjUse", "QStart(\"q\") QObjUse(\"l\", 1) QFinish()"},
    {"QObjGetItem", "QStart(\"q\") QObjGetItem(7) QFinish()"},
    {"QuestComplete", "QuestComplete(0, \"mill\")"},
    {"RecalcMercBriefings", "RecalcMercBriefings()"},
    {"RedeployParty", "RedeployParty(0)"},
    {"RemoveParty", "CreateParty(0, \"Third\") RemoveParty(0, \"Third\")"},
    {"RemoveObject", "AddObject(h, u) RemoveObject(h, u)"},
    {"RemoveObjectFromServer", "RemoveObjectFromServer(l)"},
    {"RemoveQuestItem", "GiveUnitQuestItem(u, \"old key\") RemoveQuestItem(u, 0)"},
    {"RemoveUnitFromControl", "AddUnitUnderControl(0, w) RemoveUnitFromControl(0, w)"},
    {"RemoveUnitFromParty", "RemoveUnitFromParty(0, \"townsman\")"},
    {"RemoveUnitFromServer", "RemoveUnitFromServer(w)"},
    {"ResetTarget", "ResetTarget(w)"},
    {"Rest", "Rest(u)"},
    {"RotateTo", "RotateTo(u, 30, 20)"},
    {"Run", "Run(u)"},
    {"RunWorldTime", "FixWorldTime(6) RunWorldTime(1)"},
    {"SendEvent", "SendEvent(3, 9)"},
    {"SendStringEvent", "SendStringEvent(3, \"gate\")"},
    {"Sentry", "Sentry(w, 30, 30)"},
    {"SetBackGroundColor", "SetBackGroundColor(255, 128, 0)"},
    {"SetCameraOrientation", "SetCameraOrientation(1)"},
    {"SetCameraPosition", "SetCameraPosition(1, 2, 3)"},
    {"SetCP", "SetCP(u, 50, 50, 0)"},
    {"SetCPFast", "SetCPFast(u, 50, 50, 0)"},
    {"SetCurrentParty", "CreateParty(0, \"Third\") SetCurrentParty(0, \"Third\")"},
    {"SetDiplomacy", "SetDiplomacy(0, 1, -2)"},
    {"SetDirectionToObject", "SetDirectionToObject(1)"},
    {"SetEnemy", "SetEnemy(u, 33)"},
    {"SetParticleSourceSize", "CreateParticleSource(2, 10, 10, 0, 1, \"Fire\") SetParticleSourceSize(2, 2)"},
    {"SetPlayer", "SetPlayer(w, 2)"},
    {"SetScience", "SetScience(l, 1, 1, 1, 1, 1, 1)"},
    {"SetSpellAggression", "SetSpellAggression(w, 1)"},
    {"SetSunLight", "SetSunLight(1, 2, 3, 4, 5, 6, 7, 8, 9)"},
    {"SetWaterLevel", "SetWaterLevel(1, 2, 5)"},
    {"SetWind", "SetWind(0, 0, -1, 1)"},
    {"Sleep", "Sleep(1)"},
    {"SleepUntil", "SleepUntil(1)"},
    {"SleepUntilIdle", "SleepUntilIdle(u)"},
    {"Stand", "Stand(u)"},
    {"StartAnimation", "StartAnimation(u, \"walk\")"},
    {"ShowCredits", "ShowCredits(\"c\")"},
    {"ShowBitmap", "ShowBitmap(1, \"b\")"},
    {"SwitchLeverState", "SwitchLeverState(l, -1)"},
    {"SwitchLeverStateEx", "SwitchLeverStateEx(l, 1, 4)"},
    {"UMAg", "UMAg(w, 5)"},
    {"UMAggression", "UMAggression(w)"},
    {"UMClear", "UMClear(w)"},
    {"UMCorpseWatcher", "UMCorpseWatcher(w)"},
    {"UMFear", "UMFear(w, 0)"},
    {"UMFollow", "UMFollow(w, u)"},
    {"UMGuard", "UMGuard(w, 4, 5, 6)"},
    {"UMGuardEx", "UMGuardEx(w, 4, 5, 6, 7)"},
    {"UMPatrol", "UMPatrol(w)"},
    {"UMPatrolAddPoint", "UMPatrolAddPoint(w, 30, 30)"},
    {"UMPatrolAddPointLook", "UMPatrolAddPointLook(w, 30, 30, 1)"},
    {"UMPatrolClear", "UMPatrolClear(w)"},
    {"UMPlayer", "UMPlayer(w)"},
    {"UMRevenge", "UMRevenge(w)"},
    {"UMSentry", "UMSentry(w, 30, 30)"},
    {"UMStandard", "UMStandard(w)"},
    {"UMSuspection", "UMSuspection(w)"},
    {"WaitEndAnimation", "WaitEndAnimation()"},
    {"WaitSegment", "WaitSegment(1)"},
    {"Walk", "Walk(u)"},
    {"For", "For(i, g)( r = Add(r, 1) )"},
    {"ForIf", "ForIf(i, g, IsAlive(i))( r = Add(r, 1) )"},
    // Functions.
    {"Every", "r = Every(i, g, IsAlive(i))"},
    {"Any", "r = Any(i, g, IsDead(i))"},
    {"Sum", "r = Sum(i, g, GetObjectID(i))"},
    {"IsEqual", "r = IsEqual(1, 1)"},
    {"IsLess", "r = IsLess(1, 2)"},
    {"IsGreater", "r = IsGreater(2, 1)"},
    {"IsEqualString", "r = IsEqualString(\"a\", \"A\")"},
    {"Add", "r = Add(1, 2)"},
    {"Sub", "r = Sub(1, 2)"},
    {"Mul", "r = Mul(2, 3)"},
    {"Div", "r = Div(1, 4)"},
    {"Not", "r = Not(0)"},
    {"HaveItem", "r = HaveItem(0, 7)"},
    {"GetObject", "o = GetObject(1)"},
    {"GetObjectByName", "o = GetObjectByName(\"grey_wolf\")"},
    {"GetObjectByID", "o = GetObjectByID(\"1\")"},
    {"IsInSquare", "r = IsInSquare(5, 5, 0, 0, 10, 10)"},
    {"UnitInSquare", "r = UnitInSquare(u, 0, 0, 40, 40)"},
    {"GetMercsNumber", "r = GetMercsNumber(0)"},
    {"GetZValue", "r = GetZValue(10, 10)"},
    {"GetBSZValue", "r = GetBSZValue(10, 10)"},
    {"HP", "r = HP(u)"},
    {"MaxHP", "r = MaxHP(u)"},
    {"Mana", "r = Mana(u)"},
    {"MaxMana", "r = MaxMana(u)"},
    {"DistanceUnitUnit", "r = DistanceUnitUnit(u, w)"},
    {"DistanceUnitPoint", "r = DistanceUnitPoint(u, 0, 0)"},
    {"Random", "r = Random(10)"},
    {"GetLeverState", "r = GetLeverState(l)"},
    {"GetX", "r = GetX(u)"},
    {"GetY", "r = GetY(u)"},
    {"GetZ", "r = GetZ(u)"},
    {"GetFutureX", "r = GetFutureX(u, 1)"},
    {"GetFutureY", "r = GetFutureY(u, 1)"},
    {"GroupSize", "r = GroupSize(g)"},
    {"GroupAdd", "h = GroupAdd(g, h)"},
    {"GroupSub", "h = GroupSub(g, h)"},
    {"GroupCross", "h = GroupCross(g, g)"},
    {"GroupHas", "r = GroupHas(g, u)"},
    {"GSGetVar", "r = GSGetVar(0, \"q.a\")"},
    {"IsUnitInWater", "r = IsUnitInWater(u)"},
    {"UnitSee", "h = UnitSee(u)"},
    {"GroupSee", "h = GroupSee(g)"},
    {"PlayerSee", "h = PlayerSee(0)"},
    {"GetDiplomacy", "r = GetDiplomacy(0, 1)"},
    {"IsEnemy", "r = IsEnemy(u, 1)"},
    {"IsAlive", "r = IsAlive(w)"},
    {"IsCameraPlaying", "r = IsCameraPlaying()"},
    {"IsDead", "r = IsDead(w)"},
    {"IsPlayerInDanger", "r = IsPlayerInDanger(0)"},
    {"IsPlayerInSafety", "r = IsPlayerInSafety(0)"},
    {"GetPlayerUnits", "h = GetPlayerUnits(0)"},
    {"GetUnitOfPlayer", "o = GetUnitOfPlayer(0, 0)"},
    {"GetPlayer", "r = GetPlayer(w)"},
    {"GetObjectID", "r = GetObjectID(w)"},
    {"GetAIClass", "r = GetAIClass(w)"},
    {"GetLootItemsCount", "r = GetLootItemsCount(0)"},
    {"GetMoney", "r = GetMoney(0)"},
    {"IsAlarm", "InvokeAlarm(2, 30, 30) r = IsAlarm(2)"},
    {"AlarmTime", "r = AlarmTime(2)"},
    {"AlarmPosX", "r = AlarmPosX(2)"},
    {"AlarmPosY", "r = AlarmPosY(2)"},
    {"IsNight", "r = IsNight()"},
    {"GetWorldTime", "r = GetWorldTime()"},
    {"IsInArea", "AddRectToArea(3, 0, 0, 10, 10) r = IsInArea(3, 5, 5)"},
    {"WasLooted", "r = WasLooted(w)"},
    {"IsUnitVisible", "r = IsUnitVisible(w)"},
    {"GetLeader", "o = GetLeader()"},
    {"IsUnitBlocked", "r = IsUnitBlocked(u)"},
};

// The zone around the rows: player 0's hero "Hero" with member merc2 and a
// stored hero "Other" with member merc1, a quest "mill", a zone "gz2" in the
// zone list and an object file "extra.mob" in the work folder.
class ScriptWordsTableTest : public UnitServerTest, public ::testing::WithParamInterface<SWordRow> {
protected:
    // The quest generator, quest database, hero roster, zone list and WorkPath outlive a single
    // test. They are therefore emptied or saved before the rows' data goes in, and TearDown undoes
    // the changes.
    void SetUp() override {
        UnitServerTest::SetUp();
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
        ASSERT_TRUE(GetQuestDatabase().AddQuestDefinition(BuildQuestRegistry(MakeQuestDefinition("mill"))));
        CHeroRoster& roster = GetCampaignProfile().roster;
        roster.Clear();
        roster.Add("Hero");
        roster.Add("Other");
        // Marks "Hero" as the loaded hero, which leaves "Other" as the stored one that rows name
        // in "Other::merc1".
        roster.loadedName = "Hero";
        roster.Find("Other")->AddMember("merc1", "Aldren", {});
        // The copy is taken before gz2 is added, so putting it back also removes that zone.
        savedZones = GetMapList();
        GetMapList().zones.push_back(SZoneRecord{});
        GetMapList().zones.back().name = "gz2";
        savedWorkPath = WorkPath;
        // Points file lookups at the test's own folder, where MakeScene writes maps/extra.mob.
        WorkPath = folder.Path().string() + "/";
        // Created last, so lines written during the setup above do not count against the row.
        // Lines written while MakeScene builds the scene do count.
        capture = std::make_unique<CLogCapture>();
    }
    // Capturing stops first, so nothing written during the cleanup is recorded. WorkPath is put
    // back while the folder still exists, since members are destroyed only after TearDown, and the
    // base class goes last because its world was set up first.
    void TearDown() override {
        capture.reset();
        WorkPath = savedWorkPath;
        GetMapList() = savedZones;
        GetCampaignProfile().roster.Clear();
        // SetUp puts nothing in here; clearing it keeps whatever a row may have left from reaching
        // the next test.
        GetCampaignProfile().campStages.clear();
        GetQuestScriptGenerator().Reset();
        GetQuestDatabase().Clear();
        UnitServerTest::TearDown();
    }

    CScript& Scripts() { return world.GetWorldScript(); }

    // The hero, the wolf and the lever the rows name, bound to the script's globals.
    void MakeScene(const std::string& statements) {
        // The steps have an order: the units come first because the mob file needs the wolf's key,
        // and the globals are bound last because compiling the script creates their slots.
        hero = MakeUnit("townsman", {20.0f, 20.0f, 0.0f});
        GivePlayer(hero, 0);
        UnderOrder(hero, 0);
        wolf = MakeUnit("grey_wolf", {26.0f, 20.0f, 0.0f}, 1);
        // The same name as in the rows' "Hero::merc2", so statements that copy items or stats to
        // that member have a party member to find.
        world.GetPlayer(0)->party.AddMember("merc2", "townsman", {});
        // The file's second unit asks for the wolf's key, which the zone already gives.
        folder.WriteFile("maps/extra.mob", BuildExtraMobFile({{7001, "cave_bat", {30.0f, 24.0f, 0.0f}},
                                                              {wolf->GetKey(), "grey_wolf", {32.0f, 24.0f, 0.0f}}}));
        lever = MakeMapObject<CLeverObject>(CMapObjectManager::kLeverKind, {40.0f, 40.0f, 0.0f});
        // Gives the lever rows more than one position to switch between.
        lever->positionCount = 3;
        // The statement is placed in front of "done = 1", so done becomes 1 only when the script
        // gets past the row's last call. ASSERT_TRUE works only in a function returning void, so
        // this helper cannot return a value.
        ASSERT_TRUE(Compiles(Scripts(), "GlobalVars(u:object, w:object, l:object, o:object, i:object, g:group, "
                                        "h:group, Heroes:group, r:float, done:float)\nWorldScript( " +
                                            statements + " done = 1 )"))
            << statements;
        // Slots are numbered per kind in the order of GlobalVars: u, w and l are objects 0, 1 and
        // 2, and g is group 0. Reordering the declarations means changing these indexes too. The
        // variables o, i, h and Heroes are left unbound.
        Scripts().globals.objects[0].Assign(hero);
        Scripts().globals.objects[1].Assign(wolf);
        Scripts().globals.objects[2].Assign(lever);
        Scripts().globals.groups[0].Add(hero);
        Scripts().globals.groups[0].Add(wolf);
    }

    // Every object of the world's managers answers to its own key, and no key twice.
    static ::testing::AssertionResult KeysUnique(CBaseManager* manager, const char* what) {
        // A manager that does not exist has no keys to clash, so it passes.
        if (!manager)
            return ::testing::AssertionSuccess();
        // Three checks work together: the set finds a key used twice, the lookup finds a key that
        // leads to another object, and the final count finds objects that the walk did not reach.
        std::set<int32_t> seen;
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(manager); object; object = walk.Next()) {
            const int32_t key = object->GetKey();
            if (!seen.insert(key).second)
                return ::testing::AssertionFailure() << what << ": key " << key << " twice";
            // Compares addresses, so an entry still pointing to an earlier owner of the key fails
            // even when the key itself is unique.
            if (manager->FindInstant(key) != object)
                return ::testing::AssertionFailure() << what << ": key " << key << " finds another object";
        }
        // With every key unique so far, the set's size is the number of objects walked, and it has
        // to agree with the manager's own count.
        if (static_cast<int32_t>(seen.size()) != manager->GetCount())
            return ::testing::AssertionFailure() << what << ": " << seen.size() << " walked of " << manager->GetCount();
        return ::testing::AssertionSuccess();
    }

    CTempDir folder;
    std::string savedWorkPath;
    CMapList savedZones;
    // Plain pointers set by MakeScene. A row may kill or remove the unit behind them, as
    // RemoveUnitFromServer(w) does, so the test body does not use them once the world has ticked.
    CUnit* hero = nullptr;
    CUnit* wolf = nullptr;
    CLeverObject* lever = nullptr;
    // Held by pointer so that SetUp and TearDown decide when capturing starts and ends, instead of
    // the fixture's construction and destruction.
    std::unique_ptr<CLogCapture> capture;
};

// Runs one row in a fresh scene and checks in turn that the script reached its end, that keys are
// still unique, that the world can go on, and that the console got only the expected line.
TEST_P(ScriptWordsTableTest, TheWordRunsOnTheZoneAndKeepsEveryKeyUnique) {
    const SWordRow& row = GetParam();
    MakeScene(row.statement);
    // The console words write to the output stream; it stays out of the test's report.
    ::testing::internal::CaptureStdout();
    // Four ticks have to be enough for every row, including those that wait, such as Sleep(1) and
    // WaitSegment(1). Nothing between the start and end of the capture may leave the function
    // early, or standard output would stay captured after this test.
    Tick(4);
    ::testing::internal::GetCapturedStdout();
    // Checked before the longer run, so a script that finishes only during the later ten ticks
    // fails.
    EXPECT_EQ(Global(Scripts(), "done"), 1.0f) << row.statement;
    EXPECT_TRUE(KeysUnique(world.GetMapObjectManager(), "map objects"));
    EXPECT_TRUE(KeysUnique(world.GetItemManager(), "items"));
    EXPECT_TRUE(KeysUnique(world.GetSpellManager(), "spells"));
    EXPECT_TRUE(KeysUnique(world.GetEffectManager(), "effects"));
    // The world goes on ticking after the word.
    Tick(10);
    // Read after both runs, so a line written during the last ten ticks counts as well.
    const std::vector<std::string>& lines = capture->received;
    if (row.line) {
        // Exactly one line is allowed. ASSERT stops here on any other number, which keeps the next
        // line from reading lines[0] of an empty list.
        ASSERT_EQ(lines.size(), 1u) << row.statement;
        EXPECT_NE(lines[0].find(row.line), std::string::npos) << lines[0];
    } else {
        // The message is built only when the check fails, that is when there is at least one line,
        // so front() is not called on an empty list.
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

// Names each run after its word, so a single word can be picked with a test filter and a failure
// shows the word without looking up a row number.
INSTANTIATE_TEST_SUITE_P(EveryWord, ScriptWordsTableTest, ::testing::ValuesIn(kWordRows),
                         [](const ::testing::TestParamInfo<SWordRow>& row) { return std::string(row.param.word); });

// Compares the table with the vocabulary in both directions, so a word added to the vocabulary
// without a row fails here, and so does a row for something that is not a command or function.
TEST(ScriptWordsTable, EveryCommandAndFunctionOfTheVocabularyHasARowThatCallsIt) {
    std::map<std::string, const SWordRow*> rows;
    for (const SWordRow& row : kWordRows) {
        // The insertion fails when the word already has a row.
        EXPECT_TRUE(rows.emplace(row.word, &row).second) << row.word << " twice";
        const SScriptWord* word = MatchScriptWord(row.word);
        ASSERT_NE(word, nullptr) << row.word;
        // Matching accepts any text that starts with a word, in any case, so finding a word is not
        // enough: "Sleeper" would find Sleep. Comparing the full names catches misspelled rows.
        EXPECT_EQ(std::string(word->name), row.word) << "the row names a word of the vocabulary";
        // The bracket matters: without it a statement calling UMAggression would also pass for the
        // word UMAg.
        EXPECT_NE(std::string(row.statement).find(std::string(row.word) + "("), std::string::npos) << row.word;
    }
    size_t words = 0;
    for (const SScriptWord& word : GetScriptVocabulary()) {
        // Keywords are skipped because they cannot stand as a call of their own.
        if (!word.IsCommand() && !word.function)
            continue;
        ++words;
        EXPECT_TRUE(rows.count(word.name)) << word.name << " (" << word.code << ") has no row";
    }
    // Each counted word has a row by now, so equal numbers mean there is no surplus row. With the
    // counts that ScriptVocabularyTest expects, that is 145 + 69 = 214.
    EXPECT_EQ(words, rows.size());
}

// ---- Words without effect -------------------------------------------------------------------

// A guard and a wolf of hostile sides left to fight from a fixed seed, with
// the statements run by the world script at the start; the digest of where
// the units end and how they fare.
class ScriptWordsDigestTest : public UnitServerTest {
protected:
    // Builds the whole world anew for each call, so one test can run several fights and compare
    // their digests. The checks are EXPECT and not ASSERT because the function returns a value.
    uint64_t Fight(const std::string& statements) {
        world.Destroy();
        // Both generators are seeded after the old world is gone and before the new one is made.
        // Random numbers drawn while destroying the old world therefore cannot shift the fight,
        // and those drawn during creation repeat as well.
        GetIsaacRandom().InitWithSeed(kSeed);
        CrtRand().Seed(kSeed);
        world.Create();
        EXPECT_TRUE(LoadFlatTestZone(world.GetAIMap(), SharedFlatTestZone()));
        CUnit* guard = MakeUnit("town_guard", {20.0f, 20.0f, 0.0f}, 0);
        CUnit* wolf = MakeUnit("grey_wolf", {23.0f, 20.0f, 0.0f}, 1);
        GivePlayer(guard, 0);
        GivePlayer(wolf, 1);
        CScript& scripts = world.GetWorldScript();
        // Starts the world script empty before the statements of this fight are compiled into it.
        scripts.Reset();
        EXPECT_TRUE(
            Compiles(scripts, "GlobalVars(u:object, w:object, done:float) WorldScript( " + statements + " done = 1 )"));
        // Binds u to the guard and w to the wolf, in the order GlobalVars declares them, so
        // KillUnit(w) strikes the wolf.
        scripts.globals.objects[0].Assign(guard);
        scripts.globals.objects[1].Assign(wolf);
        Tick(kTicks);
        // Without this a script that stopped at its first word would give an unchanged digest and
        // pass for one without effect.
        EXPECT_EQ(Global(scripts, "done"), 1.0f) << statements;
        uint64_t digest = UnitStateDigest(world);
        // Folds each unit's death into the digest, guard first. From a digest of 5 with the guard
        // alive and the wolf dead it goes 5 * 31 + 0 = 155, then 155 * 31 + 1 = 4806. Large values
        // wrap around, which is well defined for unsigned numbers.
        for (CUnit* unit : {guard, wolf})
            digest = digest * 31u + static_cast<uint64_t>(unit->IsDead());
        return digest;
    }

    static constexpr uint32_t kSeed = 43;
    // Has to be long enough for the statements to finish and for a word with an effect to change
    // the outcome.
    static constexpr int kTicks = 120;
};

// The first two comparisons make the last one meaningful: the fight must repeat exactly when
// nothing changes, and the digest must react when something does.
TEST_F(ScriptWordsDigestTest, TheElevenWordsWithoutEffectLeaveTheFightAsItWas) {
    const uint64_t plain = Fight("");
    EXPECT_EQ(Fight(""), plain) << "the fight repeats from its seed";
    EXPECT_NE(Fight("KillUnit(w)"), plain) << "a word with an effect shows in the digest";
    // All eleven words run in one script, so a difference shows that some word has an effect but
    // not which one; running them singly narrows it down.
    EXPECT_EQ(Fight("SetSunLight(1, 2, 3, 4, 5, 6, 7, 8, 9) StartAnimation(u, \"walk\") SetDirectionToObject(1) "
                    "WaitEndAnimation() SetCameraPosition(1, 2, 3) SetCameraOrientation(1) "
                    "PlayFX(1, 2, 3, 4, \"fx\") ShowBitmap(1, \"b\") ShowCredits(\"c\") "
                    "SetPlayerAggression(0, 1) SetSpellAggression(w, 1)"),
              plain);
}

} // namespace
