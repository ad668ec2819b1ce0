/*
 * Keeps what a campaign carries from one session to the next: heroes with a party apiece, camp
 * stages with their trade stock and knowledge, and parties filed under a number. A reset builds
 * the default roster and the stages; LoadHeroParty then hands the selected hero's party to the
 * game, and StoreHeroParty takes it back into the entry remembered as loaded, so a load belongs
 * before the store. Saving packs everything into one tagged archive inside a blob. Heroes and
 * stages go in as archive objects whose Exchange runs in both directions, and reports a failed
 * read through readFailed because it returns nothing.
 */
#include "server/CampaignProfile.h"

#include "app/GameSettings.h"
#include "app/LogChannel.h"
#include "items/Item.h"
#include "items/ItemDatabase.h"
#include "items/ItemManager.h"
#include "items/SpellDatabase.h"
#include "net/MemoryStream.h"
#include "platform/FileSystem.h"
#include "server/PartyFolder.h"

#include <algorithm>
#include <cstring>
#include <utility>

// A saved profile is read aside into a fresh state and taken over only when
// every part of it could be read: a cut or damaged profile leaves the running
// one as it was. Object references that lead nowhere or to an object of the
// wrong class count as damage, so no stage or roster entry is ever null.

namespace {

// Top-level parts of the saved profile.
constexpr uint8_t kStoreRecord = 1;
constexpr uint8_t kReservedListRecord = 2;
constexpr uint8_t kReservedValueField = 3;
constexpr uint8_t kStagesRecord = 4;
constexpr uint8_t kRosterRecord = 5;
// Inside the parts.
constexpr uint8_t kListRecord = 1;
// The same number serves under several names because a tag is looked up inside the record that is
// open at the time. Reader and writer share these constants, so a changed value makes profiles
// already saved unreadable.
constexpr uint8_t kReferenceField = 1;
constexpr uint8_t kKeyField = 1;
constexpr uint8_t kPartyRecord = 2;
constexpr uint8_t kPartyField = 1;
constexpr uint8_t kSelectedNameField = 2;
constexpr uint8_t kLoadedNameField = 3;
constexpr uint8_t kReservedTextA = 1;
constexpr uint8_t kReservedTextB = 2;
constexpr uint8_t kReservedValuesRecord = 3;
constexpr uint8_t kReservedIntField = 1;

// Hero entry fields.
constexpr uint8_t kHeroNameField = 1;
constexpr uint8_t kHeroPartyField = 2;

// Camp stage fields.
constexpr uint8_t kStageKeyField = 1;
constexpr uint8_t kItemTradeField = 2;
constexpr uint8_t kSpellTradeField = 3;
constexpr uint8_t kFactorsField = 4;
constexpr uint8_t kStocksField = 5;
constexpr uint8_t kRestockField = 6;
// Nine factors of 4 bytes and one reserved 4-byte word: 9 * 4 + 4 = 40 bytes.
constexpr size_t kFactorBytes = CPlayerRecord::kPriceFactors * 4 + 4;

// Price factors of an ordinary camp, index 0..8.
constexpr std::array<float, CPlayerRecord::kPriceFactors> kStandardFactors = {1.0f, 0.5f, 0.2f, 0.1f, 1.0f,
                                                                              0.5f, 0.2f, 0.1f, 0.2f};

// The camp stages of the two kinds of game: key, item trade, spell trade,
// and whether the stage gives everything away (all factors 0).
struct SStageRow {
    // Keys count from 1, and key - 1 is the stage's bit in the item and spell records.
    int32_t key;
    uint8_t itemTrade;
    uint8_t spellTrade;
    bool free;
};
// Stage 2 trades spells and no items, stage 1 the reverse. A trade value other than 1 makes the
// matching restock return before it touches the stock.
constexpr std::array<SStageRow, 5> kCampaignStages = {{{1, 1, 0, false},
                                                        {2, 0, 1, false},
                                                        {3, 1, 1, false},
                                                        {4, 1, 1, false},
                                                        {5, 1, 1, true}}};
// There is no key 2 here, so a key is not a position: key 3 stands at index 1. Look stages up with
// FindPlayerRecord instead of computing an index.
constexpr std::array<SStageRow, 4> kNetworkStages = {{{1, 1, 1, false},
                                                       {3, 1, 1, false},
                                                       {4, 1, 1, false},
                                                       {5, 1, 1, false}}};

// Reads a party written with Write(stream, values) out of an archive stream
// field. An absent field leaves the party cleared.
bool ReadPartyStream(CTaggedArchive& archive, uint8_t tag, CParty& party, bool values) {
    CMemoryStream stream;
    archive.ExchangeStream(tag, stream);
    // The party's reader works from its own stream, so the archive's data version has to be handed
    // on before Read, or an older layout would not be recognised.
    stream.dataVersion = archive.GetDataVersion();
    stream.Seek(0);
    if (stream.GetLength() == 0) {
        party.Clear(true, false);
        return true;
    }
    return party.Read(stream, values);
}

void WritePartyStream(CTaggedArchive& archive, uint8_t tag, const CParty& party, bool values) {
    CMemoryStream stream;
    party.Write(stream, values);
    archive.ExchangeStream(tag, stream);
}

// A record's member copy of the other party (Assign copies nothing onto itself).
void CopyParty(CParty& target, const CParty& source) {
    // The caller may pass the very party that the roster or the store holds; copying is then
    // skipped and the party stays as it is.
    if (&target != &source)
        target.Assign(source);
}

// Everything Read fills, taken over only when complete.
struct SReadState {
    std::map<int32_t, CParty> partyStore;
    std::vector<CCampaignProfile::SReservedEntry> reservedList;
    int32_t reservedValue = 0;
    std::vector<CRefPtr<CHeroEntry>> entries;
    std::string selectedName;
    std::string loadedName;
    std::vector<CRefPtr<CPlayerRecord>> stages;
};

// A missing store record is no damage and leaves the store empty. An entry whose key or party
// record cannot be read ends the loop and fails the whole profile.
bool ReadStore(CTaggedArchive& archive, std::map<int32_t, CParty>& store) {
    if (!archive.BeginRecord(kStoreRecord))
        return true;
    bool ok = true;
    const int32_t count = archive.CountFields(kListRecord);
    for (int32_t i = 1; ok && i <= count; ++i) {
        // Archive indices count from 1, hence the loop from 1 to count inclusive.
        archive.SetIndex(i);
        if (!archive.BeginRecord(kListRecord))
            return false;
        int32_t key = 0;
        ok = archive.ExchangeData(kKeyField, &key, 4) && archive.BeginRecord(kPartyRecord);
        if (ok) {
            // store[key] creates the entry before the party is read, so a failed read leaves a
            // half-filled party in the map. That does no harm because the map belongs to Read's
            // temporary state, which is dropped on failure.
            ok = ReadPartyStream(archive, kPartyField, store[key], true);
            archive.EndRecord();
        }
        archive.EndRecord();
    }
    archive.EndRecord();
    return ok;
}

void WriteStore(CTaggedArchive& archive, const std::map<int32_t, CParty>& store) {
    archive.BeginRecord(kStoreRecord);
    for (const auto& [key, party] : store) {
        archive.BeginRecord(kListRecord);
        // The map's key is const, while ExchangeData takes a writable address for both directions;
        // the copy bridges the two.
        int32_t stored = key;
        archive.ExchangeData(kKeyField, &stored, 4);
        archive.BeginRecord(kPartyRecord);
        WritePartyStream(archive, kPartyField, party, true);
        archive.EndRecord();
        archive.EndRecord();
    }
    archive.EndRecord();
}

// Serves both directions. When reading, the list is first sized from the number of records found
// and then filled in place; when writing, it already has its size. Nothing here fails the profile:
// an entry whose record cannot be opened stays blank and keeps its position.
void ExchangeReservedList(CTaggedArchive& archive, std::vector<CCampaignProfile::SReservedEntry>& list) {
    if (!archive.BeginRecord(kReservedListRecord))
        return;
    // The lower bound of 0 matters because a negative count cast to size_t would ask for an
    // enormous list.
    if (archive.IsReading())
        list.assign(static_cast<size_t>(std::max(archive.CountFields(kListRecord), 0)), {});
    for (size_t i = 0; i < list.size(); ++i) {
        CCampaignProfile::SReservedEntry& entry = list[i];
        archive.SetIndex(static_cast<int32_t>(i + 1));
        if (!archive.BeginRecord(kListRecord))
            continue;
        archive.ExchangeString(kReservedTextA, entry.first);
        archive.ExchangeString(kReservedTextB, entry.second);
        if (archive.BeginRecord(kReservedValuesRecord)) {
            if (archive.IsReading())
                entry.values.assign(static_cast<size_t>(std::max(archive.CountFields(kListRecord), 0)), 0);
            for (size_t v = 0; v < entry.values.size(); ++v) {
                archive.SetIndex(static_cast<int32_t>(v + 1));
                if (archive.BeginRecord(kListRecord)) {
                    archive.ExchangeData(kReservedIntField, &entry.values[v], 4);
                    archive.EndRecord();
                }
            }
            archive.EndRecord();
        }
        archive.EndRecord();
    }
    archive.EndRecord();
}

// The objects referenced by the field-1 occurrences of the list record, each
// of class T and read whole; false for anything else.
template <typename T> bool ReadReferences(CTaggedArchive& archive, std::vector<CRefPtr<T>>& objects) {
    // Without a list record the result is an empty vector and success; an object that cannot be
    // used is what counts as failure.
    if (!archive.BeginRecord(kListRecord))
        return true;
    const int32_t count = archive.CountFields(kReferenceField);
    bool ok = true;
    for (int32_t i = 1; ok && i <= count; ++i) {
        archive.SetIndex(i);
        // The cast turns both a reference that leads nowhere and an object of another class into
        // null. readFailed is tested after it, which is how a damaged party or stock inside the
        // object reaches Read.
        T* object = dynamic_cast<T*>(archive.FindObject(kReferenceField));
        ok = object != nullptr && !object->readFailed;
        if (ok)
            objects.emplace_back(object);
    }
    archive.EndRecord();
    return ok;
}

template <typename T> void WriteReferences(CTaggedArchive& archive, const std::vector<CRefPtr<T>>& objects) {
    archive.BeginRecord(kListRecord);
    for (const CRefPtr<T>& object : objects)
        archive.AddObject(kReferenceField, object.Get());
    archive.EndRecord();
}

// Little-endian bytes of the nine factors and the reserved word.
std::array<std::byte, kFactorBytes> PackFactors(const CPlayerRecord& record) {
    // Bytes are taken out by shifting, so the layout is the same whatever the byte order of the
    // machine. For example factor 0 = 1.0f is the word 0x3F800000 and becomes 00 00 80 3F at
    // offsets 0..3; the reserved word lands at offsets 36..39.
    std::array<std::byte, kFactorBytes> bytes{};
    for (size_t i = 0; i < CPlayerRecord::kPriceFactors; ++i) {
        uint32_t word = 0;
        // memcpy takes the float's bit pattern without converting its value; a cast to uint32_t
        // would turn 0.5f into 0.
        std::memcpy(&word, &record.priceFactors[i], 4);
        for (size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<std::byte>((word >> (8 * b)) & 0xFF);
    }
    for (size_t b = 0; b < 4; ++b)
        bytes[CPlayerRecord::kPriceFactors * 4 + b] = static_cast<std::byte>((record.reserved >> (8 * b)) & 0xFF);
    return bytes;
}

void UnpackFactors(const std::array<std::byte, kFactorBytes>& bytes, CPlayerRecord& record) {
    // The reverse of the packing: the byte at at + b returns to bits 8 * b and up, so 00 00 80 3F
    // gives 0x3F800000 again.
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        for (size_t b = 0; b < 4; ++b)
            value |= static_cast<uint32_t>(bytes[at + b]) << (8 * b);
        return value;
    };
    for (size_t i = 0; i < CPlayerRecord::kPriceFactors; ++i) {
        const uint32_t value = word(i * 4);
        std::memcpy(&record.priceFactors[i], &value, 4);
    }
    record.reserved = word(CPlayerRecord::kPriceFactors * 4);
}

} // namespace

