#pragma once

// CSavedStateReader: reads the AI's saved records with every read checked
// against the bytes left, so a damaged record fails with the field it broke
// in (a CFormatError naming the record, the offset within it and what was
// expected) instead of reading zeros or allocating for a wild count.

#include "core/FormatError.h"
#include "core/Math.h"
#include "net/Stream.h"
#include "net/StreamVector.h"

#include <cstdint>
#include <string>
#include <utility>

class CSavedStateReader {
public:
    CSavedStateReader(CStream& source, std::string recordName)
        : stream(source), name(std::move(recordName)), start(source.GetPosition()) {}

    [[noreturn]] void Fail(const std::string& problem) const {
        throw CFormatError(name, static_cast<uint64_t>(stream.GetPosition() - start), problem);
    }

    int64_t Remaining() const { return static_cast<int64_t>(stream.GetLength()) - stream.GetPosition(); }

    void Need(int64_t bytes, const char* what) const {
        if (Remaining() < bytes)
            Fail(std::string("the record ends inside ") + what + ": " + std::to_string(bytes) + " bytes needed, " +
                 std::to_string(Remaining()) + " left");
    }

    int32_t Int(const char* what) {
        Need(4, what);
        return stream.ReadInt32();
    }
    float Float(const char* what) {
        Need(4, what);
        return stream.ReadFloat();
    }
    uint8_t Byte(const char* what) {
        Need(1, what);
        return stream.ReadUInt8();
    }
    CVector3 Vector(const char* what) {
        Need(12, what);
        return ReadVector(stream);
    }

    // A count whose entries, at their least size, must fit in what is left.
    int32_t Count(int64_t entrySize, const char* what) {
        const int32_t count = Int(what);
        if (count < 0)
            Fail(std::string("negative count of ") + what + ": " + std::to_string(count));
        if (static_cast<int64_t>(count) * entrySize > Remaining())
            Fail(std::to_string(count) + " " + what + " of at least " + std::to_string(entrySize) +
                 " bytes do not fit in the " + std::to_string(Remaining()) + " bytes left");
        return count;
    }

    int32_t Version() const { return stream.dataVersion; }
    CStream& Stream() { return stream; }

private:
    CStream& stream;
    std::string name;
    int32_t start;
};
