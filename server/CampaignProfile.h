#pragma once

// CCampaignProfile: what a game keeps besides its zones, one program-wide
// object (GetCampaignProfile): the named hero parties of the campaign (the
// roster, one of them current), the parties network players uploaded (the
// party store, by party key) and the camp of each construction stage. It is
// saved inside "scenario.sav".

#include "server/Party.h"

#include <cstdint>
#include <string>

class CStream;

class CCampaignProfile {
public:
    // The saved form (a blob holding one tagged archive); Read answers false,
    // the profile unchanged, for a record it cannot read whole.
    bool Read(CStream& source);
    void Write(CStream& target) const;
    // The default roster and the camp stages of a new campaign / of network play.
    void ResetForCampaign();
    void ResetForNetworkPlay();
    // The current hero's party out of the roster, and back.
    void LoadHeroParty(CParty& party);
    void StoreHeroParty(const CParty& party);
    // The uploaded party of a key (0: a cleared party); false for an unknown key.
    bool LoadParty(const std::string& user, const std::string& password, int32_t& key, CParty& party);
    bool StoreParty(int32_t key, const CParty& party);
    int32_t NewPartyKey();
    // Every camp stage restocks when the camp opens next.
    void MarkRestock();

    // Stand-in state until the profile is built: one hero party.
    CParty heroParty;
};

CCampaignProfile& GetCampaignProfile();
