#include "tools/DemoEscMenu.h"

#include "core/MappedResource.h"
#include "models/FigureLibrary.h"
#include "models/FigureManager.h"
#include "world/MapObjectManager.h"
#include "world/World.h"
#include "models/MenuRects.h"
#include "render/MmpFormat.h"
#include "tests/support/MmpWriter.h"
#include "platform/TextContext.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tools/DemoNumbers.h"
#include "ui/I3DFigure.h"
#include "ui/MenuModel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// Where the menus stand the model and how they turn it.
constexpr float kModelX = 400.0f;
constexpr float kModelY = 700.0f;
constexpr float kModelDepth = 4.8f;
// The labels' depth in front of their board.
constexpr float kLabelLift = 0.02f;
constexpr uint32_t kSide = 256;
constexpr uint32_t kBandRows = 51;
// The boards are stone: the material table's stone entry (an id the table
// lacks would give a black, unlit material).
constexpr int32_t kStoneMaterial = 22;
// How far below its place the model starts its rise and ends its sinking.
constexpr float kSlideDepth = 0.6f;
// How far the hovered board tips out of the slab, in radians.
constexpr float kHoverTip = 0.8f;

struct SItem {
    const char* part;
    EMenuRect rect;
    const char* word; // what its label reads
};
// Item order of the menu and of the label bands.
constexpr SItem kItems[] = {{"save", MenuRectEscSaveGame, "Save"},
                            {"load", MenuRectEscLoadGame, "Load"},
                            {"resume", MenuRectEscResumeGame, "Resume"},
                            {"exit", MenuRectEscExitToMainMenu, "Exit"},
                            {"options", MenuRectEscOptions, "Options"}};
// The label plates: dark words on pale gold, inset in their band, and the
// words' character height in texels.
constexpr uint32_t kPlateTop = 6;
constexpr uint32_t kPlateSide = 10;
constexpr uint32_t kPlate[3] = {228, 200, 120};
constexpr uint32_t kInk[3] = {48, 28, 8};
constexpr int32_t kLabelPixelHeight = kDemoEscMenuLabelPixelHeight;

// The model's hover nods by item, as the menu numbers its animations.
constexpr std::array<int32_t, 5> kHoverAnimation = {2, 3, 5, 6, 4};

CQuaternion ModelTurn() {
    return CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, std::numbers::pi_v<float> / 2);
}

// A point of the virtual screen at a depth, in the model's own axes.
CVector3 ModelPoint(float x, float y, float depth) {
    const CVector3 origin = InterfaceToCamera(kModelX, kModelY, kModelDepth);
    const CVector3 at = InterfaceToCamera(x, y, depth);
    const CQuaternion turn = ModelTurn();
    const CQuaternion back{turn.w, -turn.x, -turn.y, -turn.z};
    return back.RotateVector({at.x - origin.x, at.y - origin.y, at.z - origin.z});
}

// The way towards the camera, in the model's own axes.
CVector3 TowardsCamera() {
    const CQuaternion turn = ModelTurn();
    const CQuaternion back{turn.w, -turn.x, -turn.y, -turn.z};
    return back.RotateVector({0.0f, 0.0f, -1.0f});
}

SDemoFrames Same(const CVector3& v) {
    SDemoFrames frames;
    frames.fill(v);
    return frames;
}

