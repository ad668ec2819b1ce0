#pragma once

// What the info panel of an inventory screen shows for the pointer: the item
// under it in the first of the panels that has one, else the help of the
// cell code there. Shared by the screens whose hover goes through camp panels.

#include <cstdint>
#include <initializer_list>

class CCampPanel;
class CInfoPanel;

// True when a panel had an item or a cell code at the point (and the info
// panel now shows it); false leaves the info panel as it was.
bool ShowPanelHover(CInfoPanel& info, std::initializer_list<CCampPanel*> panels, int32_t x, int32_t y);
