#pragma once

// CSessionClient: the multiplayer session of a joining program. Stand-in
// until the lobby and its session protocol exist: it holds the connection
// state and keeps, in order, the session messages handed to it for the
// session server, which the real client will put on the wire.
//
// The program has at most one; it is reached through GetSessionClient, which
// answers null while none exists. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

// A chat text for the other players of the session.
struct CSessionTextMessage {
    std::string text;
};

class CSessionClient {
public:
    // Connection states.
    static constexpr int32_t kIdle = 0;
    static constexpr int32_t kConnecting = 1;
    static constexpr int32_t kConnected = 2;
    static constexpr int32_t kClosed = 3;

    struct SSentText {
        std::string text;
        float value = 0.0f;
        bool operator==(const SSentText&) const = default;
    };

    int32_t GetConnectionState() const { return connectionState; }
    void SetConnectionState(int32_t state) { connectionState = state; }

    // Sends the message to the session server (here: keeps it in order).
    void SendMessage(const CSessionTextMessage& message, float value) { sentTexts.push_back({message.text, value}); }
    const std::vector<SSentText>& GetSentTexts() const { return sentTexts; }

    // A player of the session as the host's list holds it: state 0 in a zone,
    // 1 in the settlement, 2 at camp, 3 and 4 connecting; hero key -1 for none.
    struct SPlayerRecord {
        int32_t playerNumber = 0;
        std::string name;
        std::string heroName;
        int32_t state = 0;
        int32_t heroKey = -1;
    };
    std::vector<SPlayerRecord>& GetPlayers() { return players; }
    const std::vector<SPlayerRecord>& GetPlayers() const { return players; }
    // This program's own player; player number -1 until the session gives one.
    SPlayerRecord& GetOwnPlayer() { return ownPlayer; }
    const SPlayerRecord& GetOwnPlayer() const { return ownPlayer; }

    // A command for the host (4 kick, 5 ban, with the player number as text).
    struct SSentCommand {
        int32_t code = 0;
        std::string text;
        bool operator==(const SSentCommand&) const = default;
    };
    void SendCommand(int32_t code, const std::string& text) { sentCommands.push_back({code, text}); }
    const std::vector<SSentCommand>& GetSentCommands() const { return sentCommands; }

private:
    int32_t connectionState = kIdle;
    std::vector<SSentText> sentTexts;
    std::vector<SPlayerRecord> players;
    SPlayerRecord ownPlayer{-1, {}, {}, 0, -1};
    std::vector<SSentCommand> sentCommands;
};

namespace detail {
inline CSessionClient* currentSessionClient = nullptr;
}

// The program's session client, null while there is none.
inline CSessionClient* GetSessionClient() {
    return detail::currentSessionClient;
}
// Installs the session client (not owned); null removes it.
inline void SetSessionClient(CSessionClient* client) {
    detail::currentSessionClient = client;
}