// ---- CHeroEntry ---------------------------------------------------------------

void CHeroEntry::Exchange(CTaggedArchive& archive) {
    // The name goes first as its own field; the party follows as a nested stream, with its values
    // included.
    archive.ExchangeString(kHeroNameField, name);
    if (archive.IsReading())
        readFailed = !ReadPartyStream(archive, kHeroPartyField, party, true);
    else
        WritePartyStream(archive, kHeroPartyField, party, true);
}

// ---- CPlayerRecord -----------------------------------------------------------

void CPlayerRecord::SetSkillRanges(std::span<const float, CConstructorKnowledge::kSkillGroups> lowest,
                                   std::span<const float, CConstructorKnowledge::kSkillGroups> highest) {
    itemKnowledge.SetSkillRanges(lowest, highest);
    spellKnowledge.SetSkillRanges(lowest, highest);
}

// Moves freshly made items into a stock. The reference held through the list is released only
// after AddItem, since releasing first could destroy the item before the stock has it. The list is
// emptied at the end so that no released pointer stays behind.
void CPlayerRecord::Stock(CParty& stock, std::vector<CItem*>& made) {
    for (CItem* item : made) {
        stock.AddItem(item, true, true);
        item->Release();
    }
    made.clear();
}

void CPlayerRecord::RestockItems() {
    if (itemTrade != 1)
        return;
    // A restock replaces the goods: whatever was left of the old stock is gone before new items
    // are made.
    itemStock.Clear(true, false);
    // The knowledge counts stages from 0, the record's key from 1: key 3 gives index 2. The index,
    // the copied spell knowledge and the rerolled materials must be in place before the Make
    // calls, which work from itemKnowledge as it then stands.
    itemKnowledge.stageIndex = key - 1;
    itemKnowledge.CopySpellKnowledge(spellKnowledge);
    itemKnowledge.RerollMaterialStock();

    std::vector<CItem*> made;
    itemKnowledge.MakeWeapons(kFinishedMin, kFinishedMax, made);
    itemKnowledge.MakeArmor(kFinishedMin, kFinishedMax, made);
    itemKnowledge.MakeQuickItems(kFinishedMin, kFinishedMax, made);
    itemKnowledge.MakeWeaponInstructions(kRecipeMin, kRecipeMax, made);
    itemKnowledge.MakeArmorInstructions(kRecipeMin, kRecipeMax, made);
    itemKnowledge.MakeQuickItemInstructions(kRecipeMin, kRecipeMax, made);
    itemKnowledge.MakeMaterials(kMaterialMin, kMaterialMax, made);
    Stock(itemStock, made);
}

