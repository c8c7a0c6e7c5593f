// The HTTP file transfers on the engine's own sockets, against the sandbox
// object store on loopback, and the answer parser fed by hand.
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "messaging/core/net/http_transfer.h"
#include "messaging/core/net/navigation.h"
#include "platform/foundation/clock.h"
#include "sandbox/msgcloud/file_store.h"
#include "tests/messaging/core/net/answer_server.h"
#include "tests/support/test_support.h"

using sandbox::msgcloud::ObjectStore;
using ::testing::StartsWith;
using Vessiq::CHttpResponse;

namespace {

// Collects what a transfer reports and lets a test wait for its end. The callbacks append under
// mu_, and OnResult alone wakes the waiters. Tests read progress and contents without the lock, so
// they must wait for the result first; reading them earlier would race with the callbacks.
class Recorder : public Vessiq::IUpdownCallback {
  public:
    // A transfer that a failed test left behind still reports here: once
    // handed to one, the recorder waits for its one result (every transfer
    // ends with one, within its own time-outs) before it goes.
    ~Recorder() override {
        std::unique_lock hold(mu_);
        // handedOut is set when the start returned 0. Without this check, a recorder whose
        // transfer never started would sit here for the full three minutes.
        if (handedOut)
            cv_.wait_for(hold, std::chrono::minutes(3), [&] { return !results.empty(); });
    }
    void OnProgress(int32_t percent) override {
        std::lock_guard hold(mu_);
        progress.push_back(percent);
    }
    void OnResult(int32_t code, const char* text) override {
        std::lock_guard hold(mu_);
        // Building a std::string from a null pointer is undefined, so a null text is stored as a
        // visible marker that fails a comparison instead.
        results.emplace_back(code, text ? text : "(null)");
        // Notified while mu_ is held: a destructor waiting for the result cannot get the lock
        // back, and so cannot go on to destroy cv_, until this call is done with it.
        cv_.notify_all();
    }
    void OnContent(int64_t length, const char* bytes) override {
        std::lock_guard hold(mu_);
        // Copied with its explicit length, so a body with NUL bytes in it is kept whole and can be
        // compared after the callback has returned.
        contents.emplace_back(bytes, static_cast<size_t>(length));
    }
    // True once the result came, within `bound` of real time.
    bool WaitResult(std::chrono::milliseconds bound) {
        std::unique_lock hold(mu_);
        // The predicate is tested before any waiting, so a result that came earlier is not missed,
        // and a bound of 0 merely asks whether one is there already.
        return cv_.wait_for(hold, bound, [&] { return !results.empty(); });
    }
    // The one result, after waiting for it.
    std::pair<int32_t, std::string> Result() {
        std::unique_lock hold(mu_);
        // The ASSERT macros need a function returning void, so a time-out is recorded with
        // ADD_FAILURE, and the caller gets a code of -1, which no test here expects.
        if (!cv_.wait_for(hold, std::chrono::seconds(60), [&] { return !results.empty(); })) {
            ADD_FAILURE() << "no result";
            return {-1, ""};
        }
        return results.front();
    }

    std::vector<int32_t> progress;
    std::vector<std::pair<int32_t, std::string>> results;
    std::vector<std::string> contents;
    // A transfer was started with it.
    bool handedOut = false;

  private:
    std::mutex mu_;
    std::condition_variable cv_;
};

// Makes a body in which misplaced bytes show. The values run 3, 10, 17 and so on, and since 7 and
// 256 share no factor they repeat only after 256 bytes, taking each byte value once; index 219 is
// a NUL, for example. A body shifted by 1000 bytes differs, as 1000 is no multiple of 256.
std::string Bytes(size_t n) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
    return bytes;
}

// The arguments go by position, and the last three are bools the compiler cannot tell apart if
// they are swapped: Script(500, false, true, false) means cut after 500 bytes, no ranges accepted,
// length sent, range not ignored.
ObjectStore::DownloadScript Script(std::optional<size_t> cutAfter, bool acceptRanges,
                                   bool sendLength, bool ignoreRange) {
    ObjectStore::DownloadScript script;
    script.cutAfter = cutAfter;
    script.acceptRanges = acceptRanges;
    script.sendLength = sendLength;
    script.ignoreRange = ignoreRange;
    return script;
}

