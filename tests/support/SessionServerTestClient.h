#pragma once

// A bare session client for the session server's tests: a CNetClient that
// shares the records a test gives it (its join request, chat inputs,
// commands, file requests, offers) and keeps every record the server shares
// with it, with the events that arrived for each. It knows nothing of the
// game; the real session client is another class.

#include "net/NetClient.h"
#include "net/SessionMessages.h"
#include "net/SessionServerInfo.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class CSessionServerTestClient : public CNetClient {
public:
    struct SArrival {
        int event = 0;
        uint8_t kind = 0;
        CRefPtr<CNetObject> object;
        std::string lineText; // a line's text as it came, before any removal empties it
    };

    explicit CSessionServerTestClient(std::unique_ptr<CDatagramSocket> datagramSocket)
        : CNetClient(std::move(datagramSocket)) {
        SetProtocolId(kSessionProtocolId);
        RegisterSessionClasses(*this);
        Register<CSessionPlayer>();
        Register<CSessionTextLine>();
        Register<CSessionZoneInfo>();
        Register<CSessionPlayerLink>();
        Register<CSessionJoinRequest>();
        Register<CSessionChatInput>();
        Register<CSessionCommand>();
        Register<CSessionQuestState>();
        Register<CSessionCurrentQuest>();
        Register<CSessionVariable>();
        Register<CSessionFile>();
        Register<CSessionFileChunk>();
        Register<CSessionFileRequest>();
        Register<CSessionNotice>();
        Register<CSessionExchangeOffer>();
        Register<CSessionExchangeItem>();
        Register<CSessionExchange>();
    }

    CRefPtr<CServerListEntry> CreateInfoObject() override { return CRefPtr<CServerListEntry>(new CSessionServerInfo); }

    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override {
        for (const auto& record : shared)
            if (record && !record->IsDead())
                list.emplace_back(record.Get(), 2);
    }

    // Shares a new record of the class and answers it, for the test to fill.
    template <class T> T* Share() {
        shared.emplace_back();
        return static_cast<T*>(shared.back().Hold(new T));
    }
    // Ends a shared record's life: the server hears of its removal.
    void Withdraw(const CNetObject* record) {
        std::erase_if(shared, [&](const auto& entry) { return entry.Get() == record; });
    }

    // The live records of the class the server shares, in order of arrival.
    template <class T> std::vector<T*> Received() const {
        std::vector<T*> found;
        for (const SArrival& arrival : arrivals)
            if (arrival.event == CNetHost::kCreated && !arrival.object->IsDead())
                if (auto* typed = dynamic_cast<T*>(arrival.object.Get()))
                    if (std::find(found.begin(), found.end(), typed) == found.end())
                        found.push_back(typed);
        return found;
    }
    // The texts of the lines that arrived, removed ones too.
    std::vector<std::string> LineTexts() const {
        std::vector<std::string> texts;
        for (const SArrival& arrival : arrivals)
            if (arrival.event == CNetHost::kCreated)
                if (arrival.kind == CSessionTextLine::kKind)
                    texts.push_back(arrival.lineText);
        return texts;
    }
    CSessionPlayer* PlayerNamed(const std::string& name) const {
        for (CSessionPlayer* player : Received<CSessionPlayer>())
            if (player->name == name)
                return player;
        return nullptr;
    }

    std::vector<COwnerPtr<CNetObject>> shared;
    std::vector<SArrival> arrivals;

private:
    // Keeps every event of the class.
    template <class T> void Register() {
        for (int event : {kCreated, kUpdated, kRemoved})
            RegisterHandler(event, T::kKind, [this, event](CNetHost&, CNetObject& object) {
                SArrival& arrival = arrivals.emplace_back();
                arrival.event = event;
                arrival.kind = T::kKind;
                arrival.object.Assign(&object);
                if constexpr (std::is_same_v<T, CSessionTextLine>)
                    arrival.lineText = static_cast<CSessionTextLine&>(object).text;
            });
    }
};
