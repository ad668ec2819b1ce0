/*
 * Builds, saves, loads, copies and checks a player's party, using the item and spell managers and
 * the two constructors it owns. Write lays the party out as one byte record and Read takes it
 * apart in exactly the same order; Assign and Exchange both rest on that pair, so a field changed
 * in one must change in the other. Stock entries travel as item keys, which is why the item
 * manager is read before them. Items made here are counted once by the list that holds them, and
 * those lists let go before the managers are emptied or destroyed. Methods that make items or read
 * a record first call Create if there is no item manager yet.
 */
#include "server/Party.h"

#include "core/AsciiCase.h"
#include "core/FatalError.h"
#include "core/IsaacRandom.h"
#include "core/TaggedArchive.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellManager.h"
#include "net/MemoryStream.h"
#include "rules/UnitDatabase.h"
#include "server/MapList.h"
#include "world/MapObjectManager.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <utility>

namespace {

// The tagged record field that carries a party.
constexpr uint8_t kPartyField = 1;
// Named value that opens a zone of the campaign map.
constexpr const char* kZoneOpenPrefix = "z.";

// The party's counted hold on a manager or constructor it made.
template <class T> void Hold(std::unique_ptr<T>& field) {
    // Assigning over a live object would delete it without its Destroy, so Create tears down an
    // existing set before it comes here. The count added is the one DestroyHeld takes off again.
    field = std::make_unique<T>();
    ++field->refCount;
}

// Drops the hold and destroys the object; the field ends null.
template <class T> void DestroyHeld(std::unique_ptr<T>& field) {
    // The field is null before the object's Destroy runs, so a getter called during teardown
    // answers null instead of a half-destroyed manager. The object itself is deleted when the
    // local goes out of scope. An already null field is accepted, which lets Destroy run twice.
    std::unique_ptr<T> held = std::move(field);
    if (!held)
        return;
    --held->refCount;
    held->Destroy();
}

// A member's list takes the item made for it (its only reference).
void HoldIn(CPartyMember::ItemList& list, CItem* item) {
    // When no item could be made the list simply stays shorter; no null entry is stored.
    if (!item)
        return;
    ++item->refCount;
    list.push_back(item);
}

// Gives back one reference per entry. The swap empties the list before the first Release, so
// nothing reached from there can find a pointer that is about to go.
void ReleaseAll(CPartyMember::ItemList& list) {
    CPartyMember::ItemList held;
    held.swap(list);
    for (CItem* item : held)
        if (item)
            item->Release();
}

// The length is one more than the text so that the closing zero goes out too; an empty text is
// therefore one byte, not none.
void WriteText(CStream& stream, const std::string& text) {
    stream.Write(text.c_str(), static_cast<int32_t>(text.size() + 1));
}

// The answer is 64 bits wide so that Read can compare it with a count multiplied by an entry size
// without overflow.
int64_t BytesLeft(const CStream& stream) {
    return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
}

// An empty manager's instance list and state records, for a party not yet created.
void WriteEmptyManager(CStream& stream) {
    stream.WriteInt32(0);
}
// Read makes real managers before it parses, so these bytes and those of WriteEmptyManager are
// handed to managers and must stay in the form that they accept for an empty one.
void WriteEmptyStates(CStream& stream) {
    stream.WriteInt32(CBaseManager::kStateListEnd);
    stream.WriteUInt8(0);
}

// Why an item of an upload cannot be taken, or "".
std::string CheckUploadedItem(const CItem& item) {
    const CItemDatabase& database = GetItemDatabase();
    const std::string what = "item " + std::to_string(item.GetKey());
    bool known = false;
    // What must resolve depends on the kind: weapons and armour need a record and a material, a
    // spell item needs its quick item entry and an actual spell, and other kinds need just a
    // record.
    switch (item.GetKind()) {
    case itemkind::kWeapon:
    case itemkind::kArmor:
        known = item.GetRecord() != nullptr && database.GetMaterial(item.GetMaterialPosition()) != nullptr;
        break;
    case itemkind::kSpellItem:
        known = database.GetQuickItem(item.GetPrototypePosition()) != nullptr && item.GetSpell() != nullptr;
        break;
    default:
        known = item.GetRecord() != nullptr;
        break;
    }
    if (!known)
        return what + ": record word " + std::to_string(item.GetRecordWord()) + " names no item of kind " +
               std::to_string(item.GetKind());
    // Both ends are included: 1 and 1000000 pass, 0 and 1000001 are refused.
    if (item.count < 1 || item.count > CParty::kMaxUploadStack)
        return what + ": count " + std::to_string(item.count) + ", expected 1 to " +
               std::to_string(CParty::kMaxUploadStack);
    return {};
}

// The length leaves out the closing zero byte, so 255 characters pass and 256 do not.
std::string CheckText(const std::string& what, const std::string& text) {
    if (text.size() > CParty::kMaxUploadText)
        return what + " is " + std::to_string(text.size()) + " bytes long, at most " +
               std::to_string(CParty::kMaxUploadText) + " allowed";
    return {};
}

} // namespace

