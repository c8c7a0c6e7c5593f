/*
 * Finds the host and port of the messaging server by asking an HTTP navigation service, and keeps
 * the answer on disk so that later lookups can skip the network. FetchNavi drives it: it tries the
 * cached answer, then posts the token with NaviHttpPost, decodes the reply with ParseNaviReply and
 * reads the addresses with ParseServers. A stale cached answer for the same key and token still
 * serves as fallback when the exchange fails. Addresses, cache folder and upload server live in
 * one mutex-guarded state, and ParseServers updates the upload server there as a side effect.
 * Without a cache folder, nothing is read from or written to disk.
 */
#include "messaging/core/net/navigation.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "messaging/core/net/deadline_io.h"
#include "messaging/core/net/qvtp_codec.h"
#include "messaging/core/net/tcp_connect.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/services.h"
#include "platform/foundation/text.h"

namespace {

constexpr const char kDefaultNaviAddress[] = "http://127.0.0.1/navi.xml";
constexpr const char kDefaultUploadHost[] = "127.0.0.1";
// A longer upload host is ignored, while a longer messaging host makes the whole answer fail with
// 30008.
constexpr size_t kMaxNavigatedHostLength = 31;
constexpr size_t kMaxCacheFile = 1024 * 1024;
// Each step of the exchange may wait this long for the server...
constexpr auto kNaviIdleTime = std::chrono::seconds(30);
// ...and the whole exchange, however the server paces its bytes, this long.
constexpr auto kNaviExchangeTime = std::chrono::seconds(60);

// Shared by the getters and setters below. `mu` guards the other fields, and getters return
// copies, so no reference outlives the lock.
struct NaviState {
    std::mutex mu;
    std::string naviAddress;
    std::string cacheFolder;
    std::string uploadHost = kDefaultUploadHost;
    int uploadPort = 80;
};

// The navigation address that the services description PEMO_SERVICES (as
// the sandbox launcher prints it, and the application reads it) gives the
// messaging cloud: "msgcloud": {"navi": address} or "msgcloud": address.
std::optional<std::string> ServicesNaviAddress() {
    return pf::serviceAddress(pf::servicesFromEnvironment(), "msgcloud", "navi");
}

// PEMO_NAVI_URL first, then PEMO_SERVICES, then the built-in address.
std::string InitialNaviAddress() {
    const char* env = getenv("PEMO_NAVI_URL");
    // An empty value or one over 127 characters counts as unset and the next source is tried.
    // SetNaviAddress applies the same limit.
    if (env != nullptr && *env != '\0' && strlen(env) <= 127) return env;
    if (auto address = ServicesNaviAddress(); address && address->size() <= 127) return *address;
    return kDefaultNaviAddress;
}

// Built on first use and never freed, so it stays usable while other statics are destroyed at
// exit. The environment is read only then; later changes to it have no effect, and SetNaviAddress
// replaces the address afterwards.
NaviState& state() {
    static auto* s = [] {
        auto* st = new NaviState;
        st->naviAddress = InitialNaviAddress();
        return st;
    }();
    return *s;
}

// Wall seconds that follow the program's clock, so a virtual clock moves
// cache stamps as well.
int64_t WallSeconds() {
    // Both anchors are taken on the first call. From then on only pf::Clock moves the result, so a
    // later adjustment of the system clock goes unseen until the process restarts.
    static const auto wallAnchor = std::chrono::system_clock::now();
    static const auto steadyAnchor = std::chrono::steady_clock::now();
    auto wall = wallAnchor.time_since_epoch() +
                std::chrono::duration_cast<std::chrono::system_clock::duration>(pf::Clock::now() -
                                                                                steadyAnchor);
    return std::chrono::duration_cast<std::chrono::seconds>(wall).count();
}

// Decimal digits only, at most `limit`; false (and no overflow) otherwise.
bool ParseDecimal(const std::string& text, int64_t limit, int64_t& number) {
    if (text.empty()) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        int digit = c - '0';
        // Tests before multiplying, so `number` can't pass `limit` or overflow. With limit 65535,
        // "65536" reaches number 6553 and digit 6: (65535 - 6) / 10 is 6552, so it is refused. For
        // "65535" the bound is 6553 and the digit fits.
        if (number > (limit - digit) / 10) return false;
        number = number * 10 + digit;
    }
    return true;
}

bool ParseStamp(const std::string& text, int64_t& stamp) {
    return ParseDecimal(text, std::numeric_limits<int64_t>::max(), stamp);
}

