/*
 * Uploads and downloads files over plain HTTP/1.1, one detached thread and one socket for each
 * transfer. Both directions look the host up, fall back on a remembered address when that fails,
 * connect within the idle time, and then let one TransferPace bound the request and its answer. An
 * upload sends a multipart request built in memory and reads the answer for its status; a download
 * parses the head, joins the body to a partial file kept from an earlier try and hands over the
 * whole. The pace settings and the remembered addresses are shared by the transfer threads, each
 * set behind its own mutex. A callback hears progress on the way and one OnResult last.
 */
#include "messaging/core/net/http_transfer.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "messaging/core/base/utils.h"
#include "messaging/core/net/deadline_io.h"
#include "messaging/core/net/navigation.h"
#include "messaging/core/net/tcp_connect.h"

namespace {

// The object store's endpoint that the upload host starts as (navigation
// replaces it); named in the text of a failed upload connect.
constexpr char kDefaultUploadEndpoint[] = "127.0.0.1";
// The upload's step between two progress reports, and the size of a download's receive buffer.
constexpr size_t kPiece = 4096;
// The size of one receive, not the limit on the answer; that is the next constant.
constexpr size_t kMaxUploadAnswer = 2048;
// An upload's answer is a status and a few lines; one that runs on past this
// is no answer, however fast it comes.
constexpr size_t kMaxUploadAnswerBytes = 64 * 1024;
// SplitUrl refuses a url whose host is longer.
constexpr size_t kMaxHostLength = 127;
// A transfer lives as long as its bytes keep moving at a rate a 2G link
// keeps up; a server that stops, or answers a byte now and then, is given
// up about the idle time into the answer (see TransferPace).
struct TransferTimes {
    // Guards the two values below, which SetTransferPace may change while transfers run.
    std::mutex mu;
    pf::Duration idle = std::chrono::seconds(60);
    int64_t slowestBytesPerSecond = 2048;
};

// Never destroyed, so a detached thread still running while the process exits does not find it
// gone.
TransferTimes& transferTimes() {
    static auto* times = new TransferTimes;
    return *times;
}

// The pace copies the settings, so a later change reaches only transfers that start afterwards.
// Its first phase begins at construction: call this once connected, right before sending.
Vessiq::TransferPace PaceOf(int fd) {
    TransferTimes& times = transferTimes();
    std::lock_guard hold(times.mu);
    return Vessiq::TransferPace(fd, times.idle, times.slowestBytesPerSecond);
}

// Connecting sends nothing that could earn time: the idle time bounds it.
bool ConnectWithin(int fd, const std::string& address, int port) {
    // Copied out so that the lock is free during the connect, which may last the whole idle time
    // and would hold up the other transfers.
    pf::Duration idle;
    {
        TransferTimes& times = transferTimes();
        std::lock_guard hold(times.mu);
        idle = times.idle;
    }
    return Vessiq::ConnectBefore(fd, address, port, {pf::Clock::now() + idle, idle});
}

// Addresses from the last lookups that worked, for use when a later lookup fails.
struct TransferState {
    std::mutex mu;
    std::optional<std::string> lastUploadAddress;
    std::map<std::string, std::string> downloadAddresses;
};

TransferState& transferState() {
    static auto* state = new TransferState;
    return *state;
}

// Reads errno, so it must come before close() or any other call that may change it. An errno of 0
// is taken to mean that the peer closed.
std::string SystemErrorText() {
    int error = errno;
    return error != 0 ? std::string(strerror(error)) : std::string("connection closed");
}

// First IPv4 address of the host, or nothing (with the reason in `error`).
std::optional<std::string> LookUp(const std::string& host, std::string& error) {
    addrinfo hints{};
    // IPv4 only: the cast to sockaddr_in below relies on it, and so does ConnectBefore, which
    // takes dotted IPv4.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || result == nullptr) {
        // For EAI_SYSTEM the reason is in errno; the other codes have texts of their own.
        error = rc == EAI_SYSTEM ? SystemErrorText() : std::string(gai_strerror(rc));
        if (result != nullptr) freeaddrinfo(result);
        return std::nullopt;
    }
    char text[INET_ADDRSTRLEN] = {};
    auto* address = reinterpret_cast<sockaddr_in*>(result->ai_addr);
    bool ok = inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr;
    // `address` points into `result`, so the text had to be made before this.
    freeaddrinfo(result);
    if (!ok) {
        error = SystemErrorText();
        return std::nullopt;
    }
    return std::string(text);
}

