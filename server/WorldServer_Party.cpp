/*
 * Moves a player's party into and out of the running zone. DeployParty first hands stock items to
 * the player, then CreatePartyUnits turns each member record into a map unit and loads a script
 * naming the new units. WithdrawParty goes the other way: received items return to the stock,
 * StorePartyUnits writes the units back into the records, and the living units are deleted.
 * OnBriefingComplete applies the mercenary choice first, then the briefing's rewards, and finally
 * runs or leaves ready a script line. Mercenary state lives in the party's named values, which are
 * recomputed from the members and the units standing in the zone, so units must exist before that
 * is done.
 */
#include "server/WorldServer.h"

#include "ai/Motivation.h"
#include "ai/PlayerMotivation.h"
#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/NamedValues.h"
#include "core/StringUtil.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/ItemText.h"
#include "server/PlayerServer.h"
#include "rules/UnitDatabase.h"
#include "rules/UnitServer.h"
#include "server/GameMode.h"
#include "server/MapList.h"
#include "server/Party.h"
#include "server/Player.h"
#include "server/QuestDatabase.h"
#include "world/MapObjectManager.h"
#include "world/Unit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The traffic between a player's party and the running zone: deploying the
// members as units, storing the units back into the records when the party
// leaves (or refreshing them while it stays), moving items between the
// party's stock and the world, sharing experience, the mercenary values of
// the brief zones and the rewards of a finished briefing.
//
// A member record is the only place where a unit's state survives between
// zones: the units get copies of the member's items, each pointing back at
// its party item through an owner reference. Nothing here reads the clock or
// keeps state of its own; every step is main-thread work between or inside
// server ticks.

namespace {

// Members stand this far apart in the deploy line.
constexpr float kLineSpacing = 1.2f;
// A quaternion whose axis part is shorter than this turns nothing.
constexpr float kNoAxis = 1e-8f;
// The hero's opening animation plays when the party arrives this close (squared) to this point of the first zone.
constexpr float kSpecialStartX = 54.0f;
// The distance test takes z from zero, so a start high above the ground counts as farther away.
constexpr float kSpecialStartY = 138.0f;
// The square of about 17.3 units; comparing squares spares a root.
constexpr float kSpecialStartRadiusSquared = 300.0f;
// Matched as a prefix without regard to case, so longer zone names that begin this way qualify
// too.
constexpr const char* kSpecialStartZone = "zone1";
// The zone script runs this many ticks at once when a party starts it.
constexpr int kZoneScriptKickTicks = 5;
// The AI map has cells of 0.5 world units: a quarter of the cell count is half the width.
constexpr float kMapCentrePerCell = 0.25f;
// The AI class whose passability decides whether a saved pose is taken whole.
constexpr int32_t kSavedPosePassClass = 1;
// The hair part's number when the units database has no prototype to ask, and the one that means no hair.
constexpr int32_t kDefaultHair = 1;
constexpr int32_t kNoHair = -1;
// The member of a new mercenary when no unit of its key stands in the zone.
constexpr const char* kDefaultMercenaryPrototype = "Human Hero";
// Experience weights never sum below this, so no share divides by zero.
constexpr float kMinimumWeightSum = 0.01f;
// Mercenary value "A": the mercenary was hired through a briefing.
constexpr float kMercenaryHired = 2.0f;

// Indexed by mercenary number minus one. Several mercenaries share a home, so a zone does not
// identify a single mercenary.
const char* const kMercenaryHomes[CWorldServer::kMercenaryCount] = {"bz1g", "bz1g",  "bz2g",  "bz6g", "bz8k",
                                                                    "bz8k", "bz14h", "bz14h", "bz9k", "bz14h"};

// Passes null through, so the result of a failed unit lookup can be handed in directly and callers
// test only the returned half.
CUnitServer* ServerHalfOf(const CUnit* unit) {
    return unit ? ToServerHalf(unit->GetUnitSpecific()) : nullptr;
}

// Lets go of an item nobody else holds (made and not handed on).
void DiscardUnheld(CItem* item) {
    if (!item)
        return;
    // The item has no holder yet, so one hold is taken first for Release to give back; that runs
    // the normal release path instead of a bare delete.
    ++item->refCount;
    item->Release();
}

// The format must take a string and then an integer, in that order. Text beyond 159 characters is
// cut by snprintf, not written past the buffer.
std::string Format(const char* format, const std::string& text, int32_t number) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, text.c_str(), number);
    return buffer;
}

std::string Format(const char* format, int32_t number) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, number);
    return buffer;
}

// The figure parts of a humanoid, the hair as "hr.NN" (left out for no hair).
std::vector<std::string> HumanoidParts(int32_t hair) {
    // The table keeps the hair in its place among the parts, so the result has the same order with
    // or without hair, just one entry shorter without it.
    static const char* const kParts[] = {"hd",  "bd",  "hp",  "hr",  "lh1", "lh2", "lh3", "rh1",
                                         "rh2", "rh3", "ll1", "ll2", "ll3", "rl1", "rl2", "rl3"};
    std::vector<std::string> parts;
    for (const char* part : kParts) {
        // Hair number 7 becomes "hr.07"; with kNoHair neither branch adds anything.
        if (std::string_view(part) != "hr")
            parts.emplace_back(part);
        else if (hair != kNoHair)
            parts.push_back(Format("hr.%.2d", hair));
    }
    return parts;
}

// Falls back to the default hair when the prototype is unknown, so a humanoid figure can still be
// built.
int32_t HairOf(const std::string& prototypeName) {
    const SUnitPrototype* prototype = GetUnitDatabase().FindPrototype(prototypeName);
    return prototype ? prototype->headNumber : kDefaultHair;
}

