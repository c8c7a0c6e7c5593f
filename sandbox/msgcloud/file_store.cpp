/*
 * A small HTTP server over sockets that keeps uploaded objects in memory and serves them back. The
 * listener hands each connection to Serve, which reads requests one by one, records them and
 * answers: a POST is parsed as a multipart form and stored under its key, a GET returns the bytes.
 * Objects, tokens, records and the scripted behaviour are shared under mu_, which is released
 * before anything is sent, so a slow client does not hold up the others.
 */
#include "sandbox/msgcloud/file_store.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sandbox::msgcloud {

namespace {

constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 64 * 1024 * 1024;

// Reads one request; false when the peer is gone or sent something unusable.
bool ReadRequest(int fd, std::string& pending, ObjectStore::Request& request) {
    char chunk[4096];
    size_t headEnd;
    while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
        // Tested before each read, so the buffer may pass the limit by up to one chunk before the
        // request is given up.
        if (pending.size() > kMaxHead) return false;
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(chunk, static_cast<size_t>(n));
    }
    std::string head = pending.substr(0, headEnd);
    pending.erase(0, headEnd + 4);

    size_t eol = head.find("\r\n");
    std::string line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The caller reuses one Request, so headers of the previous request must go first.
    request.headers.clear();
    // The blank line is already cut off, so a request without headers has no line end left, and
    // the loop is skipped.
    size_t pos = eol == std::string::npos ? head.size() : eol + 2;
    while (pos < head.size()) {
        size_t end = head.find("\r\n", pos);
        if (end == std::string::npos) end = head.size();
        std::string field = head.substr(pos, end - pos);
        pos = end + 2;
        size_t colon = field.find(':');
        if (colon == std::string::npos) continue;
        size_t value = field.find_first_not_of(' ', colon + 1);
        request.headers[field.substr(0, colon)] =
            value == std::string::npos ? std::string() : field.substr(value);
    }

    // Without a Content-Length the body is taken as empty, and whatever follows counts as the next
    // request. A length over the limit ends the connection before any more of the body is read.
    size_t length = 0;
    if (auto it = request.headers.find("Content-Length"); it != request.headers.end()) {
        length = std::strtoull(it->second.c_str(), nullptr, 10);
        if (length > kMaxBody) return false;
    }
    while (pending.size() < length) {
        ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(chunk, static_cast<size_t>(n));
    }
    request.body = pending.substr(0, length);
    pending.erase(0, length);
    return true;
}

// The parts of a multipart form: name -> (file name, content type, bytes).
struct Part {
    std::string fileName;
    std::string contentType;
    std::string bytes;
};

// Returns the quoted value that follows the name, or an empty string when the name or the closing
// quote is missing.
std::string Parameter(const std::string& headers, const std::string& name) {
    std::string key = name + "=\"";
    size_t at = headers.find(key);
    if (at == std::string::npos) return {};
    at += key.size();
    size_t end = headers.find('"', at);
    return end == std::string::npos ? std::string() : headers.substr(at, end - at);
}

// Walks from delimiter to delimiter. For boundary=X the delimiter is "--X", and "--X--" ends the
// form. A part that no further delimiter follows is dropped, and a later part replaces an earlier
// one of the same name.
std::map<std::string, Part> ParseForm(const std::string& contentType, const std::string& body) {
    std::map<std::string, Part> parts;
    size_t b = contentType.find("boundary=");
    if (b == std::string::npos) return parts;
    const std::string delimiter = "--" + contentType.substr(b + 9);
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        pos += delimiter.size();
        if (body.compare(pos, 2, "--") == 0) break;
        if (body.compare(pos, 2, "\r\n") == 0) pos += 2;
        size_t headEnd = body.find("\r\n\r\n", pos);
        if (headEnd == std::string::npos) break;
        std::string headers = body.substr(pos, headEnd - pos);
        // The line break before a delimiter belongs to the delimiter, so it is searched for along
        // with it and stays out of the part's bytes. The bytes may themselves contain line breaks.
        size_t next = body.find("\r\n" + delimiter, headEnd + 4);
        if (next == std::string::npos) break;
        Part part;
        part.fileName = Parameter(headers, "filename");
        size_t type = headers.find("Content-Type: ");
        if (type != std::string::npos) {
            size_t end = headers.find("\r\n", type);
            part.contentType = headers.substr(
                type + 14, end == std::string::npos ? std::string::npos : end - type - 14);
        }
        part.bytes = body.substr(headEnd + 4, next - headEnd - 4);
        parts[Parameter(headers, "name")] = std::move(part);
        // Steps over that line break, so the next round again starts exactly on the delimiter.
        pos = next + 2;
    }
    return parts;
}

}  // namespace

// Serve works on this object's members, so the listener is stopped before they are destroyed.
ObjectStore::~ObjectStore() {
    Stop();
}

bool ObjectStore::Start() {
    return listener_.start([this](int fd) { Serve(fd); });
}

void ObjectStore::Stop() {
    listener_.stop();
}

std::string ObjectStore::address() const {
    return "127.0.0.1:" + std::to_string(port());
}

// The key follows the slash unescaped; AnswerDownload strips that slash to find the object again.
std::string ObjectStore::UrlOf(const std::string& key) const {
    return "http://" + address() + "/" + key;
}

// The counter makes each token different. An upload does not use its token up, so one token can
// serve several.
std::string ObjectStore::IssueToken() {
    std::lock_guard hold(mu_);
    std::string token = "upload-token-" + std::to_string(++nextToken_);
    tokens_.insert(token);
    return token;
}

void ObjectStore::Put(const std::string& key, const std::string& bytes) {
    std::lock_guard hold(mu_);
    objects_[key] = bytes;
}

