/*
 * Turns messages into wire frames and wire bytes back into frames. On the way out, a body is built
 * in a ByteBuffer, requests get an MD5-based tag at its front, the body is XORed with a repeating
 * 8-byte table, and a header byte, check byte and variable-length size go before it. On the way
 * in, bytes collect in a ByteRing, and the decoders check the head before taking the body, parking
 * an unfinished frame in the ring's pending slot until more arrives. Decoded bodies are handed
 * over still scrambled. Tagging has to come before scrambling, since the tag is taken over the
 * plain bytes.
 */
#include "messaging/core/net/qvtp_codec.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

namespace Vessiq {

// XOR undoes itself, so the same call scrambles and unscrambles. A body handled in pieces needs
// each piece's offset from the body's start.
void ScrambleBody(uint8_t* data, size_t length, size_t offset) {
    ScrambleCopy(data, data, length, offset);
}

// Byte i is XORed with table entry (offset + i) % 8. The first loop runs up to a table boundary so
// that whole words can follow: with offset 13 it handles three bytes (entries 5, 6 and 7) and then
// stands at entry 0. `out` may equal `in`, as ScrambleBody relies on.
void ScrambleCopy(uint8_t* out, const uint8_t* in, size_t length, size_t offset) {
    size_t i = 0;
    for (; i < length && (offset + i) % 8 != 0; ++i) {
        out[i] = in[i] ^ kScrambleTable[(offset + i) % 8];
    }
    // Whole periods eight bytes at a time: the table is one 64-bit word.
    uint64_t key;
    // Key and data are both loaded with memcpy, so the result does not depend on byte order and
    // neither pointer has to be aligned.
    memcpy(&key, kScrambleTable, 8);
    // Sixteen bytes at a time where the compiler has vector registers.
    typedef uint64_t Pair __attribute__((vector_size(16)));
    const Pair keys = {key, key};
    for (; i + 32 <= length; i += 32) {
        Pair a, b;
        memcpy(&a, in + i, 16);
        memcpy(&b, in + i + 16, 16);
        a ^= keys;
        b ^= keys;
        memcpy(out + i, &a, 16);
        memcpy(out + i + 16, &b, 16);
    }
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        memcpy(&word, in + i, 8);
        word ^= key;
        memcpy(out + i, &word, 8);
    }
    // At most seven bytes are left here, or none when the first loop already reached the end.
    for (; i < length; ++i) out[i] = in[i] ^ kScrambleTable[(offset + i) % 8];
}

namespace {
// Hexadecimal characters 16 to 23 of the digest.
void TagOfDigest(const uint8_t digest[16], uint8_t tag[8]) {
    // Digest bytes 8 to 11 give two lowercase characters each, high half first: 0xA7 becomes "a7".
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < 4; ++i) {
        tag[2 * i] = static_cast<uint8_t>(kHex[digest[8 + i] >> 4]);
        tag[2 * i + 1] = static_cast<uint8_t>(kHex[digest[8 + i] & 0x0F]);
    }
}
}  // namespace

// The MD5 input is the body without its last 8 bytes, with the tag's own place at the front
// counted as zeros. For a 30-byte body that is 8 zeros and then bytes 8 to 21. The digest is
// finished before the tag is written, so `tag` may point at the body itself.
void RequestTag(const uint8_t* body, size_t length, uint8_t tag[8]) {
    static const char kZeros[8] = {};
    const size_t hashed = length >= 8 ? length - 8 : 0;
    // A body under 16 bytes hashes fewer than 8 bytes, all within the tag's place: at length 12
    // the input is just four zeros.
    const size_t zeros = std::min<size_t>(hashed, 8);
    const char* bytes = reinterpret_cast<const char*>(body);
    uint8_t digest[16];
    if (memcmp(body, kZeros, zeros) == 0) {
        // A body being built still has its tag zeroed: one piece.
        Md5Raw({std::string_view(bytes, hashed)}, digest);
    } else {
        Md5Raw({std::string_view(kZeros, zeros), std::string_view(bytes + zeros, hashed - zeros)},
               digest);
    }
    TagOfDigest(digest, tag);
}

// Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
// 0x02, and 0 still takes one byte. `out` needs room for kMaxLengthBytes.
size_t EncodeRemainingLength(uint32_t value, uint8_t* out) {
    size_t n = 0;
    do {
        uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out[n++] = byte;
    } while (value != 0 && n < kMaxLengthBytes);
    return n;
}

// ---- ByteBuffer

ByteBuffer::ByteBuffer(size_t capacity) : data_(new uint8_t[capacity + 1]), capacity_(capacity) {}

// Moves the contents to new storage, so pointers taken from Data() earlier are dead afterwards.
// The extra 1024 bytes keep a run of small appends from reallocating each time.
void ByteBuffer::Grow(size_t more) {
    size_t capacity = capacity_ + more + 1024;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity + 1]);
    if (size_ > 0) memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

void ByteBuffer::AppendByte(uint8_t value) {
    Reserve(1);
    data_[size_++] = value;
}

void ByteBuffer::AppendU16(uint16_t value) {
    Reserve(2);
    data_[size_++] = static_cast<uint8_t>(value >> 8);
    data_[size_++] = static_cast<uint8_t>(value);
}

// Low byte first, unlike the other integers here; the connect packet's 10 goes out as 0A 00.
void ByteBuffer::AppendU16Le(uint16_t value) {
    Reserve(2);
    data_[size_++] = static_cast<uint8_t>(value);
    data_[size_++] = static_cast<uint8_t>(value >> 8);
}

void ByteBuffer::AppendU32(uint32_t value) {
    Reserve(4);
    for (int shift = 24; shift >= 0; shift -= 8)
        data_[size_++] = static_cast<uint8_t>(value >> shift);
}

void ByteBuffer::AppendString(const char* text) {
    AppendString(text, text == nullptr ? 0 : strlen(text));
}

// A two-byte length, high byte first, then the text without a terminator. Null is written as
// length 0 and longer text is cut at 65535 bytes. RequestBodyLength counts by the same rule, so
// the two must change together.
void ByteBuffer::AppendString(const char* text, size_t length) {
    if (text == nullptr) length = 0;
    length = std::min<size_t>(length, 0xFFFF);
    AppendU16(static_cast<uint16_t>(length));
    AppendBytes(text, length);
}

// `data` must not point into this buffer, because making room can replace the storage before the
// copy.
void ByteBuffer::AppendBytes(const void* data, size_t length) {
    if (data == nullptr || length == 0) return;
    Reserve(length);
    memcpy(data_.get() + size_, data, length);
    size_ += length;
}

// ---- ByteReader

bool ByteReader::Take(size_t count) {
    // Written as a subtraction so that a huge count cannot overflow; pos_ never passes length_. A
    // failure moves to the end, so later non-empty reads fail too instead of resuming at a wrong
    // place.
    if (count > length_ - pos_) {
        pos_ = length_;
        failed_ = true;
        return false;
    }
    return true;
}

uint16_t ByteReader::ReadU16() {
    if (!Take(2)) return 0;
    uint16_t value = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return value;
}

uint32_t ByteReader::ReadU32() {
    if (!Take(4)) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | data_[pos_ + i];
    pos_ += 4;
    return value;
}

// Empty text also gives nullopt, though its two length bytes are consumed. Being at the end
// already is not marked as a failure, while a cut-off length or text is.
std::optional<std::string> ByteReader::ReadString() {
    if (pos_ >= length_) return std::nullopt;
    uint16_t length = ReadU16();
    if (length == 0 || !Take(length)) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return text;
}

void ByteReader::Skip(size_t count) {
    if (Take(count)) pos_ += count;
}

// ---- ByteRing

ByteRing::ByteRing(size_t capacity) : capacity_(capacity), data_(new uint8_t[capacity]) {}

// All or nothing: when the room is short, no byte is stored. With capacity 10 and writePos_ 8,
// five bytes go as two at the end and three at the start, leaving writePos_ at 3.
bool ByteRing::Write(const uint8_t* data, size_t length) {
    if (length == 0) return true;
    if (length > Free()) return false;
    size_t first = std::min(length, capacity_ - writePos_);
    memcpy(data_.get() + writePos_, data, first);
    if (length > first) memcpy(data_.get(), data + first, length - first);
    writePos_ = (writePos_ + length) % capacity_;
    count_ += length;
    return true;
}

