/*
 * Looks up typed values by section and key name in a binary image, which is either an opened
 * file's view or memory the caller supplies. IsValid checks the header and the section slot table
 * when the image is opened and merely reports deeper damage, so each lookup checks again the
 * records it touches. FindData hashes the section name to a slot, follows that slot's chain, does
 * the same for the key, and hands the Get methods a pointer into the image to decode. Those
 * pointers and the data view last only as long as the image stays open.
 */
#include "core/FileRegistry.h"

#include "core/ByteReader.h"
#include "core/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// Stands in a slot's next index when no further slot follows in its chain.
constexpr uint16_t kEndOfChain = 0xFFFF;
// The header is a 4-byte magic and a 2-byte section count. A slot, for sections and keys alike, is
// a 2-byte next index followed by a 4-byte record offset.
constexpr uint64_t kHeaderSize = 6;
constexpr uint64_t kSlotSize = 6;

// A section record whose header, name and key slots lie inside the image.
struct SSectionView {
    // Counted from the start of the image; the offsets in the section's key slots are relative to
    // it.
    uint64_t offset = 0;
    uint16_t keyCount = 0;
    std::string_view name;
    uint64_t slotsOffset = 0;
};

// A key record whose header and name lie inside the image.
struct SKeyView {
    uint8_t type = 0;
    std::string_view name;
    // Only the start of the value. It may lie right at the end of the image, so ValueSize has to
    // pass before anything is read from it.
    uint64_t valueOffset = 0;
};

// Gives a view into the image without copying and without a terminating zero. The caller must have
// checked that offset plus length lies inside.
std::string_view NameAt(std::span<const std::byte> data, uint64_t offset, uint16_t length) {
    return {reinterpret_cast<const char*>(data.data() + offset), length};
}

// Needs the 6 header bytes, which IsValid makes sure of before an image is accepted.
uint16_t SectionCount(std::span<const std::byte> data) {
    return bytes::LoadU16(data.data() + 4);
}

// The next-index of a slot; the table itself is known to lie inside the image.
uint16_t NextSlot(std::span<const std::byte> data, uint64_t tableOffset, uint32_t slot) {
    return bytes::LoadU16(data.data() + tableOffset + kSlotSize * slot);
}

// A section record is a key count, a name length, the name and then the key slots. At offset 100
// with a 5-byte name and 3 keys, the name starts at 104, the slots at 109, and the record ends at
// 127. The slot must be below the section count. Lookups pass a null problem, as they need only
// the empty result.
std::optional<SSectionView> ReadSection(std::span<const std::byte> data, uint32_t slot, std::string* problem) {
    const uint64_t slotPos = kHeaderSize + kSlotSize * slot;
    const int64_t offset = bytes::LoadI32(data.data() + slotPos + 2);
    const uint64_t size = data.size();
    auto fail = [&](const std::string& what) -> std::optional<SSectionView> {
        if (problem != nullptr)
            *problem =
                "section slot " + std::to_string(slot) + " (record at offset " + std::to_string(offset) + "): " + what;
        return std::nullopt;
    };
    // The sign is tested before the cast, which would turn a negative offset into a huge one. The
    // 4 bytes are the two counts read next.
    if (offset < 0 || static_cast<uint64_t>(offset) + 4 > size)
        return fail("record lies outside the data");
    SSectionView view;
    view.offset = static_cast<uint64_t>(offset);
    view.keyCount = bytes::LoadU16(data.data() + view.offset);
    const uint16_t nameLength = bytes::LoadU16(data.data() + view.offset + 2);
    if (view.offset + 4 + nameLength > size)
        return fail("name of " + std::to_string(nameLength) + " bytes runs past the end");
    view.name = NameAt(data, view.offset + 4, nameLength);
    view.slotsOffset = view.offset + 4 + nameLength;
    if (view.slotsOffset + kSlotSize * view.keyCount > size)
        return fail("table of " + std::to_string(view.keyCount) + " key slots runs past the end");
    return view;
}

