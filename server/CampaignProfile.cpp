#include "server/CampaignProfile.h"

// Stand-in bodies: the campaign profile replaces them.

bool CCampaignProfile::Read(CStream& /*source*/) {
    return false;
}

void CCampaignProfile::Write(CStream& /*target*/) const {}

void CCampaignProfile::ResetForCampaign() {
    heroParty.Clear(true, false);
}

void CCampaignProfile::ResetForNetworkPlay() {
    heroParty.Clear(true, false);
}

void CCampaignProfile::LoadHeroParty(CParty& party) {
    party.Assign(heroParty);
}

void CCampaignProfile::StoreHeroParty(const CParty& party) {
    heroParty.Assign(party);
}

bool CCampaignProfile::LoadParty(const std::string& /*user*/, const std::string& /*password*/, int32_t& key,
                                 CParty& party) {
    if (key != 0)
        return false;
    party.Clear(true, false);
    return true;
}

bool CCampaignProfile::StoreParty(int32_t /*key*/, const CParty& /*party*/) {
    return true;
}

int32_t CCampaignProfile::NewPartyKey() {
    static int32_t next = 1;
    return next++;
}

void CCampaignProfile::MarkRestock() {}

CCampaignProfile& GetCampaignProfile() {
    static CCampaignProfile profile;
    return profile;
}