// Digits at the start of `text` (after spaces) as a non-negative number;
// nothing when there are none or they do not fit.
std::optional<int64_t> LeadingNumber(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && text[i] == ' ') ++i;
    // A sign is no digit, so "-5" gives nothing and callers need not check for negative numbers.
    if (i == length || text[i] < '0' || text[i] > '9') return std::nullopt;
    int64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked before multiplying, so the next step cannot overflow: the largest value let
        // through, 922337203685477579, becomes at most 9223372036854775799, just below INT64_MAX.
        if (value > (INT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}
std::optional<int64_t> LeadingNumber(const std::string& text) {
    return LeadingNumber(text.data(), text.size());
}

// Runs `body` on a detached thread; 0 when it started, else the error number.
template <class Body>
int StartDetached(Body body) {
    try {
        std::thread(std::move(body)).detach();
        return 0;
    } catch (const std::system_error& e) {
        // A failure must not look like a start, so an error without a number becomes -1.
        return e.code().value() != 0 ? e.code().value() : -1;
    }
}

// ---- upload

struct UploadJob {
    std::string token;
    std::string key;
    std::string mimeName;
    // A copy of the caller's bytes, since the thread outlives the call that started it.
    std::string bytes;
    // Not owned; it must stay alive until its OnResult has been called.
    Vessiq::IUpdownCallback* callback = nullptr;
};

// What OnResult will be given: 0 for success, the server's HTTP status when it answered with a
// refusal, or a number of this code's own, such as 30002 for a failed exchange and 32002 for empty
// data.
struct Outcome {
    int32_t code = 0;
    std::string text;
};

enum class Sent { Nothing, Whole, Cut };

// Sends the multipart request: nothing for want of a token or key, or whole,
// or cut off by the peer or by time running out.
Sent SendMultipart(Vessiq::TransferPace& pace, const UploadJob& job, const std::string& host,
                   int port) {
    job.callback->OnProgress(1);
    if (job.key.empty() || job.token.empty()) return Sent::Nothing;
    std::string form = MultipartFormText(job.token, job.key, job.mimeName);
    // The line break in front belongs to the delimiter, not to the file, and the two dashes at the
    // end close the form. Content-Length has to count this text along with the form and the file.
    const std::string closing = std::string("\r\n") + kMultipartBoundary + "--";
    size_t contentLength = job.bytes.size() + form.size() + closing.size();
    // The header names the boundary without the first two characters of kMultipartBoundary,
    // because in the body each delimiter is that name with two dashes before it.
    std::string request =
        "POST / HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
        "\r\nContent-Type: multipart/form-data; boundary=" + std::string(kMultipartBoundary + 2) +
        "\r\nContent-Length: " + std::to_string(contentLength) + "\r\n\r\n" + form;
    request += job.bytes;
    request += closing;
    job.callback->OnProgress(2);

    const size_t total = request.size();
    for (size_t sent = 0; sent < total;) {
        size_t piece = std::min(kPiece, total - sent);
        if (!pace.SendAll(request.data() + sent, piece)) return Sent::Cut;
        sent += piece;
        // Maps the bytes sent onto 2 to 100. With 8192 bytes in all, the first piece gives 0.5 *
        // 98 + 2 = 51 and the second gives 100, which is held back here: only a good answer may
        // report 100.
        int percent =
            static_cast<int>(static_cast<double>(sent) / static_cast<double>(total) * 98.0 + 2.0);
        if (percent <= 99) job.callback->OnProgress(percent);
    }
    return Sent::Whole;
}

// Reads the upload answer to its end and turns it into the outcome: one
// that times out or is cut off, whatever its status line said, failed.
Outcome ReadUploadAnswer(Vessiq::TransferPace& pace, Vessiq::IUpdownCallback* callback) {
    // Follows the answer only to find its end and keeps nothing but the head.
    Vessiq::CHttpAnswerEnd answer;
    char chunk[kMaxUploadAnswer];
    size_t received = 0;
    // The limit is looked at before each receive, so the last one may run past it by up to one
    // buffer.
    while (!answer.complete() && !answer.failed() && received <= kMaxUploadAnswerBytes) {
        ssize_t n = pace.Recv(chunk, sizeof chunk);
        if (n < 0) break;
        if (n == 0) {
            // Whether a close is a proper end depends on how the answer is framed; Closed()
            // decides that.
            answer.Closed();
            break;
        }
        received += static_cast<size_t>(n);
        answer.Feed(chunk, static_cast<size_t>(n));
    }
    // Checked before the status is looked at, so a 200 whose body was cut short still counts as
    // failed.
    if (!answer.complete()) return {30002, "recv data error."};
    auto [code, text] = UploadAnswerResult(answer.head());
    if (code == 0) callback->OnProgress(100);
    return {code, std::move(text)};
}

Outcome RunUpload(const UploadJob& job) {
    if (job.bytes.empty()) return {32002, "upload data size is 0"};
    // Host and port are read once here, so that the lookup, the connect and the Host header agree
    // even if navigation replaces them meanwhile.
    const std::string host = UploadHost();
    const int port = UploadPort();
    std::string error;
    std::optional<std::string> address = LookUp(host, error);
    {
        TransferState& state = transferState();
        std::lock_guard hold(state.mu);
        // A good lookup refreshes the remembered address and a failed one borrows it, so uploads
        // go on through a DNS outage once one lookup has worked.
        if (address) {
            state.lastUploadAddress = address;
        } else {
            address = state.lastUploadAddress;
        }
    }
    if (!address) return {30002, error};

    int fd = Vessiq::OpenStreamSocket();
    if (fd < 0) return {30002, "could not create socket"};
    if (!ConnectWithin(fd, *address, port)) {
        close(fd);
        return {30002, std::string("can not connect to ") + kDefaultUploadEndpoint};
    }
    // Made only after the connect, so that connecting does not use up the request's time.
    Vessiq::TransferPace pace = PaceOf(fd);
    const Sent sent = SendMultipart(pace, job, host, port);
    if (sent == Sent::Nothing) {
        // Nothing went out; no answer is coming to wait for.
        close(fd);
        return {30002, "upload token or key is empty"};
    }
    // The answer earns its own time: however long the upload took, a server
    // that drips it is not waited on for minutes. A server that cut the
    // upload short may have answered why, within what time was left.
    if (sent == Sent::Whole) pace.AwaitAnswer();
    Outcome outcome = ReadUploadAnswer(pace, job.callback);
    close(fd);
    return outcome;
}

// ---- download

struct DownloadJob {
    std::string url;
    Vessiq::IUpdownCallback* callback = nullptr;
};

struct UrlParts {
    std::string host;
    int port = 80;
    std::string path;
};

std::optional<UrlParts> SplitUrl(const std::string& url) {
    size_t at = 7;
    if (url.size() < at) return std::nullopt;
    if (url.size() > at && url[at] == '/') ++at;
    size_t hostEnd = url.find_first_of(":/", at);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    UrlParts parts;
    parts.host = url.substr(at, hostEnd - at);
    if (parts.host.empty() || parts.host.size() > kMaxHostLength) return std::nullopt;
    size_t pathStart = url.find('/', hostEnd);
    if (hostEnd < url.size() && url[hostEnd] == ':') {
        std::string digits =
            url.substr(hostEnd + 1, pathStart == std::string::npos ? std::string::npos
                                                                   : pathStart - hostEnd - 1);
        // Digits are read up to the first other character; no digits, 0 or more than 65535 make
        // the url bad.
        std::optional<int64_t> port = LeadingNumber(digits);
        if (!port || *port <= 0 || *port > 65535) return std::nullopt;
        parts.port = static_cast<int>(*port);
    }
    parts.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    return parts;
}

// Takes the partial file out of the cache: it is removed whether or not its bytes can be used, so
// each one serves a single try. An empty result means starting from the first byte.
std::string LoadPartial(const std::string& url) {
    std::string path = PartialFilePath(url);
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string bytes;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size > 0 && size <= Vessiq::CHttpResponse::kMaxBody) {
        in.seekg(0);
        bytes.resize(static_cast<size_t>(size));
        in.read(bytes.data(), size);
        // A short read is thrown away whole, since the number of bytes held becomes the offset
        // asked of the server.
        if (in.gcount() != size) bytes.clear();
    }
    in.close();
    unlink(path.c_str());
    return bytes;
}