void CPlayerRecord::RestockSpells() {
    if (spellTrade != 1)
        return;
    spellStock.Clear(true, false);
    // Set here as well as in RestockItems, because a stage may trade spells only and then never
    // gets past the first test there.
    spellKnowledge.stageIndex = key - 1;

    std::vector<CItem*> made;
    spellKnowledge.MakeSpellContainers(kFinishedMin, kFinishedMax, made);
    spellKnowledge.MakePrototypeItems(kRecipeMin, kRecipeMax, made);
    spellKnowledge.MakeRuneItems(kMaterialMin, kMaterialMax, made);
    Stock(spellStock, made);
}

// Gives a new stage the prototypes, materials and runes whose stage mask contains its bit. The key
// must be set beforehand. Entries are added to what is already known; nothing is cleared first.
void CPlayerRecord::FillKnowledge() {
    // Key 1 gives bit 0 (mask 1), key 5 gives bit 4 (mask 16). The & 31 keeps the shift inside the
    // 32-bit word for any key, since a longer shift is undefined.
    const int32_t stageBit = static_cast<int32_t>(1u << (static_cast<uint32_t>(key - 1) & 31u));
    const CItemDatabase& items = GetItemDatabase();
    std::vector<std::string> names;

    CItemManager::GetWeaponNames(names);
    // The names come from the item manager and the records from the database, so a name without a
    // record is possible and is passed over.
    for (const std::string& name : names)
        if (const SWeaponPrototype* record = items.FindWeapon(name); record && (record->stages & stageBit))
            itemKnowledge.AddWeaponInstruction(record);
    CItemManager::GetArmorNames(names);
    for (const std::string& name : names)
        if (const SArmorPrototype* record = items.FindArmor(name); record && (record->stages & stageBit))
            itemKnowledge.AddArmorInstruction(record);
    CItemManager::GetQuickItemNames(names);
    for (const std::string& name : names)
        if (const SQuickItemPrototype* record = items.FindQuickItem(name); record && (record->stages & stageBit))
            itemKnowledge.AddQuickItemInstruction(record);
    CItemManager::GetMaterialNames(names);
    for (const std::string& name : names)
        if (const SItemMaterial* record = items.FindMaterial(name); record && (record->stages & stageBit))
            itemKnowledge.AddMaterialStock(record, kMaterialMin, kMaterialMax);

    const CSpellDatabase& spells = GetSpellDatabase();
    // Iterates by reference because the address of the element is handed on; a copy in the loop
    // variable would leave the knowledge with a pointer to a dead local. Items get the spells and
    // runes too, not just the spell side.
    for (const SSpellPrototype& prototype : spells.prototypes)
        if (prototype.stages & stageBit) {
            spellKnowledge.AddSpellPrototype(&prototype);
            itemKnowledge.AddSpellPrototype(&prototype);
        }
    for (const SSpellRune& rune : spells.runes)
        if (rune.stages & stageBit) {
            spellKnowledge.AddRune(&rune);
            itemKnowledge.AddRune(&rune);
        }
}