CParty::CParty() = default;

// The base is built afresh, not copied. The new party has no managers at this point; the Read
// inside Assign creates them.
CParty::CParty(const CParty& source) : CManagerContainer() {
    Assign(source);
}

CParty& CParty::operator=(const CParty& source) {
    Assign(source);
    return *this;
}

CParty::~CParty() {
    // The references are dropped while the managers still exist. The spell manager's Destroy runs
    // here and again in the teardown below, so it must bear a second call.
    Clear(true, true);
    CParty::Destroy();
}

int CParty::Create() {
    // A second Create must not leak the first set of managers.
    if (itemManager)
        CParty::Destroy();
    // All four objects are made before any is linked to another. The closing Clear also resets
    // money, zone, entrance and named values, so these have to be set after the managers exist or
    // a later Create wipes them.
    Hold(itemManager);
    itemManager->Create(this);
    Hold(spellManager);
    spellManager->Create(this);
    Hold(itemConstructor);
    itemConstructor->Create();
    Hold(spellConstructor);
    spellConstructor->Create();
    // Without a world the managers find their builders and each other only so.
    itemManager->SetConstructor(itemConstructor.get());
    itemManager->SetSpellManager(spellManager.get());
    spellManager->SetConstructor(spellConstructor.get());
    Clear(true, false);
    return 1;
}

void CParty::Destroy() {
    members.clear();
    ReleaseStock();
    DestroyHeld(itemConstructor);
    DestroyHeld(spellConstructor);
    // Items first: each gives back the spell it holds before the spells go.
    DestroyHeld(itemManager);
    DestroyHeld(spellManager);
}

void CParty::ReleaseStock() {
    // The vector is moved out first, so the stock is empty while the items are released. Null
    // entries can occur, because Read keeps a place for each key it cannot resolve.
    std::vector<CItem*> held = std::move(items);
    items.clear();
    items.shrink_to_fit();
    for (CItem* item : held)
        if (item)
            item->Release();
}

void CParty::Clear(bool clearValues, bool keepSpellManagerDown) {
    // The member lists let go of their items before the managers empty.
    members.clear();
    ReleaseStock();
    if (itemManager) {
        // Items nobody holds go back to their pools, so that the keys of the
        // next record are free again.
        itemManager->ReleaseAll();
        itemManager->DestroyInstances();
    }
    if (spellManager) {
        // The spell manager is torn down and made again instead of being emptied. This follows the
        // items because they hold spells.
        spellManager->Destroy();
        if (!keepSpellManagerDown)
            spellManager->Create(this);
    }
    // A record read without values must leave the present ones alone, so they are cleared on
    // request only.
    if (clearValues)
        values.Clear();
    zoneName.clear();
    entrance = 0;
    money = 0;
}

CItem* CParty::CreateObjectFromPackedId(CItem* item) {
    if (!item)
        return nullptr;
    if (!itemManager)
        Create();
    // The new item starts from the kind and the two database positions; CopyInto then transfers
    // the rest, given this party's spell manager and not the source's. No reference is added here,
    // so the caller has to count the copy.
    CItem* copy =
        itemManager->CreateItem(item->GetKind(), item->GetPrototypePosition(), item->GetMaterialPosition(), -1);
    if (copy)
        item->CopyInto(*copy, spellManager.get());
    return copy;
}

