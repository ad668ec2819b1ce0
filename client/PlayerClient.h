#pragma once

// CPlayerClient: the client world's end of the local player's link. Every
// client tick it runs the login (the hero upload when a new party must go
// first, then the login record) and, once logged in, reports the view centre;
// each receive handles one packet of the server's records.

#include "core/Math.h"
#include "server/PlayerSpecific.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CUnit;

class CPlayerClient : public CPlayerSpecific {
public:
    // Link states of the client end.
    static constexpr int32_t kStateLoggedOut = 0;
    static constexpr int32_t kStateLoginSent = 1;
    static constexpr int32_t kStateLoggedIn = 2;
    static constexpr int32_t kStateOutOfZone = 3;

    CPlayerClient();

    // Link state 0, streams, compressors and the send-party flag reset; the
    // handler table built.
    int Create() override;
    // The same resets without rebuilding the table.
    void Destroy() override;
    void Reset() override { Destroy(); }
    // The login by link state; once logged in, request 64 with the view centre.
    int Segment() override;
    const char* GetClassName() const override { return "CPlayerClient"; }
    EClassId GetClassId() const override { return EClassId::PlayerClient; }

    void OnObjectMapsCleared() override {}
    void Leave() override {}
    // Tells the top screen that the unit joined or left the player.
    void OnUnitChanged(CUnit* unit) override;
    // Handles one waiting packet: 1 when there was none or it was handled,
    // 0 when the link is missing or the packet cannot be parsed (logged with
    // both record ids).
    // After every handled packet the session learns the key of the player's
    // hero (through the client world's session hooks): the unit of the party's
    // only member once the player holds it in this world, else -1.
    int Receive() override;
    // That key as it stands now.
    int32_t GetHeroUnitKey();
    // Squeezes the records written since the last send onto the link: 1 at
    // once without a link (the records wait), 0 on a broken link (the records
    // are dropped).
    int Send();

    // Set whenever the game session handled a request: the hero goes up with the next login.
    void SetSendParty(bool send) { sendParty = send ? 1 : 0; }
    bool GetSendParty() const { return sendParty != 0; }
    // The incoming records of the packet being handled.
    CPacketStream& GetIncoming() { return incoming; }
    // Appends the stream's bytes to the packet being handled, keeping the read
    // position: records carried inside other data are handled next.
    void AppendIncoming(const CMemoryStream& stream);
    // Request 2, then the link records what it receives into the file.
    void StartRecording(std::string_view path);
    void StopRecording();

    // ---- Requests (appended to the outgoing records, sent with the next Send) ----
    // Units that are null go as key -1.
    void SendMoveOrder(std::span<CUnit* const> units, const CVector3& target, int32_t mode);
    void SendMoveOrder2(std::span<CUnit* const> units, const CVector3& target, int32_t mode);
    void SendTargetOrder(std::span<CUnit* const> units, int32_t targetKey, int32_t flag, int32_t parameter);
    void SendCastAtPoint(int32_t spell, CUnit* unit, const CVector3& point, uint8_t flag);
    void SendCastAtObject(int32_t spell, CUnit* unit, int32_t targetKey, uint8_t flag);
    // The quick-item forms: the slot goes with the top bit set, and a scroll
    // in the slot is used up by one at once.
    void SendQuickItemAtPoint(int32_t slot, CUnit* unit, const CVector3& point, uint8_t flag);
    void SendQuickItemAtObject(int32_t slot, CUnit* unit, int32_t targetKey, uint8_t flag);
    // The unit keeps the choice (behaviour) as well.
    void SendWeaponChoice(CUnit* unit, uint8_t choice);
    void SendBehaviour(CUnit* unit, uint8_t behaviour);
    void SendObjectAction(CUnit* unit, int32_t targetKey, int32_t action, int32_t parameter, int32_t flag);
    // Several units on one target: the action every unit can try.
    static constexpr int32_t kGroupAction = 101013;
    void SendObjectAction(std::span<CUnit* const> units, int32_t targetKey, int32_t flag);
    void SendFollow(CUnit* unit, CUnit* leader);
    // The setting is the unit's at once.
    void SendUnitSetting(CUnit* unit, uint8_t setting);
    void SendPause(bool pause);
    void SendPartyUpload();
    void SendUseZoneExit(int32_t exitNumber);
    void SendGoToZone(std::string_view zoneName, int32_t entrance);
    void SendLeaveZone(int32_t playerMode);
    void SendReturnToZone();
    void SendZoneLoaded();

    // The keys of the server's known group and of the corpses the hero may loot (record 96).
    const std::vector<int32_t>& GetListedUnits() const { return listedUnits; }
    const std::vector<int32_t>& GetLootableUnits() const { return lootableUnits; }
    // Whether the key was ever among the listed units of this process.
    static bool WasEverListed(int32_t unitKey);
    // The greeting setting (above 0: newly listed free units greet).
    static int32_t greetingSetting;
    // Effects are shown (their particles made).
    static bool showEffects;

private:
    static bool HandleLoginAccepted(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleLinkClosed(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleParty(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleZoneData(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleItemsAndSpells(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleItemsAndSpellsUpdate(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleViewPoint(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleItemsReceived(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePlayerMode(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleChangeZone(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleHeroDied(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleReceivedItemRemoved(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleUnitEvent(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleItemStates(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleZoneMusic(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleEffect(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleCameraPlacement(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePlayerValue(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleInterfaceCommand(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleItemValue(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleExperienceAll(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleWeaponRemoved(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleReceivedItemsCleared(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleExperienceOne(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleSettlementSelection(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleObjectEnters(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleObjectUpdate(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleObjectLeaves(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleUnitRefresh(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleEffectEnters(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleEffectUpdate(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleEffectLeaves(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePlayerStatus(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleWeather(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleClock(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleSunLight(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleValueRamps(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleNamedValue(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandleNamedValueErased(CPlayerSpecific& end, CMemoryStream& in);
    static bool HandlePartyQuiet(CPlayerSpecific& end, CMemoryStream& in);
    void WriteLogin();
    void WriteUnitList(std::span<CUnit* const> units);
    void WriteMoveOrder(uint8_t id, std::span<CUnit* const> units, const CVector3& target, int32_t mode);
    // Out of the zone: the party goes up with request 5 first and the link is back in the zone.
    void ReturnFirst();
    // Flying experience numbers over the unit: 1.04 ^ (intelligence - 25) x amount, rounded.
    static void ShowExperience(CUnit& unit, float amount);
    // The units of the listed-unit list lose their mark; the list is emptied.
    void UnmarkListedUnits();

    CPacketStream incoming;
    uint8_t sendParty = 0;
    std::vector<int32_t> listedUnits;
    std::vector<int32_t> lootableUnits;
};
