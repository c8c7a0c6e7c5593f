#pragma once
// The communications-cloud client. It signs the user in to the cloud over a
// connection of its own, reports the connection's state and the service's
// call events to one delegate, switches the loudspeaker and releases calls.
//
// The service is found through PEMO_SERVICES ("commcloud": "host:port" or
// {"tcp": "host:port"}), else at its built-in address. The connection runs
// on a thread of the client's; the delegate and the sign-in answer are
// called on that thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace pf {

// Connection states as the delegate hears them.
inline constexpr int kCommCloudStateConnected = 0;
inline constexpr int kCommCloudStateConnecting = 1;
inline constexpr int kCommCloudStateFailed = 2;

// The sign-in answer's code for success.
inline constexpr int kCommCloudSucceeded = 200;
// Failures the client finds itself.
inline constexpr int kCommCloudErrorUnreachable = 171501;     // no connection to the service
inline constexpr int kCommCloudErrorNoAnswer = 171502;        // no sign-in answer in time
inline constexpr int kCommCloudErrorConnectionLost = 171503;  // the service went away
inline constexpr int kCommCloudErrorBadAnswer = 171504;       // an answer it cannot read
inline constexpr int kCommCloudErrorReplaced = 171505;        // a later sign-in took over
inline constexpr int kCommCloudErrorSignedOut = 171506;       // logout() ended the sign-in

// Call types of an incoming call.
inline constexpr int kCommCloudCallAudio = 0;
inline constexpr int kCommCloudCallVideo = 1;
// Call status of a call event that ends the call.
inline constexpr int kCommCloudCallReleased = 2;

// Longest line the service may send (without its line end); a longer one
// ends the connection with kCommCloudErrorBadAnswer.
inline constexpr size_t kCommCloudMaxLine = 64 * 1024;

struct CommCloudError {
    int code = 0;
    std::string description;
};

struct CommCloudLoginInfo {
    std::string userName;
    std::string appKey;
    std::string appToken;
    int authType = 1;
    int mode = 1;
};

struct CommCloudCall {
    std::string callId;
    int status = 0;
};

// Every operation is optional; the defaults ignore the event.
class CommCloudDelegate {
  public:
    virtual ~CommCloudDelegate() = default;
    virtual void onConnectionStateChanged(int /*state*/, const CommCloudError& /*error*/) {}
    virtual void onIncomingCall(const std::string& /*callId*/, const std::string& /*callerAccount*/,
                                const std::string& /*callerPhone*/,
                                const std::string& /*callerName*/, int /*callType*/) {}
    virtual void onCallEvent(const CommCloudCall& /*call*/) {}
    virtual void onDtmfReceived(const std::string& /*callId*/, const std::string& /*digits*/) {}
    virtual void onConnected(const CommCloudError& /*error*/) {}
    virtual void onPersonalInfoVersion(int64_t /*version*/) {}
};

// The service's bytes as the client reads them, apart from the connection:
// cut into lines, each line read as one JSON object.
class CommCloudLineReader {
  public:
    // Bytes as they arrive.
    void append(const char* bytes, size_t length);
    enum class Next { Line, More, TooLong };
    // The next whole line, without its end; More while none has ended;
    // TooLong once the bytes after the last line end exceed kCommCloudMaxLine.
    Next next(std::string& line);

  private:
    std::string buffer_;
    size_t scanned_ = 0;  // how much of buffer_ is known to hold no line end
};

// What the client takes from one line. Texts are "" and numbers none when
// the member is missing or of another kind.
struct CommCloudLine {
    std::string op;     // "login": the sign-in answer
    std::string event;  // "incomingCall", "callEvent", "dtmf", "personalInfoVersion"
    std::optional<int64_t> errorCode;
    std::string reason, callId, callerAccount, callerPhone, callerName, digits;
    std::optional<int64_t> callType, status, version;
};
// None when the line is not a JSON object or nests past the reading bound.
std::optional<CommCloudLine> readCommCloudLine(std::string_view line);

class CommCloudClient {
  public:
    using LoginAnswer = std::function<void(const CommCloudError&)>;

    // The one client of the process.
    static CommCloudClient& sharedDevice();

    // Not owned.
    void setDelegate(std::weak_ptr<CommCloudDelegate> delegate);
    std::shared_ptr<CommCloudDelegate> delegate() const;

    // Opens a connection and signs in; `answer` hears the code once (200 on
    // success). A new sign-in replaces the connection of an earlier one, whose
    // unanswered sign-in then hears kCommCloudErrorReplaced. Returns at once.
    void login(const CommCloudLoginInfo& info, LoginAnswer answer);
    // Signs out: closes the connection, so nothing more of the signed-in
    // user reaches the delegate; an unanswered sign-in hears
    // kCommCloudErrorSignedOut. Returns at once; nothing without a sign-in.
    void logout();
    // kCommCloudStateFailed before any sign-in and after logout().
    int connectionState() const;

    void setLoudspeakerEnabled(bool on);
    bool isLoudspeakerEnabled() const;

    // Asks the service to end the call; nothing without a connection or
    // before its sign-in has been answered 200 (call ids only come from a
    // signed-in connection).
    void releaseCall(const std::string& callId);

    // "host:port" of the service in place of what PEMO_SERVICES or the
    // built-in address give; nothing goes back to those (tests).
    void setServiceAddress(std::optional<std::string> hostPort);
    std::string serviceAddress() const;
    // Closes the connection without reporting anything and waits for its
    // thread; the delegate and loudspeaker go back to their start (tests).
    void reset();

    struct Session;

  private:
    CommCloudClient() = default;

    mutable std::mutex mu_;
    std::weak_ptr<CommCloudDelegate> delegate_;
    std::shared_ptr<Session> session_;
    std::optional<std::string> addressOverride_;
    int state_ = kCommCloudStateFailed;
    bool loudspeaker_ = true;

    friend struct SessionRunner;
};

}  // namespace pf
