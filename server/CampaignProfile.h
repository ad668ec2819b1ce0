#pragma once

// CCampaignProfile: what a game keeps besides its zones, one program-wide
// object (GetCampaignProfile): the named hero parties of the campaign (the
// roster, one of them current), the parties network players uploaded (the
// party store, by party key) and the camp of each construction stage. It is
// saved inside "scenario.sav".
//
// Saved form: a blob (CStream::WriteBlob) holding one tagged archive
// (core/TaggedArchive.h) whose main record holds
//   1 party store: per party a record 1 with field 1 = key (i32) and record 2
//     = the party (CParty::Exchange);
//   2 reserved list: per entry a record 1 with texts 1, 2 and a record 3 of
//     record-1 / field-1 int32s (always written empty);
//   3 reserved value (i32);
//   4 camp stages: a record 1 with one object reference (field 1) per stage;
//   5 roster: a record 1 with one object reference (field 1) per entry, then
//     text 2 = selected name, text 3 = loaded name.
// The referenced objects (CPlayerRecord class id 1, CHeroEntry class id 2)
// follow in the archive's object section through their Exchange.

#include "items/ConstructorKnowledge.h"
#include "core/TaggedArchive.h"
#include "server/Party.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

class CStream;

// One named hero party of the campaign roster. An entry read from a saved
// game that could not read its party says so (readFailed) and is refused.
class CHeroEntry : public CArchivable {
public:
    static constexpr int32_t kClassId = 2;

    // Field 1 = name; field 2 = the party with values as a stream.
    void Exchange(CTaggedArchive& archive) override;

    CParty party;
    std::string name;
    bool readFailed = false;
};

// The camp of one construction stage: what its two traders sell and know.
class CPlayerRecord : public CArchivable {
public:
    static constexpr int32_t kClassId = 1;
    static constexpr size_t kPriceFactors = 9;
    // Count ranges of what a restock makes.
    static constexpr int32_t kFinishedMin = 40, kFinishedMax = 50;
    static constexpr int32_t kRecipeMin = 1, kRecipeMax = 3;
    static constexpr int32_t kMaterialMin = 20, kMaterialMax = 50;

    CPlayerRecord() : itemKnowledge(itemStock), spellKnowledge(spellStock) {}

    // Both knowledges take the party's lowest and highest skill per group.
    void SetSkillRanges(std::span<const float, CConstructorKnowledge::kSkillGroups> lowest,
                        std::span<const float, CConstructorKnowledge::kSkillGroups> highest);
    // New goods for the item trader (item trade only) and the spell trader (spell trade only).
    void RestockItems();
    void RestockSpells();
    // Everything in the databases whose camp-stage mask holds this stage's bit becomes known.
    void FillKnowledge();
    // Fields 1 key, 2 item trade, 3 spell trade, 4 factors and reserved word
    // (40 bytes), 5 the stocks and knowledges as one stream, 6 restock pending.
    void Exchange(CTaggedArchive& archive) override;

    int32_t key = -1;
    uint8_t itemTrade = 0;
    uint8_t spellTrade = 0;
    // Indexed by the camp screen's prices; factor 8 scales repair costs.
    std::array<float, kPriceFactors> priceFactors{};
    uint32_t reserved = 0;
    uint8_t restockPending = 1;
    CParty itemStock;
    CParty spellStock;
    CConstructorKnowledge itemKnowledge;
    CConstructorKnowledge spellKnowledge;
    bool readFailed = false;

private:
    // Adds the generated items to the stock with their counts, merging, and releases them.
    static void Stock(CParty& stock, std::vector<CItem*>& made);
};

// The named hero parties; the selected name picks the party loaded next, the
// loaded name the one that receives the next store.
class CHeroRoster {
public:
    // One unnamed entry whose party holds the default hero at the campaign's start.
    void ResetToDefault();
    // The party of the first entry of that exact name, else of the last
    // unnamed entry, else null.
    CParty* Find(const std::string& name);
    void Add(const std::string& name);
    // Removes every entry of the name, keeping the others' order.
    void Remove(const std::string& name);
    // The loaded hero's party becomes a copy of the party; every hero party
    // takes its named values, zone and entrance.
    void StoreHeroParty(const CParty& party);
    // The selected hero's party into `party` (cleared when none); the
    // selected name becomes the loaded one.
    void LoadHeroParty(CParty& party);
    void Clear();

    std::vector<CRefPtr<CHeroEntry>> entries;
    std::string selectedName;
    std::string loadedName;
};

class CCampaignProfile {
public:
    // Entry object name and prototype of the default hero, and where the campaign begins.
    static constexpr const char* kDefaultHeroObject = "Hero";
    static constexpr const char* kDefaultHeroPrototype = "Human Hero";
    static constexpr const char* kStartZone = "gz1g";
    static constexpr const char* kGameTimeValue = "gtime";
    static constexpr float kStartGameTime = 6.0f;
    // A data set may start its campaign with a party of its own: a party file
    // of this name in the resources folder (CPartyFile's form).
    static constexpr const char* kStartPartyFile = "start.mp";

    struct SReservedEntry {
        std::string first;
        std::string second;
        std::vector<int32_t> values;
    };

    // The saved form (a blob holding one tagged archive); Read answers false,
    // the profile unchanged, for a record it cannot read whole.
    bool Read(CStream& source);
    void Write(CStream& target) const;
    // The default roster and the camp stages of a new campaign / of network
    // play. A new campaign's default hero party is the data set's start party
    // when it has one (TakeStartParty).
    void ResetForCampaign();
    void ResetForNetworkPlay();
    // The current hero's party out of the roster, and back.
    void LoadHeroParty(CParty& party);
    void StoreHeroParty(const CParty& party);
    // The uploaded party of a key (0: a cleared party); false for an unknown key.
    bool LoadParty(const std::string& user, const std::string& password, int32_t& key, CParty& party);
    bool StoreParty(int32_t key, const CParty& party);
    int32_t NewPartyKey();
    // The camp stage of the key and its index; null and the number of stages when none has it.
    CPlayerRecord* FindPlayerRecord(int32_t key, size_t* index = nullptr) const;
    // Every camp stage restocks when the camp opens next.
    void MarkRestock();

    // Kept in key order so that a saved profile comes out the same every time.
    std::map<int32_t, CParty> partyStore;
    std::vector<SReservedEntry> reservedList;
    int32_t reservedValue = 0;
    CHeroRoster roster;
    std::vector<CRefPtr<CPlayerRecord>> campStages;

private:
    void BuildCampStages(bool networkPlay);
    // The unnamed roster entry's party becomes the start party file's. No
    // file leaves the default party; a file that cannot be read is reported
    // on the console by name and leaves it too.
    void TakeStartParty();

    int32_t nextPartyKey = 1;
};

CCampaignProfile& GetCampaignProfile();
