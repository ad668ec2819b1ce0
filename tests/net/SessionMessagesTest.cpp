// The session records' wire forms, caps and malformed inputs, read and
// written outside any connection (every reference then travels as none);
// their registration with a host; and their references between two hosts
// over a connection.

#include "net/SessionMessages.h"

#include "core/BitReader.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "net/SessionServerInfo.h"
#include "tests/support/NetPair.h"
#include "tests/support/RecordingDatagramSocket.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the record's own Write into a growing buffer and hands back a plain copy of the bytes. The
// tests also use it as their equality check: two records of a class count as equal when they write
// the same bytes, so a field that is not sent cannot be compared this way.
Bytes Written(const CNetObject& record) {
    CGrowingWriteBuffer buffer;
    CBitWriter writer;
    writer.Init(buffer, 2048);
    record.Write(writer);
    // The writer must finish before the buffer is looked at, so that the copy holds its completed
    // output.
    writer.Finish();
    const std::span<const std::byte> data = buffer.GetData();
    Bytes bytes(data.size());
    // An empty span may carry a null pointer, which memcpy must not be given even for a length of
    // 0.
    if (!data.empty())
        std::memcpy(bytes.data(), data.data(), data.size());
    return bytes;
}

// Reads the bytes into the record; answers the reader's verdict and, through
// `used`, how many bytes it took.
bool ReadInto(CNetObject& record, const Bytes& bytes, size_t* used = nullptr) {
    // The reader only views the bytes, so the vector has to outlive it; the caller's reference
    // sees to that.
    CBitReader reader({reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    const bool good = record.Read(reader);
    // The position is stored whether or not the read succeeded. It counts bytes, so a caller can
    // set it against bytes.size().
    if (used)
        *used = reader.GetPosition();
    return good;
}

// Joins the parts in order. A braced part such as {1} is a vector holding the single byte 1, while
// Bytes(65, 0) in parentheses is 65 zero bytes; the tables below use both forms.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A text travels as its characters and a closing zero, with no length in front: "Ann" takes four
// bytes and the empty text takes one.
Bytes Text(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
}

// Lowest byte first. 4711 is 0x1267 and gives 67 12 00 00; -1 gives four FF bytes. The value goes
// through unsigned before it is shifted, so negative numbers split up like any other bit pattern.
Bytes Int32(int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// The same order in two bytes: 16385 is 0x4001 and gives 01 40.
Bytes Int16(int16_t value) {
    const auto v = static_cast<uint16_t>(value);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

// One filled record of every kind, and the server's info.
struct SKindRow {
    const char* name;
    // Each call makes a new record and returns it unowned, so the caller has to put it into a
    // CRefPtr at once.
    std::function<CNetObject*()> make;
    // Outside a connection such a record writes the same bytes however it is filled.
    bool referencesOnly = false;
};

// The order of the rows is part of the contract. Rows 0 to 16 stand at their registered kind
// number less one, and the server's info, which has no kind, comes last at 17. The wire byte test
// and the registration test both pick rows by position, so a row put in the middle shifts every
// one after it.
std::vector<SKindRow> FilledRecords() {
    return {
        {"player",
         [] {
             auto* r = new CSessionPlayer;
             r->name = "Ann";
             r->figure = "Human Hero";
             r->status = 3;
             r->leader = 1;
             r->heroUnitKey = 4711;
             r->sessionPlayerId = 2;
             return r;
         }},
        {"text line",
         [] {
             auto* r = new CSessionTextLine;
             r->serial = 17;
             r->text = "Ann: hello";
             return r;
         }},
        {"zone info",
         [] {
             auto* r = new CSessionZoneInfo;
             r->address = "192.168.1.4:8000";
             r->zone = "bz1mpg";
             return r;
         }},
        {"player link", [] { return new CSessionPlayerLink; }, true},
        {"join request",
         [] {
             auto* r = new CSessionJoinRequest;
             r->name = "Bug";
             r->figure = "Human Hero";
             r->hostFlag = 1;
             r->status = 1;
             r->heroUnitKey = 12;
             return r;
         }},
        {"chat input",
         [] {
             auto* r = new CSessionChatInput;
             r->text = "ready?";
             return r;
         }},
        {"command",
         [] {
             auto* r = new CSessionCommand;
             r->code = CSessionCommand::CodeQuestAction;
             r->argument = "wolves_1";
             return r;
         }},
        {"quest state",
         [] {
             auto* r = new CSessionQuestState;
             r->text = "wolves_2";
             return r;
         }},
        {"current quest",
         [] {
             auto* r = new CSessionCurrentQuest;
             r->text = "wolves";
             return r;
         }},
        {"variable",
         [] {
             auto* r = new CSessionVariable;
             r->name = "q.wolves.killed";
             r->value = -2.5f;
             r->serial = 9;
             return r;
         }},
        {"file",
         [] {
             auto* r = new CSessionFile;
             // The size goes through SetSize because the chunk count is derived from it; 65 bytes
             // give a count of 2, and Read refuses a file whose two numbers disagree.
             r->SetSize(65);
             r->name = "wolves.mq";
             return r;
         }},
        {"file chunk",
         [] {
             auto* r = new CSessionFileChunk;
             r->index = 1;
             // The values run from 1 to 190 without a repeat, so a chunk byte that is moved or
             // dropped changes the comparison.
             for (size_t i = 0; i < r->data.size(); ++i)
                 r->data[i] = static_cast<uint8_t>(i * 3 + 1);
             return r;
         }},
        {"file request", [] { return new CSessionFileRequest; }, true},
        {"notice",
         [] {
             auto* r = new CSessionNotice;
             r->type = CSessionNotice::TypeQuestItem;
             r->value = 3;
             r->text = "sword.iron";
             return r;
         }},
        {"exchange offer",
         [] {
             auto* r = new CSessionExchangeOffer;
             r->money = 150;
             r->accepted = 1;
             r->acceptedVersion = 4;
             r->offerVersion = 6;
             return r;
         }},
        {"exchange item",
         [] {
             auto* r = new CSessionExchangeItem;
             const uint8_t content[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x30, 0, 0, 1, 2, 3};
             r->data.Write(content, sizeof content);
             return r;
         }},
        {"exchange",
         [] {
             auto* r = new CSessionExchange;
             r->done = 1;
             r->firstVersion = 3;
             r->secondVersion = 5;
             return r;
         }},
        {"server info",
         [] {
             auto* r = new CSessionServerInfo;
             r->name = "Hall";
             r->mode = 2;
             // The empty quest is a real difference from a fresh record, whose quest is "?".
             r->quest = "";
             r->players = 3;
             r->maxPlayers = 8;
             r->password = 1;
             return r;
         }},
    };
}

// A fresh record of the same class as the prototype.
CNetObject* FreshLike(const CNetObject& prototype) {
    // Cloning gives an object of the prototype's dynamic class without a switch over the kinds,
    // and DestroyInPlace then takes its fields back to their constructed values. Despite that call
    // the object stays allocated and usable, and the caller owns it.
    auto* copy = static_cast<CNetObject*>(prototype.Clone());
    copy->DestroyInPlace();
    return copy;
}

} // namespace

// Goes from a filled record to bytes, into a fresh record, and back to bytes. It catches a Write
// and a Read that disagree, but not a change made to both alike; the fixed bytes in
// WireBytesOfTheRecordsWithoutReferences are there for that.
TEST(SessionMessages, EveryKindReadsBackWhatItWroteAndUsesAllItsBytes) {
    for (const SKindRow& row : FilledRecords()) {
        SCOPED_TRACE(row.name);
        CRefPtr<CNetObject> original(row.make());
        const Bytes bytes = Written(*original);
        CRefPtr<CNetObject> read(FreshLike(*original));
        if (!row.referencesOnly) {
            // Without this check a Read that does nothing and answers true would pass whenever the
            // sample happened to equal a fresh record. Rows holding only references are let off,
            // since theirs are the same bytes either way.
            ASSERT_NE(Written(*read), bytes) << "the sample must differ from a fresh record";
        }
        size_t used = 0;
        ASSERT_TRUE(ReadInto(*read, bytes, &used));
        // A reader that stops early would leave bytes over for whatever is read next from the same
        // stream.
        EXPECT_EQ(used, bytes.size());
        EXPECT_EQ(Written(*read), bytes);
    }
}

TEST(SessionMessages, EveryCutShortRecordIsMalformedAndLeavesTheRecordAlone) {
    for (const SKindRow& row : FilledRecords()) {
        CRefPtr<CNetObject> original(row.make());
        const Bytes bytes = Written(*original);
        // Tries each proper prefix, from no bytes at all to one byte short. The chat text "ready?"
        // takes 7 bytes, so lengths 0 to 6 must all be refused; the full length is left out
        // because it has to succeed.
        for (size_t length = 0; length < bytes.size(); ++length) {
            SCOPED_TRACE(std::string(row.name) + ", cut to " + std::to_string(length));
            CRefPtr<CNetObject> read(row.make());
            EXPECT_FALSE(ReadInto(*read, Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length))));
            EXPECT_EQ(Written(*read), bytes);
        }
    }
}

// Compares against bytes put together by hand, so a changed field order, width or byte order fails
// here even when Read was changed to match.
TEST(SessionMessages, WireBytesOfTheRecordsWithoutReferences) {
    struct SRow {
        const char* name;
        // Counted from 0, so it is one less than the kind number the record is registered under.
        size_t kind; // position in FilledRecords
        Bytes expected;
    };
    std::array<uint8_t, 64> chunkData{};
    for (size_t i = 0; i < chunkData.size(); ++i)
        chunkData[i] = static_cast<uint8_t>(i * 3 + 1);
    // Each row is the whole wire form, which also shows what is not sent: a player's slotIndex has
    // no place in its row. As worked examples, the file starts with 02 00 for its two chunks and
    // 41 00 00 00 for its 65 bytes, and the variable's -2.5 is 0xC0200000, sent as 00 00 20 C0.
    // The server's player counts and password flag take one byte each.
    const SRow rows[] = {
        {"player", 0, Concat({Text("Ann"), Text("Human Hero"), Int32(3), {1}, Int32(4711), Int32(2)})},
        {"text line", 1, Concat({Int32(17), Text("Ann: hello")})},
        {"zone info", 2, Concat({Text("192.168.1.4:8000"), Text("bz1mpg")})},
        {"join request: status before the host flag", 4,
         Concat({Text("Bug"), Text("Human Hero"), Int32(1), {1}, Int32(12)})},
        {"command", 6, Concat({Int32(1), Text("wolves_1")})},
        {"variable: the value as its bits", 9,
         Concat({Text("q.wolves.killed"), Int32(std::bit_cast<int32_t>(-2.5f)), Int32(9)})},
        {"file: 65 bytes in two chunks", 10, Concat({Int16(2), Int32(65), Text("wolves.mq")})},
        {"notice", 13, Concat({Int32(2), Int32(3), Text("sword.iron")})},
        {"exchange item: u16 length and the stream", 15,
         Concat({Int16(11), {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x30, 0, 0, 1, 2, 3}})},
        {"server info", 17, Concat({Text("Hall"), Int32(2), Text(""), {3, 8, 1}})},
    };
    const std::vector<SKindRow> records = FilledRecords();
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CRefPtr<CNetObject> record(records[row.kind].make());
        EXPECT_EQ(Written(*record), row.expected);
    }
}

