#include "platform/media/resources.h"

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/paths.h"

// Where the install puts the resources, relative to the installed program.
#ifndef PEMO_INSTALLED_RESOURCES
#define PEMO_INSTALLED_RESOURCES "../share/pemo/resources"
#endif

namespace pf {

namespace {

// Where the program's own place says the resources are; looked for once,
// since the program does not move and pictures ask on every lookup.
std::string besideTheProgram() {
    std::filesystem::path dir = executableDirectory();
    if (dir.empty()) return "resources";
    std::filesystem::path installed = (dir / PEMO_INSTALLED_RESOURCES).lexically_normal();
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
    // A program run from the build tree (build/<preset>/...) finds the
    // checkout above it, rather than from a path compiled in, which would
    // make this object a compiler-cache miss in every clone.
    for (std::filesystem::path at = dir; at.has_relative_path(); at = at.parent_path()) {
        if (std::filesystem::exists(at / "platform" / "media" / "resources.h", ec) &&
            std::filesystem::is_directory(at / "resources", ec))
            return (at / "resources").string();
    }
    return "resources";
}

}  // namespace

std::string resourcesRoot() {
    if (const char* r = std::getenv("PEMO_RESOURCES"); r && *r) return r;
    if (const char* s = std::getenv("PEMO_SOURCE_DIR"); s && *s)
        return std::string(s) + "/resources";
    static const std::string found = besideTheProgram();
    return found;
}

std::optional<std::string> resourcePath(const std::string& relative) {
    if (relative.empty()) return std::nullopt;
    std::filesystem::path p = std::filesystem::path(resourcesRoot()) / relative;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
    return std::nullopt;
}

}  // namespace pf
