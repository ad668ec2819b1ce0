// The session server's quest cycle for the leader: the offers of the session
// mode, taking, cancelling, completing and claiming a quest, the variables
// every peer shares, the message files shared in chunks, and the rewards and
// quest items handed out as notices. Quest records are the quest database's
// briefings of the quest name with "_1" (taken: the variables and items given)
// and "_3" (completed: the rewards). A missing record skips only what it
// would have given.

#include "net/SessionServer.h"

#include "net/Stream.h"
#include "server/QuestDatabase.h"

#include <algorithm>
#include <bit>

namespace {

template <class T> bool IsAlive(const T* object) {
    return object != nullptr && !object->IsDead();
}

} // namespace

// ---- Variables ----

CSessionVariable* CSessionServer::FindOrAddVariable(const std::string& variableName) {
    for (const auto& variable : variables)
        if (IsAlive(variable.Get()) && variable->name == variableName)
            return variable.Get();
    // The new slot goes in front, so front() names it only after the emplace. A dead entry of the
    // same name does not count as found and stays behind the new one.
    variables.emplace(variables.begin());
    CSessionVariable* variable = variables.front().Hold(new CSessionVariable);
    variable->name = variableName;
    return variable;
}

// Zero is kept as absence: GetVariable answers 0 for a name it does not find, so removing the
// entry reads the same as storing 0.
void CSessionServer::SetVariable(const std::string& variableName, float value) {
    if (value == 0.0f) {
        RemoveVariable(variableName);
        return;
    }
    CSessionVariable* variable = FindOrAddVariable(variableName);
    variable->value = value;
    // Each write here takes the next serial, even when the value is unchanged, so of two variables
    // the one with the higher serial was written later.
    variable->serial = nextVariableSerial++;
    variable->RaiseVersion();
}

// Only lifts the value: with 3 stored, a call with 2 keeps 3 and a call with 5 stores 5. Serial
// and version go up in both cases.
void CSessionServer::RaiseVariable(const std::string& variableName, float value) {
    CSessionVariable* variable = FindOrAddVariable(variableName);
    variable->value = std::max(variable->value, value);
    variable->serial = nextVariableSerial++;
    variable->RaiseVersion();
    if (variable->value == 0.0f)
        RemoveVariable(variableName);
}

void CSessionServer::RemoveVariable(const std::string& variableName) {
    const auto found = std::find_if(variables.begin(), variables.end(), [&](const auto& variable) {
        return IsAlive(variable.Get()) && variable->name == variableName;
    });
    if (found != variables.end())
        variables.erase(found);
}

float CSessionServer::GetVariable(const std::string& variableName) const {
    for (const auto& variable : variables)
        if (IsAlive(variable.Get()) && variable->name == variableName)
            return variable->value;
    return 0.0f;
}

// ---- Shared files ----

void CSessionServer::ShareFile(const std::string& fileName, CStream& stream) {
    const bool shared = std::any_of(sharedFiles.begin(), sharedFiles.end(), [&](const auto& file) {
        return IsAlive(file.Get()) && file->name == fileName;
    });
    if (shared)
        return;
    CRefPtr<CSessionFile> file(new CSessionFile);
    // Its chunk count must fit the header's 16-bit field.
    if (!file->SetSize(stream.GetLength())) {
        NetLog("ERROR: file " + fileName + " is too large to share (" + std::to_string(stream.GetLength()) +
               " bytes)");
        return;
    }
    file->name = fileName;
    stream.Seek(0);
    // Each Read goes on where the last one stopped, so the chunks hold consecutive pieces. The
    // last is cut to what is left: of kChunkSize + 10 bytes, 10 remain for the second.
    int32_t left = file->size;
    for (int16_t index = 0; index < file->chunkCount; ++index) {
        CSessionFileChunk* chunk = new CSessionFileChunk;
        file->chunks.emplace_back().Hold(chunk);
        chunk->file.Assign(file.Get());
        chunk->index = index;
        const int32_t count = std::min(left, CSessionFile::kChunkSize);
        stream.Read(chunk->data.data(), count);
        left -= count;
    }
    sharedFiles.emplace_back().Hold(file.Get());
}

// ---- The quest cycle ----

void CSessionServer::ClearQuestState(bool withFiles) {
    // currentQuest is not touched here; callers reset or replace it themselves. TakeQuest passes
    // false, so files shared while the quests were on offer stay shared.
    questStates.clear();
    variables.clear();
    if (withFiles)
        sharedFiles.clear();
}

// Appends to questStates without clearing it, so ClearQuestState has to run first or old states
// would stand beside the new offers.
void CSessionServer::RefreshQuestOffers() {
    if (game.detachMessageFiles)
        game.detachMessageFiles();
    if (!game.choosePackages)
        return;
    // After a cancel or claim, questName still names the quest last taken, since neither resets
    // it.
    for (const std::string& quest : game.choosePackages(mode, questName)) {
        // The suffix tells the stage: a quest "abc" is listed as "abc_1" on offer, "abc_2" once
        // taken and "abc_3" once completed.
        questStates.emplace_back().Hold(new CSessionQuestState)->text = quest + "_1";
        if (game.loadMessageFile)
            game.loadMessageFile(*this, quest);
    }
}

