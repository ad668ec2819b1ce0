/*
 * Turns a table of button rectangles into a registry image, wraps that image in a resource archive
 * and can put the archive on disk. The layers call down in that order: WriteMenusArchive takes its
 * bytes from BuildMenusArchive, which gets the image from BuildMenusReg. Without a table from the
 * caller, the rectangles come from StandardMenuRects.
 */
#include "tests/support/MenuRectsWriter.h"

#include "tests/support/RegistryFileWriter.h"
#include "tests/support/ResourceArchiveWriter.h"

#include <fstream>
#include <stdexcept>

namespace {

struct SKeyOf {
    const char* section;
    const char* key;
    EMenuRect entry;
};

// LoadGame and Options occur in both sections, so a key is identified by section and name
// together.
constexpr SKeyOf kKeys[] = {
    {"MainMenu", "NewGame", MenuRectNewGame},
    {"MainMenu", "LoadGame", MenuRectLoadGame},
    {"MainMenu", "ExitGame", MenuRectExitGame},
    {"MainMenu", "Options", MenuRectOptions},
    {"MainMenu", "Credits", MenuRectCredits},
    {"MainMenu", "Multiplayer", MenuRectMultiplayer},
    {"EscMenu", "SaveGame", MenuRectEscSaveGame},
    {"EscMenu", "LoadGame", MenuRectEscLoadGame},
    {"EscMenu", "Options", MenuRectEscOptions},
    {"EscMenu", "ResumeGame", MenuRectEscResumeGame},
    {"EscMenu", "ExitMM", MenuRectEscExitToMainMenu},
};

} // namespace

CMenuRectTable StandardMenuRects() {
    CMenuRectTable table{};
    for (int32_t i = 0; i < MenuRectCount; ++i) {
        // Rows start again at 0 with the second menu: MenuRectEscSaveGame spans y 150 to 190, the
        // entry after it 200 to 240.
        const int32_t row = i < MenuRectEscSaveGame ? i : i - MenuRectEscSaveGame;
        table[static_cast<size_t>(i)] = {300, 150 + 50 * row, 500, 190 + 50 * row};
    }
    return table;
}

std::vector<std::byte> BuildMenusReg(const CMenuRectTable& table) {
    CRegistryFileWriter registry;
    for (const SKeyOf& key : kKeys) {
        const SMenuRect& rect = table[static_cast<size_t>(key.entry)];
        registry.AddIntArray(key.section, key.key, {rect.left, rect.top, rect.right, rect.bottom});
    }
    return registry.Build();
}

std::vector<std::byte> BuildMenusArchive(const CMenuRectTable& table) {
    CResourceArchiveWriter archive;
    const std::vector<std::byte> image = BuildMenusReg(table);
    archive.Add("menus.reg", image);
    return archive.Build();
}

void WriteMenusArchive(const std::filesystem::path& resourcesFolder) {
    std::filesystem::create_directories(resourcesFolder);
    const std::vector<std::byte> bytes = BuildMenusArchive();
    std::ofstream out(resourcesFolder / "menus.res", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open is reported here too.
    if (!out)
        throw std::runtime_error("cannot write " + (resourcesFolder / "menus.res").string());
}
