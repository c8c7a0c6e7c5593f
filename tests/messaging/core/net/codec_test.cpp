/*
 * Checks the packet building, scrambling and stream decoding declared in qvtp_codec.h against
 * bytes the tests write out or compute themselves. A packet on the wire is a header byte, a check
 * byte, one to four length bytes and a body XORed with a repeating 8-byte table. Outgoing packets
 * are built by the engine, then taken apart with PlainBody and read field by field. Incoming ones
 * are made with Framed, pushed into a ByteRing and pulled out by the decoder, mostly through Feed,
 * which gathers the results in a Decoded. The buffer, reader and ring classes are also tested
 * alone, mainly at their limits: growth, short input, wrap-around and a full ring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "messaging/core/net/qvtp_codec.h"

using namespace Vessiq;

namespace {

// The bytes are copied out, so a caller may pass a temporary packet and still compare the result
// after that packet is gone.
std::vector<uint8_t> Bytes(const CQvtpPackage& package) {
    return {package.Data(), package.Data() + package.Size()};
}

// The scrambling table the server uses, written out here: the tests frame and
// read bodies with this copy, never with the engine's, so a wrong byte there
// fails them.
constexpr uint8_t kServerTable[8] = {0x5A, 0x3C, 0xA7, 0x19, 0xE2, 0x6B, 0xD4, 0x81};

// The offset is the body index of the first byte in the vector, so a piece cut from the middle of
// a body still meets the right table bytes. XOR undoes itself, so this one function both scrambles
// and descrambles.
void XorWithServerTable(std::vector<uint8_t>& body, size_t offset = 0) {
    for (size_t i = 0; i < body.size(); ++i) body[i] ^= kServerTable[(offset + i) % 8];
}

// The body of a built packet, descrambled.
std::vector<uint8_t> PlainBody(const CQvtpPackage& package) {
    std::vector<uint8_t> bytes = Bytes(package);
    // Header and check byte take indexes 0 and 1, so the length starts at 2. Each length byte with
    // its top bit set is followed by another; the loop stops on the last one, and the body starts
    // one past it.
    size_t pos = 2;
    while (bytes[pos] & 0x80) ++pos;
    std::vector<uint8_t> body(bytes.begin() + static_cast<ptrdiff_t>(pos) + 1, bytes.end());
    XorWithServerTable(body);
    return body;
}

// The plain body is taken by value, since it is scrambled here and callers go on comparing against
// their own copy.
std::vector<uint8_t> Framed(uint8_t header, std::vector<uint8_t> plainBody) {
    XorWithServerTable(plainBody);
    uint8_t length[4];
    size_t n = EncodeRemainingLength(static_cast<uint32_t>(plainBody.size()), length);
    // The check byte covers the header and the length bytes but not the body. For header 0x32 and
    // a 300-byte body the length is 0xAC 0x02, so the check is 0x32 ^ 0xAC ^ 0x02 = 0x9C.
    uint8_t check = header;
    for (size_t i = 0; i < n; ++i) check ^= length[i];
    std::vector<uint8_t> out{header, check};
    out.insert(out.end(), length, length + n);
    out.insert(out.end(), plainBody.begin(), plainBody.end());
    return out;
}

// What the decoder gave over one or more Feed calls on the same ring. The lists only grow, so a
// test that feeds in pieces sees the sum so far; ends gets one entry for each Feed that ran its
// loop, the result that stopped it.
struct Decoded {
    std::vector<std::unique_ptr<QvtpFrame>> frames;
    std::vector<uint16_t> partialIds;
    std::vector<DecodeResult> ends;
};

// Feeds one chunk and runs the decoding loop the session runs.
void Feed(ByteRing& ring, const std::vector<uint8_t>& chunk, Decoded& out) {
    // The chunk must fit into the ring's free space whole. A failed ASSERT leaves only this
    // function, which has to return void for it; the calling test runs on.
    ASSERT_TRUE(ring.Write(chunk.data(), chunk.size()));
    for (;;) {
        std::unique_ptr<QvtpFrame> frame;
        uint16_t id = 0;
        // One chunk can hold several packets, so decoding goes on until a result is neither a
        // frame nor an early id. Both NeedMore and the error results end the loop.
        DecodeResult result = DecodeFrame(ring, frame, id);
        if (result == DecodeResult::Frame) {
            out.frames.push_back(std::move(frame));
        } else if (result == DecodeResult::PartialAck) {
            out.partialIds.push_back(id);
        } else {
            out.ends.push_back(result);
            return;
        }
    }
}

}  // namespace

// Seven bits go into each byte, lowest first, with the top bit set when more follow. 16384 is 1 <<
// 14, so its two low groups are 0 and give 0x80 0x80, and the last byte is 0x01. The values lie on
// both sides of each step to a longer encoding.
TEST(RemainingLength, EncodesTheDocumentedExamples) {
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x80, 0x80, 0x80, 0x01}},
    };
    for (const auto& c : cases) {
        uint8_t out[4];
        size_t n = EncodeRemainingLength(c.value, out);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.value;
    }
}

TEST(Packets, ConnectWithAllTextsHasTheDocumentedHeaderFlagsAndKeepAlive) {
    // The device text is not an argument of the packet; it is state outside it that the
    // constructor picks up, so it must be set first. It comes back below between "iOS-" and
    // "-2.3.1".
    SetWillDeviceText("Apple|iPhone|9.1|WIFI|none");
    CQvtpConnect connect("com.example.app", "device", "appkey", "token", 2, true);
    std::vector<uint8_t> bytes = Bytes(connect);
    // The high four bits are the packet type, 1 for CONNECT, and the QoS is shifted left by one:
    // 0x10 | (2 << 1) = 0x14.
    EXPECT_EQ(bytes[0], 0x14);
    std::vector<uint8_t> body = PlainBody(connect);
    ByteReader reader(body.data(), body.size());
    EXPECT_EQ(reader.ReadString(), "QVnet");
    ASSERT_GE(reader.Remaining(), 4u);
    const uint8_t* fixed = reader.Current();
    EXPECT_EQ(fixed[0], 3);     // protocol level
    // 0xE4 is 0x80 for the user, 0x40 for the password, 0x20 for retain and 0x04, which is QoS 2
    // shifted left by one.
    EXPECT_EQ(fixed[1], 0xE4);  // flags
    // This field is low byte first, unlike the string lengths and packet ids, which go out high
    // byte first. 0x0A 0x00 is therefore 10.
    EXPECT_EQ(fixed[2], 0x0A);  // keep-alive, low byte first
    EXPECT_EQ(fixed[3], 0x00);
    reader.Skip(4);
    // The order of the texts is fixed, as nothing in the body names them: client id, will topic,
    // will text, user, password.
    EXPECT_EQ(reader.ReadString(), "device");
    EXPECT_EQ(reader.ReadString(), "com.example.app");
    EXPECT_EQ(reader.ReadString(), "iOS-Apple|iPhone|9.1|WIFI|none-2.3.1");
    EXPECT_EQ(reader.ReadString(), "appkey");
    EXPECT_EQ(reader.ReadString(), "token");
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.Failed());
    // The text outlives this packet, so it is cleared for the tests that run after this one in the
    // same process.
    SetWillDeviceText("");
}

TEST(Packets, ConnectFlagsFollowTheTextsThatArePresent) {
    struct Case {
        const char* willTopic;
        const char* user;
        const char* password;
        int qos;
        bool retain;
        uint8_t header;
        uint8_t flags;
    };
    // An empty user or password counts as missing, like a null one: the second row gets 0x24,
    // which is retain and QoS 2 alone. In the last row QoS 5 still reaches the flags as 5 << 1 =
    // 0x0A, while the header falls back to QoS 0.
    const Case cases[] = {
        {"will", nullptr, nullptr, 2, false, 0x14, 0x04},
        {"will", "", "", 2, true, 0x14, 0x24},
        {nullptr, "user", nullptr, 0, false, 0x10, 0x80},
        {nullptr, nullptr, "pw", 1, false, 0x12, 0x42},
        {nullptr, nullptr, nullptr, 5, false, 0x10, 0x0A},  // QoS above 3: header gets 0
    };
    for (const auto& c : cases) {
        CQvtpConnect connect(c.willTopic, "", c.user, c.password, c.qos, c.retain);
        EXPECT_EQ(Bytes(connect)[0], c.header);
        std::vector<uint8_t> body = PlainBody(connect);
        // The protocol name takes body bytes 0 to 6 (two length bytes and five letters) and the
        // level byte 7, so the flags are at 8. Keep-alive fills 9 and 10, and the client id's
        // length starts at 11.
        EXPECT_EQ(body[8], c.flags);
        // An empty client id is the two bytes 0x00 0x00.
        EXPECT_EQ(body[11], 0x00);
        EXPECT_EQ(body[12], 0x00);
    }
}

TEST(Packets, PublishWithQos1AndA200ByteBody) {
    // tag 8 + topic 2+1 + target 2+1 + id 2 = 16; payload 184 makes 200.
    std::string payload(184, 'p');
    CQvtpPublish publish(7, payload.data(), payload.size(), "t", "u", 1, nullptr);
    std::vector<uint8_t> bytes = Bytes(publish);
    ASSERT_EQ(bytes.size(), 204u);
    // 200 is 0xC8 0x01 as a length: the low seven bits, 72, with the top bit set, then 200 >> 7 =
    // 1. The check byte is 0x32 ^ 0xC8 ^ 0x01 = 0xFB, and 4 + 200 gives the 204 bytes above.
    EXPECT_EQ((std::vector<uint8_t>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::vector<uint8_t>{0x32, 0xFB, 0xC8, 0x01}));
}

TEST(Packets, RequestTagIsTheMiddleOfTheDigestOverAllButTheLastEightBytes) {
    struct Case {
        bool query;
        std::string topic, target, payload;
    };
    const Case cases[] = {
        {false, "pp", "user2", "hello payload"},
        {true, "qry", "", ""},  // 14-byte body: still over length - 8
        {true, "topic", "target", std::string(3000, 'x')},
    };
    for (const auto& c : cases) {
        std::unique_ptr<CQvtpPackage> packet;
        if (c.query) {
            packet = std::make_unique<CQvtpQuery>(300, c.payload.data(), c.payload.size(),
                                                  c.topic.c_str(), c.target.c_str(), 1, nullptr);
        } else {
            packet = std::make_unique<CQvtpPublish>(300, c.payload.data(), c.payload.size(),
                                                    c.topic.c_str(), c.target.c_str(), 1, nullptr);
        }
        EXPECT_EQ(Bytes(*packet)[0], c.query ? 0x52 : 0x32);
        std::vector<uint8_t> body = PlainBody(*packet);
        std::vector<uint8_t> zeroed = body;
        // The tag lies inside the bytes it is computed over, so its eight bytes count as zero for
        // the digest.
        memset(zeroed.data(), 0, 8);
        // The first row has a body of 8 + 4 + 7 + 2 + 13 = 34 bytes, so the digest covers 26, and
        // the last eight, " payload", have no effect on the tag. The tag is eight hex characters
        // of the digest, from the 17th on, stored as text.
        std::string digest = Md5HexDigest(zeroed.data(), zeroed.size() - 8);
        EXPECT_EQ(std::string(body.begin(), body.begin() + 8), digest.substr(16, 8));
        ByteReader reader(body.data(), body.size());
        reader.Skip(8);
        EXPECT_EQ(reader.ReadString().value_or(""), c.topic);
        EXPECT_EQ(reader.ReadString().value_or(""), c.target);
        EXPECT_EQ(reader.ReadU16(), 300);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.Current()), reader.Remaining()),
                  c.payload);
    }
}

// Whole packets byte for byte, as an independent implementation of the format
// builds them: what goes over the wire does not change with how it is built,
// by the packet classes or into a sender's buffer that held a longer request.
TEST(Packets, RequestsAreTheSameBytesOnTheWire) {
    struct Case {
        const char* name;
        bool query;
        uint16_t id;
        std::string payload, topic, target, hex;
    };
    // The eight bytes left out of the tag's digest need not lie in the payload. "hello" is 5
    // bytes, so three bytes before it, the id among them, are left out too; the 7-byte payload of
    // the second row leaves out one. The 24 bytes of the third hold all eight.
    const Case cases[] = {
        {"publish", false, 42, "hello", "ppMsg", "user-2",
         "322c1e625d9620da08b2b85a39d769af18b3815c49d47c9046e6817054c2758e04"},
        {"query", true, 7, "{\"a\":1}", "pullMsg", "",
         "524e1c620f977dd75de6b55a3bd76c8e0799f23d3ca719e510f6e078069664"},
        {"publish whose payload holds the last eight bytes", false, 513,
         "{\"content\":\"hello, bob\"}", "ppMsgP", "bob",
         "321d2f680e9078d60fb6b55a3ad769af18b3d15a3fc5768069d5fa785fc877960ebaf5780685718707b8ee"
         "761cc5768049a9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CQvtpPackage> packet;
        if (c.query) {
            packet = std::make_unique<CQvtpQuery>(c.id, c.payload.data(), c.payload.size(),
                                                  c.topic.c_str(), c.target.c_str(), 1, nullptr);
        } else {
            packet = std::make_unique<CQvtpPublish>(c.id, c.payload.data(), c.payload.size(),
                                                    c.topic.c_str(), c.target.c_str(), 1, nullptr);
        }
        auto hexOf = [](const uint8_t* bytes, size_t size) {
            static const char kHex[] = "0123456789abcdef";
            std::string hex;
            for (size_t i = 0; i < size; ++i) {
                hex += kHex[bytes[i] >> 4];
                hex += kHex[bytes[i] & 0x0F];
            }
            return hex;
        };
        EXPECT_EQ(hexOf(packet->Data(), packet->Size()), c.hex);

        // The head into a buffer that held a longer one, the payload
        // scrambled behind it where the caller puts it.
        ByteBuffer reused;
        std::string longer(3000, 'z');
        // The earlier request has a 3020-byte body and so two length bytes, while those in the
        // table need one. The new head must start over in the buffer: a leftover byte or a body
        // start kept from before would change the output.
        WriteRequestHead(reused, QVTP_QUERY, 2, 9, longer.data(), longer.size(), "old", "old");
        RequestParts parts =
            WriteRequestHead(reused, c.query ? QVTP_QUERY : QVTP_PUBLISH, 1, c.id, c.payload.data(),
                             c.payload.size(), c.topic.c_str(), c.target.c_str());
        std::vector<uint8_t> whole(reused.Data(), reused.Data() + reused.Size());
        whole.resize(whole.size() + parts.payloadLength);
        // The buffer now holds the frame up to the payload, already scrambled. The payload goes on
        // with the table at its own place in the body: for the first row, 30 body bytes less 5 put
        // it at index 25, which is table byte 1.
        ScrambleCopy(whole.data() + reused.Size(),
                     reinterpret_cast<const uint8_t*>(c.payload.data()), parts.payloadLength,
                     parts.payloadAt);
        EXPECT_EQ(hexOf(whole.data(), whole.size()), c.hex);
    }
}

// With a two-byte body the length is the single byte 0x02, so each check byte is the header with
// that bit flipped, as in 0xE0 ^ 0x02 = 0xE2. The ping has no body, so its check byte equals its
// header.
TEST(Packets, SimplePacketsAndPing) {
    CQvtpDisconnect disconnect(2);
    EXPECT_EQ(Bytes(disconnect)[0], 0xE0);
    EXPECT_EQ(Bytes(disconnect)[1], 0xE2);
    EXPECT_EQ(Bytes(disconnect)[2], 0x02);
    EXPECT_EQ(PlainBody(disconnect), (std::vector<uint8_t>{0x00, 0x02}));
    CQvtpQueryConfirm confirm(0x1234);
    EXPECT_EQ(Bytes(confirm)[0], 0x70);
    EXPECT_EQ(Bytes(confirm)[1], 0x72);
    EXPECT_EQ(PlainBody(confirm), (std::vector<uint8_t>{0x12, 0x34}));
    CQvtpPublishAck ack(0xABCD);
    EXPECT_EQ(Bytes(ack)[0], 0x40);
    EXPECT_EQ(PlainBody(ack), (std::vector<uint8_t>{0xAB, 0xCD}));
    EXPECT_EQ(std::vector<uint8_t>(kPingRequest, kPingRequest + 3),
              (std::vector<uint8_t>{0xC0, 0xC0, 0x00}));
}

TEST(Scramble, ZerosComeOutAsTheServersTableAndKnownBytesAsWrittenHere) {
    // Anything XORed with zero is itself, so zeros bring out the table. 19 bytes are two full
    // rounds of eight and three more, which also shows where it starts again.
    std::vector<uint8_t> zeros(19, 0x00);
    ScrambleBody(zeros.data(), zeros.size());
    EXPECT_EQ(zeros,
              (std::vector<uint8_t>{0x5A, 0x3C, 0xA7, 0x19, 0xE2, 0x6B, 0xD4, 0x81, 0x5A, 0x3C,
                                    0xA7, 0x19, 0xE2, 0x6B, 0xD4, 0x81, 0x5A, 0x3C, 0xA7}));
    // "QVnet" from body index 2, as the protocol name of a CONNECT lies.
    std::vector<uint8_t> name = {'Q', 'V', 'n', 'e', 't'};
    // With offset 2 the first letter meets the third table byte: 'Q' is 0x51, and 0x51 ^ 0xA7 =
    // 0xF6.
    ScrambleBody(name.data(), name.size(), 2);
    EXPECT_EQ(name, (std::vector<uint8_t>{0xF6, 0x4F, 0x8C, 0x0E, 0xA0}));
    // A DISCONNECT body (reason 2) and a PUBACK id 0xABCD as they go out.
    const std::vector<uint8_t> disconnect = {0xE0, 0xE2, 0x02, 0x5A, 0x3E};
    EXPECT_EQ(Bytes(CQvtpDisconnect(2)), disconnect);
    const std::vector<uint8_t> puback = {0x40, 0x42, 0x02, 0xF1, 0xF1};
    EXPECT_EQ(Bytes(CQvtpPublishAck(0xABCD)), puback);
}

TEST(Scramble, IsItsOwnInverseAndFollowsTheBodyIndex) {
    std::vector<uint8_t> data(19);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> copy = data;
    ScrambleBody(copy.data(), copy.size());
    std::vector<uint8_t> expected = data;
    XorWithServerTable(expected);
    EXPECT_EQ(copy, expected);
    // Scrambling a tail with its offset equals scrambling it as part of the whole.
    std::vector<uint8_t> tail(data.begin() + 5, data.end());
    // The tail's first byte has index 5 in the whole and must meet table byte 5. With the offset
    // left at 0 it would meet table byte 0 and differ from the whole.
    ScrambleBody(tail.data(), tail.size(), 5);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), copy.begin() + 5));
    ScrambleBody(copy.data(), copy.size());
    EXPECT_EQ(copy, data);
}

TEST(Scramble, EveryLengthAndOffsetMatchesTheServersTableByteByByte) {
    std::vector<uint8_t> data(70);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    // Offsets 0 to 7 start at each table byte once, and 8 must act like 0. Lengths from 0 to 70
    // take in multiples of eight as well as leftovers of one to seven bytes at each start.
    for (size_t offset = 0; offset < 9; ++offset) {
        for (size_t length = 0; length <= data.size(); ++length) {
            std::vector<uint8_t> copy(data.begin(), data.begin() + static_cast<ptrdiff_t>(length));
            std::vector<uint8_t> expected = copy;
            XorWithServerTable(expected, offset);
            ScrambleBody(copy.data(), copy.size(), offset);
            // One byte more than is asked for, so that a copy running past its length changes the
            // 0xEE behind it.
            std::vector<uint8_t> elsewhere(length + 1, 0xEE);
            ScrambleCopy(elsewhere.data(), data.data(), length, offset);
            for (size_t i = 0; i < length; ++i) {
                ASSERT_EQ(copy[i], expected[i])
                    << "offset " << offset << " length " << length << " byte " << i;
                ASSERT_EQ(elsewhere[i], copy[i]) << "copied, offset " << offset << " byte " << i;
            }
            EXPECT_EQ(elsewhere[length], 0xEE) << "nothing written past the end";
        }
    }
}

TEST(ByteBuffer, GrowsByWhatIsNeededPlus1024) {
    ByteBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 2048u);
    std::vector<uint8_t> block(2000, 1);
    buffer.AppendBytes(block.data(), block.size());
    EXPECT_EQ(buffer.Capacity(), 2048u);
    buffer.AppendBytes(block.data(), 100);
    // Growth adds the size of the block being appended, not just what is short. 2000 + 100 is only
    // 52 over 2048, yet the capacity becomes 2048 + 100 + 1024 = 3172.
    EXPECT_EQ(buffer.Capacity(), 2048u + 100 + 1024);
    EXPECT_EQ(buffer.Size(), 2100u);
    // A string goes out behind a two-byte length, which cannot say more than 65535. The text is
    // cut to fit, so that the length matches the bytes that follow.
    buffer.AppendString(std::string(70000, 'x'));  // cut at 65535
    EXPECT_EQ(buffer.Size(), 2100u + 2 + 65535);
}

TEST(ByteReader, EveryReadStopsAtTheBodyEnd) {
    // A string that claims 200 bytes in a 6-byte body.
    const uint8_t body[] = {0x00, 0xC8, 'a', 'b', 'c', 'd'};
    // The length 0x00C8 says 200, but four bytes follow. The read gives nothing, marks the reader
    // failed and leaves no bytes to read, so later reads return 0; a caller can read several
    // fields and check Failed() once at the end.
    ByteReader reader(body, sizeof body);
    EXPECT_FALSE(reader.ReadString().has_value());
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_EQ(reader.ReadU32(), 0u);

    const uint8_t shortBody[] = {0x01};
    ByteReader small(shortBody, 1);
    EXPECT_EQ(small.ReadU16(), 0u);
    EXPECT_TRUE(small.Failed());

    const uint8_t empty[] = {0x00, 0x00, 0x12};
    ByteReader absent(empty, sizeof empty);
    EXPECT_FALSE(absent.ReadString().has_value());  // length 0 reads as absent
    EXPECT_FALSE(absent.Failed());
    // An absent string still uses up its two length bytes, so only 0x12 is left for the next read.
    EXPECT_EQ(absent.Remaining(), 1u);
}

// A reader that receives straight into the ring gets the free bytes up to
// the end of its storage, then those at its start; what it commits reads
// back in order, and it can never commit more than is free.
TEST(ByteRing, ReceivingIntoTheFreeRunWrapsAroundInOrder) {
    ByteRing ring(64);
    EXPECT_EQ(ring.Capacity(), 64u);
    size_t run = 0;
    uint8_t* at = ring.FreeRun(run);
    ASSERT_EQ(run, 64u);
    memset(at, 'a', 50);
    ring.Commit(50);
    uint8_t out[64];
    ASSERT_EQ(ring.Read(out, 40), 40u);  // 10 left, write position at 50

    at = ring.FreeRun(run);
    // The unread bytes are at 40 to 49, so 54 are free, but in two stretches: 50 to 63 and 0 to
    // 39. FreeRun gives one unbroken stretch at a time, and the second is offered only once the
    // first is committed.
    ASSERT_EQ(run, 14u);  // to the end of the storage, not all 54 free
    memcpy(at, "bbbbbbbbbbbbbb", 14);
    ring.Commit(14);
    at = ring.FreeRun(run);
    ASSERT_EQ(run, 40u);  // from the start, up to the unread bytes
    memcpy(at, "cccc", 4);
    // Without the cap the count would pass the capacity and unread bytes would be taken for free
    // ones. Only four of these 40 bytes were written here, so just 10 + 14 + 4 = 28 are read back
    // and compared.
    ring.Commit(100);  // more than was free: only the free 40
    EXPECT_EQ(ring.Count(), 64u);
    EXPECT_EQ(ring.Free(), 0u);
    ring.FreeRun(run);
    EXPECT_EQ(run, 0u);

    ASSERT_EQ(ring.Read(out, 28), 28u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 28),
              std::string(10, 'a') + std::string(14, 'b') + "cccc");
}

// A frame larger than the ring: once its head and the first bytes came
// through the ring, the rest is received straight into its body, piece by
// piece, and never past its end (the next frame's bytes stay for the ring).
TEST(ByteRing, TheRestOfAFrameLargerThanTheRingGoesStraightIntoItsBody) {
    ByteRing ring(64);
    // Starts at a value other than 0 to show that PendingRun sets the size even when it returns
    // null.
    size_t run = 7;
    EXPECT_EQ(ring.PendingRun(run), nullptr) << "no frame arriving";
    EXPECT_EQ(run, 0u);

    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> wire = Framed(0x32, plain);  // PUBLISH, QoS 1
    ASSERT_EQ(wire.size(), 2u + 2u + 1000u);                // two length bytes

    std::unique_ptr<QvtpFrame> frame;
    uint16_t id = 0;
    ASSERT_TRUE(ring.Write(wire.data(), 60));
    ASSERT_EQ(DecodeFrame(ring, frame, id), DecodeResult::NeedMore);
    ASSERT_NE(ring.pending, nullptr);
    // The four head bytes are taken as soon as the length is complete, and the other 56 of the 60
    // move into the frame's own body. That empties the ring, which is what lets the rest be
    // received past it.
    EXPECT_EQ(ring.pending->received, 56u);
    EXPECT_EQ(ring.Count(), 0u);

    size_t at = 60;
    // The pieces add up to 944, just what is missing from the 1004-byte frame after the first 60.
    // Each one must be committed before the next PendingRun, which gives the place behind the
    // bytes received so far.
    for (size_t piece : {300u, 1u, 643u}) {
        uint8_t* into = ring.PendingRun(run);
        ASSERT_NE(into, nullptr);
        EXPECT_EQ(run, wire.size() - at) << "up to the frame's end, no further";
        memcpy(into, wire.data() + at, piece);
        ring.CommitPending(piece);
        EXPECT_TRUE(ring.EndsPendingBody(into, piece));
        // The same bytes at another address do not count: EndsPendingBody goes by where they lie,
        // not by what they hold.
        EXPECT_FALSE(ring.EndsPendingBody(wire.data() + at, piece)) << "bytes elsewhere";
        at += piece;
    }
    EXPECT_EQ(ring.PendingRun(run), nullptr) << "the body is whole";
    EXPECT_EQ(run, 0u);
    // Filling the body does not hand the frame over. DecodeFrame must be called once more, with
    // nothing new in the ring, to give it out and clear pending.
    ASSERT_EQ(DecodeFrame(ring, frame, id), DecodeResult::Frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->type, QVTP_PUBLISH);
    EXPECT_EQ(frame->qos, 1);
    std::vector<uint8_t> body(frame->body.get(), frame->body.get() + frame->bodyLength);
    XorWithServerTable(body);
    EXPECT_EQ(body, plain);
    EXPECT_EQ(ring.pending, nullptr);

    // While the ring holds bytes the decoder has not taken, they come first.
    ASSERT_TRUE(ring.Write(wire.data(), 60));
    ASSERT_EQ(DecodeFrame(ring, frame, id), DecodeResult::NeedMore);
    ASSERT_TRUE(ring.Write(wire.data() + 60, 10));
    // Ten body bytes still wait in the ring. Receiving straight into the body now would put later
    // bytes of the stream ahead of them, so no place is offered until the decoder has taken them.
    EXPECT_EQ(ring.PendingRun(run), nullptr);
    EXPECT_EQ(run, 0u);
}

TEST(ByteRing, RefusesAWriteThatDoesNotFitWholeAndWrapsAround) {
    ByteRing ring;
    std::vector<uint8_t> big(ByteRing::kCapacity - 10, 1);
    ASSERT_TRUE(ring.Write(big.data(), big.size()));
    std::vector<uint8_t> eleven(11, 2);
    // Eleven bytes into ten free ones: the write is refused as a whole and the count stays as it
    // was. Storing a part would cut the stream in the middle of a packet with no sign of how much
    // went in.
    EXPECT_FALSE(ring.Write(eleven.data(), eleven.size()));
    EXPECT_EQ(ring.Count(), big.size());
    std::vector<uint8_t> out(big.size());
    EXPECT_EQ(ring.Read(out.data(), out.size()), big.size());
    std::vector<uint8_t> wrap(100);
    for (size_t i = 0; i < wrap.size(); ++i) wrap[i] = static_cast<uint8_t>(i);
    // Going on from where the first write ended, ten bytes reach the end of the storage and the
    // other 90 go to its start; they must still read back in order.
    ASSERT_TRUE(ring.Write(wrap.data(), wrap.size()));
    std::vector<uint8_t> back(200);
    EXPECT_EQ(ring.Read(back.data(), back.size()), 100u);  // shortfall reported
    back.resize(100);
    EXPECT_EQ(back, wrap);
}

TEST(Decoder, DocumentedCases) {
    std::vector<uint8_t> ping = {0xD0, 0xD0, 0x00};
    std::vector<uint8_t> connack = Framed(0x20, {0x00, 0x00, 0x00, 0x02, 'u', '1'});

    {  // two packets in one chunk
        ByteRing ring;
        Decoded out;
        std::vector<uint8_t> chunk = connack;
        chunk.insert(chunk.end(), ping.begin(), ping.end());
        Feed(ring, chunk, out);
        ASSERT_EQ(out.frames.size(), 2u);
        EXPECT_EQ(out.frames[0]->type, QVTP_CONNACK);
        EXPECT_EQ(out.frames[1]->type, QVTP_PINGRESP);
        EXPECT_EQ(out.frames[1]->bodyLength, 0u);
    }
    {  // one packet in three chunks: header, half the body, the rest
        ByteRing ring;
        Decoded out;
        std::vector<uint8_t> publish = Framed(0x32, std::vector<uint8_t>(300, 'x'));
        Feed(ring, {publish.begin(), publish.begin() + 4}, out);
        EXPECT_TRUE(out.frames.empty());
        Feed(ring, {publish.begin() + 4, publish.begin() + 150}, out);
        EXPECT_TRUE(out.frames.empty());
        Feed(ring, {publish.begin() + 150, publish.end()}, out);
        ASSERT_EQ(out.frames.size(), 1u);
        EXPECT_EQ(out.frames[0]->qos, 1);
        std::vector<uint8_t> body(out.frames[0]->body.get(), out.frames[0]->body.get() + 300);
        XorWithServerTable(body);
        EXPECT_EQ(body, std::vector<uint8_t>(300, 'x'));
        EXPECT_TRUE(out.partialIds.empty());  // not an acknowledgement
    }
    {  // a bad check byte loses the packet and the good one behind it
        ByteRing ring;
        Decoded out;
        std::vector<uint8_t> chunk = connack;
        chunk[1] ^= 0x01;
        chunk.insert(chunk.end(), ping.begin(), ping.end());
        Feed(ring, chunk, out);
        EXPECT_TRUE(out.frames.empty());
        EXPECT_EQ(out.ends.back(), DecodeResult::BadCheck);
        // The length cannot be relied on once the check fails, so the start of the next packet is
        // unknown. Everything buffered is dropped, here the good ping too.
        EXPECT_EQ(ring.Count(), 0u);
        Feed(ring, ping, out);  // the stream resumes with the next bytes
        EXPECT_EQ(out.frames.size(), 1u);
    }
    {  // a QUERYACK in two parts gives its id after the first part
        ByteRing ring;
        Decoded out;
        // The id is the first two body bytes, high byte first: 0x01 0x2C is 300.
        std::vector<uint8_t> plain = {0x01, 0x2C, 0, 0, 0, 1, 0, 0};
        plain.resize(5000, 'q');
        std::vector<uint8_t> ack = Framed(0x62, plain);
        Feed(ring, {ack.begin(), ack.begin() + 1000}, out);
        EXPECT_TRUE(out.frames.empty());
        EXPECT_EQ(out.partialIds, std::vector<uint16_t>{300});
        Feed(ring, {ack.begin() + 1000, ack.end()}, out);
        ASSERT_EQ(out.frames.size(), 1u);
        EXPECT_EQ(out.frames[0]->type, QVTP_QUERYACK);
        // The count is still 1 after the second part: the early id is given once for each packet,
        // not once for each chunk.
        EXPECT_EQ(out.partialIds.size(), 1u);
    }
    {  // the id waits until both of its bytes are in
        ByteRing ring;
        Decoded out;
        std::vector<uint8_t> ack = Framed(0x40, {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0});
        // These three bytes are exactly the head, so the length is known but no body byte has
        // come. The next three bring the id, and only then is it reported.
        Feed(ring, {ack.begin(), ack.begin() + 3}, out);
        EXPECT_TRUE(out.partialIds.empty());
        Feed(ring, {ack.begin() + 3, ack.begin() + 6}, out);
        EXPECT_EQ(out.partialIds, std::vector<uint16_t>{9});
        Feed(ring, {ack.begin() + 6, ack.end()}, out);
        EXPECT_EQ(out.frames.size(), 1u);
    }
}

// Frames taken where they lie in the ring are the frames the copying decoder
// gives, however the stream is cut and wherever the ring wraps around.
TEST(Decoder, InPlaceGivesWhatCopyingGives) {
    std::vector<uint8_t> stream;
    auto add = [&](const std::vector<uint8_t>& packet) {
        stream.insert(stream.end(), packet.begin(), packet.end());
    };
    add(Framed(0x20, {0x00, 0x00, 0x00, 0x02, 'u', '1'}));
    add({0xD0, 0xD0, 0x00});
    for (int i = 0; i < 12; ++i) {
        // The bodies run from 100 to 1167 bytes, each filled with its own letter, so the lengths
        // take one byte or two and a mix-up between neighbouring frames shows in the text.
        add(Framed(0x32, std::vector<uint8_t>(100 + 97 * static_cast<size_t>(i),
                                              static_cast<uint8_t>('a' + i))));
    }
    std::vector<uint8_t> answer = {0x01, 0x2C, 0, 0, 0, 1, 0, 0};
    answer.resize(3000, 'q');
    add(Framed(0x62, answer));
    add(Framed(0x40, {0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Puts a whole decoding step into one string, so that the two decoders are compared step by
    // step, with their NeedMore and PartialAck results and ids, and not only by the frames they
    // complete.
    auto describe = [](DecodeResult result, uint8_t type, uint8_t qos, bool duplicate,
                       const uint8_t* body, uint32_t length, uint16_t id) {
        return std::to_string(static_cast<int>(result)) + " " + std::to_string(type) + " " +
               std::to_string(qos) + " " + std::to_string(duplicate) + " " + std::to_string(id) +
               " " + std::string(reinterpret_cast<const char*>(body), body ? length : 0);
    };
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{300}, size_t{4096}}) {
        for (size_t skew : {size_t{0}, ByteRing::kCapacity - 500}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + " skew " + std::to_string(skew));
            ByteRing copying, inPlace;
            std::vector<uint8_t> filler(skew);
            // Writing and reading the filler moves both rings on by the skew before the stream
            // starts. With the larger skew the storage ends 500 bytes further on, in the middle of
            // the stream, so frames there lie in two pieces.
            for (ByteRing* ring : {&copying, &inPlace}) {
                ring->Write(filler.data(), filler.size());
                ring->Read(filler.data(), filler.size());
            }
            std::vector<std::string> expected, got;
            size_t frames = 0;
            for (size_t at = 0; at < stream.size(); at += chunk) {
                const size_t n = std::min(chunk, stream.size() - at);
                ASSERT_TRUE(copying.Write(stream.data() + at, n));
                ASSERT_TRUE(inPlace.Write(stream.data() + at, n));
                for (;;) {
                    std::unique_ptr<QvtpFrame> frame;
                    uint16_t id = 0;
                    DecodeResult result = DecodeFrame(copying, frame, id);
                    expected.push_back(frame ? describe(result, frame->type, frame->qos,
                                                        frame->duplicate, frame->body.get(),
                                                        frame->bodyLength, id)
                                             : describe(result, 0, 0, false, nullptr, 0, id));
                    if (result != DecodeResult::Frame && result != DecodeResult::PartialAck) break;
                }
                for (;;) {
                    // A fresh view for each step. When no frame comes out its fields must still be
                    // at their defaults, as the copying side is described with zeros then.
                    FrameView frame;
                    uint16_t id = 0;
                    DecodeResult result = DecodeFrameInPlace(inPlace, frame, id);
                    // The view's body can lie in the ring itself, so it is copied into the string
                    // before the next decode or write can reuse those bytes.
                    got.push_back(describe(result, frame.type, frame.qos, frame.duplicate,
                                           frame.body, frame.bodyLength, id));
                    frames += result == DecodeResult::Frame;
                    if (result != DecodeResult::Frame && result != DecodeResult::PartialAck) break;
                }
            }
            EXPECT_EQ(got, expected);
            // One CONNACK, one ping answer, twelve PUBLISH, one QUERYACK and one PUBACK. The fixed
            // count guards against both decoders agreeing while giving too few frames.
            EXPECT_EQ(frames, 16u);
        }
    }
}

TEST(Decoder, RefusesOversizedOrOverlongLengths) {
    {
        ByteRing ring;
        Decoded out;
        uint8_t length[4];
        size_t n = EncodeRemainingLength(static_cast<uint32_t>(kMaxBodyLength + 1), length);
        std::vector<uint8_t> head{0x30, 0x30};
        // The check byte is made right, so the refusal can only come from the length. No body is
        // sent: the length alone decides, before the bytes it announces are waited for.
        for (size_t i = 0; i < n; ++i) head[1] ^= length[i];
        head.insert(head.end(), length, length + n);
        Feed(ring, head, out);
        EXPECT_EQ(out.ends.back(), DecodeResult::TooLarge);
    }
    {
        ByteRing ring;
        Decoded out;
        // The fourth length byte still says that another follows, which is one more than the
        // format allows. The check byte does not match either, but the result is TooLarge, so the
        // length is judged first.
        Feed(ring, {0x30, 0x00, 0x80, 0x80, 0x80, 0x80, 0x01}, out);
        EXPECT_EQ(out.ends.back(), DecodeResult::TooLarge);
    }
    {  // an incomplete length just waits
        ByteRing ring;
        Decoded out;
        Feed(ring, {0x30, 0x00, 0x80}, out);
        EXPECT_EQ(out.ends.back(), DecodeResult::NeedMore);
        // Until the length is complete nothing is taken from the ring, so the next call can read
        // the head again from its start.
        EXPECT_EQ(ring.Count(), 3u);
    }
}

// A request is refused when its whole frame would be over what a receiver
// reads (4 MiB): sizes written out for the topic "t" and the target "u",
// whose body is the payload and 16 bytes more.
TEST(Packets, RequestFrameSizeCountsTheWholeFrameUpToTheReceiversBound) {
    struct Case {
        size_t payload;
        size_t frame;
        bool refused;
    } cases[] = {
        {0, 19, false},             // body 16: one length byte
        {111, 130, false},          // body 127: still one
        {112, 132, false},          // body 128: two
        {16368, 16389, false},      // body 16384: three
        {4194282, 4194304, false},  // four length bytes, the frame exactly 4 MiB
        {4194283, 4194305, true},   // one byte over
        {10 * 1024 * 1024, 10485782, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::string payload(c.payload, 'p');
        EXPECT_EQ(RequestFrameSize(payload.data(), payload.size(), "t", "u"), c.frame);
        // The largest payload is only measured, not built. The row one byte over the bound is
        // built at its full size, so the packet class sets no limit itself; a sender has to ask
        // RefuseOversize first.
        if (c.payload < 5000000) {
            EXPECT_EQ(CQvtpPublish(1, payload.data(), payload.size(), "t", "u", 1, nullptr).Size(),
                      c.frame)
                << "as the packet is built";
        }
        struct Answer : ICallback {
            int OnData(const char*, int32_t) override { return 0; }
            void OnStatus(int32_t code, const char* text) override {
                heard.push_back(std::to_string(code) + " " + text);
            }
            std::vector<std::string> heard;
        } answer;
        EXPECT_EQ(RefuseOversize(payload.data(), payload.size(), "t", "u", &answer), c.refused);
        // A refusal reaches the callback before RefuseOversize returns, as exactly one status. An
        // accepted request must leave the callback silent, since its real answer is still to come.
        EXPECT_EQ(answer.heard, c.refused ? std::vector<std::string>{"33003 message too large"}
                                          : std::vector<std::string>{});
    }
}