// A reward as a whole number (truncated); a value no 32-bit field can hold gives nothing.
int32_t WholeAmount(float amount) {
    // Worked in double because the largest 32-bit integer has no exact float value, which would
    // blur the range test. 12.9 gives 12 and -3.7 gives -3; NaN and infinity give 0.
    const double whole = std::trunc(static_cast<double>(amount));
    if (!std::isfinite(whole) || whole < std::numeric_limits<int32_t>::min() ||
        whole > std::numeric_limits<int32_t>::max())
        return 0;
    return static_cast<int32_t>(whole);
}

// Adds to the party's money without wrapping past the ends of its range.
void AddMoney(CParty& party, int32_t amount) {
    // The sum is made in 64 bits and then clamped: 2147483600 plus 100 stays at 2147483647 instead
    // of turning negative. A negative amount takes money away by the same path.
    const int64_t sum = static_cast<int64_t>(party.money) + amount;
    party.money = static_cast<int32_t>(
        std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Accepts only ASCII letters, digits, underscore and dot, so quotes, brackets, commas, spaces and
// '#' are refused, and so is an empty name. The explicit ranges keep the answer independent of the
// locale.
bool IsScriptSafeName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// The first entry with the key wins. The pointer leads into the caller's list, so it holds only
// until that list is changed or cleared.
const CWorldServer::SSavedPlacement* FindPlacement(const CWorldServer::SavedPlacements* saved, int32_t unitKey) {
    if (!saved)
        return nullptr;
    for (const CWorldServer::SSavedPlacement& placement : *saved)
        if (placement.unitKey == unitKey)
            return &placement;
    return nullptr;
}

// Appends a copy of the unit's item made in the party to the member's list
// (the list holds it); null when no copy can be made.
CItem* StoreCopy(CParty& party, CPartyMember::ItemList& list, CItem* item) {
    CItem* copy = party.CreateObjectFromPackedId(item);
    if (!copy)
        return nullptr;
    // This hold belongs to the list and is the one given up when the member's items are released.
    ++copy->refCount;
    list.push_back(copy);
    return copy;
}

// The unit's weapons, armour, quick items (those with a count) and spell
// items become the member's, as copies made in the party. With `markOwners`
// each unit weapon, armour piece and quick item points at its new copy.
void StoreUnitItems(const CUnit& unit, CPartyMember& member, CParty& party, bool markOwners) {
    // The old copies go first, so storing the same unit twice replaces the lists instead of
    // doubling them.
    member.ReleaseItems();
    // Leaves the old owner reference alone when no copy was made, as there is no new key to point
    // at.
    const auto mark = [&](CItem* item, const CItem* copy) {
        if (markOwners && copy)
            item->ownerRef = CItemOwnerRef{copy->GetKey()};
    };
    for (CItem* item : unit.weapons)
        if (item)
            mark(item, StoreCopy(party, member.weapons, item));
    for (CItem* item : unit.armor)
        if (item)
            mark(item, StoreCopy(party, member.armor, item));
    for (CItem* item : unit.quickItems)
        if (item && item->count > 0)
            if (CItem* copy = StoreCopy(party, member.quickItems, item)) {
                // The count is carried over by hand, so a stack of 5 stays a stack of 5. Used-up
                // quick items were already skipped by the count test above.
                copy->count = item->count;
                mark(item, copy);
            }
    // Spell items are copied but get no owner mark, even when marks are asked for.
    for (CItem* item : unit.spellItems)
        if (item)
            StoreCopy(party, member.spellItems, item);
}

} // namespace

// ---- Pure helpers -------------------------------------------------------------------------

CVector3 CWorldServer::PartyLinePosition(const CVector3& first, const CQuaternion& orientation, int32_t index) {
    // The heading about z of the orientation: the line runs behind the first member.
    const float axisSquared =
        orientation.x * orientation.x + orientation.y * orientation.y + orientation.z * orientation.z;
    // Stays zero for a quaternion that turns nothing, where dividing by the axis length below
    // would fail.
    float heading = 0.0f;
    if (axisSquared > kNoAxis) {
        // The w part is the cosine of half the angle: w = 0.7071 gives 2 * 0.785, a quarter turn.
        // The clamp keeps a w of 1.0000001 from rounding error from making acos return NaN.
        heading = 2.0f * std::acos(std::clamp(orientation.w, -1.0f, 1.0f));
        // acos gives no sign, so an axis pointing down turns the heading round.
        if (orientation.z / std::sqrt(axisSquared) < 0.0f)
            heading = -heading;
    }
    // Half a turn from the heading. With heading 0, the member at index 2 stands 2.4 units from
    // the first towards negative x, and index 0 stands exactly on the first point.
    const float back = heading + std::numbers::pi_v<float>;
    const float distance = static_cast<float>(index) * kLineSpacing;
    return {first.x + distance * std::cos(back), first.y + distance * std::sin(back), first.z};
}

// Needs both the zone prefix and the closeness. At (60, 130, 0) the differences are 6 and -8,
// giving 100, which is under 300 and so counts as the special start.
bool CWorldServer::IsSpecialStart(const std::string& zone, const CVector3& position) {
    const size_t prefix = std::char_traits<char>::length(kSpecialStartZone);
    if (zone.size() < prefix || !EqualsNoCase(std::string_view(zone).substr(0, prefix), kSpecialStartZone))
        return false;
    const float dx = position.x - kSpecialStartX;
    const float dy = position.y - kSpecialStartY;
    return dx * dx + dy * dy + position.z * position.z < kSpecialStartRadiusSquared;
}

// Builds one script with an AddObject call for each unit key, in party order, and the animation
// last so that it comes after the heroes are added. With no keys the frame alone remains.
std::string CWorldServer::PartyScriptText(const std::vector<int32_t>& unitKeys, bool specialAnimation) {
    std::string text = "WorldScript(";
    for (int32_t key : unitKeys)
        text += Format("AddObject( Heroes, GetObjectByID( \"%i\" ) )", key);
    if (specialAnimation)
        text += "PlayAnimation(GetObjectByName( \"hero\" ),\"uspecial25\")";
    text += ")";
    return text;
}

std::string CWorldServer::BriefingScriptText(int32_t playerNumber, const std::string& briefing) {
    // The name comes from a client: anything that could close the string or
    // add statements stays out of the script.
    if (!IsScriptSafeName(briefing))
        return {};
    // The variable is set to 2 before the script's own handler is called, so the handler already
    // sees the briefing as done. OnBriefingComplete gives finished quests and zones the same value
    // 2.
    const std::string number = std::to_string(playerNumber);
    return "WorldScript( GSSetVar( " + number + ",\"" + briefing + "\",2 ) #OnBriefingComplete( " + number + ", \"" +
           briefing + "\" ) )";
}

// The name also yields the mercenary's key through NameToId, so it ties together the unit in the
// zone, the party member and the named values.
std::string CWorldServer::MercenaryObjectName(int32_t number) {
    return Format("merc%i", number);
}

const char* CWorldServer::MercenaryHomeZone(int32_t number) {
    // Numbers start at 1, hence the index one lower; a number out of range gets an empty name
    // instead of reading outside the table.
    return number >= 1 && number <= kMercenaryCount ? kMercenaryHomes[number - 1] : "";
}

bool CWorldServer::IsNetworkParty() const {
    // A set override decides alone, whether true or false; the game mode counts only when there is
    // none.
    return networkGameOverride.value_or(GetGameMode().IsNetworkGame());
}

void CWorldServer::SetPartyValue(CPlayer& player, const std::string& name, float value) {
    // A player with a server end has the value set through it; one without gets it straight in the
    // party's table, so the same calls work for both.
    if (CPlayerServer* end = player.GetServerEnd())
        end->SetNamedValue(name, value);
    else
        player.party.values.Set(name, value);
}

void CWorldServer::SendQuestAction(const std::string& action) {
    // The game session's client forwards it to the host once it has a session link.
    Log(ELogChannel::Net) << "Quest action for the game session: " << action << std::endl;
}

// ---- Deployment -------------------------------------------------------------------------

void CWorldServer::DeployParty(CPlayer* player, SavedPlacements* saved, bool startZoneScript) {
    // Order matters here: items are handed over first, then units are made, then the values and
    // the script that depend on those units are dealt with.
    if (!player)
        return;
    DeployPartyItems(player);
    // Items have already been handed over by now, so a zone that takes no units still receives
    // them.
    if ((zoneKind != ZoneKindGame && zoneKind != ZoneKindBrief) || !zoneLive)
        return;
    CParty& party = player->party;
    // In a network game the party enters the zone that is running, at its first exit, whatever
    // zone its record named before.
    if (gameType == GameTypeNetwork) {
        party.zoneName = zoneName;
        party.entrance = 0;
    }

    // A map 400 cells wide measures 200 world units, so its centre lies at 400 * 0.25 = 100.
    const CVector3 centre{static_cast<float>(aiMap.GetWidth()) * kMapCentrePerCell,
                          static_cast<float>(aiMap.GetHeight()) * kMapCentrePerCell, 0.0f};
    // The centre stays the deploy point when the zone is not found or the entrance is out of
    // range.
    CVector3 position = centre;
    float viewAngle = 0.0f;
    const CZoneExit* exit = nullptr;
    if (const SZoneRecord* zone = GetMapList().FindZone(party.zoneName))
        if (party.entrance >= 0 && static_cast<size_t>(party.entrance) < zone->exits.size()) {
            // The entrance was checked for being negative before the cast to size_t, which would
            // otherwise turn -1 into a huge index.
            exit = &zone->exits[static_cast<size_t>(party.entrance)];
            position = {exit->GetDeployCenterX(), exit->GetDeployCenterY(), 0.0f};
            viewAngle = exit->viewAngle;
        }
    // Facing away from the map's centre, unless the exit says where to face.
    const float heading = exit && exit->hasDeployAngle ? exit->deployAngle
                                                       : std::atan2(position.y - centre.y, position.x - centre.x) -
                                                             std::numbers::pi_v<float> / 2.0f;
    // An exit due east of the centre gives atan2 = 0 and so a heading of minus a quarter turn.
    // Without an exit both differences are zero, atan2 again gives 0 and the heading is the same.
    const CQuaternion orientation = CQuaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, heading);

    // Also loads the party script into zoneScript, which the segments at the end of this method
    // run.
    CreatePartyUnits(player, party.members, position, orientation, saved);
    // Saved placements serve one deployment only; left in the list they would put the units back
    // on old spots the next time.
    if (saved)
        saved->clear();

    if (CPlayerServer* end = player->GetServerEnd())
        if (end->viewPoint.z != CPlayerServer::kHeroDiedViewHeight)
            end->SendViewPoint(position, viewAngle, zoneKind);
    player->lastGameTimeTick = tickCounter;
    // Must follow the making of the units, because the mercenary count looks up the units standing
    // in the zone.
    if (zoneKind == ZoneKindBrief)
        UpdateMercenaryValues();
    if (startZoneScript) {
        runZoneScript = 1;
        for (int i = 0; i < kZoneScriptKickTicks; ++i)
            zoneScript.Segment();
    }
}