// Tests the characters only, not whether they form a valid IPv4 address. FetchNavi uses such a
// host directly as the address, with neither a lookup nor a DNS cache file.
bool IsNumericHost(const std::string& host) {
    return host.find_first_not_of("0123456789.") == std::string::npos;
}

// "host[:port]"; the port only when present and valid.
bool SplitHostPort(const std::string& value, std::string& host, std::optional<int>& port,
                   bool& badPort) {
    size_t colon = value.find(':');
    host = value.substr(0, colon);
    port.reset();
    badPort = false;
    if (colon == std::string::npos) return !host.empty();
    int64_t number = 0;
    // Port 0, an empty port as in "host:" and anything above 65535 count as bad. The return value
    // speaks for the host alone, so each caller decides what a bad port means: ParseServers
    // rejects a messaging server with one, but takes the upload host and leaves its port
    // unchanged.
    if (!ParseDecimal(value.substr(colon + 1), 65535, number) || number <= 0) {
        badPort = true;
    } else {
        port = static_cast<int>(number);
    }
    return !host.empty();
}

// Takes the text between the first `start` and the first `end` after it, without the two markers.
// It gives nothing when either is absent, and an empty string when they touch.
std::optional<std::string> Between(const std::string& text, const char* start, const char* end) {
    size_t from = text.find(start);
    if (from == std::string::npos) return std::nullopt;
    from += strlen(start);
    size_t to = text.find(end, from);
    if (to == std::string::npos) return std::nullopt;
    return text.substr(from, to - from);
}

bool Resolve(const std::string& host, std::string& address) {
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Only the
    // first result is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) return false;
    char text[INET_ADDRSTRLEN] = {};
    auto* addr = reinterpret_cast<sockaddr_in*>(result->ai_addr);
    bool ok = inet_ntop(AF_INET, &addr->sin_addr, text, sizeof text) != nullptr;
    // The list owns the memory `addr` points into, so the text form has to be made before this
    // call. `address` keeps its old value when the lookup fails.
    freeaddrinfo(result);
    if (ok) address = text;
    return ok;
}

}  // namespace

// A refused address leaves the current one in place.
bool SetNaviAddress(const std::string& address) {
    if (address.size() > 127) return false;
    std::lock_guard lock(state().mu);
    state().naviAddress = address;
    return true;
}

std::string NaviAddress() {
    std::lock_guard lock(state().mu);
    return state().naviAddress;
}

void SetCacheFolder(const std::string& folder) {
    std::lock_guard lock(state().mu);
    state().cacheFolder = folder;
}

std::string CacheFolder() {
    std::lock_guard lock(state().mu);
    return state().cacheFolder;
}

std::string UploadHost() {
    std::lock_guard lock(state().mu);
    return state().uploadHost;
}

int UploadPort() {
    std::lock_guard lock(state().mu);
    return state().uploadPort;
}

// Without a port the previous one stays: after "a:8080", a plain "b" gives b with port 8080. The
// initial port is 80.
void SetUploadServer(const std::string& host, std::optional<int> port) {
    std::lock_guard lock(state().mu);
    state().uploadHost = host;
    if (port) state().uploadPort = *port;
}

// The UTC fields are read back by mktime as local time, so the result can differ from epoch
// seconds by the zone offset. Compare it only with stamps made here, as the cache checks do.
int64_t UtcStamp() {
    time_t now = static_cast<time_t>(WallSeconds());
    struct tm broken {};
    gmtime_r(&now, &broken);
    return static_cast<int64_t>(mktime(&broken));
}

std::string UrlEncode(const std::string& text) {
    return pf::percentEscape(text, "-_.!~*'()");
}

std::optional<std::string> ReadCacheFile(const std::string& name) {
    std::string folder = CacheFolder();
    if (folder.empty()) return std::nullopt;
    std::ifstream in(folder + "/" + name);
    if (!in) return std::nullopt;
    // One byte more than the limit is requested, so an oversized file shows itself by its length
    // and is refused instead of being cut. A shorter file ends the read early, which is why gcount
    // and not the stream state gives the size.
    std::string content(kMaxCacheFile + 1, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<size_t>(in.gcount()));
    if (content.empty() || content.size() > kMaxCacheFile) return std::nullopt;
    return content;
}

