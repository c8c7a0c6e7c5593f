#pragma once
// The records that cross between the engine and the library. All text travels
// as CDataBuffer; a record owns its buffers and frees them with itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// An owned, zero-terminated copy of a text; null until first assigned.
class CDataBuffer {
  public:
    CDataBuffer() = default;
    explicit CDataBuffer(const char* text) { Assign(text); }
    CDataBuffer(const CDataBuffer& other);
    CDataBuffer(CDataBuffer&& other) noexcept;
    CDataBuffer& operator=(const CDataBuffer& other);
    CDataBuffer& operator=(CDataBuffer&& other) noexcept;
    ~CDataBuffer() { Clear(); }

    // Frees the characters: null pointer, length 0.
    void Clear();
    // A null text leaves the buffer unchanged.
    void Assign(const char* text);
    // Always leaves a zero-terminated copy, empty for length 0 (or a null pointer).
    void Assign(const char* data, int32_t length);
    void Assign(std::string_view text) { Assign(text.data(), static_cast<int32_t>(text.size())); }
    void Assign(const std::string& text) { Assign(text.data(), static_cast<int32_t>(text.size())); }

    // The characters, or null when never assigned.
    const char* Get() const { return data_; }
    const char* data() const { return data_; }
    int32_t length() const { return length_; }
    // The text, empty when null.
    std::string_view View() const {
        return data_ ? std::string_view(data_, length_) : std::string_view();
    }
    // The text, or none when never assigned.
    std::optional<std::string> Text() const {
        if (!data_) return std::nullopt;
        return std::string(View());
    }

  private:
    char* data_ = nullptr;
    int32_t length_ = 0;
};

// One message.
struct CMessageInfo {
    CDataBuffer targetId;
    CDataBuffer senderUserId;
    CDataBuffer objectName;
    CDataBuffer content;
    CDataBuffer extra;
    CDataBuffer pushContent;
    CDataBuffer pushData;
    int32_t conversationType = 0;
    // Row id in the store; 0 when not stored, -1 when there is no message.
    int64_t messageId = 0;
    uint8_t messageDirection = 0;  // 0 sent by this user, 1 received
    int32_t receivedStatus = 0;
    int32_t sentStatus = 0;
    int64_t sentTime = 0;
    int64_t receivedTime = 0;
};

// One conversation with its latest message (messageId -1 when it has none).
struct CConversationInfo {
    CDataBuffer targetId;
    CDataBuffer conversationTitle;
    CDataBuffer draft;
    int32_t conversationType = 0;
    int32_t isTop = 0;
    uint32_t unreadMessageCount = 0;
    CMessageInfo latestMessage;
};

// One public-service account.
struct CAccountInfo {
    CDataBuffer publicServiceId;
    CDataBuffer name;
    int32_t conversationType = 0;  // 7 for the server's "mc" kind, else 8
    CDataBuffer portraitUrl;
    CDataBuffer extra;
};

// One discussion.
struct CDiscussionInfo {
    CDataBuffer discussionId;
    CDataBuffer discussionName;
    CDataBuffer creatorId;
    CDataBuffer memberIdList;  // ids joined by "\n"
    int32_t conversationType = 0;
    int32_t inviteStatus = 0;
    int32_t pushMessageNotificationStatus = 0;
};

// One group (or, in member lists, one user id), handed over by value.
struct TargetEntry {
    char id[64] = {};
    char name[256] = {};
};

// Copies the texts, cut to fit their fields.
TargetEntry MakeTargetEntry(std::string_view id, std::string_view name = {});

// Orders by id, byte by byte.
bool operator<(const TargetEntry& a, const TargetEntry& b);