// A file that cannot be opened reads as an empty string and not as an error, so comparing with
// non-empty bytes also proves that the file exists.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a sandbox store of its own and points the engine at it. The cache folder and the
// upload server are settings made through free functions and outlive the fixture, so SetUp makes
// both again; some tests redirect the upload server and leave it so, relying on the next SetUp.
class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(store_.Start());
        cache_ = pf::test::testHome() / "cache";
        std::filesystem::create_directories(cache_);
        SetCacheFolder(cache_.string());
        SetUploadServer("127.0.0.1", store_.port());
    }
    void TearDown() override { SetCacheFolder(""); }

    void StartUpload(Recorder& recorder, const std::string& token, const std::string& key,
                     const std::string& bytes) {
        const int started =
            UploadFile(token, key, bytes.data(), bytes.size(), "image_jpeg", &recorder);
        // A return of 0 means the transfer was taken on, not that it worked: even an empty upload
        // starts with 0 and then reports 32002 through OnResult. The flag is set before the check
        // so that the recorder's destructor has it either way. Only the test's own thread touches
        // it, so it needs no lock.
        recorder.handedOut = started == 0;
        EXPECT_EQ(started, 0);
    }
    void StartDownload(Recorder& recorder, const std::string& url) {
        const int started = DownloadFile(url, &recorder);
        recorder.handedOut = started == 0;
        EXPECT_EQ(started, 0);
    }
    std::pair<int32_t, std::string> Upload(Recorder& recorder, const std::string& token,
                                           const std::string& key, const std::string& bytes) {
        StartUpload(recorder, token, key, bytes);
        return recorder.Result();
    }
    std::pair<int32_t, std::string> Download(Recorder& recorder, const std::string& url) {
        StartDownload(recorder, url);
        return recorder.Result();
    }

    // Recorders are locals of the test bodies and go before the fixture's members do, so the store
    // still exists while a recorder's destructor waits for its transfer to end.
    ObjectStore store_;
    std::filesystem::path cache_;
};

}  // namespace

TEST_F(TransferTest, UploadSendsTheMultipartFormAndReports100OnlyAfterTheServersOk) {
    const std::string bytes = Bytes(10000);
    Recorder recorder;
    std::string token = store_.IssueToken();
    EXPECT_EQ(Upload(recorder, token, "image_jpeg__QV-0125-00-01_7_1", bytes),
              std::make_pair(0, std::string("success")));
    EXPECT_EQ(store_.Get("image_jpeg__QV-0125-00-01_7_1"), bytes);

    // Fatal on purpose: the next line indexes the first request. One request also shows that the
    // upload was not sent twice.
    ASSERT_EQ(store_.requests().size(), 1u);
    const ObjectStore::Request request = store_.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/");
    EXPECT_EQ(request.headers.at("Host"), "127.0.0.1:" + std::to_string(store_.port()));
    EXPECT_EQ(request.headers.at("Content-Type"),
              "multipart/form-data; boundary=--VSQB93E1C4A07D2B58F6E0A1D3C97B4E5F2");
    const std::string form =
        MultipartFormText(token, "image_jpeg__QV-0125-00-01_7_1", "image_jpeg");
    // The 43 is the length of the closing delimiter compared below: 2 for the line break, 4
    // dashes, 35 characters of boundary name and 2 final dashes. The length must cover the form
    // text, the file and this ending, or the server would stop reading too early or wait for more.
    EXPECT_EQ(request.headers.at("Content-Length"),
              std::to_string(bytes.size() + form.size() + 43));
    // The boundary named in the header already starts with two dashes. Multipart delimiter lines
    // put two more before it, which makes four here, and the closing one adds two after it.
    EXPECT_EQ(request.body, form + bytes + "\r\n----VSQB93E1C4A07D2B58F6E0A1D3C97B4E5F2--");
    ASSERT_EQ(store_.uploads().size(), 1u);
    EXPECT_EQ(store_.uploads()[0].fileName, "image_jpeg__QV-0125-00-01_7_1");
    EXPECT_EQ(store_.uploads()[0].contentType, "image_jpeg");

    // Four reports are the least that fit 1, 2, something in between and the final 100; it is
    // fatal because the lines below index into the list.
    ASSERT_GE(recorder.progress.size(), 4u);
    EXPECT_EQ(recorder.progress[0], 1);
    EXPECT_EQ(recorder.progress[1], 2);
    EXPECT_EQ(recorder.progress.back(), 100);
    // Progress may repeat but not fall, and only the last report may pass 99. With 5 reports, i
    // runs from 1 to 4 and the limit of 99 applies to 1, 2 and 3, so a 100 told before the
    // server's answer fails here.
    for (size_t i = 1; i < recorder.progress.size(); ++i) {
        EXPECT_LE(recorder.progress[i - 1], recorder.progress[i]);
        if (i + 1 < recorder.progress.size()) {
            EXPECT_LE(recorder.progress[i], 99);
        }
    }
}

