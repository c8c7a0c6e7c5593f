#include "platform/foundation/log.h"

#include <atomic>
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

// Read without the lock on the gathering path; set under it.
std::atomic<bool> g_sinkSet{false};

constexpr size_t kGatherLimit = 64 * 1024;

struct Gathered {
    int depth = 0;
    std::string text;  // whole lines, each ending in a newline
};

Gathered& gathered() {
    thread_local Gathered g;
    return g;
}

// With the lock held.
void writeConsole(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void flushGathered(Gathered& g) {
    if (g.text.empty()) return;
    std::lock_guard lock(logMutex());
    if (sink()) {
        // A sink set meanwhile still gets every line on its own.
        std::string_view rest(g.text);
        while (!rest.empty()) {
            size_t end = rest.find('\n');
            sink()(std::string(rest.substr(0, end)));
            rest.remove_prefix(end + 1);
        }
    } else {
        writeConsole(g.text);
    }
    g.text.clear();
}

}  // namespace

void setLogSink(LogSink s) {
    std::lock_guard g(logMutex());
    sink() = std::move(s);
    g_sinkSet = static_cast<bool>(sink());
}

void logLine(std::string_view line) {
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    Gathered& g = gathered();
    if (g.depth > 0 && !g_sinkSet.load(std::memory_order_relaxed)) {
        g.text.append(line);
        g.text.push_back('\n');
        if (g.text.size() >= kGatherLimit) flushGathered(g);
        return;
    }
    std::lock_guard lock(logMutex());
    if (sink()) {
        sink()(std::string(line));
        return;
    }
    std::string out(line);
    out += '\n';
    writeConsole(out);
}

void log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Most lines fit on the stack; only a long one is formatted twice.
    char local[256];
    int n = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (n < 0) n = 0;
    if (static_cast<size_t>(n) < sizeof local) {
        va_end(args);
        logLine(std::string_view(local, static_cast<size_t>(n)));
        return;
    }
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    logLine(std::string_view(buf.data(), static_cast<size_t>(n)));
}

LogBatch::LogBatch() {
    ++gathered().depth;
}

LogBatch::~LogBatch() {
    Gathered& g = gathered();
    if (--g.depth == 0) flushGathered(g);
}

}  // namespace pf
