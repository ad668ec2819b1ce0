#pragma once

// Save slots: the folders under the work path's "saves" folder that hold one
// saved game each. Beside the game's own files (CGame::SaveGame) a slot has
// "info.sav", its description, and "shot.sav", its 256 x 192 preview.
//
// Slot names: "saveq" the quick save, "savea" the automatic save on entering
// a zone, "saveb" the automatic save on leaving for the global map, and
// "save1", "save2"... the player's own saves. The three fixed slots keep
// their names: a player cannot type over them.
//
// "info.sav" (little-endian): u32 magic 273, u32 version (3 now; 1 and 2 are
// read), f32 game time in hours, island name and zone name NUL-terminated;
// from version 2 an i32 save time (seconds since 1970 UTC); from version 3
// the title, NUL-terminated. "shot.sav": 0x18000 bytes, 192 rows of 256
// RGB 5-6-5 pixels, no header. Both are written through a temporary file
// renamed over the old one, so a save cut off half-way never damages them.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CInterface3D;
class CTextManager;

struct SSaveInfo {
    static constexpr uint32_t kMagic = 273;
    static constexpr int32_t kVersion = 3;
    static constexpr int32_t kOldestVersion = 1;

    float gameTime = 0.0f;
    std::string island;
    std::string zone;
    int32_t saveTime = 0;
    std::string title;
};

// One listed slot.
struct SSaveSlot {
    // The stored title, else the automatic one; "Error Save" when broken.
    std::string title;
    std::string folder;
    int32_t saveTime = 0;
    float gameTime = 0.0f;
    std::string island;
    std::string zone;
    // Set when the folder has no readable "info.sav".
    uint8_t broken = 0;
};

struct SSlotListing {
    // Newest first.
    std::vector<SSaveSlot> slots;
    // The largest number after "save" in the folder names; 0 when none.
    int32_t largestNumber = 0;
};

namespace saveslots {

inline constexpr const char* kInfoFile = "info.sav";
inline constexpr const char* kShotFile = "shot.sav";
inline constexpr int32_t kShotWidth = 256;
inline constexpr int32_t kShotHeight = 192;
inline constexpr size_t kShotRowBytes = kShotWidth * 2;
inline constexpr size_t kShotBytes = 0x18000;
inline constexpr const char* kBrokenTitle = "Error Save";
inline constexpr const char* kQuickSlot = "saveq";
inline constexpr const char* kEnterSlot = "savea";
inline constexpr const char* kExitSlot = "saveb";
// Slot numbers at or above this are no numbers of ours and count 0.
inline constexpr int32_t kNumberLimit = 1000000000;

// ---- The two files ----
// "info.sav" as the game writes it (always the current version).
std::vector<std::byte> EncodeSaveInfo(const SSaveInfo& info);
// Reads "info.sav" bytes of any version from 1 to 3; fields a version does
// not hold stay at their defaults. Nothing on a wrong magic or version; a
// file cut short keeps what it held whole.
std::optional<SSaveInfo> DecodeSaveInfo(std::span<const std::byte> bytes);
// Copies a "shot.sav" picture into rows of `pitch` bytes, `width` x `height`
// 16-bit pixels: every row that the file and the destination both hold is
// copied, everything else is black (0). An empty file gives a black picture.
void CopyShotToRows(std::span<const std::byte> shot, std::byte* bits, int32_t pitch, uint32_t width, uint32_t height);

// ---- Slots in the work folder ----
// Work path + "saves\" + name + "\".
std::string SlotFolder(std::string_view name);
// Whether a name may be typed over: not one of the three fixed slots.
bool IsProtectedSlot(std::string_view name);
// The number after the first four characters ("save12" 12); 0 when the rest
// does not start with a digit or the number reaches kNumberLimit.
int32_t SlotNumber(std::string_view name);
// The texts a slot shows (missing entries fall back as described above).
std::string AutomaticTitle(std::string_view folder, std::string_view zone, CTextManager* texts);
std::string ZoneTitle(std::string_view zone, CTextManager* texts);
std::string IslandTitle(std::string_view island, CTextManager* texts);
// The island of a zone in the zone list; empty when the zone is not listed.
std::string IslandOfZone(std::string_view zone);

// Writes the slot's "info.sav" (creating the folder); false when it cannot.
bool WriteSaveInfo(std::string_view slot, const SSaveInfo& info);
// The slot's "info.sav", when it is there and readable.
std::optional<SSaveInfo> ReadSaveInfo(std::string_view slot, bool* present = nullptr);
// Writes the slot's "shot.sav" from kShotWidth x kShotHeight pixels; a
// shorter picture is padded with black. False when it cannot be written.
bool WriteShot(std::string_view slot, std::span<const uint16_t> pixels);
bool WriteShotBytes(std::string_view slot, std::span<const std::byte> bytes);
// The slot's "shot.sav" bytes (at most kShotBytes), when it is a regular file.
std::optional<std::vector<std::byte>> ReadShot(std::string_view slot);

// Every folder "save*" of the saves folder (plain files, links and the
// game's own build folders skipped), newest first.
SSlotListing ListSlots(CTextManager* texts);
// Deletes the slot: its regular files and then the folder, following no
// link. False when the slot is no plain folder of that name or something
// in it is no plain file (a subfolder or a link): the slot then stays whole.
bool DeleteSlot(std::string_view name);

// The game time, zone and island of the running game, the current time.
SSaveInfo CurrentGameInfo();

// Free bytes of the work folder's disk and the bytes a save needs; the save
// goes ahead when free space is unknown (0).
bool HasRoomForSave();

} // namespace saveslots

// Quick and automatic saves: nothing in a multiplayer game or without room;
// else the game is saved into the slot, then "info.sav" (empty title) and
// the preview of the current view. With drawFrameFirst a frame is drawn
// (not shown) first so that the back buffer holds the view. 1 on success.
int SaveGameToSlot(CInterface3D& root, std::string_view name, bool drawFrameFirst);
// Quick load: nothing in a multiplayer game; else the notice, every sound
// stopped and the game asked to load the slot.
void LoadGameFromSlot(CInterface3D& root, std::string_view name);