void CParty::Write(CStream& stream, bool withValues) const {
    WriteText(stream, zoneName);
    stream.WriteInt32(entrance);
    if (itemManager && spellManager) {
        // Both instance lists come before both sets of state records, and Read relies on that
        // order.
        itemManager->Write(stream);
        spellManager->Write(stream);
        itemManager->WriteStates(stream);
        spellManager->WriteStates(stream);
    } else {
        WriteEmptyManager(stream);
        WriteEmptyManager(stream);
        WriteEmptyStates(stream);
        WriteEmptyStates(stream);
    }
    stream.WriteInt32(static_cast<int32_t>(items.size()));
    // Only keys are stored, so an item in the stock must belong to this party's item manager to be
    // found again on reading.
    for (const CItem* item : items)
        stream.WriteInt32(item ? item->GetKey() : -1);
    stream.WriteInt32(static_cast<int32_t>(members.size()));
    for (const CPartyMember& member : members)
        member.Write(stream);
    if (withValues)
        values.Write(stream);
    // The money is never stored as itself, so that it cannot be found and changed in a file.
    const uint32_t mask = GetIsaacRandom().Next();
    // The XOR is done on unsigned bits and undone by the same mask: money 100 with mask 15 is
    // stored as 107, and 107 XOR 15 gives 100 again. The mask is drawn anew for each write, so two
    // records of an unchanged party can differ in their bytes.
    stream.WriteInt32(static_cast<int32_t>(static_cast<uint32_t>(money) ^ mask));
    stream.WriteUInt32(mask);
}

bool CParty::FailRead(CStream& stream, bool clearValues, std::string reason) {
    // The reason may be a manager's own text, which emptying the managers could change: it was copied.
    Clear(clearValues, false);
    // Marking the stream bad lets a caller that looks only at the stream notice the refusal as
    // well.
    stream.good = 0;
    readError = "party record: " + reason;
    return false;
}

bool CParty::Read(CStream& stream, bool withValues) {
    readError.clear();
    if (!itemManager)
        Create();
    // Old content goes first, which also frees the item keys that the record is about to use.
    Clear(withValues, false);
    const int32_t version = stream.dataVersion;

    zoneName = CStream::ReadString(stream);
    entrance = stream.ReadInt32();
    if (!stream.good)
        return FailRead(stream, withValues, "the zone is cut short");
    if (!itemManager->Read(stream))
        return FailRead(stream, withValues, itemManager->GetReadError());
    if (!spellManager->Read(stream))
        return FailRead(stream, withValues, spellManager->GetReadError());
    if (!itemManager->ReadStates(stream))
        return FailRead(stream, withValues, itemManager->GetReadError());
    if (!spellManager->ReadStates(stream))
        return FailRead(stream, withValues, spellManager->GetReadError());

    const int32_t itemCount = stream.ReadInt32();
    // The count is checked before memory is reserved for it. Each key takes 4 bytes, so 10 entries
    // with 39 bytes left are refused. The product is formed in 64 bits, since 1073741824 times 4
    // would wrap to 0 in 32.
    if (!stream.good || itemCount < 0 || int64_t{itemCount} * 4 > BytesLeft(stream))
        return FailRead(stream, withValues,
                        "item count " + std::to_string(itemCount) + " does not fit the " +
                            std::to_string(BytesLeft(stream)) + " bytes left");
    items.reserve(static_cast<size_t>(itemCount));
    for (int32_t i = 0; i < itemCount; ++i) {
        // A key that matches no item gives null, and the null is still stored, so the entries keep
        // their number and order.
        auto* item = dynamic_cast<CItem*>(itemManager->FindInstant(stream.ReadInt32()));
        if (item)
            ++item->refCount;
        items.push_back(item);
    }

    const int32_t memberCount = stream.ReadInt32();
    // The same guard as for the stock, with the smallest size a member can have in this data
    // version, because the resize below builds all members at once.
    if (!stream.good || memberCount < 0 ||
        int64_t{memberCount} * CPartyMember::GetMinimumSize(version) > BytesLeft(stream))
        return FailRead(stream, withValues,
                        "member count " + std::to_string(memberCount) + " does not fit the " +
                            std::to_string(BytesLeft(stream)) + " bytes left");
    members.resize(static_cast<size_t>(memberCount));
    for (int32_t i = 0; i < memberCount; ++i)
        if (!members[static_cast<size_t>(i)].Read(stream, *itemManager))
            return FailRead(stream, withValues, "member " + std::to_string(i) + " is cut short or damaged");

    // The record does not say whether it holds values. The flag must match the one it was written
    // with, or the money would be read from the wrong place.
    if (withValues) {
        values.Read(stream);
        if (!stream.good)
            return FailRead(stream, withValues, "the named values are cut short");
    }
    // Versions below 108 hold the plain amount and no mask. The single test afterwards covers both
    // reads.
    money = stream.ReadInt32();
    if (version >= kMoneyMaskVersion)
        money = static_cast<int32_t>(static_cast<uint32_t>(money) ^ stream.ReadUInt32());
    if (!stream.good)
        return FailRead(stream, withValues, "the money is cut short");

    // What the record made but nothing refers to goes now.
    itemManager->ReleaseAll();
    spellManager->ReleaseAll();
    return true;
}