// Makes one unit for each member and then links leaders in a second pass. A null player is
// allowed: the units are made but no script is loaded. A member whose unit cannot be made is
// skipped, and its place in the line stays open.
void CWorldServer::CreatePartyUnits(CPlayer* player, std::vector<CPartyMember>& members, const CVector3& position,
                                    const CQuaternion& orientation, SavedPlacements* saved) {
    // Judged once from the deploy point, not for each member, so the whole party gets the same
    // treatment.
    const bool specialStart = IsSpecialStart(zoneName, position);
    CMapObjectManager* manager = GetMapObjectManager();
    std::vector<int32_t> madeKeys;

    for (size_t index = 0; index < members.size(); ++index) {
        CPartyMember& member = members[index];
        CMobUnitRecord record;
        record.key = member.unitKey;
        record.kindCode = manager ? manager->GetKindCode(member.prototypeName) : CMapObjectManager::kUnitKind;
        // The names cross over here: the member's figure name fills prototypeName, while its
        // prototypeName goes into unitPrototypeName.
        record.prototypeName = member.figureName;
        record.unitPrototypeName = member.prototypeName;
        record.companionTextA = member.modelName2;
        record.companionTextB = member.modelName3;
        record.morphParams = member.prototypeFactors;
        record.visible = true;
        record.player = 0;
        // The first point set makes the unit a player's unit.
        record.pointSets[0].type = CPointSet::TypePlayer;
        record.pointSets[0].alarmDelay = 0;
        record.pointSets[0].alertMode = 1;
        if (record.kindCode == CMapObjectManager::kHumanoidKind)
            record.companionTexts = HumanoidParts(HairOf(member.prototypeName));

        // An object left under this key is removed first, so the new unit can take the key over. A
        // negative key is not looked up.
        if (member.unitKey >= 0 && GetObjectByKey(member.unitKey))
            DeleteObject(member.unitKey);

        // A placement saved under the same key beats the place in the line for both position and
        // orientation.
        const SSavedPlacement* placement = FindPlacement(saved, member.unitKey);
        record.position =
            placement ? placement->position : PartyLinePosition(position, orientation, static_cast<int32_t>(index));
        record.orientation = placement ? placement->orientation : orientation;

        // A negative result means that nothing was made; a key that does not lead to a unit is
        // treated the same way.
        const int32_t madeKey = CreateMapObject(record);
        CUnit* unit = madeKey >= 0 ? ToUnit(GetObjectByKey(madeKey)) : nullptr;
        if (!unit)
            continue;
        CUnitServer* half = ServerHalfOf(unit);
        if (half) {
            // The motivations that came with the new unit are dropped, leaving the player's as the
            // one in charge.
            half->ai.ClearMotivations();
            half->ai.AddMotivation(MakeMotivation<CMotivationPlayer>());
            half->ai.CancelOrder();
        }

        CObjectGrid& grid = GetObjectGrid();
        // The unit leaves the grid before its position changes and goes back in afterwards, so the
        // grid does not file it under a place it has left.
        grid.Remove(unit);
        // Starts as the unit's own position, so that is what remains if the search leaves the
        // value untouched.
        CVector3 free = unit->localPosition;
        aiMap.FindFreePosition(*unit, position, free);
        unit->localPosition = free;
        unit->worldPosition = free;
        grid.Add(unit);

        unit->SetPlayer(player);
        unit->SetName(member.name);
        unit->SetPlayerSetting(member.playerSetting);
        unit->SetStats(member.stats);
        // Whatever the new unit was created with goes, so it carries just the member's items and
        // the next store does not add extras to the record.
        unit->RemoveAllItems();

        // The unit carries copies; each remembers the member item it stands for.
        const auto copyOf = [&](CItem* item) -> CItem* {
            CItem* copy = item ? CreateObjectFromPackedId(item) : nullptr;
            if (copy)
                copy->ownerRef = CItemOwnerRef{item->GetKey()};
            return copy;
        };
        // A negative slot means that the weapon was not taken; nobody holds the copy then and it
        // has to be discarded. Quick items and spell items below follow the same rule.
        for (CItem* item : member.weapons)
            if (CItem* copy = copyOf(item); copy && unit->AddWeapon(copy) < 0)
                DiscardUnheld(copy);
        // A starting choice, made once the weapons are in place; the slot wanted for this zone is
        // set near the end of the loop.
        if (half)
            half->SelectWeapon(0);
        for (CItem* item : member.armor)
            if (CItem* copy = copyOf(item)) {
                // The piece that was worn in this position comes back to the caller, who has to
                // release it.
                CItem* previous = unit->EquipArmor(copy);
                if (previous)
                    previous->Release();
                // The return value does not tell whether the new piece was accepted, so the
                // position is read back; if something else is there, the copy has no holder.
                if (unit->GetArmor(copy->GetArmorPosition()) != copy)
                    DiscardUnheld(copy);
            }
        for (CItem* item : member.quickItems)
            if (CItem* copy = copyOf(item)) {
                copy->count = item->count;
                // Quick items start fully charged on each deployment, while their count comes from
                // the member.
                copy->charge = copy->maxCharge;
                if (unit->AddQuickItem(copy) < 0)
                    DiscardUnheld(copy);
            }
        for (CItem* item : member.spellItems)
            if (CItem* copy = copyOf(item); copy && unit->AddSpellItem(copy) < 0)
                DiscardUnheld(copy);

        unit->SetSoundPrototype(member.voicePrototypeName);
        // The key is read from the unit, as these are the keys by which the script will look the
        // units up.
        madeKeys.push_back(unit->GetKey());

        // The unit keeps its present posture as the first value and gets the member's stored pose
        // as the second. The special start is left out, so the stored pose does not interfere with
        // the opening animation.
        if (zoneKind == ZoneKindGame && !specialStart)
            unit->SetPostures(unit->posture, member.pose);
        if (placement) {
            // A saved placement overrides the pose set above. On passable ground both postures
            // take the saved pose at once; elsewhere only the second does and the present posture
            // stays.
            if (aiMap.IsPassable(kSavedPosePassClass, placement->position))
                unit->SetPostures(placement->pose, placement->pose);
            else
                unit->SetPostures(unit->posture, placement->pose);
        }
        if (half)
            half->Stop();
        if (zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief) {
            // A saved slot counts in game zones only. Briefing zones use the member's stored
            // choice, which StorePartyUnits writes only when a game zone is left.
            const int32_t slot = placement && zoneKind != ZoneKindBrief ? placement->weaponSlot : member.weaponChoice;
            if (half)
                half->SetDesiredWeapon(slot);
            else
                unit->previousWeaponSlot = slot;
        }
    }

    // A separate pass, because a leader may come later in the list than its follower and must
    // already stand in the zone to be found. Leader keys of zero or less are ignored.
    if (zoneKind == ZoneKindGame)
        for (const CPartyMember& member : members) {
            CUnit* unit = ToUnit(GetUnitById(member.unitKey));
            CUnitServer* half = ServerHalfOf(unit);
            if (!half || member.leaderKey <= 0)
                continue;
            if (CMotivationPlayer* motivation = half->ai.FindPlayerMotivation())
                motivation->SetLeader(half->ai, GetObjectByKey(member.leaderKey));
        }

    if (!player)
        return;
    const std::string text = PartyScriptText(madeKeys, specialStart && gameType != GameTypeNetwork);
    // Load only makes the script ready; it runs in the segments that DeployParty or later ticks
    // start. A script that does not compile is logged and the units stay.
    if (zoneScript.Load(text) == 0)
        Log(ELogChannel::Console) << "Party script not compiled: " << zoneScript.GetError().message << std::endl;
}