size_t ByteRing::Read(uint8_t* out, size_t length) {
    length = std::min(length, count_);
    if (length == 0) return 0;
    size_t first = std::min(length, capacity_ - readPos_);
    memcpy(out, data_.get() + readPos_, first);
    if (length > first) memcpy(out + first, data_.get(), length - first);
    readPos_ = (readPos_ + length) % capacity_;
    count_ -= length;
    return length;
}

// Lets a caller receive straight into the unfinished frame's body, skipping the ring. It is
// refused while the ring holds bytes, because those come earlier in the stream and must enter the
// body first.
uint8_t* ByteRing::PendingRun(size_t& count) {
    count = 0;
    if (!pending || !pending->body || count_ > 0) return nullptr;
    count = pending->bodyLength - pending->received;
    return count > 0 ? pending->body.get() + pending->received : nullptr;
}

// Counts bytes placed through PendingRun, capped at the body's end. The frame stays pending even
// when full; the next DecodeFrame call hands it out.
void ByteRing::CommitPending(size_t length) {
    if (!pending) return;
    pending->received +=
        static_cast<uint32_t>(std::min<size_t>(length, pending->bodyLength - pending->received));
}

// Drops the buffered bytes only; a pending frame is left as it is.
void ByteRing::Clear() {
    count_ = 0;
    readPos_ = writePos_;
}

// ---- decoder

namespace {

// Once the first two body bytes of an acknowledgement are in, its id is known.
bool TakePartialAckId(QvtpFrame& frame, uint16_t& ackId) {
    if (frame.partialReported || frame.received < 2) return false;
    if (frame.type != QVTP_PUBACK && frame.type != QVTP_QUERYACK) return false;
    // Unscrambled in a copy, so the frame's body stays as received and can later be unscrambled as
    // a whole.
    uint8_t head[2] = {frame.body[0], frame.body[1]};
    ScrambleBody(head, 2);
    ackId = static_cast<uint16_t>(head[0] << 8 | head[1]);
    // Keeps the id from being reported again as further pieces of the same frame come in.
    frame.partialReported = true;
    return true;
}

// The fixed header and the length bytes of a frame at `p` (`n` bytes there).
struct FrameHead {
    uint8_t first = 0;
    uint32_t length = 0;
    size_t size = 0;  // header and length bytes
};

enum class HeadResult { Ok, NeedMore, BadCheck, TooLarge };

// The second byte must equal the XOR of the header byte and the length bytes: header 0x30 with
// length 300 gives 0x30 ^ 0xAC ^ 0x02 = 0x9E, and a head size of 4. `head` is to be used only when
// the result is Ok.
HeadResult ParseHead(const uint8_t* p, size_t n, FrameHead& head) {
    if (n < 2) return HeadResult::NeedMore;
    uint32_t length = 0;
    uint8_t check = p[0];
    for (size_t count = 0;; ++count) {
        // Availability is tested before the length limit, so an overlong length is recognised only
        // once the byte after the last permitted one is there.
        if (2 + count >= n) return HeadResult::NeedMore;
        if (count == kMaxLengthBytes) return HeadResult::TooLarge;
        const uint8_t byte = p[2 + count];
        check ^= byte;
        length |= static_cast<uint32_t>(byte & 0x7F) << (7 * count);
        if ((byte & 0x80) == 0) {
            head = {p[0], length, 3 + count};
            break;
        }
    }
    if (check != p[1]) return HeadResult::BadCheck;
    // Checked before a body is allocated, so a received length cannot ask for more than
    // kMaxBodyLength.
    if (length > kMaxBodyLength) return HeadResult::TooLarge;
    return HeadResult::Ok;
}

// Moves what the ring has into the body, then either gives the frame to `out` or parks it in
// ring.pending. PartialAck means the frame is still unfinished.
DecodeResult ReadBody(ByteRing& ring, std::unique_ptr<QvtpFrame>& frame,
                      std::unique_ptr<QvtpFrame>& out, uint16_t& ackId) {
    frame->received += static_cast<uint32_t>(
        ring.Read(frame->body.get() + frame->received, frame->bodyLength - frame->received));
    if (frame->received == frame->bodyLength) {
        out = std::move(frame);
        return DecodeResult::Frame;
    }
    ring.pending = std::move(frame);
    return TakePartialAckId(*ring.pending, ackId) ? DecodeResult::PartialAck
                                                  : DecodeResult::NeedMore;
}

}  // namespace

