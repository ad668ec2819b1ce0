#pragma once

// CPlayerServer: the server world's end of one player's link. It reads the
// requests of its client (the login and the hero upload here; the orders with
// the server link's handlers) and writes the records its client must learn,
// sent squeezed once per server tick.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "server/PlayerSpecific.h"
#include "script/ScriptValues.h"
#include "server/UnitSnapshot.h"
#include "server/VisibleSets.h"
#include "server/WorldServer.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CEffect;
class CMapObject;
class CMoveOrder;
class CStream;
class CValueRamps;

class CPlayerServer : public CPlayerSpecific {
public:
    // Link states of the server end.
    static constexpr int32_t kStateLoggedOut = 0;
    static constexpr int32_t kStateInZone = 1;
    static constexpr int32_t kStateOutOfZone = 2;
    static constexpr int32_t kStateClosed = 3;
    static constexpr int32_t kStateLoadingZone = 4;

    CPlayerServer();

    // Link state 0, streams and compressors reset, the handler table built.
    int Create() override;
    // The same resets without rebuilding the table.
    void Destroy() override;
    void Reset() override { Destroy(); }
    const char* GetClassName() const override { return "CPlayerServer"; }
    EClassId GetClassId() const override { return EClassId::PlayerServer; }

    // Withdraws a deployed party, closes the link (link state 3, record 1)
    // and sends at once.
    void Leave() override;
    // Reads every whole packet waiting on the link and handles its records;
    // 0 when the link must be dropped (closed, gone, or a packet that cannot
    // be parsed, which is logged with both record ids).
    int Receive() override;
    // Squeezes the records written since the last send onto the link; false
    // without a link or when the link refused the packet.
    bool Send();

    // Record 128: the player's party as a blob; draws a new resend countdown.
    void SendParty();
    // In the zone with the party deployed: rebuilds the party from the units
    // standing in the zone, sends it and empties the party's own stock (the
    // per-player update calls it when the countdown ran out).
    void ResendParty();
    // Record 18: a byte that carries nothing, then the value.
    void SendPlayerValue(int32_t value);
    // Record 19: the text as an interface command.
    void SendInterfaceCommand(std::string_view text);
    // The text a client of another protocol version is refused with (record
    // 17): the message base's, at most kRefusalTextSize - 1 characters, empty
    // when the base has none.
    static std::string RefusalText(const CFileRegistry& messages);
    static constexpr const char* kRefusalSection = "SrvErrMsg";
    static constexpr const char* kRefusalKey = "WrongClientVersion";
    static constexpr int32_t kRefusalTextSize = 256;

    // ---- View ----
    // What the player is shown and may be shown. The visible sets are what
    // its client has in view now (sorted by key, one reference on each
    // member); the revealed group is what a spell showed the player for this
    // tick; the known group is everything the player's units perceive,
    // rebuilt every tick.
    static constexpr int32_t kAlarmQuiet = 0;
    static constexpr int32_t kAlarmHurt = 1;
    static constexpr int32_t kAlarmDanger = 2;

    ~CPlayerServer() override;
    // The four sets and groups emptied, each member let go.
    void OnObjectMapsCleared() override;
    // Whether the known group holds the object with that key.
    bool KnowsObject(int32_t objectKey) const;
    // Whether the client has the object with that key in view.
    bool SeesObject(int32_t objectKey) const;
    // Rebuilds the known group from the revealed group and the player's units
    // (themselves and what they see); a borrowed view lasts one tick.
    void UpdateKnownObjects();
    // 0 quiet, 1 a unit of the player is badly hurt, 2 a unit in the known
    // group fights or is hunted by an enemy of the player.
    int32_t ComputeAlarmLevel();

    // Records of the per-player update.
    // 64: the object's look and its whole state as it stands; the player
    // takes the object among its shown objects.
    void SendObjectEnters(CMapObject& object);
    // 65: what changed since the object was last sent.
    void SendObjectUpdate(CMapObject& object);
    // 66: the object leaves the player's view. Nothing is written when the
    // player was never shown the object (the key and the address must both
    // match); either way it leaves the known and revealed groups. `object`
    // is only compared, never followed, unless it is found.
    void SendObjectLeaves(int32_t objectKey, const CBaseObject* object);
    // 80: the effect's key and class id, then its state against a freshly
    // made effect (encoded first when it changed); the player takes the
    // effect among its shown effects.
    void SendEffectEnters(CEffect& effect);
    // 81: the effect's change against the state last encoded.
    void SendEffectUpdate(CEffect& effect);
    // 82: the same for an effect.
    void SendEffectLeaves(int32_t effectKey, const CBaseObject* effect);
    // 96: pause, borrowed-view key, the known group's keys, the alarm level
    // and the keys of the corpses the hero may loot.
    void SendPlayerStatus();
    // 2: the zone data as a sub-stream; clears the join bit. False when the
    // data is too large to be read back.
    bool SendZoneData(CMemoryStream& data);
    // 4: the view point (stored as the player's), the view angle, the zone kind.
    bool SendViewPoint(const CVector3& point, float angle, int32_t zoneKind);
    // 112, 113, 114, 115, 7: world state; each clears its notification bit.
    bool SendWeather(uint8_t weatherKind, uint16_t intensity);
    bool SendClock(float timeOfDay, float dayLength);
    bool SendSunLight(const CVector3& direction, float level);
    bool SendValueRamps(const CValueRamps& ramps);
    bool SendPlayerMode();

