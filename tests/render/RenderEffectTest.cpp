/*
 * Checks how CRenderEffectManager turns effect descriptions into passes, each recorded as a state
 * block on the device. A recording device with adjustable caps stands in for the hardware, and
 * ReadBlock applies a block to find out which states it sets. Stages that fit the device's texture
 * count and operations share the first pass; each later stage gets a pass of its own that works
 * through blending. Further tests cover the registry of default ids, the lifetime of effects and
 * their blocks, and the fatal errors. The device must outlive the manager, which deletes its
 * blocks through it.
 */
#include "render/RenderEffect.h"

#include "platform/RecordingGraphicsDevice.h"
#include "tests/support/FatalCatcher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>

using namespace platform;

namespace {

// A recording device with a made 3D device, its caps changed by the test.
struct SDevice {
    explicit SDevice(uint32_t maxTextures = 2, bool bumpMapping = false) {
        SDeviceProfile profile = CRecordingGraphicsDevice::DefaultProfile(64, 64);
        // The caps are changed in the profile for each listed device before the recording device
        // is built from it, so it does not matter which one CreateDevice picks.
        for (SDeviceInfo& info : profile.devices) {
            info.desc.maxSimultaneousTextures = maxTextures;
            if (bumpMapping)
                info.desc.textureOpCaps |= (1u << (TOP_BUMPENVMAP - 1)) | (1u << (TOP_BUMPENVMAPLUMINANCE - 1));
        }
        device = std::make_unique<CRecordingGraphicsDevice>(profile);
        SSurfaceDesc desc;
        // The flags say which fields of the description are filled in, so they must match the
        // assignments below.
        desc.flags = SSurfaceDesc::kCaps | SSurfaceDesc::kWidth | SSurfaceDesc::kHeight;
        desc.caps = caps::k3DDevice | caps::kOffscreenPlain;
        desc.width = 64;
        desc.height = 64;
        std::shared_ptr<CGraphicsSurface> target;
        // EXPECT is used because a failing ASSERT returns from the function, which gtest does not
        // allow in a constructor.
        EXPECT_EQ(device->CreateSurface(desc, target), gfx::kOk);
        EXPECT_EQ(device->CreateDevice(1, target), gfx::kOk);
    }
    std::unique_ptr<CRecordingGraphicsDevice> device;
};

// What a state block sets: (stage, state) -> value for stage states, state -> value for render states.
struct SBlockContent {
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stages;
    std::map<uint32_t, uint32_t> render;
};

// Fills every state with a marker, applies the block and keeps what changed.
SBlockContent ReadBlock(CGraphicsDevice& device, uint32_t handle) {
    // A state that a block sets to this very value would look untouched, so the marker must differ
    // from all values the effects use.
    constexpr uint32_t kMarker = 0xDEADBEEFu;
    // Overwriting all stages and states first removes what an earlier ReadBlock or the recording
    // of effects left on the device. The device keeps the markers afterwards, so its own states
    // mean nothing to a test after this call.
    for (uint32_t stage = 0; stage < CGraphicsDevice::kStageCount; ++stage)
        for (uint32_t state = 0; state < TSS_COUNT; ++state)
            device.SetTextureStageState(stage, state, kMarker);
    for (uint32_t state = 0; state < RS_COUNT; ++state)
        device.SetRenderState(state, kMarker);
    EXPECT_EQ(device.ApplyStateBlock(handle), gfx::kOk);
    SBlockContent content;
    for (uint32_t stage = 0; stage < CGraphicsDevice::kStageCount; ++stage)
        for (uint32_t state = 0; state < TSS_COUNT; ++state)
            if (device.StageState(stage, state) != kMarker)
                content.stages[{stage, state}] = device.StageState(stage, state);
    for (uint32_t state = 0; state < RS_COUNT; ++state)
        if (device.RenderStates()[state] != kMarker)
            content.render[state] = device.RenderStates()[state];
    return content;
}

using StageMap = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;
using RenderMap = std::map<uint32_t, uint32_t>;

StageMap DisablesStage(uint32_t stage) {
    // Both the colour and the alpha operation are switched off. In Direct3D a disabled colour
    // operation also ends the chain, so later stages need no entry.
    return {{{stage, TSS_COLOROP}, TOP_DISABLE}, {{stage, TSS_ALPHAOP}, TOP_DISABLE}};
}

RenderMap Blend(uint32_t source, uint32_t destination) {
    // The source factor scales the new pixel and the destination factor the one already in the
    // target; the sum of both is written.
    return {{RS_SRCBLEND, source}, {RS_DESTBLEND, destination}};
}

} // namespace

