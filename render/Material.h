#pragma once

// Materials: the lighting record of a surface (what the device's material
// state takes), the .mat file that holds one, and CMaterial, the counted
// object the model loaders fill and the material manager hands out.
//
// .mat file (little-endian): u16 text length n, n bytes of text (not used),
// then the record as seventeen 32-bit floats: diffuse, ambient, specular and
// emissive colour (red, green, blue, alpha each), then the specular power.

#include "core/BaseObject.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

struct SMaterialRecord {
    static constexpr size_t kFileBytes = 68;

    std::array<float, 4> diffuse{};
    std::array<float, 4> ambient{};
    std::array<float, 4> specular{};
    std::array<float, 4> emissive{};
    float power = 0.0f;

    bool operator==(const SMaterialRecord&) const = default;
};

// The record of a .mat file; throws CFormatError naming the file when the
// text or the record is cut short.
SMaterialRecord ReadMaterialFile(std::span<const std::byte> file, const std::string& sourceName);

class CMaterial : public CBaseObject {
public:
    // Kept for the model loaders, which alone give them a meaning.
    using SLoaderRecord = std::array<uint32_t, 4>;

    // Resets to diffuse alpha 1 (all else 0), empty queue, names "none", values 0.
    int Create() override;
    // Empties the loaders' queue.
    void Destroy() override;
    std::string GetName() const override { return name; }
    bool Read(CStream&) override { return true; }
    void Write(CStream&) override {}
    const char* GetClassName() const override { return "CMaterial"; }
    EClassId GetClassId() const override { return EClassId::Material; }

    SMaterialRecord material = StartRecord();
    std::deque<SLoaderRecord> loaderRecords;
    std::string name = "none";
    std::string firstName = "none";
    int32_t firstValue = 0;
    std::string secondName = "none";
    int32_t secondValue = 0;

    static SMaterialRecord StartRecord() {
        SMaterialRecord record;
        record.diffuse[3] = 1.0f;
        return record;
    }
};