bool WriteCacheFile(const std::string& name, const void* data, size_t length) {
    std::string folder = CacheFolder();
    if (folder.empty()) return false;
    std::ofstream out(folder + "/" + name, std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return static_cast<bool>(out);
}

// `body` can be filled even when this returns false: FetchNavi relies on that to get a fallback
// from an expired entry.
bool ReadNaviCache(const std::string& appKey, const std::string& token, std::string& body) {
    std::optional<std::string> content = ReadCacheFile("navcache");
    return content && ReadNaviCacheText(*content, appKey, token, body);
}

bool ReadNaviCacheText(const std::string& text, const std::string& appKey, const std::string& token,
                       std::string& body) {
    // key, token, stamp, then the body (which may itself span lines)
    std::string parts[3];
    size_t pos = 0;
    for (auto& part : parts) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) return false;
        part = text.substr(pos, end - pos);
        pos = end + 1;
    }
    // An entry whose third line already opens the body has no stamp. Leaving here, before `body`
    // is set, keeps it from being used even as a fallback.
    if (parts[2] == "<navi>") return false;
    if (parts[0] != appKey || parts[1] != token) return false;
    // Set before the stamp is judged, so an entry that matches key and token but is expired still
    // hands over its body.
    body = text.substr(pos);
    int64_t stamp;
    if (!ParseStamp(parts[2], stamp)) return false;
    // An age of 7200 seconds is still valid, 7201 is not.
    return UtcStamp() - stamp < 7201;
}

// Expects the stamp on the first line and the address after it, and drops trailing white space
// such as a final newline. An age of exactly 86400 seconds is accepted. The address may come back
// empty, which FetchNavi treats as a reason to resolve.
std::optional<std::string> DnsCacheAddress(const std::string& text) {
    int64_t stamp = 0;
    size_t eol = text.find('\n');
    if (eol == std::string::npos || !ParseStamp(text.substr(0, eol), stamp) ||
        UtcStamp() - stamp > 86400) {
        return std::nullopt;
    }
    std::string address = text.substr(eol + 1);
    while (!address.empty() && isspace(static_cast<unsigned char>(address.back()))) {
        address.pop_back();
    }
    return address;
}

// Removes the navigation entry, and with it the stale fallback. The per-host DNS files stay.
void DropNaviCache() {
    std::string folder = CacheFolder();
    if (!folder.empty()) unlink((folder + "/navcache").c_str());
}

// Writes `port` only when the answer names one, so the caller must set it beforehand. On failure
// `host` and `port` are untouched, but an upload server found earlier in the body has already been
// applied, also when the body comes from the cache.
int ParseServers(const std::string& body, std::string& host, int32_t& port) {
    if (body.empty()) return 30008;
    if (std::optional<std::string> upload = Between(body, "<uploadServer>", "</uploadServer>")) {
        std::string uploadHost;
        std::optional<int> uploadPort;
        bool badPort;
        if (SplitHostPort(*upload, uploadHost, uploadPort, badPort) &&
            uploadHost.size() <= kMaxNavigatedHostLength) {
            SetUploadServer(uploadHost, uploadPort);
        }
    }
    std::optional<std::string> server = Between(body, "<server>", "</server>");
    if (!server) return 30008;
    std::string serverHost;
    std::optional<int> serverPort;
    bool badPort;
    if (!SplitHostPort(*server, serverHost, serverPort, badPort) || badPort ||
        serverHost.size() > kMaxNavigatedHostLength) {
        return 30008;
    }
    host = serverHost;
    if (serverPort) port = *serverPort;
    return 0;
}

