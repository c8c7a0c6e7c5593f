#pragma once
// Runs down past a rank, and within its own folder, as it may.
#include "tests/layering/module/base/upward.h"
#include "tests/layering/module/left/across.h"
#include "tests/layering/module/right/down.h"
#include "tests/layering/module/top/down.h"
