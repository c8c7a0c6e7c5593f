#pragma once
// The kit's custom back items: the chat screen's and the map screens'.
#include <functional>
#include <string>

#include "platform/media/color.h"
#include "platform/ui/view_controller.h"

// A button at (0, 6, width, 23) with the arrow "navigator_btn_back" at
// (-10, 0, 22, 22) and the title at (12, 0, width - 2, 22) in 15-point type.
pf::BarButtonItemPtr QVBackBarButtonItem(const std::string& title, double width,
                                         pf::Color textColor, std::function<void()> action);

// The map screens' item: 42 wide, the kit string "Back" in the kit's
// navigation tint.
pf::BarButtonItemPtr QVMediaBackBarButtonItem(std::function<void()> action);