// Replaces any older partial file. Failing to write is not reported: the size of what is on disk
// decides where the next try resumes.
void SavePartial(const std::string& url, const char* bytes, int64_t length) {
    std::string path = PartialFilePath(url);
    if (path.empty() || length <= 0) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes, static_cast<std::streamsize>(length));
}

Outcome RunDownload(const DownloadJob& job) {
    Vessiq::IUpdownCallback* callback = job.callback;
    std::optional<UrlParts> parts = SplitUrl(job.url);
    if (!parts) return {30002, "bad download url"};

    std::string error;
    std::optional<std::string> address = LookUp(parts->host, error);
    {
        TransferState& state = transferState();
        std::lock_guard hold(state.mu);
        if (address) {
            // Kept by host, since each download url may name a different one.
            state.downloadAddresses[parts->host] = *address;
        } else if (auto it = state.downloadAddresses.find(parts->host);
                   it != state.downloadAddresses.end()) {
            address = it->second;
        }
    }
    if (!address) return {30002, error};

    int fd = Vessiq::OpenStreamSocket();
    if (fd < 0) return {30002, SystemErrorText()};
    if (!ConnectWithin(fd, *address, parts->port)) {
        // The text is taken before close(), which may change errno.
        Outcome failed{30002, SystemErrorText()};
        close(fd);
        return failed;
    }

    // Loaded only once connected: loading removes the file, and a failed lookup or connect should
    // leave it for the next try.
    std::string resumed = LoadPartial(job.url);
    std::string range;
    // Offsets count from 0, so with 5000 bytes held "bytes=5000-" asks for the first one missing.
    if (!resumed.empty()) range = "Range: bytes=" + std::to_string(resumed.size()) + "-\r\n";

    callback->OnProgress(1);
    std::string request =
        "GET " + parts->path + " HTTP/1.1\r\nHost: " + parts->host +
        "\r\nConnection: keep-alive\r\nAccept: "
        "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8\r\n"
        "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_9_3) AppleWebKit/537.36 (KHTML, "
        "like Gecko) Chrome/35.0.1916.153 Safari/537.36\r\nAccept-Encoding: gzip,deflate,sdch\r\n"
        "Accept-Language: zh-CN,zh;q=0.8\r\n" +
        range + "\r\n";
    callback->OnProgress(2);
    Vessiq::TransferPace pace = PaceOf(fd);
    if (!pace.SendAll(request.data(), request.size())) {
        Outcome failed{30002, SystemErrorText()};
        close(fd);
        return failed;
    }
    // The request is out; from here the answer gets its own time allowance, apart from the
    // request's.
    pace.AwaitAnswer();

    Vessiq::CHttpResponse response(resumed.data(), resumed.size());
    std::optional<Outcome> outcome;
    char chunk[kPiece];
    while (!outcome) {
        // Recv returns 0 without setting errno when the peer closes; an old error left there would
        // be reported in place of "connection closed".
        errno = 0;
        ssize_t n = pace.Recv(chunk, sizeof chunk);
        if (n <= 0) {
            outcome = Outcome{30002, SystemErrorText()};
            break;
        }
        response.Feed(chunk, static_cast<size_t>(n));
        if (!response.error().empty()) {
            outcome = Outcome{30002, response.error()};
        } else if (response.headComplete()) {
            // Any other status ends the download at its head; the body is not read, and the status
            // becomes the result code.
            if (response.status() != 200 && response.status() != 206) {
                outcome = Outcome{response.status(), SystemErrorText()};
            } else if (response.total() <= 0) {
                // An answer that announces no length, such as a chunked one, ends here too,
                // because its total stays 0.
                outcome = Outcome{32002, "download data size is 0"};
            } else {
                // Resumed bytes count as received: with 5000 of 10000 bytes in hand the report is
                // 51, whichever try brought them.
                callback->OnProgress(
                    static_cast<int32_t>(static_cast<double>(response.received()) /
                                             static_cast<double>(response.total()) * 98.0 +
                                         2.0));
                if (response.bodyComplete()) {
                    callback->OnProgress(100);
                    // The body belongs to `response`, which is gone when this function returns, so
                    // a callback that wants to keep the bytes has to copy them.
                    callback->OnContent(response.total(), response.body());
                    outcome = Outcome{0, "ok"};
                }
            }
        }
    }
    // Whatever arrived of a body the server can resume is kept for next time.
    if (!response.bodyComplete() && response.total() > 0 && response.hasBody()) {
        const std::string* ranges = response.Header("Accept-Ranges");
        if (ranges != nullptr && *ranges == "bytes") {
            // received() includes the resumed bytes, so the file again holds the body from its
            // first byte.
            SavePartial(job.url, response.body(), response.received());
        }
    }
    close(fd);
    return *outcome;
}

}  // namespace

