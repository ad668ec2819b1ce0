// The window base: its rectangle and hot spots under scaled screen points,
// the figures it holds (material, first texture, references, replacement in
// place, drawing order), its surfaces following activation and blits, and a
// screen's surfaces and children in the drawing passes.

#include "ui/InterfaceWindow.h"

#include "client/WorldClient.h"
#include "models/Figure.h"
#include "models/FigureManager.h"
#include "render/Material.h"
#include "render/MmpFormat.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "core/TransformTypes.h"
#include "tests/support/MmpWriter.h"
#include "tests/support/ModelWriter.h"
#include "tests/support/ResourceArchiveWriter.h"
#include "tests/ui/InterfaceWindowFixture.h"
#include "ui/HotSpot.h"
#include "ui/I3DFigure.h"
#include "ui/I3DSurface.h"
#include "ui/InterfaceScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <numbers>
#include <vector>

namespace {

// ---- Rectangle and hot spots (no display needed) ----

TEST(InterfaceWindowPointTest, RectangleAndHotSpotsTakeScreenPointsInInterfaceUnits) {
    // At 1600 x 1200 a screen point is halved and truncated before the test: 39 becomes 19 and is
    // inside, 40 becomes 20 and is outside, 19 becomes 9 and falls short of the left edge.
    CInterface3D root;
    root.SetScreenSize(1600, 1200);
    CInterfaceWindow panel(root);
    panel.SetRect({10, 10, 20, 20});
    EXPECT_TRUE(panel.ContainsPoint(20, 20));
    EXPECT_TRUE(panel.ContainsPoint(39, 39)) << "interface point (19, 19)";
    EXPECT_FALSE(panel.ContainsPoint(40, 30)) << "interface point (20, 15): the right edge is outside";
    EXPECT_FALSE(panel.ContainsPoint(19, 30));

    panel.AddHotSpot().SetRect(0, 0, 100, 100);
    panel.AddHotSpot().SetRect(50, 50, 150, 150);
    CHotSpot& later = panel.AddHotSpot();
    later.SetRect(0, 0, 800, 600);
    // The screen point (120, 120) is (60, 60) in interface units and lies in all three spots.
    // (220, 220) becomes (110, 110), which the first no longer covers, and (1000, 1000) becomes
    // (500, 500), which only the third does.
    EXPECT_EQ(panel.HotSpotAt(120, 120), 0) << "overlapping: the lowest index";
    EXPECT_EQ(panel.HotSpotAt(220, 220), 1);
    EXPECT_EQ(panel.HotSpotAt(1000, 1000), 2);
    // The offset moves the tested area down to the rows from 1000 to 1600, so (500, 500) now
    // misses it and the answer is -1.
    later.SetOffset(0, 1000);
    EXPECT_EQ(panel.HotSpotAt(1000, 1000), -1);

    // Indices are positions and not lasting names: after a removal, those kept for later spots
    // must be lowered by one.
    panel.RemoveHotSpot(0);
    EXPECT_EQ(panel.HotSpotAt(120, 120), 0) << "the gap closes: the second is first now";
    panel.RemoveHotSpot(7); // nothing to remove
    EXPECT_EQ(panel.GetHotSpotCount(), 2u);
}

// ---- With the client world, the renderer and a created root ----

class InterfaceWindowTest : public InterfaceWindowFixture {
protected:
    // The base SetUp comes first because it opens the world whose figure manager takes the
    // archive. The entry "button.fig" is what the tests ask for as "button", and "missing" has no
    // entry.
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        CResourceArchiveWriter figures;
        figures.Add("button.fig", WriteFigFigure(MakeTestFigure(1, 4), '1'));
        const auto archive = zoneDir.WriteFile("res/interface.res", figures.Build());
        world.GetFigureManager()->AttachResource(archive.string());
    }
    // The windows hold on to the root and the world, so they must be deleted before the fixture
    // shuts the root down.
    void BeforeRootCloses() override { windows.clear(); }