// Exchanges one stage in either direction. The small fields stand alone, while both stocks and
// both knowledge parts share a single stream.
void CPlayerRecord::Exchange(CTaggedArchive& archive) {
    archive.ExchangeData(kStageKeyField, &key, 4);
    archive.ExchangeData(kItemTradeField, &itemTrade, 1);
    archive.ExchangeData(kSpellTradeField, &spellTrade, 1);
    // Packed in both directions: for writing this is the data to save, for reading it is a buffer
    // of the right size that UnpackFactors turns back into factors.
    std::array<std::byte, kFactorBytes> factors = PackFactors(*this);
    archive.ExchangeData(kFactorsField, factors.data(), static_cast<int32_t>(factors.size()));

    CMemoryStream stocks;
    if (archive.IsReading()) {
        UnpackFactors(factors, *this);
        archive.ExchangeStream(kStocksField, stocks);
        stocks.dataVersion = archive.GetDataVersion();
        stocks.Seek(0);
        // The four parts lie back to back without tags, so they must be read in exactly the order
        // in which the other branch writes them. The && chain stops at the first failure, because
        // after it the stream position means nothing to the next part.
        readFailed = !(itemStock.Read(stocks, false) && spellStock.Read(stocks, false) &&
                       itemKnowledge.Read(stocks) && spellKnowledge.Read(stocks));
    } else {
        itemStock.Write(stocks, false);
        spellStock.Write(stocks, false);
        itemKnowledge.Write(stocks);
        spellKnowledge.Write(stocks);
        archive.ExchangeStream(kStocksField, stocks);
    }
    archive.ExchangeData(kRestockField, &restockPending, 1);
}