void CParty::Assign(const CParty& source) {
    // Without this test, assigning a party to itself would empty it before it was written.
    if (&source == this)
        return;
    Clear(true, false);
    CMemoryStream stream;
    source.Write(stream, true);
    // Writing leaves the position at the end, so the stream is rewound for reading.
    stream.Seek(0);
    Read(stream, true);
}

void CParty::Exchange(CTaggedArchive& archive) {
    CMemoryStream stream;
    if (archive.IsReading()) {
        archive.ExchangeStream(kPartyField, stream);
        // The version must be set before Read, which uses it to choose the member size and the
        // form of the money.
        stream.dataVersion = archive.GetDataVersion();
        stream.Seek(0);
        Read(stream, true);
    } else {
        Write(stream, true);
        archive.ExchangeStream(kPartyField, stream);
    }
}

// Answers the first objection found. It inspects content that is already loaded, so it is meant to
// follow a successful Read, and it changes nothing.
std::string CParty::CheckUpload(bool heroUpload) const {
    if (heroUpload && members.size() != 1)
        return "a hero upload holds " + std::to_string(members.size()) + " members, expected 1";
    if (members.size() > kMaxUploadMembers)
        return std::to_string(members.size()) + " members, at most " + std::to_string(kMaxUploadMembers) + " allowed";
    if (items.size() > kMaxUploadItems)
        return std::to_string(items.size()) + " stock entries, at most " + std::to_string(kMaxUploadItems) + " allowed";
    if (money < 0)
        return "money " + std::to_string(money) + " is negative";
    if (std::string why = CheckText("the zone name", zoneName); !why.empty())
        return why;

    const CUnitDatabase& units = GetUnitDatabase();
    for (size_t i = 0; i < members.size(); ++i) {
        const CPartyMember& member = members[i];
        const std::string what = "member " + std::to_string(i);
        // Pairing each text with its label lets one loop apply the same limit to all seven and
        // still name the one at fault.
        const std::pair<const char*, const std::string*> texts[] = {
            {"name", &member.name},
            {"object name", &member.objectName},
            {"figure name", &member.figureName},
            {"model name 2", &member.modelName2},
            {"model name 3", &member.modelName3},
            {"prototype name", &member.prototypeName},
            {"voice prototype name", &member.voicePrototypeName}};
        for (const auto& [label, text] : texts)
            if (std::string why = CheckText(what + " " + label, *text); !why.empty())
                return why;
        // Here an unknown prototype is just a refusal, whereas FillMemberFromDatabase ends the
        // program over one.
        if (!units.FindPrototype(member.prototypeName))
            return what + ": unknown prototype \"" + member.prototypeName + "\"";
        if (!units.FindPrototype(member.voicePrototypeName))
            return what + ": unknown voice prototype \"" + member.voicePrototypeName + "\"";
        const std::tuple<const char*, const CPartyMember::ItemList*, size_t> lists[] = {
            {"weapons", &member.weapons, kMaxWeapons},
            {"quick items", &member.quickItems, kMaxQuickItems},
            {"armour pieces", &member.armor, kMaxArmor},
            {"spell items", &member.spellItems, kMaxSpellItems}};
        // Five weapons on the first member, for example, give "member 0: 5 weapons, at most 4
        // allowed".
        for (const auto& [label, list, limit] : lists)
            if (list->size() > limit)
                return what + ": " + std::to_string(list->size()) + " " + label + ", at most " + std::to_string(limit) +
                       " allowed";
    }

    if (values.Size() > kMaxUploadValues)
        return std::to_string(values.Size()) + " named values, at most " + std::to_string(kMaxUploadValues) +
               " allowed";
    for (const auto& [valueName, value] : values) {
        if (std::string why = CheckText("a value name", valueName); !why.empty())
            return why;
        // Refuses infinities and NaN; a NaN equals nothing, so tests such as the one against 0 in
        // EnableNeighbourZones would misjudge it.
        if (!std::isfinite(value))
            return "the value \"" + valueName + "\" is not a finite number";
    }

    // Walking the manager reaches the items of the stock and of the members in one pass. A party
    // without managers has none to check.
    if (itemManager) {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(itemManager.get()); object; object = walk.Next())
            if (const auto* item = dynamic_cast<const CItem*>(object))
                if (std::string why = CheckUploadedItem(*item); !why.empty())
                    return why;
    }
    if (spellManager) {
        CManagerIterator walk;
        for (CBaseObject* object = walk.First(spellManager.get()); object; object = walk.Next())
            if (const auto* spell = dynamic_cast<const CSpell*>(object); spell && !spell->GetPrototype())
                return "spell " + std::to_string(spell->GetKey()) + ": unknown spell kind " +
                       std::to_string(spell->GetSpellKind());
    }
    return {};
}