// These are also the values DestroyInPlace has to bring back, so a changed default needs changing
// in both places. Note that a player starts with status 1 but a join request with status 4.
TEST(SessionMessages, ConstructedValues) {
    CSessionPlayer player;
    EXPECT_EQ(player.GetVersion(), 1u);
    EXPECT_EQ(player.status, 1);
    EXPECT_EQ(player.heroUnitKey, -1);
    EXPECT_EQ(player.sessionPlayerId, -1);
    EXPECT_EQ(player.slotIndex, -1);
    CSessionJoinRequest request;
    EXPECT_EQ(request.status, 4);
    EXPECT_EQ(request.heroUnitKey, -1);
    CSessionExchangeOffer offer;
    EXPECT_EQ(offer.offerVersion, 1);
    EXPECT_EQ(offer.acceptedVersion, 0);
    CSessionServerInfo info;
    EXPECT_EQ(info.name, "?");
    EXPECT_EQ(info.quest, "?");
    EXPECT_EQ(info.mode, 4);
    // Compared as bits so that the float must match exactly; the pattern is that of 9.999f, not
    // 10.
    EXPECT_EQ(std::bit_cast<uint32_t>(info.roundTripTime), 0x411FFBE7u);
    EXPECT_EQ(info.source, ServerSourceLocalNetwork);
    EXPECT_EQ(info.timer, 0.0f);
}

