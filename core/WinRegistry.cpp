/*
 * Keeps registry-style values in one settings file per root. Open loads the root's file into a
 * copy shared by the whole process and remembers the file and key path; the setters and getters
 * then work on that copy, and only Flush writes it back. Close forgets the key but neither saves
 * nor drops the copy, so pending changes wait for a Flush through another key of the same root.
 * Without an open key the setters return 0 and the getters return the default.
 */
#include "core/WinRegistry.h"

#include "core/Trace.h"
#include "platform/SettingsStore.h"

#include <bit>
#include <cstring>
#include <map>
#include <optional>

namespace {

constexpr ERegistryRoot kRoots[] = {ERegistryRoot::ClassesRoot, ERegistryRoot::CurrentUser, ERegistryRoot::LocalMachine,
                                    ERegistryRoot::Users, ERegistryRoot::CurrentConfig};

// A root's settings file as this process knows it: read on first use, then
// only changed in memory until a flush writes it.
struct SLoadedRoot {
    platform::CSettingsStore store;
    // Set when Open creates a key or a setter stores a value; cleared only by a successful save.
    bool changed = false;
    // Kept per root, not per CWinRegistry object, so the unread lines are handed out once however
    // many keys are open.
    bool unreadTaken = false;
};

std::map<std::filesystem::path, SLoadedRoot>& LoadedRoots() {
    // Entries of a std::map do not move when others are added, so pointers to a loaded root stay
    // valid while further roots load.
    static std::map<std::filesystem::path, SLoadedRoot> roots;
    return roots;
}

// The root's copy, read from its file the first time; null when the file
// exists but cannot be read (nothing is kept then, so a later open tries again).
SLoadedRoot* LoadRoot(const std::filesystem::path& file) {
    if (file.empty())
        return nullptr;
    auto& roots = LoadedRoots();
    if (const auto found = roots.find(file); found != roots.end())
        return &found->second;
    SLoadedRoot root;
    if (!root.store.Load(file))
        return nullptr;
    return &roots.emplace(file, std::move(root)).first->second;
}

// The copy of a root that an open key already loaded.
SLoadedRoot* LoadedRoot(const std::filesystem::path& file) {
    // An empty path is the state of a closed key. Nothing is read from disk here.
    if (file.empty())
        return nullptr;
    auto& roots = LoadedRoots();
    const auto found = roots.find(file);
    return found == roots.end() ? nullptr : &found->second;
}

// Stores one value below the held key; the trace texts name the calling setter.
int StoreValue(const std::filesystem::path& file, const std::string& path, const platform::SSettingsValue& value,
               const char* caller) {
    SLoadedRoot* root = LoadedRoot(file);
    if (root == nullptr) {
        Trace("CWinRegistry::%s().\nUnable to open key.\n", caller);
        return 0;
    }
    root->store.Set(path, value);
    // Set even if the new value equals the old one, so the next Flush writes the file.
    root->changed = true;
    return 1;
}

// The stored value when the key and the value exist.
std::optional<platform::SSettingsValue> LoadValue(const std::filesystem::path& file, const std::string& path,
                                                  std::string_view name) {
    const SLoadedRoot* root = LoadedRoot(file);
    if (root == nullptr)
        return std::nullopt;
    const platform::SSettingsValue* value = root->store.Find(path, name);
    if (value == nullptr)
        return std::nullopt;
    // Returns a copy, so later changes to the store do not affect the caller's value.
    return *value;
}

} // namespace

// These strings both select the settings file and are what the text form of Open compares with, so
// changing one changes both.
const char* RegistryRootName(ERegistryRoot root) {
    switch (root) {
    case ERegistryRoot::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case ERegistryRoot::CurrentUser:
        return "HKEY_CURRENT_USER";
    case ERegistryRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case ERegistryRoot::Users:
        return "HKEY_USERS";
    case ERegistryRoot::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    }
    return "";
}

int CWinRegistry::Open(ERegistryRoot root, std::string_view subkey) {
    // Closing first means a failed open leaves no key open, not the previous one.
    Close();
    const auto rootFile = platform::CSettingsStore::FileOf(RegistryRootName(root));
    SLoadedRoot* loaded = LoadRoot(rootFile);
    if (loaded == nullptr)
        return 0;
    // Opening a missing key creates it, so even a caller that only reads can leave the root with a
    // change to save.
    if (!loaded->store.HasKey(subkey)) {
        loaded->store.CreateKey(subkey);
        loaded->changed = true;
    }
    file = rootFile;
    keyPath = platform::CSettingsStore::NormalizeKeyPath(subkey);
    return 1;
}

