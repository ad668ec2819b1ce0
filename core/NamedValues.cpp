/*
 * Keeps a table of named floats, moves it through a stream, and turns names into numeric keys. Set
 * holds the table to non-zero values by sending 0 and NaN to Erase, which is why Get can answer 0
 * for a missing name. Read and Write mirror each other entry by entry.
 */
#include "core/NamedValues.h"

#include "core/ByteReader.h"
#include "net/Stream.h"

#include <bit>
#include <cmath>

namespace {

constexpr size_t kSizeHint = 100;
constexpr uint32_t kNameIdBase = 1000000000u;

// Keys must not depend on the process locale: only a..z change.
uint32_t UpperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}

} // namespace

CNamedValues::CNamedValues() {
    values.reserve(kSizeHint);
}

float CNamedValues::Get(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? 0.0f : it->second;
}

void CNamedValues::Set(std::string_view name, float value) {
    if (name.empty())
        return;
    // Negative zero compares equal to 0 and removes the name as well.
    if (value == 0.0f || std::isnan(value)) {
        Erase(name);
        return;
    }
    auto it = values.find(name);
    if (it != values.end())
        it->second = value;
    else
        values.emplace(std::string(name), value);
}

void CNamedValues::Erase(std::string_view name) {
    auto it = values.find(name);
    if (it != values.end())
        values.erase(it);
}

void CNamedValues::Clear() {
    values.clear();
}

void CNamedValues::CopyByPrefix(std::string_view prefix, CNamedValues& target) const {
    // The general path clears the target first, which would wipe the source here.
    if (&target == this) {
        // Copying a table into itself keeps only the matching entries.
        std::erase_if(target.values, [&](const auto& entry) { return !entry.first.starts_with(prefix); });
        return;
    }
    target.Clear();
    for (const auto& [name, value] : values)
        if (name.starts_with(prefix))
            target.values.emplace(name, value);
}

void CNamedValues::Read(CStream& stream) {
    Clear();
    for (;;) {
        std::string name = CStream::ReadString(stream);
        if (name.empty())
            break;
        std::byte raw[4] = {};
        // An entry cut off inside its value is dropped rather than stored half-read.
        if (stream.Read(raw, 4) != 4)
            break;
        // If a name occurs twice, the later value wins. Set is bypassed, so zeros and NaN are
        // stored as they come.
        values.insert_or_assign(std::move(name), std::bit_cast<float>(bytes::LoadU32(raw)));
    }
}

void CNamedValues::Write(CStream& stream) const {
    for (const auto& [name, value] : values) {
        stream.Write(name.c_str(), static_cast<int32_t>(name.size() + 1));
        std::byte raw[4];
        bytes::StoreU32(raw, std::bit_cast<uint32_t>(value));
        stream.Write(raw, 4);
    }
    const char end = 0;
    stream.Write(&end, 1);
}

int32_t NameToId(std::string_view name) {
    uint32_t h = 0;
    // For "ab" the bytes count as 65 and 66: 5 * 65 + 66 = 391, so the key is 1000000391.
    for (char c : name)
        h = 5u * h + UpperAscii(static_cast<unsigned char>(c));
    // The remainder is at most 999999999, so the key ends at 1999999999 and fits a signed 32-bit
    // integer.
    return static_cast<int32_t>(h % kNameIdBase + kNameIdBase);
}

bool IsNameId(int32_t key) {
    return key >= 1000000000 && key <= 1999999999;
}
