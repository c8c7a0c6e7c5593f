/*
 * Keeps the application's shortcut items and handler in one mutex-guarded registry, and runs a
 * small line protocol over a Unix socket so that another process can trigger a shortcut here. The
 * sender writes a type and a newline; the acceptor thread reads it, calls perform(), and answers
 * "ok" or "no". perform() looks the item up and queues the handler on the main queue, so handlers
 * never run on the acceptor thread. The mutex is not recursive, so no function may call another
 * locking one while holding it.
 */
#include "platform/device/shortcuts.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/foundation/dispatch.h"
#include "platform/foundation/paths.h"

namespace pf {

namespace {

constexpr size_t kMaxTypeLength = 256;

struct Registry {
    std::mutex mu;
    std::vector<ShortcutItem> items;
    HomeScreenShortcuts::Handler handler;
    int listener = -1;
    std::thread acceptor;
};

// Allocated once and never freed, so no destructor runs at exit on a mutex in use or a thread
// still joinable.
Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

std::filesystem::path socketPath() {
    return temporaryDirectory() / "launcher.sock";
}

// The socket's address; false when the path does not fit in one.
bool socketAddress(sockaddr_un& addr) {
    std::string path = socketPath().string();
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The copy below includes the terminating zero, so a path must be shorter than the array: with
    // Linux's 108 bytes, 107 fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One line of at most kMaxTypeLength bytes, without its newline.
std::optional<std::string> readLine(int fd) {
    std::string line;
    char c = 0;
    // At 256 bytes the loop still runs once more to read the newline; a 257th byte of text ends it
    // with nullopt. A stream that closes before its newline also gives nullopt, and the partial
    // text is dropped.
    while (line.size() <= kMaxTypeLength) {
        ssize_t n = ::read(fd, &c, 1);
        if (n <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
    return std::nullopt;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. send() may take only part of the text, hence the loop.
        ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void acceptShortcuts(int listener) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // the listener was shut down
        }
        auto type = readLine(fd);
        // "ok" means the handler call was queued, not that it has finished.
        bool taken = type && !type->empty() && HomeScreenShortcuts::perform(*type);
        writeAll(fd, taken ? "ok\n" : "no\n");
        ::close(fd);
    }
}

}  // namespace

void HomeScreenShortcuts::setShortcutItems(std::vector<ShortcutItem> items) {
    std::lock_guard g(registry().mu);
    registry().items = std::move(items);
}

std::vector<ShortcutItem> HomeScreenShortcuts::shortcutItems() {
    std::lock_guard g(registry().mu);
    return registry().items;
}

void HomeScreenShortcuts::reset() {
    stopListening();
    setShortcutItems({});
    setHandler(nullptr);
}

ShortcutItem HomeScreenShortcuts::itemOfType(const std::string& type) {
    for (const ShortcutItem& item : shortcutItems()) {
        if (item.type == type) return item;
    }
    ShortcutItem bare;
    bare.type = type;
    bare.localizedTitle = type;
    return bare;
}

void HomeScreenShortcuts::setHandler(Handler handler) {
    std::lock_guard g(registry().mu);
    registry().handler = std::move(handler);
}

bool HomeScreenShortcuts::perform(const std::string& type) {
    {
        // Released before itemOfType(), which takes the same mutex.
        std::lock_guard g(registry().mu);
        if (!registry().handler) return false;
    }
    ShortcutItem item = itemOfType(type);
    DispatchQueue::main().async([item = std::move(item)] {
        // Read again because the handler may have changed since queuing; if cleared, nothing runs
        // although perform() returned true. It is called outside the lock so that it may use this
        // class itself.
        Handler handler;
        {
            std::lock_guard g(registry().mu);
            handler = registry().handler;
        }
        if (handler) handler(item);
    });
    return true;
}

bool HomeScreenShortcuts::listen() {
    Registry& r = registry();
    // Held to the end, so two callers cannot both bind the path.
    std::lock_guard g(r.mu);
    if (r.listener >= 0) return true;
    sockaddr_un addr{};
    if (!socketAddress(addr)) return false;
    std::error_code ec;
    std::filesystem::create_directories(socketPath().parent_path(), ec);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A socket left by a program that ended without stopping is stale: no one
    // answers there any more.
    ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    r.listener = fd;
    r.acceptor = std::thread(acceptShortcuts, fd);
    return true;
}

void HomeScreenShortcuts::stopListening() {
    Registry& r = registry();
    std::thread acceptor;
    int fd = -1;
    {
        std::lock_guard g(r.mu);
        fd = r.listener;
        r.listener = -1;
        // The thread is moved out and joined without the lock, since the acceptor may be waiting
        // for it inside perform().
        acceptor = std::move(r.acceptor);
    }
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    // shutdown() wakes the blocked accept; closing waits for the join so the descriptor number
    // cannot be reused while the acceptor still uses it.
    if (acceptor.joinable()) acceptor.join();
    ::close(fd);
    std::error_code ec;
    std::filesystem::remove(socketPath(), ec);
}

bool HomeScreenShortcuts::deliverToRunningProgram(const std::string& type) {
    // A newline inside the type would end the line early and deliver a shortened type.
    if (type.empty() || type.size() > kMaxTypeLength || type.find('\n') != std::string::npos) {
        return false;
    }
    sockaddr_un addr{};
    if (!socketAddress(addr)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    writeAll(fd, type + "\n");
    auto answer = readLine(fd);
    ::close(fd);
    // A listening program without a handler answers "no", which gives false just as a failed
    // connection does.
    return answer && *answer == "ok";
}

}  // namespace pf
