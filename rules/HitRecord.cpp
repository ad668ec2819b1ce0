/*
 * Moves a hit record to and from its 60-byte block. The stream overloads go through the byte
 * reader and writer overloads, so the field order lives in one pair of functions that must change
 * together.
 */
#include "rules/HitRecord.h"

#include "core/ByteReader.h"
#include "net/Stream.h"

bool CHitRecord::IsElemental() const {
    // Negative zero counts as zero here, while a NaN share counts as elemental because it compares
    // unequal to everything.
    return shares[3] != 0.0f || shares[4] != 0.0f || shares[5] != 0.0f;
}

void CHitRecord::Write(CByteWriter& writer) const {
    for (float share : shares)
        writer.F32(share);
    writer.I32(weaponValue);
    writer.F32(attackValue);
    writer.F32(damage);
    writer.F32(armorFactor);
    writer.I32(bodyPart);
    writer.I32(attackKind);
    writer.F32(power);
    writer.U8(calledShot);
    for (uint8_t byte : reserved)
        writer.U8(byte);
}

void CHitRecord::Read(CByteReader& reader) {
    // Check the whole record first so a cut one changes nothing.
    reader.Require(kRecordSize, "a hit record");
    // Fields land in a local record, copied over this one only if the reader has not failed.
    CHitRecord read;
    for (float& share : read.shares)
        share = reader.F32("a damage share");
    read.weaponValue = reader.I32("the weapon value");
    read.attackValue = reader.F32("the attack value");
    read.damage = reader.F32("the damage");
    read.armorFactor = reader.F32("the armour factor");
    read.bodyPart = reader.I32("the body part");
    read.attackKind = reader.I32("the attack kind");
    read.power = reader.F32("the power");
    read.calledShot = reader.U8("the called-shot byte");
    for (uint8_t& byte : read.reserved)
        byte = reader.U8("a reserved byte");
    if (!reader.Failed())
        *this = read;
}

void CHitRecord::Write(CStream& stream) const {
    CByteWriter writer;
    Write(writer);
    stream.Write(writer.Buffer().data(), static_cast<int32_t>(writer.Size()));
}

bool CHitRecord::Read(CStream& stream) {
    std::array<std::byte, kRecordSize> bytes{};
    // A short read returns before any parsing, so the strict reader below gets exactly the size it
    // requires.
    if (stream.Read(bytes.data(), kRecordSize) != kRecordSize) {
        stream.good = 0;
        return false;
    }
    CByteReader reader(bytes, "hit record");
    Read(reader);
    return true;
}