void CWorldServer::CreateUnitFromPrototype(int32_t unitKey, const std::string& prototypeName,
                                           const std::string& shownName, const CVector3& position) {
    // A throwaway party of one member, so that a lone unit goes through the same creation steps as
    // a real party.
    CParty party;
    CPartyMember* member = party.AddMember({}, prototypeName, shownName);
    // Replaces the key that AddMember gave, so the unit appears under the key the caller asked
    // for.
    member->unitKey = unitKey;
    // With index 0 the unit is placed at the position itself, before the search for free ground.
    CreatePartyUnits(nullptr, party.members, position, CQuaternion{}, nullptr);
    party.Clear(true, true);
}

// ---- Withdrawal and refresh ---------------------------------------------------------------

void CWorldServer::WithdrawParty(CPlayer* player, SavedPlacements* saved) {
    if (!player)
        return;
    const bool playing = zoneKind == ZoneKindGame || zoneKind == ZoneKindBrief;
    if (playing)
        AdvanceGameTime(0.0f);
    CParty& party = player->party;
    // Received items go back to the stock before the party is sent, and even when the zone takes
    // no units. The edge zone is left out here just as in DeployPartyItems.
    if (zoneKind != ZoneKindEdge) {
        ReturnReceivedItems(player, party);
        if (CPlayerServer* end = player->GetServerEnd())
            end->SendPartyQuiet();
    }
    if (!playing || !zoneLive)
        return;
    // In single play a fallen member is lost; a network game keeps it with its corpse's state.
    const bool network = IsNetworkParty();
    // A member without a unit in the zone is dropped in both kinds of game. This runs before the
    // store step, so that step sees just the members who are to leave.
    std::erase_if(party.members, [&](const CPartyMember& member) {
        CUnit* unit = ToUnit(GetUnitById(member.unitKey));
        return !unit || (unit->IsDead() && !network);
    });
    StorePartyUnits(party.members, party, saved);
}

