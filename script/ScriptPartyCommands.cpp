// The script words that act on the players and what belongs to them: control
// of units, relations, the quest values a player (or a network session)
// keeps, the campaign's hero parties, items and money, quests and the quest
// generator, moves between zones, units and object files added to the
// running zone, and events for the players' links.
//
// A word that needs player n does nothing when there is none; a player
// number outside 0..31, a name that could reach outside the game's folders or
// a name that finds nothing gives one console line at its call site and the
// word does nothing. None of them ever ends the program on a script's input:
// prototypes are looked up before a party is asked to build a member of one,
// and object files are loaded by the refusing loader.

#include "script/ScriptWords.h"

#include "core/BaseManager.h"
#include "core/NamedValues.h"
#include "items/Item.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/ItemText.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "script/QuestScriptGenerator.h"
#include "script/Script.h"
#include "server/CampaignProfile.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/PartyMember.h"
#include "server/Player.h"
#include "server/PlayerManager.h"
#include "server/PlayerServer.h"
#include "server/QuestDatabase.h"
#include "server/SessionShare.h"
#include "server/WorldServer.h"
#include "world/RelationTable.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// Exclusive upper bound: 31 is the last valid number.
constexpr int32_t kPlayerCount = 32;
// A party without members leads with the object under this key.
constexpr int32_t kDefaultLeaderKey = 1000011214;
// The view point a redeployed party's link starts from: "none yet".
constexpr float kNoViewPoint = -1313.0f;

// ---- Shared helpers ------------------------------------------------------------------

// The player number of float argument `index`; false, with the call's line,
// when it is no player number at all.
bool PlayerNumber(SScriptExec& exec, size_t index, int32_t& number) {
    // The range is tested on the float, before truncation, so fractions near the ends still count:
    // -0.5 becomes player 0 and 31.9 becomes player 31, while -1 and 32 are refused. Writing the
    // test as a negated range also refuses NaN, which fails both comparisons.
    const float value = ArgFloat(exec, index);
    if (!(value > -1.0f && value < static_cast<float>(kPlayerCount))) {
        ReportScriptWord(exec, "player " + std::to_string(value) + " is not 0..31");
        return false;
    }
    number = ScriptTruncate(value);
    // The output is written on success alone; after a refusal the caller's number keeps its old
    // value.
    return true;
}

// Player n of the first float argument, or null (a missing player is kept silently).
CPlayer* PlayerArg(SScriptExec& exec, CWorldServer& world) {
    // Null has two causes: a refused number, which has been reported by now, or a number in range
    // that has no player. Callers therefore add no line of their own.
    int32_t number = 0;
    return PlayerNumber(exec, 0, number) ? world.GetPlayer(number) : nullptr;
}

// Whether the session's shared values stand in for the players' own.
CSessionShare* NetworkSession(CWorldServer& world) {
    CSessionShare* share = world.GetSessionShare();
    // All three conditions must hold, or the named-value words fall back to the player's own
    // store. Those words ask for the session before they read the player argument, so while a
    // session stands a bad player number goes unreported.
    return world.IsNetworkParty() && share && share->IsValid() ? share : nullptr;
}