    // The vector owns the windows through pointers, so a reference returned earlier stays valid
    // when a later call makes the vector grow.
    CInterfaceWindow& Window() {
        windows.push_back(std::make_unique<CInterfaceWindow>(root, world));
        return *windows.back();
    }
    // Each surface is 40 units wide and starts at the top, so its left edge alone identifies it in
    // the list from DrawLefts.
    CI3DSurface* Surface(CInterfaceWindow& panel, int32_t left) {
        return panel.AddSurface(std::make_unique<CI3DSurface>(root, left, 0, left + 40, 40, 0, true));
    }
    // The left edge of each draw the device recorded, in order.
    std::vector<float> DrawLefts() const {
        // The smallest x is taken over all vertices, so their order within a draw does not matter.
        // The vertices are read as STexturedScreenVertex, so only draws of that layout may be in
        // the list when this is called.
        std::vector<float> lefts;
        for (const platform::SRecordedDraw& draw : device->draws) {
            float left = std::numeric_limits<float>::max();
            for (uint32_t i = 0; i < draw.vertexCount; ++i)
                left = std::min(left, draw.Vertex<STexturedScreenVertex>(i).x);
            lefts.push_back(left);
        }
        return lefts;
    }

    std::vector<std::unique_ptr<CInterfaceWindow>> windows;
};

TEST_F(InterfaceWindowTest, FiguresTakeTheWindowsMaterialAndItsFirstTexture) {
    CInterfaceWindow& panel = Window();
    ASSERT_NE(panel.GetFigureMaterial(), nullptr);
    ASSERT_NE(panel.GetSecondMaterial(), nullptr);
    // The two materials are told apart by their diffuse red: 0 for the one figures get, 1 for the
    // second.
    EXPECT_FLOAT_EQ(panel.GetFigureMaterial()->material.diffuse[0], 0.0f);
    EXPECT_FLOAT_EQ(panel.GetSecondMaterial()->material.diffuse[0], 1.0f);

    CI3DFigure* bare = panel.AddFigure(nullptr);
    // A null name gives a figure without a model file. It is made before the panel has textures,
    // to show that the lookup of the first texture copes with an empty list.
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetTexture(), nullptr) << "a panel without textures gives none";
    EXPECT_EQ(bare->GetMaterial(), panel.GetFigureMaterial());

    CTexture* first = panel.CreateTexture(64, 64, CTextureManager::kKindBlank1555);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->flags & CInterfaceWindow::kMadeTextureFlag, 0u);
    // With a second texture present, the check below can tell the first texture from the latest
    // one.
    ASSERT_NE(panel.CreateTexture(64, 64, CTextureManager::kKindBlank1555), nullptr);
    CI3DFigure* textured = panel.AddFigure("button");
    ASSERT_NE(textured, nullptr);
    EXPECT_EQ(textured->GetTexture(), first);
    // A name that is not in the archive gives null and leaves the list of figures as it was.
    EXPECT_EQ(panel.AddFigure("missing"), nullptr);
    EXPECT_EQ(panel.GetFigures(), (std::vector<CI3DFigure*>{bare, textured}));
    EXPECT_EQ(textured->refCount, 1) << "the panel holds the one reference";
    // Attaching null adds no entry, so the count stays at the two textures made above.
    EXPECT_EQ(panel.AttachTexture(nullptr), nullptr);
    EXPECT_EQ(panel.GetTextures().size(), 2u);
}

TEST_F(InterfaceWindowTest, RemovingAFigureReleasesOnlyTheWindowsOwn) {
    CInterfaceWindow& panel = Window();
    CInterfaceWindow& other = Window();
    CI3DFigure* mine = panel.AddFigure(nullptr);
    CI3DFigure* foreign = other.AddFigure(nullptr);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(foreign, nullptr);
    // AddFigure leaves the count at 1, and this raises it to 2. RemoveFigure brings it back to 1,
    // so the figure can still be read afterwards; without this hold the removal would drop the
    // last reference.
    ++mine->refCount; // the test's own hold, to watch the count

    // The figure belongs to another window, so the answer is 0 and its count must not change: a
    // release here would leave that window with a dangling pointer.
    EXPECT_EQ(panel.RemoveFigure(foreign), 0);
    EXPECT_EQ(foreign->refCount, 1);
    EXPECT_EQ(panel.RemoveFigure(mine), 1);
    EXPECT_EQ(mine->refCount, 1);
    EXPECT_TRUE(panel.GetFigures().empty());
    EXPECT_EQ(panel.RemoveFigure(mine), 0) << "removed once only";
    // Gives back the test's own hold, which is the last reference by now.
    mine->Release();
}

