/*
 * Exercises the texture manager from files to device surfaces: archive images, loose bitmaps, the
 * released list, quality settings, blank textures and composed layers. The fixture's Start writes
 * the archives into a temporary folder, builds a device on a recording back end, and then creates
 * and registers the manager. Tests load textures by name and compare the surface bytes with the
 * files they built. The quality setting and the device profile have to be set before Start,
 * because the manager is given its device there.
 */
#include "render/TextureManager.h"

#include "app/GameSettings.h"
#include "platform/RecordingGraphicsDevice.h"
#include "platform/Window.h"
#include "render/DXDirect3DDevice.h"
#include "render/DisplayLock.h"
#include "render/MaterialManager.h"
#include "render/MmpFormat.h"
#include "render/Texture.h"
#include "tests/support/BitmapWriter.h"
#include "tests/support/FatalCatcher.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/support/TempDir.h"
#include "tools/DemoModels.h"
#include "tools/DemoTextures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using platform::CGraphicsSurface;

// Returns a copy, so the result stays valid when the argument was a temporary.
std::vector<std::byte> AsBytes(const std::vector<uint8_t>& bytes) {
    const auto view = std::as_bytes(std::span<const uint8_t>(bytes));
    return {view.begin(), view.end()};
}

// Pixels of level k of a 16-bit image: every pixel names its level and place.
std::vector<uint16_t> Level16(uint32_t side, uint32_t level) {
    std::vector<uint16_t> out;
    // The level takes the top four bits and the index the lower twelve: pixel 5 of level 1 is
    // 0x1005. The index repeats after 4096 pixels, so levels larger than 64 x 64 contain equal
    // pixels, though never equal to those of another level.
    for (uint32_t i = 0; i < side * side; ++i)
        out.push_back(static_cast<uint16_t>((level << 12) | (i & 0x0FFF)));
    return out;
}

std::vector<uint32_t> Level32(uint32_t side, uint32_t level) {
    std::vector<uint32_t> out;
    // The alpha byte is 0x80 plus the level and the colour is a multiple of the index: pixel 2 of
    // level 1 is 0x81020406.
    for (uint32_t i = 0; i < side * side; ++i)
        out.push_back(0x80000000u | (level << 24) | (i * 0x010203u & 0xFFFFFF));
    return out;
}

// A square image of the tag whose levels are told apart by their pixels.
std::vector<std::byte> Image(uint32_t tag, uint32_t side, uint32_t levels, std::vector<std::byte> extra = {}) {
    SMmpFile file = SMmpFile::ForTag(tag, side, side, levels);
    file.extra = std::move(extra);
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t s = side >> level;
        // Block formats store nothing smaller than a 4 x 4 block, so a level of side 2 or 1 is
        // still encoded from a 4 x 4 picture.
        if (tag == mmp::kTag8888)
            mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(Level32(s, level)));
        else if (mmp::IsBlockTag(tag))
            mmp_pixels::Append(file.pixels, mmp_pixels::EncodeBlocks(Level32(std::max(s, 4u), level), std::max(s, 4u),
                                                                     std::max(s, 4u), false));
        else
            mmp_pixels::Append(file.pixels, mmp_pixels::Pixels16(Level16(s, level)));
    }
    return file.Build();
}

// The levels of a texture's device surface, top first.
std::vector<const CGraphicsSurface*> Levels(const CTexture* texture) {
    std::vector<const CGraphicsSurface*> out;
    // A texture that did not load gives an empty list, which callers catch by asserting the size
    // before they index it.
    if (texture == nullptr || texture->GetSurface() == nullptr)
        return out;
    // Each level is attached to the one above it, and the walk ends where no further mipmap is
    // attached. The list holds plain pointers, valid only as long as the texture keeps its
    // surface.
    for (auto level = texture->GetSurface()->surface; level; level = level->GetAttachedSurface(platform::caps::kMipMap))
        out.push_back(level.get());
    return out;
}

// The pixel data of level k of a built image.
std::vector<std::byte> FileLevel(const std::vector<std::byte>& file, uint32_t level, uint32_t side, uint32_t bits) {
    size_t offset = mmp::kHeaderSize;
    uint32_t extra = 0;
    // The length of the extra block is stored at byte 72 of the header, and the block itself lies
    // between the header and the pixels.
    std::memcpy(&extra, file.data() + 72, 4);
    offset += extra;
    for (uint32_t k = 0; k < level; ++k)
        offset += size_t{side >> k} * (side >> k) * bits / 8;
    // For an 8 x 8 image of 16 bits, level 1 starts after 8 * 8 * 2 = 128 bytes of pixels and is 4
    // * 4 * 2 = 32 bytes long.
    const size_t size = size_t{side >> level} * (side >> level) * bits / 8;
    return {file.begin() + static_cast<ptrdiff_t>(offset), file.begin() + static_cast<ptrdiff_t>(offset + size)};
}

// index counts pixels from the start of the buffer and takes no account of the pitch, so an index
// past the first row is right only where rows follow each other without padding.
uint16_t Pixel16(const CGraphicsSurface& surface, size_t index) {
    uint16_t value = 0;
    std::memcpy(&value, surface.GetPixels().data() + index * 2, 2);
    return value;
}