namespace Vessiq {

// A null pointer counts as nothing to resume, whatever length came with it.
CHttpResponse::CHttpResponse(const char* resumed, size_t resumedLength)
    : resumed_(resumed), resumedLength_(resumed != nullptr ? resumedLength : 0) {}

// The first field of that name wins. The pointer leads into headers_ and holds only while that
// list is unchanged.
const std::string* CHttpResponse::Header(const std::string& name) const {
    for (const auto& field : headers_) {
        if (field.name == name) return &field.value;
    }
    return nullptr;
}

void CHttpResponse::TakeBody(const char* bytes, size_t n) {
    // Bytes after a head that started no body, an error status for instance, are ignored.
    if (!bodyStarted_ || bodyComplete_) return;
    // Bytes beyond the announced total have no room and are dropped.
    size_t room = static_cast<size_t>(total_ - received_);
    size_t take = std::min(n, room);
    body_.append(bytes, take);
    received_ += static_cast<int64_t>(take);
    bodyComplete_ = received_ >= total_;
}

// Takes the answer in chunks cut at any point. After an error it takes nothing more, so the first
// error is the one that stays.
void CHttpResponse::Feed(const char* bytes, size_t n) {
    if (!error_.empty() || bytes == nullptr || n == 0) return;
    if (headComplete_) {
        TakeBody(bytes, n);
        return;
    }
    // The head takes what fits; what follows it in the same chunk is body.
    size_t take = std::min(n, kHeadCapacity - head_.size());
    head_.append(bytes, take);
    ParseHeader();
    if (headComplete_) {
        // ParseHeader has already taken the body bytes that fitted into the head's room, so only
        // the remainder follows and the order holds.
        if (error_.empty() && take < n) TakeBody(bytes + take, n - take);
    } else if (head_.size() >= kHeadCapacity) {
        error_ = "response head too long";
    }
}

// Runs again from the start of head_ after each chunk, and changes little but status_ until the
// empty line has come. Then it reads the fields, settles the total and the starting point, and
// opens the body.
void CHttpResponse::ParseHeader() {
    if (headComplete_) return;
    // Also the way out while fewer than five bytes are there. An answer that is not HTTP keeps
    // returning here until Feed finds the head full.
    if (head_.compare(0, 5, "HTTP/") != 0) return;
    size_t space = head_.find(' ');
    if (space == std::string::npos) return;
    std::optional<int64_t> status =
        LeadingNumber(head_.data() + space + 1, head_.size() - space - 1);
    // May be half a number while the head is still arriving, 20 of 200 say; it counts only once
    // headComplete_ is set. Numbers above 999 become 0.
    status_ = status && *status <= 999 ? static_cast<int32_t>(*status) : 0;
    size_t headEnd = head_.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    headComplete_ = true;

    // Skips the status line. The last field's line break is at headEnd, so headEnd + 2 is where
    // the empty line starts and the loop must stop.
    size_t line = head_.find("\r\n") + 2;
    while (line < headEnd + 2) {
        size_t eol = head_.find("\r\n", line);
        std::string text = head_.substr(line, eol - line);
        line = eol + 2;
        size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        size_t value = colon + 1;
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
        headers_.push_back({text.substr(0, colon), text.substr(value)});
    }

    std::optional<int64_t> first;  // where a partial answer's body starts
    // Looked at before Content-Length, which in a partial answer covers only the part sent. "bytes
    // 5000-9999/10000" gives a total of 10000 and a start of 5000, while Content-Length would say
    // 5000. An unknown total, written as "*", becomes 0.
    if (const std::string* range = Header("Content-Range")) {
        size_t slash = range->find('/');
        std::optional<int64_t> total =
            slash == std::string::npos ? std::nullopt : LeadingNumber(range->substr(slash + 1));
        total_ = total.value_or(0);
        size_t digit = range->find_first_of("0123456789");
        if (digit != std::string::npos && digit < slash)
            first = LeadingNumber(range->substr(digit));
    } else if (const std::string* length = Header("Content-Length")) {
        total_ = LeadingNumber(*length).value_or(0);
    }

    // Copied before head_ is cut down to the head alone.
    const std::string bodyBytes = head_.substr(headEnd + 4);
    head_.resize(headEnd + 4);
    if (status_ != 200 && status_ != 206) return;
    if (total_ > kMaxBody) {
        error_ = "download data size too large";
        return;
    }
    // A 206 has to start exactly where the partial file ends. With 5000 bytes held, a start at
    // 5000 is joined on, and one at 4096 is an error because bytes would be repeated. A missing
    // start counts as 0, which fits when nothing was held.
    size_t resumed = resumedLength_;
    if (status_ == 200) {
        // The server ignored the range and sends the whole body again.
        resumed = 0;
    } else if (first.value_or(0) != static_cast<int64_t>(resumed) ||
               static_cast<int64_t>(resumed) > total_) {
        error_ = "content range does not continue the partial download";
        return;
    }
    if (total_ < 1) return;
    // A head may announce far more than ever comes: only a first piece is
    // set aside, the rest as it arrives.
    constexpr int64_t kFirstPiece = 64 * 1024;
    body_.clear();
    body_.reserve(static_cast<size_t>(std::min(total_, kFirstPiece)));
    if (resumed > 0) body_.append(resumed_, resumed);
    bodyStarted_ = true;
    received_ = static_cast<int64_t>(resumed);
    bodyComplete_ = received_ >= total_;
    TakeBody(bodyBytes.data(), bodyBytes.size());
}

// ---- CHttpAnswerEnd

void CHttpAnswerEnd::Feed(const char* bytes, size_t n) {
    // A state machine over the answer's framing: the head, then a counted body, chunks, or
    // everything up to the close. `at` is the next unread byte of this chunk; bytes left over once
    // the end is found are ignored.
    size_t at = 0;
    while (at < n && !complete() && !failed()) {
        switch (state_) {
            case State::Head: {
                const size_t before = head_.size();
                head_.append(bytes + at, std::min(n - at, kMaxHead - before));
                // The four-byte end mark may be split between two chunks, so the search starts
                // three bytes before the new ones.
                const size_t end = head_.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
                if (end == std::string::npos) {
                    at += head_.size() - before;
                    if (head_.size() >= kMaxHead) state_ = State::Failed;
                    break;
                }
                // Only the head's share of the chunk is used up. With 100 bytes held before and
                // the mark at 120, that is 24; the body bytes appended along with them are cut off
                // again and read from the chunk.
                at += end + 4 - before;
                head_.resize(end + 4);
                StartBody();
                break;
            }
            case State::Length:
            case State::ChunkData: {
                // remaining_ is above 0 here, since a zero length or size leads to another state;
                // so every pass moves `at` forward.
                const size_t take = static_cast<size_t>(std::min<uint64_t>(n - at, remaining_));
                at += take;
                remaining_ -= take;
                if (remaining_ == 0)
                    state_ = state_ == State::Length ? State::Done : State::ChunkEnd;
                break;
            }
            case State::UntilClose:
                at = n;
                break;
            default: {
                // Chunk sizes, chunk ends and trailers are read byte by byte into line_, which
                // keeps an unfinished line from one Feed to the next.
                const char c = bytes[at++];
                line_ += c;
                // A chunk's data ends with its line end and nothing else.
                if (state_ == State::ChunkEnd &&
                    c != "\r\n"[std::min<size_t>(line_.size(), 2) - 1]) {
                    state_ = State::Failed;
                } else if (line_.size() >= 2 && line_.compare(line_.size() - 2, 2, "\r\n") == 0) {
                    std::string line = line_.substr(0, line_.size() - 2);
                    line_.clear();
                    TakeLine(line);
                } else if (line_.size() > kMaxLine) {
                    // A line that goes on without an end fails, which bounds what line_ can hold.
                    state_ = State::Failed;
                }
                break;
            }
        }
    }
}

// The peer closed. That is the regular end only of a body without a length; anywhere else short of
// Done, the answer was cut off.
void CHttpAnswerEnd::Closed() {
    if (state_ == State::UntilClose) {
        state_ = State::Done;
    } else if (state_ != State::Done) {
        state_ = State::Failed;
    }
}

// Chooses how the body will end, in HTTP's order of precedence: statuses without a body, then
// Transfer-Encoding, then Content-Length, and otherwise the close of the connection.
void CHttpAnswerEnd::StartBody() {
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Field names may come in any case, so the search uses a lowered copy; head_ keeps the
    // server's spelling for the result text.
    const std::string head = lower(head_);
    size_t space = head.find(' ');
    std::optional<int64_t> status;
    if (head.compare(0, 5, "http/") == 0 && space != std::string::npos) {
        status = LeadingNumber(head.data() + space + 1, head.size() - space - 1);
    }
    if (!status) {
        state_ = State::Failed;
        return;
    }
    if ((*status >= 100 && *status < 200) || *status == 204 || *status == 304) {
        state_ = State::Done;
        return;
    }
    // The value of a header field, by its name in lower case.
    auto field = [&](const std::string& name) -> std::optional<std::string> {
        // The line break in front ties the name to the start of a line, so "x-content-length" is
        // not mistaken for "content-length".
        const std::string key = "\r\n" + name + ":";
        size_t at = head.find(key);
        if (at == std::string::npos) return std::nullopt;
        at += key.size();
        // The head ends with an empty line, so a line break after the value is always found.
        return head.substr(at, head.find("\r\n", at) - at);
    };
    if (std::optional<std::string> coding = field("transfer-encoding")) {
        state_ =
            coding->find("chunked") != std::string::npos ? State::ChunkSize : State::UntilClose;
        return;
    }
    if (std::optional<std::string> length = field("content-length")) {
        std::optional<int64_t> value = LeadingNumber(*length);
        // A length that cannot be read leaves the end unknown, so the answer fails instead of
        // waiting for a close.
        if (!value) {
            state_ = State::Failed;
            return;
        }
        remaining_ = static_cast<uint64_t>(*value);
        state_ = remaining_ == 0 ? State::Done : State::Length;
        return;
    }
    state_ = State::UntilClose;
}

// Handles one line, already without its line break, in the three states that read lines: the end
// of a chunk's data, the trailer, and a chunk size.
void CHttpAnswerEnd::TakeLine(const std::string& line) {
    if (state_ == State::ChunkEnd) {
        state_ = line.empty() ? State::ChunkSize : State::Failed;
        return;
    }
    if (state_ == State::Trailer) {
        // Trailer fields are skipped; the empty line after them ends the answer.
        if (line.empty()) state_ = State::Done;
        return;
    }
    // A chunk size: hexadecimal digits, perhaps followed by extensions.
    uint64_t size = 0;
    size_t digits = 0;
    for (char c : line) {
        int value =
            isxdigit(static_cast<unsigned char>(c))
                ? (isdigit(static_cast<unsigned char>(c)) ? c - '0' : (tolower(c) - 'a' + 10))
                : -1;
        // Stops at the first character that is no hexadecimal digit: "1a;x" gives 1 * 16 + 10 =
        // 26.
        if (value < 0) break;
        // Shifting by four more bits would push the top ones out and turn a huge size into a small
        // one.
        if (size > (UINT64_MAX >> 4)) {
            state_ = State::Failed;
            return;
        }
        size = size << 4 | static_cast<uint64_t>(value);
        ++digits;
    }
    if (digits == 0) {
        state_ = State::Failed;
        return;
    }
    remaining_ = size;
    // A chunk of size 0 is the last; the trailer follows it, if only as an empty line.
    state_ = size == 0 ? State::Trailer : State::ChunkData;
}

}  // namespace Vessiq