TEST(RenderEffectManager, EmptyEffectsHaveOnePassThatOnlyDisablesStageZero) {
    for (bool singleTexture : {false, true}) {
        SDevice d;
        CRenderEffectManager manager(*d.device, singleTexture);
        for (int32_t id : {0, 8}) {
            SCOPED_TRACE(id);
            CRenderEffect* effect = manager.GetDefaultEffect(id);
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->GetId(), id);
            EXPECT_EQ(effect->firstPassStages, 0);
            ASSERT_EQ(effect->stateBlocks.size(), 1u);
            const SBlockContent block = ReadBlock(*d.device, effect->stateBlocks[0]);
            // The first pass disables the stage whose index equals firstPassStages, here 0, so
            // textures left over from earlier drawing have no effect.
            EXPECT_EQ(block.stages, DisablesStage(0));
            EXPECT_TRUE(block.render.empty());
        }
    }
}

TEST(RenderEffectManager, SingleTextureGivesEveryStageItsOwnPass) {
    // The device could combine four textures and do bump mapping, so any split into passes comes
    // from the single-texture flag alone.
    SDevice d(4, true);
    CRenderEffectManager manager(*d.device, true);
    for (int32_t id = 1; id <= 7; ++id) {
        CEffectDescription description;
        ASSERT_TRUE(CRenderEffectManager::BuildDefaultDescription(id, description));
        CRenderEffect* effect = manager.GetDefaultEffect(id);
        ASSERT_NE(effect, nullptr);
        // One block per described stage: the first stage makes the first pass and each other stage
        // a further one.
        EXPECT_EQ(effect->stateBlocks.size(), description.size()) << id;
        EXPECT_EQ(effect->firstPassStages, 1) << id;
    }

    // Effect 5: stage 0 alone in the first pass (it has no texture operation), its one/zero blend never
    // recorded; the two further passes hold only their blends.
    CRenderEffect* effect = manager.GetDefaultEffect(5);
    ASSERT_EQ(effect->stateBlocks.size(), 3u);
    SBlockContent first = ReadBlock(*d.device, effect->stateBlocks[0]);
    EXPECT_EQ(first.stages, DisablesStage(1));
    EXPECT_TRUE(first.render.empty());
    SBlockContent second = ReadBlock(*d.device, effect->stateBlocks[1]);
    EXPECT_TRUE(second.stages.empty());
    // One/one adds the pass to the target, which replaces the TOP_ADD that stage 1 would do in a
    // combined pass.
    EXPECT_EQ(second.render, Blend(BLEND_ONE, BLEND_ONE));
    SBlockContent third = ReadBlock(*d.device, effect->stateBlocks[2]);
    EXPECT_TRUE(third.stages.empty());
    // With these factors the target becomes source * destination + destination * source, twice the
    // product, which matches the TOP_MODULATE2X of the third stage.
    EXPECT_EQ(third.render, Blend(BLEND_DESTCOLOR, BLEND_SRCCOLOR));
}

