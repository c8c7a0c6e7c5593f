#pragma once
// The console log: one line per call on standard error, whole lines even when
// threads log at once.
#include <functional>
#include <string>
#include <string_view>

namespace pf {

// printf-style; a trailing newline is added when missing.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logLine(std::string_view line);

// Receives every line (without the newline) in place of the console while
// set; nullptr restores the console. Tests use it to check what was logged.
using LogSink = std::function<void(const std::string&)>;
void setLogSink(LogSink sink);

}  // namespace pf
