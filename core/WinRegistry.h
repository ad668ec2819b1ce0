#pragma once

// Typed values below one open key of the system settings, the stand-in for
// the Windows registry (a settings file per root key, see
// platform/SettingsStore.h). The game settings load and save all their
// sections through it.
//
// The object holds one open key; values are addressed by a subkey path below
// it and a value name. Every call reads the settings file anew and every
// setter writes it back whole (atomically), so two objects never disagree.
// Failures are never shown to the user: they go to Trace and the call
// answers 0 (setters) or the caller's default (getters).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

enum class ERegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// "HKEY_CURRENT_USER" and the like.
const char* RegistryRootName(ERegistryRoot root);

class CWinRegistry {
public:
    // Closes the key held before, then opens the subkey below the root,
    // creating it when missing. 1 on success; on failure no key is held.
    int Open(ERegistryRoot root, std::string_view subkey);
    // The same with a root given by name ("HKEY_CURRENT_USER" ...); 0 for an unknown name.
    int Open(std::string_view rootName, std::string_view subkey);
    void Close();
    bool IsOpen() const { return !file.empty(); }

    // Setters create the subkey when missing; 1 on success.
    int SetStringInt(std::string_view subkey, std::string_view name, std::string_view text);
    int SetDWordInt(std::string_view subkey, std::string_view name, uint32_t value);
    // Stores the 4 bytes of the float as a binary value.
    int SetBinInt(std::string_view subkey, std::string_view name, float value);

    // Getters answer the default when the subkey or value is missing or of another type.
    std::string GetStringInt(std::string_view subkey, std::string_view name, std::string_view def) const;
    uint32_t GetDWordInt(std::string_view subkey, std::string_view name, uint32_t def) const;
    float GetBinInt(std::string_view subkey, std::string_view name, float def) const;

private:
    std::string FullPath(std::string_view subkey) const;

    std::filesystem::path file; // the root's settings file; empty when no key is held
    std::string keyPath;
};
