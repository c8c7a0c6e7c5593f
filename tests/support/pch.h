// Headers that almost every test program includes, parsed once per program.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmake/module_pch.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
