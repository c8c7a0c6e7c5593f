#pragma once
// Runs up: the lowest folder reaching for the top one.
#include <string>
#include "tests/layering/module/top/down.h"
