// The choice button: each click steps to the next choice with a click
// sound (played by the interface root's player; none without one), after
// the last back to the first, a change reported once; indices outside the
// list select the first; a double click steps once.

#include "ui/ChoiceButton.h"

#include "tests/ui/InterfaceSounds.h"
#include "ui/ControlSounds.h"
#include "tests/ui/InterfaceWindowFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class ChoiceButtonTest : public InterfaceWindowFixture {
protected:
    void SetUp() override {
        InterfaceWindowFixture::SetUp();
        button = std::make_unique<CChoiceButton>(root, 100, 100, 300, 130, "low", world);
        button->AddChoice("medium");
        button->AddChoice(nullptr);
    }
    void BeforeRootCloses() override { button.reset(); }

    CInterfaceSounds sounds;
    std::unique_ptr<CChoiceButton> button;
};

TEST_F(ChoiceButtonTest, ClicksStepThroughTheChoicesAndWrapWithAClickEach) {
    EXPECT_EQ(button->GetChoices(), (std::vector<std::string>{"low", "medium", ""}));
    int32_t index = -1;
    EXPECT_TRUE(button->GetSelection(index));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(button->GetSelection(index)) << "reported once";
    sounds.Take();
    for (const int32_t expected : {1, 2, 0, 1}) {
        button->handled = 0;
        button->OnLButtonDown(0, 150, 110);
        EXPECT_EQ(button->handled, 0) << "the click stays open to the windows below";
        EXPECT_TRUE(button->GetSelection(index));
        EXPECT_EQ(index, expected);
    }
    EXPECT_EQ(sounds.Take(), std::vector<std::string>(4, CChoiceButton::kClickSound));
}

// A program without an interface root has no click player: the button still steps.
TEST_F(ChoiceButtonTest, WithoutAClickPlayerAClickStepsSilently) {
    const FControlSoundPlayer rootPlayer = SetControlSoundPlayer(nullptr);
    ASSERT_NE(rootPlayer, nullptr) << "the created root installed its player";
    sounds.Take();
    button->OnLButtonDown(0, 150, 110);
    SetControlSoundPlayer(rootPlayer);
    int32_t index = -1;
    EXPECT_TRUE(button->GetSelection(index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(sounds.Take().empty());
}

TEST_F(ChoiceButtonTest, AnIndexOutsideTheListSelectsTheFirstAndADoubleClickStepsOnce) {
    int32_t index = -1;
    for (const int32_t outside : {3, 4, -1}) {
        button->Select(1);
        button->Select(outside);
        EXPECT_TRUE(button->GetSelection(index));
        EXPECT_EQ(index, 0) << outside;
    }
    button->OnLButtonDown(0, 150, 110);
    button->OnLButtonDblClk(0, 150, 110);
    button->GetSelection(index);
    EXPECT_EQ(index, 1);
}

} // namespace
