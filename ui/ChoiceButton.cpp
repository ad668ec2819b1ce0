/*
 * Draws the selected text into a surface and records that a selection was made until GetSelection
 * reads and clears it. The constructor depends on its order: Select draws on the surface and reads
 * the list, so both must exist first.
 */
#include "ui/ChoiceButton.h"

#include "ui/ControlSounds.h"
#include "ui/I3DSurface.h"

#include <memory>

CChoiceButton::CChoiceButton(CInterface3D& root, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             const char* firstChoice, CWorldClient& world)
    : CInterfaceWindow(root, world) {
    SetRect({left, top, right, bottom});
    surface = AddSurface(std::make_unique<CI3DSurface>(root, left, top, right, bottom,
                                                       CI3DSurface::kTransparent | CI3DSurface::kActive, true));
    AddChoice(firstChoice);
    Select(0);
}

CChoiceButton::~CChoiceButton() = default;

void CChoiceButton::AddChoice(const char* choice) {
    choices.emplace_back(choice != nullptr ? choice : "");
}

void CChoiceButton::Select(int32_t index) {
    // Negative indices are outside the list as well.
    if (index < 0 || static_cast<size_t>(index) >= choices.size())
        index = 0;
    selected = index;
    if (surface != nullptr) {
        surface->Clear();
        surface->DrawText(choices[static_cast<size_t>(selected)], {}, kFont, kTextColour, 0, true);
    }
    // Set even when the index stays the same, and by the constructor, so the first GetSelection
    // returns true.
    changed = 1;
}

bool CChoiceButton::GetSelection(int32_t& index) {
    index = selected;
    const bool wasChanged = changed != 0;
    changed = 0;
    return wasChanged;
}

void CChoiceButton::OnLButtonDown(int32_t /*keys*/, int32_t /*x*/, int32_t /*y*/) {
    PlayControlSound(kClickSound);
    // Select wraps the step: with 3 choices, 2 + 1 is outside the list and becomes 0.
    Select(selected + 1);
}