// Writes units back into the members and then removes them from the zone. The optional list
// receives where each stood, for a later deployment.
void CWorldServer::StorePartyUnits(std::vector<CPartyMember>& members, CParty& party, SavedPlacements* saved) {
    // Leaders are read for all members first: the loop below deletes units, and a leader already
    // deleted could no longer be found for its followers.
    if (zoneKind == ZoneKindGame)
        for (CPartyMember& member : members) {
            const CUnitServer* half = ServerHalfOf(ToUnit(GetUnitById(member.unitKey)));
            const CBaseObject* leader = half ? half->ai.GetLeader() : nullptr;
            member.leaderKey = leader ? leader->GetKey() : CPartyMember::kNoLeader;
        }
    const bool network = IsNetworkParty();
    for (CPartyMember& member : members) {
        CUnit* unit = ToUnit(GetUnitById(member.unitKey));
        if (!unit)
            continue;
        // Taken before the unit is deleted, and for fallen units as well.
        if (saved)
            saved->push_back(
                {member.unitKey, unit->localPosition, unit->localOrientation, unit->desiredPosture, unit->weaponSlot});
        const bool dead = unit->IsDead() != 0;
        if (!dead || network) {
            // No owner marks are needed, as the party is leaving these units behind.
            StoreUnitItems(*unit, member, party, false);
            if (const CUnitServer* half = ServerHalfOf(unit)) {
                half->GetStats(member.stats);
                // The party leaves a zone at full health. RefreshPartyFromUnits copies the stats
                // without this step, so a refresh in play does not heal anyone in the record.
                member.stats.HealFully();
            }
            // Briefing zones do not touch these two, so pose and weapon survive a stay there
            // unchanged.
            if (zoneKind == ZoneKindGame) {
                member.pose = unit->desiredPosture;
                member.weaponChoice = unit->weaponSlot;
            }
            member.playerSetting = unit->playerSetting;
        }
        // A corpse stays in the world but belongs to no player any more; a living unit disappears.
        if (dead)
            unit->SetPlayer(nullptr);
        else
            DeleteObject(member.unitKey);
    }
}

// Brings the records up to date while the units go on living: nothing is deleted, healed or
// dropped. Unlike a withdrawal it leaves the player's received list as it is.
void CWorldServer::RefreshPartyFromUnits(CPlayer* player) {
    if (!player)
        return;
    CParty& party = player->party;
    for (CBaseObject* received : player->GetReceivedItems())
        party.AddItem(dynamic_cast<CItem*>(received), true, true);
    for (CPartyMember& member : party.members) {
        CUnit* unit = ToUnit(GetUnitById(member.unitKey));
        // A missing or dead unit leaves the member's last stored items and stats standing.
        if (!unit || unit->IsDead())
            continue;
        // Owner marks are needed here: storing releases the old member copies, so the units'
        // items, still in use, must point at the new ones.
        StoreUnitItems(*unit, member, party, true);
        if (const CUnitServer* half = ServerHalfOf(unit))
            half->GetStats(member.stats);
    }
}