TEST_F(TransferTest, UploadFailuresReportTheirCodesAndTexts) {
    {
        Recorder recorder;
        EXPECT_EQ(Upload(recorder, store_.IssueToken(), "k", ""),
                  std::make_pair(32002, std::string("upload data size is 0")));
        EXPECT_TRUE(store_.requests().empty()) << "no connection for nothing";
    }
    {
        Recorder recorder;
        EXPECT_EQ(Upload(recorder, "forged", "k", "abc"),
                  std::make_pair(401, std::string("Unauthorized")));
        EXPECT_THAT(recorder.progress, ::testing::Not(::testing::Contains(100)))
            << "no 100 without the server's 200";
    }
    {
        store_.SetUploadReply("HTTP/1.1 503 Slow Down Please");
        Recorder recorder;
        // The status becomes the code and the reason phrase, spaces included, becomes the text.
        EXPECT_EQ(Upload(recorder, store_.IssueToken(), "k", "abc"),
                  std::make_pair(503, std::string("Slow Down Please")));
        store_.SetUploadReply(std::nullopt);
    }
    {
        // Without a token nothing can be sent, and nothing is waited for.
        Recorder recorder;
        EXPECT_EQ(Upload(recorder, "", "k", "abc").first, 30002);
    }
    {
        // This block has to stay last: it points the upload server at a port where nothing is
        // expected to listen, and any later upload in this test would go there too.
        SetUploadServer("127.0.0.1", 1);
        Recorder recorder;
        EXPECT_EQ(Upload(recorder, "t", "k", "abc"),
                  std::make_pair(30002, std::string("can not connect to 127.0.0.1")));
    }
}

TEST_F(TransferTest, DownloadHandsOverTheWholeBodyOnce) {
    const std::string bytes = Bytes(9000);
    store_.Put("a%2Fb.jpg", bytes);
    Recorder recorder;
    EXPECT_EQ(Download(recorder, store_.UrlOf("a%2Fb.jpg") + "?e=1"),
              std::make_pair(0, std::string("ok")));
    // The body comes in a single OnContent call, not piece by piece as it is received.
    ASSERT_EQ(recorder.contents.size(), 1u);
    EXPECT_EQ(recorder.contents[0], bytes);
    EXPECT_EQ(recorder.progress.front(), 1);
    EXPECT_EQ(recorder.progress.back(), 100);

    const ObjectStore::Request request = store_.requests().back();
    // The path goes out as the URL spells it: %2F is not decoded to a slash, which would name
    // another object, and the query stays attached.
    EXPECT_EQ(request.target, "/a%2Fb.jpg?e=1");
    EXPECT_EQ(request.headers.count("Range"), 0u);
    // The download sends the bare host, unlike the upload, whose Host header also carries the
    // port.
    EXPECT_EQ(request.headers.at("Host"), "127.0.0.1");
    EXPECT_EQ(request.headers.at("Connection"), "keep-alive");
}

TEST_F(TransferTest, InterruptedDownloadResumesFromItsPartialFile) {
    const std::string bytes = Bytes(5000);
    store_.Put("scan.jpg", bytes);
    const std::string url = store_.UrlOf("scan.jpg");
    // Cuts the answer after 1000 of the 5000 bytes while ranges are accepted, the case in which
    // what arrived is worth keeping. The first block ends with those 1000 bytes in the partial
    // file, and the second download starts from them.
    store_.SetDownloadScript(Script(1000, true, true, false));
    {
        Recorder recorder;
        EXPECT_EQ(Download(recorder, url).first, 30002);
        EXPECT_TRUE(recorder.contents.empty());
    }
    EXPECT_EQ(PartialFilePath(url), cache_.string() + "/scan.jpg.tmp");
    EXPECT_EQ(ReadFile(cache_ / "scan.jpg.tmp"), bytes.substr(0, 1000));

    store_.SetDownloadScript({});
    Recorder recorder;
    EXPECT_EQ(Download(recorder, url), std::make_pair(0, std::string("ok")));
    // The offset is the size of the partial file. Bytes count from 0, so with 0 to 999 on disk the
    // first one missing is 1000.
    EXPECT_EQ(store_.requests().back().headers.at("Range"), "bytes=1000-");
    ASSERT_EQ(recorder.contents.size(), 1u);
    EXPECT_EQ(recorder.contents[0], bytes);
    // A partial file left behind would make the next download of this URL ask for a range again,
    // so success has to remove it.
    EXPECT_FALSE(std::filesystem::exists(cache_ / "scan.jpg.tmp"));
}

