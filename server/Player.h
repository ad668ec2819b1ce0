#pragma once

// CPlayer: one participant of a game inside one world. The server world holds
// one per connected client (its companion a CPlayerServer), the client world
// the local player (its companion a CPlayerClient). A player holds its link
// and the companion that turns its events into records, the units it owns,
// the objects and effects it has been shown, the items handed to it that it
// has not taken yet, the keys of its items whose value is changing, its mode
// and a few flags.
//
// The player manager owns it. Every map and list holds one counted reference
// per entry; a unit points back at its player uncounted and leaves the unit
// map through CUnit::SetPlayer.

#include "core/BaseObject.h"
#include "net/RefCounted.h"
#include "server/Party.h"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <vector>

class CLink;
class CPlayerClient;
class CPlayerServer;
class CPlayerSpecific;
class CUnit;

class CPlayer : public CBaseObject {
public:
    // Bits of world state still to be sent to the player.
    static constexpr int32_t kNotifyJoin = 0x01;
    static constexpr int32_t kNotifyWeather = 0x02;
    static constexpr int32_t kNotifyClock = 0x04;
    static constexpr int32_t kNotifySunLight = 0x08;
    static constexpr int32_t kNotifyZoneKind = 0x10;
    static constexpr int32_t kNotifyValueRamps = 0x20;
    static constexpr int32_t kNotifyAll = -1;

    CPlayer();
    ~CPlayer() override;

    // Both restart the player: no units, items, link or companion, number -1.
    int Create() override;
    void Destroy() override { Restart(); }
    const char* GetClassName() const override { return "CPlayer"; }
    EClassId GetClassId() const override { return EClassId::Player; }

    // Forgets everything the player was shown and every unit.
    void Reset();
    // Forgets the shown objects and effects so that they are sent again, and
    // marks every world state as due.
    void ResendAll();

    // ---- Link and companion ----
    // Replaces the link (the old one is told to leave and disconnected; the
    // player forgets what it was shown); the companion restarts its end.
    void SetLink(CLink* newLink);
    // Tells the companion, forgets what was shown, disconnects the link.
    void Disconnect();
    CLink* GetLink() const { return link.Get(); }
    // Holds the companion (null lets go of the old one).
    void SetCompanion(CPlayerSpecific* newCompanion);
    CPlayerSpecific* GetCompanion() const { return companion; }
    // The companion as the server or client end; null when it is the other.
    CPlayerServer* GetServerEnd() const;
    CPlayerClient* GetClientEnd() const;
    void SetPlayerNumber(int32_t number) { playerNumber = number; }

    // ---- Units ----
    // Enters the unit once, holding a reference; the companion is told.
    void AddUnit(CBaseObject* unit);
    // Erases the unit and gives its reference back; the companion is told.
    void RemoveUnit(CBaseObject* unit);
    bool HasUnit(const CBaseObject* unit) const { return unit && units.count(unit->GetKey()) != 0; }
    // The units by key (the first is the one with the smallest key).
    const std::map<int32_t, CBaseObject*>& GetUnits() const { return units; }
    int32_t GetHighestUnitKey() const { return highestUnitKey; }
    // Every tamed unit (its server half's tame step is not 0) leaves the player.
    void ReleaseTamedUnits();
    // Whether the unit is the player's hero (the first member of its party).
    bool IsHero(const CBaseObject* unit) const {
        return unit && !party.members.empty() && unit->GetKey() == party.members.front().unitKey;
    }
    // The player's party becomes a copy of the given one; no item stays marked changed.
    void SetParty(const CParty& source);

    // ---- Received items ----
    // Tells the companion, then takes over the listed items' references.
    void GiveItems(std::vector<CBaseObject*>& items, uint8_t flag = 0);
    // Tells the companion, then lets go of every received item.
    void ClearReceivedItems();
    // A received quest item with that quest id, or one in a unit's backpack.
    bool HasQuestItem(int32_t questId) const;
    // The first received quest item with that id leaves (the companion is
    // told first); false when there is none.
    bool RemoveQuestItem(int32_t questId);
    // The same for the first received item of any kind with that key.
    bool RemoveReceivedItem(int32_t itemKey);
    const std::vector<CBaseObject*>& GetReceivedItems() const { return receivedItems; }

