#pragma once
// Navigation: which message server (and upload server) to use, asked over
// HTTP on our own sockets, with the "navcache" and DNS cache files.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The navigation address ("http://host[:port]/navi.xml", at most 127
// characters). Fixed at build time; the sandbox and tests point it at their
// own service. Returns false for a longer text.
bool SetNaviAddress(const std::string& address);
std::string NaviAddress();

// The process-wide cache folder (navigation and DNS caches, partial downloads).
void SetCacheFolder(const std::string& folder);
std::string CacheFolder();

// The upload server named by the last navigation answer.
std::string UploadHost();
int UploadPort();
void SetUploadServer(const std::string& host, std::optional<int> port);

struct NaviReply {
    int32_t status = 0;
    int32_t code = 0;  // from <code> for statuses 401 and 403
    std::optional<std::string> body;
};

// Longest navigation reply we read; a longer one is a failed exchange.
inline constexpr size_t kMaxNaviReply = 64 * 1024;

// What navigation is asked for, and where it answers: the message server
// for an app key and token. serverPort comes in as the port to keep when the
// answer names none.
struct NaviTarget {
    std::string appKey;
    std::string token;
    std::string serverHost;
    int32_t serverPort = 0;
    // Set when the server is a valid cache entry's, no exchange made.
    bool fromCache = false;
};

// 0 once target's server is set (a fresh answer's body has gone to
// `answered` before it is cached), or the status code for the connect
// callback.
int FetchNavi(NaviTarget& target, const std::function<void(const char* body)>& answered);
// True for a valid entry; sets body whenever app key and token match.
bool ReadNaviCache(const std::string& appKey, const std::string& token, std::string& body);
// The same for the text of a "navcache" file.
bool ReadNaviCacheText(const std::string& text, const std::string& appKey, const std::string& token,
                       std::string& body);
// The address of a DNS cache file's text while its stamp is valid (a day).
std::optional<std::string> DnsCacheAddress(const std::string& text);
// Forgets the cached answer, so that the next connect asks again.
void DropNaviCache();
int NaviHttpPost(const std::string& hostName, std::string& address, int port,
                 const std::string& path, const std::string& body, const std::string& appKey,
                 std::string& reply, bool reResolveAllowed);
NaviReply ParseNaviReply(const std::string& text);
// 0, or 30008 when the body is empty or names no server. Also takes the
// upload server from the body.
int ParseServers(const std::string& body, std::string& host, int32_t& port);
std::optional<std::string> ReadCacheFile(const std::string& name);
bool WriteCacheFile(const std::string& name, const void* data, size_t length);

// Helpers exposed for tests.
std::string UrlEncode(const std::string& text);
int64_t UtcStamp();
