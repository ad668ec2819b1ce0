// Files the game reads at start-up, put in place by something that is not a
// regular file (a folder, a pipe, an endless device), too large, or missing
// from its archive: every reader refuses them as it refuses a missing or
// damaged file, never blocks on the open, and fatal texts name the file.

#include "app/StartupOptions.h"
#include "client/WorldClient.h"
#include "core/ChunkFile.h"
#include "core/FileRegistry.h"
#include "core/IniFile.h"
#include "core/MappedFile.h"
#include "core/MappedResource.h"
#include "core/MmioResource.h"
#include "core/StdioFileBuffer.h"
#include "platform/FileSystem.h"
#include "platform/MovieDecoder.h"
#include "render/Texture.h"
#include "script/Script.h"
#include "server/WorldServer.h"
#include "tests/support/DatabaseArchiveFixture.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoLevers.h"
#include "ui/Interface3D_Data.h"
#include "world/LeverDatabase.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// What stands in the file's place.
enum class EStandIn { Folder, Pipe, LinkToEndlessDevice };

// The result becomes part of a test name, which may hold only letters, digits and underscores, so
// new kinds need a label of that sort.
const char* StandInName(EStandIn kind) {
    switch (kind) {
    case EStandIn::Folder:
        return "Folder";
    case EStandIn::Pipe:
        return "Pipe";
    case EStandIn::LinkToEndlessDevice:
        return "LinkToEndlessDevice";
    }
    return "?";
}

// Puts something other than a regular file at the path. It returns void because ASSERT_EQ leaves
// the enclosing function with a plain return; a failed mkfifo is therefore recorded, but the
// calling test goes on.
void MakeStandIn(const std::filesystem::path& path, EStandIn kind) {
    // None of the calls below creates missing parent folders.
    std::filesystem::create_directories(path.parent_path());
    switch (kind) {
    case EStandIn::Folder:
        std::filesystem::create_directory(path);
        break;
    case EStandIn::Pipe:
        // Nobody holds the other end, so a plain blocking open for reading would wait here for a
        // writer.
        ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
        break;
    case EStandIn::LinkToEndlessDevice:
        // Reading through this link yields bytes without end, so a reader that loads until end of
        // file would not finish.
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    }
}

// One reader of game files: given the game path of a file that is not a
// regular one, answers "" when it refused it as the reader refuses a missing
// file, or what went wrong. Each reader opens in this thread: a reader that
// blocks on a pipe hangs the program until the test runner's time-out.
struct SReaderCase {
    // First half of the test name, so it follows the same rule on characters and must be unique in
    // the table.
    const char* name;
    const char* file; // under the game folder
    std::function<std::string(const std::string& path)> refuses;
};