DecodeResult DecodeFrame(ByteRing& ring, std::unique_ptr<QvtpFrame>& out, uint16_t& ackId) {
    out.reset();
    // The ring's next bytes belong to the pending body, so they must not be parsed as a new head.
    if (ring.pending) {
        std::unique_ptr<QvtpFrame> frame = std::move(ring.pending);
        return ReadBody(ring, frame, out, ackId);
    }
    ByteRing::Mark mark = ring.Save();
    // Just enough for ParseHead to see the byte that proves a length too long. The read is only a
    // look ahead: the ring is restored until the head is known to be complete.
    uint8_t bytes[2 + kMaxLengthBytes + 1];
    const size_t seen = ring.Read(bytes, sizeof bytes);
    ring.Restore(mark);
    FrameHead head;
    switch (ParseHead(bytes, seen, head)) {
        case HeadResult::NeedMore:
            return DecodeResult::NeedMore;
        case HeadResult::BadCheck:
            // With a wrong head there is no telling where the next frame starts, so everything
            // buffered goes.
            ring.Clear();
            return DecodeResult::BadCheck;
        // The bytes stay in the ring, so calling again without other action gives the same result.
        case HeadResult::TooLarge:
            return DecodeResult::TooLarge;
        case HeadResult::Ok:
            break;
    }
    ring.Drop(head.size);
    const uint32_t length = head.length;

    auto frame = std::make_unique<QvtpFrame>();
    frame->type = head.first >> 4;
    frame->duplicate = (head.first & 0x08) != 0;
    frame->qos = (head.first >> 1) & 0x03;
    frame->bodyLength = length;
    if (length == 0) {
        out = std::move(frame);
        return DecodeResult::Frame;
    }
    frame->body.reset(new (std::nothrow) uint8_t[length + 1]);
    if (!frame->body) {
        // Puts the head back, so that a later call parses this frame from its start and tries the
        // allocation again.
        ring.Restore(mark);
        return DecodeResult::NeedMore;
    }
    // A zero just past the body, not counted in bodyLength and untouched when the body is
    // unscrambled.
    frame->body[length] = 0;
    return ReadBody(ring, frame, out, ackId);
}

// The body lies either in the ring or in out.owned. One in the ring has already been dropped from
// it, so it must be used before the ring is written again, and it has no added zero after it.
DecodeResult DecodeFrameInPlace(ByteRing& ring, FrameView& out, uint16_t& ackId) {
    out.owned.reset();
    out.body = nullptr;
    out.bodyLength = 0;
    if (!ring.pending) {
        size_t run = 0;
        uint8_t* bytes = ring.Contiguous(run);
        // Header, length bytes and body all in this piece, and sound: taken
        // where they lie. Anything else (split at the ring's end, still
        // arriving, faulty) is the copying decoder's to judge.
        FrameHead head;
        // The subtraction cannot wrap: an Ok head lies wholly within `run`.
        if (ParseHead(bytes, run, head) == HeadResult::Ok && head.length <= run - head.size) {
            out.type = head.first >> 4;
            out.duplicate = (head.first & 0x08) != 0;
            out.qos = (head.first >> 1) & 0x03;
            out.body = head.length > 0 ? bytes + head.size : nullptr;
            out.bodyLength = head.length;
            ring.Drop(head.size + head.length);
            return DecodeResult::Frame;
        }
    }
    std::unique_ptr<QvtpFrame> frame;
    const DecodeResult result = DecodeFrame(ring, frame, ackId);
    if (result == DecodeResult::Frame) {
        out.type = frame->type;
        out.duplicate = frame->duplicate;
        out.qos = frame->qos;
        out.body = frame->bodyLength > 0 ? frame->body.get() : nullptr;
        out.bodyLength = frame->bodyLength;
        // Moving the pointer leaves the body where it is, so out.body stays valid as long as
        // out.owned is kept.
        out.owned = std::move(frame);
    }
    return result;
}

// ---- packets

CQvtpPackage::CQvtpPackage(uint8_t type, int qos) : CQvtpPackage(type, qos, 2048) {}