TEST(SessionMessages, EmptyTextsAndItemsTakeTheLeastRoom) {
    CSessionChatInput chat;
    EXPECT_EQ(Written(chat), Bytes{0});
    // Filled first, so that the empty text read next has to replace something; a Read that skipped
    // empty texts would leave "old" behind.
    chat.text = "old";
    ASSERT_TRUE(ReadInto(chat, {0}));
    EXPECT_EQ(chat.text, "");

    CSessionExchangeItem item;
    EXPECT_EQ(Written(item), Int16(0));
    ASSERT_TRUE(ReadInto(item, Int16(0)));
    EXPECT_EQ(item.data.GetLength(), 0);

    // No items: a count of 0 and no references follow.
    CSessionExchangeOffer offer;
    // A fresh offer has no items, so its first four bytes are the count and the next four the
    // money.
    const Bytes bytes = Written(offer);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), Int32(0));
    EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), Int32(0)) << "money follows the count";
}

// The two ends treat a long text differently. The writer shortens it to the cap and the record
// still goes out; the reader refuses the whole record. For a player's name, 72 characters are sent
// as 32, but 33 arriving on the wire are malformed. The cap counts characters without the closing
// zero.
TEST(SessionMessages, TextsAreCappedOnBothEnds) {
    struct SRow {
        const char* name;
        // The casts behind these accessors are unchecked, so a row's field and make must name the
        // same class.
        std::function<std::string&(CNetObject&)> field;
        std::function<CNetObject*()> make;
        size_t cap;
    };
    const SRow rows[] = {
        {"player name", [](CNetObject& r) -> std::string& { return static_cast<CSessionPlayer&>(r).name; },
         [] { return new CSessionPlayer; }, 32},
        {"player figure", [](CNetObject& r) -> std::string& { return static_cast<CSessionPlayer&>(r).figure; },
         [] { return new CSessionPlayer; }, 32},
        {"join name", [](CNetObject& r) -> std::string& { return static_cast<CSessionJoinRequest&>(r).name; },
         [] { return new CSessionJoinRequest; }, 32},
        {"text line", [](CNetObject& r) -> std::string& { return static_cast<CSessionTextLine&>(r).text; },
         [] { return new CSessionTextLine; }, 160},
        {"chat input", [](CNetObject& r) -> std::string& { return static_cast<CSessionChatInput&>(r).text; },
         [] { return new CSessionChatInput; }, 160},
        {"command argument", [](CNetObject& r) -> std::string& { return static_cast<CSessionCommand&>(r).argument; },
         [] { return new CSessionCommand; }, 255},
        {"variable name", [](CNetObject& r) -> std::string& { return static_cast<CSessionVariable&>(r).name; },
         [] { return new CSessionVariable; }, 255},
        {"file name", [](CNetObject& r) -> std::string& { return static_cast<CSessionFile&>(r).name; },
         [] { return new CSessionFile; }, 255},
        {"server name", [](CNetObject& r) -> std::string& { return static_cast<CSessionServerInfo&>(r).name; },
         [] { return new CSessionServerInfo; }, 255},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CRefPtr<CNetObject> record(row.make());
        // The writer keeps to the cap ...
        row.field(*record) = std::string(row.cap + 40, 'w');
        CRefPtr<CNetObject> read(row.make());
        ASSERT_TRUE(ReadInto(*read, Written(*record)));
        EXPECT_EQ(row.field(*read), std::string(row.cap, 'w'));
        // ... and a reader refuses one byte more, whoever wrote it.
        row.field(*record) = std::string(row.cap, 'r');
        Bytes bytes = Written(*record);
        // Finds where the capped text starts in the bytes, so that one more letter can be put in
        // without touching its zero or the fields behind it. This relies on no earlier field
        // holding the byte 'r', which is true of the fresh records used here; a default text with
        // an 'r' in it would send the extra byte to the wrong place.
        const auto at = std::find(bytes.begin(), bytes.end(), uint8_t{'r'});
        bytes.insert(at, 'r');
        CRefPtr<CNetObject> refused(row.make());
        // The bytes being refused differ from this fresh record, so a Read that assigned fields
        // before it had checked them all would show up as a change.
        const Bytes before = Written(*refused);
        EXPECT_FALSE(ReadInto(*refused, bytes));
        EXPECT_EQ(Written(*refused), before);
    }
}