// ---- Items between the party and the world ------------------------------------------------

void CWorldServer::ReturnReceivedItems(CPlayer* player, CParty& party) {
    if (!player)
        return;
    if (player->GetReceivedItems().empty())
        return;
    for (CBaseObject* received : player->GetReceivedItems())
        party.AddItem(dynamic_cast<CItem*>(received), true, true);
    // Emptied once the items are in the stock, so a second return does not add them again.
    player->ClearReceivedItems();
}

// Moves the items this zone needs out of the party's stock. The pointers in the output keep the
// hold the party had, so the caller must release them.
void CWorldServer::TakeZoneQuestItems(CParty& party, std::vector<CItem*>& out) {
    // The keys that the zone's locks ask for.
    std::set<int32_t> wantedKeys;
    // Collected once up front, so each item needs only a set lookup instead of another walk over
    // all objects.
    for (const auto& [objectKey, object] : objectsByKey)
        if (object && object->IsLocked())
            wantedKeys.insert(object->GetKeyId());
    // Only a game zone in single play is choosy; in the other cases each quest item goes.
    const bool takeAll = zoneKind != ZoneKindGame || IsNetworkParty();

    const auto neededHere = [&](const CItem& item) {
        const auto* quest = dynamic_cast<const CItemQuest*>(&item);
        if (!quest)
            return false;
        // A quest item whose value equals a lock's key id is wanted here, whatever zones its
        // record lists.
        if (takeAll || wantedKeys.contains(quest->questValue))
            return true;
        // Otherwise the record's texts are read as zone names, and one match with the running
        // zone, ignoring case, is enough.
        const auto* record = dynamic_cast<const SQuestItemPrototype*>(item.GetRecord());
        return record && std::any_of(record->texts.begin(), record->texts.end(),
                                     [&](const std::string& zone) { return EqualsNoCase(zone, zoneName); });
    };
    std::vector<CItem*> kept;
    // Empty slots and unwanted items are kept in their old order.
    for (CItem* item : party.items) {
        if (item && item->GetClassId() == EClassId::ItemQuest && neededHere(*item))
            out.push_back(item);
        else
            kept.push_back(item);
    }
    party.items = std::move(kept);
}

// The world gets its own copies and the party's originals are released, so an item is held on one
// side at a time. ReturnReceivedItems brings the received items back when the party withdraws.
void CWorldServer::DeployPartyItems(CPlayer* player) {
    if (!player || zoneKind == ZoneKindEdge)
        return;
    CParty& party = player->party;
    std::vector<CItem*> taken;
    // A network game hands over the whole stock and leaves the party's list empty; single play
    // hands over just the quest items needed here.
    if (IsNetworkParty())
        taken = std::exchange(party.items, {});
    else
        TakeZoneQuestItems(party, taken);
    std::vector<CBaseObject*> given;
    for (CItem* item : taken) {
        if (!item)
            continue;
        if (CItem* copy = CreateObjectFromPackedId(item)) {
            copy->count = item->count;
            // The hold that goes with the item to the player in GiveItems.
            ++copy->refCount;
            given.push_back(copy);
        }
        // Gives up the hold taken over from the party, whether or not a copy could be made.
        item->Release();
    }
    if (!given.empty())
        player->GiveItems(given);
}

void CWorldServer::RemoveAllPartyItems(CPlayer* player) {
    if (!player)
        return;
    CParty& party = player->party;
    // Walks a copy, because RemoveItem changes the party's own list and would upset a loop over
    // it.
    const std::vector<CItem*> stock = party.items;
    for (CItem* item : stock)
        party.RemoveItem(item, true);
}

// ---- Experience -----------------------------------------------------------------------------

void CWorldServer::GiveExperience(CPlayer* player, float amount) {
    // Refuses NaN and infinity as well as zero, since one such amount would spoil the totals of
    // each unit it reached.
    if (amount == 0.0f || !std::isfinite(amount))
        return;
    if (player) {
        // Shared among the player's living people.
        std::vector<CUnit*> takers;
        for (const auto& [objectKey, object] : player->GetUnits()) {
            CUnit* unit = ToUnit(object);
            if (unit && unit->GetKind() == CMapObjectManager::kHumanoidKind && !unit->IsDead() && ServerHalfOf(unit))
                takers.push_back(unit);
        }
        // Also keeps the division below from dividing by zero.
        if (takers.empty())
            return;
        // An even split: 100 points among 4 living people give 25 each.
        const float share = amount / static_cast<float>(takers.size());
        for (CUnit* unit : takers) {
            ServerHalfOf(unit)->GrantExperience(share);
            // The member's record gets the same share as the unit, so the two agree without
            // waiting for the next store. A unit that is not in the party keeps its share for
            // itself.
            for (CPartyMember& member : player->party.members)
                if (member.unitKey == unit->GetKey())
                    member.stats.AddExperience(share);
        }
        // The player is told the share of one unit, not the whole amount.
        if (CPlayerServer* end = player->GetServerEnd())
            end->SendExperience(share);
        return;
    }
    // No player: every linked player with exactly one member standing in the
    // zone takes a share weighted by the square root of that unit's experience.
    struct SCandidate {
        CPlayer* player;
        CPartyMember* member;
        CUnit* unit;
        float weight;
    };
    std::vector<SCandidate> candidates;
    const std::vector<CPlayer*> players = CollectPlayers();
    for (CPlayer* candidate : players) {
        // Players without a server end take no part and are sent nothing.
        if (!candidate->GetServerEnd())
            continue;
        CPartyMember* only = nullptr;
        CUnit* onlyUnit = nullptr;
        int32_t standing = 0;
        for (CPartyMember& member : candidate->party.members)
            if (CUnit* unit = ToUnit(GetUnitById(member.unitKey))) {
                ++standing;
                only = &member;
                onlyUnit = unit;
            }
        // Null too when nobody stands in the zone, as the unit is null then.
        CUnitServer* half = ServerHalfOf(onlyUnit);
        if (standing != 1 || !half)
            continue;
        // The debt is added back, so a player who owes experience is not weighted lower for it.
        // The clamp below keeps the root from being taken of a negative number.
        const float experience = half->stats.experience + half->stats.experienceDebt;
        candidates.push_back({candidate, only, onlyUnit, std::sqrt(std::max(0.0f, experience))});
    }
    float sum = 0.0f;
    for (const SCandidate& candidate : candidates)
        sum += candidate.weight;
    // With totals of 100 and 400 the weights are 10 and 20, so 90 points split into 30 and 60.
    // When all weights are zero the floor applies and each share is 0.
    sum = std::max(sum, kMinimumWeightSum);
    std::vector<float> shares;
    for (const SCandidate& candidate : candidates)
        shares.push_back(amount * candidate.weight / sum);
    for (size_t i = 0; i < candidates.size(); ++i)
        ServerHalfOf(candidates[i].unit)->GrantExperience(shares[i]);
    for (size_t i = 0; i < candidates.size(); ++i)
        candidates[i].member->stats.AddExperience(shares[i]);
    // Each linked player hears about each unit that gained, not just their own. The message
    // carries whole numbers: a share of 33.7 is sent as 33, while unit and record got the full
    // value.
    for (CPlayer* receiver : players)
        if (CPlayerServer* end = receiver->GetServerEnd())
            for (size_t i = 0; i < candidates.size(); ++i)
                end->SendUnitExperience(candidates[i].unit->GetKey(), WholeAmount(shares[i]));
}

