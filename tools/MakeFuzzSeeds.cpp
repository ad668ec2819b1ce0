// Writes the seed inputs of the fuzz targets whose inputs are built with the
// game's own writers, so that every seed can be made again when a format
// changes:
//
//   qv_make_fuzz_seeds <corpus folder>      (the repository's fuzz/corpus)
//
// Each target's seeds go to <corpus folder>/<target>/<name>; files of the
// same name are replaced, other files are left alone. A seed is a small
// valid input of the target's layout (see the comment at the top of each
// target), a few with the values at the ends of their ranges that once
// stopped a target. Every seed comes out the same on every run.

#include "core/BaseManager.h"
#include "core/BitWriter.h"
#include "core/GrowingWriteBuffer.h"
#include "core/TaggedArchive.h"
#include "environment/TerrainPrint.h"
#include "items/EffectAmbientSound.h"
#include "items/EffectArrow.h"
#include "items/EffectArrowFigure.h"
#include "items/EffectManager.h"
#include "items/EffectParticle.h"
#include "items/EffectPointLight.h"
#include "items/EffectSound.h"
#include "items/EffectSoundSeq.h"
#include "items/Item.h"
#include "items/ItemConstructor.h"
#include "items/ItemDatabase.h"
#include "items/ItemKinds.h"
#include "items/ItemManager.h"
#include "items/Spell.h"
#include "items/SpellConstructor.h"
#include "items/SpellDatabase.h"
#include "items/SpellManager.h"
#include "net/AddressBook.h"
#include "net/DeltaStream.h"
#include "net/GameDescription.h"
#include "net/MemoryStream.h"
#include "net/NetHost.h"
#include "net/PacketId.h"
#include "net/SessionClient.h"
#include "net/SessionExchangeItem.h"
#include "net/SessionMessages.h"
#include "net/SessionServer.h"
#include "net/SessionServerInfo.h"
#include "screens/BattleScreenState.h"
#include "screens/SaveSlots.h"
#include "server/ValueRamps.h"
#include "tests/support/AcksDatabaseWriter.h"
#include "tests/support/BrowserTestHosts.h"
#include "tests/support/InterfaceChunkWriter.h"
#include "tests/support/RichTextWriter.h"
#include "tests/support/ItemWorkshop.h"
#include "tests/support/ItemsAndSpellsWriter.h"
#include "tests/support/LightningDataWriter.h"
#include "tests/support/MapPackageWriter.h"
#include "tests/support/MapPacketWriter.h"
#include "tests/support/MasterListWriter.h"
#include "tests/support/MovieClipWriter.h"
#include "tests/support/Mp3Writer.h"
#include "tests/support/MusicRegistryWriter.h"
#include "tests/support/NetDatagramWriter.h"
#include "tests/support/PrintsDatabaseWriter.h"
#include "tests/support/RecordingDatagramSocket.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/SaveSlotWriter.h"
#include "tests/support/TerrainFileWriter.h"
#include "tests/support/WaveWriter.h"
#include "tools/DemoItems.h"
#include "tools/DemoSettlement.h"
#include "tools/DemoSpells.h"
#include "ui/Interface3D_Data.h"
#include "world/Unit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Builds small inputs for a set of parsers and writes each one as a file. main makes one
// CSeedFolder and passes it to the seed functions in turn. They fill game objects or fixtures with
// fixed values, write them to a stream or buffer, turn that into Bytes with an Of overload, put
// selector or length bytes in front where the target wants them, and call Add. The folder object
// is the state they share, and it counts the files. A seed that cannot be made throws, which ends
// the run in main and leaves the files written so far in place.
class CSeedFolder {
public:
    explicit CSeedFolder(std::filesystem::path folder) : root(std::move(folder)) {}

    // The target's folder is made on demand. create_directories accepts a folder that is there
    // already, so the many seeds of one target can be added one after another.
    void Add(const std::string& target, const std::string& name, const Bytes& bytes) {
        const std::filesystem::path folder = root / target;
        std::filesystem::create_directories(folder);
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // One test covers both the opening and the write: a stream that failed to open stays
        // failed and the write does nothing. The count goes up only after it, so a seed that threw
        // is not counted.
        if (!out)
            throw std::runtime_error("cannot write " + (folder / name).string());
        ++written;
    }
    int Written() const { return written; }

private:
    std::filesystem::path root;
    int written = 0;
};

// The Of overloads copy, so the result stays as it is when the stream or buffer is written to
// again or goes out of scope.
Bytes Of(const CMemoryStream& stream) {
    const auto* begin = reinterpret_cast<const std::byte*>(stream.GetBuffer());
    return Bytes(begin, begin + stream.GetLength());
}

// The length comes from the view, so zero bytes inside the text are kept. A view made from a plain
// literal ends at its first zero, though; a text with zeros in it needs its length given, as the
// "screen_number" seed does.
Bytes Of(std::string_view text) {
    const auto* begin = reinterpret_cast<const std::byte*>(text.data());
    return Bytes(begin, begin + text.size());
}

Bytes Of(const std::vector<uint8_t>& bytes) {
    const auto* begin = reinterpret_cast<const std::byte*>(bytes.data());
    return Bytes(begin, begin + bytes.size());
}

// Selector bytes of a target, then the input proper.
Bytes Led(std::initializer_list<uint8_t> head, const Bytes& body) {
    Bytes out;
    for (const uint8_t byte : head)
        out.push_back(static_cast<std::byte>(byte));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Lowest byte first, whatever the machine's own order: 130 becomes 82 00 00 00 in hexadecimal.
void AppendU32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::byte>((value >> shift) & 0xFFu));
}

// ---- Items and spells ----

// An item the demo databases make from the text.
CItem* MakeItem(SItemWorkshop& workshop, const std::string& text) {
    // A text that the databases do not know gives null here. Throwing at this point names the text
    // in the error, and it lets the callers use the item without a check of their own.
    CItem* item = workshop.items.CreateItemFromText(text);
    if (!item)
        throw std::runtime_error("the demo databases make no item of \"" + text + "\"");
    return item;
}

// One item text of each class, all known to the demo databases.
struct SItemText {
    const char* name;
    const char* text;
};
// ItemSeeds, ExchangeItemSeeds and SettlementSeeds all walk this table. A new row therefore adds a
// file to fuzz_item_text, fuzz_item_state and fuzz_exchange_items, and lengthens the offer and the
// deal. The name becomes the file name, so it has to be unique.
constexpr SItemText kItemTexts[] = {{"weapon_with_spell", "sword.steel[firearrow{e;r}]"},
                                    {"armour", "chain_mail.iron"},
                                    {"quick_item", "wand.oak"},
                                    {"quest_item", "old key"},
                                    {"loot_instruction", "instruction weapon.bow"},
                                    {"spell_container", "spell container[heal]"}};

// Each row gives two seeds: the text itself for the text parser, and the state that the item made
// from it writes.
void ItemSeeds(CSeedFolder& seeds) {
    LoadDemoItemDatabases();
    SItemWorkshop workshop;
    for (const SItemText& row : kItemTexts) {
        seeds.Add("fuzz_item_text", row.name, Of(std::string_view(row.text)));
        CItem* item = MakeItem(workshop, row.text);
        // Set by hand before the write, so that the saved state carries a condition chosen here.
        // 17.5 has an exact float value.
        item->wear.condition = 17.5f;
        CMemoryStream saved;
        item->Write(saved);
        seeds.Add("fuzz_item_state", row.name, Of(saved));
    }
    // The brackets ask for a wand with a spell on it, since the spell's own record is reached
    // through GetSpell() and needs one to be there.
    CItem* wand = MakeItem(workshop, "wand.oak[heal]");
    CMemoryStream spell;
    wand->GetSpell()->Write(spell);
    seeds.Add("fuzz_item_state", "spell", Of(spell));

    // The client world's instance lists: whole (first byte even) and changed (odd).
    CSpellManager serverSpells;
    CItemManager serverItems;
    serverSpells.Create();
    serverItems.Create();
    // The cast gives null both when the manager makes nothing and when it makes another class, so
    // the one test below covers either case for all three instances.
    auto* heal = dynamic_cast<CSpell*>(serverSpells.RegisterInstant(CSpell::kKind, 5));
    auto* loot = dynamic_cast<CItem*>(serverItems.RegisterInstant(itemkind::kLoot, 900));
    auto* key = dynamic_cast<CItem*>(serverItems.RegisterInstant(itemkind::kQuestItem, 901));
    if (!heal || !loot || !key)
        throw std::runtime_error("the instance managers made no spell or item");
    // Set before both writes, so the whole list and the changed list carry the same count.
    loot->count = 4;
    CMemoryStream whole;
    WriteWholeInstances(serverSpells, serverItems, whole);
    seeds.Add("fuzz_items_and_spells", "whole_lists", Led({0}, Of(whole)));
    CMemoryStream changed;
    WriteChangedInstances({heal}, {loot, key}, changed);
    seeds.Add("fuzz_items_and_spells", "changed", Led({1}, Of(changed)));
    // Two empty lists still go through the writer, so this seed is whatever it puts out for no
    // instances, behind the selector byte for changed lists.
    CMemoryStream none;
    WriteChangedInstances({}, {}, none);
    seeds.Add("fuzz_items_and_spells", "changed_none", Led({1}, Of(none)));
    serverItems.Destroy();
    serverSpells.Destroy();
}