TEST(SessionMessages, TextStopsAtAnEmbeddedZero) {
    CSessionChatInput chat;
    // The length is given because a plain literal would end at the zero. All 8 characters are in
    // the string, yet only "hi" may be written: a reader takes the first zero as the end and would
    // read "there" as the next field.
    chat.text = std::string("hi\0there", 8);
    EXPECT_EQ(Written(chat), Text("hi"));
}

TEST(SessionMessages, MalformedRecords) {
    struct SRow {
        const char* name;
        std::function<CNetObject*()> make;
        Bytes bytes;
    };
    // Each row isolates one fault and keeps the rest consistent, so that a refusal can be put down
    // to it. The file over 1 MiB carries 16385, the right count for 1048577 bytes, so only the
    // size is wrong. The exchange item of 1025 bytes really has them all, so the cap refuses it
    // and not a shortage, which the row of 10 with 9 left covers.
    const SRow rows[] = {
        {"text without its zero", [] { return new CSessionChatInput; }, {'a', 'b', 'c'}},
        {"file of negative size", [] { return new CSessionFile; }, Concat({Int16(0), Int32(-1), Text("a.mq")})},
        {"file over 1 MiB", [] { return new CSessionFile; },
         Concat({Int16(16385), Int32((1 << 20) + 1), Text("a.mq")})},
        {"file whose count does not go with its size", [] { return new CSessionFile; },
         Concat({Int16(2), Int32(64), Text("a.mq")})},
        {"file of one byte and no chunk", [] { return new CSessionFile; }, Concat({Int16(0), Int32(1), Text("a.mq")})},
        {"offer of negative item count", [] { return new CSessionExchangeOffer; },
         Concat({Int32(-1), Int32(0), {0}, Int32(0), Int32(1), {0}})},
        {"offer of 65 items", [] { return new CSessionExchangeOffer; },
         Concat({Int32(65), Bytes(65, 0), Int32(0), {0}, Int32(0), Int32(1), {0}})},
        {"exchange item over 1024 bytes", [] { return new CSessionExchangeItem; },
         Concat({Int16(1025), Bytes(1025, 7)})},
        {"exchange item longer than what remains", [] { return new CSessionExchangeItem; },
         Concat({Int16(10), Bytes(9, 7)})},
        {"server info without the flag bytes", [] { return new CSessionServerInfo; },
         Concat({Text("Hall"), Int32(2), Text("q"), {3, 8}})},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.name);
        CRefPtr<CNetObject> record(row.make());
        const Bytes before = Written(*record);
        EXPECT_FALSE(ReadInto(*record, row.bytes));
        EXPECT_EQ(Written(*record), before);
    }
    // A chunk index outside every file, written as the writer would send it.
    for (const int16_t index : {int16_t{-1}, int16_t{16384}, int16_t{32767}}) {
        SCOPED_TRACE(index);
        CSessionFileChunk chunk;
        // Write sends the index as it stands, which is how a bad one gets onto the wire here. The
        // largest file, 1 MiB, has 16384 chunks of 64 bytes, so 0 to 16383 are the indexes a
        // reader may accept; 16384 is the first one beyond.
        chunk.index = index;
        CSessionFileChunk read;
        EXPECT_FALSE(ReadInto(read, Written(chunk)));
        EXPECT_EQ(read.index, 0);
    }
}

