#pragma once
// Runs down, as it may.
#include "app/core/common/ld_common.h"
#include "app/core/ui/ld_main_scenes.h"
