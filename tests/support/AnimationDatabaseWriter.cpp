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
        std::string name = e.name.substr(0, 20);
        name.resize(20, '\0');
        out.Text(name);
        out.U32(e.code);
        out.U32(0x11111111u);
        out.U32(e.probability);
        out.U32(e.frameCount);
        for (int i = 0; i < 7; ++i)
            out.U32(0x22222222u);
        out.U32(e.hitFrame);
        for (int i = 0; i < 5; ++i)
            out.U32(0x33333333u);
    }
    return out.Buffer();
}
