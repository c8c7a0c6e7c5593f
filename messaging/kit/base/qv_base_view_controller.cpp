/*
 * Gives a kit screen a plain root view filling the main screen's bounds.
 */
#include "messaging/kit/base/qv_base_view_controller.h"

#include "platform/ui/window.h"

void QVBaseViewController::loadView() {
    setView(std::make_shared<pf::View>(pf::Screen::bounds()));
}