std::optional<SKeyView> ReadKey(std::span<const std::byte> data, const SSectionView& section, uint32_t slot,
                                std::string* problem) {
    // The stored offset counts from the section record, not from the image start, and may be
    // negative. With the section at 100 and a stored 40, the key record is at 140: type at 140,
    // name length at 141, name at 143, and after a 4-byte name the value at 147.
    const int64_t relative = bytes::LoadI32(data.data() + section.slotsOffset + kSlotSize * slot + 2);
    const int64_t offset = static_cast<int64_t>(section.offset) + relative;
    const uint64_t size = data.size();
    auto fail = [&](const std::string& what) -> std::optional<SKeyView> {
        if (problem != nullptr)
            *problem = "section \"" + std::string(section.name) + "\", key slot " + std::to_string(slot) +
                       " (record at offset " + std::to_string(offset) + "): " + what;
        return std::nullopt;
    };
    if (offset < 0 || static_cast<uint64_t>(offset) + 3 > size)
        return fail("record lies outside the data");
    SKeyView view;
    const uint64_t at = static_cast<uint64_t>(offset);
    view.type = std::to_integer<uint8_t>(data[at]);
    const uint16_t nameLength = bytes::LoadU16(data.data() + at + 1);
    if (at + 3 + nameLength > size)
        return fail("name of " + std::to_string(nameLength) + " bytes runs past the end");
    view.name = NameAt(data, at + 3, nameLength);
    view.valueOffset = at + 3 + nameLength;
    return view;
}

// The byte size of a stored value when all of it lies inside the image.
std::optional<uint64_t> ValueSize(std::span<const std::byte> data, uint8_t type, uint64_t offset,
                                  std::string* problem) {
    const uint64_t size = data.size();
    // Compares with the bytes that remain instead of adding to the offset, so no sum can wrap.
    auto fits = [&](uint64_t n) { return offset <= size && n <= size - offset; };
    auto fail = [&](const std::string& what) -> std::optional<uint64_t> {
        if (problem != nullptr)
            *problem = what;
        return std::nullopt;
    };
    switch (static_cast<ERegistryType>(type)) {
    case ERegistryType::Int:
    case ERegistryType::Float:
        if (!fits(4))
            return fail("value of 4 bytes runs past the end");
        return 4;
    case ERegistryType::String: {
        if (!fits(2))
            return fail("string length runs past the end");
        // The stored length does not count its own 2 bytes: a 3-byte string takes 5.
        const uint64_t total = 2 + uint64_t{bytes::LoadU16(data.data() + offset)};
        if (!fits(total))
            return fail("string of " + std::to_string(total - 2) + " bytes runs past the end");
        return total;
    }
    case ERegistryType::IntArray:
    case ERegistryType::FloatArray: {
        if (!fits(2))
            return fail("array count runs past the end");
        // The count is followed by 4-byte values, so 3 of them take 2 + 12 = 14 bytes.
        const uint64_t total = 2 + 4 * uint64_t{bytes::LoadU16(data.data() + offset)};
        if (!fits(total))
            return fail("array of " + std::to_string((total - 2) / 4) + " values runs past the end");
        return total;
    }
    case ERegistryType::StringArray: {
        if (!fits(2))
            return fail("array count runs past the end");
        const uint16_t count = bytes::LoadU16(data.data() + offset);
        uint64_t total = 2;
        // The strings differ in length and have no offsets, so they are walked one by one, and
        // each length is checked before it is read. Strings of 2 and 0 bytes give 2 + 4 + 2 = 8.
        // GetStringArray relies on this walk and does no checks of its own.
        for (uint32_t i = 0; i < count; ++i) {
            if (!fits(total + 2))
                return fail("string " + std::to_string(i) + " of " + std::to_string(count) + " runs past the end");
            total += 2 + uint64_t{bytes::LoadU16(data.data() + offset + total)};
            if (!fits(total))
                return fail("string " + std::to_string(i) + " of " + std::to_string(count) + " runs past the end");
        }
        return total;
    }
    }
    return fail("unknown type " + std::to_string(type));
}