TEST_F(TransferTest, PartialFileIsKeptOnlyWhenTheServerTakesRanges) {
    store_.Put("x.amr", Bytes(3000));
    // Cut like the interrupted download above, at 500 of 3000 bytes, but with acceptRanges false:
    // the rest could not be asked for later, so no partial file may stay.
    store_.SetDownloadScript(Script(500, false, true, false));
    Recorder recorder;
    EXPECT_EQ(Download(recorder, store_.UrlOf("x.amr")).first, 30002);
    EXPECT_FALSE(std::filesystem::exists(cache_ / "x.amr.tmp"));
}

TEST_F(TransferTest, ServerThatIgnoresTheRangeGetsNoStaleBytesPrepended) {
    const std::string bytes = Bytes(4000);
    store_.Put("v.3gp", bytes);
    // Plants a partial file whose bytes are not the object's. The temporary stream closes at the
    // end of this statement, so all 700 bytes are in the file before the download looks for it.
    std::ofstream(cache_ / "v.3gp.tmp", std::ios::binary) << std::string(700, 'Z');
    // The last argument makes the store send the whole object although the request asks for bytes
    // from 700 on. Were the old bytes kept in front, the content would be 4700 bytes long and
    // start with Z; it must be the 4000 of the object.
    store_.SetDownloadScript(Script(std::nullopt, true, true, true));
    Recorder recorder;
    EXPECT_EQ(Download(recorder, store_.UrlOf("v.3gp")), std::make_pair(0, std::string("ok")));
    EXPECT_EQ(store_.requests().back().headers.at("Range"), "bytes=700-");
    ASSERT_EQ(recorder.contents.size(), 1u);
    EXPECT_EQ(recorder.contents[0], bytes);
}

TEST_F(TransferTest, DownloadFailures) {
    {
        Recorder recorder;
        EXPECT_EQ(Download(recorder, store_.UrlOf("missing.jpg")).first, 404);
    }
    {
        store_.Put("n.jpg", "abc");
        // With sendLength false the answer announces no length, and the download then counts as
        // empty, although the object holds three bytes.
        store_.SetDownloadScript(Script(std::nullopt, true, false, false));
        Recorder recorder;
        EXPECT_EQ(Download(recorder, store_.UrlOf("n.jpg")),
                  std::make_pair(32002, std::string("download data size is 0")));
        store_.SetDownloadScript({});
    }
    {
        Recorder recorder;
        EXPECT_EQ(Download(recorder, "http://127.0.0.1:1/x.jpg").first, 30002);
    }
    {
        Recorder recorder;
        // A label in a host name may have at most 63 characters, so a name of 200 without a dot
        // cannot resolve. It must end in an ordinary failure reported through the callback.
        EXPECT_EQ(Download(recorder, "http://" + std::string(200, 'h') + "/x.jpg").first, 30002);
    }
    // Without a callback nobody would hear of it: nothing starts.
    EXPECT_EQ(DownloadFile(store_.UrlOf("n.jpg"), nullptr), 0);
}

// The scheme, host and query are dropped, and both a slash and %2F turn into an underscore. The
// result therefore holds no separator, and the dots in dir_.._.._etc_x are just part of one file
// name and cannot lead out of the folder. A URL without a scheme or without a path gives an empty
// name.
TEST(PartialNameTest, NameComesFromThePathAndStaysInTheCacheFolder) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h:8080/a%2Fb.jpg?token=1", "a_b.jpg"},
        {"https://h/x.jpg", "x.jpg"},
        {"http://h/dir/../../etc/x", "dir_.._.._etc_x"},
        {"no scheme/x.jpg", ""},
        {"http://host-only", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CacheNameFromUrl(c.url), c.name) << c.url;
}