// ---- CHeroRoster -------------------------------------------------------------

void CHeroRoster::Clear() {
    entries.clear();
    selectedName.clear();
    loadedName.clear();
}

// Leaves one entry with an empty name and one default hero in it. Both remembered names are empty
// as well, so they lead to this entry.
void CHeroRoster::ResetToDefault() {
    Clear();
    Add("");
    CParty& party = entries.back()->party;
    party.AddMember(CCampaignProfile::kDefaultHeroObject, CCampaignProfile::kDefaultHeroPrototype, "");
    party.zoneName = CCampaignProfile::kStartZone;
    party.entrance = 0;
    party.values.Set(CCampaignProfile::kGameTimeValue, CCampaignProfile::kStartGameTime);
}

// An exact name wins; otherwise the unnamed entry stands in, and null comes back only when there
// is neither. With entries "" and "A", asking for "A" gives the second and asking for "B" gives
// the first.
CParty* CHeroRoster::Find(const std::string& name) {
    CParty* unnamed = nullptr;
    for (const CRefPtr<CHeroEntry>& entry : entries) {
        if (entry->name == name)
            return &entry->party;
        if (entry->name.empty())
            unnamed = &entry->party;
    }
    return unnamed;
}

// Does not look for an existing entry of that name; with duplicates Find returns the earliest.
void CHeroRoster::Add(const std::string& name) {
    CRefPtr<CHeroEntry> entry(new CHeroEntry());
    entry->name = name;
    entry->party.Create();
    entries.push_back(std::move(entry));
}

// Erases every entry of exactly this name. Unlike Find it does not fall back to the unnamed entry,
// and selectedName and loadedName stay as they are.
void CHeroRoster::Remove(const std::string& name) {
    std::erase_if(entries, [&](const CRefPtr<CHeroEntry>& entry) { return entry->name == name; });
}