// ---- Ground prints ----

void PrintSeeds(CSeedFolder& seeds) {
    // First byte: 0 blood print, 1 footprint, 2 fire print.
    CBloodPrint blood;
    blood.CreateBloodprint(nullptr, 10.0f, 20.0f, 0.5f, 1.5f, 0.8f, 70, 60, 0x20001, 0xFF801010u, 1);
    CMemoryStream bloodBytes;
    blood.Write(bloodBytes);
    seeds.Add("fuzz_terrain_print", "blood", Led({0}, Of(bloodBytes)));

    // The selector byte in front has to match the class whose Write made the rest, since the
    // print's own bytes are passed on as they come: 1 goes with CFootprint and 2 with CFirePrint.
    CFootprint foot;
    foot.CreateFootprint(nullptr, 3.5f, -2.0f, 0.3f, 0.6f, 1.25f, 0.7f, 90, 80, 0x10006, 4.5f, true, 2);
    CMemoryStream footBytes;
    foot.Write(footBytes);
    seeds.Add("fuzz_terrain_print", "footprint", Led({1}, Of(footBytes)));

    CFirePrint fire;
    fire.CreateFireprint(nullptr, 7.0f, 8.0f, 2.0f, 1.5f, -0.5f, 0.4f, 300, 200);
    CMemoryStream fireBytes;
    fire.Write(fireBytes);
    seeds.Add("fuzz_terrain_print", "fire", Led({2}, Of(fireBytes)));

    // A spent print measured against the largest total: the fade's share of
    // ticks used once overflowed.
    CFirePrint spent = fire;
    // With the total at 2147483647 and -2 remaining, total less remaining comes to 2147483649,
    // which is two more than a signed 32-bit number can hold. The other fields are those of the
    // fire print above, so this seed differs from "fire" in these two alone.
    spent.totalTicks = std::numeric_limits<int32_t>::max();
    spent.remaining = -2;
    CMemoryStream spentBytes;
    spent.Write(spentBytes);
    seeds.Add("fuzz_terrain_print", "spent_largest_total", Led({2}, Of(spentBytes)));

    const SPrintSet dry{0.8f, 400, 300};
    const SPrintSet wet{0.6f, 200, 150};
    const std::vector<SPrintKind> bloodKinds = {{"blood", {dry, wet}}};
    // A footprint kind takes three sets where the blood and fire kinds here take two. The third is
    // left at its default values, and the two kinds hold dry and wet in opposite order, so sets
    // read in the wrong order give other numbers.
    const std::vector<SFootprintKind> footKinds = {{"boots", {dry, wet, SPrintSet{}}},
                                                   {"paws", {wet, dry, SPrintSet{}}}};
    const std::vector<SPrintKind> fireKinds = {{"scorch", {dry, dry}}};
    seeds.Add("fuzz_prints_db", "one_of_each", BuildPrintsDatabase(bloodKinds, footKinds, fireKinds));
    // Three empty tables, which is still a database with whatever frame the builder puts round
    // them, not an empty file.
    seeds.Add("fuzz_prints_db", "empty", BuildPrintsDatabase({}, {}, {}));
}

// ---- Terrain, map packets and the client's zone records ----

