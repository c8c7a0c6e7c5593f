#pragma once
// Stand-in of the messaging cloud on loopback: the navigation service
// (POST "/navi.xml") and a QVTP server that a real client connects to.
// Tests script it (CONNACK codes, withheld or held answers, dropped
// connections, raw and split bytes) and read what the client sent.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/common/tcp_listener.h"

namespace sandbox {
class StandIn;
}

namespace sandbox::msgcloud {

class TokenRegistry;

// One navigation request as the service received it.
struct NaviRequest {
    std::string appId;  // the "appId" header
    std::string token;  // form field, URL-decoded
    std::string version;
    std::string rawBody;
};

// A scripted navigation answer in place of the normal one.
struct NaviReplyScript {
    int status = 200;
    std::string body;
    bool chunked = false;
};

// One packet the client sent, body descrambled.
struct ClientPacket {
    uint8_t header = 0;
    uint8_t type = 0;
    uint8_t qos = 0;
    // Descrambled; empty for PUBLISH and QUERY, whose fields follow.
    std::vector<uint8_t> body;
    // PUBLISH and QUERY
    std::string topic;
    std::string targetId;
    uint16_t messageId = 0;
    std::string payload;
    // CONNECT
    std::string clientId, willTopic, willText, userName, password;
    uint8_t connectFlags = 0;
    // DISCONNECT reason, QUERYCON / PUBACK id
    uint16_t value = 0;
    int connection = 0;  // serial number of the connection it came on
    // The user the connection signed in (for CONNECT: the user it signs in
    // when accepted); empty before that.
    std::string userId;
};

// What a topic handler answers to a PUBLISH or QUERY.
struct Answer {
    uint16_t status = 0;
    std::string payload;  // QUERYACK only
    bool withhold = false;
    // Milliseconds since 1970 carried by the acknowledgement (PUBACK: seconds
    // and milliseconds, QUERYACK: seconds); the current time when absent.
    std::optional<int64_t> serverTime = std::nullopt;
};
using TopicHandler = std::function<Answer(const ClientPacket& request)>;

class MsgCloud {
  public:
    MsgCloud();
    ~MsgCloud();
    MsgCloud(const MsgCloud&) = delete;
    MsgCloud& operator=(const MsgCloud&) = delete;

    // Starts both services on 127.0.0.1, ports chosen by the system.
    bool Start();
    void Stop();
    int naviPort() const { return naviPort_; }
    int qvtpPort() const { return qvtpPort_; }
    // "http://127.0.0.1:<port>/navi.xml"
    std::string naviUrl() const;

    // ---- navigation
    // The app key the service accepts (empty: any). A request for another
    // app key is refused with status 403 and code 401.
    void SetAppKey(const std::string& appKey);
    // token -> user id. Without users and without a registry every token is
    // accepted as "user-" + token; otherwise a token that neither knows is
    // refused: navigation with 401 and code 403, CONNECT with CONNACK 4.
    void AddUser(const std::string& token, const std::string& userId);
    // Also accepts the tokens of `registry` (null: none), which must outlive
    // the cloud. Users added here come first.
    void SetTokenRegistry(const TokenRegistry* registry);
    // Replaces the normal answer until cleared.
    void SetNaviReply(std::optional<NaviReplyScript> script);
    void SetNaviChunked(bool chunked);
    // The <server> text of the normal answer (default: our QVTP address).
    void SetServerText(std::optional<std::string> text);
    void SetUploadServerText(const std::string& text);
    // The location-sharing block of the answer (kLocationJson unless set;
    // empty: none).
    static constexpr char kLocationJson[] =
        R"({"configure":1,"conversationTypes":[1,2,3],"maxParticipant":5,)"
        R"("refreshInterval":5,"distanceFilter":50})";
    void SetLocationJson(const std::string& json);
    std::string NaviBody() const;
    std::vector<NaviRequest> naviRequests() const;