namespace {

// Feeds the text in pieces of `piece` bytes (all at once for 0).
void FeedIn(CHttpResponse& response, const std::string& text, size_t piece) {
    // For an empty text the piece stays 0, which is harmless: the loop condition is false at once,
    // so it does not spin on a step of 0.
    if (piece == 0) piece = text.size();
    for (size_t at = 0; at < text.size(); at += piece) {
        response.Feed(text.data() + at, std::min(piece, text.size() - at));
    }
}

}  // namespace

TEST(HttpResponseTest, HeadAndBodyArriveInAnyPieces) {
    const std::string body = Bytes(6000);
    const std::string answer =
        "HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\nContent-Length: 6000\r\n"
        "X-Tight:value\r\n\r\n" +
        body;
    // The head is 78 bytes long. Pieces of 1 and 7 split it, line ends included, while 4096 and
    // 5000 bring the whole head together with the first 4018 or 4922 bytes of the body, so one
    // Feed has to handle both.
    for (size_t piece : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{5000}}) {
        CHttpResponse response(nullptr, 0);
        FeedIn(response, answer, piece);
        SCOPED_TRACE(piece);
        EXPECT_TRUE(response.error().empty()) << response.error();
        EXPECT_EQ(response.status(), 200);
        EXPECT_EQ(response.total(), 6000);
        ASSERT_TRUE(response.bodyComplete());
        EXPECT_EQ(std::string(response.body(), 6000), body);
        ASSERT_NE(response.Header("Accept-Ranges"), nullptr);
        EXPECT_EQ(*response.Header("Accept-Ranges"), "bytes");
        EXPECT_EQ(*response.Header("X-Tight"), "value");
        EXPECT_EQ(response.Header("accept-ranges"), nullptr) << "names match exactly";
    }
}

TEST(HttpResponseTest, ResumedBytesComeFirstAndTheRangeMustContinueThem) {
    const std::string all = Bytes(5000);
    {
        CHttpResponse response(all.data(), 1000);
        // Gives 3999 of the 4000 bytes the range announces, so the answer stays one byte short.
        // received() counts the resumed bytes as well: 1000 + 3999 = 4999.
        FeedIn(response,
               "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-4999/5000\r\n\r\n" +
                   all.substr(1000, 3999),
               0);
        EXPECT_FALSE(response.bodyComplete());
        EXPECT_EQ(response.received(), 4999);
        response.Feed(all.data() + 4999, 1);
        ASSERT_TRUE(response.bodyComplete());
        EXPECT_EQ(std::string(response.body(), 5000), all);
    }
    {
        CHttpResponse response(all.data(), 1000);
        // The range starts at 0 although 1000 bytes are already held. Appending it would put every
        // byte 1000 places too late, so the answer is refused and offers no body.
        FeedIn(response, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-4999/5000\r\n\r\n",
               0);
        EXPECT_FALSE(response.error().empty());
        EXPECT_FALSE(response.hasBody());
    }
}

