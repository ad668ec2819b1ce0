#pragma once

// A session client for tests of the screens and windows that read it: it
// sends nothing anywhere (its socket records), and what it shares with the
// server can be read back as plain values.

#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline CRefPtr<CSessionClient> MakeTestSessionClient() {
    return CRefPtr<CSessionClient>(new CSessionClient(std::make_unique<CRecordingDatagramSocket>()));
}

// The chat lines the client shares, with their seconds left.
struct SSharedChat {
    std::string text;
    float secondsLeft = 0.0f;
    bool operator==(const SSharedChat&) const = default;
};
inline std::vector<SSharedChat> SharedChatLines(const CSessionClient& client) {
    std::vector<SSharedChat> lines;
    for (const CSessionClient::STimedRecord& record : client.GetTimedRecords())
        if (const auto* input = dynamic_cast<const CSessionChatInput*>(record.message.Get()))
            lines.push_back({input->text, record.secondsLeft});
    return lines;
}

// The commands the client shares.
struct SSharedCommand {
    int32_t code = 0;
    std::string argument;
    bool operator==(const SSharedCommand&) const = default;
};
inline std::vector<SSharedCommand> SharedCommands(const CSessionClient& client) {
    std::vector<SSharedCommand> commands;
    for (const CSessionClient::STimedRecord& record : client.GetTimedRecords())
        if (const auto* command = dynamic_cast<const CSessionCommand*>(record.message.Get()))
            commands.push_back({command->code, command->argument});
    return commands;
}

// Hands the client a record as its connection would: the handlers of the
// record's kind and event run. The client's lists hold what they keep.
template <class T> T& Deliver(CSessionClient& client, T* record, int event = CNetHost::kCreated) {
    const CRefPtr<T> held(record);
    client.RunHandlers(event, T::kKind, *record);
    return *record;
}

// A player record as the server shares it.
inline CSessionPlayer* MakeSessionPlayer(int32_t id, const std::string& name, const std::string& figure,
                                         int32_t status, int32_t heroKey) {
    auto* player = new CSessionPlayer;
    player->sessionPlayerId = id;
    player->name = name;
    player->figure = figure;
    player->status = status;
    player->heroUnitKey = heroKey;
    return player;
}

// Two players of a session with an exchange under way between them, as the
// exchange screen finds it: the own player (Ann) has offered an exchange to
// the partner (Bob), the server has made the exchange, and the partner's
// offer to the own player, with that money, has come.
struct STestExchange {
    CSessionPlayer* own = nullptr;
    CSessionPlayer* partner = nullptr;
    CSessionExchangeOffer* partnerOffer = nullptr;
};
inline STestExchange StartTestExchange(CSessionClient& client, int32_t partnerMoney) {
    STestExchange made;
    made.own = &Deliver(client, MakeSessionPlayer(1, "Ann", "Aldren", 1, -1));
    made.partner = &Deliver(client, MakeSessionPlayer(2, "Bob", "Aldren", 1, -1));
    auto* link = new CSessionPlayerLink;
    link->player.Assign(made.own);
    Deliver(client, link);
    client.StartExchange(made.partner);
    Deliver(client, new CSessionExchange);
    auto* offer = new CSessionExchangeOffer;
    offer->from.Assign(made.partner);
    offer->to.Assign(made.own);
    offer->money = partnerMoney;
    made.partnerOffer = &Deliver(client, offer);
    return made;
}