// A manager over archives in a fresh folder and a device on the recording back end.
class TextureWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings are global. Tests change them freely, and TearDown puts this copy back so
        // that no test affects the next.
        saved = GetGameSettings();
        GetGameSettings().Mipmapping = 1;
        GetGameSettings().TextureQuality = 0;
    }
    void TearDown() override {
        // The global pointer goes first, so that nothing can reach the manager while it is
        // destroyed; the manager then goes before the device it was given.
        SetTextureManager(nullptr);
        manager.reset();
        device.Reset();
        GetGameSettings() = saved;
    }

    std::string WorkPath() const { return dir.Path().string() + "/"; }

    // Writes "textures.res" (and the two other archives, empty) and starts.
    void Start(const std::vector<std::pair<std::string, std::vector<std::byte>>>& entries,
               const std::function<void(platform::CRecordingGraphicsBackend&)>& change = {}) {
        CResourceArchiveWriter textures;
        for (const auto& [name, data] : entries)
            textures.Add(name, data);
        dir.WriteFile("res/textures.res", textures.Build());
        // Create answers 0 when an archive is missing, so the two others must exist even if a test
        // puts nothing in them.
        CResourceArchiveWriter empty;
        dir.WriteFile("res/redress.res", empty.Build());
        dir.WriteFile("res/menus.res", empty.Build());
        // Must run before the device is made and handed to the manager; formats or limits removed
        // later would come too late for the set-up.
        if (change)
            change(backend.backend);
        device.Assign(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
        manager.emplace(WorkPath(), WorkPath() + "res/");
        created = manager->Create();
        manager->SetDevice(device.Get());
        // CTexturePtr is never told which manager to use, so tests with holders depend on this
        // registration.
        SetTextureManager(&*manager);
    }

    // The pointer says nothing about success: a missing or damaged image still gives a texture,
    // and IsLoaded tells the difference.
    CTexture* Load(const std::string& name, int32_t kind = 0) { return manager->GetLoadedTexture(kind, name); }

    CGameSettings saved;
    CTempDir dir;
    // Declared ahead of the window, device and manager, because members are destroyed in reverse
    // order and the back end should outlast them.
    platform::CScopedRecordingBackend backend;
    platform::CWindow window;
    CDXPtr<CDXDirect3DDevice> device;
    std::optional<CTextureManager> manager;
    int created = 0;
};

// ---- Archive images ----

struct SFormatCase {
    // label becomes the end of the test's name, where only letters, digits and underscores are
    // allowed.
    const char* label;
    uint32_t tag;
    uint32_t bits; // bits per pixel in the file
};

class ArchiveFormats : public TextureWorld, public ::testing::WithParamInterface<SFormatCase> {};

TEST_P(ArchiveFormats, LoadEveryLevelWithItsPixels) {
    const SFormatCase& row = GetParam();
    // Two levels from side 8 stop at 4 x 4, exactly one block. That keeps FileLevel's size by bits
    // per pixel right for Dxt1 as well: 4 * 4 * 4 / 8 = 8 bytes.
    const std::vector<std::byte> file = Image(row.tag, 8, 2);
    Start({{"tile.mmp", file}});
    CTexture* texture = Load("tile");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->GetWidth(), 8u);
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 2u);
    for (uint32_t level = 0; level < 2; ++level) {
        const std::vector<std::byte> expected = FileLevel(file, level, 8, row.bits);
        const std::vector<std::byte>& got = levels[level]->GetPixels();
        // The surface may hold more bytes than the level needs, so only the leading part is
        // compared, and this check keeps that comparison within the buffer.
        ASSERT_GE(got.size(), expected.size()) << level;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin())) << row.label << " level " << level;
    }
    // Block formats are identified by their four-character code, the others by their bit count.
    if (mmp::IsBlockTag(row.tag))
        EXPECT_EQ(texture->pixelFormat.fourCC, row.tag);
    else
        EXPECT_EQ(texture->pixelFormat.bitCount, row.bits);
    EXPECT_EQ(texture->GetPriority(), CTexture::kPriorityInUse);
}

INSTANTIATE_TEST_SUITE_P(Tags, ArchiveFormats,
                         ::testing::Values(SFormatCase{"Rgb565", mmp::kTag565, 16},
                                           SFormatCase{"Argb4444", mmp::kTag4444, 16},
                                           SFormatCase{"Argb8888", mmp::kTag8888, 32},
                                           SFormatCase{"Dxt1", mmp::kTagDxt1, 4}),
                         [](const ::testing::TestParamInfo<SFormatCase>& row) { return std::string(row.param.label); });

TEST_F(TextureWorld, AlphaDepthAndExtraBlockComeFromTheHeader) {
    const std::vector<std::byte> extra = {std::byte{1}, std::byte{2}, std::byte{3}};
    Start({{"plain.mmp", Image(mmp::kTag565, 4, 1)}, {"soft.mmp", Image(mmp::kTag4444, 4, 1, extra)}});
    CTexture* plain = Load("plain");
    CTexture* soft = Load("soft");
    // The flags word may carry other bits, so the alpha depth is compared under its mask: 565 has
    // none and 4444 has four bits.
    EXPECT_EQ(plain->flags & CTexture::kAlphaMask, CTexture::kAlphaNone);
    EXPECT_EQ(soft->flags & CTexture::kAlphaMask, CTexture::kAlpha4);
    EXPECT_EQ(soft->extraBlock, extra);
    EXPECT_TRUE(plain->extraBlock.empty());
}

