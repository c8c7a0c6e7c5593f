#pragma once
// The application's file locations. The home is $PEMO_HOME when set (tests get
// a fresh one each), else ~/.local/share/pemo. Folders are created on demand.
#include <filesystem>

namespace pf {

std::filesystem::path homeDirectory();
std::filesystem::path documentsDirectory();    // home/Documents
std::filesystem::path libraryDirectory();      // home/Library
std::filesystem::path cachesDirectory();       // home/Library/Caches
std::filesystem::path preferencesDirectory();  // home/Library/Preferences
std::filesystem::path temporaryDirectory();    // home/tmp

// The folder of the running program, so that an installed program finds what
// was installed beside it; empty when the system cannot tell.
std::filesystem::path executableDirectory();

// Forgets the home read from the environment, so the next call reads
// PEMO_HOME again (tests, between cases).
void resetPaths();

}  // namespace pf
