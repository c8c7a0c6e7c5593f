#pragma once
// Runs across: a screen reaching for another of its rank.
#include "app/core/web/ld_web_view_view_controller.h"