CItem* CParty::AddItem(CItem* item, bool useCount, bool merge) {
    if (!item)
        return nullptr;
    const int32_t added = useCount ? item->count : 1;
    // Merging raises the count of the first equal entry and makes no new item or reference. With 3
    // stored and an incoming count of 5, the result is 8 with useCount and 4 without.
    if (merge)
        for (CItem* stored : items)
            if (stored && stored->IsEqual(*item)) {
                stored->count += added;
                return stored;
            }
    CItem* copy = CreateObjectFromPackedId(item);
    if (!copy)
        return nullptr;
    // Set after copying, so that the requested amount holds whatever count the copy came with.
    copy->count = added;
    ++copy->refCount;
    items.push_back(copy);
    return copy;
}

CItem* CParty::RemoveItem(CItem* item, bool force) {
    // The match is by address: an equal item that is not itself in the stock is not found. The
    // null test matters because the stock may contain null entries, which a null argument would
    // match.
    const auto found = std::find(items.begin(), items.end(), item);
    if (!item || found == items.end())
        return nullptr;
    // A count of 3 becomes 2 and the item is answered; a count of 1 falls through and the entry
    // goes.
    if (item->count > 1 && !force) {
        --item->count;
        return item;
    }
    // The entry leaves the stock before the reference is dropped, so the stock never points to a
    // destroyed item. The caller should not use its pointer after a null answer.
    items.erase(found);
    item->Release();
    return nullptr;
}

void CParty::RemoveQuestItems() {
    // Runs from the back, because erasing shifts only the entries after it, which were already
    // visited. With three entries it visits 2, 1, 0. Items carried by members are not touched.
    for (size_t i = items.size(); i-- > 0;) {
        CItem* item = items[i];
        if (item && item->GetClassId() == EClassId::ItemQuest) {
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
            item->Release();
        }
    }
}

void CParty::RemoveAllItems() {
    // Only the shared stock goes; what the members carry stays with them.
    ReleaseStock();
}

CPartyMember* CParty::AddMember(const std::string& objectName, const std::string& prototypeName,
                                const std::string& name) {
    // Must come before the append: Create empties the member array and would remove the new member
    // again.
    if (!itemManager)
        Create();
    CPartyMember& member = members.emplace_back();
    member.objectName = objectName;
    // A member without an object name gets key -1, so several members may share that key.
    member.unitKey = objectName.empty() ? -1 : NameToId(objectName);
    member.prototypeName = prototypeName;
    member.name = name;
    FillMemberFromDatabase(member);
    return &members.back();
}

CPartyMember* CParty::FindMember(int32_t unitKey) {
    // With duplicate keys the first member in the array is the one found.
    for (CPartyMember& member : members)
        if (member.unitKey == unitKey)
            return &member;
    return nullptr;
}

