/*
 * Lays out the database as one flat run of fields, where the order of the calls is the format: a
 * 44-byte header, then the entries in the order given.
 */
#include "tests/support/AnimationDatabaseWriter.h"

#include "core/ByteReader.h"

std::vector<std::byte> WriteAnimationDatabase(const std::vector<SAdbEntrySpec>& entries, float first, float base,
                                              float second) {
    CByteWriter out;
    out.U32(0xADB0ADB0u);
    out.U32(static_cast<uint32_t>(entries.size()));
    for (int i = 0; i < 6; ++i)
        out.U32(0x44444444u);
    out.F32(first);
    out.F32(base);
    out.F32(second);
    for (const SAdbEntrySpec& e : entries) {
        // Cut first, then filled up with zeros, so the field is 20 bytes wide for any name; a name
        // of 20 or more characters has no closing zero.
        std::string name = e.name.substr(0, 20);
        name.resize(20, '\0');
        out.Text(name);
        out.U32(e.code);
        out.U32(e.secondFlags);
        out.U32(e.probability);
        out.U32(e.frameCount);
        // Both forms fill 52 bytes after the frame count and must stay equal in size. The hit
        // frame lies at offset 64 of the record in both: 7 markers take the same 28 bytes as the
        // sound time, variants, step times and strike time.
        if (!e.client) {
            for (int i = 0; i < 7; ++i)
                out.U32(0x22222222u);
            out.U32(e.hitFrame);
            for (int i = 0; i < 5; ++i)
                out.U32(0x33333333u);
            continue;
        }
        const SAdbClientFields& c = *e.client;
        out.U32(c.soundTime);
        for (uint8_t variant : c.variants)
            out.U8(variant);
        for (uint32_t step : c.stepTimes)
            out.U32(step);
        out.U32(c.strikeTime);
        out.U32(e.hitFrame);
        out.U32(c.drawTime);
        out.U32(c.releaseTime);
        out.U32(0x33333333u);
        out.F32(c.stride);
        out.F32(c.wideStride);
    }
    return out.Buffer();
}
