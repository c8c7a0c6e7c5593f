#pragma once
// Finding web addresses and phone numbers in a text. The platform has no
// detector of its own, so the kit carries this one. Ranges count bytes of
// the UTF-8 text, like every text index of the platform layer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr uint64_t kQVTextCheckingTypeLink = 32;
inline constexpr uint64_t kQVTextCheckingTypePhoneNumber = 2048;
inline constexpr uint64_t kQVTextCheckingTypesDefault =
    kQVTextCheckingTypeLink | kQVTextCheckingTypePhoneNumber;

struct QVTextRange {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const QVTextRange&, const QVTextRange&) = default;
};

struct QVTextCheckingResult {
    uint64_t resultType = 0;
    std::vector<QVTextRange> ranges;  // the first is the whole match
    // Links: the address, with "http://" in front when the text names no
    // scheme, or "mailto:" in front of a mail address. Phone numbers: the
    // matched text.
    std::string URL;
    std::string phoneNumber;
    QVTextRange range() const { return ranges.empty() ? QVTextRange{} : ranges.front(); }
    size_t numberOfRanges() const { return ranges.size(); }
};

class QVDataDetector {
  public:
    // None for types this detector cannot look for (anything but links and
    // phone numbers, or nothing at all).
    static std::optional<QVDataDetector> dataDetectorWithTypes(uint64_t types);

    // The matches in text order; links win over phone numbers they overlap.
    std::vector<QVTextCheckingResult> matchesInString(const std::string& text) const;

  private:
    explicit QVDataDetector(uint64_t types) : types_(types) {}
    uint64_t types_;
};