TEST_F(InterfaceWindowTest, AReplacedFigureKeepsItsPlaceTextureAndScale) {
    CInterfaceWindow& panel = Window();
    panel.CreateTexture(64, 64, CTextureManager::kKindBlank1555);
    CTexture* second = panel.CreateTexture(32, 32, CTextureManager::kKindBlank1555);
    CI3DFigure* before = panel.AddFigure(nullptr);
    CI3DFigure* after = panel.AddFigure(nullptr);
    CI3DFigure* old = panel.AddFigure(nullptr);
    ASSERT_NE(old, nullptr);
    // The values differ from what a new figure would get by itself. The texture above all is the
    // panel's second, while AddFigure hands out the first, so a match after the replacement means
    // that it was carried over.
    old->SetTexture(second);
    old->SetScreenPosition(120.0f, 340.0f, 7.0f);
    old->SetScale(2.5f);
    old->textureOffsetU = 0.25f;
    old->textureOffsetV = 0.5f;
    // The last one added moves between the other two, to see the index kept.
    panel.RemoveFigure(after);
    // Keeps the old figure alive past the replacement, so that its count and its address can still
    // be used below.
    ++old->refCount;

    CI3DFigure* replaced = panel.ReplaceFigure(old, "button");
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(panel.GetFigures(), (std::vector<CI3DFigure*>{before, replaced}));
    EXPECT_EQ(old->refCount, 1) << "the panel let go of the old figure";
    EXPECT_EQ(replaced->GetTexture(), second);
    EXPECT_EQ(replaced->GetMaterial(), panel.GetFigureMaterial());
    const CVector3 place = replaced->GetScreenPosition();
    EXPECT_NEAR(place.x, 120.0f, 0.01f);
    EXPECT_NEAR(place.y, 340.0f, 0.01f);
    EXPECT_NEAR(place.z, 7.0f, 0.001f);
    EXPECT_FLOAT_EQ(replaced->GetScale(), 2.5f);
    EXPECT_FLOAT_EQ(replaced->textureOffsetU, 0.25f);
    EXPECT_FLOAT_EQ(replaced->textureOffsetV, 0.5f);

    // The old figure still exists through the test's hold, so this refusal rests on the panel's
    // list and not on the figure itself.
    EXPECT_EQ(panel.ReplaceFigure(old, "button"), nullptr) << "no longer the panel's";
    // The new figure has to be found before the old one is given up, or a missing name would cost
    // the panel the figure it had.
    EXPECT_EQ(panel.ReplaceFigure(replaced, "missing"), nullptr);
    EXPECT_EQ(panel.GetFigures(), (std::vector<CI3DFigure*>{before, replaced}))
        << "a failed replacement changes nothing";
    old->Release();
}

TEST_F(InterfaceWindowTest, FiguresAreDrawnInTheOrderAdded) {
    // The quads are given in screen pixels but drawn through the camera, so a known projection has
    // to be in place before ApplyCamera. The field of view is 2 * pi / 7, about 51.4 degrees.
    SetProjectionSource([](float& nearPlane, float& farPlane, float& fieldOfView) {
        nearPlane = 1.0f;
        farPlane = 1000.0f;
        fieldOfView = 2.0f * std::numbers::pi_v<float> / 7.0f;
    });
    GetVisualizator().ApplyCamera({0, 0, 800, 600}, 0.0f);
    BeginScene();
    CInterfaceWindow& panel = Window();
    // An ASSERT inside the lambda leaves only the lambda, so after a failure the test goes on to
    // the count of draws, which then fails too.
    const auto quadAt = [&](float left) {
        CI3DFigure* figure = panel.AddFigure(nullptr);
        ASSERT_NE(figure, nullptr);
        ASSERT_TRUE(figure->SetQuad(10.0f, 100.0f, left, 100.0f, left + 50.0f, 150.0f, 0, 0, 256, 256));
    };
    // The left edges are deliberately out of order: sorting by position would give 100, 350, 600
    // and show up in the checks below.
    quadAt(600.0f);
    quadAt(100.0f);
    quadAt(350.0f);
    // Drops whatever the setup drew, so that the count of three belongs to this Draw alone.
    device->draws.clear();
    EXPECT_EQ(panel.Draw(GetVisualizator()), 1);
    ASSERT_EQ(device->draws.size(), 3u) << "one draw per figure";
    const std::vector<float> lefts = DrawLefts();
    EXPECT_NEAR(lefts[0], 600.0f, 0.5f);
    EXPECT_NEAR(lefts[1], 100.0f, 0.5f);
    EXPECT_NEAR(lefts[2], 350.0f, 0.5f);
}

