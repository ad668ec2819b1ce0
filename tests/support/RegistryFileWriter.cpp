/*
 * Collects named sections with typed keys in memory, then lays them out as one binary registry
 * image. The Add methods encode each value to bytes at once and pass it to AddKey, which finds or
 * creates the section and refuses duplicates. Build then arranges the sections, and the keys
 * within each section, as hash tables whose colliding names are linked by slot index. Because a
 * table's size is its exact number of names, slots can't be assigned until everything has been
 * added. Build leaves the collected data unchanged, so more keys can be added afterwards and the
 * image built again.
 */
#include "tests/support/RegistryFileWriter.h"

#include "core/ByteReader.h"
#include "core/FileRegistry.h"

#include <fstream>
#include <stdexcept>

namespace {

// Marks the last slot of a chain. It can't clash with a real slot, because a table has at most
// 65535 entries and its highest index is therefore 65534.
constexpr uint16_t kEndOfChain = 0xFFFF;
constexpr size_t kMaxCount = 0xFFFF;

void CheckLength(size_t length, std::string_view what) {
    if (length > kMaxCount)
        throw std::invalid_argument(std::string(what) + " longer than 65535: " + std::to_string(length));
}

// Slot of each name in a table of names.size() slots, plus each slot's next-index.
struct SPlacement {
    std::vector<size_t> slotOf;
    std::vector<uint16_t> next;
};

// Places names in two passes. First, each name whose home slot (hash modulo count) is still free
// takes it; then the rest fill the gaps and are linked to the chain of their home. Doing all homes
// first means a displaced name never occupies a slot that another name hashes to, so each chain
// holds names of a single home. With three names that all have home 1, the first gets slot 1, the
// second 2 and the third 0, giving the chain 1, 2, 0. An empty list skips both loops, so there is
// no modulo by zero.
SPlacement Place(const std::vector<std::string_view>& names) {
    const size_t n = names.size();
    SPlacement placement;
    placement.slotOf.assign(n, SIZE_MAX);
    placement.next.assign(n, kEndOfChain);
    std::vector<bool> taken(n, false);
    for (size_t i = 0; i < n; ++i) {
        const size_t home = FileRegistryNameHash(names[i]) % n;
        if (!taken[home]) {
            taken[home] = true;
            placement.slotOf[i] = home;
        }
    }
    size_t freeSlot = n;
    for (size_t i = 0; i < n; ++i) {
        if (placement.slotOf[i] != SIZE_MAX)
            continue;
        // Searches downwards from the end and never restarts, as slots above freeSlot are already
        // filled. There are as many free slots as unplaced names, so it can't run below zero.
        do
            --freeSlot;
        while (taken[freeSlot]);
        taken[freeSlot] = true;
        placement.slotOf[i] = freeSlot;
        // The home slot is certainly taken by now and heads the chain; the new slot is appended at
        // its tail, which keeps names in the order they were added.
        size_t tail = FileRegistryNameHash(names[i]) % n;
        while (placement.next[tail] != kEndOfChain)
            tail = placement.next[tail];
        placement.next[tail] = static_cast<uint16_t>(freeSlot);
    }
    return placement;
}

std::vector<std::byte> Encode(auto&& write) {
    CByteWriter out;
    write(out);
    return std::move(out.Buffer());
}

void WriteString(CByteWriter& out, std::string_view text) {
    CheckLength(text.size(), "string");
    out.U16(static_cast<uint16_t>(text.size()));
    out.Text(text);
}

// A 16-bit count, then each value.
template <typename T, typename WriteOne>
std::vector<std::byte> EncodeList(const std::vector<T>& values, std::string_view what, WriteOne writeOne) {
    // Checked before the count is narrowed to 16 bits, where a larger one would wrap.
    CheckLength(values.size(), what);
    return Encode([&](CByteWriter& out) {
        out.U16(static_cast<uint16_t>(values.size()));
        for (const T& v : values)
            writeOne(out, v);
    });
}

} // namespace

// Names are matched with FileRegistryNameEqual, and the spelling given first is the one stored.
// The returned reference lasts until another section is added, since that may relocate the vector.
CRegistryFileWriter::SSection& CRegistryFileWriter::SectionFor(std::string_view name) {
    for (auto& section : sections)
        if (FileRegistryNameEqual(section.name, name))
            return section;
    CheckLength(name.size(), "section name");
    if (sections.size() >= kMaxCount)
        throw std::invalid_argument("more than 65535 sections");
    sections.push_back({std::string(name), {}});
    return sections.back();
}

void CRegistryFileWriter::AddSection(std::string_view section) {
    SectionFor(section);
}

void CRegistryFileWriter::AddKey(std::string_view section, std::string_view key, ERegistryType type,
                                 std::vector<std::byte> value) {
    SSection& target = SectionFor(section);
    CheckLength(key.size(), "key name");
    // A key may be given once per section, whatever its type; a second one throws instead of
    // replacing the first. The same name in another section is fine.
    for (const auto& existing : target.keys)
        if (FileRegistryNameEqual(existing.name, key))
            throw std::invalid_argument("duplicate key \"" + std::string(key) + "\" in section \"" + target.name +
                                        "\"");
    if (target.keys.size() >= kMaxCount)
        throw std::invalid_argument("more than 65535 keys in section \"" + target.name + "\"");
    target.keys.push_back({std::string(key), static_cast<uint8_t>(type), std::move(value)});
}

