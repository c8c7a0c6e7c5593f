#pragma once
// Runs across: a folder reaching for the other one of its rank, written as
// loosely as the preprocessor allows.
// clang-format off
  #  include "tests/layering/module/right/down.h"
// clang-format on
