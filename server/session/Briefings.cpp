/*
 * Turns a briefing name into the party value that marks it available. The speaker is looked up in
 * the briefing's text, the key is built from speaker and name, and marking or clearing sets or
 * erases that key. The short forms take the text manager and party from CWorldAccess.
 */
#include "server/session/Briefings.h"

#include "core/AsciiCase.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "server/Party.h"
#include "server/WorldAccess.h"
#include "server/session/MapPackages.h"

#include <vector>

namespace {

constexpr const char* kBriefingEntryPrefix = "briefing ";
// Compared without case, as the briefing scene reads its keywords.
constexpr const char* kShowKeyword = "#show";
// The figure every briefing may show beside the speaker.
constexpr const char* kHeroFigure = "Hero";
constexpr const char* kNoSpeaker = "elder";

} // namespace

std::string GetBriefingSpeaker(CTextManager* texts, const std::string& briefing) {
    if (texts == nullptr)
        return {};
    std::string speaker;
    if (texts->OpenText(kBriefingEntryPrefix + briefing)) {
        std::vector<std::string> words;
        while (speaker.empty() && texts->FindSection() && texts->ReadLineWords(words)) {
            // Only the first word after the keyword is tested, so a line naming the hero first is
            // passed over even if others follow.
            if (words.size() >= 2 && EqualsNoCase(words[0], kShowKeyword) && !EqualsNoCase(words[1], kHeroFigure))
                speaker = words[1];
        }
    }
    texts->CloseText();
    return speaker;
}

std::string GetBriefingKey(CTextManager* texts, const std::string& briefing) {
    const std::string speaker = GetBriefingSpeaker(texts, briefing);
    return "b." + (speaker.empty() ? std::string(kNoSpeaker) : speaker) + "." + briefing;
}

void MarkBriefingAvailable(CMapPackages& packages, CTextManager* texts, CNamedValues& partyValues,
                           const std::string& briefing) {
    // "<quest>_<n>": the quest's message file holds the briefing's text.
    if (briefing.size() > 2 && briefing[briefing.size() - 2] == '_')
        packages.LoadMessageFile(texts, briefing.substr(0, briefing.size() - 2));
    // Must follow the load: the key depends on the speaker found in the text, and without that
    // text it falls back to "b.elder.".
    partyValues.Set(GetBriefingKey(texts, briefing), 1.0f);
}

void ClearBriefing(CTextManager* texts, CNamedValues& partyValues, const std::string& briefing) {
    // The key is worked out anew, so it matches the stored one only while the text yields the same
    // speaker as at marking.
    partyValues.Erase(GetBriefingKey(texts, briefing));
}

std::string GetBriefingSpeaker(const std::string& briefing) {
    return GetBriefingSpeaker(CWorldAccess::GetTextManager(), briefing);
}

std::string GetBriefingKey(const std::string& briefing) {
    return GetBriefingKey(CWorldAccess::GetTextManager(), briefing);
}

void MarkBriefingAvailable(const std::string& briefing) {
    // Without a party the message file is not loaded either.
    if (CParty* party = CWorldAccess::GetParty())
        MarkBriefingAvailable(GetMapPackages(), CWorldAccess::GetTextManager(), party->values, briefing);
}

void ClearBriefing(const std::string& briefing) {
    if (CParty* party = CWorldAccess::GetParty())
        ClearBriefing(CWorldAccess::GetTextManager(), party->values, briefing);
}