    // ---- QVTP
    // CONNACK codes for the next CONNECTs, one each; then 0. -1 sends none.
    void QueueConnAckCodes(std::vector<int> codes);
    void SetAnswerPings(bool answer);
    // Held answers wait until ReleaseAnswers (for "answer later" scripts);
    // with `topic`, only the answers to requests of that topic are held.
    void SetHoldAnswers(bool hold, const std::string& topic = {});
    void ReleaseAnswers();
    // Answers of PUBLISH and QUERY per topic; topics without a handler get
    // status 0 and an empty payload. Handlers run on the connection's own
    // thread. Once this returns no earlier handler runs any more, so an owner
    // can remove its handlers and go; never call it from a handler.
    void SetTopicHandler(const std::string& topic, TopicHandler handler);
    // Whether a DISCONNECT from the client closes its connection (default).
    void SetCloseOnDisconnect(bool close);
    // Whether the tag of every PUBLISH and QUERY is checked (default): a
    // wrong one is a violation. Checking costs the server one MD5 a request.
    void SetCheckTags(bool check);
    // Every answer goes out in pieces of this many bytes (0: whole).
    void SetWriteChunk(size_t bytes);
    // Told of every CONNECT with the CONNACK code it got (-1: none sent) and,
    // when accepted, the user it signed in; on the connection's thread.
    void SetConnectObserver(std::function<void(int code, const std::string& userId)> observer);

    // Sent on the newest connection; false when there is none.
    bool SendRaw(const std::vector<uint8_t>& bytes);
    bool SendPacket(uint8_t type, uint8_t qos, const std::vector<uint8_t>& plainBody);
    bool SendPublish(const std::string& topic, const std::string& targetId, uint16_t messageId,
                     const std::string& payload, uint8_t qos = 1);
    bool SendDisconnect(uint16_t reason);
    // Closes the newest connection without a word.
    void DropConnection();

    // The same on a given connection (by serial); false when it is closed.
    bool SendRawTo(int connection, const std::vector<uint8_t>& bytes);
    bool SendPacketTo(int connection, uint8_t type, uint8_t qos,
                      const std::vector<uint8_t>& plainBody);
    bool SendPublishTo(int connection, const std::string& topic, const std::string& targetId,
                       uint16_t messageId, const std::string& payload, uint8_t qos = 1);
    // A PUBLISH to every open session that `userId` signed in, each with a
    // message id of its own connection; returns how many it reached.
    int PublishToUser(const std::string& userId, const std::string& topic,
                      const std::string& targetId, const std::string& payload, uint8_t qos = 1);
    // The same with a payload made for each session (by its serial).
    int PublishToUserEach(const std::string& userId, const std::string& topic,
                          const std::string& targetId,
                          const std::function<std::string(int connection)>& payloadFor,
                          uint8_t qos = 1);
    // A PUBLISH to one signed-in session with a message id of its own; false
    // when it is not open or not signed in.
    bool PublishToConnection(int connection, const std::string& topic, const std::string& targetId,
                             const std::string& payload, uint8_t qos = 1);
    // The open sessions of a user, oldest first.
    std::vector<int> ConnectionsOf(const std::string& userId) const;
    // The user an open connection signed in; empty when none (yet), and once
    // the connection has ended (nothing is kept of it then).
    std::string UserOf(int connection) const;

    // Bytes of the acknowledgements the server would send.
    static std::vector<uint8_t> QueryAckBytes(uint16_t messageId, uint32_t seconds, uint16_t status,
                                              const std::string& payload, uint8_t qos = 1);
    static std::vector<uint8_t> PubAckBytes(uint16_t messageId, uint32_t seconds, uint16_t status,
                                            uint16_t millis);
    static std::vector<uint8_t> Frame(uint8_t type, uint8_t qos,
                                      const std::vector<uint8_t>& plainBody);

