/*
 * Keeps save slots on the disk: writes and reads the description and preview of a slot, lists and
 * deletes slot folders, and runs quick and automatic saves and the quick load. A name must pass
 * IsBareSaveName before its slot is written, listed or deleted here. ListSlots reads every
 * accepted folder through ReadSaveInfo and takes a missing title from the text manager.
 * SaveGameToSlot captures the view first, lets the game save, and only after a successful save
 * adds the description and the preview.
 */
#include "screens/SaveSlots.h"

#include "app/LogChannel.h"
#include "core/AsciiCase.h"
#include "core/TextManager.h"
#include "net/MemoryStream.h"
#include "platform/DiskSpace.h"
#include "platform/FileSystem.h"
#include "server/session/Game.h"
#include "server/MapList.h"
#include "server/SaveFiles.h"
#include "server/WorldAccess.h"
#include "ui/CursorManager.h"
#include "ui/I3DSurface.h"
#include "ui/Interface3D.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace saveslots {

namespace {

namespace fs = std::filesystem;

constexpr int32_t kCursorWait = 3;
constexpr int32_t kCursorNormal = 0;

// The first line of a text entry; empty when there is none.
std::string FirstLineOf(CTextManager* texts, const std::string& key) {
    std::string text;
    if (texts == nullptr || !texts->GetString(key, text))
        return {};
    // An entry "Camp\r\nNorth" gives "Camp". One that begins with a line break gives an empty
    // string, which sends ZoneTitle and IslandTitle to their fallback.
    const size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
        text.resize(end);
    return text;
}

std::string TextOrKey(CTextManager* texts, const std::string& key) {
    // Starting from the key makes a missing entry show its key, which needs GetString to leave the
    // text alone when it finds nothing. Without a text manager the key is shown as well.
    std::string text = key;
    if (texts != nullptr)
        texts->GetString(key, text);
    return text;
}

std::string LookUpText(const std::string& key) {
    return TextOrKey(CWorldAccess::GetTextManager(), key);
}

std::string FilePath(std::string_view slot, const char* file) {
    return SlotFolder(slot) + file;
}

// The saves folder as it lies on the disk.
fs::path SavesFolder() {
    return platform::ResolveDataPath(CWorldAccess::GetWorkPath() + "saves");
}

bool IsPlainFolder(const fs::path& path) {
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder does not count as a folder. A
    // path that is missing or cannot be examined has another type and gives false, without an
    // exception.
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

} // namespace

// ---- Names and texts ----

std::string SlotFolder(std::string_view name) {
    return CWorldAccess::GetWorkPath() + "saves\\" + std::string(name) + "\\";
}

std::string ZoneTitle(std::string_view zone, CTextManager* texts) {
    std::string title = FirstLineOf(texts, "zone " + std::string(zone));
    return title.empty() ? TextOrKey(texts, "save_camp") : title;
}

std::string IslandTitle(std::string_view island, CTextManager* texts) {
    std::string title = FirstLineOf(texts, "omrel " + std::string(island));
    return title.empty() ? std::string("Unknown") : title;
}

std::string AutomaticTitle(std::string_view folder, std::string_view zone, CTextManager* texts) {
    // The fixed slots are recognised by folder name before the zone is looked at, so their title
    // stays the same whatever zone they hold.
    if (folder == kQuickSlot)
        return TextOrKey(texts, "save_quick");
    if (folder == kEnterSlot)
        return TextOrKey(texts, "save_auto_enter");
    if (folder == kExitSlot)
        return TextOrKey(texts, "save_auto_exit");
    return ZoneTitle(zone, texts);
}

std::string IslandOfZone(std::string_view zone) {
    const SZoneRecord* record = GetMapList().FindZone(std::string(zone));
    return record != nullptr ? record->island : std::string();
}

// ---- Files of a slot ----

bool WriteSaveInfo(std::string_view slot, const SSaveInfo& info) {
    if (!IsBareSaveName(slot) || !platform::CreateFolder(SlotFolder(slot)))
        return false;
    const std::vector<std::byte> bytes = EncodeSaveInfo(info);
    return platform::WriteWholeFile(FilePath(slot, kInfoFile), bytes);
}

std::optional<SSaveInfo> ReadSaveInfo(std::string_view slot, bool* present) {
    // Far more than any description needs: a larger file is no description.
    constexpr uint64_t kMaxInfoBytes = 64 * 1024;
    const platform::SFileContent content =
        platform::ReadRegularFile(platform::ResolveDataPath(FilePath(slot, kInfoFile)), kMaxInfoBytes);
    // Set before the early return below, so the caller can tell a missing file from one that is
    // there but gave no description. A missing file is not logged.
    if (present != nullptr)
        *present = content.status != platform::EFileStatus::Missing;
    if (content.status != platform::EFileStatus::Ok) {
        if (content.status != platform::EFileStatus::Missing)
            Log(ELogChannel::Console) << "Save \"" << slot << "\": " << kInfoFile << " "
                                      << platform::DescribeFileStatus(content.status) << std::endl;
        return std::nullopt;
    }
    std::optional<SSaveInfo> info = DecodeSaveInfo(content.bytes);
    if (!info)
        Log(ELogChannel::Console) << "Save \"" << slot << "\": " << kInfoFile
                                  << " has no description header (magic 273, version 1..3)" << std::endl;
    return info;
}

bool WriteShot(std::string_view slot, std::span<const uint16_t> pixels) {
    std::vector<std::byte> bytes(kShotBytes, std::byte{0});
    const size_t count = std::min(pixels.size(), kShotBytes / 2);
    for (size_t i = 0; i < count; ++i) {
        // The low byte goes first whatever the machine's own byte order: pixel 0xF81F is stored as
        // 1F F8.
        bytes[i * 2] = static_cast<std::byte>(pixels[i] & 0xFF);
        bytes[i * 2 + 1] = static_cast<std::byte>(pixels[i] >> 8);
    }
    return WriteShotBytes(slot, bytes);
}

bool WriteShotBytes(std::string_view slot, std::span<const std::byte> bytes) {
    if (!IsBareSaveName(slot) || !platform::CreateFolder(SlotFolder(slot)))
        return false;
    // The file always gets exactly kShotBytes, 98304 bytes: a shorter picture keeps zeros at its
    // end and a longer one is cut.
    std::vector<std::byte> exact(kShotBytes, std::byte{0});
    std::memcpy(exact.data(), bytes.data(), std::min(bytes.size(), kShotBytes));
    return platform::WriteWholeFile(FilePath(slot, kShotFile), exact);
}

std::optional<std::vector<std::byte>> ReadShot(std::string_view slot) {
    std::FILE* file = platform::OpenRegularStream(platform::ResolveDataPath(FilePath(slot, kShotFile)), "rb");
    if (file == nullptr)
        return std::nullopt;
    std::vector<std::byte> bytes(kShotBytes);
    // Shrunk to what was really read, so a short file gives a short vector instead of made-up
    // pixels; CopyShotToRows then draws the rest black.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return bytes;
}

// ---- Listing and deleting ----

SSlotListing ListSlots(CTextManager* texts) {
    // A save that a crash left set aside while it was replaced lists again.
    RecoverSetAsideSaves();
    SSlotListing listing;
    std::error_code error;
    const fs::path saves = SavesFolder();
    // The error code keeps a missing or unreadable saves folder from throwing: the loop does not
    // start and the listing is empty. An error half-way ends the loop with the slots found so far.
    fs::directory_iterator it(saves, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        // The prefix is compared without regard to case, so "Save12" is listed too, and SlotNumber
        // still finds 12 because it skips the first four characters unread.
        if (name.size() < 4 || !EqualsNoCase(std::string_view(name).substr(0, 4), "save"))
            continue;
        // The game's build and set-aside folders are no saves of the player's.
        if (!IsBareSaveName(name) || !IsPlainFolder(it->path()))
            continue;
        SSaveSlot slot;
        slot.folder = name;
        bool present = false;
        if (const std::optional<SSaveInfo> info = ReadSaveInfo(name, &present)) {
            slot.gameTime = info->gameTime;
            slot.island = info->island;
            slot.zone = info->zone;
            slot.saveTime = info->saveTime;
            slot.title = info->title;
        }
        if (present) {
            if (slot.title.empty())
                slot.title = AutomaticTitle(slot.folder, slot.zone, texts);
        } else {
            slot.broken = 1;
            slot.title = kBrokenTitle;
        }
        // Counted for slots without a description as well, so a new save numbered one above the
        // largest cannot land in such a folder. Folders "save3", "save12" and "saveq" give 12.
        listing.largestNumber = std::max(listing.largestNumber, SlotNumber(name));
        listing.slots.push_back(std::move(slot));
    }
    // Slots whose save time is unknown hold 0 and so come after those with a real time. Slots with
    // equal times keep the order in which the folder was read.
    std::stable_sort(listing.slots.begin(), listing.slots.end(),
                     [](const SSaveSlot& a, const SSaveSlot& b) { return a.saveTime > b.saveTime; });
    return listing;
}

bool DeleteSlot(std::string_view name) {
    if (!IsBareSaveName(name))
        return false;
    const fs::path folder = SavesFolder() / fs::path(std::string(name));
    if (!IsPlainFolder(folder)) {
        Log(ELogChannel::Console) << "Can't delete save \"" << name << "\": not a folder" << std::endl;
        return false;
    }
    // Only a slot of plain files is deleted, and then whole: a link is never
    // followed and never taken, and nothing is removed when the slot holds one.
    std::error_code error;
    // Files are gathered first and removed in a second pass, so an unsuitable entry found late in
    // the folder is met before anything has been deleted.
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::regular) {
            Log(ELogChannel::Console) << "Can't delete save \"" << name << "\": " << it->path().filename().string()
                                      << " is not a plain file" << std::endl;
            return false;
        }
        files.push_back(it->path());
    }
    // A failed step also ends the loop above, so the error must be checked here; otherwise a
    // partly read folder would pass for a complete list.
    if (error) {
        Log(ELogChannel::Console) << "Can't delete save \"" << name << "\": " << error.message() << std::endl;
        return false;
    }
    for (const fs::path& file : files)
        fs::remove(file, error);
    // This removes only an empty folder, so a file that could not be removed above, or one added
    // meanwhile, makes this call fail and is reported here.
    if (!fs::remove(folder, error)) {
        Log(ELogChannel::Console) << "Can't delete save \"" << name
                                  << "\": " << (error ? error.message() : std::string("folder not removed"))
                                  << std::endl;
        return false;
    }
    return true;
}