std::optional<std::string> ObjectStore::Get(const std::string& key) const {
    std::lock_guard hold(mu_);
    auto it = objects_.find(key);
    if (it == objects_.end()) return std::nullopt;
    return it->second;
}

// Takes a status line without its line end, which AnswerUpload appends. Passing nothing brings
// back the normal checks.
void ObjectStore::SetUploadReply(std::optional<std::string> statusLine) {
    std::lock_guard hold(mu_);
    uploadReply_ = std::move(statusLine);
}

// The lock is released before the wake-up, so waiting downloads do not wake only to block on it.
void ObjectStore::SetHoldDownloads(bool hold) {
    {
        std::lock_guard lock(mu_);
        holdDownloads_ = hold;
    }
    holdCv_.notify_all();
}

void ObjectStore::SetDownloadScript(DownloadScript script) {
    std::lock_guard hold(mu_);
    downloadScript_ = script;
}

std::vector<ObjectStore::Request> ObjectStore::requests() const {
    std::lock_guard hold(mu_);
    return requests_;
}

std::vector<ObjectStore::Upload> ObjectStore::uploads() const {
    std::lock_guard hold(mu_);
    return uploads_;
}

// Serves one connection until ReadRequest fails. Each request is recorded before it is answered,
// so a client that has its response can already be found in requests(). An answer that shuts the
// socket down also ends the loop, because the next recv finds no more data.
void ObjectStore::Serve(int fd) {
    std::string pending;
    Request request;
    while (ReadRequest(fd, pending, request)) {
        {
            std::lock_guard hold(mu_);
            requests_.push_back(request);
        }
        Answer(fd, request);
    }
    shutdown(fd, SHUT_RDWR);
}

void ObjectStore::Answer(int fd, const Request& request) {
    if (request.method == "POST") {
        AnswerUpload(fd, request);
    } else if (request.method == "GET") {
        AnswerDownload(fd, request);
    } else {
        sendAll(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    }
}

void ObjectStore::AnswerUpload(int fd, const Request& request) {
    auto type = request.headers.find("Content-Type");
    std::map<std::string, Part> form =
        ParseForm(type == request.headers.end() ? std::string() : type->second, request.body);
    Upload upload;
    upload.token = form["token"].bytes;
    upload.key = form["key"].bytes;
    upload.fileName = form["file"].fileName;
    upload.contentType = form["file"].contentType;
    upload.bytes = form["file"].bytes;
    std::string status;
    {
        std::lock_guard hold(mu_);
        // Recorded whatever the outcome, so refused uploads show up in uploads() as well.
        uploads_.push_back(upload);
        // A scripted reply comes before the token check and stores no object, even when its status
        // reports success.
        if (uploadReply_) {
            status = *uploadReply_;
        } else if (tokens_.count(upload.token) == 0) {
            status = "HTTP/1.1 401 Unauthorized";
        } else if (upload.key.empty() || form.count("file") == 0) {
            status = "HTTP/1.1 400 Bad Request";
        } else {
            objects_[upload.key] = upload.bytes;
            status = "HTTP/1.1 200 OK";
        }
    }
    sendAll(fd, status + "\r\nContent-Length: 0\r\n\r\n");
}

void ObjectStore::AnswerDownload(int fd, const Request& request) {
    // Takes off the leading slash and any query: "/a/b.jpg?x=1" asks for the object "a/b.jpg".
    std::string key = request.target.substr(1);
    key = key.substr(0, key.find('?'));
    // Fetched before the wait below, so a held download sends the bytes as they were when the
    // request came in. The script, in contrast, is read after the wait.
    std::optional<std::string> object = Get(key);
    DownloadScript script;
    {
        std::unique_lock hold(mu_);
        // Waits until downloads are released, but 20 seconds at most; then it goes on even if the
        // hold is still set.
        holdCv_.wait_for(hold, std::chrono::seconds(20), [&] { return !holdDownloads_; });
        script = downloadScript_;
    }
    if (!object) {
        sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    size_t from = 0;
    auto range = request.headers.find("Range");
    if (range != request.headers.end() && !script.ignoreRange &&
        range->second.rfind("bytes=", 0) == 0) {
        // For a 10-byte object, "bytes=4-" sends the last 6 bytes with status 206, while
        // "bytes=0-" is answered as a plain 200.
        from = std::strtoull(range->second.c_str() + 6, nullptr, 10);
        // Keeps the start within the object; beyond it, the length computed below would wrap
        // around and substr would throw.
        if (from > object->size()) from = object->size();
    }
    std::string head = from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    if (script.acceptRanges) head += "Accept-Ranges: bytes\r\n";
    if (from > 0) {
        head += "Content-Range: bytes " + std::to_string(from) + "-" +
                std::to_string(object->size() - 1) + "/" + std::to_string(object->size()) + "\r\n";
    }
    if (script.sendLength)
        head += "Content-Length: " + std::to_string(object->size() - from) + "\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    std::string body = object->substr(from);
    // The head still announces the full length, which is how the client can tell that the body
    // fell short. A limit at or above the body's size cuts nothing.
    if (script.cutAfter && *script.cutAfter < body.size()) {
        body.resize(*script.cutAfter);
        sendAll(fd, head + body);
        // Cut off: the client sees the connection end mid-body.
        shutdown(fd, SHUT_RDWR);
        return;
    }
    sendAll(fd, head + body);
    // With no length announced, only the end of the connection tells the client that the body is
    // complete.
    if (!script.sendLength) shutdown(fd, SHUT_RDWR);
}

}  // namespace sandbox::msgcloud