    // The newest kKeptPackets packets the client sent, oldest first, as far
    // as their payloads come to kKeptPayloadBytes (the newest is always
    // kept): a long run, or one of large messages, keeps a bounded record.
    static constexpr size_t kKeptPackets = 4096;
    static constexpr size_t kKeptPayloadBytes = 32 << 20;
    std::vector<ClientPacket> received() const;
    // Every packet of the type ever received, kept or not.
    size_t CountReceived(uint8_t type) const;
    // Every departure of the client from the protocol we saw.
    std::vector<std::string> violations() const;
    int connectionCount() const;
    int openConnections() const;
    // Waits (real time, bounded) until pred() holds; pred may use the
    // accessors above.
    bool WaitFor(const std::function<bool()>& pred,
                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const;

  private:
    struct Connection;
    // Runs on the listener's thread of the connection; its record goes when
    // it returns.
    void Serve(int fd);
    // A request's descrambled body is at `requestBody` (its `requestLength`
    // bytes valid for the call), any other's in its own. Called with
    // handlerRuns_ held shared. The packet is kept; the payload of the one
    // that is let go for it is left in `spare`.
    void HandleClientPacket(const std::shared_ptr<Connection>& connection, ClientPacket packet,
                            const uint8_t* requestBody, size_t requestLength, bool checkTags,
                            std::string& spare);
    // `signsIn`: the user the connection belongs to from these bytes (a
    // CONNACK) on, so that nothing is pushed to it before them.
    bool Write(const std::shared_ptr<Connection>& connection, const std::vector<uint8_t>& bytes,
               const std::optional<std::string>& signsIn = std::nullopt);
    std::shared_ptr<Connection> Newest() const;
    // Each with the next message id of its connection; pushed while a read
    // is handled, gathered with that read's answers. Returns how many it reached.
    int Push(const std::vector<std::shared_ptr<Connection>>& to, uint8_t qos,
             const std::string& topic, const std::string& targetId,
             const std::function<std::string(int connection)>& payloadFor);
    // The connections this thread's pass over one read has pushed to; null
    // outside such a pass.
    static std::vector<std::shared_ptr<Connection>>*& PassPushes();
    std::shared_ptr<Connection> Find(int serial) const;
    // Needs mu_.
    std::optional<std::string> UserOfTokenLocked(const std::string& token) const;
    void Violation(const std::string& text);
    void StartNavi();

    struct Http;
    std::unique_ptr<Http> http_;
    int naviPort_ = 0;
    int qvtpPort_ = 0;
    TcpListener listener_;

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool running_ = false;
    std::string appKey_;
    std::map<std::string, std::string> users_;
    const TokenRegistry* tokens_ = nullptr;
    std::optional<NaviReplyScript> naviScript_;
    bool naviChunked_ = false;
    std::optional<std::string> serverText_;
    std::string uploadServerText_;
    std::string locationJson_ = kLocationJson;
    std::vector<NaviRequest> naviRequests_;
    std::deque<int> connAckCodes_;
    std::function<void(int code, const std::string& userId)> connectObserver_;
    bool answerPings_ = true;
    bool holdAnswers_ = false;
    std::string holdTopic_;  // empty: every answer
    struct Held {
        std::weak_ptr<Connection> connection;
        std::vector<uint8_t> bytes;
        std::optional<std::string> signsIn;
    };
    std::vector<Held> held_;
    std::map<std::string, TopicHandler> topicHandlers_;
    // Held shared while a handler runs; SetTopicHandler takes it alone.
    std::shared_mutex handlerRuns_;
    size_t writeChunk_ = 0;
    bool checkTags_ = true;
    bool closeOnDisconnect_ = true;
    std::deque<ClientPacket> received_;
    size_t keptPayloadBytes_ = 0;
    std::map<uint8_t, size_t> receivedCounts_;
    std::vector<std::string> violations_;
    // The open connections, oldest first.
    std::vector<std::shared_ptr<Connection>> connections_;
    int connectionSerial_ = 0;
};

// The launcher's entry: a cloud with its message topics that signs in the
// users of the process's token registry; null when it could not start.
std::unique_ptr<StandIn> startMsgCloud();

}  // namespace sandbox::msgcloud
