// A shared file as a server may send it, assembled by the session client
// into the maps folder of a temporary work path. Input:
//   u8 switches  bit 0: the folder already holds a file of that name (only
//                for a bare name; its case flipped when bit 1 is set)
//   u8 the number of chunks delivered before the file's header
//   u8 name length n (at most 48), n name bytes
//   i32 size, i16 chunk count (as the header carries them, unchecked)
//   chunks to the end: i16 index, then up to 64 data bytes (a short last
//   one padded with zeros)
// Chunks that come before the header point at a file with no state yet, as
// a reference alone makes one. After every record the folder is looked at:
// a file appears only under the bare "<name>.mq" itself, the moment the
// chunks so far hold every index of the header's count exactly once, with
// exactly the chunks' bytes, and is never changed after; a file that was
// there before stays as it was; nothing else is ever left in the work path.
// Every line on the network log names the server.

#include "fuzz/FuzzSupport.h"
#include "fuzz/NetLogLines.h"
#include "net/NetHost.h"
#include "net/SessionClient.h"
#include "net/SessionMessages.h"
#include "server/session/MapFiles.h"
#include "tests/support/SessionClientTesting.h"
#include "tests/support/TempDir.h"
#include "world/World.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxNameLength = 48;
const std::vector<std::byte> kEarlierFile{std::byte{'o'}, std::byte{'l'}, std::byte{'d'}};

struct SInput {
    bool existing = false;
    bool flipCase = false;
    size_t headerAt = 0;
    std::string name;
    int32_t size = 0;
    int16_t count = 0;
    std::vector<std::pair<int16_t, std::array<uint8_t, CSessionFile::kChunkSize>>> chunks;
};

std::optional<SInput> Parse(const uint8_t* data, size_t size) {
    if (size < 3)
        return std::nullopt;
    SInput input;
    input.existing = (data[0] & 1) != 0;
    input.flipCase = (data[0] & 2) != 0;
    input.headerAt = data[1];
    const size_t nameLength = std::min<size_t>(data[2], kMaxNameLength);
    size_t at = 3;
    if (size - at < nameLength + 6)
        return std::nullopt;
    input.name.assign(reinterpret_cast<const char*>(data + at), nameLength);
    at += nameLength;
    std::memcpy(&input.size, data + at, 4);
    std::memcpy(&input.count, data + at + 4, 2);
    at += 6;
    while (size - at >= 2) {
        auto& chunk = input.chunks.emplace_back();
        std::memcpy(&chunk.first, data + at, 2);
        at += 2;
        const size_t length = std::min<size_t>(CSessionFile::kChunkSize, size - at);
        chunk.second.fill(0);
        std::memcpy(chunk.second.data(), data + at, length);
        at += length;
    }
    input.headerAt = std::min(input.headerAt, input.chunks.size());
    return input;
}

std::vector<std::byte> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(bytes.size());
    if (!bytes.empty())
        std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// Every file under the folder, by path relative to it, with its bytes.
std::map<std::string, std::vector<std::byte>> Contents(const std::filesystem::path& folder) {
    std::map<std::string, std::vector<std::byte>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory())
            files[std::filesystem::relative(entry.path(), folder).string()] = ReadAll(entry.path());
    return files;
}

// The chunks so far against the header: exactly one of every index
// 0..count-1 (complete), some index out of place or twice (broken), or
// neither yet.
enum class ESet { Waiting, Complete, Broken };
ESet Judge(const std::vector<int16_t>& indices, int32_t count) {
    std::set<int16_t> seen;
    for (const int16_t index : indices)
        if (index < 0 || index >= count || !seen.insert(index).second)
            return ESet::Broken;
    return static_cast<int32_t>(seen.size()) == count ? ESet::Complete : ESet::Waiting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ThrowOnFatalReports();
    const std::optional<SInput> parsed = Parse(data, size);
    if (!parsed)
        return 0;
    const SInput& input = *parsed;

    static const CTempDir work;
    const std::filesystem::path maps = work.Path() / "maps";
    std::filesystem::remove_all(maps);
    std::filesystem::create_directories(maps);
    WorkPath = work.Path().string() + "/";

    const bool bare = IsMapFileName(input.name);
    std::string earlierName;
    if (input.existing && bare) {
        earlierName = input.name;
        if (input.flipCase)
            for (char& c : earlierName)
                c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                : static_cast<char>(std::toupper(c));
        std::ofstream(maps / earlierName, std::ios::binary)
            .write(reinterpret_cast<const char*>(kEarlierFile.data()), static_cast<std::streamsize>(kEarlierFile.size()));
    }
    const auto before = Contents(work.Path());

    std::ostringstream log;
    netLogStream = &log;
    {
        const CRefPtr<CSessionClient> client = MakeTestSessionClient();
        const CRefPtr<CSessionFile> file(new CSessionFile);
        std::vector<int16_t> delivered;
        bool headerArrived = false;
        bool broken = false;
        std::optional<std::vector<std::byte>> written;
        const std::string placed = "maps/" + input.name;
        const bool headerSound = bare && !input.existing && input.size >= 0 && input.size <= CSessionFile::kMaxSize &&
                                 input.count == CSessionFile::ChunkCountFor(input.size);

        // Looks at the folder after one record.
        auto look = [&] {
            auto now = Contents(work.Path());
            if (written) {
                Check(now.size() == before.size() + 1 && now[placed] == *written);
                return;
            }
            const ESet set = headerArrived ? Judge(delivered, input.count) : ESet::Waiting;
            broken = broken || set == ESet::Broken;
            if (now == before) {
                Check(!(headerSound && !broken && set == ESet::Complete));
                return;
            }
            // The file came with this record: whole, in place, from a sound set.
            Check(headerSound && !broken && set == ESet::Complete);
            Check(now.size() == before.size() + 1 && now.contains(placed));
            std::vector<std::byte> expected(static_cast<size_t>(input.size));
            for (size_t i = 0; i < delivered.size(); ++i) {
                const auto& [index, bytes] = input.chunks[i];
                const size_t offset = static_cast<size_t>(index) * CSessionFile::kChunkSize;
                if (index >= 0 && offset < expected.size())
                    std::memcpy(expected.data() + offset, bytes.data(),
                                std::min<size_t>(CSessionFile::kChunkSize, expected.size() - offset));
            }
            Check(now[placed] == expected);
            written = expected;
        };
        auto deliverHeader = [&] {
            file->name = input.name;
            file->size = input.size;
            file->chunkCount = input.count;
            headerArrived = true;
            Deliver(*client, file.Get());
            look();
        };
        for (size_t i = 0; i < input.chunks.size(); ++i) {
            if (i == input.headerAt)
                deliverHeader();
            auto* chunk = new CSessionFileChunk;
            chunk->file.Assign(file.Get());
            chunk->index = input.chunks[i].first;
            chunk->data = input.chunks[i].second;
            delivered.push_back(chunk->index);
            Deliver(*client, chunk);
            look();
        }
        if (!headerArrived)
            deliverHeader();
        // The file goes: what was written stays as it is.
        Deliver(*client, file.Get(), CNetHost::kRemoved);
        look();
    }
    netLogStream = nullptr;

    for (const std::string& line : netloglines::Lines(log.str()))
        Check(netloglines::EndsWithAddress(line));
    if (!earlierName.empty())
        Check(ReadAll(maps / earlierName) == kEarlierFile);
    return 0;
}
