#pragma once
// The side of a channel that its session sees: whom the channel connects
// as, the flags through which the session steers the connection thread, and
// where the session reports. The channel owns its sessions and implements
// this; a session knows no more of it.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

class ChannelLink {
  public:
    std::optional<std::string> bundleId;
    std::optional<std::string> appKey;
    std::optional<std::string> token;
    std::optional<std::string> deviceToken;
    std::atomic<bool> serverRetry{false};
    std::atomic<bool> stopped{false};
    std::atomic<bool> leaveLoop{false};
    std::atomic<int32_t> selectPeriod{1000};
    // The server came from the navigation cache without an exchange: a
    // connect to it that fails asks navigation again before it is answered,
    // since a server may move while a cache entry lives.
    std::atomic<bool> serverFromCache{false};
    std::atomic<bool> navigateAgain{false};

    // CONNACK 0 came, naming `userId`.
    virtual void SessionSignedIn(const std::string& userId) = 0;

    // Both on the connection thread, which keeps the channel alive.
    // A received PUBLISH, to the publish handler.
    virtual void SessionPublish(const char* topic, const char* targetId, int qos,
                                const char* payload, int32_t length) = 0;
    // The start and end of a run of received packets, to the run handler.
    virtual void SessionPublishRun(bool begins) = 0;

  protected:
    ~ChannelLink() = default;
};

// To the status handler, which needs no channel: a session reports through
// it from any thread.
void ReportStatus(int32_t code, const char* text);