// ---- Mercenaries ----------------------------------------------------------------------------

int32_t CWorldServer::GetMercenaryCount(int32_t playerNumber) {
    // An unknown player gives 0, but a known one with nobody standing gives -1, so callers should
    // compare against a threshold rather than test for zero.
    CPlayer* player = GetPlayer(playerNumber);
    if (!player)
        return 0;
    int32_t standing = 0;
    for (const CPartyMember& member : player->party.members)
        if (CUnit* unit = ToUnit(GetUnitById(member.unitKey)); unit && !unit->IsDead())
            ++standing;
    // One is taken off for the hero, who is a member like the others.
    return standing - 1;
}

void CWorldServer::UpdateMercenaryValues() {
    for (CPlayer* player : CollectPlayers())
        UpdateMercenaryValues(*player, zoneName);
}

// Recomputes the named values of the ten mercenaries from three things: whether each is in the
// party, the values set by earlier briefings and how many are standing. It also runs when nothing
// has changed, so each branch writes its full result.
void CWorldServer::UpdateMercenaryValues(CPlayer& player, const std::string& zone) {
    const int32_t count = GetMercenaryCount(player.playerNumber);
    // A reference to the live table, not a snapshot, so values are read before the branch that
    // overwrites them.
    const CNamedValues& values = player.party.values;
    for (int32_t h = 1; h <= kMercenaryCount; ++h) {
        const std::string object = MercenaryObjectName(h);
        const std::string n8 = Format("b.%s.n8_%i", object, h);
        const std::string n1 = Format("b.%s.n1_%i", object, h);
        const std::string n2 = Format("b.%s.n2_%i", object, h);
        const std::string n3 = Format("b.%s.n3_%i", object, h);
        const std::string n9 = Format("b.%s.n9_%i", object, h);
        const std::string n10 = Format("b.%s.n10_%i", object, h);
        const std::string n11 = Format("b.%s.n11_%i", object, h);
        const std::string hired = Format("amerc_%i", h);
        const bool home = EqualsNoCase(zone, MercenaryHomeZone(h));
        // Membership is tested by the id made from the object name, the same name that
        // ApplyMercenaryBriefing passes to AddMember.
        const bool inParty = player.party.FindMember(NameToId(object)) != nullptr;
        const auto set = [&](std::initializer_list<const std::string*> names, float value) {
            for (const std::string* name : names)
                SetPartyValue(player, *name, value);
        };

        set({&n11}, 0.0f);
        // Read first, as it decides for members and non-members alike whether the values are
        // simply cleared.
        const float v10 = values.Get(n10);
        if (inParty) {
            // Members get the n2 value only in the mercenary's home zone.
            if (v10 != 0.0f) {
                set({&n8, &n1, &n2, &n3, &n9}, 0.0f);
            } else {
                set({&n8, &n1, &n3, &n9}, 0.0f);
                set({&n2}, home ? 1.0f : 0.0f);
            }
            continue;
        }
        // Not in the party and n10 set: everything is cleared, the hire mark included, so the next
        // update finds this mercenary unhired.
        if (v10 != 0.0f) {
            set({&n8, &n1, &n2, &n3, &n9, &n10}, 0.0f);
            set({&hired}, 0.0f);
            continue;
        }
        // Zero means no hire mark, 1 leads to the n1 value, and any other value, such as
        // kMercenaryHired, leads to n3.
        const float a = values.Get(hired);
        const bool offered = values.Get(n8) == 1.0f;
        // Checked from the strongest case down. An n8 of 1 is left standing and the others are
        // cleared; next, a count above 1, meaning three or more living members, raises n9. With a
        // hire mark of 2 and a count of 1, n3 becomes 1. Without mark or offer only n11 is raised.
        if (a != 0.0f && offered) {
            set({&n1, &n2, &n3, &n9, &n10}, 0.0f);
        } else if (a != 0.0f && count > 1) {
            set({&n1, &n3, &n8, &n2}, 0.0f);
            set({&n9}, 1.0f);
        } else if (a == 1.0f) {
            set({&n1}, 1.0f);
            set({&n3}, 0.0f);
            set({&n8, &n2, &n9}, 0.0f);
        } else if (a != 0.0f) {
            set({&n1}, 0.0f);
            set({&n3}, 1.0f);
            set({&n8, &n2, &n9}, 0.0f);
        } else if (!offered) {
            set({&n11}, 1.0f);
        }
    }
}