SSaveInfo CurrentGameInfo() {
    // The title is left empty on purpose of the listing: ListSlots then builds it from the slot
    // name or zone in the texts loaded at that time.
    SSaveInfo info;
    info.gameTime = CWorldAccess::GetPartyValue("gtime");
    info.zone = CWorldAccess::GetPartyZone();
    info.island = IslandOfZone(info.zone);
    info.saveTime = static_cast<int32_t>(std::time(nullptr));
    return info;
}

bool HasRoomForSave() {
    const double free = platform::GetFreeDiskSpace(platform::ResolveDataPath(CWorldAccess::GetWorkPath()));
    return free == 0.0 || free >= static_cast<double>(EstimateSaveSize());
}

} // namespace saveslots

int SaveGameToSlot(CInterface3D& root, std::string_view name, bool drawFrameFirst) {
    using namespace saveslots;
    if (root.IsNetworkGame() || !HasRoomForSave())
        return 0;
    if (drawFrameFirst)
        root.PresentFrame(false, true);
    CI3DSurface view(root, 0, 0, CInterface3D::kVirtualWidth, CInterface3D::kVirtualHeight, CI3DSurface::kActive, true);
    // Copied before the notice goes up, so the preview is made from the view and not from the
    // notice.
    view.CopyFromBackBuffer();
    GetCursorManager().SelectCursor(kCursorWait);
    // No menu stands over the game here, so the pause the bottom screen saves
    // is the server's own: a game paused when saved loads paused.
    root.SetSavedServerPause(CWorldAccess::IsServerPaused());
    root.ShowNotice(LookUpText("notify_saving"));

    const std::string slot(name);
    int result = GetGame().SaveGame(slot);
    // A game that did not save leaves the slot as it was.
    if (result != 0) {
        // A slot without its description would be listed as broken, so failing to write it turns
        // the result into 0. A failed preview is only logged and the save still counts.
        if (!WriteSaveInfo(slot, CurrentGameInfo())) {
            Log(ELogChannel::Console) << "Can't write " << kInfoFile << " of save \"" << slot << "\"" << std::endl;
            result = 0;
        }
        const std::vector<uint16_t> shot = view.MakeThumbnail(kShotWidth, kShotHeight);
        if (!WriteShot(slot, shot))
            Log(ELogChannel::Console) << "Can't write " << kShotFile << " of save \"" << slot << "\"" << std::endl;
    }
    GetCursorManager().SelectCursor(kCursorNormal);
    return result;
}

void LoadGameFromSlot(CInterface3D& root, std::string_view name) {
    // Tested first, so in a multiplayer game neither the notice appears nor do the sounds stop.
    if (root.IsNetworkGame())
        return;
    root.ShowNotice(saveslots::LookUpText("notify_loading"));
    CWorldAccess::StopSounds(true);
    GetGame().RequestLoad(std::string(name), false);
}