// Builds the table of readers. Each entry makes its own reader object and translates that reader's
// way of failing, be it a false answer, a fallback value, an error text or a fatal error, into the
// same empty string. A non-empty answer says what went wrong and ends up in the test's failure
// message.
std::vector<SReaderCase> ReaderCases() {
    return {
        {"IniFile", "config/movie.ini",
         [](const std::string& path) -> std::string {
             CIniFile ini;
             ini.SetFile(path);
             std::vector<std::string> keys;
             // The test sees a refusal only through the answers: the fallback comes back and the
             // section has no keys.
             if (ini.GetString("Movie", "Intro", "fallback") != "fallback" || ini.GetKeys("Movie", keys) != 0)
                 return "read something";
             return "";
         }},
        {"MappedFile", "config/ai.reg",
         [](const std::string& path) -> std::string {
             CMappedFile file;
             if (file.Open(path, false) || file.View() != nullptr || file.Size() != 0)
                 return "opened";
             return "";
         }},
        {"RegistryFile", "config/ai.reg",
         [](const std::string& path) -> std::string {
             CFileRegistry registry;
             return registry.Open(path) || registry.IsOpen() ? "opened" : "";
         }},
        {"ChunkFileRead", "maps/zone1.mob",
         [](const std::string& path) -> std::string {
             CChunkFile file;
             if (file.Open(path, CChunkFile::EOpenMode::Read))
                 return "opened";
             // The reason is compared word for word, so a failure that blames something else, such
             // as a missing file, does not pass.
             if (file.GetOpenError() != "\"" + path + "\" is not a regular file")
                 return "error text: " + file.GetOpenError();
             return "";
         }},
        {"ChunkFileWrite", "maps/zone1.mob",
         [](const std::string& path) -> std::string {
             CChunkFile file;
             return file.Open(path, CChunkFile::EOpenMode::Write) ? "opened" : "";
         }},
        {"StdioFileBufferRead", "saves/slot1.sav",
         [](const std::string& path) -> std::string {
             CStdioFileBuffer file;
             return file.Open(platform::ResolveDataPath(path), "rb", CWriteBuffer::FlagRead) ? "opened" : "";
         }},
        {"StdioFileBufferReadWrite", "saves/slot1.sav",
         [](const std::string& path) -> std::string {
             CStdioFileBuffer file;
             // In C, "w+b" creates a missing file, so absence cannot be the cause of this refusal;
             // it has to come from what occupies the path.
             return file.Open(platform::ResolveDataPath(path), "w+b", CWriteBuffer::FlagRead | CWriteBuffer::FlagWrite)
                        ? "opened"
                        : "";
         }},
        {"WholeFile", "gfx/camera.pth",
         [](const std::string& path) -> std::string { return platform::ReadWholeFile(path) ? "read" : ""; }},
        {"StartupTexts", "res/sysmsg.txt",
         [](const std::string& path) -> std::string {
             CStartupOptions options;
             options.ReadStartupTexts(platform::ResolveDataPath(path));
             return options.GetDirectXText() == kDirectXMissingText && options.GetFreeSpaceText() == kLowDiskSpaceText
                        ? ""
                        : "texts taken from it";
         }},
        {"OpenerForReading", "res/any.bin",
         [](const std::string& path) -> std::string {
             const platform::CRegularFile file = platform::OpenRegularFile(path, false);
             // The status must say NotRegular, since a missing file is told apart by a status of
             // its own.
             return !file.IsOpen() && file.status == platform::EFileStatus::NotRegular ? "" : "opened";
         }},
        {"OpenerForWriting", "res/any.bin",
         [](const std::string& path) -> std::string {
             const platform::CRegularFile file = platform::OpenRegularFile(path, true);
             return !file.IsOpen() && file.status == platform::EFileStatus::NotRegular ? "" : "opened";
         }},
        {"OpenerStreams", "res/any.bin",
         [](const std::string& path) -> std::string {
             // Writing to a pipe nobody reads would wait for a reader.
             for (const char* mode : {"rb", "r+b", "wb", "ab"}) {
                 // Starts as Ok so that a refusal which forgets to set the status is caught by the
                 // check after the open.
                 platform::EFileStatus status = platform::EFileStatus::Ok;
                 if (std::FILE* stream = platform::OpenRegularStream(path, mode, &status)) {
                     // Closed before the early return so the failure does not leak the stream.
                     std::fclose(stream);
                     return std::string("opened with ") + mode;
                 }
                 if (status != platform::EFileStatus::NotRegular)
                     return std::string("wrong reason with ") + mode;
             }
             return "";
         }},
        {"TutorialFile", "config/tutorial.ini",
         [](const std::string& path) -> std::string {
             std::string problem;
             if (!ReadTutorialPagesFile(path, &problem).empty())
                 return "sections read";
             return problem == "\"" + path + "\" is not a regular file" ? "" : "problem: " + problem;
         }},
        {"ZoneLightFile", "config/LightsRuvev.ini",
         [](const std::string& path) -> std::string {
             const std::string savedWork = WorkPath;
             // LoadLightsIni gets a bare file name, so the game folder goes into the global
             // WorkPath: for "/t/config/LightsRuvev.ini" the prefix left is "/t/", with its
             // closing slash.
             WorkPath = path.substr(0, path.size() - std::string("config/LightsRuvev.ini").size());
             CWorldClient world;
             // Answers 1 even when the file is refused, so the sun table has to show that nothing
             // was read.
             const int answer = world.LoadLightsIni("LightsRuvev.ini");
             // Restored before the result is judged, because the tests share this global.
             WorkPath = savedWork;
             // As for a missing file: answered, the tables as they were.
             return answer == 1 && world.GetSunTable() == CWorldClient::SColourTable{} ? "" : "tables changed";
         }},
        {"LooseBitmap", "textures/stone.bmp",
         [](const std::string& path) -> std::string {
             CTexture texture;
             return texture.Load(path) == 0 && !texture.IsLoaded() ? "" : "loaded";
         }},
        {"Movie", "Movies/Intro.bik",
         [](const std::string& path) -> std::string {
             platform::CMovieDecoder movie;
             if (movie.OpenFile(path))
                 return "opened";
             const std::string expected = "Movie \"" + path + "\": the file is not a regular file";
             return movie.GetError() == expected ? "" : "error text: " + movie.GetError();
         }},
        {"ScriptText", "scripts/mission.txt",
         [](const std::string& path) -> std::string {
             CScript script;
             if (script.LoadFile(path) != 0)
                 return "compiled";
             // The oversized script further down is expected to give the same code, so a caller
             // sees both refusals alike.
             return script.GetError().code == 17 ? "" : "error: " + script.GetError().message;
         }},
        {"StreamedSound", "stream/theme.mp3",
         [](const std::string& path) -> std::string {
             CMmioResource reader;
             // An arbitrary value that a refused open must leave as it is.
             uint32_t size = 7;
             return !reader.Open(path, &size) && !reader.IsOpen() && size == 7 ? "" : "opened";
         }},
        {"WritableArchive", "res/sounds.res",
         [](const std::string& path) -> std::string {
             CMappedResource archive;
             // An archive that cannot be opened is a fatal error, so the call runs inside
             // FatalTextOf, which yields the message for comparison. Its last line gives the
             // reason.
             const std::string text = FatalTextOf([&] { archive.OpenResource(path, true); });
             const std::string expected = "CMappedResource::OpenResource()\nUnable to open file \"" + path +
                                          "\"\nthe path is not a regular file\n";
             return text == expected ? "" : "fatal text: " + text;
         }},
        {"TextArchive", "res/texts.res",
         [](const std::string& path) -> std::string {
             CMappedResource archive;
             const std::string text = FatalTextOf([&] { archive.OpenResource(path); });
             const std::string expected = "CMappedResource::OpenResource()\nUnable to open file \"" + path +
                                          "\"\nthe path is not a regular file\n";
             return text == expected ? "" : "fatal text: " + text;
         }},
    };
}

