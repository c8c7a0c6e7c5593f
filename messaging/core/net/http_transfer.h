#pragma once
// Media files travel outside the QVTP session: a multipart upload of one byte
// block to the object store, and a download of one URL that resumes from the
// partial file an interrupted earlier download left behind. Each transfer runs
// on a detached thread of its own, on sockets of its own, and ends with
// exactly one OnResult.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/clock.h"

namespace Vessiq {

// What a transfer reports; called on the transfer's thread.
class IUpdownCallback {
  public:
    virtual ~IUpdownCallback() = default;
    virtual void OnProgress(int32_t percent) = 0;
    // The end of the transfer: 0 success, else a failure code. Nothing of the
    // transfer touches the callback after this call.
    virtual void OnResult(int32_t code, const char* text) = 0;
    // The complete downloaded body, once, before OnResult 0 (downloads only).
    virtual void OnContent(int64_t length, const char* bytes) = 0;
};

// The parser of a download answer, fed chunk by chunk.
class CHttpResponse {
  public:
    // The head may take this many bytes at most.
    static constexpr size_t kHeadCapacity = 4096;
    // Largest body we take in; a longer one is refused before anything is
    // allocated for it.
    static constexpr int64_t kMaxBody = 256LL * 1024 * 1024;

    struct HeaderField {
        std::string name;
        std::string value;
    };

    // `resumed` (not owned, may be null) is the partial download whose bytes
    // come before the answer's body when the server sends the rest of it.
    CHttpResponse(const char* resumed, size_t resumedLength);
    virtual ~CHttpResponse() = default;
    CHttpResponse(const CHttpResponse&) = delete;
    CHttpResponse& operator=(const CHttpResponse&) = delete;

    void Feed(const char* bytes, size_t n);
    void ParseHeader();

    int32_t status() const { return status_; }
    bool headComplete() const { return headComplete_; }
    bool bodyComplete() const { return bodyComplete_; }
    int64_t total() const { return total_; }
    int64_t received() const { return received_; }
    const char* body() const { return bodyStarted_ ? body_.data() : nullptr; }
    bool hasBody() const { return bodyStarted_; }
    // Bytes set aside for the body so far: it grows with what arrives, not
    // with what the head announces.
    size_t bodyCapacity() const { return body_.capacity(); }
    // Exact, case-sensitive name; null when absent.
    const std::string* Header(const std::string& name) const;
    const std::vector<HeaderField>& headers() const { return headers_; }
    // Set when the answer cannot be taken in (head too long, body too large,
    // a range that does not continue the partial download).
    const std::string& error() const { return error_; }

  private:
    void TakeBody(const char* bytes, size_t n);

    int32_t status_ = 0;
    std::string body_;  // the bytes received so far, zero-terminated
    bool bodyStarted_ = false;
    std::string head_;
    std::vector<HeaderField> headers_;
    int64_t total_ = 0;
    int64_t received_ = 0;
    bool headComplete_ = false;
    bool bodyComplete_ = false;
    const char* resumed_;
    size_t resumedLength_;
    std::string error_;
};

// Follows an upload answer to its end without keeping its body: the head,
// then the body by its chunked coding, its Content-Length or the
// connection's close. Only a complete answer is one.
class CHttpAnswerEnd {
  public:
    // The head may take this many bytes at most, and a chunk-size or trailer
    // line kMaxLine.
    static constexpr size_t kMaxHead = 2048;
    static constexpr size_t kMaxLine = 1024;

    void Feed(const char* bytes, size_t n);
    // The peer closed the connection.
    void Closed();
    bool complete() const { return state_ == State::Done; }
    bool failed() const { return state_ == State::Failed; }
    // The status line and headers, once they are whole.
    const std::string& head() const { return head_; }

  private:
    enum class State {
        Head,
        Length,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        UntilClose,
        Done,
        Failed
    };
    void StartBody();
    void TakeLine(const std::string& line);

    State state_ = State::Head;
    std::string head_;
    std::string line_;
    uint64_t remaining_ = 0;
};

}  // namespace Vessiq

// The pace a transfer must keep (Vessiq::TransferPace): the idle time (60
// seconds) and the slowest honest rate (2 KiB a second). Settable for tests.
void SetTransferPace(pf::Duration idle, int64_t slowestBytesPerSecond);

// Copies everything and starts the upload thread; 0 when it started. When it
// could not start, the callback has already had its OnResult.
int UploadFile(const std::string& token, const std::string& key, const void* bytes, size_t length,
               const std::string& mimeName, Vessiq::IUpdownCallback* callback);
// Copies the URL and starts the download thread; 0 when it started (as
// above otherwise).
int DownloadFile(const std::string& url, Vessiq::IUpdownCallback* callback);

// The name of a URL's partial-download file: the text after the "/" that
// follows the host, up to the first "?", with every "%2F" replaced by "_".
// Empty when the URL gives none.
std::string CacheNameFromUrl(const std::string& url);
// "<cache folder>/<name>.tmp"; empty without a cache folder or a name.
std::string PartialFilePath(const std::string& url);

// What the head of a complete upload answer reports: 0 "success" for status
// 200; another status with the rest of its line; 30002 "recv data error."
// when it holds no status.
std::pair<int32_t, std::string> UploadAnswerResult(const std::string& answer);

// Pieces of the requests, for tests.
inline constexpr char kMultipartBoundary[] = "----VSQB93E1C4A07D2B58F6E0A1D3C97B4E5F2";
std::string MultipartFormText(const std::string& token, const std::string& key,
                              const std::string& mimeName);
