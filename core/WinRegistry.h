#pragma once

// Typed values below one open key of the system settings, the stand-in for
// the Windows registry (a settings file per root key, see
// platform/SettingsStore.h). The game settings load and save all their
// sections through it.
//
// The object holds one open key; values are addressed by a subkey path below
// it and a value name. A root's settings file is read once per process, when
// a key below it is first opened, and kept in memory: every object of the
// process works on that one copy, so two objects never disagree. Setters
// change only the copy; Flush writes the file once (atomically) with every
// change, as the game does when it saves its settings. Main thread only.
// Failures of single values are never shown to the user: they go to Trace
// and the call answers 0 (setters) or the caller's default (getters); the
// caller reports a failed Flush and the unread lines.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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
    // The settings file of the held key's root; empty when no key is held.
    const std::filesystem::path& GetFile() const { return file; }

    // Writes the root's settings file when anything below the root changed
    // since it was read or last written. 1 when the file holds every value
    // (nothing to write included); 0 on failure, the reason in `failure` when
    // given: the previous file stays and the changes are kept for a later Flush.
    int Flush(std::error_code* failure = nullptr);

    // Line numbers of the root's file that the store could not read (they are
    // kept and written back as they stand). Each is handed out once per
    // process, so whoever reports them reports each once.
    std::vector<uint32_t> TakeUnreadLines();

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