TEST(RenderEffectManager, TwoSimultaneousTexturesPutTwoStagesInTheFirstPass) {
    SDevice d(2);
    CRenderEffectManager manager(*d.device, false);

    CRenderEffect* additive = manager.GetDefaultEffect(3);
    ASSERT_NE(additive, nullptr);
    EXPECT_EQ(additive->firstPassStages, 2);
    ASSERT_EQ(additive->stateBlocks.size(), 1u);
    SBlockContent block = ReadBlock(*d.device, additive->stateBlocks[0]);
    // Stage 0 is absent from the expected map because its description has no texture operation;
    // stage 2 is the first unused one.
    StageMap expected = DisablesStage(2);
    expected[{1, TSS_COLOROP}] = TOP_ADD;
    expected[{1, TSS_COLORARG1}] = TA_TEXTURE;
    expected[{1, TSS_COLORARG2}] = TA_CURRENT;
    expected[{1, TSS_ALPHAOP}] = TOP_DISABLE;
    expected[{1, TSS_ALPHAARG1}] = TA_TEXTURE;
    expected[{1, TSS_ALPHAARG2}] = TA_CURRENT;
    EXPECT_EQ(block.stages, expected);
    // Both stages fit one pass, so the blend that the description holds for stage 1 is not needed
    // and must not be recorded.
    EXPECT_TRUE(block.render.empty());

    CRenderEffect* glow = manager.GetDefaultEffect(5);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->firstPassStages, 2);
    // Three stages on a device with two textures: the first pass takes stages 0 and 1, and the
    // third stage is left for one more pass.
    ASSERT_EQ(glow->stateBlocks.size(), 2u);
    block = ReadBlock(*d.device, glow->stateBlocks[0]);
    EXPECT_EQ(block.stages.at({1, TSS_COLOROP}), TOP_ADD);
    EXPECT_EQ(block.stages.count({0, TSS_COLOROP}), 0u);
    EXPECT_EQ(block.stages.at({2, TSS_COLOROP}), TOP_DISABLE);
    EXPECT_TRUE(block.render.empty());
    block = ReadBlock(*d.device, glow->stateBlocks[1]);
    EXPECT_TRUE(block.stages.empty());
    EXPECT_EQ(block.render, Blend(BLEND_DESTCOLOR, BLEND_SRCCOLOR));
}

TEST(RenderEffectManager, OperationsTheDeviceCannotDoSplitThePass) {
    struct SCase {
        const char* name;
        uint32_t maxTextures;
        bool bumpMapping;
        int32_t firstPass;
        size_t passes;
    };
    // Effects 6 and 7 have three stages, and stage 1 needs a bump operation. Without it the first
    // pass ends after stage 0, whatever the texture count, and the other two stages take a pass
    // each. With it the texture count sets the limit: two textures give 2 stages and 1 + (3 - 2) =
    // 2 passes.
    const SCase cases[] = {
        {"no bump mapping, three textures", 3, false, 1, 3},
        {"no bump mapping, two textures", 2, false, 1, 3},
        {"bump mapping, three textures", 3, true, 3, 1},
        {"bump mapping, two textures", 2, true, 2, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SDevice d(c.maxTextures, c.bumpMapping);
        CRenderEffectManager manager(*d.device, false);
        for (int32_t id : {6, 7}) {
            CRenderEffect* effect = manager.GetDefaultEffect(id);
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->firstPassStages, c.firstPass) << id;
            ASSERT_EQ(effect->stateBlocks.size(), c.passes) << id;
            // The first pass never sets up a stage it left out, and disables the first one it did not use.
            const SBlockContent first = ReadBlock(*d.device, effect->stateBlocks[0]);
            const uint32_t k = static_cast<uint32_t>(c.firstPass);
            // at() throws if the block did not set the state, so a missing entry fails the test as
            // well as a wrong value.
            EXPECT_EQ(first.stages.at({k, TSS_COLOROP}), TOP_DISABLE);
            // With k = 1 the colour operation of stage 1 is set anyway, to disable it, so the
            // argument is what shows that the stage was not set up.
            if (k < 2)
                EXPECT_EQ(first.stages.count({1, TSS_COLORARG1}), 0u);
            else
                EXPECT_EQ(first.stages.at({1, TSS_COLOROP}), id == 6 ? TOP_BUMPENVMAP : TOP_BUMPENVMAPLUMINANCE);
            // Further passes of these effects have no blend to set.
            for (size_t pass = 1; pass < effect->stateBlocks.size(); ++pass) {
                const SBlockContent further = ReadBlock(*d.device, effect->stateBlocks[pass]);
                EXPECT_TRUE(further.stages.empty());
                EXPECT_TRUE(further.render.empty());
            }
        }
    }
}