int CParty::RemoveMember(int32_t unitKey) {
    for (auto it = members.begin(); it != members.end(); ++it)
        if (it->unitKey == unitKey) {
            // Erasing moves the later members down, so pointers to them obtained earlier no longer
            // fit. The loop is left at once because its iterator is invalid too.
            members.erase(it);
            return 1;
        }
    return 0;
}

// Equipment is added to the member's lists and nothing is removed, so a second call on the same
// member would double it.
int CParty::FillMemberFromDatabase(CPartyMember& member) {
    if (!itemManager)
        Create();
    const CUnitDatabase& units = GetUnitDatabase();
    const SUnitPrototype* prototype = units.FindPrototype(member.prototypeName);
    if (!prototype)
        ReportFatalError("Can't find prototype \"%s\".\n", member.prototypeName.c_str());
    // A prototype without a model leaves the figure name empty.
    const SUnitModel* model = units.GetModelOf(*prototype);
    member.figureName = model ? model->name : std::string();
    // The characteristics of a new hero need only the databases, not a world.
    const CMapObjectManager prototypes;
    prototypes.FillHeroStats(member.stats, member.prototypeName);
    member.prototypeFactors = prototype->morphParams;

    for (const std::string& text : prototype->armour)
        HoldIn(member.armor, itemManager->CreateItemFromText(text));
    // An empty text or "none", in either case of letters, means that the weapon slot is unused.
    for (const std::string* text : {&prototype->weapon, &prototype->secondWeapon})
        if (!text->empty() && !EqualsNoCase(*text, "none"))
            HoldIn(member.weapons, itemManager->CreateItemFromText(*text));
    for (const std::string& text : prototype->spells)
        HoldIn(member.spellItems, itemManager->CreateSpellContainer(text, spellManager.get()));
    member.voicePrototypeName = member.prototypeName;
    return 1;
}

int CParty::ApplyStartingKit(CPartyMember& member) {
    if (!itemManager)
        Create();
    // Only these two lists are emptied; the kit's quick items are added behind any that the member
    // already has.
    ReleaseAll(member.spellItems);
    ReleaseAll(member.weapons);
    const SCharacterSheet* kit = GetUnitDatabase().GetStartingKit(member.prototypeName);
    if (!kit)
        return 0;
    for (const std::string& text : kit->kitSpells)
        HoldIn(member.spellItems, itemManager->CreateSpellContainer(text, spellManager.get()));
    for (const std::string& text : kit->kitQuickItems)
        HoldIn(member.quickItems, itemManager->CreateItemFromText(text));
    for (const std::string& text : kit->kitWeapons)
        HoldIn(member.weapons, itemManager->CreateItemFromText(text));
    // The money goes to the shared purse, so every member given a kit adds to it: 100 in the party
    // and a kit of 50 make 150.
    money += kit->kitMoney;
    member.stats.AddExperienceRaw(kit->kitExperience);
    member.voicePrototypeName = member.prototypeName;
    return 1;
}

void CParty::EnableNeighbourZones() {
    const std::vector<std::string> linked = GetNeighbourGameZones(zoneName);
    EnableNeighbourZones(linked);
}

void CParty::EnableNeighbourZones(std::span<const std::string> linkedGameZones) {
    for (const std::string& zone : linkedGameZones) {
        const std::string name = kZoneOpenPrefix + zone;
        // Only a value that reads 0 is changed, so any other mark on the zone survives and
        // repeating the call has no further effect.
        if (values.Get(name) == 0.0f)
            values.Set(name, 1.0f);
    }
}

std::vector<std::string> GetNeighbourGameZones(const std::string& zoneName) {
    const CMapList& list = GetMapList();
    const SZoneRecord* zone = list.FindZone(zoneName);
    // A zone that is missing from the list is treated like one of another type: no neighbours.
    if (!zone || zone->type != ZoneTypeEdge)
        return {};
    std::vector<std::string> linked;
    for (const CZoneExit& exit : zone->exits) {
        const SZoneRecord* target = list.FindZone(exit.target);
        // Exits to unlisted zones or to zones of other types are passed over. Two exits to the
        // same zone give its name twice, which does no harm in EnableNeighbourZones, since the
        // second finds the value already set.
        if (target && target->type == ZoneTypeGame)
            linked.push_back(exit.target);
    }
    return linked;
}
