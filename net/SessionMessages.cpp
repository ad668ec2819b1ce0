// The wire forms of the session records. Every reader reads into locals and
// takes them over only when the whole record was good: a peer's half record
// never reaches the session's lists.

#include "net/SessionMessages.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/ByteReader.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace {

void WriteByte(CBitWriter& writer, uint8_t value) {
    writer.WriteByte(value);
}

void WriteInt16(CBitWriter& writer, int16_t value) {
    writer.WriteU16(static_cast<uint16_t>(value));
}

// Words from 0x8000 up come out negative (0xFFFF is -1), so a caller either tests the lower bound
// or casts back to unsigned.
int16_t ReadInt16(CBitReader& reader) {
    return static_cast<int16_t>(reader.ReadU16());
}

// A reference of the expected class, or none; false for a malformed
// reference and for an object of another class.
template <class T> bool ReadRef(CBitReader& reader, CRefPtr<T>& target) {
    // A null object alone is ambiguous; this flag tells an empty reference, which is accepted,
    // from a malformed one. The target changes only on success.
    bool valid = true;
    CNetObject* object = ReadNetObjectRef(reader, valid);
    if (!valid)
        return false;
    if (object == nullptr) {
        target = nullptr;
        return true;
    }
    T* typed = dynamic_cast<T*>(object);
    if (typed == nullptr)
        return false;
    target.Assign(typed);
    return true;
}

// Returns the base class so that all record classes share one factory signature. The new record
// has no holder yet.
template <class T> CNetObject* CreateRecord() {
    return new T;
}

// The comma fold runs left to right: each class is registered and then has its flags set to 0
// before the next one's turn.
template <class... T> void RegisterRecords(CNetHost& host) {
    ((host.RegisterClass(T::kKind, &CreateRecord<T>), host.SetClassFlags(T::kKind, 0)), ...);
}

} // namespace

// A new record class needs an entry here, a kKind and a default constructor. Each is registered
// under its own kKind, so the order of the list carries no meaning.
void RegisterSessionClasses(CNetHost& host) {
    RegisterRecords<CSessionPlayer, CSessionTextLine, CSessionZoneInfo, CSessionPlayerLink, CSessionJoinRequest,
                    CSessionChatInput, CSessionCommand, CSessionQuestState, CSessionCurrentQuest, CSessionVariable,
                    CSessionFile, CSessionFileChunk, CSessionFileRequest, CSessionNotice, CSessionExchangeOffer,
                    CSessionExchangeItem, CSessionExchange>(host);
}

// Cuts the text silently at its first zero byte or at the cap, whichever comes first: with a cap
// of 4, "abcdef" goes out as "abcd" and a terminator. When there is no zero byte, find gives the
// largest size_t, which the minimum ignores. The result always passes ReadSessionText with the
// same cap, so both sides of a record must use the same constant.
void WriteSessionText(CBitWriter& writer, std::string_view text, size_t cap) {
    const size_t end = std::min({text.find('\0'), text.size(), cap});
    if (end != 0)
        writer.WriteBytes(text.data(), end);
    writer.WriteByte(0);
}

// Collects the bytes in a local string, so the target keeps its old text on failure. Readers of a
// single text field rely on this and pass their member directly.
bool ReadSessionText(CBitReader& reader, std::string& text, size_t cap) {
    std::string read;
    for (;;) {
        const uint8_t byte = reader.ReadByte();
        // Tested before the byte is looked at, so that running out of data is never taken for the
        // terminator.
        if (reader.Failed())
            return false;
        if (byte == 0)
            break;
        // Comes after the test for zero, so a text of exactly the cap's length still passes: with
        // a cap of 4, "abcd" and its terminator are read, while a fifth character fails the
        // record.
        if (read.size() == cap)
            return false;
        read.push_back(static_cast<char>(byte));
    }
    text = std::move(read);
    return true;
}