// Input of the terrain target: switches, then the map file and the sectors, each with a u32 length.
Bytes TerrainInput(uint8_t switches, const STerrainMap& map, const std::vector<STerrainSector>& sectors) {
    // No count of sectors is written. With one sector the input is a switch byte, a length, the
    // map, a length and the sector. Each length is that of the piece as written, so it stays right
    // when the writers change.
    Bytes out{static_cast<std::byte>(switches)};
    const auto piece = [&out](const Bytes& bytes) {
        AppendU32(out, static_cast<uint32_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    piece(WriteTerrainMap(map));
    for (const STerrainSector& sector : sectors)
        piece(WriteTerrainSector(sector));
    return out;
}

void TerrainSeeds(CSeedFolder& seeds) {
    STerrainMap flatMap;
    STerrainSector flat;
    // The tile numbers run 0 to 15 over and over, so tile 17 of the sector gets number 1.
    for (size_t i = 0; i < flat.tiles.size(); ++i)
        flat.tiles[i] = static_cast<uint16_t>(i % 16);
    seeds.Add("fuzz_terrain_map", "flat_one_sector_sun", TerrainInput(0x03, flatMap, {flat}));

    // A slope under a pond: a water kind, the water layer and the second tile block.
    STerrainMap pondMap;
    // One water kind in the list makes 0 its only valid index, and that is the index the sector's
    // water table uses below.
    pondMap.waterKinds.push_back(STerrainWaterKind{});
    pondMap.animatedCells.push_back({3, 4});
    STerrainSector pond;
    // The flags announce the two optional layers, water and the second tile block, so both have to
    // be filled as well. The flat sector sets neither flag.
    pond.flags = kSectorWaterFlag | kSectorSecondBlockFlag;
    for (int32_t y = 0; y < kTerrainSectorVertices; ++y)
        for (int32_t x = 0; x < kTerrainSectorVertices; ++x) {
            const size_t at = static_cast<size_t>(y * kTerrainSectorVertices + x);
            // The ground rises by a quarter for each vertex in x, while the water stands at 2.0
            // everywhere. They meet at x = 8, since 8 * 0.25 = 2.0: lower x lies under water and
            // higher x is dry. Both heights are encoded with the map's own scale, without which
            // the words would not compare.
            pond.ground[at].height = TerrainHeightWord(static_cast<float>(x) * 0.25f, pondMap.heightScale);
            pond.water[at].height = TerrainHeightWord(2.0f, pondMap.heightScale);
        }
    for (size_t i = 0; i < pond.tiles.size(); ++i) {
        // The low four bits hold the tile number and the top two bits i % 4. Since 7 and 16 share
        // no factor, any 16 tiles in a row use all 16 numbers. For i = 5 it is 35 % 16 = 3 with 1
        // << 14, together 0x4003; the largest top part is 3 << 14, so the word stays within 16
        // bits.
        pond.tiles[i] = static_cast<uint16_t>((i * 7) % 16 | (i % 4) << 14);
        // In each run of 16 tiles the first eight get water kind 0 and the other eight get
        // kTerrainNone. The second tiles follow the same pattern, so a tile has both or neither.
        pond.waterTable[i] = i % 16 < 8 ? 0 : kTerrainNone;
        pond.secondTiles[i] = i % 16 < 8 ? 3 : kTerrainNone;
    }
    seeds.Add("fuzz_terrain_map", "slope_with_pond", TerrainInput(0x01, pondMap, {pond}));
}

void ZonePacketSeeds(CSeedFolder& seeds) {
    // First byte even: the bytes are the whole map packet.
    SMapPacket plain;
    plain.tick = 7;
    plain.mapName = "zone.mpr";
    plain.objectName = "zone.mob";
    CMemoryStream plainBytes;
    WriteMapPacket(plainBytes, plain);
    seeds.Add("fuzz_map_packet", "test_zone", Led({0}, Of(plainBytes)));

    // Starts as a copy of the plain packet, so the two seeds differ only in the exit, the lighting
    // mode and the unit added below.
    SMapPacket cave = plain;
    // This exit is used twice: inside the whole cave packet and alone in the tail further down. A
    // value changed here changes both seeds.
    CZoneExit exit;
    exit.passTime = 2.0f;
    exit.deployX1 = 4.0f;
    exit.deployY1 = 4.0f;
    exit.deployX2 = 8.0f;
    exit.deployY2 = 6.0f;
    exit.x1 = 0.0f;
    exit.y1 = 0.0f;
    exit.x2 = 3.0f;
    exit.y2 = 10.0f;
    exit.angle = 0.5f;
    exit.target = "gz5g";
    exit.entrance = 1;
    exit.viewAngle = 1.5f;
    exit.hasDeployAngle = 1;
    exit.deployAngle = 3.0f;
    cave.exits.push_back(exit);
    cave.lightingMode = 1;
    CUnit unit;
    unit.key = 40;
    unit.kind = 12;
    unit.savedValue = 3;
    unit.morphParams[0] = 0.5f;
    cave.units.AddUnit(unit);
    CMemoryStream caveBytes;
    WriteMapPacket(caveBytes, cave);
    seeds.Add("fuzz_map_packet", "cave_exit_unit", Led({0}, Of(caveBytes)));

    // First byte odd: the target writes the head naming the test zone; the
    // bytes are what follows it.
    CMemoryStream tail;
    // WriteMapPacket puts out a whole packet, so the part after the head is written by hand, and
    // this order has to be kept in step with the packet's layout. The first number is the count of
    // exits and must match the exit.Write calls that follow it.
    tail.WriteInt32(1);
    exit.Write(tail);
    tail.WriteInt32(0);
    CUnitSnapshot{}.Write(tail);
    seeds.Add("fuzz_map_packet", "after_head_one_exit", Led({1}, Of(tail)));

    CValueRamps ramps;
    ramps.Set(0, 1.5f, 10);
    CMemoryStream one;
    ramps.Write(one);
    seeds.Add("fuzz_ramp_packet", "water_level", Of(one));
    // The same object goes on from the seed before, so this one holds ramp 0 as well as ramp 1,
    // and it is written after one Advance instead of straight after being set.
    ramps.Set(1, -2.0f, 1);
    ramps.Advance();
    CMemoryStream two;
    ramps.Write(two);
    seeds.Add("fuzz_ramp_packet", "two_levels", Of(two));
    CMemoryStream empty;
    CValueRamps{}.Write(empty);
    seeds.Add("fuzz_ramp_packet", "none", Of(empty));
}

// ---- Environment and sound ----

void LightningSeeds(CSeedFolder& seeds) {
    // Sines stay between -1 and 1. The second row runs at twice the rate of the first, so the rows
    // can be told apart: sample 10 is sin(0.5) in row 0 and sin(1.0) in row 1.
    std::vector<SLightningRow> rows(2);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < rows[r].size(); ++i)
            rows[r][i] = static_cast<float>(std::sin(static_cast<double>(i) * 0.05 * static_cast<double>(r + 1)));
    // Only the first row is handed to the writer, as a view, without copying the rows.
    seeds.Add("fuzz_lightning_data", "one_row", WriteLightningData(std::span(rows).first(1)));
    // A whole row and half of the next: the reader keeps a partial row's samples.
    Bytes partial = WriteLightningData(rows);
    // Two rows of R bytes make 2R, and three quarters of that is 1.5R, which cuts the second row
    // in the middle. Multiplying before dividing keeps the whole-number division from losing bytes
    // early.
    partial.resize(partial.size() * 3 / 4);
    seeds.Add("fuzz_lightning_data", "row_and_a_half", partial);

    // Weather messages: mode u8, transition u16, ticks to advance u8, drift z i16.
    const auto weather = [](std::initializer_list<std::array<int32_t, 4>> messages) {
        CMemoryStream out;
        // A message given with three numbers has its fourth, the drift, set to zero, because the
        // rest of a std::array is zero-filled. A negative drift goes through int16_t to uint16_t
        // to keep its bits: -128 is written as 0xFF80. Each message takes six bytes.
        for (const auto& m : messages) {
            out.WriteUInt8(static_cast<uint8_t>(m[0]));
            out.WriteUInt16(static_cast<uint16_t>(m[1]));
            out.WriteUInt8(static_cast<uint8_t>(m[2]));
            out.WriteUInt16(static_cast<uint16_t>(static_cast<int16_t>(m[3])));
        }
        return Of(out);
    };
    seeds.Add("fuzz_weather_message", "rain_then_clear", weather({{1, 40, 10}, {1, 0, 60}, {0, 30, 20, -128}}));
    // As the seed names tell, mode 0 is clear, 1 is rain and 2 is snow. A transition of 0 is the
    // shortest there is, and the second message asks again for the mode already set.
    seeds.Add("fuzz_weather_message", "snow_at_once", weather({{2, 0, 1, 64}, {2, 0, 5, 64}}));
    // The second message starts only 50 ticks into a transition of 100, so it arrives while the
    // first change is still under way.
    seeds.Add("fuzz_weather_message", "rain_into_snow", weather({{1, 100, 50}, {2, 100, 70, 256}, {0, 0, 1}}));
}

void SoundSeeds(CSeedFolder& seeds) {
    const std::vector<int16_t> mono = ToneSamples(200, 1, 11025, 440.0);
    const std::vector<int16_t> stereo = ToneSamples(120, 2, 22050, 660.0);
    seeds.Add("fuzz_wave_file", "pcm16_mono", WavePcm16Bytes(mono, 1, 11025));
    std::vector<uint8_t> eight;
    // WAVE files store 8-bit samples unsigned, with silence at 128. Dividing by 256 brings a
    // sample to -128 to 127, so the sum always fits a byte: -32768 gives 0, 0 gives 128 and 32767
    // gives 255.
    for (const int16_t sample : stereo)
        eight.push_back(static_cast<uint8_t>(128 + sample / 256));
    seeds.Add("fuzz_wave_file", "pcm8_stereo", WavePcm8Bytes(eight, 2, 22050));
    seeds.Add("fuzz_wave_file", "ima_adpcm_stereo", WaveImaAdpcmBytes(ToneSamples(600, 2, 22050, 330.0), 2, 22050, 80));

    // 22050 Hz is an MPEG-2 rate and 44100 Hz an MPEG-1 rate. The two have different frame sizes,
    // so this seed and the next take the reader through both, one in mono and one in stereo.
    seeds.Add("fuzz_mp3_reader", "mono_22khz", Mp3Bytes(ToneSamples(4410, 1, 22050, 440.0), 1, 22050, 32));
    seeds.Add("fuzz_mp3_reader", "stereo_44khz", Mp3Bytes(ToneSamples(2400, 2, 44100, 523.0), 2, 44100, 64));

    // Stream markers: mode (bit 0: the rest are marker values), two switch types.
    const auto ints = [](std::initializer_list<int32_t> values) {
        Bytes out;
        for (const int32_t value : values)
            AppendU32(out, static_cast<uint32_t>(value));
        return out;
    };
    Bytes markerValues = ints({500, 1500, 2500, 1000, 0});
    seeds.Add("fuzz_stream_markers", "markers_at_marker", Led({1, 3, 1}, markerValues));
    seeds.Add("fuzz_stream_markers", "markers_fade_then_now", Led({1, 2, 4}, ints({2900, 100, 4000, 0})));
    // With bit 0 of the mode clear, the target gets a registry image in place of bare marker
    // values. Each of the two tracks has its own pair of marker arrays.
    CRegistryFileWriter registry;
    registry.AddIntArray("a.mp3", "Markers1", {600, 1200, 2400});
    registry.AddIntArray("a.mp3", "Markers2", {1000});
    registry.AddIntArray("b.mp3", "Markers1", {2500});
    registry.AddIntArray("b.mp3", "Markers2", {0});
    seeds.Add("fuzz_stream_markers", "registry_image", Led({0, 3, 3}, registry.Build()));

    SMusicRegistry music{"credits", "mainmenu", {}};
    music.themes.push_back({"ruvev", "ruvev_briefing", "ruvev_camp", {"calm1", "calm2"}, {"cave1"}, {"fight1"}});
    // The second theme leaves two of its names and its second track list empty, while the first
    // fills every field. The seed after it goes further and has no theme at all.
    music.themes.push_back({"vizaz", "", "", {"calm3"}, {}, {"fight2", "fight3"}});
    seeds.Add("fuzz_music_reg", "two_islands", BuildMusicRegistry(music));
    seeds.Add("fuzz_music_reg", "common_only", BuildMusicRegistry(SMusicRegistry{"credits", "", {}}));

    // The acknowledgement voices: a prototype row with a plain and a
    // situation list, a model row and an order row.
    SAckPrototypeRecord human;
    human.name = "human";
    human.lists[0] = {{100, "speech\\human\\yes.wav", "yes", "", 0}, {50, "speech\\human\\ready.wav", "ready", "", 0}};
    // The lists are indexed from the first list tag, so a tag becomes an index by taking
    // kFirstListTag away, and lists[0] belongs to that first tag itself. Only the situation entry
    // has a last field other than 0, and only the named entry fills the fourth.
    human.lists[SAckPrototypeRecord::kSituationTag - SAckPrototypeRecord::kFirstListTag] = {
        {80, "speech\\human\\ouch.wav", "ouch", "", 0x5}};
    human.lists[SAckPrototypeRecord::kNamedTag - SAckPrototypeRecord::kFirstListTag] = {
        {100, "speech\\human\\hail.wav", "hail", "hail", 0}};
    SAckModelRecord wolf;
    wolf.name = "wolf";
    wolf.lists[0] = {{100, "speech\\wolf\\death.wav", "", "", 0}};
    SAckOrderRecord order;
    order.name = "move";
    order.lists[1] = {{30, "speech\\human\\go.wav", "go", "", 0}};
    seeds.Add("fuzz_acks_db", "one_of_each", BuildAcksDatabase({human}, {wolf}, {order}));
    seeds.Add("fuzz_acks_db", "empty", BuildAcksDatabase({}, {}, {}));
}

void MovieSeeds(CSeedFolder& seeds) {
    seeds.Add("fuzz_movie_open", "silent_8x8",
              BuildMovieClip(SolidColourClip(8, 8, {0x00FF0000u, 0x0000FF00u, 0x000000FFu}, 3)));
    SMovieClip spoken = SolidColourClip(16, 8, {0x00808080u, 0x00FFFFFFu}, 2);
    // Giving the clip a rate and samples is what sets it apart from the silent seed above, which
    // uses SolidColourClip's result as it comes.
    spoken.audioRate = 8000;
    spoken.audio = ToneSamples(8000u, 440u, 250u, int16_t{8000});
    seeds.Add("fuzz_movie_open", "sound_16x8", BuildMovieClip(spoken));
}

// ---- Interface texts and saved screens ----

void TextSeeds(CSeedFolder& seeds) {
    // Text drawing: code page index (0 western, 2 Japanese), format bits (two
    // bytes), box left, box width; then the text.
    seeds.Add("fuzz_text_context", "western_centred",
              Led({0, 0x01, 0x00, 0, 60}, Of(std::string_view("Brenna strikes the wolf."))));
    // The seed names tell the format bits: 0x01 centres, 0x10 wraps and 0x02 aligns right. Here
    // the box begins at 4 and is 40 wide, and the text has both a line break and a tab in it.
    seeds.Add("fuzz_text_context", "western_wrapped",
              Led({0, 0x10, 0x00, 4, 40}, Of(std::string_view("Two words\nand a line break\tand a tab"))));
    // Two-byte characters stand on both sides of plain letters, so measuring has to step by one
    // byte in some places and by two in others.
    seeds.Add("fuzz_text_context", "japanese_right",
              Led({2, 0x02, 0x00, 0, 50}, Of(std::string_view("\x82\xa0\x82\xa2\x82\xa4 abc \x93\xfa\x96\x7b"))));

    // Chat wrapping: code page index (0 western, 1 Japanese), then the received text.
    seeds.Add("fuzz_chat_wrap", "colours",
              Led({0}, Of(std::string_view("^1Aldren^0: hold the gate, ^3the wolves^0 come round the pond"))));
    // There is no space in the 160 letters, so a wrapper that breaks only at spaces finds nowhere
    // to break.
    seeds.Add("fuzz_chat_wrap", "long_word", Led({0}, Of(std::string(160, 'w'))));
    // Japanese is index 1 for this target but index 2 for fuzz_text_context, so the selector bytes
    // of the two cannot be swapped.
    seeds.Add("fuzz_chat_wrap", "double_byte",
              Led({1}, Of(std::string_view("^2\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8 \x93\xfa\x96\x7b\x8c\xea"))));

    // Scroll text: width byte (x 3 - 20), split point, scroll position (x 7),
    // justification; then the markup (BEL 'F' digit, BEL 'C' r g b).
    seeds.Add("fuzz_scroll_text", "fonts_and_colours",
              Led({60, 20, 0, 2},
                  Of(std::string_view("\aF2Title\nThe guards \aC\xff\x40\x40hold\aC\x80\x80\x80 the gate.\n\aF0small "
                                      "print"))));
    // By the formula above, 30 gives a width of 30 * 3 - 20 = 70 and 4 gives a scroll position of
    // 28, with the split point at 5. The other two seeds of this target start unscrolled.
    seeds.Add("fuzz_scroll_text", "long_scrolled",
              Led({30, 5, 4, 1}, Of(std::string_view("one two three four five six seven eight nine ten eleven"))));
    seeds.Add("fuzz_scroll_text", "double_byte",
              Led({40, 3, 0, 2}, Of(std::string_view("\x82\xa0\x82\xa2 ab \x93\xfa"))));

    // Rich text pages (width, three offsets, then the RTF) and the credits' page list.
    seeds.Add("fuzz_rich_text", "credits_page",
              Led({200, 10, 20, 3}, Of(std::string_view(CRichTextWriter()
                                                            .Add(SRichTextPara{"Credits", 'c', 40, true})
                                                            .Add(SRichTextPara{"Design\tA. Writer", 'l'})
                                                            .Add(SRichTextPara{"caf\xC3\xA9 {braces} \\", 'j'})
                                                            .Build()))));
    // The two hex escapes after the header make one double-byte character of code page 932. The
    // font switch then changes the character set for the next escape, the Unicode escape is
    // followed by its one-character fallback, and the starred group is a destination that readers
    // skip when they do not know it.
    seeds.Add("fuzz_rich_text", "code_pages",
              Led({90, 0, 0, 0}, Of(std::string_view("{\\rtf1\\ansicpg932{\\fonttbl{\\f1\\fcharset204 C;}}"
                                                     "\\'82\\'a0\\f1\\'e9\\u8364?{\\*\\x y}\\par}"))));
    seeds.Add("fuzz_credits_script", "pages",
              Of(std::string_view("#still 60 p1\r\n#scroll 18 p2 Credits\r\n#scroll 22.5 p3 Cast\r\n")));

    // Interface commands and event texts; four bytes of a screen number first.
    seeds.Add("fuzz_interface_commands", "say", Of(std::string_view("say 12 Hold the gate")));
    seeds.Add("fuzz_interface_commands", "tutorial", Of(std::string_view("Tutorial combat 2")));
    // The percent signs are part of the input: a placeholder and an escaped percent sign, as in a
    // text meant for formatting.
    seeds.Add("fuzz_interface_commands", "event_text", Of(std::string_view("%s has joined the game (100%%)")));
    // The length has to be given because the screen number holds zero bytes, at which a view of
    // the bare literal would end. It is 4 bytes of number, a space and 8 letters, 13 in all;
    // change it together with the text.
    seeds.Add("fuzz_interface_commands", "screen_number", Of(std::string_view("\x03\x00\x00\x00 briefing", 13)));

    // The page numbers take in zero and one with two digits. The text is made by
    // FormatTutorialPages, so this seed follows the writer, while the next one is typed by hand
    // for lines that it would not be given.
    TutorialPages pages;
    pages["combat"] = 2;
    pages["movement"] = 0;
    pages["spells"] = 11;
    seeds.Add("fuzz_tutorial_ini", "three_sections", Of(FormatTutorialPages(pages)));
    // One good line is followed by an empty line, a name without a number and a line with a word
    // too many.
    seeds.Add("fuzz_tutorial_ini", "lines_to_skip", Of(std::string_view("combat 3\n\nlonely\nmovement 1 extra\n")));
}

void SavedScreenSeeds(CSeedFolder& seeds) {
    // The interface chunk: version index (70, 71, 86, 93, 95, current), then the chunk.
    SInterfaceChunkFields fields;
    // One set of fields serves all three chunks, and InterfaceChunkBytes gets the version, so the
    // seeds differ by version alone. Among the values is a negative one.
    fields.bytes[0] = 1;
    fields.bytes[2] = 3;
    fields.values[0] = 5;
    fields.values[1] = -1;
    fields.values[2] = 200;
    fields.pairs = {{"combat", 2}, {"movement", 0}};
    fields.queuedTutorial = "spells";
    fields.queuedTutorialPage = 1;
    fields.lastQuestPart = "gz1g_guards";
    // The selector is the place in the version list, not the version: 0 is 70, 2 is 86 and 5 is
    // the current one. It must agree with the version passed to InterfaceChunkBytes, or the target
    // reads the chunk by another version's layout.
    seeds.Add("fuzz_interface_chunk", "version_70", Led({0}, Of(InterfaceChunkBytes(fields, 70))));
    seeds.Add("fuzz_interface_chunk", "version_86", Led({2}, Of(InterfaceChunkBytes(fields, 86))));
    seeds.Add("fuzz_interface_chunk", "current", Led({5}, Of(InterfaceChunkBytes(fields, CStream::kCurrentVersion))));

    // The battle screen's state: version index (70, 71, 97, 98, current), then the state.
    SBattleScreenState state;
    state.selectedKeys = {1000000013, 40, 41};
    state.minimapZoom = 2.5f;
    state.serverPaused = 1;
    state.messageText = "Brenna: to the gate";
    state.leavePending = 1;
    state.exitIndex = 2;
    CMemoryStream current;
    WriteBattleScreenState(current, state);
    seeds.Add("fuzz_battle_state", "current", Led({4}, Of(current)));
    // WriteBattleScreenState takes no version, so the oldest layout is written by hand: a count of
    // one selected key, the key 40, the zoom and the pause byte, 13 bytes in all.
    CMemoryStream oldest;
    oldest.WriteInt32(1);
    oldest.WriteInt32(40);
    oldest.WriteFloat(1.0f);
    oldest.WriteUInt8(0);
    seeds.Add("fuzz_battle_state", "version_70", Led({0}, Of(oldest)));

    // Save slots: "info.sav" of every version.
    SSaveInfoFixture info;
    // The save time is a fixed number and not the clock's, which keeps the file the same on every
    // run.
    info.gameTime = 1234.5f;
    info.island = "Ruvev";
    info.zone = "gz1g";
    info.saveTime = 1700000000;
    info.title = "Before the gate";
    // The same details are built once for each version, so only the version number tells the
    // fixture which layout to write.
    for (const int32_t version : {1, 2, 3}) {
        info.version = version;
        seeds.Add("fuzz_info_sav", "version_" + std::to_string(version), BuildInfoSav(info));
    }

    // "shot.sav": width (1 + byte % 300), height (1 + byte % 260), row padding;
    // then the picture's first rows.
    const std::vector<uint16_t> pixels = NumberedShotPixels();
    const Bytes shot = BuildShotSav(pixels);
    const size_t rowBytes = saveslots::kShotRowBytes;
    // 255 gives a width of 256 and 191 a height of 192, without padding. Only the first two rows
    // of pixels follow, so the input ends long before the picture does.
    seeds.Add("fuzz_shot_sav", "two_rows_full_width",
              Led({255, 191, 0}, Bytes(shot.begin(), shot.begin() + 2 * rowBytes)));
    // 99 gives a width of 100 and 3 a height of 4, with 6 bytes of padding to a row. The pixel
    // bytes are a row and a half of the full-size picture, cut without regard to the narrow rows.
    seeds.Add("fuzz_shot_sav", "narrow_padded", Led({99, 3, 6}, Bytes(shot.begin(), shot.begin() + 3 * rowBytes / 2)));
}

// ---- Inputs that once stopped a target ----

void FoundInputSeeds(CSeedFolder& seeds) {
    // A unit update (selector 4: two records, mode 0) of a held timeline whose
    // action time is the earliest there is: taking the tick back overflowed.
    CUnit unit;
    unit.refCount = 1;
    unit.SetTimelineMode(1);
    // The earliest time is -2147483648, and one tick less does not fit in 32 bits. The mode and
    // this state have to be set before WriteUpdateToBlock, which fills the record read below.
    unit.SetActionState(3, 1, std::numeric_limits<int32_t>::min(), 0);
    unit.WriteUpdateToBlock();
    // This is a reference into the unit's own update block, so the bytes are copied out before
    // DropLinks is called on the unit.
    const CPacketStream& record = unit.GetUpdateBlock().record1;
    // Copied by hand because the Of overload for packet streams is declared further down.
    const auto* begin = reinterpret_cast<const std::byte*>(record.GetBuffer());
    seeds.Add("fuzz_unit", "update_hold_earliest_action_time", Led({4}, Bytes(begin, begin + record.GetLength())));
    unit.DropLinks();

    // Network games (first byte 1 and 2): the peer logs in itself. Names that
    // fill their fields without a terminator were once read past their end.
    const auto login = [](char user, char password) {
        // One byte for the request and then the login record, all zero at first. The version
        // begins at byte 1 and the names at byte 5. Only the version's lowest byte is set, which
        // is enough for versions up to 255.
        std::vector<uint8_t> names(1 + kLoginRecordSize, 0);
        names[0] = RequestLogin;
        names[1] = static_cast<uint8_t>(kProtocolVersion);
        // Fills the whole field and leaves no room for a terminating zero. The password field
        // follows directly and is filled the same way with another letter, so a name that runs on
        // into it can be seen.
        std::memset(&names[5], user, kLoginNameSize);
        std::memset(&names[5 + kLoginNameSize], password, kLoginNameSize);
        return names;
    };
    const auto packets = [](std::initializer_list<std::vector<uint8_t>> list) {
        std::vector<uint8_t> out;
        for (const std::vector<uint8_t>& packet : list) {
            // One byte holds the length, so a packet here can have at most 255 bytes.
            out.push_back(static_cast<uint8_t>(packet.size()));
            out.insert(out.end(), packet.begin(), packet.end());
        }
        return out;
    };
    std::vector<uint8_t> shortNames = login('n', 'p');
    // Zeroes each name from its fifth letter on, which leaves "nnnn" and "pppp" properly ended.
    // This makes the plain login, next to the ones with full fields.
    std::fill(shortNames.begin() + 5 + 4, shortNames.begin() + 5 + kLoginNameSize, 0);
    std::fill(shortNames.begin() + 5 + kLoginNameSize + 4, shortNames.begin() + 5 + 2 * kLoginNameSize, 0);
    // After the login: the view centre and a pause switched on and off.
    const std::vector<uint8_t> viewCentre = {RequestViewCentre, 0, 0, 0x20, 0x41, 0, 0, 0x20, 0x41};
    // Two requests in one packet, so after the first has been read the second must be found right
    // behind it.
    const std::vector<uint8_t> pause = {RequestPause, 1, RequestPause, 0};
    // The login comes first in the list, because the peer has to log in by itself before its other
    // requests can count.
    seeds.Add("fuzz_player_server", "network_login", Led({1}, Of(packets({shortNames, viewCentre, pause}))));
    seeds.Add("fuzz_player_server", "network_full_length_names", Led({1}, Of(packets({login('n', 'p')}))));
    seeds.Add("fuzz_player_server", "network_other_full_length_names",
              Led({2}, Of(packets({login('u', 'w'), viewCentre}))));
}

// ---- Effect records ----

// The bytes of a packet stream.
Bytes Of(const CPacketStream& packet) {
    const auto* begin = reinterpret_cast<const std::byte*>(packet.GetBuffer());
    return Bytes(begin, begin + packet.GetLength());
}

// For fuzz_effect_record: the class selector, then an effect's arrival
// record and the record of a change, each led by its length byte.
void EffectSeeds(CSeedFolder& seeds) {
    // set runs before the first record is written and change between the first and the second.
    // Both get the base class and cast to the class they need, which lets one table hold all the
    // kinds.
    struct SEffectSeed {
        const char* name;
        uint8_t selector; // the target's index of the class
        ETypeID kind;
        std::function<void(CEffect&)> set;
        std::function<void(CEffect&)> change;
    };
    const SEffectSeed made[] = {
        {"sound", 0, 'H',
         [](CEffect& e) {
             // A cast to a reference throws std::bad_cast if the manager made another class for
             // this kind. main catches it as a std::exception, so a wrong kind letter in the table
             // ends the run.
             auto& sound = dynamic_cast<CEffectSound&>(e);
             sound.SetSoundName("magic\\Firearrow\\circle.wav");
             sound.maximumRadius = 24.0f;
             sound.SetVelocity({0.5f, 0.0f, 0.0f});
         },
         [](CEffect& e) { dynamic_cast<CEffectSound&>(e).maximumRadius = 30.0f; }},
        {"ambient_set", 1, 'I',
         [](CEffect& e) {
             auto& ambient = dynamic_cast<CEffectAmbientSound&>(e);
             // Two names, because the change takes the last one off and should leave a set that is
             // not empty.
             ambient.fileNames = {"nature\\birds1.wav", "nature\\owl.wav"};
             ambient.outerRadius = 30.0f;
             ambient.longestPause = 3000;
         },
         [](CEffect& e) { dynamic_cast<CEffectAmbientSound&>(e).fileNames.pop_back(); }},
        {"particle", 2, 'J', [](CEffect& e) { dynamic_cast<CEffectParticle&>(e).particleKind = 8209; },
         [](CEffect& e) { e.SetVelocity({0.0f, 1.0f, 0.0f}); }},
        {"point_light", 3, 'K', [](CEffect& e) { dynamic_cast<CEffectPointLight&>(e).radius = 15.0f; },
         [](CEffect& e) { dynamic_cast<CEffectPointLight&>(e).radius = 10.0f; }},
        {"show_visibility", 4, '^', [](CEffect&) {}, [](CEffect& e) { e.SetPosition({3.0f, 4.0f, 0.0f}); }},
        {"sound_sequence", 5, 'c',
         [](CEffect& e) {
             auto& sequence = dynamic_cast<CEffectSoundSeq&>(e);
             sequence.leadIn = "magic\\Heal\\start.wav";
             // One name to begin with; the change adds a second, so the list grows here where that
             // of the ambient sound shrinks.
             sequence.fileNames = {"magic\\Heal\\circle.wav"};
             sequence.maximumRadius = 20.0f;
         },
         [](CEffect& e) { dynamic_cast<CEffectSoundSeq&>(e).fileNames.push_back("magic\\Heal\\end.wav"); }},
        {"spell_missile", 6, 'N',
         [](CEffect& e) {
             auto& arrow = dynamic_cast<CEffectArrow&>(e);
             arrow.SetTarget(40);
             arrow.SetLauncher(41);
             arrow.soundName = "magic\\Firearrow\\circle.wav";
             arrow.lightColour = {1.0f, 0.5f, 0.0f};
             arrow.lightRadius = 6.0f;
             arrow.particleKind = 8209;
             arrow.SetLaunched();
         },
         [](CEffect& e) { e.SetVelocity({0.5f, 0.25f, 0.0f}); }},
        {"weapon_missile", 7, '[',
         [](CEffect& e) {
             auto& figure = dynamic_cast<CEffectArrowFigure&>(e);
             figure.SetTarget(40);
             figure.SetLauncher(41);
             figure.SetLaunched();
         },
         [](CEffect& e) { e.SetVelocity({1.0f, 0.75f, 0.0f}); }},
    };
    CEffectManager manager;
    for (const SEffectSeed& seed : made) {
        // The pointer deletes the effect at the end of each turn, so its records are copied into
        // the input before then.
        std::unique_ptr<CBaseObject> object(manager.CreateInstant(seed.kind));
        auto* effect = dynamic_cast<CEffect*>(object.get());
        if (!effect)
            throw std::runtime_error(std::string("the effect manager makes no ") + seed.name);
        // Set before the seed's own function runs, so every effect starts from the same place
        // unless that function moves it.
        effect->SetPosition({12.5f, -3.25f, 4.0f});
        seed.set(*effect);
        Bytes input{static_cast<std::byte>(seed.selector)};
        // The first turn writes the arrival record from output1. The second applies the change
        // first and takes output2. The order matters, since the change is measured against what
        // the first turn has written.
        for (const bool change : {false, true}) {
            if (change)
                seed.change(*effect);
            effect->SetChanged();
            effect->WriteUpdateForSend();
            const Bytes record = Of(change ? effect->GetDeltaStream().output2 : effect->GetDeltaStream().output1);
            // The length goes into one byte, where 256 would turn into 0 and the record's bytes
            // would be read as something else. Better to stop here than to write such a seed.
            if (record.size() > 255)
                throw std::runtime_error(std::string("the record of ") + seed.name + " outgrows its length byte");
            input.push_back(static_cast<std::byte>(record.size()));
            input.insert(input.end(), record.begin(), record.end());
        }
        seeds.Add("fuzz_effect_record", seed.name, input);
    }
}

// ---- Map packages of network play ----

// The package "pkg" whole as a message file (first byte odd), and its quest
// definition and zone list for the target to pack (even: u16 length of the
// quest definition, the definition, then the zone list, which is also the
// briefing's text).
void MapPackageSeeds(CSeedFolder& seeds) {
    // One set of contents feeds both seeds: BuildMapPackage packs it into the whole file, and the
    // second seed takes its definition and zone list apart for the target to pack.
    SMapPackageContents contents;
    contents.name = "pkg";
    contents.questText = "The fuzzed quest";
    contents.briefings = {{"pkg_1", BuildBriefingText("Go", {"Hero", "Smith"})}};
    contents.definition = MakeQuestDefinition("pkg");
    contents.zoneList = BuildPackageZoneList("pkg", "north", "zone2", "objects");
    seeds.Add("fuzz_map_package", "whole_file", Led({1}, BuildMapPackage(contents)));

    const Bytes questReg = BuildQuestRegistry(*contents.definition);
    // The length field has 16 bits. A longer definition would have its length cut, and the split
    // between it and the zone list would fall in the wrong place.
    if (questReg.size() > 0xFFFF)
        throw std::runtime_error("the seed's quest definition outgrows its length field");
    // The added lines are there because the target also uses this text as the briefing. They show
    // the same two names that the packed briefing above is built with.
    const std::string zoneList = contents.zoneList + "#show Hero\r\n#show Smith\r\n";
    // The length goes low byte first, so 300 bytes would be written as 2C 01. The zone list needs
    // no length, as it runs to the end of the input.
    Bytes parts = Led({0, static_cast<uint8_t>(questReg.size() & 0xFF), static_cast<uint8_t>(questReg.size() >> 8)},
                      questReg);
    const Bytes zoneBytes = Of(std::string_view(zoneList));
    parts.insert(parts.end(), zoneBytes.begin(), zoneBytes.end());
    seeds.Add("fuzz_map_package", "parts", parts);
}

// ---- The server browser ----

// The address book file and the master server's list, each with a few servers.
void BrowserSeeds(CSeedFolder& seeds) {
    CAddressBook book;
    // A fixed key, so the file does not change from run to run.
    book.SetClientKey(0x1234567);
    CSessionServerInfo answered;
    answered.name = "Hollow";
    answered.quest = "The well";
    answered.players = 2;
    answered.maxPlayers = 8;
    // The first entry carries a description, as a server that has answered would. The second has
    // an empty one, so both forms of an entry are in the file.
    book.GetEntries().push_back({SNetAddress::Make({10, 0, 0, 1}, 8888), DescriptionBits(answered)});
    book.GetEntries().push_back({SNetAddress::Make({192, 168, 1, 7}, 9000), {}});
    CMemoryStream file;
    CTaggedArchive archive;
    archive.Open(file, false);
    // The book is written inside a record, and the file's bytes are taken only after the record
    // has been ended and the archive closed, when the stream is complete.
    archive.BeginRecord(1);
    book.Serialize(archive);
    archive.EndRecord();
    archive.Close(file);
    seeds.Add("fuzz_address_book", "two_servers", Of(file));

    CMasterListWriter list;
    // The index varies the fields: players and mode run from 0 to 2, and game 1 alone has a
    // password and an empty quest. All three use the game's own protocol number.
    for (uint8_t i = 0; i < 3; ++i) {
        CGameDescription game;
        game.name = "Game " + std::to_string(i);
        game.quest = i == 1 ? "" : "The well";
        game.players = i;
        game.maxPlayers = 8;
        game.mode = i;
        game.password = i & 1;
        game.protocolId = static_cast<int32_t>(CNetHost::kSessionProtocolId);
        list.Add(SNetAddress::Make({80, 1, 2, i}, 8888), game);
    }
    // Its length word is the true one, as the target writes it for an even first byte.
    seeds.Add("fuzz_server_list", "three_games", list.Finish());
}

// ---- The session records ----

Bytes Of(CGrowingWriteBuffer& buffer) {
    const std::span<const std::byte> data = buffer.GetData();
    return Bytes(data.begin(), data.end());
}

// One filled record of each session kind behind its selector (0 the
// server's info), and lists of game descriptions as the master server sends
// them, one with a name long enough for the four-byte length.
void SessionSeeds(CSeedFolder& seeds) {
    // The selector is the record's kKind, except for the server's info, which passes 0. Finish has
    // to come before the bytes are taken, because the writer packs bits and the last byte may
    // still be open.
    auto record = [&](const std::string& name, uint8_t selector, const CNetObject& object) {
        CGrowingWriteBuffer buffer;
        CBitWriter writer;
        writer.Init(buffer, 2048);
        object.Write(writer);
        writer.Finish();
        seeds.Add("fuzz_session_messages", name, Led({selector}, Of(buffer)));
    };
    CSessionServerInfo info;
    info.name = "Hall";
    info.quest = "wolves";
    info.players = 2;
    info.maxPlayers = 8;
    record("server_info", 0, info);
    CSessionPlayer player;
    player.name = "Ann";
    player.figure = "Human Hero";
    player.leader = 1;
    record("player", CSessionPlayer::kKind, player);
    CSessionTextLine line;
    line.serial = 3;
    // Exactly as long as a line may be, the upper end of the range.
    line.text = std::string(kMaxSessionLineLength, 'l');
    record("text_line_at_cap", CSessionTextLine::kKind, line);
    CSessionZoneInfo zone;
    zone.address = "192.168.1.4:8000";
    zone.zone = "bz1mpg";
    record("zone_info", CSessionZoneInfo::kKind, zone);
    record("player_link", CSessionPlayerLink::kKind, CSessionPlayerLink());
    CSessionJoinRequest join;
    join.name = "Bug";
    join.figure = "Human Hero";
    record("join_request", CSessionJoinRequest::kKind, join);
    CSessionChatInput chat;
    chat.text = "ready";
    record("chat_input", CSessionChatInput::kKind, chat);
    CSessionCommand command;
    command.code = CSessionCommand::CodeQuestAction;
    command.argument = "wolves_1";
    record("command", CSessionCommand::kKind, command);
    CSessionQuestState state;
    state.text = "wolves_2";
    record("quest_state", CSessionQuestState::kKind, state);
    CSessionCurrentQuest quest;
    quest.text = "wolves";
    record("current_quest", CSessionCurrentQuest::kKind, quest);
    CSessionVariable variable;
    variable.name = "q.wolves";
    variable.value = 2.5f;
    record("variable", CSessionVariable::kKind, variable);
    CSessionFile file;
    // 65 is one byte more than a chunk of 64 holds, the smallest size that needs two chunks.
    file.SetSize(65);
    file.name = "wolves.mq";
    record("file", CSessionFile::kKind, file);
    CSessionFileChunk chunk;
    // Index 1 is the second chunk of such a file. Of its data only the first byte would belong to
    // the 65, and that is the one set here.
    chunk.index = 1;
    chunk.data[0] = 0x2A;
    record("file_chunk", CSessionFileChunk::kKind, chunk);
    record("file_request", CSessionFileRequest::kKind, CSessionFileRequest());
    CSessionNotice notice;
    notice.type = CSessionNotice::TypeQuestItem;
    notice.text = "sword.iron";
    record("notice", CSessionNotice::kKind, notice);
    CSessionExchangeOffer offer;
    // Three default items, so the list is read for its count and not for its contents.
    offer.items.resize(3);
    offer.money = 40;
    record("exchange_offer", CSessionExchangeOffer::kKind, offer);
    CSessionExchangeItem item;
    // The item data here is nothing but the number -1 in the place of the spell, for an item
    // without one. Its four bytes are all FF, so copying them raw gives the same seed in either
    // byte order.
    const int32_t noSpell = -1;
    item.data.Write(&noSpell, 4);
    record("exchange_item", CSessionExchangeItem::kKind, item);
    CSessionExchange exchange;
    exchange.done = 1;
    record("exchange", CSessionExchange::kKind, exchange);

    CGameDescription first;
    first.name = "Hall";
    first.quest = "wolves";
    first.players = 2;
    first.maxPlayers = 8;
    first.password = 1;
    CGameDescription second;
    second.name = std::string(128, 'n');
    CGrowingWriteBuffer list;
    first.Write(list);
    seeds.Add("fuzz_game_description", "one", Of(list));
    // Written behind the first in the same buffer, so this seed holds both games. The seed before
    // it is not affected, since Of has copied its bytes.
    second.Write(list);
    seeds.Add("fuzz_game_description", "two_with_long_name", Of(list));
}

// ---- Both ends of a session, shared files and exchanged items ----

// One record of the host target: its switches, a u16 length, the datagram.
void AppendDatagram(Bytes& out, uint8_t switches, std::span<const std::byte> datagram) {
    out.push_back(std::byte{switches});
    // The length goes low byte first: the datagram of 2100 bytes below gets 34 08. Two bytes limit
    // a datagram to 65535.
    out.push_back(static_cast<std::byte>(datagram.size() & 0xFF));
    out.push_back(static_cast<std::byte>(datagram.size() >> 8));
    out.insert(out.end(), datagram.begin(), datagram.end());
}

// The host target's switches: the receiving end, the sender, the link id
// written over, the step (index 3 is 0.05 s).
constexpr uint8_t kToClient = 1;
constexpr uint8_t kFromStranger = 1 << 1;
// The sender is a number in bits 1 and 2, not two separate flags: 1 is a stranger, 3 the master
// server, and 0 the other end of the session. The sender constants must therefore not be combined
// with each other.
constexpr uint8_t kFromMaster = 3 << 1;
constexpr uint8_t kStampLinkId = 8;
// The step index sits above the other switches. It stands for the same 0.05 s that NetHostSeeds
// passes to Receive, so the replay keeps the pace of the capture. A stamped datagram to the client
// has 1 + 8 + 48 = 57.
constexpr uint8_t kStepTwentieth = 3 << 4;

// What the system drew for a captured session, made the same on every run:
// the login's link id becomes a fixed one and each end's packet sequence
// counts from 1 (in its own updates and in the other end's acknowledgements).
class CCaptureNormaliser {
public:
    static constexpr uint32_t kLinkId = 0x5EED0001;

    // Takes the datagram by value and changes only that copy. The sender is 0 for the client and 1
    // for the server, so 1 - sender is the other end. The size tests keep the fixed offsets inside
    // short datagrams, which come back unchanged.
    Bytes operator()(Bytes datagram, int sender) {
        if (datagram.size() >= 9 && datagram[0] == static_cast<std::byte>(kDatagramLogin))
            Put(datagram, 5, 4, kLinkId);
        if (datagram.size() >= 5 && datagram[0] == static_cast<std::byte>(kDatagramUpdate)) {
            const uint32_t sequence = Get(datagram, 1);
            // The first update seen from an end sets the point its count starts from, so an end's
            // updates have to pass through here in the order they were sent.
            if (!first[sender])
                first[sender] = sequence;
            Put(datagram, 1, 2, Counted(sequence, *first[sender]));
            const uint32_t acknowledged = Get(datagram, 3);
            // An acknowledged number of 0 means none yet and stays 0. Others belong to the other
            // end's count, so they are measured from that end's first sequence and left alone
            // while none is known.
            if (acknowledged != 0 && first[1 - sender])
                Put(datagram, 3, 2, Counted(acknowledged, *first[1 - sender]));
        }
        return datagram;
    }

private:
    // The sequence's place from the first, counting from 1; a sequence never
    // takes 0, so one that passed it is a place nearer.
    static uint32_t Counted(uint32_t sequence, uint32_t from) {
        // The mask keeps the distance right when the 16-bit number wraps. Starting from 65534, the
        // sequences 65534, 65535 and 1 become 1, 2 and 3: for the last the distance is 3, one is
        // taken off for the skipped 0, and one is added because the count starts at 1.
        const uint32_t places = (sequence - from) & 0xFFFF;
        return (sequence < from ? places - 1 : places) + 1;
    }
    static uint32_t Get(const Bytes& bytes, size_t at) {
        return std::to_integer<uint32_t>(bytes[at]) | (std::to_integer<uint32_t>(bytes[at + 1]) << 8);
    }
    static void Put(Bytes& bytes, size_t at, size_t count, uint32_t value) {
        // Lowest byte first, as Get reads it. The cast keeps the low eight bits of the shifted
        // value.
        for (size_t i = 0; i < count; ++i)
            bytes[at + i] = static_cast<std::byte>(value >> (8 * i));
    }
    // Empty until that end's first update. This is kept between calls, so each captured session
    // needs a normaliser of its own.
    std::array<std::optional<uint32_t>, 2> first;
};

// A session server and a session client logging in to it over recording
// sockets, each end's datagrams handed to the other, until the client has
// joined and seen its player; then one datagram of every other kind.
void NetHostSeeds(CSeedFolder& seeds) {
    const SNetAddress serverAddress = SNetAddress::Make({127, 0, 0, 1}, 8888);
    const SNetAddress clientAddress = SNetAddress::Make({127, 0, 0, 1}, 40001);
    auto serverSocket = std::make_unique<CRecordingDatagramSocket>();
    // The references are taken before the sockets are moved into the server and the client, which
    // own them from then on. Through them this function queues what arrives at an end and reads
    // what that end has sent.
    CRecordingDatagramSocket& toServer = *serverSocket;
    auto clientSocket = std::make_unique<CRecordingDatagramSocket>();
    CRecordingDatagramSocket& toClient = *clientSocket;
    const CRefPtr<CSessionServer> server(new CSessionServer(2, {}, std::move(serverSocket), 0));
    const CRefPtr<CSessionClient> client(new CSessionClient(std::move(clientSocket)));
    std::map<std::string, std::vector<std::byte>> maps;
    SSessionClientGame game;
    game.enterMultiplayerZone = [&client] { client->SetOwnStatus(1); };
    game.mapFileExists = [&maps](const std::string& name) { return maps.contains(name); };
    // Returns false and keeps the first contents when the name is taken, because emplace does not
    // replace an entry.
    game.writeMapFile = [&maps](const std::string& name, std::span<const std::byte> bytes) {
        return maps.emplace(name, std::vector<std::byte>(bytes.begin(), bytes.end())).second;
    };
    client->SetGameHooks(std::move(game));
    client->GetOwnRecord().name = "Ann";
    client->GetOwnRecord().figure = "Human Hero";
    client->GetOwnRecord().heroUnitKey = 2;
    client->Connect(serverAddress, {});

    CCaptureNormaliser normalise;
    Bytes login;
    Bytes session;
    constexpr size_t kSessionSeedSize = 8000;
    // At most 200 turns of 0.05 s, ten seconds of session time. The size is tested only between
    // turns, so the seed can end somewhat above the limit.
    for (int i = 0; i < 200 && session.size() < kSessionSeedSize; ++i) {
        client->Receive(0.05f);
        for (const CRecordingDatagramSocket::SDatagram& datagram : toClient.sent) {
            // The live session gets the bytes as they were sent; only the recorded copy is
            // normalised. With the changed numbers the server would see another link id and other
            // sequences than the client uses.
            toServer.Queue(clientAddress, datagram.bytes);
            const Bytes recorded = normalise(datagram.bytes, 0);
            AppendDatagram(session, kStepTwentieth, recorded);
            // Only the first login datagram goes into the short seed, even if the client sends it
            // again.
            if (login.empty() && !recorded.empty() && recorded[0] == static_cast<std::byte>(kDatagramLogin))
                AppendDatagram(login, kStepTwentieth, recorded);
        }
        // Without this the same datagrams would be handed over and recorded again on the next
        // turn.
        toClient.sent.clear();
        server->Receive(0.05f);
        for (const CRecordingDatagramSocket::SDatagram& datagram : toServer.sent) {
            // Whatever the server sends to other addresses is no part of this session, so it is
            // neither passed on nor recorded.
            if (datagram.address != clientAddress)
                continue;
            toClient.Queue(serverAddress, datagram.bytes);
            const auto kind = datagram.bytes.empty() ? 0 : std::to_integer<int>(datagram.bytes[0]);
            // These kinds carry the link id in bytes 1 to 4. It differs from run to run, so the
            // recorded copy has zeros there and a switch that has the target write in the id of
            // its own client.
            const bool carriesLinkId = kind == kDatagramDisconnect || kind == kDatagramAccepted ||
                                       kind == kDatagramRejected;
            Bytes recorded = normalise(datagram.bytes, 1);
            if (carriesLinkId && recorded.size() >= 5)
                std::fill(recorded.begin() + 1, recorded.begin() + 5, std::byte{0});
            AppendDatagram(session,
                           static_cast<uint8_t>(kToClient | kStepTwentieth | (carriesLinkId ? kStampLinkId : 0)),
                           recorded);
        }
        toServer.sent.clear();
        // Joining alone does not end the loop: it runs at least 42 turns, about two seconds, so
        // the seed also holds updates exchanged after the join.
        if (client->GetOwnPlayer() != nullptr && client->GetPlayers().size() == 1 && i > 40)
            break;
    }
    // The loop can also end because its turns or the size limit ran out. Both seeds are written
    // only after this test, so a capture without a finished join is not saved.
    if (client->GetState() != NetClientActive || server->GetPlayers().size() != 1 || client->GetOwnPlayer() == nullptr)
        throw std::runtime_error("the session seed's client did not join");
    seeds.Add("fuzz_net_host", "login", login);
    seeds.Add("fuzz_net_host", "session", session);

    namespace dw = netdatagram_writer;
    Bytes kinds;
    AppendDatagram(kinds, kFromStranger, dw::GetInfo(1.5f));
    AppendDatagram(kinds, kFromStranger, dw::Login(CNetHost::kSessionProtocolId, 77, 5000));
    // The same login with a protocol number one higher, which is not the one this game speaks.
    AppendDatagram(kinds, kFromStranger, dw::Login(CNetHost::kSessionProtocolId + 1, 78, 5000));
    AppendDatagram(kinds, kFromMaster, Bytes{std::byte{0xFF}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0},
                                             std::byte{9}, std::byte{0}, std::byte{0}, std::byte{0}});
    CSessionServerInfo info;
    info.name = "Hall";
    info.maxPlayers = 8;
    // The info is packed into bits the same way as in SessionSeeds, and Finish again comes before
    // its bytes are used.
    CGrowingWriteBuffer infoBits;
    CBitWriter writer;
    writer.Init(infoBits, 2048);
    info.Write(writer);
    writer.Finish();
    AppendDatagram(kinds, kToClient | kFromStranger, dw::Info(0.0f, CNetHost::kSessionProtocolId, infoBits.GetData()));
    // The link id is given as 0 because the stamp switch has the target write the right one over
    // it. The next two records rely on the same switch.
    AppendDatagram(kinds, kToClient | kStampLinkId, dw::Accepted(0));
    AppendDatagram(kinds, kToClient | kStampLinkId, dw::Rejected(0, 1));
    AppendDatagram(kinds, kToClient | kStampLinkId, Bytes{std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0},
                                                          std::byte{0}});
    // Longer than the 2048 that the record writers here are set up with. The record after it is
    // the other extreme, a length of 0 with no bytes.
    AppendDatagram(kinds, 0, Bytes(2100, std::byte{0}));
    AppendDatagram(kinds, 0, {});
    seeds.Add("fuzz_net_host", "every_kind", kinds);
}