// Writes back to the hero that was loaded, not the one now selected, because the selection may
// have changed while the party was in play. Going by selectedName would overwrite another hero's
// members.
void CHeroRoster::StoreHeroParty(const CParty& party) {
    if (CParty* loaded = Find(loadedName))
        CopyParty(*loaded, party);
    // Every hero shares the campaign's variables, game time and place.
    for (const CRefPtr<CHeroEntry>& entry : entries) {
        // The party passed in may be an entry's own; it is already current and needs no copy onto
        // itself.
        if (&entry->party == &party)
            continue;
        entry->party.values = party.values;
        entry->party.zoneName = party.zoneName;
        entry->party.entrance = party.entrance;
    }
}

// Copies the selected hero's party out, or clears the target when the roster offers none.
// Remembering the name afterwards is what lets StoreHeroParty find the same entry again. A party
// still in play must be stored before this call, since its contents are replaced.
void CHeroRoster::LoadHeroParty(CParty& party) {
    if (CParty* selected = Find(selectedName))
        CopyParty(party, *selected);
    else
        party.Clear(true, false);
    loadedName = selectedName;
}

// ---- CCampaignProfile --------------------------------------------------------

bool CCampaignProfile::Read(CStream& source) {
    CMemoryStream blob;
    source.ReadBlob(blob);
    if (!source.good)
        return false;
    blob.Seek(0);

    // Everything below fills this local state; an early failure skips the remaining parts and
    // simply lets it go.
    SReadState state;
    CTaggedArchive archive;
    archive.Open(blob, true, source.dataVersion);
    bool ok = ReadStore(archive, state.partyStore);
    if (ok) {
        ExchangeReservedList(archive, state.reservedList);
        archive.ExchangeData(kReservedValueField, &state.reservedValue, 4);
        if (archive.BeginRecord(kStagesRecord)) {
            ok = ReadReferences(archive, state.stages);
            archive.EndRecord();
        }
    }
    if (ok && archive.BeginRecord(kRosterRecord)) {
        ok = ReadReferences(archive, state.entries);
        archive.ExchangeString(kSelectedNameField, state.selectedName);
        archive.ExchangeString(kLoadedNameField, state.loadedName);
        archive.EndRecord();
    }
    archive.Close(blob);
    if (!ok)
        return false;

    partyStore = std::move(state.partyStore);
    reservedList = std::move(state.reservedList);
    reservedValue = state.reservedValue;
    // The old stages are let go here, so a pointer obtained earlier from FindPlayerRecord must not
    // be used after a successful Read.
    campStages = std::move(state.stages);
    roster.entries = std::move(state.entries);
    roster.selectedName = std::move(state.selectedName);
    roster.loadedName = std::move(state.loadedName);
    return true;
}

void CCampaignProfile::Write(CStream& target) const {
    CMemoryStream blob;
    CTaggedArchive archive;
    archive.Open(blob, false, target.dataVersion);
    WriteStore(archive, partyStore);
    // The exchange functions take writable references because they also read; this method is
    // const, so it passes copies of the list, the value and the two names.
    std::vector<SReservedEntry> list = reservedList;
    ExchangeReservedList(archive, list);
    int32_t value = reservedValue;
    archive.ExchangeData(kReservedValueField, &value, 4);
    archive.BeginRecord(kStagesRecord);
    WriteReferences(archive, campStages);
    archive.EndRecord();
    archive.BeginRecord(kRosterRecord);
    WriteReferences(archive, roster.entries);
    std::string selected = roster.selectedName;
    std::string loaded = roster.loadedName;
    archive.ExchangeString(kSelectedNameField, selected);
    archive.ExchangeString(kLoadedNameField, loaded);
    archive.EndRecord();
    archive.Close(blob);
    // Pushes out bits still waiting to fill a byte; without it the end of the archive could be
    // missing from the blob.
    blob.FlushBits();
    target.WriteBlob(blob);
}

