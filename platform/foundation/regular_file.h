#pragma once
// Files named from outside the program (a photo library's, an address
// book): only a regular file is read, and opening one never waits, so a
// FIFO without a writer or a device node in its place is refused at once
// with the reason rather than holding the caller. Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pf {

// What tells one state of a file from another: a file written again or
// replaced under the same name has another stamp.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
    // "device.inode.size.modified", for keys.
    std::string text() const;
};

// "a FIFO", "a folder", "a character device", ... for what is not a
// regular file.
std::string fileKindName(unsigned mode);

// The stamp of the regular file at `path` (links followed), read without
// opening it; none with the reason in `whyNot` for anything else.
std::optional<FileStamp> regularFileStamp(const std::filesystem::path& path,
                                          std::string* whyNot = nullptr);

// An open regular file, held until destroyed.
class RegularFile {
  public:
    // Opens without waiting; isOpen() is false, with whyNot() saying why,
    // when the path names no regular file or it cannot be opened.
    explicit RegularFile(const std::filesystem::path& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    const std::string& whyNot() const { return whyNot_; }
    // Of the file as it was opened.
    const FileStamp& stamp() const { return stamp_; }
    // Every byte from the start to the end; none, with whyNot(), on a
    // failed read or one that would take more memory than can be had.
    std::optional<std::vector<uint8_t>> readAll();

  private:
    int fd_ = -1;
    std::string whyNot_;
    FileStamp stamp_;
};

// The bytes of a regular file; none with the reason in `whyNot`.
std::optional<std::vector<uint8_t>> readRegularFile(const std::filesystem::path& path,
                                                    std::string* whyNot = nullptr);

}  // namespace pf
