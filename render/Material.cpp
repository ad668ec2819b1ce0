/*
 * Decodes a material file into a record in one forward pass, and resets or empties the material
 * objects that carry such records.
 */
#include "render/Material.h"

#include "core/ByteReader.h"

namespace {

void ReadColour(CByteReader& in, std::array<float, 4>& colour, const char* what) {
    for (float& channel : colour)
        channel = in.F32(what);
}

} // namespace

SMaterialRecord ReadMaterialFile(std::span<const std::byte> file, const std::string& sourceName) {
    CByteReader in(file, sourceName);
    const uint16_t textLength = in.U16("the text length");
    in.Skip(textLength, "the material's text");
    // Seventeen floats of 4 bytes make the 68 asked for here, so a short record is reported as a
    // whole before any colour is read.
    in.Require(SMaterialRecord::kFileBytes, "the material record");
    SMaterialRecord record;
    ReadColour(in, record.diffuse, "the diffuse colour");
    ReadColour(in, record.ambient, "the ambient colour");
    ReadColour(in, record.specular, "the specular colour");
    ReadColour(in, record.emissive, "the emissive colour");
    record.power = in.F32("the specular power");
    return record;
}

int CMaterial::Create() {
    material = StartRecord();
    loaderRecords.clear();
    name = "none";
    firstName = secondName = "none";
    firstValue = secondValue = 0;
    return 1;
}

// The record, names and values stay as they were; Create is what resets them.
void CMaterial::Destroy() {
    loaderRecords.clear();
}
