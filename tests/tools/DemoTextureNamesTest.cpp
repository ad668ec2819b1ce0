#include "core/MappedResource.h"
#include "core/ResourceDirectory.h"
#include "tools/DemoTextures.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

// Every texture of the demo's "textures.res" is found under its name: a
// name entered twice leaves one of the two pictures unreachable, and the
// effects and the weather that share a name would draw whichever the
// archive answers (blood sprays drawn as a big white blot).
TEST(DemoTextureNames, EveryNameInTheTextureArchiveIsEnteredOnce) {
    std::vector<std::byte> image;
    for (SDemoTextureFile& file : BuildDemoTextureFiles())
        if (file.path == "res/textures.res")
            image = std::move(file.bytes);
    ASSERT_FALSE(image.empty());
    CMappedResource archive;
    archive.AttachMemory(image, "textures.res");
    ASSERT_GT(archive.GetEntryCount(), 0);
    std::map<std::string, int> seen;
    for (int i = 0; i < archive.GetEntryCount(); ++i) {
        std::string name(archive.GetEntryName(i));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++seen[name];
    }
    for (const auto& [name, count] : seen)
        EXPECT_EQ(count, 1) << name;
    // The one shared by the weather and the blood sprays is there.
    EXPECT_GE(archive.FindEntry("RainSnow.mmp"), 0);
}

} // namespace
