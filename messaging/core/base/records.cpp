/*
 * Gives CDataBuffer sole ownership of a malloc'd block, and fills and orders the fixed-size
 * TargetEntry. A buffer is either null with length 0 or holds length_ + 1 bytes ending in zero.
 * Copies pass through Assign(data, length), moves take the pointer over, and Clear frees it.
 */
#include "messaging/core/base/records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CDataBuffer::CDataBuffer(const CDataBuffer& other) {
    // Assign would turn a null source into an empty text, so a null one is left at the defaults.
    if (other.data_) Assign(other.data_, other.length_);
}

CDataBuffer::CDataBuffer(CDataBuffer&& other) noexcept
    : data_(other.data_), length_(other.length_) {
    other.data_ = nullptr;
    other.length_ = 0;
}

CDataBuffer& CDataBuffer::operator=(const CDataBuffer& other) {
    if (this == &other) return *this;
    if (other.data_) {
        Assign(other.data_, other.length_);
    } else {
        Clear();
    }
    return *this;
}

CDataBuffer& CDataBuffer::operator=(CDataBuffer&& other) noexcept {
    // Without this test Clear would free the characters about to be taken over.
    if (this == &other) return *this;
    Clear();
    data_ = other.data_;
    length_ = other.length_;
    other.data_ = nullptr;
    other.length_ = 0;
    return *this;
}

void CDataBuffer::Clear() {
    free(data_);
    data_ = nullptr;
    length_ = 0;
}

void CDataBuffer::Assign(const char* text) {
    if (text == nullptr) return;
    Assign(text, static_cast<int32_t>(strlen(text)));
}

void CDataBuffer::Assign(const char* data, int32_t length) {
    if (data == nullptr || length < 0) length = 0;
    // Copy before freeing: the source may be this buffer's own characters.
    char* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
    // When memory runs out the old text stays.
    if (copy == nullptr) return;
    if (length > 0) memcpy(copy, data, static_cast<size_t>(length));
    copy[length] = '\0';
    free(data_);
    data_ = copy;
    length_ = length;
}

namespace {

template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
    // One byte is kept for the zero: a 70-byte id in the 64-byte field keeps 63.
    size_t n = std::min(text.size(), N - 1);
    if (n > 0) memcpy(field, text.data(), n);
    field[n] = '\0';
}

}  // namespace

TargetEntry MakeTargetEntry(std::string_view id, std::string_view name) {
    TargetEntry entry;
    CopyField(entry.id, id);
    CopyField(entry.name, name);
    return entry;
}

bool operator<(const TargetEntry& a, const TargetEntry& b) {
    return strcmp(a.id, b.id) < 0;
}