TEST_F(TextureWorld, QualityThreeOnThreeLevelsLoadsTheSmallestAsOneLevel) {
    GetGameSettings().TextureQuality = 3;
    const std::vector<std::byte> file = Image(mmp::kTag565, 8, 3);
    Start({{"tile.mmp", file}});
    EXPECT_EQ(manager->GetQuality(), 3);
    CTexture* texture = Load("tile");
    ASSERT_TRUE(texture->IsLoaded());
    // The levels are 8, 4 and 2 pixels wide. Quality 3 asks to skip three, but the last one is
    // kept so that something can be drawn.
    EXPECT_EQ(texture->GetWidth(), 2u);
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0]->GetPixels(), FileLevel(file, 2, 8, 16));
}

TEST_F(TextureWorld, LimitedDeviceNeverGetsALevelOf512Pixels) {
    const std::vector<std::byte> file = Image(mmp::kTag565, 1024, 4);
    Start({{"big.mmp", file}}, [](platform::CRecordingGraphicsBackend& made) {
        // The limit is put on each device of the profile, so the outcome does not depend on which
        // one is chosen.
        for (platform::SDeviceInfo& info : made.profile.devices) {
            info.desc.maxTextureWidth = 256;
            info.desc.maxTextureHeight = 256;
        }
    });
    EXPECT_TRUE(manager->HasSmallTextureLimit());
    CTexture* texture = Load("big");
    ASSERT_TRUE(texture->IsLoaded());
    const auto levels = Levels(texture);
    // Of the levels 1024, 512, 256 and 128 the first two exceed the limit, so the surface starts
    // at level 2 of the file. The pixel comparison proves that levels were skipped and not scaled
    // down.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0]->Desc().width, 256u);
    EXPECT_EQ(levels[1]->Desc().width, 128u);
    EXPECT_EQ(levels[0]->GetPixels(), FileLevel(file, 2, 1024, 16));
    EXPECT_EQ(levels[1]->GetPixels(), FileLevel(file, 3, 1024, 16));
}

TEST_F(TextureWorld, MipmappingOffLoadsOneLevel) {
    GetGameSettings().Mipmapping = 0;
    Start({{"tile.mmp", Image(mmp::kTag4444, 16, 5)}});
    CTexture* texture = Load("tile");
    ASSERT_TRUE(texture->IsLoaded());
    // Mipmapping drops the smaller levels and keeps the full size, whereas the quality setting
    // drops the larger ones.
    EXPECT_EQ(Levels(texture).size(), 1u);
    EXPECT_EQ(texture->GetWidth(), 16u);
}

TEST_F(TextureWorld, Image8888WithoutA32BitFormatLoadsAs4444) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, 2, 1, 1);
    const uint32_t pixels[] = {0x80FF8040u, 0xFF00FF00u};
    file.pixels = mmp_pixels::Pixels32(pixels);
    Start({{"glow.mmp", file.Build()}}, [](platform::CRecordingGraphicsBackend& made) {
        std::erase_if(made.profile.textureFormats, [](const SPixelFormat& f) { return f.bitCount == 32; });
    });
    CTexture* texture = Load("glow");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->pixelFormat.bitCount, 16u);
    EXPECT_EQ(texture->pixelFormat.alphaMask, 0xF000u);
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 1u);
    // Each channel keeps its upper four bits: 0x80FF8040 becomes 8, F, 8, 4, and 0xFF00FF00
    // becomes F, 0, F, 0.
    EXPECT_EQ(Pixel16(*levels[0], 0), 0x8F84);
    EXPECT_EQ(Pixel16(*levels[0], 1), 0xF0F0);
}

TEST_F(TextureWorld, BlockImageOnADeviceWithoutBlockFormatsIsDecoded) {
    SMmpFile file = SMmpFile::ForTag(mmp::kTagDxt1, 8, 8, 2);
    // The header's channel layout names the format the blocks decode to.
    file.channels = {{{0, 0, 0}, {0xF800, 11, 5}, {0x07E0, 5, 6}, {0x001F, 0, 5}}};
    // Each level has one solid colour that 5-6-5 bits hold exactly, so the lossy block coding
    // returns it unchanged; red above and blue below show that both levels were decoded in the
    // right order.
    mmp_pixels::Append(file.pixels, mmp_pixels::EncodeBlocks(std::vector<uint32_t>(64, 0xFFFF0000u), 8, 8, false));
    mmp_pixels::Append(file.pixels, mmp_pixels::EncodeBlocks(std::vector<uint32_t>(16, 0xFF0000FFu), 4, 4, false));
    Start({{"dirt.mmp", file.Build()}}, [](platform::CRecordingGraphicsBackend& made) {
        std::erase_if(made.profile.textureFormats,
                      [](const SPixelFormat& f) { return (f.flags & SPixelFormat::kFourCC) != 0; });
    });
    CTexture* texture = Load("dirt");
    ASSERT_TRUE(texture->IsLoaded());
    EXPECT_EQ(texture->pixelFormat.greenMask, 0x07E0u);
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(Pixel16(*levels[0], 0), 0xF800);
    EXPECT_EQ(Pixel16(*levels[0], 63), 0xF800);
    EXPECT_EQ(Pixel16(*levels[1], 15), 0x001F);
    // size counts the decoded pixels, (64 + 16) * 2 = 160 bytes, not the 32 + 8 bytes the blocks
    // take in the file.
    EXPECT_EQ(texture->size, (8u * 8 + 4 * 4) * 2);
}