// A two-sided board over the virtual rectangle at a depth. Its node stands at
// `at` (model space) and its corners are relative to that place; its bone is
// the way from the parent's place. Textured over (u0, v0)-(u1, v1).
SDemoPart Board(const std::string& name, const std::string& parent, const CVector3& parentAt, const CVector3& at,
                const SMenuRect& rect, float depth, int32_t textureKind, float v0, float v1) {
    SDemoPart part;
    part.name = name;
    part.parent = parent;
    part.bone = Same({at.x - parentAt.x, at.y - parentAt.y, at.z - parentAt.z});
    part.materialKey = kStoneMaterial;
    part.textureKind = textureKind;
    const std::array<std::pair<float, float>, 4> corners = {
        std::pair{static_cast<float>(rect.left), static_cast<float>(rect.top)},
        std::pair{static_cast<float>(rect.right), static_cast<float>(rect.top)},
        std::pair{static_cast<float>(rect.right), static_cast<float>(rect.bottom)},
        std::pair{static_cast<float>(rect.left), static_cast<float>(rect.bottom)}};
    const std::array<SDemoPart::STexCoord, 4> uv = {SDemoPart::STexCoord{0.0f, v0}, {1.0f, v0}, {1.0f, v1}, {0.0f, v1}};
    for (size_t i = 0; i < 4; ++i) {
        const CVector3 p = ModelPoint(corners[i].first, corners[i].second, depth);
        part.positions.push_back(Same({p.x - at.x, p.y - at.y, p.z - at.z}));
        part.texCoords.push_back(uv[i]);
    }
    // Facing the camera and away from it.
    const CVector3 towards = TowardsCamera();
    part.normals = {towards, {-towards.x, -towards.y, -towards.z}};
    for (uint16_t side = 0; side < 2; ++side)
        for (uint16_t i = 0; i < 4; ++i)
            part.corners.push_back({i, side, i});
    part.indices = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6};
    return part;
}

CVector3 RectCentre(const SMenuRect& rect, float depth) {
    return ModelPoint(0.5f * static_cast<float>(rect.left + rect.right),
                      0.5f * static_cast<float>(rect.top + rect.bottom), depth);
}

// The height of the model's root over its resting place at a key: rising
// from below into place, sinking away, or resting.
enum class ESlide { Rise, Sink, Rest };

float SlideHeight(ESlide slide, float s) {
    const float quarter = 0.5f * std::numbers::pi_v<float> * s;
    switch (slide) {
    case ESlide::Rise:
        return -kSlideDepth * (1.0f - std::sin(quarter));
    case ESlide::Sink:
        return -kSlideDepth * (1.0f - std::cos(quarter));
    case ESlide::Rest:
        break;
    }
    return 0.0f;
}

// Every node's keys: the root slides; the hovered board (or none) tips its
// top edge out towards the viewer, its label (a child of the board) with it,
// and holds that pose, so the item under the pointer stands out until another
// animation plays. Every other animation but the closing ends at the resting
// pose, which the menus hold once an animation is over. (A child node takes
// its place from its bone; only its turn comes from the track.)
SDemoAnimation Animation(const std::string& name, uint32_t length, const std::vector<SDemoPart>& parts,
                         const std::string& moving, ESlide slide) {
    SDemoAnimation animation;
    animation.name = name;
    animation.length = length;
    for (const SDemoPart& part : parts) {
        SDemoTrack track;
        track.node = part.name;
        for (uint32_t k = 0; k <= length; ++k) {
            const float s = length == 0 ? 0.0f : static_cast<float>(k) / static_cast<float>(length);
            const float angle = part.name == moving ? kHoverTip * std::sin(0.5f * std::numbers::pi_v<float> * s) : 0.0f;
            track.rotations.push_back(CQuaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, angle));
            if (part.parent.empty())
                track.positions.push_back({0.0f, 0.0f, SlideHeight(slide, s)});
        }
        animation.tracks.push_back(std::move(track));
    }
    return animation;
}

uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

std::vector<std::byte> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("escape menu demo data: cannot read " + path.string());
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(bytes.size());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

void WriteFile(const fs::path& path, const std::vector<std::byte>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("escape menu demo data: cannot write " + path.string());
}

std::vector<std::byte> TextBytes(const std::string& text) {
    std::vector<std::byte> out(text.size());
    std::memcpy(out.data(), text.data(), text.size());
    return out;
}