// The count is the size divided by 64 and rounded up: 64 bytes fill one chunk, 65 need a second,
// and an empty file has none.
TEST(SessionMessages, FileChunkCountFollowsTheSize) {
    struct SRow {
        int32_t size;
        int32_t chunks;
    };
    for (const SRow row : {SRow{0, 0}, SRow{1, 1}, SRow{64, 1}, SRow{65, 2}, SRow{128, 2}, SRow{1 << 20, 16384}}) {
        SCOPED_TRACE(row.size);
        CSessionFile file;
        ASSERT_TRUE(file.SetSize(row.size));
        EXPECT_EQ(file.chunkCount, row.chunks);
        CSessionFile read;
        // Reading back also runs Read's own check of the count against the size, so SetSize and
        // Read have to use the same rounding.
        ASSERT_TRUE(ReadInto(read, Written(file)));
        EXPECT_EQ(read.size, row.size);
    }
    CSessionFile file;
    // A refused size must leave both numbers as they were. 100 bytes give 2 chunks, and these are
    // still there after one size too large and one negative.
    ASSERT_TRUE(file.SetSize(100));
    EXPECT_FALSE(file.SetSize((1 << 20) + 1));
    EXPECT_FALSE(file.SetSize(-1));
    EXPECT_EQ(file.size, 100);
    EXPECT_EQ(file.chunkCount, 2);
}

TEST(SessionMessages, CloneSharesReferencesAndDestroyInPlaceLetsThemGo) {
    CRefPtr<CSessionPlayer> from(new CSessionPlayer);
    CRefPtr<CSessionExchangeItem> item(new CSessionExchangeItem);
    CRefPtr<CSessionExchangeOffer> offer(new CSessionExchangeOffer);
    offer->from = from;
    offer->items.push_back(item);
    offer->money = 40;
    offer->paired = 1;
    // Takes the version from 1 to 2, so the end of the test can tell whether DestroyInPlace resets
    // it.
    offer->RaiseVersion();

    CRefPtr<CSessionExchangeOffer> copy(static_cast<CSessionExchangeOffer*>(offer->Clone()));
    // The reference count belongs to the object and is not copied with the fields: the clone has
    // just the one held by this pointer.
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->from.Get(), from.Get());
    ASSERT_EQ(copy->items.size(), 1u);
    EXPECT_EQ(copy->items[0].Get(), item.Get());
    EXPECT_EQ(copy->money, 40);
    EXPECT_EQ(copy->paired, 1) << "local fields are copied too";
    // The three are the local pointer, the offer and its copy. A clone that copied the pointer
    // without counting it would give 2, and the player could then be freed while still in use.
    EXPECT_EQ(from->GetRefCount(), 3);

    // Drops the offer's references and resets its fields, but the offer itself lives on. One count
    // each goes from the player and the item, and the copy keeps its own.
    offer->DestroyInPlace();
    EXPECT_EQ(from->GetRefCount(), 2);
    EXPECT_EQ(item->GetRefCount(), 2);
    EXPECT_EQ(offer->from.Get(), nullptr);
    EXPECT_TRUE(offer->items.empty());
    EXPECT_EQ(offer->money, 0);
    EXPECT_EQ(offer->offerVersion, 1);
    EXPECT_EQ(offer->paired, 0);
    EXPECT_EQ(offer->GetVersion(), 2u) << "the replication's version is not a field of the record";
}

