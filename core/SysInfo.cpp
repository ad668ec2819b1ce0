/*
 * Copies what the platform reports about the machine into one program-wide record, with fixed
 * texts standing in for an empty kernel name or release.
 */
#include "core/SysInfo.h"

int CSysInfo::Create() {
    Collect();
    return 1;
}

void CSysInfo::Collect() {
    Collect(platform::QuerySystemInfo());
}

void CSysInfo::Collect(const platform::SystemInfo& reported) {
    system = reported;
    osName = reported.kernelName.empty() ? "UNKNOWN OS" : reported.kernelName;
    osVersion = reported.kernelRelease.empty() ? "UNKNOWN VERSION" : reported.kernelRelease;
    servicePack = reported.kernelVersion;
    computerName = reported.hostName;
    userName = reported.userName.substr(0, kMaxUserName);
    hasSse = reported.hasSse;
}

CSysInfo& GetSysInfo() {
    static CSysInfo record;
    // Static initialization runs once, so later calls skip the collecting.
    static const int collected = record.Create();
    (void)collected;
    return record;
}