// Type in the high four bits, qos in bits 1 and 2: type 3 with qos 1 gives 0x32. The duplicate bit
// the decoder reads (0x08) stays clear, and a qos outside 0 to 3 becomes 0.
uint8_t HeaderByte(uint8_t type, int qos) {
    if (qos < 0 || qos > 3) qos = 0;
    return static_cast<uint8_t>(type << 4 | qos << 1);
}

CQvtpPackage::CQvtpPackage(uint8_t type, int qos, size_t capacity) : buffer_(capacity) {
    buffer_.AppendByte(HeaderByte(type, qos));
}

namespace {
// After the header byte (the buffer's first): the check byte and the
// remaining length of a body of `length` bytes. No room is made for the body:
// a request's head is written alone into a buffer the session keeps.
void AppendLength(ByteBuffer& out, size_t length) {
    uint8_t lengthBytes[kMaxLengthBytes];
    size_t n = EncodeRemainingLength(static_cast<uint32_t>(length), lengthBytes);
    // Relies on the header byte being at index 0, so nothing may come before it in the buffer.
    uint8_t check = out.Data()[0];
    for (size_t i = 0; i < n; ++i) check ^= lengthBytes[i];
    out.Reserve(1 + n);
    out.AppendByte(check);
    out.AppendBytes(lengthBytes, n);
}
}  // namespace

// Scrambles the caller's body in place, so it is no longer readable afterwards, and must be called
// once, when the body is complete. The head itself goes out unscrambled.
void CQvtpPackage::Complete(ByteBuffer& body) {
    ScrambleBody(body.Data(), body.Size());
    buffer_.Reserve(1 + kMaxLengthBytes + body.Size());
    AppendLength(buffer_, body.Size());
    buffer_.AppendBytes(body.Data(), body.Size());
}

namespace {
std::mutex& deviceTextMutex() {
    static std::mutex mu;
    return mu;
}
// To be used only with deviceTextMutex held; WillText builds its own copy under the lock.
std::string& deviceText() {
    static std::string text;
    return text;
}
bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}
}  // namespace

void SetWillDeviceText(const std::string& text) {
    std::lock_guard lock(deviceTextMutex());
    deviceText() = text;
}

std::string WillText() {
    std::lock_guard lock(deviceTextMutex());
    return "iOS-" + deviceText() + "-" + kProtocolVersion;
}

CQvtpConnect::CQvtpConnect(const char* willTopic, const char* clientId, const char* userName,
                           const char* password, int willQos, bool willRetain)
    : CQvtpPackage(QVTP_CONNECT, willQos) {
    // The flags tell which strings follow, so each test here must match the one that appends the
    // string below. User name, password, will topic and willQos 1 together give 0xC6.
    uint8_t flags = 0;
    if (!Empty(userName)) flags |= 0x80;
    if (!Empty(password)) flags |= 0x40;
    if (willRetain) flags |= 0x20;
    if (!Empty(willTopic)) flags |= 0x04;
    if (willQos != 0) flags |= static_cast<uint8_t>(willQos << 1);

    ByteBuffer body;
    body.AppendString("QVnet");
    body.AppendByte(3);
    body.AppendByte(flags);
    body.AppendU16Le(10);
    body.AppendString(clientId);
    if (!Empty(willTopic)) {
        body.AppendString(willTopic);
        body.AppendString(WillText());
    }
    if (!Empty(userName)) body.AppendString(userName);
    if (!Empty(password)) body.AppendString(password);
    Complete(body);
}

namespace {
size_t RequestBodyLength(const void* payload, size_t length, const char* topic,
                         const char* targetId) {
    auto textLength = [](const char* text) {
        return text == nullptr ? size_t{0} : std::min<size_t>(strlen(text), 0xFFFF);
    };
    // Tag, topic, target id, message id, payload. A 5-character topic, a 3-character target and 20
    // payload bytes make 8 + 7 + 5 + 2 + 20 = 42. The length is sent ahead of the body, so this
    // sum must match exactly what AppendRequestHead writes.
    return 8 + 2 + textLength(topic) + 2 + textLength(targetId) + 2 + (payload ? length : 0);
}
}  // namespace