TEST_F(TextureWorld, MissingDeviceFormatIsFatal) {
    Start({{"glow.mmp", Image(mmp::kTag4444, 4, 1)}}, [](platform::CRecordingGraphicsBackend& made) {
        std::erase_if(made.profile.textureFormats, [](const SPixelFormat& f) { return f.alphaMask == 0xF000; });
    });
    // A format the device lacks ends the program with a message, while a damaged or missing file
    // only leaves the texture unloaded.
    EXPECT_EQ(FatalTextOf([&] { Load("glow"); }),
              "CTextureManager::LoadTexture.\n Can't find texture format for texture \"glow\".\n");
}

// ---- Damaged and missing data ----

struct SDamageCase {
    const char* label;
    std::function<void(std::vector<std::byte>&)> damage;
    const char* fault; // a word of the fault the message must carry
};

TEST_F(TextureWorld, DamagedImageLeavesTheTextureUnloadedWithAMessage) {
    // The image has 128 + 32 bytes of pixels, so cutting 10 leaves the first level whole and
    // breaks the second. Cutting to 40 bytes ends inside the header, and 40 levels are far more
    // than an 8 x 8 image can have.
    const SDamageCase cases[] = {
        {"magic", [](std::vector<std::byte>& f) { f[0] = std::byte{'X'}; }, "magic"},
        {"cut pixels", [](std::vector<std::byte>& f) { f.resize(f.size() - 10); }, ""},
        {"cut header", [](std::vector<std::byte>& f) { f.resize(40); }, ""},
        {"levels", [](std::vector<std::byte>& f) { f[SMmpFile::kLevelsField] = std::byte{40}; }, ""},
    };
    std::vector<std::pair<std::string, std::vector<std::byte>>> entries;
    for (const SDamageCase& row : cases) {
        std::vector<std::byte> file = Image(mmp::kTag565, 8, 2);
        row.damage(file);
        entries.emplace_back(std::string(row.label) + ".mmp", file);
    }
    Start(entries);
    for (const SDamageCase& row : cases) {
        CTexture* texture = Load(row.label);
        EXPECT_FALSE(texture->IsLoaded()) << row.label;
        EXPECT_EQ(texture->GetSurface(), nullptr) << row.label;
        // Read straight after the load it belongs to, since the manager keeps a single last
        // message and the next row may replace it.
        const std::string& message = manager->GetLastError();
        EXPECT_NE(message.find(std::string(row.label) + ".mmp"), std::string::npos) << message;
        EXPECT_NE(message.find(row.fault), std::string::npos) << message;
    }
}

TEST_F(TextureWorld, MissingTextureAnswersOneAndStaysUnloaded) {
    Start({});
    CTexture* texture = manager->GetTexture(0, "nowhere");
    // The answer 1 does not mean that pixels were found; a caller must ask IsLoaded. Only the null
    // texture answers 0 here.
    EXPECT_EQ(manager->LoadTexture(texture), 1);
    EXPECT_FALSE(texture->IsLoaded());
    EXPECT_EQ(manager->LoadTexture(nullptr), 0);
}

TEST_F(TextureWorld, LoadFromADirectoryReadsOnlyThatFolder) {
    dir.WriteFile("faces/hero.mmp", Image(mmp::kTag565, 4, 1));
    Start({{"villain.mmp", Image(mmp::kTag565, 4, 1)}});
    // The folder ends in a backslash although the rest of the path uses slashes, so the manager
    // has to accept both.
    const std::string faces = WorkPath() + "faces\\";
    CTexture* hero = manager->GetTexture(0, "hero");
    EXPECT_EQ(manager->LoadTexture(hero, faces), 1);
    EXPECT_TRUE(hero->IsLoaded());
    CTexture* villain = manager->GetTexture(0, "villain");
    EXPECT_EQ(manager->LoadTexture(villain, faces), 1);
    EXPECT_FALSE(villain->IsLoaded()); // the archive is not asked
}

// ---- Loose bitmaps ----

TEST_F(TextureWorld, BitmapUnderTexturesFolderWinsOverTheArchive) {
    const uint8_t bgr[] = {0, 0, 255, 0, 255, 0}; // red, green
    dir.WriteFile("textures/stone.bmp", AsBytes(Bitmap24Bytes(2, 1, bgr)));
    Start({{"stone.mmp", Image(mmp::kTag565, 8, 1)}});
    CTexture* texture = Load("stone");
    ASSERT_TRUE(texture->IsLoaded());
    // The bitmap is 2 pixels wide and the archive image 8, so the width tells which of them was
    // read.
    EXPECT_EQ(texture->GetWidth(), 2u);
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(Pixel16(*levels[0], 0), 0xF800);
    EXPECT_EQ(Pixel16(*levels[0], 1), 0x07E0);
}