// Compares the finished briefing's name with those each mercenary can have, ignoring case:
// "b.merc3.n1_3" hires the third. Names that fit none change nothing before the values are
// recomputed.
void CWorldServer::ApplyMercenaryBriefing(CPlayer* player, const std::string& briefing) {
    if (!player)
        return;
    CParty& party = player->party;
    for (int32_t h = 1; h <= kMercenaryCount; ++h) {
        const std::string object = MercenaryObjectName(h);
        // One id stands for both the party member and the unit in the zone.
        const int32_t mercenaryKey = NameToId(object);
        const std::string n8 = Format("b.%s.n8_%i", object, h);
        if (EqualsNoCase(briefing, n8)) {
            SetPartyValue(*player, n8, 0.0f);
        } else if (EqualsNoCase(briefing, Format("b.%s.n10_%i", object, h))) {
            // Here both the member and the unit go; the n2 case below removes just the member and
            // leaves the unit standing.
            party.RemoveMember(mercenaryKey);
            DeleteObject(mercenaryKey);
        } else if (EqualsNoCase(briefing, Format("b.%s.n2_%i", object, h))) {
            party.RemoveMember(mercenaryKey);
        } else if (EqualsNoCase(briefing, Format("b.%s.n1_%i", object, h)) ||
                   EqualsNoCase(briefing, Format("b.%s.n3_%i", object, h))) {
            // Set before the values are recomputed below, which read this mark.
            SetPartyValue(*player, Format("amerc_%i", h), kMercenaryHired);
            // The unit standing in the zone supplies the prototype, so the new member matches the
            // mercenary the player talked to.
            const CUnit* unit = ToUnit(GetUnitById(mercenaryKey));
            const SUnitPrototype* prototype = unit ? unit->GetPrototype() : nullptr;
            party.AddMember(object, prototype ? prototype->name : kDefaultMercenaryPrototype, {});
        }
    }
    // Runs for all players, after the party has changed, so membership and count are up to date.
    UpdateMercenaryValues();
}

// ---- Briefing results -----------------------------------------------------------------------

void CWorldServer::OnBriefingComplete(int32_t playerNumber, const std::string& briefing) {
    // "b.merc3.n1_3" splits into three pieces, and the last one, "n1_3", is the key for the quest
    // database. A name with any other number of pieces finds no record.
    std::vector<std::string> pieces;
    SplitString(briefing, pieces, '.');
    // A network game only passes the last piece on; no reward, mercenary change or script follows
    // here.
    if (IsNetworkParty()) {
        if (pieces.size() == 3)
            SendQuestAction(pieces[2]);
        return;
    }
    // A copy: the record's lists are walked while the world gives and takes.
    const CBriefingRecord* found = pieces.size() == 3 ? GetQuestDatabase().FindBriefing(pieces[2]) : nullptr;
    const std::optional<CBriefingRecord> record = found ? std::optional(*found) : std::nullopt;

    if (CPlayer* player = GetPlayer(playerNumber)) {
        // Comes before the rewards and does not need a record, since mercenary briefings are
        // recognised by name alone.
        ApplyMercenaryBriefing(player, briefing);
        if (record) {
            if (record->experience != 0.0f)
                GiveExperience(player, record->experience);
            AddMoney(player->party, WholeAmount(record->money));
            CItemManager* items = GetItemManager();
            std::vector<CBaseObject*> given;
            for (const std::string& text : record->giveItems)
                if (CItem* item = items && IsKnownItemText(text) ? items->CreateItemFromText(text) : nullptr) {
                    // The hold that travels with the item into GiveItems.
                    ++item->refCount;
                    given.push_back(item);
                }
            if (!given.empty())
                player->GiveItems(given);
            for (const std::string& text : record->removeItems) {
                // The item is made only to learn its quest value and is thrown away again at the
                // end of the turn; the player's own item is found by that value.
                CItem* item = items && IsKnownItemText(text) ? items->CreateItemFromText(text) : nullptr;
                if (const auto* quest = dynamic_cast<const CItemQuest*>(item))
                    player->RemoveQuestItem(quest->questValue);
                DiscardUnheld(item);
            }
            CPlayerServer* end = player->GetServerEnd();
            // Raises to 1 where SetPartyValue would overwrite. In the party's own table a quest
            // already at 2 stays finished instead of falling back to 1.
            const auto raise = [&](const std::string& name) {
                if (end)
                    end->RaiseNamedValue(name, 1.0f);
                else if (player->party.values.Get(name) < 1.0f)
                    player->party.values.Set(name, 1.0f);
            };
            for (const std::string& name : record->giveQuests)
                raise(name);
            // After the raising above, so a quest listed as both given and completed ends at 2.
            for (const std::string& name : record->completeQuests)
                SetPartyValue(*player, name, 2.0f);
            for (const std::string& name : record->availableZones)
                raise(name);
            for (const std::string& name : record->completeZones)
                SetPartyValue(*player, name, 2.0f);
        }
    }

    // Built even when the player or the record was not found, as the script needs only the number
    // and the name. A refused name comes back as an empty line and nothing is loaded.
    const std::string line = BriefingScriptText(playerNumber, briefing);
    if (line.empty())
        Log(ELogChannel::Console) << "Briefing name refused for the zone script" << std::endl;
    else if (zoneScript.Load(line) == 0)
        Log(ELogChannel::Console) << "Briefing script not compiled: " << zoneScript.GetError().message << std::endl;
    // In a briefing zone the script runs at once for the same number of segments as on deployment;
    // in other zones it is only loaded here.
    if (zoneKind == ZoneKindBrief)
        for (int i = 0; i < kZoneScriptKickTicks; ++i)
            zoneScript.Segment();
}