// Replaces all stages with new ones of the chosen kind of game. Stocks start empty and flagged for
// a restock, and pointers to earlier stages become invalid.
void CCampaignProfile::BuildCampStages(bool networkPlay) {
    campStages.clear();
    const std::span<const SStageRow> rows =
        networkPlay ? std::span<const SStageRow>(kNetworkStages) : std::span<const SStageRow>(kCampaignStages);
    for (const SStageRow& row : rows) {
        CRefPtr<CPlayerRecord> stage(new CPlayerRecord());
        stage->key = row.key;
        stage->itemTrade = row.itemTrade;
        stage->spellTrade = row.spellTrade;
        if (row.free)
            stage->priceFactors.fill(0.0f);
        else
            stage->priceFactors = kStandardFactors;
        stage->restockPending = 1;
        stage->itemStock.Create();
        stage->spellStock.Create();
        // Comes after the key is set, as the stage bit is derived from it.
        stage->FillKnowledge();
        campStages.push_back(std::move(stage));
    }
}

// The roster has to be reset first: TakeStartParty writes over the unnamed entry that the reset
// creates.
void CCampaignProfile::ResetForCampaign() {
    roster.ResetToDefault();
    TakeStartParty();
    BuildCampStages(false);
}

void CCampaignProfile::TakeStartParty() {
    const std::string& folder = GetGameSettings().ResourcesPath;
    CPartyFile file;
    file.fileName = kStartPartyFile;
    // The start party is optional, so a missing file passes without a message. A file that is
    // there but unusable gives a console line, and in both cases the default hero remains.
    if (!platform::FileSize(platform::ResolveDataPath(folder + file.fileName)))
        return;
    // Read aside: a damaged file leaves the default party as it is.
    if (!file.LoadFile(folder)) {
        Log(ELogChannel::Console) << "Start party " << folder << file.fileName
                                  << ": not a whole party file of a known version; the campaign starts with the "
                                     "default hero"
                                  << std::endl;
        return;
    }
    // A party without members would start the campaign with no hero at all, so it is refused
    // although the file itself was read whole.
    if (file.party.members.empty()) {
        Log(ELogChannel::Console) << "Start party " << folder << file.fileName
                                  << ": the party has no member; the campaign starts with the default hero"
                                  << std::endl;
        return;
    }
    if (CParty* unnamed = roster.Find(""))
        CopyParty(*unnamed, file.party);
}

// Same roster as a fresh campaign, but the start party file is not consulted and the network
// stages are used.
void CCampaignProfile::ResetForNetworkPlay() {
    roster.ResetToDefault();
    BuildCampStages(true);
}

void CCampaignProfile::LoadHeroParty(CParty& party) {
    roster.LoadHeroParty(party);
}

void CCampaignProfile::StoreHeroParty(const CParty& party) {
    roster.StoreHeroParty(party);
}

// The user name and password play no part. Key 0 stands for a new party and succeeds with a
// cleared one; an unknown key returns false and leaves the caller's party untouched.
bool CCampaignProfile::LoadParty(const std::string& /*user*/, const std::string& /*password*/, int32_t& key,
                                 CParty& party) {
    if (key == 0) {
        party.Clear(true, false);
        return true;
    }
    const auto found = partyStore.find(key);
    if (found == partyStore.end())
        return false;
    CopyParty(party, found->second);
    return true;
}

// An unknown key gets a new entry, a known one is overwritten; the result is true in either case.
bool CCampaignProfile::StoreParty(int32_t key, const CParty& party) {
    CopyParty(partyStore[key], party);
    return true;
}

// Returns the counter and then advances it: at 7 the caller gets 7 and the next call gives 8.
int32_t CCampaignProfile::NewPartyKey() {
    return nextPartyKey++;
}

// Searches by key and reports the position through index if the caller wants it. A miss returns
// null and sets index to the number of stages: in a network game key 2 gives null and index 4. The
// stage list keeps ownership of the returned record.
CPlayerRecord* CCampaignProfile::FindPlayerRecord(int32_t key, size_t* index) const {
    for (size_t i = 0; i < campStages.size(); ++i)
        if (campStages[i]->key == key) {
            if (index)
                *index = i;
            return campStages[i].Get();
        }
    if (index)
        *index = campStages.size();
    return nullptr;
}

// Only raises the flags; the stocks keep their goods until RestockItems and RestockSpells are
// called.
void CCampaignProfile::MarkRestock() {
    for (const CRefPtr<CPlayerRecord>& stage : campStages)
        stage->restockPending = 1;
}

// The one profile of the program, built on the first call and kept until exit. The language makes
// its construction thread-safe, but not later use of it.
CCampaignProfile& GetCampaignProfile() {
    static CCampaignProfile profile;
    return profile;
}