TEST(RenderEffectManager, DefaultIdsAreTakenOnceAndOtherIdsHaveNoDefaultEntry) {
    SDevice d;
    CRenderEffectManager manager(*d.device, false);
    CEffectDescription description;
    ASSERT_TRUE(CRenderEffectManager::BuildDefaultDescription(3, description));

    // The count shows that a taken id is refused before any state block is recorded; otherwise the
    // failed call would leave blocks that no effect owns.
    const size_t blocksBefore = d.device->GetStateBlockCount();
    EXPECT_EQ(FatalTextOf([&] { manager.RegisterEffect(description, 4, false); }),
              "Can't register default effect 4\n Already exist");
    EXPECT_EQ(d.device->GetStateBlockCount(), blocksBefore);

    // Id 9 lies just past the default ids. The effect is registered and can be found by its
    // pointer, but the lookup by default id does not know it.
    CRenderEffect* effect = manager.RegisterEffect(description, 9, false);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetId(), 9);
    EXPECT_EQ(manager.FindEffect(effect), effect);
    EXPECT_EQ(manager.GetDefaultEffect(9), nullptr);
    EXPECT_EQ(manager.GetDefaultEffect(-1), nullptr);
    CEffectDescription out;
    EXPECT_EQ(manager.GetDefaultEffectDescription(9, out), 0);
    EXPECT_EQ(manager.GetEffectDescription(effect, out), 1);
    // The description was built for effect 3, which has two stages.
    EXPECT_EQ(out.size(), 2u);
}

TEST(RenderEffectManager, DescriptionsAreCopiedOut) {
    SDevice d;
    CRenderEffectManager manager(*d.device, false);
    for (int32_t id = 0; id < CRenderEffectManager::kDefaultCount; ++id) {
        CEffectDescription built;
        ASSERT_TRUE(CRenderEffectManager::BuildDefaultDescription(id, built));
        CEffectDescription out(5); // stale content is replaced
        ASSERT_EQ(manager.GetDefaultEffectDescription(id, out), 1) << id;
        ASSERT_EQ(out.size(), built.size()) << id;
        // Compares the registered descriptions with freshly built ones field by field, so the
        // manager must keep them as built even where it left a blend out of the recorded blocks.
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].textureOp, built[i].textureOp);
            EXPECT_EQ(out[i].colourOp, built[i].colourOp);
            EXPECT_EQ(out[i].colourArg1, built[i].colourArg1);
            EXPECT_EQ(out[i].blend, built[i].blend);
            EXPECT_EQ(out[i].sourceBlend, built[i].sourceBlend);
            EXPECT_EQ(out[i].destinationBlend, built[i].destinationBlend);
        }
    }
    // The copy is the caller's: changing it leaves the registered one alone.
    CEffectDescription out;
    manager.GetDefaultEffectDescription(5, out);
    // Changes the caller's vector alone; the second fetch below has to show the old operation.
    out[1].colourOp = TOP_SUBTRACT;
    CEffectDescription again;
    manager.GetDefaultEffectDescription(5, again);
    EXPECT_EQ(again[1].colourOp, TOP_ADD);

    CEffectDescription none;
    EXPECT_FALSE(CRenderEffectManager::BuildDefaultDescription(9, none));
    EXPECT_EQ(manager.GetDefaultEffectDescription(9, none), 0);
}