TEST(SessionMessages, RegisteredKindsAndHandlersByPrototype) {
    CRefPtr<CNetHost> host(new CNetHost(std::make_unique<CRecordingDatagramSocket>()));
    RegisterSessionClasses(*host);
    const std::vector<SKindRow> records = FilledRecords();
    // Kinds are numbered from 1, while the sample table starts at 0, hence the kind - 1 below. The
    // numbers just outside the range, 0 and 18, must have no creator.
    for (size_t kind = 1; kind <= 17; ++kind) {
        SCOPED_TRACE(kind);
        const CNetHost::Creator creator = host->GetCreator(static_cast<uint8_t>(kind));
        ASSERT_NE(creator, nullptr);
        CRefPtr<CNetObject> made(creator());
        EXPECT_EQ(host->ClassOf(*made), static_cast<int>(kind));
        EXPECT_EQ(host->GetClassFlags(static_cast<uint8_t>(kind)), 0);
        EXPECT_EQ(made->GetVersion(), 1u);
        // The creator makes the class the table's sample belongs to.
        CRefPtr<CNetObject> sample(records[kind - 1].make());
        // typeid on the dereferenced pointers gives the dynamic class, so two kinds with swapped
        // creators are caught even though every creator returns a CNetObject.
        EXPECT_EQ(typeid(*made), typeid(*sample));
    }
    EXPECT_EQ(host->GetCreator(0), nullptr);
    EXPECT_EQ(host->GetCreator(18), nullptr);
    CSessionServerInfo info;
    EXPECT_EQ(host->ClassOf(info), -1) << "the server's info is not replicated";

    std::vector<std::string> seen;
    ASSERT_TRUE(
        RegisterSessionHandler<CSessionChatInput>(*host, CNetHost::kCreated, [&](CNetHost& h, CSessionChatInput& chat) {
            EXPECT_EQ(&h, host.Get());
            seen.push_back(chat.text);
        }));
    CRefPtr<CSessionChatInput> chat(new CSessionChatInput);
    chat->text = "hi";
    // Of these three runs only the first matches the handler in both event and kind. The second
    // has another event. The third passes the same chat object under the command's kind, which
    // shows that handlers are chosen by the number given. One "hi" is therefore all that may be
    // seen.
    host->RunHandlers(CNetHost::kCreated, CSessionChatInput::kKind, *chat);
    host->RunHandlers(CNetHost::kUpdated, CSessionChatInput::kKind, *chat);
    host->RunHandlers(CNetHost::kCreated, CSessionCommand::kKind, *chat);
    EXPECT_EQ(seen, std::vector<std::string>{"hi"});

    // A host without the session classes refuses the handler, so RegisterSessionClasses has to
    // come before RegisterSessionHandler.
    CRefPtr<CNetHost> bare(new CNetHost(std::make_unique<CRecordingDatagramSocket>()));
    EXPECT_FALSE(
        RegisterSessionHandler<CSessionChatInput>(*bare, CNetHost::kCreated, [](CNetHost&, CSessionChatInput&) {}));
}

namespace {

// Two hosts that both know the session records; the second keeps what the first shares.
struct SSessionPair : SNetPair {
    // Both hosts need the classes under the same kind numbers, and the second needs them before
    // the Keep calls: without the class a handler is refused, and Keep does not look at the
    // answer, so the lists would just stay empty.
    SSessionPair() {
        RegisterSessionClasses(*first);
        RegisterSessionClasses(*second);
        Keep<CSessionPlayer>(players);
        Keep<CSessionPlayerLink>(links);
        Keep<CSessionExchangeItem>(items);
        Keep<CSessionExchangeOffer>(offers);
        Keep<CSessionExchange>(exchanges);
        Keep<CSessionFile>(files);
        Keep<CSessionFileChunk>(chunks);
        // netLogStream is shared by the whole program, so only one pair can collect the log at a
        // time.
        netLogStream = &log;
    }
    // This body runs before the members are destroyed, so the global is cleared while the stream
    // it points to still exists. The lists then let go of their records before the base class
    // goes.
    ~SSessionPair() { netLogStream = nullptr; }