// The sign survives the unsigned trip: -1 travels as 0xFFFFFFFF and ReadSessionInt32 turns it back
// into -1.
void WriteSessionInt32(CBitWriter& writer, int32_t value) {
    writer.WriteU32(static_cast<uint32_t>(value));
}

int32_t ReadSessionInt32(CBitReader& reader) {
    return static_cast<int32_t>(reader.ReadU32());
}

// The order of these calls is the wire format. Nothing in the record names its fields, so Read has
// to follow the same order with the same caps.
void CSessionPlayer::Write(CBitWriter& writer) const {
    WriteSessionText(writer, name, kMaxSessionNameLength);
    WriteSessionText(writer, figure, kMaxSessionNameLength);
    WriteSessionInt32(writer, status);
    WriteByte(writer, leader);
    WriteSessionInt32(writer, heroUnitKey);
    WriteSessionInt32(writer, sessionPlayerId);
}

bool CSessionPlayer::Read(CBitReader& reader) {
    std::string readName, readFigure;
    if (!ReadSessionText(reader, readName, kMaxSessionNameLength) ||
        !ReadSessionText(reader, readFigure, kMaxSessionNameLength))
        return false;
    const int32_t readStatus = ReadSessionInt32(reader);
    const uint8_t readLeader = reader.ReadByte();
    const int32_t readHeroKey = ReadSessionInt32(reader);
    const int32_t readId = ReadSessionInt32(reader);
    // One test covers all the numbers above, as a failed read leaves the reader failed.
    if (reader.Failed())
        return false;
    name = std::move(readName);
    figure = std::move(readFigure);
    status = readStatus;
    leader = readLeader;
    heroUnitKey = readHeroKey;
    sessionPlayerId = readId;
    return true;
}

void CSessionTextLine::Write(CBitWriter& writer) const {
    WriteSessionInt32(writer, serial);
    WriteSessionText(writer, text, kMaxSessionLineLength);
}

// The serial needs no test of its own: the text read after it always takes at least one byte and
// reports a reader that has already failed. The command, file and notice readers lean on the same
// order.
bool CSessionTextLine::Read(CBitReader& reader) {
    const int32_t readSerial = ReadSessionInt32(reader);
    std::string readText;
    if (!ReadSessionText(reader, readText, kMaxSessionLineLength))
        return false;
    serial = readSerial;
    text = std::move(readText);
    return true;
}

void CSessionZoneInfo::Write(CBitWriter& writer) const {
    WriteSessionText(writer, address, kMaxSessionTextLength);
    WriteSessionText(writer, zone, kMaxSessionTextLength);
}

bool CSessionZoneInfo::Read(CBitReader& reader) {
    std::string readAddress, readZone;
    if (!ReadSessionText(reader, readAddress, kMaxSessionTextLength) ||
        !ReadSessionText(reader, readZone, kMaxSessionTextLength))
        return false;
    address = std::move(readAddress);
    zone = std::move(readZone);
    return true;
}

void CSessionPlayerLink::Write(CBitWriter& writer) const {
    WriteNetObjectRef(writer, player.Get());
}

// An empty reference is a good record and leaves the link without a player, so users of the link
// must expect null.
bool CSessionPlayerLink::Read(CBitReader& reader) {
    CRefPtr<CSessionPlayer> readPlayer;
    if (!ReadRef(reader, readPlayer) || reader.Failed())
        return false;
    player = std::move(readPlayer);
    return true;
}

void CSessionJoinRequest::Write(CBitWriter& writer) const {
    WriteSessionText(writer, name, kMaxSessionNameLength);
    WriteSessionText(writer, figure, kMaxSessionNameLength);
    WriteSessionInt32(writer, status);
    WriteByte(writer, hostFlag);
    WriteSessionInt32(writer, heroUnitKey);
}

