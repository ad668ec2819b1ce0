/*
 * Turns the interface's plain data into bytes or text and back, holding no state between calls.
 * The saved-game chunk is written in one fixed layout and read by the stream's data version, so
 * writer and reader must keep the same field order. Reading works on a copy that replaces the
 * caller's state only after the last check. The text functions split their input at whitespace,
 * and they skip or limit odd input instead of failing. The event functions map a type to a text
 * key and put one argument into the text found for it.
 */
#include "ui/Interface3D_Data.h"

#include "net/Stream.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

// A zero-terminated string; false when the stream ends before the zero.
bool ReadZeroString(CStream& stream, std::string& text) {
    text.clear();
    for (;;) {
        char c = 0;
        // Tested before each byte, so a string with no zero ends at the stream's end. On false,
        // text holds the bytes read so far and the caller must not use it.
        if (stream.GetPosition() >= stream.GetLength())
            return false;
        if (stream.Read(&c, 1) != 1)
            return false;
        if (c == '\0')
            return true;
        text.push_back(c);
    }
}

void WriteZeroString(CStream& stream, const std::string& text) {
    // A string holding a zero would cut the chunk: write up to it.
    const std::string_view kept(text.c_str());
    stream.Write(kept.data(), static_cast<int32_t>(kept.size()));
    const char zero = '\0';
    stream.Write(&zero, 1);
}

} // namespace

// Every field is written whatever the stream's data version, so the stream must be read back with
// a version of at least kChunkQuestPartVersion. With both strings empty the chunk takes 3 + 12 + 4
// + 1 + 4 + 1 = 25 bytes.
void WriteInterfaceChunk(CStream& stream, const SInterfaceSavedState& state) {
    stream.WriteUInt8(state.byte1);
    stream.WriteUInt8(state.byte2);
    stream.WriteUInt8(state.byte3);
    stream.WriteInt32(state.value1);
    stream.WriteInt32(state.value2);
    stream.WriteInt32(state.value3);
    // The number of (name, page) pairs, which ReadInterfaceChunk expects between value3 and the
    // queued tutorial.
    stream.WriteInt32(0);
    WriteZeroString(stream, state.queuedTutorial);
    stream.WriteInt32(state.queuedTutorialPage);
    WriteZeroString(stream, state.lastQuestPart);
}

bool ReadInterfaceChunk(CStream& stream, SInterfaceSavedState& state) {
    // Starting from the caller's state keeps the values of fields that an older version lacks, and
    // lets each early return leave state untouched.
    SInterfaceSavedState read = state;
    const int32_t version = stream.dataVersion;
    read.byte1 = stream.ReadUInt8();
    read.byte2 = stream.ReadUInt8();
    read.byte3 = stream.ReadUInt8();
    read.value1 = stream.ReadInt32();
    read.value2 = stream.ReadInt32();
    if (version >= kChunkValue3Version)
        read.value3 = stream.ReadInt32();
    // The integer reads above give no result of their own for a failure, so the stream's flag is
    // tested after the group.
    if (!stream.good)
        return false;
    if (version >= kChunkTutorialVersion) {
        const int32_t count = stream.ReadInt32();
        // Every pair takes at least five bytes (an empty name and its page).
        const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPosition();
        // 100 pairs need 500 bytes, so with 499 left the chunk is refused before the loop starts.
        // The product is taken in 64 bits because a large count times five would overflow int32.
        if (!stream.good || count < 0 || static_cast<int64_t>(count) * 5 > left)
            return false;
        // The pairs are read only to move the stream on to the queued tutorial; their names and
        // pages are dropped.
        std::string ignored;
        for (int32_t i = 0; i < count; ++i) {
            if (!ReadZeroString(stream, ignored))
                return false;
            stream.ReadInt32();
        }
        if (!ReadZeroString(stream, read.queuedTutorial))
            return false;
        // Versions 86 to 92 end after the tutorial name, 93 and 94 add its page, and from 95 on
        // the quest part follows.
        if (version >= kChunkTutorialPageVersion)
            read.queuedTutorialPage = stream.ReadInt32();
        if (version >= kChunkQuestPartVersion && !ReadZeroString(stream, read.lastQuestPart))
            return false;
    }
    if (!stream.good)
        return false;
    state = std::move(read);
    return true;
}

