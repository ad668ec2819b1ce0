/*
 * Serialises the fields front to back into one byte vector. Each version threshold only appends
 * behind what lower versions write, so the chunk for version 71 is a prefix of the one for version
 * 95 with the same fields.
 */
#include "tests/support/InterfaceChunkWriter.h"

namespace {

void PutInt32(std::vector<uint8_t>& out, int32_t value) {
    // Shifting the unsigned value gives the low byte first on any host: 258 goes out as 2, 1, 0,
    // 0, and -1 as four 255s.
    const auto bits = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(bits >> shift));
}

void PutString(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

std::vector<uint8_t> InterfaceChunkBytes(const SInterfaceChunkFields& fields, int32_t version) {
    std::vector<uint8_t> out(fields.bytes, fields.bytes + 3);
    PutInt32(out, fields.values[0]);
    PutInt32(out, fields.values[1]);
    if (version >= 71)
        PutInt32(out, fields.values[2]);
    if (version >= 86) {
        PutInt32(out, static_cast<int32_t>(fields.pairs.size()));
        for (const auto& [name, page] : fields.pairs) {
            PutString(out, name);
            PutInt32(out, page);
        }
        PutString(out, fields.queuedTutorial);
    }
    if (version >= 93)
        PutInt32(out, fields.queuedTutorialPage);
    if (version >= 95)
        PutString(out, fields.lastQuestPart);
    return out;
}
