#pragma once
// Pieces the media screens share: bundle images that keep their name (so a
// dump of the screen says which picture shows) and the map screens' back
// item.
#include <functional>
#include <string>

#include "platform/media/image.h"
#include "platform/ui/view_controller.h"

// The image of "Vessiq.bundle", named; none when the bundle lacks it.
pf::ImagePtr QVMediaImage(const std::string& name);

// The custom back item: a button at (0, 6, 42, 23) with "navigator_btn_back"
// and the kit string "Back" in the kit's navigation tint.
pf::BarButtonItemPtr QVMediaBackBarButtonItem(std::function<void()> action);
