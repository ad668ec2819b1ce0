// The demo data's HUD pictures: every demo item the bars can show finds the
// picture it names, and every picture is an image of the size the bars read.

#include "tools/DemoHudIcons.h"

#include "items/Item.h"
#include "items/ItemManager.h"
#include "render/MmpImage.h"
#include "server/Party.h"
#include "tests/support/DemoRuleDatabases.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Files the width of each parsed picture under its file name, then makes an item from each case's
// text and looks up the picture that item names in the same map. The rule databases are loaded
// before the first item is made.
TEST(DemoHudIconsTest, EveryDemoItemFindsItsPictureAtTheSizeTheBarsRead) {
    LoadDemoRuleDatabases();
    std::map<std::string, uint32_t> sides;
    for (const auto& [name, bytes] : BuildDemoHudIcons()) {
        const std::optional<CMmpImage> image = CMmpImage::TryParse(bytes, name);
        ASSERT_TRUE(image.has_value()) << name;
        // Pictures have to be square, so the one width kept below stands for both sides.
        EXPECT_EQ(image->Header().width, image->Header().height) << name;
        sides[name] = image->Header().width;
    }
    EXPECT_EQ(sides.count("skill0009.mmp"), 1u);
    EXPECT_EQ(sides.count("skill0011.mmp"), 1u);

    CParty scratch;
    scratch.Create();
    struct SCase {
        const char* text;
        uint32_t side;
    };
    const SCase cases[] = {
        {"sword.iron", 128},           {"axe.steel", 128},  {"bow.oak", 128},
        {"healing potion", 64},        {"fire scroll", 64}, {"wand", 64},
        {"spell container[heal]", 64},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        CItem* item = scratch.GetItemManager()->CreateItemFromText(c.text);
        ASSERT_NE(item, nullptr);
        const std::string picture = item->GetPictureTexture() + ".mmp";
        // Asserted before the lookup that follows: operator[] on a missing name would insert a
        // zero and report a wrong size instead of a missing picture.
        ASSERT_EQ(sides.count(picture), 1u) << picture;
        EXPECT_EQ(sides[picture], c.side);
        item->Release();
    }
}

} // namespace