// The first damaged record of the image, or "" when every record reads.
std::string FindDamage(std::span<const std::byte> data) {
    std::string problem;
    const uint16_t sectionCount = SectionCount(data);
    for (uint32_t s = 0; s < sectionCount; ++s) {
        const uint16_t next = NextSlot(data, kHeaderSize, s);
        // Only the range of the index is checked. A chain that loops through valid slots is not
        // reported here; the step limit in FindData ends it.
        if (next != kEndOfChain && next >= sectionCount)
            return "section slot " + std::to_string(s) + ": next index " + std::to_string(next) + " lies beyond the " +
                   std::to_string(sectionCount) + " slots";
        const auto section = ReadSection(data, s, &problem);
        if (!section)
            return problem;
        for (uint32_t k = 0; k < section->keyCount; ++k) {
            const uint16_t nextKey = NextSlot(data, section->slotsOffset, k);
            if (nextKey != kEndOfChain && nextKey >= section->keyCount)
                return "section \"" + std::string(section->name) + "\", key slot " + std::to_string(k) +
                       ": next index " + std::to_string(nextKey) + " lies beyond the " +
                       std::to_string(section->keyCount) + " slots";
            const auto key = ReadKey(data, *section, k, &problem);
            if (!key)
                return problem;
            // ValueSize gives only the bare reason, so the section and key names are added here.
            if (!ValueSize(data, key->type, key->valueOffset, &problem))
                return "section \"" + std::string(section->name) + "\", key \"" + std::string(key->name) +
                       "\": " + problem;
        }
    }
    return {};
}

// An array type is its scalar type plus 0x80, which lets FindData match the two by subtraction.
bool IsArrayType(uint8_t type) {
    return type >= 0x80 && type <= 0x82;
}