// Yields a body only for status 200, and an inner code only for 401 or 403. Text that doesn't
// start with "HTTP/" returns the default reply.
NaviReply ParseNaviReply(const std::string& text) {
    NaviReply reply;
    if (text.compare(0, 5, "HTTP/") != 0) return reply;
    size_t space = text.find(' ');
    if (space != std::string::npos) reply.status = atoi(text.c_str() + space + 1);
    if (reply.status == 200) {
        std::string decoded;
        size_t headEnd = text.find("\r\n\r\n");
        if (text.find("Transfer-Encoding: chunked") != std::string::npos &&
            headEnd != std::string::npos) {
            size_t pos = headEnd + 4;
            // For "5\r\nhello\r\n0\r\n\r\n" the size line gives 5, "hello" is appended, `pos`
            // moves 7 past the data's start, and size 0 ends the loop. A size line without a
            // leading hex number also reads as 0.
            for (;;) {
                size_t eol = text.find("\r\n", pos);
                if (eol == std::string::npos || eol - pos > 15) break;
                std::string sizeLine = text.substr(pos, eol - pos);
                unsigned long size = strtoul(sizeLine.c_str(), nullptr, 16);
                if (size == 0) break;
                pos = eol + 2;
                if (pos >= text.size()) break;
                size_t take = std::min<size_t>(size, text.size() - pos);
                decoded.append(text, pos, take);
                // A cut-off last chunk keeps the bytes that arrived. This matters because
                // NaviHttpPost stops reading at "</navi>" and may never receive the rest of the
                // coding. It also means `size` fits the text before it is added to `pos`.
                if (take < size) break;
                pos += size + 2;
            }
        }
        if (!decoded.empty()) {
            reply.body = decoded;
        } else {
            // Reached when the reply isn't chunked or nothing could be decoded. The body keeps its
            // enclosing tags, and runs to the end of the text if the closing one is absent.
            size_t start = text.find("<navi>");
            if (start != std::string::npos) {
                size_t end = text.find("</navi>", start);
                end = end == std::string::npos ? text.size() : end + strlen("</navi>");
                reply.body = text.substr(start, end - start);
            }
        }
    } else if (reply.status == 401 || reply.status == 403) {
        if (std::optional<std::string> code = Between(text, "<code>", "</code>")) {
            reply.code = atoi(code->c_str());
        }
    }
    return reply;
}

// Sends one request and collects the raw reply, head included. `address` is in and out: after a
// new lookup it holds the fresh address, which FetchNavi then caches. Failures are 30010 for no
// socket, 30005 for no connection, 30009 for a failed lookup, 30004 for a request that can't be
// built or sent, and 30006 for a receive error or a reply over kMaxNaviReply.
int NaviHttpPost(const std::string& hostName, std::string& address, int port,
                 const std::string& path, const std::string& body, const std::string& appKey,
                 std::string& reply, bool reResolveAllowed) {
    const Vessiq::IoDeadline deadline{pf::Clock::now() + kNaviExchangeTime, kNaviIdleTime};
    int fd = Vessiq::OpenStreamSocket();
    if (fd < 0) return 30010;
    bool reResolved = false;
    while (!Vessiq::ConnectBefore(fd, address, port, deadline)) {
        // At most one new lookup is made, and only if the caller allows it, so a dead server can't
        // keep the loop going.
        if (!reResolveAllowed || reResolved) {
            close(fd);
            return 30005;
        }
        std::string fresh;
        if (!Resolve(hostName, fresh)) {
            close(fd);
            return 30009;
        }
        address = fresh;
        // A socket whose connect failed can't portably be reused, so the second attempt gets a new
        // one.
        close(fd);
        fd = Vessiq::OpenStreamSocket();
        if (fd < 0) return 30010;
        reResolved = true;
    }

    char head[1024];
    int headLength = snprintf(
        head, sizeof head,
        "POST %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\nAccept: text/html, text/xml, "
        "*/*;\r\nUser-Agent: Vessiq\r\nContent-Length: %d\r\nContent-type: "
        "application/x-www-form-urlencoded\r\nappId: %s\r\n\r\n",
        path.c_str(), hostName.c_str(), static_cast<int>(body.size()), appKey.c_str());
    // snprintf returns the length the whole head needs. A value of 1024 or more means it was cut,
    // and a cut head must not be sent.
    if (headLength < 0 || static_cast<size_t>(headLength) >= sizeof head) {
        close(fd);
        return 30004;
    }
    std::string request(head, static_cast<size_t>(headLength));
    request += body;
    if (!Vessiq::SendAllBefore(fd, request.data(), request.size(), deadline)) {
        close(fd);
        return 30004;
    }

    reply.clear();
    char chunk[1024];
    for (;;) {
        ssize_t n = Vessiq::RecvBefore(fd, chunk, sizeof chunk, deadline);
        if (n < 0) {
            close(fd);
            return 30006;
        }
        if (n == 0) break;
        reply.append(chunk, static_cast<size_t>(n));
        if (reply.size() > kMaxNaviReply) {
            close(fd);
            return 30006;
        }
        // Searches the new bytes plus the 7 before them, so a tag split across two reads is found
        // without rescanning everything. With 2000 bytes held and 100 new ones, the search starts
        // at 1993. Stopping here avoids waiting for the server to close.
        if (reply.find("</navi>", reply.size() > static_cast<size_t>(n) + 7
                                      ? reply.size() - static_cast<size_t>(n) - 7
                                      : 0) != std::string::npos) {
            break;
        }
    }
    close(fd);
    return 0;
}

