#pragma once
// QVTP wire format: the packets the client builds, the buffers they are
// written into, and the decoder that cuts received bytes into frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "messaging/core/base/utils.h"

namespace Vessiq {

enum _QvtpType : uint8_t {
    QVTP_CONNECT = 1,
    QVTP_CONNACK = 2,
    QVTP_PUBLISH = 3,
    QVTP_PUBACK = 4,
    QVTP_QUERY = 5,
    QVTP_QUERYACK = 6,
    QVTP_QUERYCON = 7,
    QVTP_PINGREQ = 12,
    QVTP_PINGRESP = 13,
    QVTP_DISCONNECT = 14,
};

// Sent in CONNECT (will text) and in the navigation request.
inline constexpr const char kProtocolVersion[] = "2.3.1";

// Shared with the server: body byte i is XORed with entry i mod 8.
inline constexpr uint8_t kScrambleTable[8] = {0x5A, 0x3C, 0xA7, 0x19, 0xE2, 0x6B, 0xD4, 0x81};

// Its own inverse. `offset` is the index of data[0] within the body.
void ScrambleBody(uint8_t* data, size_t length, size_t offset = 0);
// The same written to `out` (which may be `in`): a copy and a scramble in one pass.
void ScrambleCopy(uint8_t* out, const uint8_t* in, size_t length, size_t offset = 0);

// The 8-byte tag of a PUBLISH or QUERY body: hexadecimal characters 16 to 23
// of the MD5 of the body without its last 8 bytes, the tag itself counted as
// zeros. `body` is the plain body, tag included.
void RequestTag(const uint8_t* body, size_t length, uint8_t tag[8]);

// Bodies above this are refused: the peer cannot make us allocate at will.
inline constexpr size_t kMaxBodyLength = 4 * 1024 * 1024;
// The remaining length uses at most four bytes.
inline constexpr size_t kMaxLengthBytes = 4;

// Writes the variable-length integer into out (room for 4 bytes); returns its size.
size_t EncodeRemainingLength(uint32_t value, uint8_t* out);

// The three bytes of a PINGREQ.
inline constexpr uint8_t kPingRequest[3] = {0xC0, 0xC0, 0x00};

// Growable output buffer: starts at 2048 bytes, grows by what is needed plus 1024.
class ByteBuffer {
  public:
    explicit ByteBuffer(size_t capacity = 2048);
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    void AppendByte(uint8_t value);
    void AppendU16(uint16_t value);    // big-endian
    void AppendU16Le(uint16_t value);  // low byte first (keep-alive only)
    void AppendU32(uint32_t value);    // big-endian
    // 16-bit length and the bytes; null or empty gives length 0. Texts over
    // 65535 bytes are cut there so the frame stays consistent.
    void AppendString(const char* text);
    void AppendString(const std::string& text) { AppendString(text.data(), text.size()); }
    void AppendString(const char* text, size_t length);
    void AppendBytes(const void* data, size_t length);
    // Makes `length` more bytes part of the buffer, for the caller to fill;
    // returns where they start.
    uint8_t* Extend(size_t length) {
        Reserve(length);
        uint8_t* at = data_.get() + size_;
        size_ += length;
        return at;
    }
    // Makes room for `more` bytes beyond the current size.
    void Reserve(size_t more) {
        if (size_ + more > capacity_) Grow(more);
    }

    // Empty again, with the room it has.
    void Clear() { size_ = 0; }

    uint8_t* Data() { return data_.get(); }
    const uint8_t* Data() const { return data_.get(); }
    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }

  private:
    void Grow(size_t more);