TEST_F(TextureWorld, BitmapAlphaComesFromAnEightBitAlphaFileOnly) {
    struct SCase {
        const char* name;
        // No value means that no alpha file is written at all, which must look the same as one of
        // the wrong depth.
        std::optional<std::vector<uint8_t>> alphaFile;
        uint16_t expected; // the 4444 pixel
    };
    const uint8_t bgr[] = {255, 255, 255};
    const uint8_t grey[] = {0x50};
    const uint8_t colour[] = {0x50, 0x50, 0x50};
    const SCase cases[] = {
        {"none", std::nullopt, 0xFFFF},
        {"grey", Bitmap8Bytes(1, 1, grey), 0x5FFF},
        {"colour", Bitmap24Bytes(1, 1, colour), 0xFFFF},
    };
    for (const SCase& row : cases) {
        dir.WriteFile(std::string("textures/") + row.name + ".bmp", AsBytes(Bitmap24Bytes(1, 1, bgr)));
        if (row.alphaFile)
            dir.WriteFile(std::string("textures/a_") + row.name + ".bmp", AsBytes(*row.alphaFile));
    }
    Start({});
    for (const SCase& row : cases) {
        CTexture* texture = Load(row.name, 6); // kind 6 takes 4444
        ASSERT_TRUE(texture->IsLoaded()) << row.name;
        // Grey 0x50 keeps its upper four bits as alpha 5, giving 0x5FFF. The 24-bit file holds the
        // same value but is refused, so that texture stays opaque.
        EXPECT_EQ(Pixel16(*Levels(texture)[0], 0), row.expected) << row.name;
    }
}

// Something that is not a regular file in the alpha file's place is passed
// over as a missing alpha file: the texture loads opaque, without waiting on
// a pipe or reading an endless device.
TEST_F(TextureWorld, AnAlphaFileThatIsNoRegularFileLeavesTheTextureOpaque) {
    const uint8_t bgr[] = {255, 255, 255};
    const char* const names[] = {"folder", "pipe", "endless"};
    for (const char* name : names)
        dir.WriteFile(std::string("textures/") + name + ".bmp", AsBytes(Bitmap24Bytes(1, 1, bgr)));
    std::filesystem::create_directory(dir / "textures/a_folder.bmp");
    // Opening a pipe for reading blocks until somebody opens it for writing, so the kind of file
    // has to be checked before the open or this test would hang.
    ASSERT_EQ(::mkfifo((dir / "textures/a_pipe.bmp").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "textures/a_endless.bmp");
    Start({});
    for (const char* name : names) {
        CTexture* texture = Load(name, 6); // kind 6 takes 4444
        ASSERT_TRUE(texture->IsLoaded()) << name;
        EXPECT_EQ(Pixel16(*Levels(texture)[0], 0), 0xFFFF) << name;
    }
}

// ---- The released list ----

TEST_F(TextureWorld, ReleasedTextureComesBackByNameLoadedWithPriority100) {
    Start({{"tile.mmp", Image(mmp::kTag565, 8, 1)}});
    CTexturePtr holder;
    holder.Set(0, "tile");
    ASSERT_EQ(holder.Load(), 1);
    CTexture* texture = holder.Get();
    const CGraphicsSurface* surface = Levels(texture)[0];
    // Gives up the last hold on the texture. The object and its surface live on in the released
    // list, which is why the plain pointer can still be used below.
    holder.Reset();
    EXPECT_EQ(manager->GetReleasedCount(), 1u);
    // The list adds up the bytes of its surfaces: 8 * 8 pixels of 2 bytes are 128.
    EXPECT_EQ(manager->GetReleasedSize(), 8u * 8 * 2);
    EXPECT_EQ(texture->GetPriority(), 0u);

    // Finding a released texture takes it off the list again, so count and size must both return
    // to 0 and the priority must rise from 0.
    CTexture* back = manager->FindTexture("tile");
    EXPECT_EQ(back, texture);
    EXPECT_TRUE(back->IsLoaded());
    EXPECT_EQ(Levels(back)[0], surface); // the same device surface: nothing was read again
    EXPECT_EQ(back->GetPriority(), CTexture::kPriorityInUse);
    EXPECT_EQ(manager->GetReleasedCount(), 0u);
    EXPECT_EQ(manager->GetReleasedSize(), 0u);
    EXPECT_EQ(manager->FindInstant(back->GetKey()), back);
}

TEST_F(TextureWorld, UnloadedTextureGoesToThePoolNotTheReleasedList) {
    Start({});
    CTexturePtr holder;
    holder.Set(0, "nowhere");
    holder.Load();
    holder.Reset();
    EXPECT_EQ(manager->GetReleasedCount(), 0u);
    // A texture without pixels is not worth keeping, so even its name is forgotten and a later
    // request starts afresh.
    EXPECT_EQ(manager->FindTexture("nowhere"), nullptr);
}

TEST_F(TextureWorld, BudgetIsATenthOfTextureMemoryAndTrimsTheOldest) {
    Start({{"a.mmp", Image(mmp::kTag565, 8, 1)},
           {"b.mmp", Image(mmp::kTag565, 8, 1)},
           {"c.mmp", Image(mmp::kTag565, 8, 1)}},
          [](platform::CRecordingGraphicsBackend& made) { made.driverCaps[0].totalVideoMemory = 10000; });
    // 10000 bytes of video memory give a budget of 1000.
    EXPECT_EQ(manager->GetReleasedBudget(), 1000u);
    manager->SetReleasedBudget(8 * 8 * 2 + 1); // room for one texture
    for (const char* name : {"a", "b", "c"}) {
        CTexturePtr holder;
        holder.Set(0, name);
        holder.Load();
    }
    // Releasing does not trim by itself: three textures of 128 bytes stay listed above a budget of
    // 129 until TrimReleased runs.
    EXPECT_EQ(manager->GetReleasedCount(), 3u);
    manager->TrimReleased();
    EXPECT_EQ(manager->GetReleasedCount(), 1u);
    EXPECT_EQ(manager->GetReleasedSize(), 8u * 8 * 2);
    // The textures were released in the order a, b, c, so dropping the oldest first leaves c.
    // Finding it empties the list.
    CTexture* kept = manager->FindTexture("c");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsLoaded());
    EXPECT_EQ(manager->GetReleasedCount(), 0u);
}