int32_t SaturatedAdd(int32_t a, int64_t b) {
    // The sum is taken in 64 bits, where two int32 values cannot overflow, and is then clamped:
    // 2147483000 + 1000 gives 2147483647 instead of wrapping to a negative amount.
    const int64_t sum = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A file or zone name taken from a script goes no further than the folder it
// is looked up in: no separator, no drive, no way up, nothing unprintable.
bool IsBareName(const std::string& name) {
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "..". A single dot
    // passes, which leaves room for a file extension.
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // The cast to unsigned char matters where char is signed: a byte above 0x7F would otherwise be
    // negative, fall below 0x20 and be refused as a control character.
    for (const char c : name)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// The sense is the reverse of IsBareName: true means the line has been written and the calling
// word must stop.
bool RefuseUnlessBare(SScriptExec& exec, const std::string& name) {
    if (IsBareName(name))
        return false;
    ReportScriptWord(exec, "\"" + name + "\" is not a bare name");
    return true;
}

// Writes the line itself, so callers test it last, once the word could otherwise go ahead.
bool KnownPrototype(SScriptExec& exec, const std::string& prototype) {
    if (GetUnitDatabase().FindPrototype(prototype))
        return true;
    ReportScriptWord(exec, "no unit prototype \"" + prototype + "\"");
    return false;
}

// The party a member text designates ("Hero::member" or "member"): another
// hero's stored party, or player n's own for the active hero. Null when none.
struct SDesignated {
    // Borrowed from the roster or from the player, so it is used within the one word and not kept.
    CParty* party = nullptr;
    // Kept as text because AddMember takes the name; the lookups and RemoveMember turn it into an
    // id with NameToId.
    std::string member;
};

// Splits at the first "::": "Ann::Bob" gives hero "Ann" and member "Bob", and "Ann::Bob::C" gives
// member "Bob::C". A text without the mark is all member and leaves the hero empty.
SDesignated Designate(CPlayer* player, const std::string& text) {
    const size_t split = text.find("::");
    const std::string hero = split == std::string::npos ? std::string() : text.substr(0, split);
    SDesignated found;
    found.member = split == std::string::npos ? text : text.substr(split + 2);
    CHeroRoster& roster = GetCampaignProfile().roster;
    // The loaded hero's party is the one held in player->party, so that one is used instead of the
    // roster's entry. Another hero's party comes from the roster and needs no player, which is why
    // a null player is accepted here.
    if (hero != roster.loadedName)
        found.party = roster.Find(hero);
    else
        found.party = player ? &player->party : nullptr;
    return found;
}

// A missing party comes out as a missing member, so callers need a single null test.
CPartyMember* FindDesignated(const SDesignated& designated) {
    return designated.party ? designated.party->FindMember(NameToId(designated.member)) : nullptr;
}

// An unheld item of the world goes back to its pool.
void Discard(CItem* item) {
    if (!item)
        return;
    // The item has no holder yet, so its count is raised first and Release can then bring it back
    // to zero, which is what returns it. An item that somebody still held would merely get its old
    // count back.
    ++item->refCount;
    item->Release();
}

// Null and items of another class give -1, so callers can pass any backpack entry without testing
// it first.
int32_t QuestIdOf(const CItem* item) {
    const auto* quest =
        item && item->GetClassId() == EClassId::ItemQuest ? dynamic_cast<const CItemQuest*>(item) : nullptr;
    return quest ? quest->questValue : -1;
}

// ---- Control and relations ---------------------------------------------------------------

void AddUnitUnderControl(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    // Arguments are numbered by kind, each kind from 0: this is the first object argument, while
    // the player is the first float argument.
    CUnit* unit = ArgUnit(exec, 0);
    if (player && unit)
        unit->SetPlayer(player);
}

void RemoveUnitFromControl(SScriptExec& exec, CWorldServer&) {
    if (CUnit* unit = ArgUnit(exec, 0))
        unit->SetPlayer(nullptr);
}

void SetDiplomacy(SScriptExec& exec, CWorldServer& world) {
    int32_t a = 0;
    int32_t b = 0;
    // The second number is not looked at when the first is refused, so one call gives at most one
    // line.
    if (!PlayerNumber(exec, 0, a) || !PlayerNumber(exec, 1, b))
        return;
    const float r = ArgFloat(exec, 2);
    // NaN must stop here: it is neither above nor equal to zero and would end up as hostile below.
    if (std::isnan(r)) {
        ReportScriptWord(exec, "the relation is not a number");
        return;
    }
    // Only the sign counts: 0.5 and 100 both mean allied, 0 neutral and -0.1 hostile.
    const int32_t relation = r > 0.0f    ? CRelationTable::RelationAllied
                             : r == 0.0f ? CRelationTable::RelationNeutral
                                         : CRelationTable::RelationHostile;
    world.GetRelationTable().SetRelation(a, b, relation, 1);
}

void GodMode(SScriptExec& exec, CWorldServer& world) {
    if (CPlayer* player = PlayerArg(exec, world))
        player->godMode = ArgTruncated(exec, 1);
}

// ---- Named values ----------------------------------------------------------------------

void GSSetVar(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    const float value = ArgFloat(exec, 1);
    // The value has three possible homes, tried in this order: the session's shared values, the
    // player's server end, and the values of the player's party. The first one present takes it
    // and the others are not written here.
    if (CSessionShare* session = NetworkSession(world)) {
        session->SetSharedValue(name, value);
        return;
    }
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    if (CPlayerServer* end = player->GetServerEnd())
        end->SetNamedValue(name, value);
    else
        player->party.values.Set(name, value);
}

void GSSetVarMax(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    const float value = ArgFloat(exec, 1);
    if (CSessionShare* session = NetworkSession(world)) {
        // std::max keeps its first argument when the comparison fails, so a NaN from the script
        // leaves the shared value as it was. With 5 stored, 3 keeps 5 and 8 raises it to 8.
        session->SetSharedValue(name, std::max(session->GetSharedValue(name), value));
        return;
    }
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    // The server end does its own comparison; without one it is made here, and a value that is
    // equal, lower or NaN writes nothing.
    if (CPlayerServer* end = player->GetServerEnd())
        end->RaiseNamedValue(name, value);
    else if (value > player->party.values.Get(name))
        player->party.values.Set(name, value);
}

void GSDelVar(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    if (CSessionShare* session = NetworkSession(world)) {
        session->EraseSharedValue(name);
        return;
    }
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    // Erasing follows the same choice of home as GSSetVar, so a value is removed from the place
    // where that word would have put it.
    if (CPlayerServer* end = player->GetServerEnd())
        end->EraseNamedValue(name);
    else
        player->party.values.Erase(name);
}

float GSGetVar(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    if (CSessionShare* session = NetworkSession(world))
        return session->GetSharedValue(name);
    // Reading goes to the party's values whether or not the player has a server end, unlike the
    // setting words. A missing player reads as 0, which a script cannot tell from a stored 0.
    CPlayer* player = PlayerArg(exec, world);
    return player ? player->party.values.Get(name) : 0.0f;
}

// ---- Parties and hero rosters --------------------------------------------------------------

void CreateParty(SScriptExec& exec, CWorldServer& world) {
    // The player is just a gate here: the roster belongs to the campaign profile, not to player n.
    if (PlayerArg(exec, world))
        GetCampaignProfile().roster.Add(ArgString(exec, 0));
}

void RemoveParty(SScriptExec& exec, CWorldServer& world) {
    if (PlayerArg(exec, world))
        GetCampaignProfile().roster.Remove(ArgString(exec, 0));
}

void SetCurrentParty(SScriptExec& exec, CWorldServer& world) {
    // Changes the selected name and nothing else. No party is loaded, the name is not checked
    // against the roster, and loadedName, by which Designate picks the active hero, stays as it
    // is.
    if (PlayerArg(exec, world))
        GetCampaignProfile().roster.selectedName = ArgString(exec, 0);
}

void AddUnitToParty(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    // The player is passed on without a null test because another hero's party can be changed
    // without one. When no party is found the word ends silently, before the prototype is looked
    // up.
    const SDesignated designated = Designate(player, ArgString(exec, 0));
    const std::string& prototype = ArgString(exec, 1);
    if (designated.party && KnownPrototype(exec, prototype))
        designated.party->AddMember(designated.member, prototype, {});
}

void RemoveUnitFromParty(SScriptExec& exec, CWorldServer& world) {
    const SDesignated designated = Designate(PlayerArg(exec, world), ArgString(exec, 0));
    // The member is removed by id, while AddUnitToParty hands over the name itself; NameToId ties
    // the two together.
    if (designated.party)
        designated.party->RemoveMember(NameToId(designated.member));
}

void CopyStats(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    CPartyMember* from = FindDesignated(Designate(player, ArgString(exec, 0)));
    CPartyMember* to = FindDesignated(Designate(player, ArgString(exec, 1)));
    if (!from || !to || from == to)
        return;
    // Stats and prototype go together; the member's items are left to CopyItems.
    to->stats = from->stats;
    to->prototypeName = from->prototypeName;
}

void CopyItems(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    CPartyMember* from = FindDesignated(Designate(player, ArgString(exec, 0)));
    // The designation is kept, not just the member, because CopyItemsFrom also needs the party
    // that the receiving member belongs to.
    const SDesignated target = Designate(player, ArgString(exec, 1));
    CPartyMember* to = FindDesignated(target);
    // A member copied onto itself would give its items back before reading them.
    if (from && to && from != to)
        to->CopyItemsFrom(*from, *target.party);
}

// The two hero parties of AddLoot and CopyLoot; null unless both exist and differ.
bool LootParties(SScriptExec& exec, CWorldServer& world, CParty*& a, CParty*& b) {
    if (!PlayerArg(exec, world))
        return false;
    // Both names are looked up in the roster alone, without Designate's turn to player->party for
    // the loaded hero. The outputs are written even when the result is false, so callers must go
    // by the result.
    CHeroRoster& roster = GetCampaignProfile().roster;
    a = roster.Find(ArgString(exec, 0));
    b = roster.Find(ArgString(exec, 1));
    // One party under both names is refused because AddLoot would add to the list it is walking
    // and CopyLoot would empty the list before reading it.
    return a && b && a != b;
}

void AddLoot(SScriptExec& exec, CWorldServer& world) {
    CParty* a = nullptr;
    CParty* b = nullptr;
    if (!LootParties(exec, world, a, b))
        return;
    for (CItem* item : a->items)
        b->AddItem(item, true, true);
    // The money is added and the source keeps its own: 30 and 20 leave the receiver with 50 and
    // the source with 20. The sum stops at the int32 limits.
    b->money = SaturatedAdd(b->money, a->money);
}

void CopyLoot(SScriptExec& exec, CWorldServer& world) {
    CParty* a = nullptr;
    CParty* b = nullptr;
    if (!LootParties(exec, world, a, b))
        return;
    // Takes the front item until none is left, since removing items inside a range loop would
    // upset the walk. It ends because each call takes one item off the list.
    while (!b->items.empty())
        b->RemoveItem(b->items.front(), true);
    for (CItem* item : a->items)
        b->AddItem(item, true, true);
    // The money is replaced, not added as in AddLoot: a receiver with 50 and a source with 20 ends
    // with 20.
    b->money = a->money;
}

// ---- Items and money ---------------------------------------------------------------------

void GiveItem(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    const std::string& text = ArgString(exec, 0);
    // The text is checked before anything is created, so an unknown text and a failed creation
    // both end as null and share one message.
    CItem* item = IsKnownItemText(text) ? world.CreateItemFromText(text) : nullptr;
    if (!item) {
        ReportScriptWord(exec, "no item \"" + text + "\"");
        return;
    }
    // The new item is unheld, so a reference is taken before its plain pointer is handed on
    // through GiveItems.
    ++item->refCount;
    std::vector<CBaseObject*> given{item};
    player->GiveItems(given);
}

void GiveMoney(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    const float amount = ArgFloat(exec, 1);
    // NaN would fail both range tests below and reach the truncation, so it is refused before
    // them.
    if (std::isnan(amount)) {
        ReportScriptWord(exec, "the amount is not a number");
        return;
    }
    // Beyond the int32 range the truncation saturates, and so does the sum.
    const int64_t whole = amount >= 2147483648.0f   ? std::numeric_limits<int32_t>::max()
                          : amount < -2147483648.0f ? std::numeric_limits<int32_t>::min()
                                                    : ScriptTruncate(amount);
    // The fraction is dropped before adding: 2.9 gives 2 and -2.9 takes 2 away.
    player->party.money = SaturatedAdd(player->party.money, whole);
    // GiveItems is called with an empty list once the money has changed, so no item changes hands.
    std::vector<CBaseObject*> none;
    player->GiveItems(none);
}

void EraseQuestItem(SScriptExec& exec, CWorldServer& world) {
    // The first float is the player, so the quest id is the second; RemoveQuestItem, which names
    // no player, has it first.
    if (CPlayer* player = PlayerArg(exec, world))
        player->RemoveQuestItem(ArgTruncated(exec, 1));
}

void GiveUnitQuestItem(SScriptExec& exec, CWorldServer& world) {
    CUnit* unit = ArgUnit(exec, 0);
    if (!unit)
        return;
    const std::string& text = ArgString(exec, 0);
    CItem* item = IsKnownItemText(text) ? world.CreateItemFromText(text) : nullptr;
    // A text may name a real item that is not a quest item. That item exists by now and has to be
    // given back, and Discard accepts null, so both failures share this branch.
    if (!item || item->GetClassId() != EClassId::ItemQuest) {
        ReportScriptWord(exec, "no quest item \"" + text + "\"");
        Discard(item);
        return;
    }
    unit->AddBackpackItem(item);
}

void GiveUnitSpell(SScriptExec& exec, CWorldServer& world) {
    CUnit* unit = ArgUnit(exec, 0);
    if (!unit)
        return;
    const std::string& text = ArgString(exec, 0);
    // There is no check of the text beforehand as in GiveItem: a null container is the answer for
    // an unknown spell.
    CItem* item = world.CreateSpellContainer(text);
    if (!item) {
        ReportScriptWord(exec, "no spell \"" + text + "\"");
        return;
    }
    // Eight slots taken: the item is not kept.
    if (unit->AddSpellItem(item) < 0)
        Discard(item);
    // This follows the attempt to add, so the server half works from the final slots. It also runs
    // when the item was refused; a unit without a server half skips it.
    if (CUnitServer* half = ArgUnitServer(exec, 0))
        half->UpdateItemSpells();
}

void RemoveQuestItem(SScriptExec& exec, CWorldServer&) {
    CUnit* unit = ArgUnit(exec, 0);
    if (!unit)
        return;
    const int32_t id = ArgTruncated(exec, 0);
    // The search stops at the first item with the id, so of several equal quest items one goes per
    // call.
    const auto found = std::find_if(unit->backpack.begin(), unit->backpack.end(),
                                    [id](const CItem* item) { return QuestIdOf(item) == id; });
    // Removal works by position, so the iterator is turned into an index: a match in the third
    // place gives 2.
    if (found != unit->backpack.end())
        unit->RemoveBackpackItem(static_cast<int32_t>(found - unit->backpack.begin()));
}

void FixItems(SScriptExec&, CWorldServer& world) {
    CItemManager* items = world.GetItemManager();
    if (!items)
        return;
    // The walk covers the whole item manager, whoever holds the items, and the word takes no
    // player. The cast passes over objects that are not items.
    CManagerIterator walk;
    for (CBaseObject* object = walk.First(items); object; object = walk.Next())
        if (auto* item = dynamic_cast<CItem*>(object))
            item->wear.condition = item->wear.maxCondition;
}

// ---- Quests ----------------------------------------------------------------------------

void QuestComplete(SScriptExec& exec, CWorldServer& world) {
    const std::string& name = ArgString(exec, 0);
    if (world.IsNetworkParty()) {
        // NetworkSession is not used here because its null also covers a single-player game. A
        // network party without a valid session must stop instead of falling through to the reward
        // for one player.
        CSessionShare* share = world.GetSessionShare();
        if (!share || !share->IsValid() || !share->ConfirmQuest(name))
            return;
        // The session confirms the quest before the database is asked, so a confirmed quest
        // without a record gives no experience. The null player stands where the other branch
        // names the one to reward.
        if (const CQuestRecord* quest = GetQuestDatabase().FindQuest(name))
            world.GiveExperience(nullptr, quest->experience);
        return;
    }
    CPlayer* player = PlayerArg(exec, world);
    const CQuestRecord* quest = GetQuestDatabase().FindQuest(name);
    if (!player || !quest)
        return;
    world.GiveExperience(player, quest->experience);
    // Reached outside network games alone, and only after the player and the quest were both
    // found.
    GetCampaignProfile().MarkRestock();
}

void QStart(SScriptExec& exec, CWorldServer&) {
    // QStart, the objective words and QFinish all work on the one generator that
    // GetQuestScriptGenerator returns, so a script has to run them in that order for one quest at
    // a time.
    if (!GetQuestScriptGenerator().Start(ArgString(exec, 0)))
        ReportScriptWord(exec, "the quest name holds a quote or a control character");
}

void AddObjective(SScriptExec& exec, const std::string& text, float value) {
    // The call's own code tells the generator which objective is meant. That is how one handler
    // can serve several table rows, such as 217 for seeing a unit and 218 for killing one.
    if (!GetQuestScriptGenerator().AddObjective(exec.call.code, text, value))
        ReportScriptWord(exec, "objective refused: the quest will not be generated");
}

void QObjectiveOfValue(SScriptExec& exec, CWorldServer&) {
    AddObjective(exec, {}, ArgFloat(exec, 0));
}

void QObjectiveOfName(SScriptExec& exec, CWorldServer&) {
    AddObjective(exec, ArgString(exec, 0), 0.0f);
}

void QObjUse(SScriptExec& exec, CWorldServer&) {
    // Both indices are 0 because strings and floats are counted separately.
    AddObjective(exec, ArgString(exec, 0), ArgFloat(exec, 0));
}

void QFinish(SScriptExec& exec, CWorldServer&) {
    std::string message;
    // Finish gets the running script along with the message to fill; any result but Compiled is
    // reported with that message.
    if (GetQuestScriptGenerator().Finish(exec.script, message) != CQuestScriptGenerator::EFinish::Compiled)
        ReportScriptWord(exec, message);
}

// ---- Zones, units in the zone, events ----------------------------------------------------------

void LeaveToZone(SScriptExec& exec, CWorldServer& world) {
    const std::string& zone = ArgString(exec, 0);
    // The name is checked for its form, then against the zone list, and the player comes last, so
    // a bad zone name is reported even when there is no player to move.
    if (RefuseUnlessBare(exec, zone))
        return;
    if (!GetMapList().FindZone(zone)) {
        ReportScriptWord(exec, "no zone \"" + zone + "\" in the zone list");
        return;
    }
    CPlayer* player = PlayerArg(exec, world);
    // A player without a server end stays where it is, without a line.
    if (CPlayerServer* end = player ? player->GetServerEnd() : nullptr)
        end->ChangeZone(zone, ArgTruncated(exec, 1));
}

void RedeployParty(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    if (!player)
        return;
    CWorldServer::SavedPlacements saved;
    // The units are withdrawn while the party still has its old members, and their placements are
    // saved for the deployment at the end.
    world.WithdrawParty(player, &saved);
    CCampaignProfile& profile = GetCampaignProfile();
    // Storing must come before loading: the other way round, the load would overwrite the live
    // party before its changes were kept.
    profile.StoreHeroParty(player->party);
    profile.LoadHeroParty(player->party);
    // A lone hero keeps its place under the key the reloaded party gives it.
    if (saved.size() == 1 && player->party.members.size() == 1)
        saved.front().unitKey = player->party.members.front().unitKey;
    // The link gets the reloaded party and a cleared view point before the units are placed again;
    // without a link the deployment still goes ahead.
    if (CPlayerServer* end = player->GetServerEnd()) {
        end->SendParty();
        end->viewPoint = {kNoViewPoint, kNoViewPoint, kNoViewPoint};
    }
    // The saved placements go back in here. With more than one unit they still carry the keys they
    // were saved under.
    world.DeployParty(player, &saved, false);
}

void RecalcMercBriefings(SScriptExec&, CWorldServer& world) {
    world.UpdateMercenaryValues();
}

void AddUnitToServer(SScriptExec& exec, CWorldServer& world) {
    const CVector3 position = ArgPoint(exec, 0);
    // The finite test comes first so that NaN or infinity never reaches the conversion to tiles.
    // The height is tested for being finite only, as the map check uses x and y.
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
        !world.GetAIMap().IsInside(WorldToTile(position.x), WorldToTile(position.y))) {
        ReportScriptWord(exec, "the place is off the map");
        return;
    }
    const std::string& prototype = ArgString(exec, 1);
    // String 0 becomes the unit's id through NameToId, while the prototype is passed on as text.
    if (KnownPrototype(exec, prototype))
        world.CreateUnitFromPrototype(NameToId(ArgString(exec, 0)), prototype, ArgString(exec, 2), position);
}

void RemoveObjectFromServer(SScriptExec& exec, CWorldServer& world) {
    // The object is resolved just to learn that it exists and to get its key. The deletion goes by
    // key, and the pointer must not be used after it.
    if (CBaseObject* object = ArgObject(exec, 0))
        world.DeleteObject(object->GetKey());
}

void AddMob(SScriptExec& exec, CWorldServer& world) {
    const std::string& file = ArgString(exec, 0);
    if (RefuseUnlessBare(exec, file))
        return;
    // A failed load comes back as false with its reason in this text, which becomes the console
    // line.
    std::string error;
    if (!world.TryLoadMap(file, error))
        ReportScriptWord(exec, error);
}

void SendEvent(SScriptExec& exec, CWorldServer& world) {
    // The event goes out through the player manager, so the word has no player argument: both
    // floats belong to the event.
    if (CPlayerManager* players = world.GetPlayerManager())
        players->BroadcastEvent(ArgTruncated(exec, 0), ArgTruncated(exec, 1));
}

void SendStringEvent(SScriptExec& exec, CWorldServer& world) {
    if (CPlayerManager* players = world.GetPlayerManager())
        players->BroadcastStringEvent(ArgTruncated(exec, 0), ArgString(exec, 0));
}

void PlayMusic(SScriptExec& exec, CWorldServer& world) {
    CPlayer* player = PlayerArg(exec, world);
    if (CPlayerServer* end = player ? player->GetServerEnd() : nullptr)
        end->SendZoneMusic(ArgString(exec, 0));
}

// ---- Functions ----------------------------------------------------------------------------

CBaseObject* GetLeader(SScriptExec&, CWorldServer& world) {
    // The session names the leader whenever it stands, network game or not.
    if (const CSessionShare* share = world.GetSessionShare(); share && share->IsValid())
        return world.GetObjectByKey(share->GetLeaderUnitKey());
    // Without a session the leader is the first member of player 0's party, whichever player the
    // script is dealing with.
    const CPlayer* player = world.GetPlayer(0);
    // Once the party has a member its lookup is final: when that unit is not in the world, the
    // default key is not tried instead.
    if (player && !player->party.members.empty())
        return world.GetObjectByKey(player->party.members.front().unitKey);
    return world.GetObjectByKey(kDefaultLeaderKey);
}

// The numbers are the call codes of the script language, and a row binds one to its handler. The
// rows are not sorted by code, so nothing may rely on their order. A handler shared by several
// rows sees no difference unless it reads the call's code, as AddObjective does.
constexpr SScriptWordRow<ScriptCommandHandler> kCommands[] = {
    {131, &AddUnitUnderControl},
    {132, &RemoveUnitFromControl},
    {55, &SetDiplomacy},
    {151, &GodMode},
    {127, &GSSetVar},
    {152, &GSSetVarMax},
    {130, &GSDelVar},
    {154, &CreateParty},
    {155, &RemoveParty},
    {156, &SetCurrentParty},
    {134, &AddUnitToParty},
    {135, &RemoveUnitFromParty},
    {157, &CopyStats},
    {212, &CopyItems},
    {224, &AddLoot},
    {203, &CopyLoot},
    {166, &GiveItem},
    {146, &GiveItem}, // GiveQuestItem
    {167, &GiveMoney},
    {147, &EraseQuestItem},
    {175, &GiveUnitQuestItem},
    {179, &GiveUnitSpell},
    {174, &RemoveQuestItem},
    {223, &FixItems},
    {159, &QuestComplete},
    {213, &QStart},
    {215, &QObjectiveOfValue}, // QObjArea
    {216, &QObjectiveOfName},  // QObjSeeObject
    {217, &QObjectiveOfName},  // QObjSeeUnit
    {218, &QObjectiveOfName},  // QObjKillUnit
    {219, &QObjectiveOfName},  // QObjKillGroup
    {220, &QObjUse},
    {221, &QObjectiveOfValue}, // QObjGetItem
    {214, &QFinish},
    {138, &LeaveToZone},
    {211, &RedeployParty},
    {210, &RecalcMercBriefings},
    {136, &AddUnitToServer},
    {137, &RemoveObjectFromServer}, // RemoveUnitFromServer
    {150, &RemoveObjectFromServer},
    {160, &AddMob},
    {57, &SendEvent},
    {58, &SendStringEvent},
    {29, &PlayMusic},
};

constexpr SScriptWordRow<ScriptFloatHandler> kFloats[] = {
    {128, &GSGetVar},
};

constexpr SScriptWordRow<ScriptObjectHandler> kObjects[] = {
    {228, &GetLeader},
};

} // namespace

SScriptWordRows ScriptPartyWordRows() {
    // The lists are told apart by position: commands, float functions, object functions. The
    // fourth stays empty because no rows of that kind are defined here.
    return {kCommands, kFloats, kObjects, {}};
}
