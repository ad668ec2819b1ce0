#pragma once

// The server's end of a session as the session client's tests need it: a
// CNetServer that shares the records the test gives it (to every peer, or
// to one connection), keeps what the clients share with it, and answers a
// file request with that file's chunks for the requesting connection only.
// It decides nothing of its own; the real session server is tested apart.

#include "net/NetServer.h"
#include "net/SessionMessages.h"
#include "net/SessionServerInfo.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CSessionTestServer : public CNetServer {
public:
    explicit CSessionTestServer(std::unique_ptr<CDatagramSocket> datagramSocket)
        : CNetServer(std::move(datagramSocket)) {
        SetProtocolId(kSessionProtocolId);
        RegisterSessionClasses(*this);
        RegisterHandler(kCreated, CSessionJoinRequest::kKind, [this](CNetHost&, CNetObject& object) {
            joins.emplace_back(static_cast<CSessionJoinRequest*>(&object));
        });
        RegisterHandler(kCreated, CSessionChatInput::kKind, [this](CNetHost&, CNetObject& object) {
            chat.push_back(static_cast<CSessionChatInput&>(object).text);
        });
        RegisterHandler(kRemoved, CSessionChatInput::kKind, [this](CNetHost&, CNetObject&) { ++chatRemoved; });
        RegisterHandler(kCreated, CSessionFileRequest::kKind, [this](CNetHost&, CNetObject& object) {
            auto& request = static_cast<CSessionFileRequest&>(object);
            ++fileRequests;
            if (request.file && !request.file->IsDead())
                for (const CRefPtr<CSessionFileChunk>& chunk : request.file->chunks)
                    Share(chunk.Get(), CNetConnection::GetCurrent());
        });
    }

    // Shares the record with one connection, or with every one (null).
    void Share(CNetObject* record, const CNetConnection* target = nullptr) {
        shared.push_back({CRefPtr<CNetObject>(record), target});
    }
    // A file and its chunks: the header goes to all, the chunks to whoever asks.
    CSessionFile* ShareFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        auto* file = new CSessionFile;
        file->name = name;
        file->SetSize(static_cast<int32_t>(bytes.size()));
        for (int16_t i = 0; i < file->chunkCount; ++i) {
            auto* chunk = new CSessionFileChunk;
            chunk->file.Assign(file);
            chunk->index = i;
            const size_t offset = static_cast<size_t>(i) * CSessionFile::kChunkSize;
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                        std::min<size_t>(CSessionFile::kChunkSize, bytes.size() - offset), chunk->data.begin());
            file->chunks.emplace_back(chunk);
        }
        Share(file);
        return file;
    }

    ~CSessionTestServer() override {
        // A file and its chunks hold each other: the file's end lets them go.
        for (SShared& record : shared)
            if (auto* file = dynamic_cast<CSessionFile*>(record.object.Get()))
                file->DestroyGuarded();
    }

    CRefPtr<CServerListEntry> GetInfoObject() override { return CRefPtr<CServerListEntry>(new CSessionServerInfo); }

    void CollectShared(std::vector<std::pair<CNetObject*, int>>& list) override {
        const CNetConnection* current = CNetConnection::GetCurrent();
        for (const SShared& record : shared)
            if (record.target == nullptr || record.target == current)
                list.emplace_back(record.object.Get(), 1);
    }

    struct SShared {
        CRefPtr<CNetObject> object;
        const CNetConnection* target = nullptr;
    };
    std::vector<SShared> shared;
    std::vector<CRefPtr<CSessionJoinRequest>> joins;
    std::vector<std::string> chat;
    int chatRemoved = 0;
    int fileRequests = 0;
};