    // ---- Items whose value is changing ----
    // Lists the item's key once; the companion is told every time.
    void MarkItemChanged(CBaseObject* item);
    // Steps each listed item toward its value and drops those that arrived or
    // are gone; then the companion prunes its per-tick view.
    void UpdateChangedItems();
    const std::vector<int32_t>& GetChangedItems() const { return changedItems; }

    // ---- Shown objects and effects ----
    // The objects (effects) this player has been shown, each held once.
    void AddShownObject(CBaseObject* object) { shownObjects.Add(object); }
    bool RemoveShownObject(int32_t objectKey) { return shownObjects.Remove(objectKey); }
    CBaseObject* FindShownObject(int32_t objectKey) const { return shownObjects.Find(objectKey); }
    void AddShownEffect(CBaseObject* effect) { shownEffects.Add(effect); }
    bool RemoveShownEffect(int32_t effectKey) { return shownEffects.Remove(effectKey); }
    CBaseObject* FindShownEffect(int32_t effectKey) const { return shownEffects.Find(effectKey); }
    const std::map<int32_t, CBaseObject*>& GetShownObjects() const { return shownObjects.entries; }
    const std::map<int32_t, CBaseObject*>& GetShownEffects() const { return shownEffects.entries; }
    // The largest key ever shown; a reset keeps it.
    int32_t GetHighestShownObjectKey() const { return shownObjects.highestKey; }
    int32_t GetHighestShownEffectKey() const { return shownEffects.highestKey; }

    // A weapon of one of its units broke and left the slot: its client is told.
    void ReportBrokenWeapon(int32_t unitKey, int32_t slot);

    // The bit of the relation masks, 0..31; -1 until the manager or the world sets it.
    int32_t playerNumber = -1;
    // 1 for the player whose units lift blockers out of their paths.
    int32_t kind = 0;
    // Script "GodMode": not 0 ignores hits on the units; above 0 running is
    // free; above 1 the units strike with the default record.
    int32_t godMode = 0;
    // Not 0: the link logs each sent packet's size (console "net").
    int32_t trafficLog = 0;
    // The key of the player's stored party in the campaign profile; 0 none.
    int32_t partyKey = 0;
    // The screen the server has the player in, and the one before.
    int32_t mode = 0;
    int32_t previousMode = 0;
    // Server tick at which "gtime" was last brought forward; -1 never.
    int32_t lastGameTimeTick = -1;
    // World state still to be sent (kNotify bits).
    int32_t notificationFlags = 0;
    // Set for a player a link brought in: the tick serves it and drops it
    // with its link. The sides the world sets up itself have no link to lose.
    bool servedByLink = false;
    // What the player carries from zone to zone; its items live in the party's own managers.
    CParty party;
    // Keys of the trap items its units laid (the trap objects come with the item code).
    std::vector<int32_t> placedTraps;

private:
    // Objects by key, each held once, with the largest key ever entered.
    struct SKeyedHolds {
        void Add(CBaseObject* object);
        bool Remove(int32_t objectKey);
        CBaseObject* Find(int32_t objectKey) const;
        // Every object let go; the highest key stays.
        void ReleaseAll();
        std::map<int32_t, CBaseObject*> entries;
        int32_t highestKey = 0;
    };

    // The restart of Create, Destroy and the constructor.
    void Restart();
    // Lets go of every received item, first to last, without telling the companion.
    void ReleaseReceivedItems();
    // The first received item that matches leaves (the companion told first).
    bool RemoveFirstReceived(const std::function<bool(const CBaseObject*)>& matches);

    CRefPtr<CLink> link;
    CPlayerSpecific* companion = nullptr;
    SKeyedHolds shownObjects;
    std::map<int32_t, CBaseObject*> units;
    int32_t highestUnitKey = 0;
    SKeyedHolds shownEffects;
    std::vector<CBaseObject*> receivedItems;
    std::vector<int32_t> changedItems;
};