TEST(RenderEffectManager, DefaultDescriptionsCarryTheirOperationsAndBlends) {
    struct SRow {
        int32_t id;
        size_t stages;
        // These are the values of stage 1, the first stage that combines with an earlier result.
        uint32_t colourOp1, colourArg1, source1, destination1;
    };
    // Each blend does in the target what the stage operation does in a shared pass. TOP_MODULATE
    // pairs with destination colour/zero, which is source * destination; TOP_ADD with one/one;
    // TOP_BLENDTEXTUREALPHA with source alpha/inverse source alpha. In row 2 the texture's alpha
    // alone scales the picture, so the source factor is zero.
    const SRow rows[] = {
        {1, 2, TOP_MODULATE, TA_TEXTURE, BLEND_DESTCOLOR, BLEND_ZERO},
        {2, 2, TOP_MODULATE, TA_TEXTURE | TA_ALPHAREPLICATE, BLEND_ZERO, BLEND_SRCALPHA},
        {3, 2, TOP_ADD, TA_TEXTURE, BLEND_ONE, BLEND_ONE},
        {4, 2, TOP_BLENDTEXTUREALPHA, TA_TEXTURE, BLEND_SRCALPHA, BLEND_INVSRCALPHA},
        {5, 3, TOP_ADD, TA_TEXTURE, BLEND_ONE, BLEND_ONE},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.id);
        CEffectDescription d;
        ASSERT_TRUE(CRenderEffectManager::BuildDefaultDescription(row.id, d));
        ASSERT_EQ(d.size(), row.stages);
        EXPECT_FALSE(d[0].textureOp);
        EXPECT_TRUE(d[1].textureOp);
        EXPECT_EQ(d[1].colourOp, row.colourOp1);
        EXPECT_EQ(d[1].colourArg1, row.colourArg1);
        EXPECT_EQ(d[1].colourArg2, TA_CURRENT);
        EXPECT_EQ(d[1].alphaOp, TOP_DISABLE);
        // The stage carries a texture operation and a blend at once, because the device's caps
        // decide later which of the two is used.
        EXPECT_TRUE(d[1].blend);
        EXPECT_EQ(d[1].sourceBlend, row.source1);
        EXPECT_EQ(d[1].destinationBlend, row.destination1);
    }
    CEffectDescription five;
    CRenderEffectManager::BuildDefaultDescription(5, five);
    EXPECT_TRUE(five[0].blend);
    // One/zero simply overwrites the target, as the first layer should.
    EXPECT_EQ(five[0].sourceBlend, BLEND_ONE);
    EXPECT_EQ(five[0].destinationBlend, BLEND_ZERO);
    EXPECT_EQ(five[2].colourOp, TOP_MODULATE2X);
}

TEST(RenderEffectManager, DeletingAnEffectDeletesItsBlocksAndClearsItsDefaultEntry) {
    // With one texture per pass, the three stages of effect 5 become three blocks, so a deletion
    // that stops after the first would be noticed.
    SDevice d(1);
    CRenderEffectManager manager(*d.device, false);
    CRenderEffect* effect = manager.GetDefaultEffect(5);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->stateBlocks.size(), 3u);
    // The handles are copied because they are applied again after the effect has given up its
    // blocks.
    const std::vector<uint32_t> blocks = effect->stateBlocks;
    const size_t before = d.device->GetStateBlockCount();

    // An instance keeps the effect alive after the manager lets it go.
    auto* instance = new CRenderEffectInstance;
    // The test takes its own reference by hand and gives it back with Release() below.
    ++instance->refCount;
    instance->SetEffect(effect);

    manager.DeleteRegisteredEffect(effect);
    EXPECT_EQ(d.device->GetStateBlockCount(), before - 3);
    // Applying a deleted handle must fail, which proves that exactly this effect's blocks went,
    // beyond the count being right.
    for (uint32_t handle : blocks)
        EXPECT_EQ(d.device->ApplyStateBlock(handle), gfx::kInvalidStateBlock);
    EXPECT_EQ(manager.GetDefaultEffect(5), nullptr);
    EXPECT_EQ(manager.FindEffect(effect), nullptr);
    CEffectDescription out;
    EXPECT_EQ(manager.GetDefaultEffectDescription(5, out), 0);
    // Reading the id through the instance is valid because SetEffect holds a reference. That same
    // reference keeps the raw pointer usable for the second deletion.
    EXPECT_EQ(instance->effect->GetId(), 5);

    // Deleting it again through the registry does nothing.
    manager.DeleteRegisteredEffect(effect);
    EXPECT_EQ(d.device->GetStateBlockCount(), before - 3);
    // Gives up the test's reference, and with it the hold on the effect; neither pointer may be
    // used after this.
    instance->Release();

    // The id is free again.
    CEffectDescription description;
    CRenderEffectManager::BuildDefaultDescription(5, description);
    // Registration under a default id is fatal while the id is taken, so this succeeds only
    // because the deletion cleared the entry.
    CRenderEffect* again = manager.RegisterEffect(description, 5, false);
    EXPECT_EQ(manager.GetDefaultEffect(5), again);
}