TEST_F(TextureWorld, ReloadAllLoadsRegisteredAndReleasedTexturesAgain) {
    Start({{"a.mmp", Image(mmp::kTag565, 8, 1)}, {"b.mmp", Image(mmp::kTag565, 4, 1)}});
    CTexture* a = Load("a");
    {
        // The holder lives only in this block, so b is on the released list when ReloadAll runs,
        // while a is still registered.
        CTexturePtr holder;
        holder.Set(0, "b");
        holder.Load();
    }
    ASSERT_EQ(manager->GetReleasedCount(), 1u);
    EXPECT_TRUE(manager->ReloadAll());
    EXPECT_TRUE(a->IsLoaded());
    CTexture* b = manager->FindTexture("b");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->IsLoaded());
    EXPECT_EQ(b->GetWidth(), 4u);
}

// ---- Settings and set-up ----

TEST_F(TextureWorld, QualityComesFromTheSettings) {
    Start({});
    // Values from 0 to 3 are taken as they are; any other, the negative one included, counts as 3.
    const std::pair<int32_t, uint16_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {-1, 3}};
    for (const auto& [setting, quality] : cases) {
        GetGameSettings().TextureQuality = setting;
        // The setting is read when a device is set, so a change takes effect only after this call.
        manager->SetDevice(device.Get());
        EXPECT_EQ(manager->GetQuality(), quality) << setting;
    }
    EXPECT_FALSE(manager->HasSmallTextureLimit());
    // Without a device the manager falls back to quality 2 and assumes the small texture limit.
    manager->SetDevice(nullptr);
    EXPECT_EQ(manager->GetQuality(), 2);
    EXPECT_TRUE(manager->HasSmallTextureLimit());
}

TEST_F(TextureWorld, CreateAttachesAllThreeArchives) {
    Start({});
    EXPECT_EQ(created, 1);
    EXPECT_EQ(manager->GetResourceCount(), 3u);
    std::filesystem::remove(dir / "res/menus.res");
    CTextureManager second(WorkPath(), WorkPath() + "res/");
    // One missing archive makes the answer 0 but does not stop the others from being attached.
    EXPECT_EQ(second.Create(), 0);
    EXPECT_EQ(second.GetResourceCount(), 2u);
}

TEST_F(TextureWorld, CachedImagesAreDeletedAtCreationButBitmapsStay) {
    // Has to be there before Start, because Create does the deleting. A cached image meant to be
    // loaded must be written after it.
    dir.WriteFile("textures/old.mmp", Image(mmp::kTag565, 4, 1));
    dir.WriteFile("textures/keep.bmp", "bitmap");
    Start({});
    EXPECT_FALSE(std::filesystem::exists(dir / "textures/old.mmp"));
    EXPECT_TRUE(std::filesystem::exists(dir / "textures/keep.bmp"));
}

// ---- Blank and dynamic textures ----

TEST_F(TextureWorld, BlankTexturesTakeTheirKindsFormat) {
    Start({});
    // The green mask is enough to tell the three 16-bit formats apart: 0x07E0 is six bits of
    // green, 0x03E0 five and 0x00F0 four.
    const std::pair<int32_t, uint32_t> cases[] = {{30, 0x07E0}, {32, 0x03E0}, {33, 0x00F0}};
    for (const auto& [kind, greenMask] : cases) {
        CTexture* texture = manager->CreateBlankTexture(16, 8, kind);
        ASSERT_NE(texture, nullptr) << kind;
        const auto levels = Levels(texture);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0]->Desc().pixelFormat.greenMask, greenMask) << kind;
        EXPECT_EQ(levels[0]->Desc().width, 16u);
        EXPECT_EQ(levels[0]->Desc().height, 8u);
        EXPECT_EQ(texture->size, 16u * 8 * 2);
        EXPECT_EQ(levels[0]->Desc().caps2 & platform::caps::kTextureManage, platform::caps::kTextureManage);
    }
}

TEST_F(TextureWorld, BlankKindWithoutDeviceFormatIsFatal) {
    Start({}, [](platform::CRecordingGraphicsBackend& made) {
        // An alpha mask of 0x8000 is the single alpha bit of the format that kind 32 needs.
        std::erase_if(made.profile.textureFormats, [](const SPixelFormat& f) { return f.alphaMask == 0x8000; });
    });
    EXPECT_EQ(FatalTextOf([&] { manager->CreateBlankTexture(8, 8, 32); }), "Can't find texture format 32.\n");
}

