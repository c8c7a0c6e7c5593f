#pragma once
// Names of the running test's own, for what outlives a test in a program
// that shares one stand-in or one engine between its tests (users, targets,
// rooms, accounts): no test meets what another left, nor what its own run
// before left when the program repeats it.
#include <string>

namespace pf::test {

// "<base>-<n>": the same for every call within one test, and n new for each
// test the program starts, repeats included.
std::string uniqueName(const std::string& base);

// The test main calls this as each test starts.
void startTestNames();

}  // namespace pf::test
