#pragma once
// Fixture of the interface tests: the process-wide interface state starts
// and ends clean.
#include <gtest/gtest.h>

#include "platform/foundation/dispatch.h"
#include "platform/ui/interface_state.h"
#include "platform/ui/storyboard.h"

namespace pf::test {

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        resetInterfaceState();
        Storyboard::resetAll();
    }
    void TearDown() override {
        // Work a test left queued runs now, not in the next test.
        while (drainMainQueue() > 0) {
        }
        resetInterfaceState();
        Storyboard::resetAll();
    }
};

}  // namespace pf::test