// The items' words, one centred in each band: coverage 0..255 per texel of
// the upright picture.
std::vector<uint8_t> LabelCoverage() {
    platform::CTextFont font;
    if (!font.Open(kDemoNumbersFontFile, kLabelPixelHeight))
        throw std::runtime_error("escape menu demo data: cannot open font file: " + font.GetLastError());
    std::vector<uint32_t> pixels(static_cast<size_t>(kSide) * kSide, 0);
    // The coverage lands in the low byte, the only colour channel of this target.
    platform::STextTarget target{reinterpret_cast<std::byte*>(pixels.data()),
                                 static_cast<int32_t>(kSide),
                                 static_cast<int32_t>(kSide),
                                 static_cast<int32_t>(kSide * 4),
                                 32,
                                 0xFF,
                                 0,
                                 0};
    platform::CTextContext context(target);
    context.SelectFont(&font);
    context.SetTextColor(0x0000FF);
    namespace tf = platform::textformat;
    for (size_t i = 0; i < std::size(kItems); ++i) {
        const auto top = static_cast<int32_t>(i * kBandRows);
        platform::STextBox box{0, top, static_cast<int32_t>(kSide), top + static_cast<int32_t>(kBandRows)};
        context.DrawText(kItems[i].word, box, tf::kCenter | tf::kVCenter | tf::kSingleLine | tf::kNoPrefix);
    }
    std::vector<uint8_t> coverage(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        coverage[i] = static_cast<uint8_t>(pixels[i] & 0xFF);
    return coverage;
}

} // namespace

// Rewrites an archive with its entries and the added ones (an added entry
// replaces one of the same name).
void MergeIntoDemoArchive(const fs::path& path,
                          const std::vector<std::pair<std::string, std::vector<std::byte>>>& added) {
    std::vector<std::byte> image = ReadFile(path);
    CMappedResource archive;
    if (!archive.AttachMemory(image, path.string()))
        throw std::runtime_error("escape menu demo data: " + path.string() + " is no archive");
    CResourceArchiveWriter writer;
    std::vector<std::string> names;
    archive.FindFiles(names);
    for (const std::string& name : names) {
        bool replaced = false;
        for (const auto& entry : added)
            replaced = replaced || entry.first == name;
        if (replaced)
            continue;
        uint32_t size = 0;
        std::byte* data = archive.OpenFile(name, &size);
        if (data == nullptr)
            throw std::runtime_error("escape menu demo data: " + path.string() + ": cannot read " + name);
        writer.Add(name, std::span<const std::byte>(data, size));
        archive.CloseFile(data);
    }
    for (const auto& [name, bytes] : added)
        writer.Add(name, bytes);
    WriteFile(path, writer.Build());
}

SDemoModel BuildDemoEscMenuModel() {
    SDemoModel model;
    model.name = kDemoEscMenuModel;
    model.primaryTexture = "escMenu00";
    model.secondaryTexture = "escMenu00labels";
    // The boards cover the demo's "EscMenu" rectangles.
    CMenuRectTable rects{};
    ReadMenuRects(BuildDemoMenuRects(), rects);

    // The slab behind the boards is the model's root. A root's bone moves
    // nothing (the root stands where its track puts it, at rest the model's
    // origin), so the slab is modelled around the origin and the boards hang
    // from it by their bones.
    const CVector3 origin{0.0f, 0.0f, 0.0f};
    const SMenuRect slab{280, 180, 520, 460};
    model.parts.push_back(Board("slab", "", origin, origin, slab, kModelDepth + 0.05f, 1, 0.0f, 1.0f));
    for (size_t i = 0; i < std::size(kItems); ++i) {
        const SMenuRect& at = rects[static_cast<size_t>(kItems[i].rect)];
        const float v0 = static_cast<float>(i * kBandRows) / kSide;
        const float v1 = static_cast<float>((i + 1) * kBandRows) / kSide;
        const CVector3 boardAt = RectCentre(at, kModelDepth);
        model.parts.push_back(Board(kItems[i].part, "slab", origin, boardAt, at, kModelDepth, 1, 0.0f, 1.0f));
        const SMenuRect label{at.left + 20, at.top + 8, at.right - 20, at.bottom - 8};
        const float labelDepth = kModelDepth - kLabelLift;
        model.parts.push_back(Board(std::string(kItems[i].part) + "label", kItems[i].part, boardAt,
                                    RectCentre(label, labelDepth), label, labelDepth, 2, v0, v1));
    }

    // Animations by menu number: 0 closing, 1 opening, 2..6 the hover nods.
    std::array<std::string, 7> names;
    names[0] = "close";
    names[1] = "open";
    for (size_t i = 0; i < std::size(kItems); ++i)
        names[static_cast<size_t>(kHoverAnimation[i])] = std::string("hover_") + kItems[i].part;
    model.animations.push_back(Animation("close", 8, model.parts, "", ESlide::Sink));
    model.animations.push_back(Animation("open", 8, model.parts, "", ESlide::Rise));
    for (size_t i = 0; i < std::size(kItems); ++i)
        model.animations.push_back(
            Animation(names[static_cast<size_t>(kHoverAnimation[i])], 6, model.parts, kItems[i].part, ESlide::Rest));
    model.animations.push_back(Animation("idle", 20, model.parts, "", ESlide::Rest));
    // Menu animation n is the record of rate class 1 whose situation is n + 1.
    constexpr uint32_t kRateClassOne = 1u << 18;
    for (uint32_t n = 0; n < names.size(); ++n)
        model.records.push_back({names[n], ((n + 1) << 22) | kRateClassOne, 100, n < 2 ? 8u : 6u, 0});
    model.records.push_back({"idle", CMenuModel::kIdleCode, 100, 20, 0});
    return model;
}

