#pragma once

// Helpers of the test-side record database writers: they put values on a
// tagged archive in write mode field by field, without the loaders' own
// exchange routines, so a loader's test checks its tags and widths against
// an independent writer.

#include "core/TaggedArchive.h"
#include "net/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace recordwriter {

inline void PutBytes(CTaggedArchive& archive, uint8_t tag, const void* data, int32_t size) {
    archive.ExchangeData(tag, const_cast<void*>(data), size);
}

template <typename T> void Put(CTaggedArchive& archive, uint8_t tag, T value) {
    static_assert(sizeof(T) == 4);
    archive.ExchangeData(tag, &value, 4);
}

inline void PutText(CTaggedArchive& archive, uint8_t tag, std::string text) {
    archive.ExchangeString(tag, text);
}

// A record of tag-1 fields, one per element.
template <typename T> void PutList(CTaggedArchive& archive, uint8_t tag, const std::vector<T>& list) {
    archive.BeginRecord(tag);
    for (const T& value : list) {
        if constexpr (std::is_same_v<T, std::string>)
            PutText(archive, 1, value);
        else
            Put(archive, 1, value);
    }
    archive.EndRecord();
}

// A table record: one tag-1 record per element, filled by put.
template <typename T, typename F> void PutTable(CTaggedArchive& archive, uint8_t tag, const std::vector<T>& table, F put) {
    archive.BeginRecord(tag);
    for (const T& element : table) {
        archive.BeginRecord(1);
        put(archive, element);
        archive.EndRecord();
    }
    archive.EndRecord();
}

// The bytes of an archive whose main record the fill function writes.
template <typename F> std::vector<std::byte> BuildArchive(F fill) {
    CMemoryStream stream;
    CTaggedArchive archive;
    archive.Open(stream, false, 1);
    fill(archive);
    archive.Close(stream);
    stream.FlushBits();
    const auto* begin = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return std::vector<std::byte>(begin, begin + stream.GetLength());
}

} // namespace recordwriter
