/*
 * Checks the text handling behind navigation without any network: encoding URL parts, taking an
 * HTTP reply apart, reading server addresses from its body, and reading the cached answer back.
 * The steps build on each other, as ParseNaviReply yields the body that ParseServers reads and the
 * cache stores such a body under a key, a token and a time stamp. The upload server and the cache
 * folder are settings shared by the whole process, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "messaging/core/net/navigation.h"
#include "tests/support/test_support.h"

TEST(Navigation, UrlEncodingKeepsTheUnreservedCharacters) {
    EXPECT_EQ(UrlEncode("a+b/c=d"), "a%2Bb%2Fc%3Dd");
    EXPECT_EQ(UrlEncode("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
    EXPECT_EQ(UrlEncode(" &\xE4"), "%20%26%E4");
    EXPECT_EQ(UrlEncode(std::string("a\0b", 3)), "a%00b") << "a NUL never goes out raw";
}

TEST(Navigation, ParsingReplies) {
    struct Case {
        std::string text;
        int status;
        int code;
        std::optional<std::string> body;
    };
    const std::string navi = "<navi><server>1.2.3.4:5</server></navi>";
    // The body runs from the opening navi tag to its closing tag, or to the end of the text if
    // that is missing. Chunks are joined first: 5 bytes and 3 bytes make <navi>ab. The error code
    // is read for a 401 or 403 reply, while the 500 row leaves it 0.
    const Case cases[] = {
        {"garbage", 0, 0, std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\nxx" + navi + "yy", 200, 0, navi},
        {"HTTP/1.1 200 OK\r\n\r\n<navi><server>1", 200, 0, "<navi><server>1"},
        {"HTTP/1.1 200 OK\r\n\r\nno navi here", 200, 0, std::nullopt},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n<navi\r\n3\r\n>ab\r\n0\r\n\r\n",
         200, 0, "<navi>ab"},
        // A chunk-size line longer than 15 characters ends the decoding.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n00000000000000005\r\n<navi>"
         "\r\n0\r\n\r\n",
         200, 0, "<navi>\r\n0\r\n\r\n"},
        // A chunk that announces more than arrived takes what is there.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFF\r\n<navi>x", 200, 0, "<navi>x"},
        {"HTTP/1.1 403 Forbidden\r\n\r\n<code>401</code>", 403, 401, std::nullopt},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n<code>403</code>", 401, 403, std::nullopt},
        {"HTTP/1.1 500 Error\r\n\r\n<code>401</code>", 500, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        NaviReply reply = ParseNaviReply(c.text);
        EXPECT_EQ(reply.status, c.status) << c.text;
        EXPECT_EQ(reply.code, c.code) << c.text;
        EXPECT_EQ(reply.body, c.body) << c.text;
    }
}

TEST(Navigation, ServersAndTheUploadServer) {
    struct Case {
        std::string body;
        int result;
        std::string host;
        int port;
    };
    // A port must lie in 1 to 65535 and may have leading zeros; 19 nines already exceed a signed
    // 64-bit number. A host of 31 characters is taken and one of 32 refused.
    const Case cases[] = {
        {"<navi><server>10.0.0.1:9000</server></navi>", 0, "10.0.0.1", 9000},
        {"<navi><server>10.0.0.2</server></navi>", 0, "10.0.0.2", 77},  // port kept
        {"<navi><server></server></navi>", 30008, "", 77},
        {"<navi></navi>", 30008, "", 77},
        {"", 30008, "", 77},
        {"<navi><server>10.0.0.1:http</server></navi>", 30008, "", 77},
        {"<navi><server>10.0.0.1:65536</server></navi>", 30008, "", 77},
        {"<navi><server>10.0.0.1:0</server></navi>", 30008, "", 77},
        {"<navi><server>10.0.0.1:" + std::string(19, '9') + "</server></navi>", 30008, "", 77},
        {"<navi><server>10.0.0.1:" + std::string(40, '9') + "</server></navi>", 30008, "", 77},
        {"<navi><server>10.0.0.1:0009000</server></navi>", 0, "10.0.0.1", 9000},
        {"<navi><server>" + std::string(32, '9') + "</server></navi>", 30008, "", 77},
        {"<navi><server>" + std::string(31, '9') + "</server></navi>", 0, std::string(31, '9'), 77},
    };
    for (const auto& c : cases) {
        std::string host;
        // Starts at a value no row contains, so a result of 77 shows that the port was left
        // untouched, both on failure and when the address names none.
        int32_t port = 77;
        EXPECT_EQ(ParseServers(c.body, host, port), c.result) << c.body;
        EXPECT_EQ(host, c.host) << c.body;
        EXPECT_EQ(port, c.port) << c.body;
    }

    SetUploadServer("up.example", 81);
    std::string host;
    int32_t port = 0;
    ParseServers("<navi><uploadServer>1.1.1.1:8080</uploadServer></navi>", host, port);
    EXPECT_EQ(UploadHost(), "1.1.1.1");
    EXPECT_EQ(UploadPort(), 8080);
    // An address without a port changes the host alone: 8080 stays from the call before.
    ParseServers("<navi><uploadServer>2.2.2.2</uploadServer></navi>", host, port);
    EXPECT_EQ(UploadHost(), "2.2.2.2");
    EXPECT_EQ(UploadPort(), 8080);
    ParseServers("<navi><uploadServer>" + std::string(40, 'h') + "</uploadServer></navi>", host,
                 port);
    EXPECT_EQ(UploadHost(), "2.2.2.2");  // too long for the field: ignored
}

TEST(Navigation, CacheFileEntries) {
    std::string folder = (pf::test::testHome() / "cache").string();
    std::filesystem::create_directories(folder);
    std::string body;
    SetCacheFolder("");
    EXPECT_FALSE(ReadCacheFile("navcache").has_value());
    EXPECT_FALSE(WriteCacheFile("navcache", "x", 1));
    SetCacheFolder(folder);

    // Must exist before the stamp is taken, so that the stamp and the later age check use the same
    // clock.
    pf::VirtualClock clock;
    auto write = [&](const std::string& text) {
        std::ofstream(folder + "/navcache", std::ios::trunc) << text;
    };
    std::string stamp = std::to_string(UtcStamp());
    write("key\ntok\n" + stamp + "\n<navi>\nline two</navi>");
    EXPECT_TRUE(ReadNaviCache("key", "tok", body));
    EXPECT_EQ(body, "<navi>\nline two</navi>");

    body.clear();
    EXPECT_FALSE(ReadNaviCache("key", "other", body));
    EXPECT_TRUE(body.empty());

    // One second more than two hours. The body was empty before, so the text checked below comes
    // from this call, even though it returns false.
    clock.advance(std::chrono::seconds(7201));
    EXPECT_FALSE(ReadNaviCache("key", "tok", body));
    EXPECT_EQ(body, "<navi>\nline two</navi>");  // stale, still handed out

    // Stamps that do not fit a 64-bit number are no stamps.
    for (const std::string& huge : {std::string(19, '9'), std::string(30, '9')}) {
        write("key\ntok\n" + huge + "\n<navi></navi>");
        EXPECT_FALSE(ReadNaviCache("key", "tok", body)) << huge;
    }

    // The stamp line is missing, so the third line is no number and nothing is handed out, unlike
    // for a stale entry.
    write("key\ntok\n<navi>\n</navi>");
    body.clear();
    EXPECT_FALSE(ReadNaviCache("key", "tok", body));
    EXPECT_TRUE(body.empty());

    // An empty file counts as no cache file at all.
    write("");
    EXPECT_FALSE(ReadCacheFile("navcache").has_value());
    SetCacheFolder("");
}
