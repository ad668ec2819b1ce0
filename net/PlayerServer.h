#pragma once

// CPlayerServer: the server world's end of one player's link. It reads the
// requests of its client (the login and the hero upload here; the orders with
// the server link's handlers) and writes the records its client must learn,
// sent squeezed once per server tick.
//
// Until the server link's record writers exist, the unit events, route
// previews and hero deaths that units report are kept in lists, and what the
// player knows and has selected is answered from sets.

#include "core/Math.h"
#include "net/PlayerSpecific.h"

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

    void OnObjectMapsCleared() override {}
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
    bool KnowsObject(int32_t objectKey) const { return knownObjects.count(objectKey) != 0; }
    bool IsSelected(int32_t objectKey) const { return selection.count(objectKey) != 0; }

    // The party's alert value: 0 when the party is quiet.
    int32_t partyAlert = 0;
    std::set<int32_t> selection;
    std::set<int32_t> knownObjects;
    std::vector<SUnitEvent> unitEvents;
    std::vector<SRoutePreview> previews;
    std::vector<int32_t> heroDeaths;

    // The player's view centre: x and y from its client, all three when the server moves the view.
    CVector3 viewPoint{};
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