TEST(HttpResponseTest, UnusableAnswersAreRefusedBeforeAnythingIsAllocated) {
    {
        CHttpResponse response(nullptr, 0);
        FeedIn(response, "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'x') + "\r\n\r\nbody", 512);
        EXPECT_EQ(response.error(), "response head too long");
    }
    {
        CHttpResponse response(nullptr, 0);
        // About 100 TB. The number fits 64 bits, so it is not an overflow, yet it must be refused
        // at the head, before there is a body.
        FeedIn(response, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\n", 0);
        EXPECT_FALSE(response.error().empty());
        EXPECT_FALSE(response.hasBody());
    }
    {
        // A head that announces a large body sets aside only what arrives.
        CHttpResponse response(nullptr, 0);
        FeedIn(response, "HTTP/1.1 200 OK\r\nContent-Length: 200000000\r\n\r\nabc", 0);
        EXPECT_TRUE(response.error().empty());
        EXPECT_EQ(response.received(), 3);
        EXPECT_LT(response.bodyCapacity(), size_t{1} << 20);
    }
    {
        // Bytes beyond the announced length have no room.
        CHttpResponse response(nullptr, 0);
        FeedIn(response, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", 0);
        ASSERT_TRUE(response.bodyComplete());
        // No length is passed, so the string runs to the first NUL. This checks both that def was
        // dropped and that a NUL follows the three bytes.
        EXPECT_EQ(std::string(response.body()), "abc");
    }
    {
        CHttpResponse response(nullptr, 0);
        // A blank line alone does not complete a head; the text before it must begin with a status
        // line.
        FeedIn(response, "garbage\r\n\r\n", 0);
        EXPECT_FALSE(response.headComplete());
    }
}

// A transfer succeeds only on a complete answer: one that is cut off or that
// drips past the transfer's time is a failure, whatever its status line said.
// The transfer's time is on the virtual clock, which only the test moves: a
// held answer is not timed out however slow the machine, and a dripping one
// gets its bytes at set times of that clock.
TEST_F(TransferTest, CutOrDrippingAnswersFailAndCompleteOnesSucceed) {
    using nettest::AnswerServer;
    using Then = AnswerServer::Then;
    // One answer and the result it must lead to. The two long uploads lie on either side of 64
    // KiB, which is 65536 bytes: a body of 60000 fits with its head, one of 70000 does not and
    // fails despite its 200.
    struct Case {
        const char* name;
        bool upload;
        std::string answer;
        // What the server does after sending the answer. Close ends the connection; OnCue holds it
        // open, so a complete answer there has to be recognised by its framing, as no close will
        // come to end it.
        Then then;
        // Bytes sent one at a time, each on a call to SendNext. Empty for the cases that do not
        // drip.
        const char* drip;
        std::pair<int32_t, std::string> result;  // the text only for uploads
    } cases[] = {
        {"upload, chunked",
         true,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
         Then::OnCue,
         "",
         {0, "success"}},
        {"upload, ended by the close",
         true,
         "HTTP/1.1 200 OK\r\n\r\nstored",
         Then::Close,
         "",
         {0, "success"}},
        {"upload, refused",
         true,
         "HTTP/1.1 413 Too Large\r\nContent-Length: 0\r\n\r\n",
         Then::OnCue,
         "",
         {413, "Too Large"}},
        // An answer is a few lines; a long page of them still is one.
        {"upload, a 60 KB answer",
         true,
         "HTTP/1.1 200 OK\r\nContent-Length: 60000\r\n\r\n" + std::string(60000, 'p'),
         Then::Close,
         "",
         {0, "success"}},
        {"upload, an answer past 64 KiB",
         true,
         "HTTP/1.1 200 OK\r\nContent-Length: 70000\r\n\r\n" + std::string(70000, 'p'),
         Then::Close,
         "",
         {30002, "recv data error."}},
        {"upload, status line cut",
         true,
         "HTTP/1.1 200",
         Then::Close,
         "",
         {30002, "recv data error."}},
        {"upload, head cut",
         true,
         "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n",
         Then::Close,
         "",
         {30002, "recv data error."}},
        {"upload, body cut",
         true,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         Then::Close,
         "",
         {30002, "recv data error."}},
        {"upload, last chunk cut",
         true,
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n",
         Then::Close,
         "",
         {30002, "recv data error."}},
        {"upload, dripping",
         true,
         "H",
         Then::OnCue,
         "TTP/1.1 200 OK\r\n\r\n",
         {30002, "recv data error."}},
        {"download, whole",
         false,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc",
         Then::OnCue,
         "",
         {0, "ok"}},
        {"download, body cut",
         false,
         "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc",
         Then::Close,
         "",
         {30002, ""}},
        {"download, dripping",
         false,
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n",
         Then::OnCue,
         "abc",
         {30002, ""}},
    };
    // One clock serves all the cases. It stands still except in the dripping ones, so the others
    // cannot run out of transfer time.
    pf::VirtualClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes that end a request, by which the server knows when to answer. The boundary
        // also stands in the Content-Type header, so an upload is recognised by the two dashes
        // that follow only its closing delimiter. A download request has no body and ends with its
        // blank line.
        const std::string requestEnd =
            c.upload ? std::string(kMultipartBoundary) + "--" : std::string("\r\n\r\n");
        // The server goes first, and with it a connection still waited on.
        Recorder recorder;
        AnswerServer server(requestEnd, c.answer, c.then, c.drip);
        if (c.upload) {
            SetUploadServer("127.0.0.1", server.port());
            StartUpload(recorder, "t", "k", "abc");
        } else {
            StartDownload(recorder, "http://127.0.0.1:" + std::to_string(server.port()) + "/f");
        }
        if (*c.drip != '\0') {
            // A byte every 20 s, each well within the idle time (a minute)
            // of the one before, yet far below the slowest honest rate: the
            // answer lives its minute, then is given up. The steps go on
            // until it is, however late the transfer saw the answer begin.
            EXPECT_TRUE(server.WaitAnswered());
            for (int i = 0; i < 2; ++i) {
                clock.advance(std::chrono::seconds(20));
                EXPECT_TRUE(server.SendNext());
            }
            // 40 s of virtual time have passed, less than the minute allowed, so there must be no
            // result yet.
            EXPECT_FALSE(recorder.WaitResult(std::chrono::milliseconds(0)))
                << "given up within its time";
            // The 5 ms are real time, in which the transfer can notice the moved clock. The cap of
            // 100 steps is 2000 s of virtual time but about half a second of waiting; if no result
            // came by then, Result() below still waits and reports it.
            for (int i = 0; i < 100 && !recorder.WaitResult(std::chrono::milliseconds(5)); ++i) {
                clock.advance(std::chrono::seconds(20));
            }
        }
        std::pair<int32_t, std::string> result = recorder.Result();
        // The table fixes no text for a failed download, so whatever came is cleared to match the
        // empty one; the code is still compared.
        if (!c.upload && c.result.first != 0) result.second.clear();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(recorder.results.size(), 1u);
        // A download may tell 100 twice; a failure never tells it.
        EXPECT_EQ(std::count(recorder.progress.begin(), recorder.progress.end(), 100) > 0,
                  c.result.first == 0);
    }
}

TEST(HttpAnswerEndTest, AnAnswerIsCompleteOnlyWhenItsFramingSaysSo) {
    // Waiting is not a state the class reports itself: it stands for neither complete nor failed,
    // when more bytes or the close must decide.
    enum End { Complete, Waiting, Failed };
    // The first chunked row packs several rules into one answer: chunking wins over the
    // Content-Length of 1, the part after the semicolon is skipped, sizes are hexadecimal (A
    // announces ten bytes), and a trailer line may follow the last chunk. Unlike
    // CHttpResponse::Header, a lower-case content-length is recognised here.
    struct Case {
        const char* name;
        std::string answer;
        // The close settles an answer that is still waiting. With hel of 5 announced bytes it
        // turns Waiting into Failed; with neither a length nor chunks the close is the body's
        // proper end and turns it into Complete.
        bool closed;  // then the peer closes
        End end;
    } cases[] = {
        {"no body", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, Complete},
        {"length", "HTTP/1.1 200 OK\r\ncontent-length:  5\r\n\r\nhello", false, Complete},
        {"length, short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", false, Waiting},
        {"length, cut", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", true, Failed},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n"
         "5;name=x\r\nhello\r\nA\r\n0123456789\r\n0\r\nTrailer: t\r\n\r\n",
         false, Complete},
        {"chunked, no last chunk",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", false, Waiting},
        {"chunked, cut", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
         Failed},
        {"chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX", false, Failed},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
         Failed},
        {"endless chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(2000, 'f'), false,
         Failed},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\n", false, Failed},
        {"until the close", "HTTP/1.1 200 OK\r\n\r\nanything", false, Waiting},
        {"until the close, closed", "HTTP/1.1 200 OK\r\n\r\nanything", true, Complete},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, Complete},
        {"status line only", "HTTP/1.1 200 OK\r\n", true, Failed},
        {"cut in the status line", "HTTP/1.1 200", true, Failed},
        {"not HTTP", "SMTP 220 ready\r\n\r\n", false, Failed},
        {"head too long", "HTTP/1.1 200 OK\r\nX: " + std::string(3000, 'x'), false, Failed},
    };
    for (const Case& c : cases) {
        // Pieces of 1 split each line end and number, and the full size brings everything at once;
        // the verdict must be the same. Feeding does not stop at a verdict, so one reached early
        // must also survive the bytes that follow.
        for (size_t piece : {size_t{1}, size_t{7}, c.answer.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Vessiq::CHttpAnswerEnd answer;
            for (size_t at = 0; at < c.answer.size(); at += piece) {
                answer.Feed(c.answer.data() + at, std::min(piece, c.answer.size() - at));
            }
            if (c.closed) answer.Closed();
            EXPECT_EQ(answer.complete() ? Complete : answer.failed() ? Failed : Waiting, c.end);
        }
    }
}
