#pragma once

// CSysInfo: a record of the machine the program runs on (operating system,
// computer and user name, memory, processor), collected once when it is
// created. Nothing in the game reads it; it is there for reports.
// On this platform the operating-system name and version are the kernel's
// name and release, and the service-pack text is the kernel's build text.

#include "core/BaseObject.h"
#include "platform/SystemInfo.h"

#include <string>

class CSysInfo : public CBaseObject {
public:
    static constexpr size_t kMaxUserName = 256;

    // Collects; answers 1.
    int Create() override;
    void Destroy() override {}
    const char* GetClassName() const override { return "CSysInfo"; }
    EClassId GetClassId() const override { return EClassId::SysInfo; }

    void Collect();
    // Fills the texts from what the system reported (kept apart for tests).
    void Collect(const platform::SystemInfo& system);

    std::string computerName;
    std::string userName;
    std::string osName;
    std::string osVersion;
    std::string servicePack;
    // Version, memory status and system records in one.
    platform::SystemInfo system;
    bool hasSse = false;
};

// The program-wide record, created and collected on first use.
CSysInfo& GetSysInfo();