// One reader paired with one kind of obstacle; the reader is held by value because the table it
// comes from is a temporary.
struct SStandInRow {
    SReaderCase reader;
    EStandIn kind;
};

// Crosses every reader with every kind: 20 readers and 3 kinds give 60 tests.
std::vector<SStandInRow> StandInRows() {
    std::vector<SStandInRow> rows;
    for (const SReaderCase& reader : ReaderCases())
        for (EStandIn kind : {EStandIn::Folder, EStandIn::Pipe, EStandIn::LinkToEndlessDevice})
            rows.push_back({reader, kind});
    return rows;
}

class NotARegularFile : public ::testing::TestWithParam<SStandInRow> {};

TEST_P(NotARegularFile, IsRefusedLikeAMissingFileWithoutBlocking) {
    const SStandInRow& row = GetParam();
    // A fresh folder for each row; several readers use the same file name, such as config/ai.reg,
    // and must not meet each other's leftovers.
    CTempDir dir;
    const std::filesystem::path place = dir / row.reader.file;
    MakeStandIn(place, row.kind);
    // Game paths use backslashes; the reader resolves them.
    std::string gamePath = place.string();
    EXPECT_EQ(row.reader.refuses(gamePath), "");
    // Whatever stood there is left as it was.
    std::error_code ec;
    // Follows the link, so it fails if a writer replaced the pipe, folder or link with an ordinary
    // file. The error code overload keeps a filesystem error from throwing.
    EXPECT_FALSE(std::filesystem::is_regular_file(place, ec));
    // Looks at the link itself rather than its target, so a reader that removed what stood there
    // is caught as well.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(place)));
}

INSTANTIATE_TEST_SUITE_P(EveryReader, NotARegularFile, ::testing::ValuesIn(StandInRows()),
                         [](const ::testing::TestParamInfo<SStandInRow>& row) {
                             return std::string(row.param.reader.name) + "_" + StandInName(row.param.kind);
                         });