// Returns 0 with the server set in `target`, or an error code. `answered` runs only for a fresh
// reply, not when the cache or the fallback supplies the server.
int FetchNavi(NaviTarget& target, const std::function<void(const char* body)>& answered) {
    try {
        const std::string& appKey = target.appKey;
        const std::string& token = target.token;

        std::string cached;
        bool valid = ReadNaviCache(appKey, token, cached);
        std::string fallbackHost;
        int32_t fallbackPort = 0;
        // Tests the text and not `valid`, because an expired entry for this key and token is still
        // wanted as a fallback.
        if (!cached.empty()) {
            std::string host;
            int32_t port = 0;
            if (ParseServers(cached, host, port) == 0) {
                if (valid) {
                    target.serverHost = host;
                    target.serverPort = port;
                    target.fromCache = true;
                    return 0;
                }
                fallbackHost = host;
                fallbackPort = port;
            }
        }
        if (appKey.empty() || token.empty()) {
            return 31004;
        }

        std::string address = NaviAddress();
        size_t scheme = address.find("://");
        if (scheme != std::string::npos) address.erase(0, scheme + 3);
        size_t slash = address.find('/');
        std::string hostPart = address.substr(0, slash);
        if (slash == std::string::npos || hostPart.empty()) {
            return 31004;
        }
        std::string path = address.substr(slash);
        int port = 80;
        std::string hostName = hostPart;
        size_t colon = hostPart.find(':');
        if (colon != std::string::npos) {
            hostName = hostPart.substr(0, colon);
            port = atoi(hostPart.c_str() + colon + 1);
            if (hostName.empty()) {
                return 31004;
            }
        }

        std::string hostAddress;
        bool numeric = IsNumericHost(hostName);
        bool reResolve = false;
        if (numeric) {
            hostAddress = hostName;
        } else {
            std::optional<std::string> dns = ReadCacheFile(hostName);
            if (std::optional<std::string> cached = dns ? DnsCacheAddress(*dns) : std::nullopt) {
                hostAddress = *cached;
                // Only an address from the DNS file may be looked up again on a failed connect;
                // one resolved just now would gain nothing from it.
                reResolve = true;
            }
            if (hostAddress.empty() && !Resolve(hostName, hostAddress)) {
                return 30009;
            }
        }

        std::string body = "token=" + UrlEncode(token) + "&v=" + Vessiq::kProtocolVersion;
        std::string replyText;
        int rc =
            NaviHttpPost(hostName, hostAddress, port, path, body, appKey, replyText, reResolve);
        if (rc != 0) {
            // Port 0 means there is no fallback. This path leaves `fromCache` alone and covers
            // only a failed exchange; an unusable reply is reported as an error.
            if (fallbackPort != 0) {
                target.serverHost = fallbackHost;
                target.serverPort = fallbackPort;
                return 0;
            }
            return rc;
        }

        NaviReply reply = ParseNaviReply(replyText);
        std::string host;
        // Starts from the caller's port, which stays in force when the reply names a host alone.
        int32_t serverPort = target.serverPort;
        int parsed = reply.body ? ParseServers(*reply.body, host, serverPort) : 30008;
        if (parsed != 0) {
            // Just these two crossed pairs of HTTP status and inner code give 31004. Any other
            // status but 200 gives 30007, and a 200 without a usable server gives 30008.
            if ((reply.status == 403 && reply.code == 401) ||
                (reply.status == 401 && reply.code == 403)) {
                return 31004;
            }
            return reply.status == 200 ? parsed : 30007;
        }
        target.serverHost = host;
        target.serverPort = serverPort;

        // Runs on the calling thread, after `target` is set and before anything is cached. A
        // std::exception thrown from it ends in the handler below, so the reply isn't stored.
        if (answered) answered(reply.body->c_str());
        if (!CacheFolder().empty()) {
            std::string stamp = std::to_string(UtcStamp());
            if (!numeric) {
                // Written after each successful exchange, so an address that came from the file
                // gets a new stamp and its day starts again.
                std::string dns = stamp + "\n" + hostAddress;
                WriteCacheFile(hostName, dns.data(), dns.size());
            }
            // The body goes last because it may contain line breaks; ReadNaviCacheText splits off
            // just the first three lines.
            std::string entry = appKey + "\n" + token + "\n" + stamp + "\n" + *reply.body;
            WriteCacheFile("navcache", entry.data(), entry.size());
        }
        return 0;
    } catch (const std::exception&) {
        return 31004;
    }
}
