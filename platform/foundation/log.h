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

// While one lives, the console lines of its thread are gathered and written
// together when the outermost one ends (or when much has gathered): one write
// for a burst of lines instead of one flushed write each. Lines stay whole
// and in order; a sink still gets each line as it is logged.
class LogBatch {
  public:
    LogBatch();
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;
};

}  // namespace pf