// A shared file of 130 bytes in three chunks, the header after the first
// chunk; and one whose name leaves the maps folder.
void SharedFileSeeds(CSeedFolder& seeds) {
    auto file = [](uint8_t switches, uint8_t headerAt, const std::string& name, int32_t size,
                   const std::vector<int16_t>& indices) {
        // The input is the switches, the place of the header among the chunks, the name behind a
        // length byte, the size, the chunk count, and then each chunk with its index in front.
        Bytes out{std::byte{switches}, std::byte{headerAt}, static_cast<std::byte>(name.size())};
        const Bytes nameBytes = Of(std::string_view(name));
        out.insert(out.end(), nameBytes.begin(), nameBytes.end());
        AppendU32(out, static_cast<uint32_t>(size));
        // The count comes from the size and not from the list of chunks, so a chunk sent twice
        // does not raise it: 130 bytes need three chunks even when four are sent.
        const auto count = static_cast<uint16_t>(CSessionFile::ChunkCountFor(size));
        out.push_back(static_cast<std::byte>(count & 0xFF));
        out.push_back(static_cast<std::byte>(count >> 8));
        for (const int16_t index : indices) {
            out.push_back(static_cast<std::byte>(index & 0xFF));
            // Made unsigned before the shift, so that a negative index would not carry its sign
            // into the high byte.
            out.push_back(static_cast<std::byte>(static_cast<uint16_t>(index) >> 8));
            // Each byte holds its own place in the file, cut to eight bits: byte 5 of chunk 2 is
            // 133. A chunk put in the wrong place therefore shows. The last chunk is sent in full
            // too, though only 2 of its bytes belong to a file of 130.
            for (int i = 0; i < CSessionFile::kChunkSize; ++i)
                out.push_back(static_cast<std::byte>(index * 64 + i));
        }
        return out;
    };
    // Chunk 2 comes before chunk 1, so the chunks have to be placed by index and not by arrival.
    seeds.Add("fuzz_shared_file", "three_chunks", file(0, 1, "wolfden.mq", 130, {0, 2, 1}));
    seeds.Add("fuzz_shared_file", "already_there", file(1, 0, "wolfden.mq", 130, {0, 1, 2}));
    seeds.Add("fuzz_shared_file", "twice_the_same_chunk", file(0, 0, "wolfden.mq", 130, {0, 1, 1, 2}));
    // 64 bytes fill exactly one chunk, so the file is complete as soon as its header and that
    // chunk are in.
    seeds.Add("fuzz_shared_file", "outside_the_folder", file(0, 0, "../wolfden.mq", 64, {0}));
}

