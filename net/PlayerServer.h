#pragma once

// CPlayerServer: the server world's end of one player's link. It reads the
// requests of its client (the login and the hero upload here; the orders with
// the server link's handlers) and writes the records its client must learn,
// sent squeezed once per server tick.
//
// Until the server link's record writers exist, the unit events, route
// previews and hero deaths that units report are kept in lists.

#include "core/AlignedArray.h"
#include "core/Math.h"
#include "net/PlayerSpecific.h"
#include "script/ScriptValues.h"
#include "server/VisibleSets.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CMapObject;
class CValueRamps;

class CPlayerServer : public CPlayerSpecific {
public:
    struct SUnitEvent {
        int32_t unitKey = -1;
        int32_t code = 0;
    };
    struct SRoutePreview {
        int32_t kind = 0;
        int32_t shortFlag = 0;
        CVector3 target;
        int32_t unitKey = -1;
        float value = 0.0f;
        std::vector<CVector3> path;
    };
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

    // Closes the link: link state 3, record 1 written and sent at once.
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
    // Rebuilds the party from the units standing in the zone and sends it
    // again (the per-player update calls it when the countdown ran out).
    void ResendParty();
    // Record 18: a byte that carries nothing, then the value.
    void SendPlayerValue(int32_t value);
    // Record 19: the text as an interface command.
    void SendInterfaceCommand(std::string_view text);

    // ---- Records units and the world report (kept until the writers exist) ----
    void SendUnitEvent(int32_t unitKey, int32_t code) { unitEvents.push_back({unitKey, code}); }
    void SendRoutePreview(const SRoutePreview& preview) { previews.push_back(preview); }
    void NotifyHeroDied(int32_t unitKey) { heroDeaths.push_back(unitKey); }
    std::vector<SUnitEvent> unitEvents;
    std::vector<SRoutePreview> previews;
    std::vector<int32_t> heroDeaths;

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
    // What a spell revealed counts for one tick.
    void OnChangedItemsPruned() override { revealedGroup.Clear(); }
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
    // The login refusal text of the server world's message base.
    static std::string RefusalText();
};
