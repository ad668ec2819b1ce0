/*
 * Builds a material image in memory: a 16-bit text length, the text, the diffuse, ambient,
 * specular and emissive channels, and the power last.
 */
#include "tests/support/MaterialWriter.h"

#include "core/ByteReader.h"

std::vector<std::byte> WriteMaterialFile(const SMaterialRecord& record, std::string_view text) {
    CByteWriter out;
    out.U16(static_cast<uint16_t>(text.size()));
    out.Text(text);
    for (const auto* colour : {&record.diffuse, &record.ambient, &record.specular, &record.emissive})
        for (float channel : *colour)
            out.F32(channel);
    out.F32(record.power);
    return std::move(out.Buffer());
}