    std::unique_ptr<uint8_t[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Cursor over a received, descrambled body. Every read is checked against
// the body's end: a read past it yields 0 / nothing and sets Failed().
class ByteReader {
  public:
    ByteReader(const uint8_t* data, size_t length) : data_(data), length_(length) {}

    uint16_t ReadU16();
    uint32_t ReadU32();
    // Absent when the cursor is at the end, the length is 0, or the declared
    // length runs past the end (the latter also sets Failed()).
    std::optional<std::string> ReadString();
    void Skip(size_t count);

    size_t Position() const { return pos_; }
    size_t Remaining() const { return length_ - pos_; }
    const uint8_t* Current() const { return data_ + pos_; }
    bool Failed() const { return failed_; }

  private:
    bool Take(size_t count);

    const uint8_t* data_;
    size_t length_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// One received packet.
struct QvtpFrame {
    uint8_t type = 0;
    bool duplicate = false;
    uint8_t qos = 0;
    uint32_t bodyLength = 0;
    uint32_t received = 0;
    std::unique_ptr<uint8_t[]> body;  // bodyLength + 1 bytes, zero-terminated
    bool partialReported = false;
};

// Receive buffer of the session socket.
class ByteRing {
  public:
    static constexpr size_t kCapacity = 20480;

    // The session's ring holds kCapacity bytes; a server may read in larger
    // pieces.
    explicit ByteRing(size_t capacity = kCapacity);
    // Refused whole (false) when it does not fit into the free space.
    bool Write(const uint8_t* data, size_t length);
    // Takes min(length, Count()) bytes; returns how many.
    size_t Read(uint8_t* out, size_t length);
    size_t Count() const { return count_; }
    size_t Free() const { return capacity_ - count_; }
    size_t Capacity() const { return capacity_; }
    void Clear();

    // Lets a reader that finds too few bytes put back what it took.
    struct Mark {
        size_t count;
        size_t readPos;
    };
    Mark Save() const { return {count_, readPos_}; }
    void Restore(const Mark& mark) {
        count_ = mark.count;
        readPos_ = mark.readPos;
    }

    // The bytes from the read position on that lie in one piece; `count`
    // receives how many. Dropping them makes room (see DecodeFrameInPlace).
    uint8_t* Contiguous(size_t& count) {
        count = std::min(count_, capacity_ - readPos_);
        return data_.get() + readPos_;
    }
    void Drop(size_t length) {
        length = std::min(length, count_);
        readPos_ = (readPos_ + length) % capacity_;
        count_ -= length;
    }
    // The free bytes from the write position on that lie in one piece, for
    // a reader to receive into; Commit makes `length` of them part of the ring.
    uint8_t* FreeRun(size_t& count) {
        count = std::min(Free(), capacity_ - writePos_);
        return data_.get() + writePos_;
    }
    void Commit(size_t length) {
        length = std::min(length, Free());
        writePos_ = (writePos_ + length) % capacity_;
        count_ += length;
    }

    // While the body of `pending` is arriving and the ring holds nothing
    // more, the rest of it may be received straight into that body rather
    // than through the ring: where it goes and how many bytes it still
    // lacks; null (count 0) otherwise. CommitPending makes `length` of them
    // part of the body.
    uint8_t* PendingRun(size_t& count);
    void CommitPending(size_t length);
    // Whether `data` is the last `length` bytes committed that way.
    bool EndsPendingBody(const uint8_t* data, size_t length) const {
        return pending && pending->body && length <= pending->received &&
               data == pending->body.get() + (pending->received - length);
    }

    // The frame whose body is still arriving.
    std::unique_ptr<QvtpFrame> pending;

  private:
    size_t capacity_;
    std::unique_ptr<uint8_t[]> data_;
    size_t count_ = 0;
    size_t readPos_ = 0;
    size_t writePos_ = 0;
};

enum class DecodeResult {
    Frame,       // a complete frame was delivered
    NeedMore,    // nothing yet
    PartialAck,  // nothing yet; the id of an acknowledgement that is arriving
    BadCheck,    // check byte mismatch: the ring was emptied
    TooLarge,    // the peer announced a body over kMaxBodyLength (or a bad length)
};

// Cuts one frame out of the ring. Call until it no longer gives Frame or
// PartialAck. `ackId` receives the message id with PartialAck.
DecodeResult DecodeFrame(ByteRing& ring, std::unique_ptr<QvtpFrame>& out, uint16_t& ackId);

// A received frame as DecodeFrameInPlace gives it. A frame that lay whole and
// in one piece in the ring is not copied: its body is the ring's own bytes,
// valid (and free to change) until the ring is written again. Any other has
// its body in `owned`.
struct FrameView {
    uint8_t type = 0;
    bool duplicate = false;
    uint8_t qos = 0;
    uint8_t* body = nullptr;  // null when bodyLength is 0
    uint32_t bodyLength = 0;
    std::unique_ptr<QvtpFrame> owned;
};

// DecodeFrame with the same results, without a copy or an allocation for a
// frame that lies whole in the ring.
DecodeResult DecodeFrameInPlace(ByteRing& ring, FrameView& out, uint16_t& ackId);

// Type in bits 7 to 4, the QoS level (0 when above 3) in bits 2 and 1.
uint8_t HeaderByte(uint8_t type, int qos);

// A PUBLISH or QUERY from the client, as CQvtpPublish and CQvtpQuery build
// it, in two parts: `out` (emptied first) receives the packet up to its
// payload, scrambled and with the tag in place; the caller puts the
// `payloadLength` payload bytes behind it, scrambled as body bytes from
// `payloadAt` on (ScrambleCopy), wherever the packet is to go. A payload of
// fewer than 8 bytes is in `out` already (payloadLength 0).
struct RequestParts {
    size_t payloadAt = 0;
    size_t payloadLength = 0;
};
RequestParts WriteRequestHead(ByteBuffer& out, uint8_t type, int qos, uint16_t messageId,
                              const void* payload, size_t length, const char* topic,
                              const char* targetId);

// The whole PUBLISH or QUERY frame that WriteRequestHead and the payload make.
size_t RequestFrameSize(const void* payload, size_t length, const char* topic,
                        const char* targetId);
// A request whose frame no receiver would read (over kMaxBodyLength) is
// answered with this at once and never sent: a parameter error, since no
// retry could deliver it.
inline constexpr int32_t kOversizeStatus = 33003;
inline constexpr char kOversizeText[] = "message too large";
// True (the callback, when there is one, answered) when the request is over
// the bound.
bool RefuseOversize(const void* payload, size_t length, const char* topic, const char* targetId,
                    ICallback* callback);

// Base of every outgoing packet: one complete, immutable block once built.
class CQvtpPackage {
  public:
    CQvtpPackage(uint8_t type, int qos);
    virtual ~CQvtpPackage() = default;
    CQvtpPackage(const CQvtpPackage&) = delete;
    CQvtpPackage& operator=(const CQvtpPackage&) = delete;

    virtual size_t Size() const { return buffer_.Size(); }
    virtual const uint8_t* Data() const { return buffer_.Data(); }
    virtual void Prepare() {}
    virtual ICallback* Callback() const { return nullptr; }

  protected:
    // With room for `capacity` bytes from the start.
    CQvtpPackage(uint8_t type, int qos, size_t capacity);
    // Scrambles the body and appends check byte, length and body.
    void Complete(ByteBuffer& body);

    ByteBuffer buffer_;
};

// The device text of the will ("iOS-" + text + "-2.3.1"); empty at start.
void SetWillDeviceText(const std::string& text);
std::string WillText();

class CQvtpConnect : public CQvtpPackage {
  public:
    CQvtpConnect(const char* willTopic, const char* clientId, const char* userName,
                 const char* password, int willQos, bool willRetain);
};

// PUBLISH and QUERY from the client share one body layout.
class CQvtpRequest : public CQvtpPackage {
  public:
    ICallback* Callback() const override { return callback_; }

  protected:
    CQvtpRequest(uint8_t type, uint16_t messageId, const void* payload, size_t length,
                 const char* topic, const char* targetId, int qos, ICallback* callback);

  private:
    ICallback* callback_;
};

class CQvtpPublish : public CQvtpRequest {
  public:
    CQvtpPublish(uint16_t messageId, const void* payload, size_t length, const char* topic,
                 const char* targetId, int qos, ICallback* callback)
        : CQvtpRequest(QVTP_PUBLISH, messageId, payload, length, topic, targetId, qos, callback) {}
};

class CQvtpQuery : public CQvtpRequest {
  public:
    CQvtpQuery(uint16_t messageId, const void* payload, size_t length, const char* topic,
               const char* targetId, int qos, ICallback* callback)
        : CQvtpRequest(QVTP_QUERY, messageId, payload, length, topic, targetId, qos, callback) {}
};

class CQvtpPublishAck : public CQvtpPackage {
  public:
    explicit CQvtpPublishAck(uint16_t messageId, const void* payload = nullptr, size_t length = 0);
};

// QUERYCON (7: the value is a message id) and DISCONNECT (14: a reason).
template <uint8_t Type>
class CQvtpSimpleAck : public CQvtpPackage {
  public:
    explicit CQvtpSimpleAck(uint16_t value) : CQvtpPackage(Type, 0) {
        ByteBuffer body(16);
        body.AppendU16(value);
        Complete(body);
    }
};
using CQvtpQueryConfirm = CQvtpSimpleAck<QVTP_QUERYCON>;
using CQvtpDisconnect = CQvtpSimpleAck<QVTP_DISCONNECT>;

}  // namespace Vessiq
