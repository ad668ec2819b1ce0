/*
 * Checks CSysInfo by two routes: Create on the running machine, where mostly bounds can be
 * expected, and Collect on a hand-made platform::SystemInfo, where exact texts can. GetSysInfo is
 * checked for handing out one filled object.
 */
#include "core/SysInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SysInfoTest, CollectsTheRunningSystem) {
    CSysInfo info;
    EXPECT_EQ(info.Create(), 1);
    // Binds this test to Linux; the machine's other values are only held to limits.
    EXPECT_EQ(info.osName, "Linux");
    EXPECT_FALSE(info.osVersion.empty());
    EXPECT_FALSE(info.computerName.empty());
    EXPECT_GT(info.system.totalPhysical, 0u);
    EXPECT_LE(info.system.availablePhysical, info.system.totalPhysical);
    EXPECT_GE(info.system.totalVirtual, info.system.totalPhysical);
    EXPECT_GT(info.system.pageSize, 0u);
    EXPECT_GE(info.system.processorCount, 1u);
#if defined(__x86_64__)
    EXPECT_TRUE(info.hasSse); // every 64-bit x86 processor has it
#endif
    EXPECT_STREQ(info.GetClassName(), "CSysInfo");
    EXPECT_EQ(static_cast<int>(info.GetClassId()), 13);
    info.Destroy();
}

struct ReportedCase {
    const char* name;
    platform::SystemInfo reported;
    const char* osName;
    const char* osVersion;
    // The length is enough here, since the point is where a long name is cut.
    size_t userLength;
};

class SysInfoReportedTest : public ::testing::TestWithParam<ReportedCase> {};

TEST_P(SysInfoReportedTest, FillsTheTexts) {
    const ReportedCase& c = GetParam();
    CSysInfo info;
    info.Collect(c.reported);
    EXPECT_EQ(info.osName, c.osName);
    EXPECT_EQ(info.osVersion, c.osVersion);
    EXPECT_EQ(info.servicePack, c.reported.kernelVersion);
    EXPECT_EQ(info.computerName, c.reported.hostName);
    EXPECT_EQ(info.userName.size(), c.userLength);
}

// Host name and kernel version are fixed because no case varies them.
platform::SystemInfo Reported(std::string kernel, std::string release, std::string user) {
    platform::SystemInfo info;
    info.kernelName = std::move(kernel);
    info.kernelRelease = std::move(release);
    info.kernelVersion = "#1 SMP";
    info.hostName = "box";
    info.userName = std::move(user);
    return info;
}

// Empty kernel texts become placeholders, while an empty user name stays empty. A name of 300
// characters is cut to 256.
INSTANTIATE_TEST_SUITE_P(
    Cases, SysInfoReportedTest,
    ::testing::Values(ReportedCase{"Usual", Reported("Linux", "6.1.0", "anna"), "Linux", "6.1.0", 4},
                      ReportedCase{"NothingKnown", Reported("", "", ""), "UNKNOWN OS", "UNKNOWN VERSION", 0},
                      ReportedCase{"LongUserNameIsCut", Reported("Linux", "6.1.0", std::string(300, 'u')), "Linux",
                                   "6.1.0", 256}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SysInfoTest, GlobalRecordIsCollectedOnce) {
    CSysInfo& info = GetSysInfo();
    // Equal addresses mean one shared record, and it is filled although this test never calls
    // Create.
    EXPECT_EQ(&info, &GetSysInfo());
    EXPECT_FALSE(info.osName.empty());
}

} // namespace
