/*
 * Plays the cloud's server side on the loopback address: an HTTP server answers the navigation
 * request with the address of a framed TCP server, and each connection there is served by its own
 * blocking read loop. The loop decodes frames, has each one checked, answered (publishes and
 * queries by the handler set for their topic) and recorded, and then sends the answers gathered
 * during the read together. The state that scripts, handlers and observers share lies under mu_,
 * while writeMu of a connection keeps its bytes in order. Pushes from handlers or other threads go
 * through the same connections, found by serial number or by signed-in user.
 */
#include "sandbox/msgcloud/msgcloud.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "messaging/core/net/qvtp_codec.h"
#include "sandbox/common/http_server.h"
#include "sandbox/common/tcp_listener.h"
#include "sandbox/common/tokens.h"

namespace sandbox::msgcloud {

using Vessiq::ByteBuffer;
using Vessiq::ByteReader;

struct MsgCloud::Http {
    HttpServer server;
};

// One accepted socket. Serve, the connection list and running pushes share its ownership, so the
// object may outlive the socket; held answers keep only a weak reference. Whoever writes must take
// writeMu and then look at fd, since a shared pointer alone does not mean that the descriptor is
// still open.
struct MsgCloud::Connection {
    // The listener owns and closes the descriptor. Serve sets this to -1 under writeMu when its
    // loop ends, and from then on Write returns false.
    std::atomic<int> fd{-1};
    int serial = 0;
    std::mutex writeMu;
    // With writeMu: answers of the packets of one read, sent together once
    // the read is handled, or before anything else is written.
    bool gathering = false;
    std::vector<uint8_t> gathered;
    // Set as soon as the connection is being shut down, which can be before fd turns -1. Lookups
    // for new pushes skip a closed connection, while a write already under way still goes by fd.
    std::atomic<bool> closed{false};
    // Guarded by the cloud's mu_.
    std::string userId;
    // Each connection numbers its own pushes: 1, 2 and so on to 65535, then 1 again, because Push
    // steps over 0.
    uint16_t lastPublishId = 0;
};

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A '%' without two hex digits stays as it is.
std::string UrlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: in "%41" the test is 2 < 3 and the result is 'A'
        // (4 << 4 | 1 = 65), while in "%4" it is 2 < 2, so the '%' is copied as it stands and the
        // '4' after it as well.
        int high = i + 2 < text.size() && text[i] == '%' ? HexDigit(text[i + 1]) : -1;
        int low = high >= 0 ? HexDigit(text[i + 2]) : -1;
        if (low >= 0) {
            out.push_back(static_cast<char>(high << 4 | low));
            i += 2;
        } else if (text[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits at '&' and then at the first '=' of each pair. Only the value is decoded, the name is
// taken as it came. A pair without '=' is dropped and a repeated name keeps its last value, so
// "a=1&b&a=2" gives just a = "2".
std::map<std::string, std::string> ParseForm(const std::string& body) {
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    // The position may equal the size once, for an empty body or one that ends in '&'. That pass
    // sees an empty pair, which has no '=', and moves the position past the end.
    while (pos <= body.size()) {
        size_t amp = body.find('&', pos);
        if (amp == std::string::npos) amp = body.size();
        std::string pair = body.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) fields[pair.substr(0, eq)] = UrlDecode(pair.substr(eq + 1));
        pos = amp + 1;
    }
    return fields;
}

uint32_t NowSeconds() {
    return static_cast<uint32_t>(time(nullptr));
}

int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<uint8_t> PublishBody(const std::string& topic, const std::string& targetId,
                                 uint16_t messageId, const std::string& payload) {
    ByteBuffer body;
    static const uint8_t kTag[8] = {};
    body.AppendBytes(kTag, 8);
    body.AppendU32(NowSeconds());
    body.AppendString(topic);
    body.AppendString(targetId);
    body.AppendU16(messageId);
    // The payload goes in without a length and must stay the last field: the reader takes whatever
    // follows the message id as payload, as HandleClientPacket does with requests.
    body.AppendBytes(payload.data(), payload.size());
    return std::vector<uint8_t>(body.Data(), body.Data() + body.Size());
}

// Text that cannot be read becomes empty, so that the callers can go on through the layout and
// test reader.Failed() once after their last field.
std::string ReadText(ByteReader& reader) {
    return reader.ReadString().value_or("");
}

// In pieces of `chunk` bytes (0: whole).
bool SendAll(int fd, const std::vector<uint8_t>& bytes, size_t chunk) {
    // With chunk 4, ten bytes go out as pieces of 4, 4 and 2. Empty input leaves the chunk at 0,
    // but the loop then does not run and the result is true: this is what lets an empty write
    // serve as a flush.
    if (chunk == 0) chunk = bytes.size();
    size_t sent = 0;
    while (sent < bytes.size()) {
        size_t piece = std::min(chunk, bytes.size() - sent);
        size_t done = 0;
        while (done < piece) {
            // MSG_NOSIGNAL turns a write to a peer that has gone into an error return; without it
            // the process would get SIGPIPE. The kernel may take less than was asked, so the inner
            // loop goes on until the piece is complete.
            ssize_t n = send(fd, bytes.data() + sent + done, piece - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        sent += piece;
    }
    return true;
}

}  // namespace

MsgCloud::MsgCloud() : http_(std::make_unique<Http>()) {}

MsgCloud::~MsgCloud() {
    // The connection loops and the HTTP handler use this object's members, so both servers have to
    // end before the members are destroyed.
    Stop();
}

std::string MsgCloud::naviUrl() const {
    return "http://127.0.0.1:" + std::to_string(naviPort_) + "/navi.xml";
}

bool MsgCloud::Start() {
    {
        std::lock_guard lock(mu_);
        // Set before the listener starts, because Serve returns at once while this is false. It
        // stays true when the start fails, so that Stop still does its work then.
        running_ = true;
    }
    if (!listener_.start([this](int fd) { Serve(fd); })) return false;
    // The port has to be known before the navigation server starts, since NaviBody names it as the
    // server to connect to.
    qvtpPort_ = listener_.port();
    StartNavi();
    return naviPort_ > 0;
}

void MsgCloud::StartNavi() {
    http_->server.server().Post(
        "/navi.xml", [this](const httplib::Request& req, httplib::Response& res) {
            NaviRequest request;
            request.appId = req.get_header_value("appId");
            request.rawBody = req.body;
            auto form = ParseForm(req.body);
            request.token = form["token"];
            request.version = form["v"];
            int status = 200;
            std::string body;
            bool chunked;
            {
                // One locked step records the request and picks its answer: a script comes before
                // all checks, then the app key is compared if one is set, then the token must have
                // a user. The observers woken below thus find the request already recorded.
                std::lock_guard lock(mu_);
                naviRequests_.push_back(request);
                chunked = naviChunked_;
                if (naviScript_) {
                    status = naviScript_->status;
                    body = naviScript_->body;
                    chunked = naviScript_->chunked;
                } else if (!appKey_.empty() && request.appId != appKey_) {
                    status = 403;
                    body = "<navi><code>401</code></navi>";
                } else if (!UserOfTokenLocked(request.token)) {
                    status = 401;
                    body = "<navi><code>403</code></navi>";
                }
            }
            // Outside the block above, because NaviBody takes mu_ itself. A script with status 200
            // and an empty body gets the usual body too, so it can change the chunking alone.
            if (status == 200 && body.empty()) body = NaviBody();
            res.status = status;
            if (chunked) {
                // Two chunks, so a client has to join them.
                res.set_chunked_content_provider(
                    "text/xml", [body](size_t offset, httplib::DataSink& sink) {
                        // The first call writes everything and ends the stream. The body is
                        // captured by copy because httplib calls the provider after this handler
                        // has returned.
                        if (offset == 0) {
                            size_t half = body.size() / 2;
                            sink.write(body.data(), half);
                            sink.write(body.data() + half, body.size() - half);
                        }
                        sink.done();
                        return true;
                    });
            } else {
                res.set_content(body, "text/xml");
            }
            cv_.notify_all();
        });
    // Returns once the server runs: a stop before that would not reach it.
    naviPort_ = http_->server.start() ? http_->server.port() : 0;
}

void MsgCloud::Stop() {
    {
        std::lock_guard lock(mu_);
        // A second call finds the flag cleared and returns, so an explicit Stop followed by the
        // destructor is fine. The lock is given up before the servers are stopped: the connection
        // loops need mu_ to take themselves off the list, and waiting for them while holding it
        // would never end.
        if (!running_) return;
        running_ = false;
    }
    // Ends the reads of the open connections and waits for them.
    listener_.stop();
    http_->server.stop();
}

// ---- navigation script

void MsgCloud::SetAppKey(const std::string& appKey) {
    std::lock_guard lock(mu_);
    appKey_ = appKey;
}

void MsgCloud::AddUser(const std::string& token, const std::string& userId) {
    std::lock_guard lock(mu_);
    users_[token] = userId;
}

void MsgCloud::SetTokenRegistry(const TokenRegistry* registry) {
    std::lock_guard lock(mu_);
    tokens_ = registry;
}

std::optional<std::string> MsgCloud::UserOfTokenLocked(const std::string& token) const {
    // Needs mu_. Users added here win over the registry. Without a registry and without any added
    // user each token is accepted, so that "7" signs in as "user-7"; the first AddUser ends that,
    // and unknown tokens are refused from then on.
    if (auto it = users_.find(token); it != users_.end()) return it->second;
    if (tokens_ != nullptr) return tokens_->UserOf(token);
    if (users_.empty()) return "user-" + token;
    return std::nullopt;
}

void MsgCloud::SetNaviReply(std::optional<NaviReplyScript> script) {
    std::lock_guard lock(mu_);
    naviScript_ = std::move(script);
}

void MsgCloud::SetNaviChunked(bool chunked) {
    std::lock_guard lock(mu_);
    naviChunked_ = chunked;
}

void MsgCloud::SetServerText(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    serverText_ = std::move(text);
}

void MsgCloud::SetUploadServerText(const std::string& text) {
    std::lock_guard lock(mu_);
    uploadServerText_ = text;
}

void MsgCloud::SetLocationJson(const std::string& json) {
    std::lock_guard lock(mu_);
    locationJson_ = json;
}

std::string MsgCloud::NaviBody() const {
    std::lock_guard lock(mu_);
    // The server text is optional, so even an empty one replaces the real address. The upload text
    // counts as unset when it is empty, and the navigation server's own address is named instead.
    std::string server = serverText_.value_or("127.0.0.1:" + std::to_string(qvtpPort_));
    std::string upload =
        uploadServerText_.empty() ? "127.0.0.1:" + std::to_string(naviPort_) : uploadServerText_;
    std::string body = "<navi><code>200</code><server>" + server + "</server><uploadServer>" +
                       upload + "</uploadServer><voipServer></voipServer>";
    if (!locationJson_.empty()) body += "<location>" + locationJson_ + "</location>";
    return body + "</navi>";
}

std::vector<NaviRequest> MsgCloud::naviRequests() const {
    std::lock_guard lock(mu_);
    return naviRequests_;
}

// ---- QVTP script

void MsgCloud::QueueConnAckCodes(std::vector<int> codes) {
    std::lock_guard lock(mu_);
    // Each CONNECT takes one code from the front, and an empty queue means 0. A code of 0 goes on
    // to the token check, a positive one refuses the client, and a negative one leaves the CONNECT
    // without a CONNACK.
    connAckCodes_.insert(connAckCodes_.end(), codes.begin(), codes.end());
}

void MsgCloud::SetAnswerPings(bool answer) {
    std::lock_guard lock(mu_);
    answerPings_ = answer;
}

void MsgCloud::SetHoldAnswers(bool hold, const std::string& topic) {
    std::lock_guard lock(mu_);
    // An empty topic holds every answer, CONNACKs and ping answers included; a named one holds
    // only the answers to requests on that topic. Turning the hold off does not send what is
    // already held: that takes ReleaseAnswers.
    holdAnswers_ = hold;
    holdTopic_ = topic;
}

void MsgCloud::ReleaseAnswers() {
    decltype(held_) held;
    {
        std::lock_guard lock(mu_);
        // Taken out as a whole so that the writes below run without mu_, which Write locks itself.
        // The answers leave in the order they were held, those of connections that are gone are
        // dropped, and a held CONNACK signs its user in only now.
        held.swap(held_);
    }
    for (auto& entry : held) {
        if (auto connection = entry.connection.lock()) {
            Write(connection, entry.bytes, entry.signsIn);
        }
    }
}

void MsgCloud::SetTopicHandler(const std::string& topic, TopicHandler handler) {
    // Waits for the reads being handled, which hold this lock shared, so that a replaced or
    // removed handler is no longer running once this returns. A handler must therefore not call
    // this: it would wait for its own read to end. Taken before mu_, as in Serve, where the code
    // run under the shared lock takes mu_.
    std::unique_lock waitForRunning(handlerRuns_);
    std::lock_guard lock(mu_);
    topicHandlers_[topic] = std::move(handler);
}

void MsgCloud::SetCloseOnDisconnect(bool close) {
    std::lock_guard lock(mu_);
    closeOnDisconnect_ = close;
}

void MsgCloud::SetCheckTags(bool check) {
    std::lock_guard lock(mu_);
    checkTags_ = check;
}

void MsgCloud::SetWriteChunk(size_t bytes) {
    std::lock_guard lock(mu_);
    // A size other than 0 also turns gathering off from the next read on: Serve then writes each
    // answer by itself, in pieces of this size.
    writeChunk_ = bytes;
}

void MsgCloud::SetConnectObserver(std::function<void(int, const std::string&)> observer) {
    std::lock_guard lock(mu_);
    connectObserver_ = std::move(observer);
}

namespace {
// The packet of a descrambled body: header, check byte, length, scrambled body.
std::vector<uint8_t> FrameOf(uint8_t type, uint8_t qos, const uint8_t* plainBody, size_t length) {
    // The type takes the high four bits and the QoS bits 1 and 2: type 7 with QoS 1 gives 0x72.
    uint8_t header = static_cast<uint8_t>(type << 4 | (qos & 3) << 1);
    uint8_t lengthBytes[Vessiq::kMaxLengthBytes];
    size_t n = Vessiq::EncodeRemainingLength(static_cast<uint32_t>(length), lengthBytes);
    // The check byte is the header XORed with every length byte, and the body does not enter it. A
    // frame with header 0xD0 and the single length byte 0x00 has check byte 0xD0, as in the
    // ready-made ping answer below.
    uint8_t check = header;
    for (size_t i = 0; i < n; ++i) check ^= lengthBytes[i];
    std::vector<uint8_t> out(2 + n + length);
    out[0] = header;
    out[1] = check;
    std::copy(lengthBytes, lengthBytes + n, out.begin() + 2);
    if (length > 0) Vessiq::ScrambleCopy(out.data() + 2 + n, plainBody, length);
    return out;
}

// Big-endian, as every field of a body.
uint8_t* PutU16(uint8_t* at, uint16_t value) {
    // Returns the place after the field, so that calls can be nested: the innermost call writes
    // first and each outer one goes on where it stopped.
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
    return at + 2;
}
uint8_t* PutU32(uint8_t* at, uint32_t value) {
    return PutU16(PutU16(at, static_cast<uint16_t>(value >> 16)), static_cast<uint16_t>(value));
}
}  // namespace

std::vector<uint8_t> MsgCloud::Frame(uint8_t type, uint8_t qos,
                                     const std::vector<uint8_t>& plainBody) {
    return FrameOf(type, qos, plainBody.data(), plainBody.size());
}

std::vector<uint8_t> MsgCloud::QueryAckBytes(uint16_t messageId, uint32_t seconds, uint16_t status,
                                             const std::string& payload, uint8_t qos) {
    std::vector<uint8_t> body(8 + payload.size());
    // Read from the inside out: the id at byte 0, the seconds at 2, the status at 6, and the
    // payload from byte 8 on.
    PutU16(PutU32(PutU16(body.data(), messageId), seconds), status);
    std::copy(payload.begin(), payload.end(), body.begin() + 8);
    return Frame(Vessiq::QVTP_QUERYACK, qos, body);
}

std::vector<uint8_t> MsgCloud::PubAckBytes(uint16_t messageId, uint32_t seconds, uint16_t status,
                                           uint16_t millis) {
    // Two bytes of id, four of seconds, two of status and two of milliseconds. Built on the stack,
    // as the size is fixed.
    uint8_t body[10];
    PutU16(PutU16(PutU32(PutU16(body, messageId), seconds), status), millis);
    return FrameOf(Vessiq::QVTP_PUBACK, 0, body, sizeof body);
}

std::shared_ptr<MsgCloud::Connection> MsgCloud::Newest() const {
    std::lock_guard lock(mu_);
    // Connections are appended as they are accepted, so the search runs from the back. One that is
    // being shut down may still be listed and is passed over.
    for (auto it = connections_.rbegin(); it != connections_.rend(); ++it) {
        if (!(*it)->closed) return *it;
    }
    return nullptr;
}

std::shared_ptr<MsgCloud::Connection> MsgCloud::Find(int serial) const {
    std::lock_guard lock(mu_);
    for (const auto& connection : connections_) {
        if (connection->serial == serial) return connection->closed ? nullptr : connection;
    }
    return nullptr;
}

bool MsgCloud::Write(const std::shared_ptr<Connection>& connection,
                     const std::vector<uint8_t>& bytes, const std::optional<std::string>& signsIn) {
    size_t chunk;
    {
        std::lock_guard lock(mu_);
        chunk = writeChunk_ == 0 ? bytes.size() : writeChunk_;
    }
    std::lock_guard lock(connection->writeMu);
    int fd = connection->fd.load();
    // The loop of this connection has ended, and the descriptor's number may by now belong to
    // another socket.
    if (fd < 0) return false;
    // Answers gathered earlier go first, as they would have without gathering.
    if (!connection->gathered.empty()) {
        std::vector<uint8_t> first;
        // Emptied before the send, so that bytes of a failed send are not sent a second time by a
        // later write.
        first.swap(connection->gathered);
        if (!SendAll(fd, first, chunk)) return false;
    }
    if (signsIn) {
        // Still under the write lock: a push that finds the user now goes out
        // after these bytes (the CONNACK), never before.
        {
            // Here mu_ is taken while writeMu is held. No code may therefore wait for a writeMu
            // while it holds mu_, or two threads could block each other; this is why Push and
            // ReleaseAnswers copy what they need and unlock first.
            std::lock_guard stateLock(mu_);
            connection->userId = *signsIn;
        }
        cv_.notify_all();
    }
    return SendAll(fd, bytes, chunk);
}

bool MsgCloud::SendRaw(const std::vector<uint8_t>& bytes) {
    auto connection = Newest();
    // The bytes go out as given, without framing, so a caller can also send broken or partial
    // frames.
    return connection && Write(connection, bytes);
}

bool MsgCloud::SendPacket(uint8_t type, uint8_t qos, const std::vector<uint8_t>& plainBody) {
    return SendRaw(Frame(type, qos, plainBody));
}

bool MsgCloud::SendPublish(const std::string& topic, const std::string& targetId,
                           uint16_t messageId, const std::string& payload, uint8_t qos) {
    return SendPacket(Vessiq::QVTP_PUBLISH, qos, PublishBody(topic, targetId, messageId, payload));
}

bool MsgCloud::SendRawTo(int connection, const std::vector<uint8_t>& bytes) {
    auto found = Find(connection);
    return found && Write(found, bytes);
}

bool MsgCloud::SendPacketTo(int connection, uint8_t type, uint8_t qos,
                            const std::vector<uint8_t>& plainBody) {
    return SendRawTo(connection, Frame(type, qos, plainBody));
}

bool MsgCloud::SendPublishTo(int connection, const std::string& topic, const std::string& targetId,
                             uint16_t messageId, const std::string& payload, uint8_t qos) {
    return SendPacketTo(connection, Vessiq::QVTP_PUBLISH, qos,
                        PublishBody(topic, targetId, messageId, payload));
}

int MsgCloud::PublishToUser(const std::string& userId, const std::string& topic,
                            const std::string& targetId, const std::string& payload, uint8_t qos) {
    return PublishToUserEach(
        userId, topic, targetId, [&](int) { return payload; }, qos);
}

int MsgCloud::PublishToUserEach(const std::string& userId, const std::string& topic,
                                const std::string& targetId,
                                const std::function<std::string(int connection)>& payloadFor,
                                uint8_t qos) {
    // Connections that have not signed in carry an empty user id; without this line an empty name
    // would match all of them.
    if (userId.empty()) return 0;
    std::vector<std::shared_ptr<Connection>> sessions;
    {
        std::lock_guard lock(mu_);
        for (const auto& connection : connections_) {
            if (!connection->closed && connection->userId == userId) sessions.push_back(connection);
        }
    }
    // The sessions were collected under mu_ and the lock is free again, so payloadFor may call the
    // accessors of this class.
    return Push(sessions, qos, topic, targetId, payloadFor);
}

bool MsgCloud::PublishToConnection(int connection, const std::string& topic,
                                   const std::string& targetId, const std::string& payload,
                                   uint8_t qos) {
    std::vector<std::shared_ptr<Connection>> session;
    {
        std::lock_guard lock(mu_);
        for (const auto& c : connections_) {
            // Only a signed-in connection is pushed to, unlike with SendPublishTo, which writes to
            // any open one. At most one serial matches, so the result of Push is 0 or 1.
            if (c->serial == connection && !c->closed && !c->userId.empty()) session.push_back(c);
        }
    }
    return Push(session, qos, topic, targetId, [&](int) { return payload; }) == 1;
}

int MsgCloud::Push(const std::vector<std::shared_ptr<Connection>>& to, uint8_t qos,
                   const std::string& topic, const std::string& targetId,
                   const std::function<std::string(int connection)>& payloadFor) {
    // The ids are drawn in one locked step and the frames built afterwards, because writing must
    // not happen under mu_. Each target needs a frame of its own: its id differs, and its payload
    // may too.
    std::vector<std::pair<std::shared_ptr<Connection>, uint16_t>> targets;
    {
        std::lock_guard lock(mu_);
        for (const auto& connection : to) {
            // 0 is no message id.
            if (++connection->lastPublishId == 0) ++connection->lastPublishId;
            targets.emplace_back(connection, connection->lastPublishId);
        }
    }
    int reached = 0;
    // Null on a thread that is not handling a read, and while a write chunk is set; the frame is
    // then written at once.
    std::vector<std::shared_ptr<Connection>>* pass = PassPushes();
    for (const auto& [connection, id] : targets) {
        std::vector<uint8_t> frame =
            Frame(Vessiq::QVTP_PUBLISH, qos,
                  PublishBody(topic, targetId, id, payloadFor(connection->serial)));
        if (pass == nullptr) {
            reached += Write(connection, frame);
            continue;
        }
        // Pushed while a read is handled: gathered, and written with the
        // others of that read once it is handled.
        std::lock_guard lock(connection->writeMu);
        if (connection->fd.load() < 0) continue;
        connection->gathered.insert(connection->gathered.end(), frame.begin(), frame.end());
        // Only a repeat directly after itself is left out. A connection listed twice costs no more
        // than one further empty write.
        if (pass->empty() || pass->back() != connection) pass->push_back(connection);
        // Counted when gathered: the bytes leave at the end of the read, or earlier if something
        // else is written to that connection.
        ++reached;
    }
    return reached;
}

std::vector<std::shared_ptr<MsgCloud::Connection>>*& MsgCloud::PassPushes() {
    // One pointer per thread, handed out by reference so that Serve can set and clear it. It
    // reaches Push through the handlers without being passed along, and pushes made by other
    // threads at the same time are not affected.
    thread_local std::vector<std::shared_ptr<Connection>>* pushes = nullptr;
    return pushes;
}

std::vector<int> MsgCloud::ConnectionsOf(const std::string& userId) const {
    std::lock_guard lock(mu_);
    std::vector<int> serials;
    for (const auto& connection : connections_) {
        if (!connection->closed && !userId.empty() && connection->userId == userId) {
            serials.push_back(connection->serial);
        }
    }
    return serials;
}

std::string MsgCloud::UserOf(int connection) const {
    std::lock_guard lock(mu_);
    for (const auto& c : connections_) {
        // A connection being shut down still gives its user until Serve takes it off the list. An
        // unknown serial and a connection without a sign-in both give an empty text.
        if (c->serial == connection) return c->userId;
    }
    return "";
}

bool MsgCloud::SendDisconnect(uint16_t reason) {
    return SendPacket(Vessiq::QVTP_DISCONNECT, 0,
                      {static_cast<uint8_t>(reason >> 8), static_cast<uint8_t>(reason)});
}

void MsgCloud::DropConnection() {
    if (auto connection = Newest()) {
        // Under the write lock: the descriptor is not closed meanwhile.
        std::lock_guard lock(connection->writeMu);
        int fd = connection->fd.load();
        connection->closed = true;
        // Shut down but not closed: recv in Serve returns, its loop ends and cleans up, and the
        // listener closes the descriptor after that.
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
}

// ---- observation

std::vector<ClientPacket> MsgCloud::received() const {
    std::lock_guard lock(mu_);
    // Only the newest packets, within the limits that HandleClientPacket applies. A packet that
    // was let go still counts in CountReceived.
    return std::vector<ClientPacket>(received_.begin(), received_.end());
}

size_t MsgCloud::CountReceived(uint8_t type) const {
    std::lock_guard lock(mu_);
    auto it = receivedCounts_.find(type);
    return it == receivedCounts_.end() ? 0 : it->second;
}

std::vector<std::string> MsgCloud::violations() const {
    std::lock_guard lock(mu_);
    return violations_;
}

int MsgCloud::connectionCount() const {
    std::lock_guard lock(mu_);
    // Every connection ever taken in, ended ones included, since the last serial number is also
    // their count.
    return connectionSerial_;
}

int MsgCloud::openConnections() const {
    std::lock_guard lock(mu_);
    int open = 0;
    for (const auto& connection : connections_) open += !connection->closed;
    return open;
}

bool MsgCloud::WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound) const {
    // pred may call the accessors, which take the lock themselves; a notify
    // missed between its check and the wait costs one 5 ms pass.
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is tested before the deadline, so a bound of 0 still checks it once.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

void MsgCloud::Violation(const std::string& text) {
    // Takes mu_, so it must not be called with that lock held.
    std::lock_guard lock(mu_);
    violations_.push_back(text);
}

// ---- serving

void MsgCloud::Serve(int fd) {
    int one = 1;
    // Small answers leave at once and do not wait in the kernel for more bytes to join them.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    {
        std::lock_guard lock(mu_);
        // A connection accepted while Stop is at work is not served; the listener closes it when
        // this returns.
        if (!running_) return;
        connection->serial = ++connectionSerial_;
        connections_.push_back(connection);
    }
    cv_.notify_all();
    // Read in large pieces straight into the ring: a client that pipelines
    // its requests is answered in few reads and few sends.
    Vessiq::ByteRing ring(256 * 1024);
    // The payload room of the oldest kept packet, once one is let go: each
    // new packet takes it, so that keeping a bounded record allocates nothing.
    std::string spare;
    // The connections that handlers of the current read pushed to, often those of other users.
    // Their gathered bytes are flushed below, since their own loops may be sitting in recv.
    std::vector<std::shared_ptr<Connection>> pushedTo;
    for (;;) {
        // The rest of a frame larger than what the ring holds goes straight
        // into its body: a large message is copied once on its way in.
        size_t room = 0;
        uint8_t* into = ring.PendingRun(room);
        const bool intoBody = into != nullptr;
        if (!intoBody) into = ring.FreeRun(room);
        ssize_t n = recv(fd, into, room, 0);
        if (n < 0 && errno == EINTR) continue;
        // 0 means that the peer closed or that the socket was shut down here, by DropConnection or
        // after a DISCONNECT.
        if (n <= 0) break;
        if (intoBody) {
            ring.CommitPending(static_cast<size_t>(n));
        } else {
            ring.Commit(static_cast<size_t>(n));
        }
        bool fatal = false;
        bool gather;
        bool checkTags;
        {
            std::lock_guard lock(mu_);
            gather = writeChunk_ == 0;
            checkTags = checkTags_;
        }
        if (gather) {
            std::lock_guard lock(connection->writeMu);
            connection->gathering = true;
            PassPushes() = &pushedTo;
        }
        // The handlers of this read's requests stay in place until it is
        // handled (SetTopicHandler waits for that).
        std::shared_lock running(handlerRuns_);
        // The user changes only with a CONNACK: read again after a CONNECT,
        // and while there is none (a held CONNACK is released elsewhere).
        std::string userId;
        bool readUser = true;
        for (;;) {
            // The ring is not written while this read's frames are handled.
            Vessiq::FrameView frame;
            uint16_t ackId;
            auto result = Vessiq::DecodeFrameInPlace(ring, frame, ackId);
            if (result == Vessiq::DecodeResult::Frame) {
                ClientPacket packet;
                // Takes over the room of a payload that was let go. HandleClientPacket fills the
                // spare again when its record is over the limit.
                packet.payload = std::move(spare);
                packet.payload.clear();
                packet.type = frame.type;
                packet.qos = frame.qos;
                packet.header =
                    static_cast<uint8_t>(frame.type << 4 | frame.duplicate << 3 | frame.qos << 1);
                // A request's body is read where it lies (its fields are what
                // is kept of it); any other's is kept whole.
                const bool request =
                    frame.type == Vessiq::QVTP_PUBLISH || frame.type == Vessiq::QVTP_QUERY;
                if (request) {
                    // Scrambling undoes itself: the same routine descrambles here and scrambles in
                    // FrameOf. This one works inside the ring, so the pointer handed on is good
                    // only until the ring is written again.
                    Vessiq::ScrambleBody(frame.body, frame.bodyLength);
                } else {
                    packet.body.resize(frame.bodyLength);
                    Vessiq::ScrambleCopy(packet.body.data(), frame.body, frame.bodyLength);
                }
                packet.connection = connection->serial;
                if (readUser || userId.empty()) {
                    std::lock_guard lock(mu_);
                    userId = connection->userId;
                }
                packet.userId = userId;
                readUser = packet.type == Vessiq::QVTP_CONNECT;
                const uint8_t* requestBody = request ? frame.body : nullptr;
                HandleClientPacket(connection, std::move(packet), requestBody,
                                   request ? frame.bodyLength : 0, checkTags, spare);
                continue;
            }
            if (result == Vessiq::DecodeResult::PartialAck) continue;
            if (result == Vessiq::DecodeResult::BadCheck) Violation("bad check byte");
            if (result == Vessiq::DecodeResult::TooLarge) {
                Violation("frame too large");
                // The connection ends, but only after the flush below: requests that came before
                // the bad frame still get their answers.
                fatal = true;
            }
            break;
        }
        // Released before the sends below, so that a client that reads slowly does not hold up
        // SetTopicHandler.
        running.unlock();
        {
            std::lock_guard lock(connection->writeMu);
            connection->gathering = false;
        }
        // The pointer leads to a local variable of this call and must be null before Serve
        // returns, or a later push on this thread would write through it.
        PassPushes() = nullptr;
        // An empty write sends what was gathered.
        for (const auto& pushed : pushedTo) Write(pushed, {});
        pushedTo.clear();
        Write(connection, {});
        if (fatal) break;
    }
    {
        // The listener closes the descriptor once this returns; nothing
        // writes to it from here on.
        std::lock_guard lock(connection->writeMu);
        connection->fd = -1;
        connection->closed = true;
    }
    {
        std::lock_guard lock(mu_);
        // A push that copied the pointer earlier may still hold the object; it finds fd at -1 and
        // writes nothing.
        std::erase(connections_, connection);
    }
    cv_.notify_all();
}

void MsgCloud::HandleClientPacket(const std::shared_ptr<Connection>& connection,
                                  ClientPacket packet, const uint8_t* requestBody,
                                  size_t requestLength, bool checkTags, std::string& spare) {
    // A request is read from the ring, where packet.body stays empty; any other packet is read
    // from its own copy.
    const uint8_t* plain = requestBody != nullptr ? requestBody : packet.body.data();
    const size_t plainSize = requestBody != nullptr ? requestLength : packet.body.size();
    ByteReader reader(plain, plainSize);
    // A failed check is noted and handling goes on, so that one packet can report several
    // violations. It locks mu_ through Violation and has to be called without it.
    auto check = [this, &packet](bool ok, const char* what) {
        if (!ok) Violation("type " + std::to_string(packet.type) + ": " + std::string(what));
    };
    check((packet.header & 0x09) == 0, "duplicate flag or bit 0 set");
    // Left empty, it means that nothing is sent: for acknowledgements, unknown types, withheld
    // answers and negative CONNECT codes.
    std::vector<uint8_t> reply;
    std::optional<std::string> signsIn;
    bool closeAfter = false;

    switch (packet.type) {
        case Vessiq::QVTP_CONNECT: {
            check(packet.header == 0x14, "CONNECT header is not 0x14");
            check(ReadText(reader) == "QVnet", "protocol name");
            // A missing byte reads as 0 and so fails the check below, without touching memory past
            // the body.
            uint16_t level = reader.Remaining() >= 1 ? reader.Current()[0] : 0;
            reader.Skip(1);
            check(level == 3, "protocol level");
            packet.connectFlags = reader.Remaining() >= 1 ? reader.Current()[0] : 0;
            reader.Skip(1);
            bool keepAliveOk = reader.Remaining() >= 2 && reader.Current()[0] == 0x0A &&
                               reader.Current()[1] == 0x00;
            check(keepAliveOk, "keep-alive is not 0x0A 0x00");
            reader.Skip(2);
            packet.clientId = ReadText(reader);
            // The optional fields follow in a fixed order: will topic and text, user name,
            // password. Each is there only when its flag is set, so reading one without its flag
            // would shift all that come after it.
            if (packet.connectFlags & 0x04) {
                packet.willTopic = ReadText(reader);
                packet.willText = ReadText(reader);
            }
            if (packet.connectFlags & 0x80) packet.userName = ReadText(reader);
            if (packet.connectFlags & 0x40) packet.password = ReadText(reader);
            check(!reader.Failed() && reader.Remaining() == 0, "CONNECT body layout");

            int code = 0;
            std::string userId;
            {
                std::lock_guard lock(mu_);
                if (!connAckCodes_.empty()) {
                    code = connAckCodes_.front();
                    connAckCodes_.pop_front();
                }
                if (code == 0) {
                    // The password field carries the token. A scripted code of 0 does not skip
                    // this check: a token without a user is still refused with 4.
                    if (auto user = UserOfTokenLocked(packet.password)) {
                        userId = *user;
                    } else {
                        code = 4;
                    }
                }
            }
            std::function<void(int, const std::string&)> observer;
            {
                std::lock_guard lock(mu_);
                // Copied, so that the observer runs without mu_ and may use the accessors. It is
                // called before the CONNACK is built, also for refused clients, whose user id is
                // empty.
                observer = connectObserver_;
            }
            if (observer) observer(code, userId);
            if (code >= 0) {
                ByteBuffer body;
                body.AppendU16(static_cast<uint16_t>(code));
                if (code == 0) body.AppendString(userId);
                reply = Frame(Vessiq::QVTP_CONNACK, 0,
                              std::vector<uint8_t>(body.Data(), body.Data() + body.Size()));
                if (code == 0) {
                    packet.userId = userId;
                    // The connection itself gets the user in Write, together with the CONNACK.
                    // While that answer is held the connection stays without a user and gets no
                    // pushes by user.
                    signsIn = userId;
                }
            }
            break;
        }
        case Vessiq::QVTP_PUBLISH:
        case Vessiq::QVTP_QUERY: {
            reader.Skip(8);
            packet.topic = ReadText(reader);
            packet.targetId = ReadText(reader);
            packet.messageId = reader.ReadU16();
            check(!reader.Failed(), "request body layout");
            // The room of a much larger payload is not kept for a small one:
            // the record stays the size of what it holds.
            if (packet.payload.capacity() > 2 * reader.Remaining() + 64) {
                // Room of 1,000 bytes is given up when ten bytes remain to be read (2 * 10 + 64 =
                // 84) and kept when 500 do (1,064).
                std::string().swap(packet.payload);
            }
            // Copied out, because the record outlives the bytes in the ring.
            packet.payload.assign(reinterpret_cast<const char*>(reader.Current()),
                                  reader.Remaining());
            if (checkTags && plainSize >= 8) {
                uint8_t tag[8];
                Vessiq::RequestTag(plain, plainSize, tag);
                check(memcmp(plain, tag, 8) == 0, "body tag");
            }
            Answer answer;
            // The caller holds handlerRuns_ shared: the table cannot change
            // (SetTopicHandler holds it alone), so the handler runs in place.
            auto handler = topicHandlers_.find(packet.topic);
            // A topic may be set to an empty function, and calling one would throw. Such a topic
            // is answered like one that was never set, with a default Answer.
            if (handler != topicHandlers_.end() && handler->second)
                answer = handler->second(packet);
            // The reply stays empty: the request is recorded, but the client hears nothing.
            if (answer.withhold) break;
            // The handler's time wins over the clock, and a negative one becomes 0. A time of
            // 1,700,000,000,123 ms is sent as 1,700,000,000 seconds and, in a PUBACK only, 123
            // milliseconds.
            int64_t at = std::max<int64_t>(answer.serverTime.value_or(NowMillis()), 0);
            auto seconds = static_cast<uint32_t>(at / 1000);
            if (packet.type == Vessiq::QVTP_QUERY) {
                reply = QueryAckBytes(packet.messageId, seconds, answer.status, answer.payload, 1);
            } else {
                // The client waits for the answer of every publish, a status
                // message's (QoS 0) too.
                reply = PubAckBytes(packet.messageId, seconds, answer.status,
                                    static_cast<uint16_t>(at % 1000));
            }
            break;
        }
        case Vessiq::QVTP_PUBACK:
        case Vessiq::QVTP_QUERYCON:
            packet.value = reader.ReadU16();
            check(!reader.Failed(), "acknowledgement body");
            if (packet.type == Vessiq::QVTP_QUERYCON) {
                check(packet.header == 0x70 && packet.body.size() == 2, "QUERYCON layout");
            }
            break;
        case Vessiq::QVTP_PINGREQ: {
            // Checked before the lock is taken, because a failed check locks mu_ too.
            check(packet.header == 0xC0 && packet.body.empty(), "PINGREQ layout");
            std::lock_guard lock(mu_);
            if (answerPings_) reply = {0xD0, 0xD0, 0x00};
            break;
        }
        case Vessiq::QVTP_DISCONNECT:
            check(packet.header == 0xE0 && packet.body.size() == 2, "DISCONNECT layout");
            packet.value = reader.ReadU16();
            {
                std::lock_guard lock(mu_);
                closeAfter = closeOnDisconnect_;
            }
            break;
        default:
            check(false, "unexpected packet type");
    }
    // Recorded before its answer leaves, but after a held answer is held: a
    // test that sees the packet can release what it provoked.
    bool held = false;
    {
        std::lock_guard lock(mu_);
        if (!reply.empty() && holdAnswers_ && (holdTopic_.empty() || packet.topic == holdTopic_)) {
            // The reply is moved away here, so the flag, and not the reply itself, tells the code
            // below not to send it.
            held_.push_back({connection, std::move(reply), signsIn});
            held = true;
        }
        // Added before the packet is moved into the record. Only payload bytes count towards the
        // limit, not the bodies kept whole.
        keptPayloadBytes_ += packet.payload.size();
        received_.push_back(std::move(packet));
        ++receivedCounts_[received_.back().type];
        // Drops the oldest until both limits hold, but the newest packet stays even when it alone
        // exceeds the byte limit.
        while (received_.size() > kKeptPackets ||
               (received_.size() > 1 && keptPayloadBytes_ > kKeptPayloadBytes)) {
            keptPayloadBytes_ -= received_.front().payload.size();
            // The size has been subtracted by now: after the move it could no longer be read from
            // the payload.
            spare = std::move(received_.front().payload);
            received_.pop_front();
        }
    }
    cv_.notify_all();
    if (!reply.empty() && !held) {
        bool gathered = false;
        // An accepted CONNECT is not gathered: its user must be stored under the same write lock
        // that sends the CONNACK, and only Write does that. Earlier gathered answers still leave
        // before it.
        if (!signsIn) {
            std::lock_guard lock(connection->writeMu);
            if (connection->gathering) {
                connection->gathered.insert(connection->gathered.end(), reply.begin(), reply.end());
                gathered = true;
            }
        }
        if (!gathered) Write(connection, reply, signsIn);
    }
    if (closeAfter) {
        Write(connection, {});  // what was gathered leaves before the close
        int fd = connection->fd.load();
        // Set before the shutdown so that new pushes pass this connection over. The descriptor is
        // still open here: this runs inside Serve, on the thread that later sets fd to -1.
        connection->closed = true;
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace sandbox::msgcloud