std::vector<SDemoPicture> BuildDemoEscMenuPictures() {
    SDemoPicture stone{"escMenu00.mmp", kSide, kSide, false, {}};
    SDemoPicture labels{"escMenu00labels.mmp", kSide, kSide, true, {}};
    stone.pixels.resize(kSide * kSide);
    labels.pixels.resize(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            // Grey stone with a darker rim.
            const bool rim = x < 12 || y < 12 || x >= kSide - 12 || y >= kSide - 12;
            const uint32_t grain = (x * 7 + y * 13) % 17;
            const uint32_t g = (rim ? 70 : 110) + grain;
            stone.pixels[y * kSide + x] = Argb(255, g, g, g - 6);
        }
    }
    // One band per item: a plate across the band with the item's word on it.
    // The label quads take v = 0 at the picture's last row and read upwards,
    // so the picture is the upright bands (item 0 on top) turned upside down.
    const std::vector<uint8_t> words = LabelCoverage();
    for (uint32_t y = 0; y < kSide; ++y) {
        const uint32_t upright = kSide - 1 - y;
        const uint32_t inBand = upright % kBandRows;
        for (uint32_t x = 0; x < kSide; ++x) {
            const bool plate = upright / kBandRows < std::size(kItems) && inBand >= kPlateTop &&
                               inBand < kBandRows - kPlateTop && x >= kPlateSide && x < kSide - kPlateSide;
            if (!plate)
                continue;
            const uint32_t ink = words[upright * kSide + x];
            const auto mix = [ink](uint32_t plateChannel, uint32_t inkChannel) {
                return (plateChannel * (255 - ink) + inkChannel * ink) / 255;
            };
            labels.pixels[y * kSide + x] =
                Argb(255, mix(kPlate[0], kInk[0]), mix(kPlate[1], kInk[1]), mix(kPlate[2], kInk[2]));
        }
    }
    return {stone, labels};
}

std::vector<std::pair<std::string, std::string>> BuildDemoEscMenuTexts() {
    const std::pair<const char*, const char*> strings[] = {
        {"save_quick", "Quick save"},
        {"save_auto_enter", "Entering the zone"},
        {"save_auto_exit", "Leaving the zone"},
        {"save_camp", "Camp"},
        {"save_day", "Day"},
        {"notify_loading", "Loading..."},
        {"overwrite", "Overwrite"},
        {"overwrite_msg", "Save over this game?"},
        {"delete", "Delete"},
        {"delete_msg", "Delete this saved game?"},
        {"no_disc_space", "Disk full"},
        {"no_disc_space_msg", "There is not enough room on the disk to save the game."},
        {"quit", "Quit"},
        {"quit_msg", "Leave the game for the main menu?"},
        {"zone gz1g", "Wolf Pond"},
        {"zone gz2g", "East Meadow"},
        {"omrel ruvev", "Ruvev"},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const auto& [key, text] : strings)
        texts.push_back({std::string("string ") + key, std::string(text) + "\r\n#"});
    texts.push_back({"tip 60100", "Save#"});
    texts.push_back({"tip 60101", "Load#"});
    texts.push_back({"tip 60102", "Delete#"});
    texts.push_back({"tip 60103", "Cancel#"});
    return texts;
}