TEST_F(InterfaceWindowTest, SurfacesFollowTheWindowsActivation) {
    CInterfaceWindow& panel = Window();
    CI3DSurface* shown = Surface(panel, 0);
    CI3DSurface* switchedOff = Surface(panel, 100);
    // This clears the active flag but leaves the device memory in place, as the next check
    // confirms. The panel's deactivation thus has something to free on this surface too.
    switchedOff->SetActive(false, false);
    ASSERT_TRUE(switchedOff->IsResident());

    // Deactivation frees the memory of both surfaces, whatever their flags say, but keeps the
    // flags, which decide what the activation below brings back.
    panel.SetActive(false);
    EXPECT_FALSE(shown->IsResident());
    EXPECT_FALSE(switchedOff->IsResident()) << "an inactive panel holds no device memory";
    panel.SetActive(true);
    EXPECT_TRUE(shown->IsResident());
    EXPECT_FALSE(switchedOff->IsResident()) << "only surfaces whose active flag is set come back";

    device->draws.clear();
    // Only the resident surface at 0 is drawn; the one at 100 adds no draw.
    panel.BlitSurfaces();
    EXPECT_EQ(DrawLefts(), (std::vector<float>{0.0f}));

    // With true as second argument, hiding also deactivates the panel and frees its surfaces. With
    // false, Show changes visibility alone, so the surface stays without memory when the panel is
    // shown again.
    panel.Show(false, true);
    EXPECT_FALSE(panel.IsVisible());
    EXPECT_FALSE(shown->IsResident());
    panel.Show(true, false);
    EXPECT_TRUE(panel.IsVisible());
    EXPECT_FALSE(shown->IsResident()) << "shown without activation";
}

TEST_F(InterfaceWindowTest, AScreenBlitsAndActivatesItselfThenItsVisibleChildren) {
    CallLog log;
    auto screen = std::make_unique<CProbeScreen>(root, log);
    // The left edges fall in the order the surfaces should be drawn: 300 for the screen, then 200
    // and 0 for its children. The hidden child's 100 would stand between the last two.
    CI3DSurface* own = Surface(*screen, 300);
    auto& first = screen->MakeControl<CProbeWindow>(root, "first", log, false);
    auto& hidden = screen->MakeControl<CProbeWindow>(root, "hidden", log, false);
    auto& last = screen->MakeControl<CProbeWindow>(root, "last", log, false);
    CI3DSurface* firstSurface = Surface(first, 200);
    CI3DSurface* hiddenSurface = Surface(hidden, 100);
    CI3DSurface* lastSurface = Surface(last, 0);
    hidden.Show(false, false);

    device->draws.clear();
    screen->BlitSurfaces();
    EXPECT_EQ(DrawLefts(), (std::vector<float>{300.0f, 200.0f, 0.0f}));

    // The call passes over the hidden child, so its surface keeps its device memory while those of
    // the screen and the visible children are freed.
    screen->SetActive(false);
    EXPECT_FALSE(own->IsResident());
    EXPECT_FALSE(firstSurface->IsResident());
    EXPECT_FALSE(lastSurface->IsResident());
    EXPECT_TRUE(hiddenSurface->IsResident()) << "a hidden child is not deactivated";
    screen->SetActive(true);
    EXPECT_TRUE(own->IsResident());
    EXPECT_TRUE(firstSurface->IsResident());
    EXPECT_TRUE(lastSurface->IsResident());
    // The screen is not in the fixture's list of windows, so the test deletes it itself while the
    // root and the log still stand.
    screen.reset();
}

