/*
 * Fills the table of menu rectangles from a registry image held in memory. ReadMenuRects walks a
 * constant list that ties each section and key to a table slot and to the message reported when
 * that key fails. GetMenuRects hands out the shared table; the reader itself writes to whichever
 * table its caller passes.
 */
#include "models/MenuRects.h"

#include "core/AlignedArray.h"
#include "core/FatalError.h"
#include "core/FileRegistry.h"

namespace {

struct SMenuKey {
    const char* section;
    const char* key;
    EMenuRect entry;
    const char* failure;
};

// In the order the keys are checked: the first failing one is the one reported.
constexpr SMenuKey kMenuKeys[] = {
    {"MainMenu", "NewGame", MenuRectNewGame, "Can't get rect for MM NewGame\n"},
    {"MainMenu", "LoadGame", MenuRectLoadGame, "Can't get rect for MM LoadGame\n"},
    {"MainMenu", "ExitGame", MenuRectExitGame, "Can't get rect for MM ExitGame\n"},
    {"MainMenu", "Options", MenuRectOptions, "Can't get rect for MM Options\n"},
    {"MainMenu", "Credits", MenuRectCredits, "Can't get rect for MM Credits\n"},
    {"MainMenu", "Multiplayer", MenuRectMultiplayer, "Can't get rect for MM Multiplayer\n"},
    {"EscMenu", "SaveGame", MenuRectEscSaveGame, "Can't get rect for EM SaveGame\n"},
    {"EscMenu", "LoadGame", MenuRectEscLoadGame, "Can't get rect for EM LoadGame\n"},
    {"EscMenu", "Options", MenuRectEscOptions, "Can't get rect for EM Options\n"},
    {"EscMenu", "ResumeGame", MenuRectEscResumeGame, "Can't get rect for EM ResumeGame\n"},
    {"EscMenu", "ExitMM", MenuRectEscExitToMainMenu, "Can't get rect for EM ExitMM\n"},
};

// An array of any other length counts as a failure, so the four element reads below stay in range.
constexpr int32_t kRectValues = 4;

} // namespace

CMenuRectTable& GetMenuRects() {
    // Built on the first call and zero until a read fills it; callers get a reference to this one
    // object.
    static CMenuRectTable table{};
    return table;
}

void ReadMenuRects(std::span<const std::byte> image, CMenuRectTable& table) {
    if (image.data() == nullptr)
        ReportFatalError("Can't open file \"menus.reg\" with the main/esc menu rects\n");
    CFileRegistry registry;
    if (!registry.OpenMemory(image))
        ReportFatalError("Can't open \"menus.reg\" as .reg with the main/esc menu rects\n%s\n",
                         registry.GetProblem().c_str());
    CAlignedArray<int32_t> values;
    for (const SMenuKey& wanted : kMenuKeys) {
        if (!registry.GetIntArray(wanted.section, wanted.key, values) || values.GetSize() != kRectValues)
            ReportFatalError("%s", wanted.failure);
        // The slot comes from the enum value, not from the position in the list: the escape menu's
        // Options is row 8 of the list, counted from 0, but fills slot 10.
        table[static_cast<size_t>(wanted.entry)] = {values[0], values[1], values[2], values[3]};
    }
}