void SetTransferPace(pf::Duration idle, int64_t slowestBytesPerSecond) {
    TransferTimes& times = transferTimes();
    std::lock_guard hold(times.mu);
    times.idle = idle;
    times.slowestBytesPerSecond = slowestBytesPerSecond;
}

// Turns the status line into a result code and text: "HTTP/1.1 403 Forbidden" gives 403 and
// "Forbidden". Only 200 becomes 0, so other 2xx codes are passed on as they are.
std::pair<int32_t, std::string> UploadAnswerResult(const std::string& answer) {
    size_t space = answer.find(' ');
    std::optional<int64_t> code;
    if (space != std::string::npos) {
        code = LeadingNumber(answer.data() + space + 1, answer.size() - space - 1);
    }
    // The code has to fit the int32_t it is returned in.
    if (!code || *code > INT32_MAX) return {30002, "recv data error."};
    if (*code == 200) return {0, "success"};
    // The rest of the status line after the code.
    size_t from = space + 1;
    while (from < answer.size() && answer[from] == ' ') ++from;
    while (from < answer.size() && answer[from] >= '0' && answer[from] <= '9') ++from;
    if (from < answer.size() && answer[from] == ' ') ++from;
    size_t end = answer.find("\r\n", from);
    if (end == std::string::npos) end = answer.size();
    return {static_cast<int32_t>(*code), answer.substr(from, end - from)};
}