TEST(RenderEffectManager, AnUnregisteredEffectLeavesTheDefaultOfItsIdAlone) {
    SDevice d;
    CRenderEffectManager manager(*d.device, false);
    CRenderEffect* registered = manager.GetDefaultEffect(4);
    // An effect with no blocks and no stages that carries id 4 without having been registered.
    auto* stranger = new CRenderEffect({}, 0, 4);
    ++stranger->refCount;
    manager.DeleteEffect(stranger);
    // The default entry may be cleared only if it holds the same effect, not merely the same id.
    EXPECT_EQ(manager.GetDefaultEffect(4), registered);
    // Zero left means that the test's reference was the last one and that DeleteEffect had not
    // dropped it for an effect it does not hold.
    EXPECT_EQ(stranger->Release(), 0);
}

TEST(RenderEffectManager, DestructionDeletesEveryBlock) {
    SDevice d;
    {
        // The inner scope ends the manager's life while the device is still there to be asked for
        // its block count.
        CRenderEffectManager manager(*d.device, true);
        CEffectDescription description;
        CRenderEffectManager::BuildDefaultDescription(5, description);
        manager.RegisterEffect(description, 20, false);
        // Nine default ids with at least one block each already make nine; the extra effect and
        // the split passes must take the count above that.
        EXPECT_GT(d.device->GetStateBlockCount(), 9u);
    }
    EXPECT_EQ(d.device->GetStateBlockCount(), 0u);
}

TEST(RenderEffectManager, DeviceWithoutCapsIsFatal) {
    CRecordingGraphicsDevice device; // no 3D device made
    // The constructor asks for the caps itself, so the failure comes before there is a manager to
    // use.
    EXPECT_EQ(FatalTextOf([&] { CRenderEffectManager manager(device, false); }),
              "Can't get device caps\n (0x80004005) Generic failure.\n");
}

TEST(RenderEffectManager, StateBlockFailuresAreFatal) {
    SDevice d;
    CRenderEffectManager manager(*d.device, false);
    CEffectDescription description;
    CRenderEffectManager::BuildDefaultDescription(3, description);

    // A block left open by someone else: beginning another fails.
    ASSERT_EQ(d.device->BeginStateBlock(), gfx::kOk);
    const std::string begin = FatalTextOf([&] { manager.RegisterEffect(description, 10, false); });
    // rfind with position 0 tests for a prefix: the result is 0 only if the text starts with these
    // words. The rest, the device's own wording for the code, is left open.
    EXPECT_EQ(begin.rfind("Can't begin state block\n (0x887602FC) ", 0), 0u) << begin;
    uint32_t handle = 0;
    // Closes the block opened above, since the next registration could not begin its own while it
    // is open.
    ASSERT_EQ(d.device->EndStateBlock(handle), gfx::kOk);

    CRenderEffect* effect = manager.RegisterEffect(description, 11, false);
    ASSERT_NE(effect, nullptr);
    // Deletes the block behind the manager's back, so its own attempt on the same handle fails.
    ASSERT_EQ(d.device->DeleteStateBlock(effect->stateBlocks[0]), gfx::kOk);
    const std::string text = FatalTextOf([&] { manager.DeleteEffect(effect); });
    EXPECT_EQ(text.rfind("Can't delete state block " + std::to_string(effect->stateBlocks[0]) + "\n (0x887602FE) ", 0),
              0u)
        << text;
    // Leave the manager able to finish.
    effect->stateBlocks.clear();
    manager.DeleteEffect(effect);
}