TEST_F(InterfaceWindowTest, ImagesAreCopiedIntoTexturesClippedAndWhiteWhenMissing) {
    // A 4 x 4 packed picture: opaque red, opaque blue, opaque grey, and a
    // fully transparent pixel that leaves the picture's own zero.
    std::vector<uint32_t> pixels(16, 0xFF000000u);
    // The index is y * 4 + x, so 4 and 5 are the first two pixels of the second row. The rest are
    // opaque black, which turns into 0x8000 and so differs from an untouched texel.
    pixels[0] = 0xFFFF0000u;
    pixels[1] = 0xFF0000FFu;
    pixels[4] = 0xFF808080u;
    pixels[5] = 0x00FFFFFFu;
    SMmpFile image = SMmpFile::ForTag(mmp::kTagPnt3, 4, 4);
    image.pixels = mmp_pixels::PackPnt3(pixels);
    CResourceArchiveWriter pictures;
    pictures.Add("face.mmp", image.Build());
    // The entry exists but is too short to be a picture, which tests a failure to read apart from
    // a failure to find.
    pictures.Add("broken.mmp", std::string_view("MMP short"));
    world.GetTextures()->AttachResource(zoneDir.WriteFile("res/pictures.res", pictures.Build()).string());

    CInterfaceWindow& panel = Window();
    CTexture* texture = panel.CreateTexture(16, 16, CTextureManager::kKindBlank1555);
    ASSERT_NE(texture, nullptr);
    // A 3 x 2 block at (14, 5): its third column lies past the texture's edge.
    EXPECT_TRUE(panel.LoadImageToTexture(texture, "face", 4, 4, 3, 2, 14, 5));
    // In 1555 form, opaque red is 0x8000 + 0x7C00 = 0xFC00 and opaque blue 0x8000 + 0x1F = 0x801F.
    // Grey 0x80 keeps its top five bits, 16, in each channel: 0x8000 + 0x4000 + 0x200 + 0x10 =
    // 0xC210.
    EXPECT_EQ(TexelAt(*texture, 14, 5), 0xFC00u);
    EXPECT_EQ(TexelAt(*texture, 15, 5), 0x801Fu);
    EXPECT_EQ(TexelAt(*texture, 14, 6), 0xC210u);
    EXPECT_EQ(TexelAt(*texture, 15, 6), 0x0000u);
    // The clipped pixel of the first row is opaque black. Written past the edge of tightly packed
    // rows, it would land here as 0x8000.
    EXPECT_EQ(TexelAt(*texture, 0, 6), 0x0000u) << "the clipped column does not spill into the next row";
    EXPECT_EQ(TexelAt(*texture, 13, 5), 0x0000u);

    struct SRow {
        const char* name;
        int32_t x;
    };
    // The blocks start at 0 and 4, so the white of the first cannot pass for that of the second,
    // and the texel just right of each is still blank.
    for (const SRow& row : {SRow{"missing", 0}, SRow{"broken", 4}}) {
        EXPECT_FALSE(panel.LoadImageToTexture(texture, row.name, 4, 4, 2, 2, row.x, 0)) << row.name;
        // A failed load returns false but still fills the asked 2 x 2 block with white. This is
        // its far corner, and the next check is the first texel beyond it.
        EXPECT_EQ(TexelAt(*texture, row.x + 1, 1), 0xFFFFu) << row.name;
        EXPECT_EQ(TexelAt(*texture, row.x + 2, 0), 0x0000u) << row.name;
    }
    // A null texture is refused even though the picture itself can be found.
    EXPECT_FALSE(panel.LoadImageToTexture(nullptr, "face", 4, 4, 2, 2, 0, 0));

    // A found picture that puts no pixel into the texture is not loaded.
    const struct {
        const char* what;
        int32_t copyWidth, copyHeight, x, y;
    } nowhere[] = {
        {"right of the texture", 2, 2, 16, 0},
        {"below the texture", 2, 2, 0, 16},
        {"above and left of it", 2, 2, -2, -2},
        {"an empty block", 0, 2, 0, 0},
    };
    // Clipping leaves nothing in each row: columns and rows end at 15, so a block at 16 starts
    // outside, and a 2 x 2 block at (-2, -2) ends at -1.
    for (const auto& row : nowhere)
        EXPECT_FALSE(panel.LoadImageToTexture(texture, "face", 4, 4, row.copyWidth, row.copyHeight, row.x, row.y))
            << row.what;
}

} // namespace