TEST_F(TextureWorld, ScratchTextureIsMadeOnceInSystemMemory) {
    Start({});
    CTexture* dynamic = manager->CreateSmallDynamicTexture();
    ASSERT_NE(dynamic, nullptr);
    EXPECT_EQ(dynamic->GetSurfaceClass(), CTexture::kClassDynamicSmall);
    EXPECT_EQ(Levels(dynamic)[0]->Desc().caps2 & platform::caps::kHintDynamic, platform::caps::kHintDynamic);
    // Each call makes a new small dynamic texture, in contrast to the scratch texture below, which
    // is made on the first request and then shared.
    EXPECT_NE(manager->CreateSmallDynamicTexture(), dynamic);

    CTexture* scratch = manager->GetScratchTexture();
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(manager->GetScratchTexture(), scratch);
    const platform::SSurfaceDesc& desc = Levels(scratch)[0]->Desc();
    EXPECT_EQ(desc.width, 64u);
    EXPECT_NE(desc.caps & platform::caps::kSystemMemory, 0u);
    // A surface placed in system memory is not handed to the texture manager of the driver, so the
    // two flags must not appear together.
    EXPECT_EQ(desc.caps2 & platform::caps::kTextureManage, 0u);
}

TEST_F(TextureWorld, SurfaceClassFollowsTheKind) {
    Start({});
    // The kinds are ordinary numbers written as characters: '>' is 62, '?' is 63 and '@' is 64.
    // Kinds 0 and 12 stand for the rest, which fall into the opaque class.
    const std::pair<int32_t, uint32_t> cases[] = {{'>', CTexture::kClassStatic},
                                                  {'?', CTexture::kClassDynamic},
                                                  {'@', CTexture::kClassDynamicSmall},
                                                  {0, CTexture::kClassOpaque},
                                                  {12, CTexture::kClassOpaque}};
    for (const auto& [kind, surfaceClass] : cases)
        EXPECT_EQ(manager->NewTexture(kind)->GetSurfaceClass(), surfaceClass) << kind;
}

TEST_F(TextureWorld, LockSurfaceHoldsTheDisplayLockUntilUnlock) {
    Start({});
    CTexture* texture = manager->CreateBlankTexture(8, 8, 30);
    platform::SLockedSurface locked;
    texture->LockSurface(locked);
    EXPECT_NE(locked.bits, nullptr);
    auto tryLock = [] {
        // The attempt is made on another thread: the thread that holds a lock cannot test it,
        // since a recursive lock would let it in again and try_lock on a plain one is undefined.
        // get waits for the result before the test goes on.
        return std::async(std::launch::async,
                          [] {
                              const bool got = GetDisplayLock().try_lock();
                              // A successful attempt must be undone on the thread that made it, or
                              // the lock would stay taken after the check.
                              if (got)
                                  GetDisplayLock().unlock();
                              return got;
                          })
            .get();
    };
    EXPECT_FALSE(tryLock());
    texture->UnlockSurface();
    EXPECT_TRUE(tryLock());
}

TEST_F(TextureWorld, NullTexturePtrLoadIsFatal) {
    Start({});
    CTexturePtr empty;
    // An empty holder is fatal here, although LoadTexture answers a null texture with 0.
    EXPECT_EQ(FatalTextOf([&] { empty.Load(); }), "Final loading data to NULL texture!\n");
}

// ---- Composed textures ----

class ComposedTextures : public TextureWorld {
protected:
    // Two 4 x 4 layers: a full red one and a half-covered blue one.
    void StartWithLayers() {
        SMmpFile red = SMmpFile::ForTag(mmp::kTag8888, 4, 4, 1);
        red.pixels = mmp_pixels::Pixels32(std::vector<uint32_t>(16, 0xFFFF0000u));
        std::vector<uint32_t> halfBlue(16, 0u);
        // Sets the first 8 of 16 pixels, the upper two rows, to opaque blue; the rest stay fully
        // transparent and let the layer below show.
        for (size_t i = 0; i < 8; ++i)
            halfBlue[i] = 0xFF0000FFu;
        SMmpFile blue = SMmpFile::ForTag(mmp::kTagPnt3, 4, 4, 1);
        blue.pixels = mmp_pixels::PackPnt3(halfBlue);
        Start({{"red.mmp", red.Build()}, {"blue.mmp", blue.Build()}});
        description.bytes = {std::byte{7}, std::byte{8}};
        // The missing name stands in the middle, so the blue layer appears only if the search goes
        // on past a layer that is not found.
        description.layerNames = {"red", "missing", "blue"};
        description.size = 4;
        std::filesystem::create_directories(dir / "textures"); // made at start-up with the other work folders
    }
    STextureComposition description;
};