TutorialPages ParseTutorialPages(std::string_view text) {
    TutorialPages pages;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        std::string page;
        // Words after the second are ignored, so "intro 3 x" stores 3 for "intro"; a line with one
        // word or none is skipped.
        if (!(words >> name >> page))
            continue;
        // atoi's reading without its overflow: digits beyond int32 saturate.
        pages[name] =
            static_cast<int32_t>(std::clamp<long long>(std::strtoll(page.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
    }
    return pages;
}

TutorialPages ReadTutorialPagesFile(const std::string& path, std::string* problem) {
    const platform::SFileContent content =
        platform::ReadRegularFile(platform::ResolveDataPath(path), kMaxTutorialFileSize);
    if (content.status != platform::EFileStatus::Ok) {
        // A missing file is an ordinary case and is not reported. The text behind problem is
        // written only on a real failure, so a caller that tests it must pass it in empty.
        if (problem != nullptr && content.status != platform::EFileStatus::Missing)
            *problem = "\"" + path + "\" " + platform::DescribeFileStatus(content.status);
        return {};
    }
    return ParseTutorialPages(
        std::string_view(reinterpret_cast<const char*>(content.bytes.data()), content.bytes.size()));
}

// ParseTutorialPages can read a line back only if the name is not empty and holds no whitespace.
std::string FormatTutorialPages(const TutorialPages& pages) {
    std::string text;
    for (const auto& [name, page] : pages)
        text += name + " " + std::to_string(page) + "\n";
    return text;
}

SInterfaceCommand ParseInterfaceCommand(std::string_view text) {
    SInterfaceCommand command;
    std::istringstream words{std::string(text)};
    std::string word;
    if (!(words >> word))
        return command;
    // tolower is undefined for negative values other than EOF, so each char passes through
    // unsigned char first.
    for (char& c : word)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    command.word = std::move(word);
    // word was moved from above; the extraction clears it before filling it, so using it again is
    // fine.
    while (words >> word)
        command.args.push_back(word);
    return command;
}

std::string_view MultiplayerEventKey(int32_t type) {
    // The event type is the index, so the order is part of the meaning: a key inserted in the
    // middle would shift every type after it.
    static constexpr std::array<std::string_view, 13> kKeys = {
        "kwd_player_connected", "kwd_player_disconnected",    "kwd_player_kicked",
        "kwd_player_banned",    "kwd_player_lost_connection", "kwd_quest_taken",
        "kwd_quest_canceled",   "kwd_quest_completed",        "kwd_zone_enabled",
        "kwd_zone_disabled",    "kwd_trade_requested",        "kwd_trade_canceled",
        "reserved_02"};
    if (type < 0 || type >= static_cast<int32_t>(kKeys.size()))
        return {};
    return kKeys[static_cast<size_t>(type)];
}

// With "Ann", "%s took 50%% of %s" becomes "Ann took 50% of %s". The argument is appended whole
// and not scanned, so a "%s" inside it stays plain text.
std::string FormatEventText(std::string_view format, std::string_view argument) {
    std::string text;
    bool substituted = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // The length test keeps format[i + 1] in range and copies a '%' at the very end as it is.
        if (c != '%' || i + 1 >= format.size()) {
            text.push_back(c);
            continue;
        }
        const char next = format[i + 1];
        if (next == '%') {
            text.push_back('%');
            ++i;
        } else if (next == 's' && !substituted) {
            text.append(argument);
            substituted = true;
            ++i;
        } else {
            // Only the '%' is copied and i is not moved, so the next pass handles the following
            // character: "%d" comes out as "%d".
            text.push_back(c);
        }
    }
    return text;
}

bool IsServerScreenNumber(int32_t number) {
    return (number >= 1 && number <= 5) || (number >= 7 && number <= 9);
}