// The other side of the table above: ordinary files must still get through a sample of the same
// readers, or a reader that refused everything would look correct.
TEST(RegularFiles, StillReadAsBefore) {
    CTempDir dir;
    const std::string ini = dir.WriteFile("config/movie.ini", "[Movie]\nIntro = intro.bik\n").string();
    CIniFile iniFile;
    iniFile.SetFile(ini);
    // Section and key are asked for in another case than written, and the blanks around the equals
    // sign are not part of the value.
    EXPECT_EQ(iniFile.GetString("movie", "intro", ""), "intro.bik");

    CRegistryFileWriter writer;
    writer.AddInt("DifficultyLevels", "Count", 3);
    writer.WriteFile(dir / "config/ai.reg");
    CFileRegistry registry;
    ASSERT_TRUE(registry.Open((dir / "config/ai.reg").string()));

    // A writer that creates its file still can.
    std::filesystem::create_directories(dir / "maps");
    CChunkFile created;
    EXPECT_TRUE(created.Open((dir / "maps/new.mob").string(), CChunkFile::EOpenMode::Write));
    EXPECT_TRUE(created.Close());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "maps/new.mob"));

    const auto content = platform::ReadWholeFile((dir / "config/movie.ini").string());
    ASSERT_TRUE(content.has_value());
    // All 26 bytes have to arrive, line ends included.
    EXPECT_EQ(content->size(), std::string("[Movie]\nIntro = intro.bik\n").size());
}

// Whole-file readers and their caps: at the cap a file is read, one byte more
// is refused before a byte is read, naming the file and its size.
TEST(WholeFileCap, ChunkFileRefusesAFileBeyondItsCapNamingFileAndSize) {
    CTempDir dir;
    const std::string path = dir.WriteFile("maps/zone1.mob", std::string(10, 'x')).string();
    CChunkFile file;
    // Ten bytes against a cap of 10: the limit itself is allowed.
    EXPECT_TRUE(file.Open(path, CChunkFile::EOpenMode::Read, 10));
    EXPECT_EQ(file.GetImage().size(), 10u);
    EXPECT_TRUE(file.GetOpenError().empty());

    // The same object is opened again, so the error text and status must belong to this attempt.
    EXPECT_FALSE(file.Open(path, CChunkFile::EOpenMode::Read, 9));
    EXPECT_EQ(file.GetOpenError(), "\"" + path + "\" is 10 bytes, more than the 9 bytes a map-object file may have");
    EXPECT_EQ(file.GetOpenStatus(), platform::EFileStatus::TooLarge);
}

TEST(WholeFileCap, DefaultCapsHoldOnSparseFilesWithoutReadingThem) {
    CTempDir dir;
    // Sparse: the size is there, the disk blocks are not.
    const std::filesystem::path mob = dir.WriteFile("maps/huge.mob", "");
    std::filesystem::resize_file(mob, CChunkFile::kMaxFileSize + 1);
    CChunkFile file;
    EXPECT_FALSE(file.Open(mob.string(), CChunkFile::EOpenMode::Read));
    EXPECT_EQ(file.GetOpenError(), "\"" + mob.string() +
                                       "\" is 268435457 bytes, more than the 268435456 bytes a "
                                       "map-object file may have");

    const std::filesystem::path texts = dir.WriteFile("res/sysmsg.txt", "One\nTwo\n");
    CStartupOptions options;
    options.ReadStartupTexts(texts);
    EXPECT_EQ(options.GetDirectXText(), "One");
    // Growing the file keeps "One" and "Two" at its start, so a reader that ignored the cap would
    // still find them.
    std::filesystem::resize_file(texts, CStartupOptions::kMaxTextsFileSize + 1);
    // The object already holds "One" from the first read; a refused read has to put the built-in
    // texts back instead of keeping it.
    options.ReadStartupTexts(texts);
    EXPECT_EQ(options.GetDirectXText(), kDirectXMissingText);
    EXPECT_EQ(options.GetFreeSpaceText(), kLowDiskSpaceText);
}