// The name must match in full and in case: "HKEY_USERS" works, "HKCU" closes the current key and
// returns 0.
int CWinRegistry::Open(std::string_view rootName, std::string_view subkey) {
    for (ERegistryRoot root : kRoots)
        if (rootName == RegistryRootName(root))
            return Open(root, subkey);
    Close();
    return 0;
}

// Saves the whole root, including changes made through other keys. With no key open it reports
// bad_file_descriptor; with nothing changed it succeeds without touching the file.
int CWinRegistry::Flush(std::error_code* failure) {
    if (failure != nullptr)
        failure->clear();
    SLoadedRoot* root = LoadedRoot(file);
    if (root == nullptr) {
        if (failure != nullptr)
            *failure = std::make_error_code(std::errc::bad_file_descriptor);
        return 0;
    }
    if (!root->changed)
        return 1;
    // A failed save leaves changed set, so a later Flush tries again.
    if (!root->store.Save(file, failure)) {
        Trace("CWinRegistry::Flush().\nUnable to access registry.\n");
        return 0;
    }
    root->changed = false;
    return 1;
}

std::vector<uint32_t> CWinRegistry::TakeUnreadLines() {
    SLoadedRoot* root = LoadedRoot(file);
    if (root == nullptr || root->unreadTaken)
        return {};
    root->unreadTaken = true;
    return root->store.UnreadLines();
}

void CWinRegistry::Close() {
    file.clear();
    keyPath.clear();
}

// With "Software\Game" open, "Video" is joined to "Software\Game\Video" before normalising.
std::string CWinRegistry::FullPath(std::string_view subkey) const {
    return platform::CSettingsStore::NormalizeKeyPath(keyPath + "\\" + std::string(subkey));
}

int CWinRegistry::SetStringInt(std::string_view subkey, std::string_view name, std::string_view text) {
    platform::SSettingsValue value;
    value.name = std::string(name);
    value.type = platform::ESettingsType::Text;
    // Stored as a terminated string: anything after a zero byte is not part of it.
    value.text = std::string(text.substr(0, text.find('\0')));
    return StoreValue(file, FullPath(subkey), value, "SetStringInt");
}

int CWinRegistry::SetDWordInt(std::string_view subkey, std::string_view name, uint32_t number) {
    platform::SSettingsValue value;
    value.name = std::string(name);
    value.type = platform::ESettingsType::Number;
    value.number = number;
    return StoreValue(file, FullPath(subkey), value, "SetDWordInt");
}

int CWinRegistry::SetBinInt(std::string_view subkey, std::string_view name, float real) {
    platform::SSettingsValue value;
    value.name = std::string(name);
    value.type = platform::ESettingsType::Binary;
    const uint32_t bits = std::bit_cast<uint32_t>(real);
    // The lowest byte goes first whatever the machine's byte order: 1.0f has the bits 0x3F800000
    // and is stored as 00 00 80 3F.
    for (int i = 0; i < 4; ++i)
        value.binary[i] = static_cast<uint8_t>(bits >> (8 * i));
    return StoreValue(file, FullPath(subkey), value, "SetBinInt");
}

std::string CWinRegistry::GetStringInt(std::string_view subkey, std::string_view name, std::string_view def) const {
    const auto value = LoadValue(file, FullPath(subkey), name);
    if (!value)
        return std::string(def);
    // A value of another type is not converted; the caller gets the default, as with a missing
    // value.
    if (value->type != platform::ESettingsType::Text) {
        Trace("CWinRegistry::GetStringInt().\nRegistry data type is not SZ.\n");
        return std::string(def);
    }
    // Cuts at a zero byte on reading as well, since the text may have come from the file and not
    // through SetStringInt.
    return value->text.substr(0, value->text.find('\0'));
}

uint32_t CWinRegistry::GetDWordInt(std::string_view subkey, std::string_view name, uint32_t def) const {
    const auto value = LoadValue(file, FullPath(subkey), name);
    if (!value)
        return def;
    if (value->type != platform::ESettingsType::Number) {
        Trace("CWinRegistry::GetDWordInt().\nRegistry data type is not DWORD.\n");
        return def;
    }
    return value->number;
}

float CWinRegistry::GetBinInt(std::string_view subkey, std::string_view name, float def) const {
    const auto value = LoadValue(file, FullPath(subkey), name);
    if (!value)
        return def;
    if (value->type != platform::ESettingsType::Binary) {
        Trace("CWinRegistry::GetBinInt().\nRegistry data type is not BINARY.\n");
        return def;
    }
    uint32_t bits = 0;
    // Reverses SetBinInt: 00 00 80 3F gives 0x3F800000, which is 1.0f. Each byte is widened to
    // uint32_t before the shift, so the top byte is not shifted into the sign bit of an int.
    for (int i = 0; i < 4; ++i)
        bits |= uint32_t{value->binary[i]} << (8 * i);
    return std::bit_cast<float>(bits);
}