// The form up to where the file's bytes begin: it ends with the empty line that closes the file
// part's headers, so the bytes must follow directly. The key serves as both a field and the file
// name.
std::string MultipartFormText(const std::string& token, const std::string& key,
                              const std::string& mimeName) {
    const std::string b = kMultipartBoundary;
    return b + "\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\n" + token + "\r\n" + b +
           "\r\nContent-Disposition: form-data; name=\"key\"\r\n\r\n" + key + "\r\n" + b +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + key +
           "\"\r\nContent-Type: " + mimeName + "\r\n\r\n";
}

std::string CacheNameFromUrl(const std::string& url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    size_t slash = url.find('/', scheme + 3);
    if (slash == std::string::npos) return {};
    std::string name = url.substr(slash + 1);
    name = name.substr(0, name.find('?'));
    ReplaceAll(name, "%2F", "_");
    // Every name stays inside the cache folder.
    std::replace(name.begin(), name.end(), '/', '_');
    return name;
}

// Empty without a cache folder or a usable name; downloads then neither resume nor keep anything.
std::string PartialFilePath(const std::string& url) {
    std::string folder = CacheFolder();
    std::string name = CacheNameFromUrl(url);
    if (folder.empty() || name.empty()) return {};
    return folder + "/" + name + ".tmp";
}