// Each reader that loads a whole file refuses one a byte beyond its cap
// before reading it; sparse files give the size without the disk blocks.
TEST(WholeFileCap, EveryWholeFileReaderRefusesAFileBeyondItsCap) {
    CTempDir dir;
    const struct {
        const char* file;
        uint64_t cap;
        std::function<std::string(const std::string& path)> refuses;
    } rows[] = {
        {"config/movie.ini", CIniDocument::kMaxFileSize,
         [](const std::string& path) -> std::string {
             platform::EFileStatus status = platform::EFileStatus::Ok;
             const CIniDocument ini = CIniDocument::ReadFile(path, &status);
             if (ini.GetString("Movie", "Intro", "none") != "none")
                 return "read";
             return status == platform::EFileStatus::TooLarge ? "" : "wrong status";
         }},
        {"config/tutorial.ini", kMaxTutorialFileSize,
         [](const std::string& path) -> std::string {
             std::string problem;
             if (!ReadTutorialPagesFile(path, &problem).empty())
                 return "read";
             return problem == "\"" + path + "\" is too large" ? "" : "problem: " + problem;
         }},
        {"Movies/Intro.bik", platform::CMovieDecoder::kMaxFileSize,
         [](const std::string& path) -> std::string {
             platform::CMovieDecoder movie;
             if (movie.OpenFile(path))
                 return "opened";
             constexpr uint64_t kCap = platform::CMovieDecoder::kMaxFileSize;
             const std::string expected = "Movie \"" + path + "\": the file is " + std::to_string(kCap + 1) +
                                          " bytes, more than the " + std::to_string(kCap) + " bytes a movie may have";
             return movie.GetError() == expected ? "" : "error text: " + movie.GetError();
         }},
        {"scripts/mission.txt", CScript::kMaxFileSize,
         [](const std::string& path) -> std::string {
             CScript script;
             return script.LoadFile(path) == 0 && script.GetError().code == 17 ? "" : "compiled";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        // Text a reader would take if it read the file at all.
        const std::filesystem::path path = dir.WriteFile(row.file, "[Movie]\nIntro = intro.bik\ncamp 3\n");
        // The text is written first and the file stretched afterwards: the added bytes read as
        // zeros and the valid text stays at the front.
        std::filesystem::resize_file(path, row.cap + 1);
        EXPECT_EQ(row.refuses(path.string()), "");
    }
}

TEST(WholeFileCap, AProfileFileAtItsCapIsStillRead) {
    CTempDir dir;
    const std::filesystem::path path = dir.WriteFile("config/movie.ini", "[Movie]\nIntro = intro.bik\n");
    // Exactly at the cap the value must be found although everything after the text is zero bytes.
    std::filesystem::resize_file(path, CIniDocument::kMaxFileSize);
    CIniFile ini;
    ini.SetFile(path.string());
    EXPECT_EQ(ini.GetString("Movie", "Intro", "none"), "intro.bik");
    std::filesystem::resize_file(path, CIniDocument::kMaxFileSize + 1);
    // No second SetFile is needed: the query answers for the file as it is now, not with the value
    // found earlier.
    EXPECT_EQ(ini.GetString("Movie", "Intro", "none"), "none");
}

TEST(WholeFileCap, ReadRegularFileStopsAtTheCap) {
    CTempDir dir;
    const std::filesystem::path path = dir.WriteFile("a.txt", "abcdef");
    // For the six bytes of "abcdef" the caps 6 and 100 read everything, while 5 returns no bytes
    // at all instead of the first five. A cap of 0 is a real limit and does not mean unlimited.
    const struct {
        uint64_t cap;
        platform::EFileStatus status;
        size_t bytes;
    } rows[] = {
        {6, platform::EFileStatus::Ok, 6},
        {100, platform::EFileStatus::Ok, 6},
        {5, platform::EFileStatus::TooLarge, 0},
        {0, platform::EFileStatus::TooLarge, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.cap);
        const platform::SFileContent content = platform::ReadRegularFile(path, row.cap);
        EXPECT_EQ(content.status, row.status);
        // The size is reported for refused files too, which lets a message name it.
        EXPECT_EQ(content.size, 6u);
        EXPECT_EQ(content.bytes.size(), row.bytes);
    }
    EXPECT_EQ(platform::ReadRegularFile(dir / "absent.txt").status, platform::EFileStatus::Missing);
    EXPECT_EQ(platform::ReadRegularFile(dir.Path()).status, platform::EFileStatus::NotRegular);
}

// A file the system shows with size 0 but with content (as under /proc) is
// read whole, not taken for empty.
TEST(WholeFileCap, AFileWhoseSizeIsUnknownIsReadToItsEnd) {
    // The text differs from run to run, so the test asks only for some content within the
    // 1048576-byte cap.
    const platform::SFileContent content = platform::ReadRegularFile("/proc/self/status", 1 << 20);
    ASSERT_EQ(content.status, platform::EFileStatus::Ok);
    EXPECT_GT(content.bytes.size(), 0u);
}

class FatalTexts : public DatabaseArchiveTest {};

TEST_F(FatalTexts, AMissingLeversEntryNamesTheEntryAndTheArchive) {
    // The archive is valid and opens, but its one entry is called units.udb, so the failure comes
    // from the lookup of Levers.ldb.
    const std::string resources = WriteArchive({{"units.udb", BuildDemoLevers()}});
    CLeverDatabase database;
    EXPECT_EQ(FatalTextOf([&] { database.Load(resources); }),
              "Can't open Levers database\nNo entry \"Levers.ldb\" in \"" + resources + "database.res\"\n");
}

TEST(ZoneFiles, ProblemsNameEachFileAndWhatIsWrong) {
    CTempDir dir;
    const std::string savedWork = WorkPath;
    // The closing slash matters because file names are appended to WorkPath directly.
    WorkPath = dir.Path().string() + "/";
    dir.WriteFile("maps/demo.mpr", "map");
    MakeStandIn(dir / "maps/pipe.mob", EStandIn::Pipe);
    MakeStandIn(dir / "maps/folder.mob", EStandIn::Folder);
    // Messages show the game path as put together, with its backslash, not the resolved one.
    const std::string maps = WorkPath + "maps\\";
    // An empty object name means there is no such file to check, so the first row gives no
    // problem. When both files are wrong both lines appear, map first. A name that climbs out with
    // ".." is refused as a name and is quoted alone, without the maps folder in front.
    const struct {
        const char* map;
        const char* objects;
        std::string problems;
    } rows[] = {
        {"demo.mpr", "", ""},
        {"none", "", "Map file \"" + maps + "none\" is missing or not a regular file.\n"},
        {"demo.mpr", "pipe.mob", "Map-object file \"" + maps + "pipe.mob\" is missing or not a regular file.\n"},
        {"none", "folder.mob",
         "Map file \"" + maps + "none\" is missing or not a regular file.\nMap-object file \"" + maps +
             "folder.mob\" is missing or not a regular file.\n"},
        {"..\\demo.mpr", "", "Map file \"..\\demo.mpr\" is not a name under the maps folder.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.map) + " / " + row.objects);
        // EXPECT rather than ASSERT, so a failing row cannot skip the restoring of WorkPath after
        // the loop.
        EXPECT_EQ(CWorldServer::DescribeZoneFileProblems(row.map, row.objects), row.problems);
    }
    WorkPath = savedWork;
}

TEST(ZoneFiles, AMapObjectFileThatIsNotRegularIsFatalNamingIt) {
    CTempDir dir;
    const std::string savedWork = WorkPath;
    WorkPath = dir.Path().string() + "/";
    MakeStandIn(dir / "maps/zone1.mob", EStandIn::Folder);
    // The file is refused before the world is touched: a bare world serves.
    CWorldServer world;
    // LoadMapObjects reports through a fatal error whose text carries both the name it was given
    // and the full path that was refused.
    const std::string text = FatalTextOf([&] { world.LoadMapObjects("zone1.mob", false); });
    // Put back before the comparison, so the global is right for later tests whatever the outcome.
    WorkPath = savedWork;
    EXPECT_EQ(text, "CWorldServer::LoadMapObjects()\nUnable to read file \"zone1.mob\"\n\"" + dir.Path().string() +
                        "/maps\\zone1.mob\" is not a regular file\n");
}

} // namespace
