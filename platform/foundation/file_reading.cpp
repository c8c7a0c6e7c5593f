#include "platform/foundation/file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pf {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "of no kind known";
}

std::string errnoWords(int error) {
    return std::error_code(error, std::generic_category()).message();
}

}  // namespace

std::optional<std::string> readRegularFile(const std::filesystem::path& path, size_t mostBytes,
                                           std::string& whyNot) {
    whyNot.clear();
    // Looked at before it is opened: opening some devices acts on them.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        whyNot = "cannot be opened: " + errnoWords(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot = "is " + kindOf(st.st_mode) + ", not a regular file";
        return std::nullopt;
    }
    // It may have been swapped for something else since: opened without
    // blocking, it is looked at again before a byte is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        whyNot = "cannot be opened: " + errnoWords(errno);
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) != 0) {
        whyNot = "cannot be read: " + errnoWords(errno);
    } else if (!S_ISREG(st.st_mode)) {
        whyNot = "is " + kindOf(st.st_mode) + ", not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > mostBytes) {
        whyNot = "is longer than " + std::to_string(mostBytes) + " bytes";
    } else {
        // Read to its end, whatever its size said: it may have grown since.
        std::string read;
        read.reserve(static_cast<size_t>(st.st_size));
        char chunk[64 * 1024];
        while (whyNot.empty()) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                whyNot = "cannot be read: " + errnoWords(errno);
            } else if (n == 0) {
                bytes = std::move(read);
                break;
            } else if (read.size() + static_cast<size_t>(n) > mostBytes) {
                whyNot = "is longer than " + std::to_string(mostBytes) + " bytes";
            } else {
                read.append(chunk, static_cast<size_t>(n));
            }
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace pf