// Laid out like the player record, but with hostFlag in the place of leader and no session player
// id at the end. A field added to one does not belong to the other by itself.
bool CSessionJoinRequest::Read(CBitReader& reader) {
    std::string readName, readFigure;
    if (!ReadSessionText(reader, readName, kMaxSessionNameLength) ||
        !ReadSessionText(reader, readFigure, kMaxSessionNameLength))
        return false;
    const int32_t readStatus = ReadSessionInt32(reader);
    const uint8_t readHostFlag = reader.ReadByte();
    const int32_t readHeroKey = ReadSessionInt32(reader);
    if (reader.Failed())
        return false;
    name = std::move(readName);
    figure = std::move(readFigure);
    status = readStatus;
    hostFlag = readHostFlag;
    heroUnitKey = readHeroKey;
    return true;
}

void CSessionChatInput::Write(CBitWriter& writer) const {
    WriteSessionText(writer, text, kMaxSessionLineLength);
}

bool CSessionChatInput::Read(CBitReader& reader) {
    // Reads straight into the member, which is sound because a failed text read leaves it
    // untouched.
    return ReadSessionText(reader, text, kMaxSessionLineLength);
}

void CSessionCommand::Write(CBitWriter& writer) const {
    WriteSessionInt32(writer, code);
    WriteSessionText(writer, argument, kMaxSessionTextLength);
}

bool CSessionCommand::Read(CBitReader& reader) {
    const int32_t readCode = ReadSessionInt32(reader);
    std::string readArgument;
    if (!ReadSessionText(reader, readArgument, kMaxSessionTextLength))
        return false;
    code = readCode;
    argument = std::move(readArgument);
    return true;
}

void CSessionQuestState::Write(CBitWriter& writer) const {
    WriteSessionText(writer, text, kMaxSessionTextLength);
}

bool CSessionQuestState::Read(CBitReader& reader) {
    return ReadSessionText(reader, text, kMaxSessionTextLength);
}

void CSessionCurrentQuest::Write(CBitWriter& writer) const {
    WriteSessionText(writer, text, kMaxSessionTextLength);
}

bool CSessionCurrentQuest::Read(CBitReader& reader) {
    return ReadSessionText(reader, text, kMaxSessionTextLength);
}

// The float travels as its bit pattern and not as a converted number, so 1.0f is sent as
// 0x3F800000 and arrives exactly as it was.
void CSessionVariable::Write(CBitWriter& writer) const {
    WriteSessionText(writer, name, kMaxSessionTextLength);
    WriteSessionInt32(writer, std::bit_cast<int32_t>(value));
    WriteSessionInt32(writer, serial);
}

bool CSessionVariable::Read(CBitReader& reader) {
    std::string readName;
    if (!ReadSessionText(reader, readName, kMaxSessionTextLength))
        return false;
    const int32_t readValue = ReadSessionInt32(reader);
    const int32_t readSerial = ReadSessionInt32(reader);
    if (reader.Failed())
        return false;
    name = std::move(readName);
    value = std::bit_cast<float>(readValue);
    serial = readSerial;
    return true;
}

// Sets size and chunk count together, because Read refuses a file record in which the two
// disagree. A size out of range changes neither. The count is narrowed to 16 bits, so kMaxSize
// must stay small enough for its chunk count to fit.
bool CSessionFile::SetSize(int32_t newSize) {
    if (newSize < 0 || newSize > kMaxSize)
        return false;
    size = newSize;
    chunkCount = static_cast<int16_t>(ChunkCountFor(newSize));
    return true;
}

void CSessionFile::Write(CBitWriter& writer) const {
    WriteInt16(writer, chunkCount);
    WriteSessionInt32(writer, size);
    WriteSessionText(writer, name, kMaxSessionTextLength);
}

bool CSessionFile::Read(CBitReader& reader) {
    const int16_t readCount = ReadInt16(reader);
    const int32_t readSize = ReadSessionInt32(reader);
    std::string readName;
    if (!ReadSessionText(reader, readName, kMaxSessionTextLength))
        return false;
    // The range is tested first, so ChunkCountFor only sees sizes from 0 to kMaxSize. The count is
    // redundant on the wire and has to match the size exactly.
    if (readSize < 0 || readSize > kMaxSize || readCount != ChunkCountFor(readSize))
        return false;
    chunkCount = readCount;
    size = readSize;
    name = std::move(readName);
    return true;
}