int UploadFile(const std::string& token, const std::string& key, const void* bytes, size_t length,
               const std::string& mimeName, Vessiq::IUpdownCallback* callback) {
    if (callback == nullptr) return EINVAL;
    auto job = std::make_unique<UploadJob>();
    job->token = token;
    job->key = key;
    job->mimeName = mimeName;
    // Null or empty input still starts the thread, and the callback then hears 32002.
    if (bytes != nullptr && length > 0) job->bytes.assign(static_cast<const char*>(bytes), length);
    job->callback = callback;
    UploadJob* raw = job.get();
    int rc = StartDetached([raw] {
        std::unique_ptr<UploadJob> owned(raw);
        Outcome outcome = RunUpload(*owned);
        Vessiq::IUpdownCallback* cb = owned->callback;
        // Frees the copied file before the callback runs, which is why the callback pointer was
        // taken out first.
        owned.reset();
        cb->OnResult(outcome.code, outcome.text.c_str());
    });
    if (rc == 0) {
        // The thread owns the job by now and may already have deleted it; release() only lets go
        // of the pointer without touching the job.
        job.release();
    } else {
        // Here OnResult runs on the caller's thread, before this function returns, so the caller
        // must not hold a lock that the callback takes. The job was not handed over and is freed
        // on return.
        callback->OnResult(30002, "could not start the transfer thread");
    }
    return rc;
}

int DownloadFile(const std::string& url, Vessiq::IUpdownCallback* callback) {
    // Without a callback nobody hears of the download, so none is made.
    if (callback == nullptr) return 0;
    auto job = std::make_unique<DownloadJob>();
    job->url = url;
    job->callback = callback;
    DownloadJob* raw = job.get();
    // The job changes hands as in UploadFile: the thread owns it once started, otherwise this
    // function does.
    int rc = StartDetached([raw] {
        std::unique_ptr<DownloadJob> owned(raw);
        Outcome outcome = RunDownload(*owned);
        Vessiq::IUpdownCallback* cb = owned->callback;
        owned.reset();
        // The text lives only until this call returns.
        cb->OnResult(outcome.code, outcome.text.c_str());
    });
    if (rc == 0) {
        job.release();
    } else {
        callback->OnResult(30002, "could not start the transfer thread");
    }
    return rc;
}
