#pragma once
// Reading a file the program is pointed at from outside (a path from the
// environment, a file in a folder a person fills). Only a regular file is
// read, and it is opened without blocking, so a FIFO, a device or a folder
// is refused at once rather than waited on. Reading a regular file may
// still take long (a slow or network disk): call this off the main thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pf {

// The file's bytes, if it is a regular file of at most `mostBytes`; else
// none, and `whyNot` says why, to follow the path in a message ("is a FIFO,
// not a regular file", "is longer than 100 bytes", "cannot be opened: No
// such file or directory").
std::optional<std::string> readRegularFile(const std::filesystem::path& path, size_t mostBytes,
                                           std::string& whyNot);

}  // namespace pf
