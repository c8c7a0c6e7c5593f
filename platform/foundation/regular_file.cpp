/*
 * Reads whole regular files named by a path and turns everything else away with a reason. The path
 * is checked with stat, opened without blocking, then checked again with fstat on the descriptor,
 * so the kind and stamp kept belong to the file that was opened even if the name was given to
 * another file in between. readAll works on that descriptor, and readRegularFile joins the steps
 * for callers who want only the bytes. Failures travel as an empty result plus a text.
 */
#include "platform/foundation/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace pf {

namespace {

FileStamp stampOf(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<uint64_t>(st.st_size);
    // The seconds are widened to 64 bits before scaling: 2 s and 5 ns give 2000000005.
    s.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

}  // namespace

std::string FileStamp::text() const {
    return std::to_string(device) + "." + std::to_string(inode) + "." + std::to_string(size) + "." +
           std::to_string(modifiedNs);
}

std::string fileKindName(unsigned mode) {
    switch (mode & S_IFMT) {
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFSOCK:
            return "a socket";
        case S_IFREG:
            return "a regular file";
        default:
            return "not a regular file";
    }
}

std::optional<FileStamp> regularFileStamp(const std::filesystem::path& path, std::string* whyNot) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (whyNot) *whyNot = std::string("cannot be opened: ") + std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        if (whyNot) *whyNot = "not a regular file (" + fileKindName(st.st_mode) + ")";
        return std::nullopt;
    }
    return stampOf(st);
}

RegularFile::RegularFile(const std::filesystem::path& path) {
    // Looked at before it is opened: opening some devices acts on them.
    if (!regularFileStamp(path, &whyNot_)) return;
    // O_NONBLOCK: opening a FIFO without a writer (or a device that waits
    // for a carrier) returns at once instead of waiting for good.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        whyNot_ = std::string("cannot be opened: ") + std::strerror(errno);
        return;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // The text is built before close, which may change errno.
        whyNot_ = std::string("cannot be read: ") + std::strerror(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        whyNot_ = "not a regular file (" + fileKindName(st.st_mode) + ")";
        ::close(fd);
        return;
    }
    // Set only after both checks have passed. The earlier returns leave fd_ at -1, so isOpen() is
    // false and the destructor has nothing to close.
    fd_ = fd;
    stamp_ = stampOf(st);
}

RegularFile::~RegularFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<uint8_t>> RegularFile::readAll() {
    if (fd_ < 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    // The buffer starts one byte larger than the stamped size, so an unchanged file ends without
    // growing it: 10 bytes fill 10 of 11 places, and the next read asks for 1 and gets 0.
    try {
        // The size it had when opened, and more as it grows meanwhile.
        bytes.resize(static_cast<size_t>(stamp_.size) + 1);
        size_t have = 0;
        off_t at = 0;
        for (;;) {
            // A full buffer has to grow before the read, since asking pread for 0 bytes returns 0
            // and would pass for the end of the file.
            if (have == bytes.size()) bytes.resize(bytes.size() * 2);
            // The explicit offset leaves the descriptor's own position alone, so a second readAll
            // starts at the first byte again.
            ssize_t n = ::pread(fd_, bytes.data() + have, bytes.size() - have, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                whyNot_ = std::string("cannot be read: ") + std::strerror(errno);
                return std::nullopt;
            }
            if (n == 0) break;
            have += static_cast<size_t>(n);
            at += n;
        }
        bytes.resize(have);
    } catch (const std::bad_alloc&) {
        whyNot_ = "too large to read";
        return std::nullopt;
    } catch (const std::length_error&) {
        whyNot_ = "too large to read";
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                    std::string* whyNot) {
    RegularFile file(path);
    // When the open failed, readAll returns nothing and leaves the constructor's reason in place,
    // so the test below covers both kinds of failure.
    auto bytes = file.readAll();
    if (!bytes && whyNot) *whyNot = file.whyNot();
    return bytes;
}

}  // namespace pf