// The whole fixed-size block is sent even for a chunk that is only partly filled. The record has
// no length of its own, so how many bytes count must come from the file's size.
void CSessionFileChunk::Write(CBitWriter& writer) const {
    WriteNetObjectRef(writer, file.Get());
    WriteInt16(writer, index);
    writer.WriteBytes(data.data(), data.size());
}

bool CSessionFileChunk::Read(CBitReader& reader) {
    CRefPtr<CSessionFile> readFile;
    if (!ReadRef(reader, readFile))
        return false;
    const int16_t readIndex = ReadInt16(reader);
    std::array<uint8_t, CSessionFile::kChunkSize> readData{};
    reader.ReadBytes(readData.data(), readData.size());
    // Holds without knowing the file: the index must lie from 0 to kMaxChunks - 1, and a word from
    // 0x8000 up fails as negative.
    if (reader.Failed() || readIndex < 0 || readIndex >= CSessionFile::kMaxChunks)
        return false;
    // The closer limit applies only once the file's count is known: with 3 chunks, indexes 0 to 2
    // pass and 3 fails. With no file or a count of 0 the test is skipped, so a stored index cannot
    // be assumed to lie below the file's chunkCount.
    if (readFile && readFile->chunkCount > 0 && readIndex >= readFile->chunkCount)
        return false;
    file = std::move(readFile);
    index = readIndex;
    data = readData;
    return true;
}

void CSessionFileRequest::Write(CBitWriter& writer) const {
    WriteNetObjectRef(writer, file.Get());
}

// Like a link, a request with an empty reference is accepted and leaves file null.
bool CSessionFileRequest::Read(CBitReader& reader) {
    CRefPtr<CSessionFile> readFile;
    if (!ReadRef(reader, readFile) || reader.Failed())
        return false;
    file = std::move(readFile);
    return true;
}

void CSessionNotice::Write(CBitWriter& writer) const {
    WriteSessionInt32(writer, type);
    WriteSessionInt32(writer, value);
    WriteSessionText(writer, text, kMaxSessionTextLength);
}

bool CSessionNotice::Read(CBitReader& reader) {
    const int32_t readType = ReadSessionInt32(reader);
    const int32_t readValue = ReadSessionInt32(reader);
    std::string readText;
    if (!ReadSessionText(reader, readText, kMaxSessionTextLength))
        return false;
    type = readType;
    value = readValue;
    text = std::move(readText);
    return true;
}

void CSessionExchangeOffer::Write(CBitWriter& writer) const {
    // The same clamped count is written and used for the loop, so number and references always
    // agree. Items past kMaxItems are left out, since Read would refuse the whole offer for them.
    const size_t count = std::min(items.size(), static_cast<size_t>(kMaxItems));
    WriteSessionInt32(writer, static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i)
        WriteNetObjectRef(writer, items[i].Get());
    WriteSessionInt32(writer, money);
    WriteByte(writer, accepted);
    WriteSessionInt32(writer, acceptedVersion);
    WriteSessionInt32(writer, offerVersion);
    WriteNetObjectRef(writer, from.Get());
    WriteNetObjectRef(writer, to.Get());
}

