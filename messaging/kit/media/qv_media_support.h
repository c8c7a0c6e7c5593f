#pragma once
// The map screens' back item, which the media screens share.
#include <functional>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/view_controller.h"

// The custom back item: a button at (0, 6, 42, 23) with "navigator_btn_back"
// and the kit string "Back" in the kit's navigation tint.
pf::BarButtonItemPtr QVMediaBackBarButtonItem(std::function<void()> action);
