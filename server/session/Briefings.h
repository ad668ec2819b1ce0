#pragma once

// Briefing keys of network play. A briefing is the text "briefing " + name;
// its speaker is the first figure other than the hero that one of its
// "#show" lines puts on stage. Which briefings a player may hear is kept as
// named values of the player's party, "b." + speaker + "." + briefing (or
// "b.elder." + briefing when no one is named), which the settlement screen
// lists by speaker.
//
// Briefing names come from the session (quest states), so the message file
// a name leads to goes through the map packages' name checks. The forms
// without a text manager and party work on the client world's text manager
// and the own player's party. Main thread only.

#include <string>

class CMapPackages;
class CNamedValues;
class CTextManager;

// The speaker of the briefing; empty when the text is missing or names no
// one but the hero.
std::string GetBriefingSpeaker(CTextManager* texts, const std::string& briefing);
// The party value under which the briefing is available.
std::string GetBriefingKey(CTextManager* texts, const std::string& briefing);
// Loads the message file of the briefing's quest first when the name ends in
// '_' and one character ("wolfden_1" loads "wolfden"), then sets the value
// under the briefing key to 1.
void MarkBriefingAvailable(CMapPackages& packages, CTextManager* texts, CNamedValues& partyValues,
                           const std::string& briefing);
// Erases the value under the briefing key.
void ClearBriefing(CTextManager* texts, CNamedValues& partyValues, const std::string& briefing);

std::string GetBriefingSpeaker(const std::string& briefing);
std::string GetBriefingKey(const std::string& briefing);
// Nothing without an own party.
void MarkBriefingAvailable(const std::string& briefing);
void ClearBriefing(const std::string& briefing);
