#pragma once
// Small helpers shared by every layer of the engine, and the answer interface
// through which the connection layer finishes each request.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace Vessiq {

// The answer of one request. OnData (only when the answer has a payload)
// comes before OnStatus; OnStatus ends the request, whatever it carries.
class ICallback {
  public:
    virtual ~ICallback() = default;
    // Returns 1 when the bytes were kept, 0 for null bytes or length 0.
    virtual int OnData(const char* data, int32_t length) = 0;
    // 0 is success; with 0 the text carries the server time.
    virtual void OnStatus(int32_t status, const char* text) = 0;
};

}  // namespace Vessiq

// MD5 (RFC 1321) of the bytes as 32 lower-case hexadecimal characters.
std::string Md5HexDigest(std::string_view bytes);
// The 16 raw MD5 bytes of the pieces taken one after another.
void Md5Raw(std::initializer_list<std::string_view> pieces, uint8_t out[16]);
inline std::string Md5HexDigest(const void* data, size_t length) {
    return Md5HexDigest(std::string_view(static_cast<const char*>(data), length));
}

// One hash of several: each part folded into the ones before it.
inline size_t CombineHashes(std::initializer_list<size_t> parts) {
    size_t value = 0;
    for (size_t part : parts) value ^= part + 0x9e3779b97f4a7c15ULL + (value << 6) + (value >> 2);
    return value;
}

// Names of the sub-folders of `folder` that hold a file named "storage".
bool ListUserFolders(const std::string& folder, std::vector<std::string>& out);
// True when the path names any kind of entry.
bool PathExists(const std::string& path);
// A text from outside (a user id, a target id) as one level of a path: no
// separators, no NUL, never "." or "..", so it cannot climb out of its folder.
std::string SafePathSegment(std::string text);
// Creates every folder named by a prefix of `path` that ends in "/" (so a
// path ending in "/" creates its last folder too). Paths over 1024
// characters and null paths are refused.
bool MakeFolders(const char* path, mode_t mode);

// Skips leading characters that occur in `delimiter`, then cuts at every
// occurrence of the whole delimiter; empty pieces are dropped.
void SplitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& out);
// Replaces every occurrence of `search`, scanning on after each replacement.
void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement);

// Media type -> MIME-like name of an upload ("image_jpeg", ...).
const char* ContentTypeName(int mediaType);
// Conversation type -> word used in cache paths ("private", ...).
const char* CategoryName(int conversationType);
// Media type -> word used in cache paths ("image", "video", ...).
const char* MediaCategoryName(int mediaType);
// A file name for an uploaded medium of the given type that no other client
// draws either.
std::string MediaFileName(int mediaType);

// Waits on the program's clock.
void SleepMillis(int64_t milliseconds);
// Milliseconds since 1970 on the program's clock.
int64_t NowMillis();

// A new id of a sent message: 64 random bits, never 0 (which stands for
// none), so that no two messages of a sender share one.
int64_t NewClientMessageId();

// The text up to and including its last "}"; unchanged without one.
std::string CutAfterLastBrace(const std::string& text);

// What the conversation list sorts by.
struct ConversationOrderKey {
    int32_t isTop = 0;
    int64_t latestMessageId = -1;  // -1: the conversation has no message
    int64_t latestSentTime = 0;
    int64_t lastTime = 0;
};
// True when `a` sorts before `b`: pinned first, then the later time.
bool ConversationOrder(const ConversationOrderKey& a, const ConversationOrderKey& b);