void CRegistryFileWriter::AddInt(std::string_view section, std::string_view key, int32_t value) {
    AddKey(section, key, ERegistryType::Int, Encode([&](CByteWriter& out) { out.I32(value); }));
}

void CRegistryFileWriter::AddFloat(std::string_view section, std::string_view key, float value) {
    AddKey(section, key, ERegistryType::Float, Encode([&](CByteWriter& out) { out.F32(value); }));
}

void CRegistryFileWriter::AddString(std::string_view section, std::string_view key, std::string_view value) {
    AddKey(section, key, ERegistryType::String, Encode([&](CByteWriter& out) { WriteString(out, value); }));
}

void CRegistryFileWriter::AddIntArray(std::string_view section, std::string_view key,
                                      const std::vector<int32_t>& values) {
    AddKey(section, key, ERegistryType::IntArray,
           EncodeList(values, "integer array", [](CByteWriter& out, int32_t v) { out.I32(v); }));
}

void CRegistryFileWriter::AddFloatArray(std::string_view section, std::string_view key,
                                        const std::vector<float>& values) {
    AddKey(section, key, ERegistryType::FloatArray,
           EncodeList(values, "real array", [](CByteWriter& out, float v) { out.F32(v); }));
}

void CRegistryFileWriter::AddStringArray(std::string_view section, std::string_view key,
                                         const std::vector<std::string>& values) {
    AddKey(section, key, ERegistryType::StringArray,
           EncodeList(values, "string array", [](CByteWriter& out, const std::string& v) { WriteString(out, v); }));
}

std::vector<std::byte> CRegistryFileWriter::Build() const {
    std::vector<std::string_view> sectionNames;
    for (const auto& section : sections)
        sectionNames.push_back(section.name);
    const SPlacement sectionPlacement = Place(sectionNames);

    // Section records in slot order, so the file reads front to back.
    std::vector<size_t> sectionInSlot(sections.size());
    // Inverts the placement, from slot of each section to section in each slot. Every slot is
    // filled because the table has exactly as many slots as sections.
    for (size_t i = 0; i < sections.size(); ++i)
        sectionInSlot[sectionPlacement.slotOf[i]] = i;

    CByteWriter out;
    out.U32(kRegistryFileMagic);
    out.U16(static_cast<uint16_t>(sections.size()));
    const size_t slotTable = out.Size();
    // Reserves six bytes per slot, a 16-bit next index and a 32-bit offset, to be patched once
    // each record's position is known. With two sections the table ends at 4 + 2 + 12 = 18, where
    // the first record starts.
    out.Zeros(6 * sections.size());

    for (size_t slot = 0; slot < sections.size(); ++slot) {
        const SSection& section = sections[sectionInSlot[slot]];
        const size_t recordStart = out.Size();
        if (recordStart > INT32_MAX)
            throw std::invalid_argument("registry image larger than 2 GiB");
        out.PatchU16(slotTable + 6 * slot, sectionPlacement.next[slot]);
        // Section offsets count from the start of the image, unlike the key offsets below.
        out.PatchU32(slotTable + 6 * slot + 2, static_cast<uint32_t>(recordStart));

        out.U16(static_cast<uint16_t>(section.keys.size()));
        out.U16(static_cast<uint16_t>(section.name.size()));
        out.Text(section.name);

        std::vector<std::string_view> keyNames;
        for (const auto& key : section.keys)
            keyNames.push_back(key.name);
        const SPlacement keyPlacement = Place(keyNames);
        std::vector<size_t> keyInSlot(section.keys.size());
        for (size_t i = 0; i < section.keys.size(); ++i)
            keyInSlot[keyPlacement.slotOf[i]] = i;

        const size_t keyTable = out.Size();
        out.Zeros(6 * section.keys.size());
        for (size_t k = 0; k < section.keys.size(); ++k) {
            const SKey& key = section.keys[keyInSlot[k]];
            out.PatchU16(keyTable + 6 * k, keyPlacement.next[k]);
            // Key offsets count from the start of their section's record. For section "quest" with
            // two keys the first is 2 + 2 + 5 + 12 = 21: key count, name length, name and key
            // table.
            out.PatchU32(keyTable + 6 * k + 2, static_cast<uint32_t>(out.Size() - recordStart));
            out.U8(key.type);
            out.U16(static_cast<uint16_t>(key.name.size()));
            out.Text(key.name);
            // The value goes in as encoded by the Add method, with any length or count prefix
            // already inside it.
            out.Bytes(key.value);
        }
    }
    return std::move(out.Buffer());
}

void CRegistryFileWriter::WriteFile(const std::filesystem::path& path) const {
    // The image is built before the file is opened, so an exception from Build leaves an existing
    // file untouched.
    const auto image = Build();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    if (!file)
        throw std::runtime_error("cannot write registry file " + path.string());
}
