/*
 * Small helpers for digests, folders, text, names of numeric types, conversation order and message
 * ids. Most stand alone; Md5HexDigest builds on Md5Raw, and ListUserFolders tests each subfolder
 * with PathExists. What stays between calls is the MD5 implementation, shared by all threads, and
 * per-thread state: a digest context and a fallback random generator.
 */
#include "messaging/core/base/utils.h"

#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/foundation/text.h"

// The pieces are hashed as one stream, so "ab" followed by "c" gives the digest of "abc".
void Md5Raw(std::initializer_list<std::string_view> pieces, uint8_t out[16]) {
    // Every packet needs a digest: the implementation is fetched once, and
    // each thread keeps one context instead of making one per call.
    static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    struct Context {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        ~Context() { EVP_MD_CTX_free(context); }
    };
    thread_local Context local;
    unsigned int size = 0;
    // Starting anew drops whatever the thread's previous digest left in the context.
    EVP_DigestInit_ex2(local.context, md5, nullptr);
    for (std::string_view piece : pieces)
        EVP_DigestUpdate(local.context, piece.data(), piece.size());
    EVP_DigestFinal_ex(local.context, out, &size);
}

std::string Md5HexDigest(std::string_view bytes) {
    uint8_t digest[16];
    Md5Raw({bytes}, digest);
    return pf::hexLower(digest);
}

// Appends the bare names, not paths, of subfolders that contain an entry called storage; out is
// not cleared first. False means only that the folder could not be opened.
bool ListUserFolders(const std::string& folder, std::vector<std::string>& out) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (PathExists(path + "/storage")) out.push_back(name);
    }
    closedir(dir);
    return true;
}

// Turns "a/b" into "a_b" and ".." into "_"; an empty text stays empty, and different inputs can
// give the same segment.
std::string SafePathSegment(std::string text) {
    for (char& c : text) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    if (text == "." || text == "..") text = "_";
    return text;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Creates only the folders before the last slash: "/a/b/c" makes /a and /a/b, while c itself would
// need a trailing slash.
bool MakeFolders(const char* path, mode_t mode) {
    if (path == nullptr) return false;
    size_t length = strnlen(path, 1025);
    if (length > 1024) return false;
    std::string prefix;
    for (size_t i = 1; i < length; ++i) {
        if (path[i] != '/') continue;
        prefix.assign(path, i);
        struct stat st {};
        if (stat(prefix.c_str(), &st) == 0) continue;
        if (errno != ENOENT && errno != ENOTDIR) return false;
        if (mkdir(prefix.c_str(), mode) != 0) {
            printf("create directory error,%s\n", strerror(errno));
            return false;
        }
    }
    return true;
}

// Splitting ",a,,b" on "," gives "a" and "b": empty pieces are dropped, and the results are
// appended to out.
void SplitString(const std::string& text, const std::string& delimiter,
                 std::vector<std::string>& out) {
    size_t pos = text.find_first_not_of(delimiter);
    if (pos == std::string::npos) return;
    // An empty delimiter is found at every position, so the loop below would never advance.
    if (delimiter.empty()) {
        out.push_back(text);
        return;
    }
    while (pos < text.size()) {
        size_t next = text.find(delimiter, pos);
        if (next == std::string::npos) next = text.size();
        if (next > pos) out.push_back(text.substr(pos, next - pos));
        pos = next + delimiter.size();
    }
}

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(search, pos)) != std::string::npos) {
        text.replace(pos, search.size(), replacement);
        // Going on behind the replacement lets "a" become "aa" without matching it again.
        pos += replacement.size();
    }
}

const char* ContentTypeName(int mediaType) {
    switch (mediaType) {
        case 1:
            return "image_jpeg";
        case 2:
            return "audio_amr";
        case 3:
            return "video_3gpp";
        default:
            return "text_plain";
    }
}

const char* CategoryName(int conversationType) {
    switch (conversationType) {
        case 2:
            return "discussion";
        case 3:
            return "group";
        case 4:
            return "chatroom";
        case 5:
            return "reception";
        default:
            return "private";
    }
}

const char* MediaCategoryName(int mediaType) {
    switch (mediaType) {
        case 2:
            return "video";
        case 3:
            return "audio";
        case 4:
            return "file";
        default:
            return "image";
    }
}

std::string CutAfterLastBrace(const std::string& text) {
    size_t pos = text.rfind('}');
    if (pos == std::string::npos) return text;
    return text.substr(0, pos + 1);
}

// Pinned conversations come first, then the newest. A latestMessageId of -1 means there is no
// message, so lastTime stands in. Equal keys give false both ways, as std::sort requires of a
// comparison.
bool ConversationOrder(const ConversationOrderKey& a, const ConversationOrderKey& b) {
    bool aTop = a.isTop != 0;
    bool bTop = b.isTop != 0;
    if (aTop != bTop) return aTop;
    int64_t aTime = a.latestMessageId == -1 ? a.lastTime : a.latestSentTime;
    int64_t bTime = b.latestMessageId == -1 ? b.lastTime : b.latestSentTime;
    return aTime > bTime;
}

int64_t NewClientMessageId() {
    for (;;) {
        uint64_t bits = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1) {
            thread_local std::mt19937_64 fallback{std::random_device{}() ^
                                                  (uint64_t{std::random_device{}()} << 32)};
            bits = fallback();
        }
        // Zero is drawn again, so callers never get it; the top bit is random too, so an id can be
        // negative.
        if (bits != 0) return static_cast<int64_t>(bits);
    }
}