TEST_F(ComposedTextures, ComposedTwiceIsWrittenOnceAndLoads) {
    StartWithLayers();
    std::string outName;
    // Three levels of a 4 x 4 picture are 4, 2 and 1 pixels wide. The name and its alternate are
    // the same here, so only one file can result.
    ASSERT_EQ(manager->ComposeLayers(outName, description, "armour", "armour", 3, 0xFF000000u, 0x4444), 1);
    EXPECT_EQ(outName, "armour");
    const auto path = dir / "textures/armour.mmp";
    ASSERT_TRUE(std::filesystem::exists(path));
    std::vector<std::byte> file = ReadWholeFile(path);
    // Mark the written pixels: a second call that rewrote the file would lose the mark.
    file.back() = std::byte{0x5A};
    dir.WriteFile("textures/armour.mmp", file);
    EXPECT_EQ(manager->ComposeLayers(outName, description, "armour", "armour", 3, 0xFF000000u, 0x4444), 1);
    EXPECT_EQ(ReadWholeFile(path).back(), std::byte{0x5A});

    std::vector<std::byte> extra;
    ASSERT_TRUE(manager->ReadExtraBlock("armour", extra));
    // The description's bytes travel in the written file as its extra block, so they can be read
    // back without loading the texture.
    EXPECT_EQ(extra, description.bytes);

    // The last byte belongs to the 1 x 1 level, whose pixel is not compared below, so its value
    // does not matter to the rest of the test.
    file.back() = std::byte{0xFF};
    dir.WriteFile("textures/armour.mmp", file);
    CTexture* texture = Load("armour");
    ASSERT_TRUE(texture->IsLoaded());
    const auto levels = Levels(texture);
    ASSERT_EQ(levels.size(), 3u);
    EXPECT_EQ(Pixel16(*levels[0], 0), 0xF00F);  // blue over red
    EXPECT_EQ(Pixel16(*levels[0], 15), 0xFF00); // red alone
    // This pixel covers the four at the top left of level 0, all of them blue, so the average is
    // still pure blue.
    EXPECT_EQ(Pixel16(*levels[1], 0), 0xF00F);
}

TEST_F(ComposedTextures, AnotherDescriptionIsWrittenAgain) {
    StartWithLayers();
    std::string outName;
    ASSERT_EQ(manager->ComposeLayers(outName, description, "armour", "armour", 1, 0, 0x5551), 1);
    // The name stays the same and only the description changes, so an existing file alone must not
    // count as up to date.
    description.bytes = {std::byte{9}};
    description.layerNames = {"red"};
    ASSERT_EQ(manager->ComposeLayers(outName, description, "armour", "armour", 1, 0, 0x5551), 1);
    std::vector<std::byte> extra;
    ASSERT_TRUE(manager->ReadExtraBlock("armour", extra));
    EXPECT_EQ(extra, description.bytes);
}

TEST_F(ComposedTextures, AlternateNameServesWhenTheNamesFileIsMissing) {
    StartWithLayers();
    std::string outName;
    ASSERT_EQ(manager->ComposeLayers(outName, description, "armour", "armour_b", 1, 0, 0x4444), 1);
    EXPECT_EQ(outName, "armour_b");
    EXPECT_TRUE(std::filesystem::exists(dir / "textures/armour_b.mmp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "textures/armour.mmp"));
    // The second call must find the file under the alternate name and return that name again
    // instead of creating the first one.
    EXPECT_EQ(manager->ComposeLayers(outName, description, "armour", "armour_b", 1, 0, 0x4444), 1);
    EXPECT_EQ(outName, "armour_b");
}

TEST_F(ComposedTextures, NoLayerFoundWritesNothing) {
    StartWithLayers();
    description.layerNames = {"missing"};
    std::string outName;
    // A missing layer is skipped, but with none left the answer is 0 and no empty picture is
    // saved.
    EXPECT_EQ(manager->ComposeLayers(outName, description, "armour", "armour", 1, 0, 0x4444), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "textures/armour.mmp"));
}

TEST_F(ComposedTextures, WronglySizedLayerIsFatal) {
    StartWithLayers();
    // The layers are 4 x 4, so the first one found already conflicts with a size of 8, and its
    // name appears in the message.
    description.size = 8;
    std::string outName;
    EXPECT_EQ(FatalTextOf([&] { manager->ComposeLayers(outName, description, "armour", "armour", 1, 0, 0x4444); }),
              "Texture \"red\" dimentions are incorrect.\n");
}

// ---- The demo data ----

TEST_F(TextureWorld, DemoTexturesAllLoad) {
    for (const SDemoTextureFile& file : BuildDemoTextureFiles())
        dir.WriteFile(file.path, file.bytes);
    CDXPtr<CDXDirect3DDevice> made(new CDXDirect3DDevice(&window, nullptr, false, 640, 480, 32, 0, 1, 16, 0));
    // Uses its own manager and not Start, which would write its test archives into the same folder
    // as the demo files.
    CTextureManager demo(WorkPath(), WorkPath() + "res/");
    ASSERT_EQ(demo.Create(), 1);
    demo.SetDevice(made.Get());
    SetTextureManager(&demo);
    std::vector<std::string> names = {"checker", "grass",         "stone",           "spot",  "glow",
                                      "dirt",    "redress_cloth", "menu_background", "banner"};
    for (const SDemoPicture& skin : BuildDemoModelPictures())
        names.push_back(skin.name.substr(0, skin.name.size() - 4)); // without ".mmp"
    for (const std::string& name : names) {
        CTexture* texture = demo.GetLoadedTexture(0, name);
        EXPECT_TRUE(texture->IsLoaded()) << name << ": " << demo.GetLastError();
    }
    // demo is a local object, so the global pointer must be cleared before the test ends and
    // destroys it.
    SetTextureManager(nullptr);

    CMaterialManager materials(WorkPath() + "res/");
    ASSERT_EQ(materials.Create(), 1);
    // A material whose file is absent falls back to the shared default, while its neighbour 19 has
    // a file and must not.
    EXPECT_EQ(materials.GetMaterial(20), CMaterialManager::DefaultMaterial()); // cloth.mat is left out
    EXPECT_NE(materials.GetMaterial(19), CMaterialManager::DefaultMaterial());
}

} // namespace