    // Appends every record of the class created on the second host, in the order its handler is
    // run. The CRefPtr keeps the record alive for the test even if the connection later drops.
    template <class T> void Keep(std::vector<CRefPtr<T>>& list) {
        RegisterSessionHandler<T>(*second, CNetHost::kCreated,
                                  [&list](CNetHost&, T& record) { list.emplace_back(&record); });
    }

    void Share(CNetObject* object, int level = 2) { first->Share(object, level); }

    std::vector<CRefPtr<CSessionPlayer>> players;
    std::vector<CRefPtr<CSessionPlayerLink>> links;
    std::vector<CRefPtr<CSessionExchangeItem>> items;
    std::vector<CRefPtr<CSessionExchangeOffer>> offers;
    std::vector<CRefPtr<CSessionExchange>> exchanges;
    std::vector<CRefPtr<CSessionFile>> files;
    std::vector<CRefPtr<CSessionFileChunk>> chunks;
    std::ostringstream log;
};

// Looks a player up by name because the order of arrival is not something the tests rely on.
// Answers the first match, or null when there is none; the list still owns the player.
const CSessionPlayer* Named(const std::vector<CRefPtr<CSessionPlayer>>& players, const std::string& name) {
    for (const CRefPtr<CSessionPlayer>& player : players)
        if (player->name == name)
            return player.Get();
    return nullptr;
}

} // namespace

TEST(SessionMessagesOverAConnection, ReferencesArriveAsTheReceiversOwnCopies) {
    SSessionPair pair;
    auto* ann = new CSessionPlayer;
    ann->name = "Ann";
    auto* bob = new CSessionPlayer;
    bob->name = "Bob";
    auto* link = new CSessionPlayerLink;
    link->player.Assign(ann);
    auto* offer = new CSessionExchangeOffer;
    offer->from.Assign(ann);
    offer->to.Assign(bob);
    offer->money = 25;
    for (uint8_t tag : {uint8_t{1}, uint8_t{2}}) {
        auto* item = new CSessionExchangeItem;
        item->data.Write(&tag, 1);
        offer->items.emplace_back(item);
    }
    auto* exchange = new CSessionExchange;
    exchange->firstOffer.Assign(offer);
    // A link whose player its owner has ended: the reference travels as none.
    auto* orphan = new CSessionPlayerLink;
    {
        // The owner's scope ends the player's life, but the link still holds its reference, so the
        // pointer is not null on this side and the player is merely dead. It is never shared
        // itself, which is why only two players are expected on the other side.
        COwnerPtr<CSessionPlayer> owner(new CSessionPlayer);
        owner->name = "Gone";
        orphan->player = owner;
    }
    ASSERT_TRUE(orphan->player->IsDead());
    // The records that refer to others are shared before the players they refer to. The references
    // must still arrive filled in, so they cannot depend on the targets having been shared first.
    for (CNetObject* object : std::initializer_list<CNetObject*>{exchange, offer, offer->items[0].Get(),
                                                                 offer->items[1].Get(), link, orphan, ann, bob})
        pair.Share(object);

    pair.Steps(40);

    ASSERT_EQ(pair.players.size(), 2u) << pair.log.str();
    const CSessionPlayer* annThere = Named(pair.players, "Ann");
    const CSessionPlayer* bobThere = Named(pair.players, "Bob");
    ASSERT_NE(annThere, nullptr);
    ASSERT_NE(bobThere, nullptr);
    // Both hosts live in one process, so a raw pointer passed across would appear to work; the
    // receiver has to have an object of its own.
    EXPECT_NE(annThere, ann);

    ASSERT_EQ(pair.links.size(), 2u);
    // The two links may arrive either way round, so they are told apart by whether they have a
    // player. If both came without one, linkThere would be a link with no player and the
    // comparison with annThere would fail.
    const CSessionPlayerLink* linkThere = pair.links[0]->player ? pair.links[0].Get() : pair.links[1].Get();
    const CSessionPlayerLink* orphanThere = pair.links[0]->player ? pair.links[1].Get() : pair.links[0].Get();
    EXPECT_EQ(linkThere->player.Get(), annThere);
    EXPECT_EQ(orphanThere->player.Get(), nullptr);

    ASSERT_EQ(pair.offers.size(), 1u);
    const CSessionExchangeOffer& offerThere = *pair.offers[0];
    EXPECT_EQ(offerThere.from.Get(), annThere);
    EXPECT_EQ(offerThere.to.Get(), bobThere);
    EXPECT_EQ(offerThere.money, 25);
    ASSERT_EQ(offerThere.items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(offerThere.items[i].Get(), nullptr);
        ASSERT_EQ(offerThere.items[i]->data.GetLength(), 1);
        // The tags 1 and 2 went in that order, so this checks the order of the items as well as
        // their content.
        EXPECT_EQ(offerThere.items[i]->data.GetBuffer()[0], i + 1);
    }
    ASSERT_EQ(pair.exchanges.size(), 1u);
    EXPECT_EQ(pair.exchanges[0]->firstOffer.Get(), &offerThere);
    EXPECT_EQ(pair.exchanges[0]->secondOffer.Get(), nullptr);
    // The dead player's reference must not count as malformed: the connection is still up after
    // it.
    EXPECT_EQ(SNetPair::ConnectionOf(*pair.second) != nullptr, true);
}