// Items of each kind, one with a spell, as an offer and alone.
void ExchangeItemSeeds(CSeedFolder& seeds) {
    LoadDemoItemDatabases();
    SItemWorkshop workshop;
    // The first byte tells the two forms apart: 1 for an offer of several items, 0 for an item
    // alone. In both, each item follows a length of two bytes, low byte first.
    Bytes offer{std::byte{1}};
    for (const SItemText& row : kItemTexts) {
        CItem* item = MakeItem(workshop, row.text);
        CMemoryStream stream;
        WriteExchangeItem(stream, *item);
        const Bytes bytes = Of(stream);
        seeds.Add("fuzz_exchange_items", row.name, Led({0, static_cast<uint8_t>(bytes.size() & 0xFF),
                                                        static_cast<uint8_t>(bytes.size() >> 8)},
                                                       bytes));
        offer.push_back(static_cast<std::byte>(bytes.size() & 0xFF));
        offer.push_back(static_cast<std::byte>(bytes.size() >> 8));
        offer.insert(offer.end(), bytes.begin(), bytes.end());
    }
    seeds.Add("fuzz_exchange_items", "offer", offer);
    // The same items again with one more switch bit set, which, as the seed name says, has the
    // offer arrive before its items.
    offer[0] = std::byte{3};
    seeds.Add("fuzz_exchange_items", "offer_before_its_items", offer);
}

