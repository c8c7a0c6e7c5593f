#pragma once
// Leaves the module: the shell reaching for the practice screens.
#include "app/practice/home/ld_practice_scenes.h"