// A chunk's index is checked twice: against the limit for any file, and against the count of the
// file it refers to. The second check needs the reference resolved, so it can only be tried over a
// connection.
TEST(SessionMessagesOverAConnection, ChunkOutsideItsFileDropsThePeer) {
    SSessionPair pair;
    auto* file = new CSessionFile;
    file->name = "wolves.mq";
    ASSERT_TRUE(file->SetSize(65));
    pair.Share(file);
    auto* last = new CSessionFileChunk;
    last->file.Assign(file);
    last->index = 1;
    pair.Share(last, 1);
    pair.Steps(20);
    ASSERT_EQ(pair.files.size(), 1u) << pair.log.str();
    ASSERT_EQ(pair.chunks.size(), 1u);
    EXPECT_EQ(pair.chunks[0]->file.Get(), pair.files[0].Get());
    EXPECT_EQ(pair.chunks[0]->index, 1);
    // The last valid chunk leaves the connection up, so the drop further down can only come from
    // the next one.
    ASSERT_NE(SNetPair::ConnectionOf(*pair.second), nullptr);

    auto* beyond = new CSessionFileChunk;
    beyond->file.Assign(file);
    // The file's 65 bytes make chunks 0 and 1. An index of 2 is well within the general limit of
    // 16383, so only the comparison with this file can refuse it.
    beyond->index = 2;
    pair.Share(beyond, 1);
    pair.Steps(20);
    EXPECT_EQ(SNetPair::ConnectionOf(*pair.second), nullptr);
    // The refused chunk never reached the created handler; the list still holds just the good one.
    EXPECT_EQ(pair.chunks.size(), 1u);
    EXPECT_NE(pair.log.str().find("127.0.0.1:40001"), std::string::npos) << pair.log.str();
    // The chunks hold their file: the test ends the file's life as its owner would.
    file->DestroyInPlace();
}

namespace {

// A record that claims to be a player link but names a variable as its player.
class CWrongLink : public CNetObject {
public:
    void DestroyInPlace() override { target = nullptr; }
    CClonable* Clone() const override { return new CWrongLink(*this); }
    // Writes a single reference, so the bytes are well formed for a player link and the class of
    // the target is all that is wrong.
    void Write(CBitWriter& writer) const override { WriteNetObjectRef(writer, target.Get()); }
    // Only the sending host makes this class, so nothing here needs it to be read.
    bool Read(CBitReader&) override { return false; }
    CRefPtr<CNetObject> target;
};

} // namespace

TEST(SessionMessagesOverAConnection, ReferenceOfTheWrongClassDropsThePeer) {
    SSessionPair pair;
    // Replaces the kind's creator on the first host only. What the first sends under this number
    // the second still reads as a real CSessionPlayerLink, which expects a CSessionPlayer.
    pair.first->RegisterClass(CSessionPlayerLink::kKind, [] { return static_cast<CNetObject*>(new CWrongLink); });
    auto* variable = new CSessionVariable;
    variable->name = "q.x";
    auto* wrong = new CWrongLink;
    wrong->target.Assign(variable);
    // The variable is shared too, so that the reference names an object the second host can know
    // and the test is about its class, not about a missing target.
    pair.Share(variable);
    pair.Share(wrong);
    pair.Steps(20);
    // The link must be refused before the created handler runs, not delivered with an empty
    // player.
    EXPECT_TRUE(pair.links.empty());
    EXPECT_EQ(SNetPair::ConnectionOf(*pair.second), nullptr);
    EXPECT_NE(pair.log.str().find("127.0.0.1:40001"), std::string::npos) << pair.log.str();
}