// The briefing scripts are picked from the demo's texts by the prefix "briefing ", and the nine
// letters of that prefix are cut off to get the seed's name. A briefing added to the demo thus
// becomes a seed without a change here.
void SettlementSeeds(CSeedFolder& seeds) {
    // The demo's briefing scripts as the settlement screen reads them.
    for (const auto& [name, body] : BuildDemoSettlementTexts())
        if (name.starts_with("briefing "))
            seeds.Add("fuzz_briefing_script", name.substr(9), Of(std::string_view(body)));
    // The person and the zone asked about, then the player's values, one "name value" a line.
    seeds.Add("fuzz_settlement_topics", "village",
              Of(std::string_view("elder\nbz1g\nb.elder.demo_wolves_1 1\nb.elder.zebra 1\nb.trader.constr_3 1\n"
                                  "b.bz1g.welcome 1\nb.elder.done 2\nq.gz1g.demo_wolves 1\n")));
    // The only values are constructor entries of the person asked about, one with a number at its
    // end and one with a capital and a letter in its place.
    seeds.Add("fuzz_settlement_topics", "constructor_only",
              Of(std::string_view("trader\nbz1g\nb.trader.constr_3 1\nb.trader.Constr_x 1\n")));
    // A deal: the partner's, the own and the party's money, then the partner's items.
    LoadDemoItemDatabases();
    SItemWorkshop workshop;
    // Three 32-bit sums, low byte first: 30 for the partner, 20 of the player's own and 50 for the
    // party. The items follow, each behind a two-byte length, up to the end of the input.
    Bytes deal = Led({30, 0, 0, 0, 20, 0, 0, 0, 50, 0, 0, 0}, {});
    for (const SItemText& row : kItemTexts) {
        CItem* item = MakeItem(workshop, row.text);
        CMemoryStream stream;
        WriteExchangeItem(stream, *item);
        const Bytes bytes = Of(stream);
        deal.push_back(static_cast<std::byte>(bytes.size() & 0xFF));
        deal.push_back(static_cast<std::byte>(bytes.size() >> 8));
        deal.insert(deal.end(), bytes.begin(), bytes.end());
    }
    seeds.Add("fuzz_exchange_deal", "items_and_money", deal);
    // Four FF bytes make the partner's sum -1 when read as a signed number. No items follow.
    seeds.Add("fuzz_exchange_deal", "negative_sum", Led({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 5, 0, 0, 0}, {}));
}

} // namespace

// Returns 2 for wrong usage and 1 when a seed could not be made. The first exception skips all the
// functions after it, so a failed run can leave a mix of new and old files in the folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    CSeedFolder seeds{std::filesystem::path(argv[1])};
    try {
        ItemSeeds(seeds);
        PrintSeeds(seeds);
        TerrainSeeds(seeds);
        ZonePacketSeeds(seeds);
        LightningSeeds(seeds);
        SoundSeeds(seeds);
        MovieSeeds(seeds);
        TextSeeds(seeds);
        SavedScreenSeeds(seeds);
        FoundInputSeeds(seeds);
        EffectSeeds(seeds);
        MapPackageSeeds(seeds);
        BrowserSeeds(seeds);
        SessionSeeds(seeds);
        NetHostSeeds(seeds);
        SharedFileSeeds(seeds);
        ExchangeItemSeeds(seeds);
        SettlementSeeds(seeds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fuzz seeds: %s\n", e.what());
        return 1;
    }
    std::printf("%d fuzz seeds written to %s\n", seeds.Written(), argv[1]);
    return 0;
}
