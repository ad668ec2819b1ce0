#pragma once

// CParty: everything a player carries from zone to zone: the member records
// (heroes and mercenaries), the shared item stock with its counts, the money,
// the named values of the campaign ("gtime", "z." + zone, quest values), the
// zone the party is in or goes to and the entrance it arrives at.
//
// A party lives outside every world: it owns its own item manager, spell
// manager and both constructors, so its items never belong to a zone, and it
// answers the container queries of a world for them (its managers find their
// constructors and each other through the party). A party is never shared:
// it is copied by writing it into a memory stream and reading that back
// (Assign), so two parties never hold the same item. Every item pointer in
// the stock and in the member lists holds one reference.
//
// The managers are made by Create (directly, or by the first Read, AddItem or
// AddMember; a party written before that writes empty lists); Clear empties the party and keeps them; Destroy and the
// destructor tear them down. Main thread only.
//
// Party record (little-endian; a string is its bytes and a zero byte):
//   zone name (string); entrance i32;
//   the item manager's instance list, then the spell manager's;
//   the item manager's state records, then the spell manager's;
//   n i32, then n item keys i32 (-1 for an empty entry);
//   m i32, then m member records (server/PartyMember.h);
//   with the values flag: the named values (core/NamedValues.h);
//   money XOR mask i32, mask u32 (data version 108 on; before it the money
//   alone, plain).

#include "core/BaseObject.h"
#include "core/NamedValues.h"
#include "server/PartyMember.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CItem;
class CItemConstructor;
class CItemManager;
class CSpellConstructor;
class CSpellManager;
class CStream;
class CTaggedArchive;

class CParty : public CManagerContainer {
public:
    // First data version whose money is masked.
    static constexpr int32_t kMoneyMaskVersion = 108;

    // Limits of what a client may upload (CheckUpload). They lie well above
    // anything the game makes and keep a hostile record from growing the
    // server's memory or the packets it sends to every other player.
    static constexpr size_t kMaxUploadMembers = 32;
    static constexpr size_t kMaxUploadItems = 1024;
    static constexpr int32_t kMaxUploadStack = 1000000;
    static constexpr size_t kMaxUploadText = 255;
    static constexpr size_t kMaxUploadValues = 4096;
    static constexpr size_t kMaxWeapons = 4;
    static constexpr size_t kMaxQuickItems = 4;
    static constexpr size_t kMaxArmor = 7;
    static constexpr size_t kMaxSpellItems = 8;

    CParty();
    // As a plain party, then a copy of the source (Assign).
    CParty(const CParty& source);
    CParty& operator=(const CParty& source);
    ~CParty() override;

    // Makes the own managers and constructors and empties the party; answers 1.
    int Create() override;
    // Empties members and stock and deletes the managers and constructors.
    void Destroy() override;
    void DropLinks() override {}
    int Segment() override { return 0; }
    // The object slots do nothing: the record has flags, see Read/Write below.
    bool Read(CStream& /*stream*/) override { return true; }
    void Write(CStream& /*stream*/) override {}
    const char* GetClassName() const override { return "CParty"; }
    EClassId GetClassId() const override { return EClassId::Party; }

    // The container queries: a party has no world, only its own item and spell managers.
    CWorld* GetWorld() override { return nullptr; }
    CItemConstructor* GetItemConstructor() const { return itemConstructor.get(); }
    CSpellConstructor* GetSpellConstructor() const { return spellConstructor.get(); }
    CItemManager* GetItemManager() const { return itemManager.get(); }
    CSpellManager* GetSpellManager() const { return spellManager.get(); }
    // A copy of the item (of any container) made in this party, unheld; null
    // when the party's item manager cannot make one.
    CItem* CreateObjectFromPackedId(CItem* item);

    // Gives back every stock and member item, empties the members and the
    // managers; with `values` the named values go too. The zone name becomes
    // "", entrance and money 0. With `keepSpellManagerDown` the spell manager
    // stays torn down (the party is about to be destroyed).
    void Clear(bool values, bool keepSpellManagerDown);

    void Write(CStream& stream, bool values) const;
    // Replaces the content with the record. False (the party left empty, the
    // reason in GetReadError) when the record is cut short, a manager refuses
    // its part, or a count promises more than the stream holds.
    bool Read(CStream& stream, bool values);
    const std::string& GetReadError() const { return readError; }

    // Makes this party a copy of the source through a memory stream.
    void Assign(const CParty& source);
    // The party as field 1 of a tagged record, written and read with values.
    void Exchange(CTaggedArchive& archive);

    // What a client uploaded, checked before the server takes it: "" when
    // acceptable, else why not. A hero upload must hold exactly one member.
    std::string CheckUpload(bool heroUpload) const;

    // Stores a copy of the item with the item's count (useCount) or 1. With
    // `merge` an equal stored item takes the count instead. Answers the
    // stored item, or null for a null item or when no copy can be made.
    CItem* AddItem(CItem* item, bool useCount, bool merge);
    // Lowers the stored item's count by one and answers it; an item of count
    // 1 (or any with `force`) is taken out and null answered, as for an item
    // that is not stored.
    CItem* RemoveItem(CItem* item, bool force);
    void RemoveQuestItems();
    void RemoveAllItems();

    // Appends a member of the prototype and fills it from the units database;
    // an unknown prototype ends the program. The pointer is good until the
    // member array changes.
    CPartyMember* AddMember(const std::string& objectName, const std::string& prototypeName, const std::string& name);
    CPartyMember* FindMember(int32_t unitKey);
    // 1 when a member of the key was removed, else 0.
    int RemoveMember(int32_t unitKey);
    // Figure name, characteristics, factors and starting equipment of the
    // member's prototype; answers 1. An unknown prototype ends the program.
    int FillMemberFromDatabase(CPartyMember& member);
    // Gives a new network hero its prototype's starting kit: the member's
    // spell items and weapons make way for the kit's spells, quick items and
    // weapons, and the kit's money and experience are added. Answers 0 (the
    // spell items and weapons already gone) when the prototype has no kit.
    int ApplyStartingKit(CPartyMember& member);

    // On a login to a single-play server: the game zones reached by the exits
    // of the party's zone, when that is an edge zone, become open ("z." +
    // zone name 1) unless already marked.
    void EnableNeighbourZones();
    // The same with the linked game zones given.
    void EnableNeighbourZones(std::span<const std::string> linkedGameZones);

    std::vector<CPartyMember> members;
    std::vector<CItem*> items;
    int32_t money = 0;
    CNamedValues values;
    std::string zoneName;
    int32_t entrance = 0;

private:
    // Gives back every stock item and empties the stock.
    void ReleaseStock();
    // Empties the party after a refused record and says why.
    bool FailRead(CStream& stream, bool values, std::string reason);

    std::unique_ptr<CItemManager> itemManager;
    std::unique_ptr<CItemConstructor> itemConstructor;
    std::unique_ptr<CSpellManager> spellManager;
    std::unique_ptr<CSpellConstructor> spellConstructor;
    std::string readError;
};

// The game zones that the exits of an edge zone lead to, as the zone list
// (GetMapList) gives them; empty for any other zone or one not in the list.
std::vector<std::string> GetNeighbourGameZones(const std::string& zoneName);