bool CSessionExchangeOffer::Read(CBitReader& reader) {
    const int32_t count = ReadSessionInt32(reader);
    // Must come before the vector is sized: a count of -1 would become a huge size_t, and a large
    // positive one would allocate at the sender's word.
    if (reader.Failed() || count < 0 || count > kMaxItems)
        return false;
    std::vector<CRefPtr<CSessionExchangeItem>> readItems(static_cast<size_t>(count));
    // An empty reference keeps its place in the list. The offer is still taken over, but
    // RebuildPartnerParty does not show it while an item is null or has not arrived.
    for (CRefPtr<CSessionExchangeItem>& item : readItems)
        if (!ReadRef(reader, item))
            return false;
    const int32_t readMoney = ReadSessionInt32(reader);
    const uint8_t readAccepted = reader.ReadByte();
    const int32_t readAcceptedVersion = ReadSessionInt32(reader);
    const int32_t readOfferVersion = ReadSessionInt32(reader);
    CRefPtr<CSessionPlayer> readFrom, readTo;
    if (!ReadRef(reader, readFrom) || !ReadRef(reader, readTo) || reader.Failed())
        return false;
    // Items, money and offerVersion change together. An acceptance names an offer by its version,
    // so new items under an old version would make it stand for something else.
    items = std::move(readItems);
    money = readMoney;
    accepted = readAccepted;
    acceptedVersion = readAcceptedVersion;
    offerVersion = readOfferVersion;
    from = std::move(readFrom);
    to = std::move(readTo);
    return true;
}

// Data that is empty or longer than kMaxDataSize goes out as length 0, which keeps the record well
// formed; the other side then holds an item with an empty stream.
void CSessionExchangeItem::Write(CBitWriter& writer) const {
    const int32_t length = data.GetLength();
    if (length <= 0 || length > kMaxDataSize || data.GetBuffer() == nullptr) {
        WriteInt16(writer, 0);
        return;
    }
    WriteInt16(writer, static_cast<int16_t>(length));
    writer.WriteBytes(data.GetBuffer(), static_cast<size_t>(length));
}

bool CSessionExchangeItem::Read(CBitReader& reader) {
    // Cast back to unsigned, so one upper limit is enough: a length of 40000 is written as the
    // 16-bit value -25536 and becomes 40000 again here, and 0xFFFF is 65535 and not -1.
    const auto length = static_cast<uint16_t>(ReadInt16(reader));
    // A length past the datagram fails here, before anything is allocated for it.
    if (reader.Failed() || length > kMaxDataSize)
        return false;
    // Left uninitialised on purpose of size alone: only the first length bytes are filled, and
    // only those are copied on, after the reader has been tested.
    std::array<std::byte, kMaxDataSize> raw;
    reader.ReadBytes(raw.data(), length);
    if (reader.Failed())
        return false;
    CMemoryStream readData;
    if (length != 0)
        readData.Write(raw.data(), length);
    // Writing left the position at the end; rewound so that the next read starts at the first
    // byte.
    readData.Seek(0);
    data = std::move(readData);
    return true;
}

// firstVersion belongs to firstOffer and secondVersion to secondOffer. OnExchangeUpdated finds out
// which offer is its own and picks the versions accordingly, so swapping one pair without the
// other would match the wrong acceptance.
void CSessionExchange::Write(CBitWriter& writer) const {
    WriteNetObjectRef(writer, firstOffer.Get());
    WriteNetObjectRef(writer, secondOffer.Get());
    WriteByte(writer, done);
    WriteSessionInt32(writer, firstVersion);
    WriteSessionInt32(writer, secondVersion);
}

// Either offer may be an empty reference. The done flag and both versions are taken over together,
// because a client that sees done set looks up its remembered parties by exactly this pair of
// versions.
bool CSessionExchange::Read(CBitReader& reader) {
    CRefPtr<CSessionExchangeOffer> readFirst, readSecond;
    if (!ReadRef(reader, readFirst) || !ReadRef(reader, readSecond))
        return false;
    const uint8_t readDone = reader.ReadByte();
    const int32_t readFirstVersion = ReadSessionInt32(reader);
    const int32_t readSecondVersion = ReadSessionInt32(reader);
    if (reader.Failed())
        return false;
    firstOffer = std::move(readFirst);
    secondOffer = std::move(readSecond);
    done = readDone;
    firstVersion = readFirstVersion;
    secondVersion = readSecondVersion;
    return true;
}