std::vector<std::pair<std::string, std::vector<std::byte>>> BuildDemoEscMenuTextureFiles() {
    std::vector<std::pair<std::string, std::vector<std::byte>>> files;
    for (const SDemoPicture& picture : BuildDemoEscMenuPictures()) {
        SMmpFile file = SMmpFile::ForTag(mmp::kTag8888, picture.width, picture.height, 1);
        // Interface and model textures store their rows bottom up.
        std::vector<uint32_t> rows(picture.pixels.size());
        for (uint32_t y = 0; y < picture.height; ++y)
            std::copy_n(picture.pixels.begin() + static_cast<ptrdiff_t>(y * picture.width), picture.width,
                        rows.begin() + static_cast<ptrdiff_t>((picture.height - 1 - y) * picture.width));
        mmp_pixels::Append(file.pixels, mmp_pixels::Pixels32(rows));
        files.push_back({picture.name, file.Build()});
    }
    return files;
}

void AttachDemoEscMenu(CWorld& world, const fs::path& folder) {
    const SDemoModel model = BuildDemoEscMenuModel();
    fs::create_directories(folder);
    const fs::path file = folder / "escmenu.res";
    std::vector<std::byte> image = BuildDemoFiguresArchive({model});
    WriteFile(file, image);
    MergeIntoDemoArchive(file, {{model.name + ".adb", BuildDemoAnimationDatabase(model)}});
    if (CFigureManager* figures = world.GetFigureManager())
        figures->AttachResource(file.string());
    if (auto* library = dynamic_cast<CFigureLibrary*>(world.GetFigureLibrary()))
        library->AttachArchive(file.string());
    if (CMapObjectManager* objects = world.GetMapObjectManager())
        objects->AttachResource(file.string());
}

void WriteDemoEscMenu(const fs::path& root) {
    const SDemoModel model = BuildDemoEscMenuModel();
    const std::vector<std::byte> figures = BuildDemoFiguresArchive({model});
    {
        std::vector<std::byte> image = figures;
        CMappedResource archive;
        if (!archive.AttachMemory(image, "menu model"))
            throw std::runtime_error("escape menu demo data: the menu model's archive does not load");
        std::vector<std::string> names;
        archive.FindFiles(names);
        std::vector<std::pair<std::string, std::vector<std::byte>>> entries;
        for (const std::string& name : names) {
            uint32_t size = 0;
            std::byte* data = archive.OpenFile(name, &size);
            if (data == nullptr)
                throw std::runtime_error("escape menu demo data: the menu model's " + name + " does not read");
            entries.push_back({name, std::vector<std::byte>(data, data + size)});
            archive.CloseFile(data);
        }
        MergeIntoDemoArchive(root / "res" / "figures.res", entries);
    }
    MergeIntoDemoArchive(root / "res" / "database.res", {{model.name + ".adb", BuildDemoAnimationDatabase(model)}});

    const std::vector<std::pair<std::string, std::vector<std::byte>>> pictures = BuildDemoEscMenuTextureFiles();
    MergeIntoDemoArchive(root / "res" / "textures.res", pictures);

    std::vector<std::pair<std::string, std::vector<std::byte>>> texts;
    for (const auto& [name, body] : BuildDemoEscMenuTexts())
        texts.push_back({name, TextBytes(body)});
    MergeIntoDemoArchive(root / "res" / "texts.res", texts);
}
