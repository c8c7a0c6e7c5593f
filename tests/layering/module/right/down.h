#pragma once
// Runs down, and to another module, as it may.
#include "platform/foundation/text.h"
#include "tests/layering/module/base/upward.h"
