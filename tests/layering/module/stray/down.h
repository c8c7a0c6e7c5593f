#pragma once
// A folder the order does not name.
#include "tests/layering/module/base/upward.h"
