#pragma once
// Where the files the program reads besides its code live: the folder named
// by PEMO_RESOURCES, else PEMO_SOURCE_DIR/resources, else the installed
// resources beside the program (<prefix>/share/pemo/resources for
// <prefix>/bin), else the resources folder of the source tree the program
// was built from (a program run from the build tree).
#include <optional>
#include <string>

namespace pf {

std::string resourcesRoot();
// Full path of an existing file below the root, or none.
std::optional<std::string> resourcePath(const std::string& relative);

}  // namespace pf