    // The player's view centre: x and y from its client, all three when the server moves the view.
    CVector3 viewPoint{};
    // A unit through whose perception alone the player sees this tick; -1 none.
    int32_t borrowedViewKey = -1;
    CAlignedArray<SVisibleEntry> visibleObjects;
    CAlignedArray<SVisibleEntry> visibleEffects;
    CObjectGroup revealedGroup;
    CObjectGroup knownGroup;
    // Last computed by ComputeAlarmLevel (kAlarm values).
    int32_t alarmLevel = kAlarmQuiet;
    // ---- End of view ----
    // Ticks until the party is sent again in a network game.
    int32_t partyResendCountdown = 0;

    // ---- Requests ----
    // Sends the player to another zone: withdraws the party, stores it, writes
    // record 8 and closes the link (the client connects again there). Only in
    // the zone; a dead hero in a game or brief zone dies first, and outside a
    // network game the change stops there.
    void ChangeZone(const std::string& zoneName, int32_t entrance);
    // Record 9 and the hero's last event; in a network game the hero also
    // pays money and experience, drops what it received and stands up again
    // under a new key.
    void OnHeroDied() override;
    // Records 5 and 6: the given items with their spells, then money, flag and keys.
    void OnItemsGiven(std::span<CBaseObject* const> items, uint8_t flag) override;
    void OnReceivedItemsCleared() override;
    void OnReceivedItemRemoved(CBaseObject* item) override;
    // What a spell revealed counts for one tick.
    void OnChangedItemsPruned() override;
    void OnItemChanged(CBaseObject* item) override;

    // The record writers: each appends to the outgoing stream, sent with the next Send.
    // Record 11, for units the player knows.
    void SendUnitEvent(int32_t unitKey, int32_t code);
    void SendZoneMusic(std::string_view name);
    // Record 14 (nothing without a unit): the effect's numbers, then, except
    // for kind 3, the movement order coded whole against an empty baseline.
    void SendEffectRecord(const CBaseObject* unit, const CMoveOrder* order, std::pair<int32_t, int32_t> parameters,
                          int32_t effectKind, int32_t variant, int32_t trailParameter);
    // Record 15; the eye becomes the view point.
    void SendCameraPlacement(const CVector3& eye, const CVector3& target, uint8_t fixed);
    void SendUnitRefresh(const CBaseObject* object);
    void SendWeaponRemoved(int32_t unitKey, int32_t weaponIndex);
    void SendExperience(float amount);
    void SendUnitExperience(int32_t unitKey, int32_t amount);
    void SendSettlementEvent(uint8_t code, int32_t unitKey);
    // Record 131: the party without its named values (after a withdrawal).
    void SendPartyQuiet();
    // Named values of the player's party, each change told to the client (129, 130).
    void SetNamedValue(std::string_view name, float value);
    // Only a value above the stored one is stored and told.
    void RaiseNamedValue(std::string_view name, float value);
    void EraseNamedValue(std::string_view name);
    // The units the fallen hero knew of, and the fallen hero itself, join
    // what its successor knows of.
    static void PassOnKnownUnits(CBaseObject* oldHero, CBaseObject* newHero);
    // Copies the records written so far (not yet sent) onto the end of `target`.
    void CopyOutgoing(CStream& target) const;

    // The party stands in the zone.
    uint8_t deployed = 0;
    // The unit looks of the zone's join packet, as this player's client
    // composed their textures: an entering unit names the ones of its look.
    CUnitSnapshot joinSnapshot;
    // Where the party's units stood when it left the zone (a return puts them back).
    std::vector<CWorldServer::SSavedPlacement> objectList;
    // The view point's height after a hero died in a network game: the
    // redeploy that follows does not move the client's camera.
    static constexpr float kHeroDiedViewHeight = -1313.0f;
    // The event code of a hero that fell.
    static constexpr int32_t kHeroFellEvent = 255;
    // Hero keys at or below this move up a million when the hero stands up again.
    static constexpr int32_t kHeroKeyStepLimit = 1000999999;
    static constexpr int32_t kHeroKeyStep = 1000000;
    // The key a fallen hero stands up under: a million on while the old key
    // allows it, then the first key from there that `taken` does not hold.
    template <class FTaken> static int32_t NextHeroKey(int32_t oldKey, FTaken taken) {
        int32_t key = oldKey <= kHeroKeyStepLimit ? oldKey + kHeroKeyStep : oldKey;
        while (taken(key))
            ++key;
        return key;
    }

private:
    static constexpr int32_t kResendBase = 900;
    static constexpr uint32_t kResendSpread = 901;
    void DrawResendCountdown();
    static bool HandleLogin(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleLeaveGame(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePause(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleMove(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleMoveSecond(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleAttack(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleCastAtPoint(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleCastAtObject(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleWeaponChoice(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleBehaviour(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleObjectAction(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleRefused(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleIgnored(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleFollow(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleUnitSetting(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleViewCentre(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleMoveOrder(CPlayerSpecific& end, CMemoryStream& in, bool formation);
    static bool HandleHeroUpload(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleRecordingStarted(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleUseZoneExit(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleLeaveZone(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleReturnToZone(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleGoToZone(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleBriefingComplete(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleZoneLoaded(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePartyUpload(CPlayerSpecific& end, CMemoryStream& in);
    // Takes the party out of the zone when it stands there.
    void WithdrawDeployedParty();
    // The party's named values written with their record.
    void WriteNamedValue(std::string_view name, float value);
};
