// The interface root's commands from the server, the calls through which the
// game and the network code reach the top screen, the multiplayer event
// texts and the interface's part of a saved game.

#include "ui/Interface3D.h"

#include "app/LogChannel.h"
#include "client/WorldClient.h"
#include "core/NamedValues.h"
#include "core/TextManager.h"
#include "ui/InterfaceScreen.h"

namespace {

constexpr int32_t kSayKind = 42;
constexpr int32_t kSayBlockKind = 43;

} // namespace

// Like the other Report calls, this does nothing when there is no top screen; the event is not
// kept for a screen that opens later.
void CInterface3D::ReportPickedUpItems(std::span<CItem* const> items, int32_t money, int32_t flag) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnItemsPickedUp(items, money, flag);
}

void CInterface3D::ReportPartyUnitAdded(CUnit* unit) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnPartyUnitAdded(unit);
}

void CInterface3D::ReportPartyUnitRemoved(CUnit* unit) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnPartyUnitRemoved(unit);
}

// The argument tells the two sources apart: 0 from this call, 1 from the server's "endofgame"
// command in ExecuteCommand.
void CInterface3D::ReportGameOver() {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnGameOver(0);
}

void CInterface3D::ReportSay(int32_t id, int32_t kind) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnSay(id, kind, nullptr);
}

// Every event goes to the top screen, but only one whose state is exactly 1.0 and whose name has
// at least two dots changes saved.lastQuestPart; otherwise the earlier value stays.
void CInterface3D::ReportQuestEvent(const std::string& questName, float state) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnQuestEvent(questName.c_str(), state);
    if (state != 1.0f)
        return;
    // "island.quest.part": the part after the second dot, up to a third.
    const size_t first = questName.find('.');
    if (first == std::string::npos)
        return;
    const size_t second = questName.find('.', first + 1);
    if (second == std::string::npos)
        return;
    const size_t third = questName.find('.', second + 1);
    // With "isl.quest.part.x" the dots are at 3, 9 and 14, so this takes 14 - 9 - 1 = 4 characters
    // from index 10: "part". Without a third dot the rest of the name is taken.
    saved.lastQuestPart =
        questName.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

void CInterface3D::RefreshPlayerStatus(int32_t value) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnPlayerStatusChanged(value);
}

void CInterface3D::ReportExchange(CParty* partnerOffer, CParty* ownOffer, CParty* party) {
    if (CInterfaceScreen* top = GetTopScreen())
        top->OnExchange(partnerOffer, ownOffer, party);
}

// Goes to the first entry of screens rather than through GetTopScreen(), and does nothing when the
// list is empty.
void CInterface3D::PrepareSave() {
    if (!screens.empty())
        screens.front()->BeforeSave();
}

// Only the command word is matched without regard to case; arguments keep theirs. Unknown and
// empty commands are dropped silently. "tutorial" and "autosave" only change the root's state, so
// they work without a screen.
void CInterface3D::ExecuteCommand(const std::string& command) {
    const SInterfaceCommand parsed = ParseInterfaceCommand(command);
    const std::vector<std::string>& args = parsed.args;
    CInterfaceScreen* top = GetTopScreen();
    if (parsed.word == "say" || parsed.word == "say_block") {
        if (args.empty() || top == nullptr)
            return;
        // "say hello Bob" shows the text "hello" with the id of "Bob"; without a second argument
        // the id is 0. Arguments are split at blanks, so the text is a single word.
        const int32_t id = args.size() > 1 ? NameToId(args[1]) : 0;
        top->OnSay(id, parsed.word == "say" ? kSayKind : kSayBlockKind, args[0].c_str());
    } else if (parsed.word == "tutorial") {
        if (!args.empty())
            tutorialQueue.push_back(args[0]);
    } else if (parsed.word == "briefing") {
        if (!args.empty() && top != nullptr)
            top->OnBriefing(args[0].c_str());
    } else if (parsed.word == "autosave") {
        autosaveRequested = true;
    } else if (parsed.word == "endofgame") {
        if (top != nullptr)
            top->OnGameOver(1);
    }
}

std::string CInterface3D::MultiplayerEventText(int32_t type, const char* argument) {
    const std::string key(MultiplayerEventKey(type));
    // Starting from the key means that without a text manager the caller still gets the key
    // itself. A type outside the table has an empty key.
    std::string text = key;
    if (CTextManager* texts = GetWorldClient().GetTexts())
        texts->GetString(key, text);
    // Without an argument the text skips FormatEventText, so "%s" and "%%" stay in it as written.
    if (argument == nullptr)
        return text;
    // The text comes from the archives: only its "%s" takes the name, so a
    // text with other conversions cannot read arguments that are not there.
    return FormatEventText(text, argument);
}

// On failure saved keeps its earlier contents, because ReadInterfaceChunk fills a copy and assigns
// it only at the end.
bool CInterface3D::ReadSaveChunk(CStream& stream) {
    if (ReadInterfaceChunk(stream, saved))
        return true;
    Log(ELogChannel::Console) << "The interface part of the saved game is damaged" << std::endl;
    return false;
}

void CInterface3D::WriteSaveChunk(CStream& stream) const {
    WriteInterfaceChunk(stream, saved);
}

// Resets the numeric fields only; the queued tutorial, its page and the last quest part survive
// this call.
void CInterface3D::ClearSavedPanelState() {
    saved.byte1 = 0;
    saved.byte2 = 0;
    saved.byte3 = 0;
    saved.value1 = 0;
    saved.value2 = 0;
    saved.value3 = 0;
}
