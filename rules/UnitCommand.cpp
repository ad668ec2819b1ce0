#include "rules/UnitCommand.h"

#include "net/Stream.h"
#include "net/StreamVector.h"

namespace {

// The version from which a saved command carries its flag byte.
constexpr int32_t kFlagVersion = 72;

} // namespace

void CUnitCommand::Write(CStream& stream) const {
    stream.WriteInt32(type);
    stream.WriteInt32(argument);
    stream.WriteInt32(target.GetKey());
    WriteVector(stream, point);
    stream.WriteInt32(value);
    stream.WriteUInt8(option);
    stream.WriteUInt8(flag);
}

bool CUnitCommand::Read(CStream& stream, int32_t version) {
    const uint8_t wasGood = stream.good;
    stream.good = 1;
    const int32_t readType = stream.ReadInt32();
    const int32_t readArgument = stream.ReadInt32();
    const int32_t readKey = stream.ReadInt32();
    const CVector3 readPoint = ReadVector(stream);
    const int32_t readValue = stream.ReadInt32();
    const uint8_t readOption = stream.ReadUInt8();
    const uint8_t readFlag = version >= kFlagVersion ? stream.ReadUInt8() : uint8_t{0};
    const bool complete = stream.good != 0;
    stream.good = static_cast<uint8_t>(wasGood && complete);
    if (!complete)
        return false;
    // The target object is looked up by the holder once it knows the world.
    target.Clear();
    type = readType;
    argument = readArgument;
    targetKey = readKey;
    point = readPoint;
    value = readValue;
    option = readOption;
    flag = readFlag;
    return true;
}
