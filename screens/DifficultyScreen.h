#pragma once

// CDifficultyScreen: the question before a new game, a message box with two
// rows to choose from, easy (choice 1) and hard (choice 0, chosen at first).
// Its layout follows the heights of its title and help text. OK (the button
// or Enter) makes the choice the current difficulty level and answers the
// box's code OR 1; Cancel (the button or Esc) changes nothing and answers
// code OR 2. Main thread only; the interface root owns it.

#include "screens/MessageBoxScreen.h"

#include <cstdint>

class CI3DFigure;

class CDifficultyScreen : public CMessageBoxScreen {
public:
    static constexpr int32_t kResultCode = 0x20000;
    static constexpr const char* kTitle = "option_difficulty";
    static constexpr const char* kHelpKey = "tip option_difficulty";
    static constexpr const char* kEasyKey = "difficulty_easy";
    static constexpr const char* kHardKey = "difficulty_hard";
    static constexpr int32_t kEasy = 1;
    static constexpr int32_t kHard = 0;
    // The texture shift that shows a radio figure's chosen picture (23 texels left).
    static constexpr float kChosenShift = -0.08984375f;

    // Where the parts lie for a title B and a help text D units high.
    struct SDifficultyLayout {
        int32_t top = 0;    // e = (442 - D - B) / 2
        int32_t height = 0; // T = D + B + 108
        SRect okButton;
        SRect cancelButton;
        SRect easyRadio;
        SRect hardRadio;
    };
    // The radios' horizontal shift o comes from the two labels' widths.
    static SDifficultyLayout ComputeDifficultyLayout(int32_t titleHeight, int32_t helpHeight, int32_t easyWidth,
                                                     int32_t hardWidth);

    explicit CDifficultyScreen(CInterface3D& root, CWorldClient& world = GetWorldClient());
    ~CDifficultyScreen() override;

    void OnActivate() override;
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnKeyDown(int32_t virtualKey, int32_t repeat, int32_t keyData) override;

    int32_t GetChoice() const { return choice; }
    const SDifficultyLayout& GetDifficultyLayout() const { return difficultyLayout; }
    CI3DFigure* GetRadio(int32_t index) const { return radios[index]; }

private:
    void Choose(int32_t newChoice);
    void Confirm();

    int32_t choice = kHard;
    SDifficultyLayout difficultyLayout;
    CI3DFigure* radios[2] = {nullptr, nullptr};
};
