#pragma once

// Named 32-bit float values: the counters, flags and progress marks that
// scripts, quests and the console keep under free-form names. A party owns
// one, each player on the server another. An absent name reads as 0 and
// storing 0 removes the name, so a table holds only the names that matter.
// Names compare byte for byte with case; the empty name is never stored by
// Set. The table owns its names; its iteration order means nothing and must
// never be relied on.
//
// Stream form (Write / Read), per entry: the name's bytes and a zero byte,
// then the value as a little-endian IEEE single; the list ends with an empty
// name (one zero byte) and no value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class CStream;

class CNamedValues {
public:
    // Transparent hash, so that lookups by string_view need no copy of the name.
    struct SNameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using Map = std::unordered_map<std::string, float, SNameHash, std::equal_to<>>;

    CNamedValues();

    float Get(std::string_view name) const;
    // 0 and NaN remove the name; an empty name is ignored.
    void Set(std::string_view name, float value);
    void Erase(std::string_view name);
    void Clear();
    // Clears the target, then copies the entries whose name begins with the prefix.
    void CopyByPrefix(std::string_view prefix, CNamedValues& target) const;

    // Replaces the content with the entries of the stream, zero values included.
    void Read(CStream& stream);
    void Write(CStream& stream) const;

    size_t Size() const { return values.size(); }
    bool Empty() const { return values.empty(); }
    Map::const_iterator begin() const { return values.begin(); }
    Map::const_iterator end() const { return values.end(); }

private:
    Map values;
};

// The object key of a name: h = 5h + toupper(c) over the bytes (unsigned,
// wrapping), key = h mod 1000000000 + 1000000000. Case does not matter.
int32_t NameToId(std::string_view name);

// True for keys in the name-key range 1000000000..1999999999.
bool IsNameId(int32_t key);