namespace {
// Check byte, length and body of a client request up to its payload, after
// the header byte; a payload of fewer than 8 bytes is written in too.
RequestParts AppendRequestHead(ByteBuffer& out, uint16_t messageId, const void* payload,
                               size_t length, const char* topic, const char* targetId) {
    if (payload == nullptr) length = 0;
    const size_t bodyLength = RequestBodyLength(payload, length, topic, targetId);
    AppendLength(out, bodyLength);
    // Kept as an offset, since the appends below may move the storage; the body pointer is taken
    // only after them.
    const size_t start = out.Size();
    static const uint8_t kZeroTag[8] = {};
    out.AppendBytes(kZeroTag, 8);
    out.AppendString(topic);
    out.AppendString(targetId);
    out.AppendU16(messageId);
    const size_t head = out.Size() - start;
    // The hash leaves out the body's last 8 bytes. With a payload this short they reach back into
    // the head, so the body is put together whole and nothing is left for the caller to copy.
    if (length < 8) {
        out.AppendBytes(payload, length);
        uint8_t* body = out.Data() + start;
        RequestTag(body, bodyLength, body);
        ScrambleBody(body, bodyLength);
        return {};
    }
    // The payload is hashed where it is; it is scrambled on its way to
    // wherever the packet goes: one pass of each over it.
    uint8_t* body = out.Data() + start;
    uint8_t digest[16];
    // The same input as RequestTag's, as the tag is still zero: a 22-byte head and 12 of 20
    // payload bytes make 34, which is 42 less 8.
    Md5Raw({std::string_view(reinterpret_cast<const char*>(body), head),
            std::string_view(static_cast<const char*>(payload), length - 8)},
           digest);
    TagOfDigest(digest, body);
    ScrambleBody(body, head);
    // The payload has to be scrambled from offset `head` so that the table carries on without a
    // break; after a 22-byte head it starts at entry 6.
    return {head, length};
}
}  // namespace

RequestParts WriteRequestHead(ByteBuffer& out, uint8_t type, int qos, uint16_t messageId,
                              const void* payload, size_t length, const char* topic,
                              const char* targetId) {
    out.Clear();
    out.AppendByte(HeaderByte(type, qos));
    return AppendRequestHead(out, messageId, payload, length, topic, targetId);
}

// Header byte, check byte, length bytes and body, without building anything: a 42-byte body gives
// 45, a 300-byte one 304.
size_t RequestFrameSize(const void* payload, size_t length, const char* topic,
                        const char* targetId) {
    if (payload == nullptr) length = 0;
    const size_t body = RequestBodyLength(payload, length, topic, targetId);
    size_t lengthBytes = 1;
    for (size_t rest = body >> 7; rest != 0; rest >>= 7) ++lengthBytes;
    return 2 + lengthBytes + body;
}

bool RefuseOversize(const void* payload, size_t length, const char* topic, const char* targetId,
                    ICallback* callback) {
    // The whole frame, head included, is held to kMaxBodyLength. True means refused, with the
    // callback, if there is one, already told.
    if (RequestFrameSize(payload, length, topic, targetId) <= kMaxBodyLength) return false;
    if (callback != nullptr) callback->OnStatus(kOversizeStatus, kOversizeText);
    return true;
}

CQvtpRequest::CQvtpRequest(uint8_t type, uint16_t messageId, const void* payload, size_t length,
                           const char* topic, const char* targetId, int qos, ICallback* callback)
    // Header, check byte and at most four length bytes before the body.
    : CQvtpPackage(type, qos, 6 + RequestBodyLength(payload, length, topic, targetId)),
      callback_(callback) {
    RequestParts parts = AppendRequestHead(buffer_, messageId, payload, length, topic, targetId);
    // The payload goes from the caller's memory into the packet in one scrambling pass, so it is
    // not altered and no plain copy is made.
    ScrambleCopy(buffer_.Extend(parts.payloadLength), static_cast<const uint8_t*>(payload),
                 parts.payloadLength, parts.payloadAt);
}

// The id comes first in the body, the same place where TakePartialAckId looks for it in an
// incoming acknowledgement.
CQvtpPublishAck::CQvtpPublishAck(uint16_t messageId, const void* payload, size_t length)
    : CQvtpPackage(QVTP_PUBACK, 0) {
    ByteBuffer body;
    body.AppendU16(messageId);
    body.AppendBytes(payload, length);
    Complete(body);
}

}  // namespace Vessiq
