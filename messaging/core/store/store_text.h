#pragma once
// A text handed to the store that may be absent; an absent text is stored as
// SQL null, which the store tells apart from an empty one.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "messaging/core/base/records.h"

class StoreText {
  public:
    StoreText() = default;
    StoreText(std::nullptr_t) {}
    StoreText(const char* text)
        : data_(text), size_(text ? strlen(text) : 0), null_(text == nullptr) {}
    StoreText(const std::string& text) : data_(text.data()), size_(text.size()), null_(false) {}
    StoreText(std::string_view text) : data_(text.data()), size_(text.size()), null_(false) {}
    StoreText(const std::optional<std::string>& text)
        : StoreText(text ? StoreText(*text) : StoreText()) {}
    StoreText(const CDataBuffer& text) : StoreText(text.Get()) {}

    bool IsNull() const { return null_; }
    // Null or empty: what the store calls a missing id.
    bool IsMissing() const { return null_ || size_ == 0; }
    std::string_view View() const {
        return null_ ? std::string_view() : std::string_view(data_, size_);
    }
    std::string Str() const { return std::string(View()); }
    const char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    bool null_ = true;
};