// Truncates toward zero; a value outside the 32-bit range (or not a number)
// gives the processor's "integer indefinite" instead of undefined behaviour.
int32_t TruncateToInt(float value) {
    const double d = value;
    // Both limits are exact as doubles, and -2147483648 itself is still in range. So 2.9 gives 2,
    // -2.9 gives -2, and 3000000000 gives INT32_MIN.
    if (std::isnan(d) || d >= 2147483648.0 || d < -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

} // namespace

CFileRegistry::~CFileRegistry() {
    Close();
}

// Refuses an image only for a wrong magic, a cut header or a section table that does not fit.
// Damage found deeper is traced and kept in problem, yet the answer stays true so that the intact
// entries can still be used. A non-empty problem therefore does not mean that opening failed.
bool CFileRegistry::IsValid(std::span<const std::byte> image, const std::string& source) {
    if (image.size() < 4 || bytes::LoadU32(image.data()) != kRegistryFileMagic) {
        Trace("CFileRegistry::IsValid().\nThat is not registry file.\n");
        problem = source + ": not a registry file (no magic 0x45AB3EFB in the first 4 bytes)";
        return false;
    }
    if (image.size() < kHeaderSize) {
        problem = source + ": the section count runs past the end (" + std::to_string(image.size()) + " bytes)";
        Trace("CFileRegistry::IsValid().\n%s.\n", problem.c_str());
        return false;
    }
    const uint64_t sectionCount = bytes::LoadU16(image.data() + 4);
    // Ten sections need 6 + 60 = 66 bytes. SectionCount and NextSlot read without checks of their
    // own and depend on this one.
    if (kHeaderSize + kSlotSize * sectionCount > image.size()) {
        problem = source + ": the table of " + std::to_string(sectionCount) + " section slots runs past the end (" +
                  std::to_string(image.size()) + " bytes)";
        Trace("CFileRegistry::IsValid().\n%s.\n", problem.c_str());
        return false;
    }
    if (const std::string damage = FindDamage(image); !damage.empty()) {
        problem = source + ": damaged registry data, " + damage;
        Trace("CFileRegistry::IsValid().\n%s.\n", problem.c_str());
    }
    return true;
}

bool CFileRegistry::Open(const std::string& path) {
    Close();
    problem.clear();
    if (!file.Open(path, false)) {
        problem = "\"" + path + "\": cannot be opened";
        return false;
    }
    // The view belongs to the file object, so the file stays open for as long as data is in use.
    const std::span<const std::byte> image(file.View(), file.Size());
    if (!IsValid(image, "\"" + path + "\"")) {
        file.Close();
        return false;
    }
    memoryImage = false;
    data = image;
    return true;
}

// The image is not copied: the caller has to keep it alive until Close or the next opening.
bool CFileRegistry::OpenMemory(std::span<const std::byte> image) {
    Close();
    problem.clear();
    if (!IsValid(image, "memory image"))
        return false;
    memoryImage = true;
    data = image;
    return true;
}

void CFileRegistry::Close() {
    // A memory image belongs to the caller, so there is no file to close for it.
    if (!memoryImage)
        file.Close();
    memoryImage = false;
    // An empty view makes lookups find nothing, so the getters fall back to their defaults.
    data = {};
}

// Answers a pointer to the stored value, or null when nothing is open, a name is not found, the
// type does not match or the value is damaged. scalar is written only on success, so callers must
// test the pointer first.
const std::byte* CFileRegistry::FindData(std::string_view section, std::string_view key, ERegistryType type,
                                         bool* scalar) const {
    if (data.data() == nullptr)
        return nullptr;

    const uint16_t sectionCount = SectionCount(data);
    // Guards the modulo below against a count of zero; the key count is guarded the same way
    // further down.
    if (sectionCount == 0)
        return nullptr;
    std::optional<SSectionView> found;
    // The hash picks the slot where the chain starts: a hash of 17 with 5 sections starts at slot
    // 2.
    uint32_t slot = FileRegistryNameHash(section) % sectionCount;
    // A chain visits each slot at most once; a longer walk means a loop in damaged data.
    for (uint32_t steps = 0; steps < sectionCount; ++steps) {
        // A damaged record counts as no match, and the walk goes on, because the slot table with
        // its next index is readable even when the record is not.
        const auto candidate = ReadSection(data, slot, nullptr);
        if (candidate && FileRegistryNameEqual(candidate->name, section)) {
            found = candidate;
            break;
        }
        const uint16_t next = NextSlot(data, kHeaderSize, slot);
        if (next == kEndOfChain || next >= sectionCount)
            return nullptr;
        slot = next;
    }
    if (!found || found->keyCount == 0)
        return nullptr;

    std::optional<SKeyView> entry;
    // Key chains work like section chains, but their indexes count within this section's own
    // table.
    slot = FileRegistryNameHash(key) % found->keyCount;
    for (uint32_t steps = 0; steps < found->keyCount; ++steps) {
        const auto candidate = ReadKey(data, *found, slot, nullptr);
        if (candidate && FileRegistryNameEqual(candidate->name, key)) {
            entry = candidate;
            break;
        }
        const uint16_t next = NextSlot(data, found->slotsOffset, slot);
        if (next == kEndOfChain || next >= found->keyCount)
            return nullptr;
        slot = next;
    }
    if (!entry)
        return nullptr;

    const uint8_t wanted = static_cast<uint8_t>(type);
    bool isScalar = true;
    // An array request also accepts the matching single value, so 0x82 finds a stored 0x02 and
    // reports it as scalar. The reverse is refused: asking for a single value never takes the
    // first element of an array.
    if (entry->type == wanted) {
        isScalar = !IsArrayType(wanted);
    } else if (IsArrayType(wanted) && entry->type == wanted - 0x80) {
        isScalar = true;
    } else {
        Trace("CFileRegistry::FindData().\nWrong type of entry.\n");
        return nullptr;
    }
    std::string damage;
    if (!ValueSize(data, entry->type, entry->valueOffset, &damage)) {
        // The names are views without a terminating zero, so their lengths are passed along.
        Trace("CFileRegistry::FindData().\nSection \"%.*s\", key \"%.*s\": %s.\n", static_cast<int>(section.size()),
              section.data(), static_cast<int>(key.size()), key.data(), damage.c_str());
        return nullptr;
    }
    if (scalar != nullptr)
        *scalar = isScalar;
    return data.data() + entry->valueOffset;
}

int CFileRegistry::GetSections(std::vector<std::string>& names) const {
    if (data.data() == nullptr) {
        names.clear();
        return 1;
    }
    const uint16_t sectionCount = SectionCount(data);
    // The index of a name is its slot. A section that cannot be read leaves an empty string in its
    // place, so the size equals the section count.
    names.assign(sectionCount, std::string());
    for (uint32_t s = 0; s < sectionCount; ++s)
        if (const auto section = ReadSection(data, s, nullptr))
            names[s] = std::string(section->name);
    return 1;
}

// Tries the exact type first and converts a stored float only when that fails. The first attempt
// on a float entry traces a wrong type message even though the call then succeeds.
int32_t CFileRegistry::GetInt(std::string_view section, std::string_view key, int32_t def) const {
    if (const std::byte* value = FindData(section, key, ERegistryType::Int))
        return bytes::LoadI32(value);
    if (const std::byte* value = FindData(section, key, ERegistryType::Float))
        return TruncateToInt(bytes::LoadF32(value));
    return def;
}

// The mirror of GetInt. Integers beyond 24 bits may be rounded: 16777217 comes back as 16777216.
float CFileRegistry::GetFloat(std::string_view section, std::string_view key, float def) const {
    if (const std::byte* value = FindData(section, key, ERegistryType::Float))
        return bytes::LoadF32(value);
    if (const std::byte* value = FindData(section, key, ERegistryType::Int))
        return static_cast<float>(bytes::LoadI32(value));
    return def;
}

std::string CFileRegistry::GetString(std::string_view section, std::string_view key, std::string_view def) const {
    // The characters follow a 2-byte length, so zero bytes inside the string are kept.
    if (const std::byte* value = FindData(section, key, ERegistryType::String))
        return std::string(reinterpret_cast<const char*>(value + 2), bytes::LoadU16(value));
    return std::string(def);
}

int32_t CFileRegistry::GetStringBuffer(std::string_view section, std::string_view key, std::span<char> buffer,
                                       std::string_view def) const {
    std::string_view text = def;
    if (const std::byte* value = FindData(section, key, ERegistryType::String))
        text = std::string_view(reinterpret_cast<const char*>(value + 2), bytes::LoadU16(value));
    if (buffer.empty())
        return 0;
    // One place is kept for the terminating zero. A buffer of 4 receives "hel" from "hello" and
    // the answer is 3; the cut is not reported otherwise. A default text is cut in the same way.
    const size_t length = std::min(text.size(), buffer.size() - 1);
    if (length > 0)
        std::memcpy(buffer.data(), text.data(), length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
}

namespace {

template <typename T, typename Load>
int FillArray(const std::byte* value, bool scalar, CAlignedArray<T>& values, Load load) {
    // A missing entry empties the array and answers 0, while a stored array with no elements also
    // leaves it empty but answers 1.
    if (value == nullptr) {
        values.SetSize(0);
        return 0;
    }
    // A single value has no count in front of it, so it is loaded from the very start.
    if (scalar) {
        values.SetSize(1);
        values[0] = load(value);
        return 1;
    }
    const uint16_t count = bytes::LoadU16(value);
    values.SetSize(count);
    // The elements start behind the 2-byte count, so the one at index 2 is at byte 10. ValueSize
    // has already checked the whole range.
    for (uint16_t i = 0; i < count; ++i)
        values[i] = load(value + 2 + 4 * uint64_t{i});
    return 1;
}

} // namespace

int CFileRegistry::GetIntArray(std::string_view section, std::string_view key, CAlignedArray<int32_t>& values) const {
    bool scalar = false;
    // Unlike GetInt, there is no second lookup for floats: a stored float array counts as missing.
    const std::byte* value = FindData(section, key, ERegistryType::IntArray, &scalar);
    return FillArray(value, scalar, values, [](const std::byte* p) { return bytes::LoadI32(p); });
}

int CFileRegistry::GetFloatArray(std::string_view section, std::string_view key, CAlignedArray<float>& values) const {
    bool scalar = false;
    const std::byte* value = FindData(section, key, ERegistryType::FloatArray, &scalar);
    return FillArray(value, scalar, values, [](const std::byte* p) { return bytes::LoadF32(p); });
}

int CFileRegistry::GetStringArray(std::string_view section, std::string_view key,
                                  std::vector<std::string>& values) const {
    bool scalar = false;
    const std::byte* value = FindData(section, key, ERegistryType::StringArray, &scalar);
    if (value == nullptr) {
        values.clear();
        return 0;
    }
    auto text = [](const std::byte* p) { return std::string(reinterpret_cast<const char*>(p + 2), bytes::LoadU16(p)); };
    // A single string starts with its own length, just like an element of an array, so the same
    // helper reads both.
    if (scalar) {
        values.assign(1, text(value));
        return 1;
    }
    const uint16_t count = bytes::LoadU16(value);
    values.clear();
    values.reserve(count);
    const std::byte* p = value + 2;
    for (uint16_t i = 0; i < count; ++i) {
        values.push_back(text(p));
        // Steps over the length and the characters, so a 2-byte string moves on by 4.
        p += 2 + bytes::LoadU16(p);
    }
    return 1;
}
