#include "platform/foundation/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace pf {
namespace {

std::mutex& logMutex() {
    static auto* mu = new std::mutex;
    return *mu;
}

LogSink& sink() {
    static auto* s = new LogSink;
    return *s;
}

}  // namespace

void setLogSink(LogSink s) {
    std::lock_guard g(logMutex());
    sink() = std::move(s);
}

void logLine(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::lock_guard g(logMutex());
    if (sink()) {
        sink()(std::string(line));
        return;
    }
    std::string out(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        text.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(args);
    logLine(text);
}

}  // namespace pf
