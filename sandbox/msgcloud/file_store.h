#pragma once
// The object store of the messaging cloud stand-in, on loopback: multipart
// uploads (POST /, form fields "token", "key" and "file") with a token the
// cloud handed out, and downloads of what was uploaded (GET /<key>, resumed
// with "Range: bytes=<from>-"). Tests script its faults: a refused upload, a
// download cut off after some bytes, without "Accept-Ranges" or without a
// length, and read every request it received.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sandbox/common/tcp_listener.h"

namespace sandbox::msgcloud {

class ObjectStore {
  public:
    struct Request {
        std::string method;
        std::string target;
        std::map<std::string, std::string> headers;  // names as sent
        std::string body;
    };
    struct Upload {
        std::string token;
        std::string key;
        std::string fileName;
        std::string contentType;
        std::string bytes;
    };
    struct DownloadScript {
        // Body bytes sent before the connection is closed (all when absent).
        std::optional<size_t> cutAfter;
        bool acceptRanges = true;
        bool sendLength = true;
        // Answer 200 with the whole object even to a range request.
        bool ignoreRange = false;
    };

    ObjectStore() = default;
    ~ObjectStore();
    ObjectStore(const ObjectStore&) = delete;
    ObjectStore& operator=(const ObjectStore&) = delete;

    bool Start();
    void Stop();
    int port() const { return listener_.port(); }
    // "127.0.0.1:<port>", as navigation names an upload server.
    std::string address() const;
    // "http://127.0.0.1:<port>/<key>"
    std::string UrlOf(const std::string& key) const;

    // A token that the next uploads may use.
    std::string IssueToken();
    void Put(const std::string& key, const std::string& bytes);
    std::optional<std::string> Get(const std::string& key) const;

    // The status line uploads are answered with ("HTTP/1.1 200 OK" when absent).
    void SetUploadReply(std::optional<std::string> statusLine);
    void SetDownloadScript(DownloadScript script);
    // While held, downloads wait before answering (at most 20 seconds).
    void SetHoldDownloads(bool hold);

    std::vector<Request> requests() const;
    std::vector<Upload> uploads() const;

  private:
    void Serve(int fd);
    void Answer(int fd, const Request& request);
    void AnswerUpload(int fd, const Request& request);
    void AnswerDownload(int fd, const Request& request);

    TcpListener listener_;
    mutable std::mutex mu_;
    std::set<std::string> tokens_;
    int nextToken_ = 0;
    std::map<std::string, std::string> objects_;
    std::optional<std::string> uploadReply_;
    DownloadScript downloadScript_;
    bool holdDownloads_ = false;
    std::condition_variable holdCv_;
    std::vector<Request> requests_;
    std::vector<Upload> uploads_;
};

}  // namespace sandbox::msgcloud