void CSessionServer::TakeQuest(const std::string& quest) {
    ClearQuestState(false);
    questStates.emplace_back().Hold(new CSessionQuestState)->text = quest + "_2";
    currentQuest.Hold(new CSessionCurrentQuest)->text = quest;
    questName = quest;
    if (game.loadQuest)
        game.loadQuest(quest);
    // The quest's package is named after it, and so is the zone it starts in.
    if (game.startNewGame)
        game.startNewGame(quest);
    SendEvent(EventQuestTaken, QuestDisplayText(quest), nullptr);

    // Copied: handing out items may load records that move the database's vectors.
    const CBriefingRecord* found = GetQuestDatabase().FindBriefing(quest + "_1");
    if (found == nullptr)
        return;
    const CBriefingRecord record = *found;
    for (const std::string& variableName : record.giveQuests)
        SetVariable(variableName, 1.0f);
    // For a quest "abc" these are "q.abc.abc" and "q.abc.abc.1". The return above skips them as
    // well when there is no "_1" record.
    SetVariable("q." + quest + "." + quest, 1.0f);
    SetVariable("q." + quest + "." + quest + ".1", 1.0f);
    GiveQuestItems(record, false);
}

void CSessionServer::CancelQuest() {
    if (IsAlive(currentQuest.Get())) {
        const std::string quest = currentQuest->text;
        SendEvent(EventQuestCanceled, QuestDisplayText(quest), nullptr);
        if (const CBriefingRecord* found = GetQuestDatabase().FindBriefing(quest + "_1")) {
            const CBriefingRecord record = *found;
            GiveQuestItems(record, true);
        }
    }
    currentQuest.Reset();
    ClearQuestState(true);
    RefreshQuestOffers();
    if (game.startNewGame)
        game.startNewGame(std::string());
}

// Succeeds once for a taken quest, because the current quest is reset here and a repeated call no
// longer matches. Variables and shared files are left in place for ClaimQuest to clear.
bool CSessionServer::QuestCompleted(const std::string& quest) {
    if (!IsAlive(currentQuest.Get()) || currentQuest->text != quest)
        return false;
    currentQuest.Reset();
    questStates.clear();
    questStates.emplace_back().Hold(new CSessionQuestState)->text = quest + "_3";
    return true;
}

void CSessionServer::ClaimQuest(const std::string& quest) {
    if (IsAlive(currentQuest.Get()))
        SendEvent(EventQuestCompleted, QuestDisplayText(currentQuest->text), nullptr);
    if (const CBriefingRecord* found = GetQuestDatabase().FindBriefing(quest + "_3")) {
        const CBriefingRecord record = *found;
        // Split evenly over the connections: 900 experience among 3 gives 300 each. The floor of 1
        // keeps the divisor from being 0 when nobody is connected.
        const auto shares = static_cast<float>(std::max<size_t>(GetConnections().size(), 1));
        // Copied: posting notices does not change the table, but the walk must not care.
        const ConnectionList peers = GetConnections();
        for (const CRefPtr<CNetConnection>& connection : peers) {
            // The notice's value is an integer field, so the float travels as its bit pattern:
            // 300.0f goes out as 1133903872. A reader has to cast the bits back, not convert the
            // number.
            PostNotice(connection.Get(), CSessionNotice::TypeExperience,
                       std::bit_cast<int32_t>(record.experience / shares), std::string());
            PostNotice(connection.Get(), CSessionNotice::TypeMoney, std::bit_cast<int32_t>(record.money / shares),
                       std::string());
        }
        GiveQuestItems(record, true);
    }
    currentQuest.Reset();
    ClearQuestState(true);
    RefreshQuestOffers();
}

void CSessionServer::GiveQuestItems(const CBriefingRecord& record, bool ended) {
    // The first living link with a leader player decides, even if its connection turns out dead.
    // Without a living leader connection nothing is posted, the end notice included.
    CNetConnection* leader = nullptr;
    for (const auto& link : playerLinks) {
        if (IsAlive(link.Get()) && IsAlive(link->player.Get()) && link->player->leader != 0) {
            leader = link->connection.Get();
            break;
        }
    }
    if (!IsAlive(leader))
        return;
    for (const std::string& item : record.giveItems)
        PostNotice(leader, CSessionNotice::TypeQuestItem, 0, item);
    if (ended)
        PostNotice(leader, CSessionNotice::TypeQuestEnded, 0, std::string());
}

// Experience and money use value and leave text empty; quest items use text and leave value 0.
void CSessionServer::PostNotice(CNetConnection* target, int32_t type, int32_t value, const std::string& text) {
    STimedNotice& entry = notices.emplace_back();
    entry.secondsLeft = kNoticeLifetime;
    CSessionNotice* notice = entry.notice.Hold(new CSessionNotice);
    notice->target.Assign(target);
    notice->type = type;
    notice->value = value;
    notice->text = text;
}
