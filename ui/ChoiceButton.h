#pragma once

// CChoiceButton: a text field that steps through its list of texts, one step
// a left click (with a click sound), back to the first after the last. The
// chosen text is drawn into a surface over the button. The owner asks
// GetSelection once a frame to learn of a change. A double click steps once.
// Main thread only; owned by its screen.

#include "ui/InterfaceWindow.h"

#include <cstdint>
#include <string>
#include <vector>

class CChoiceButton : public CInterfaceWindow {
public:
    static constexpr const char* kClickSound = "buttons\\messbox\\ok.wav";
    static constexpr uint32_t kTextColour = 0xA7D7E4;
    static constexpr int32_t kFont = 1;

    // Starts with the one choice (an empty text for null), selected.
    CChoiceButton(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
                  const char* firstChoice = nullptr, CWorldClient& world = GetWorldClient());
    ~CChoiceButton() override;

    // Appends a choice; null appends an empty text.
    void AddChoice(const char* choice);
    // Shows the choice; an index outside the list selects the first.
    void Select(int32_t index);
    // The index, and whether it changed since the last call.
    bool GetSelection(int32_t& index);

    // Steps to the next choice; the click is left to the windows below.
    void OnLButtonDown(int32_t keys, int32_t x, int32_t y) override;
    void OnLButtonDblClk(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) override {}

    const std::vector<std::string>& GetChoices() const { return choices; }
    int32_t GetSelectedIndex() const { return selected; }
    CI3DSurface* GetTextSurface() const { return surface; }

private:
    std::vector<std::string> choices;
    int32_t selected = 0;
    uint8_t changed = 0;
    CI3DSurface* surface = nullptr;
};
