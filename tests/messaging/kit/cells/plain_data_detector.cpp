// Written plainly; see plain_data_detector.h.
#include "tests/messaging/kit/cells/plain_data_detector.h"

#include <regex.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/foundation/url_fetch.h"

namespace kittest {

namespace {

bool isAsciiAlnum(unsigned char c) {
    return c < 0x80 && std::isalnum(c);
}

// Characters an address may hold (RFC 3986, plus '%').
bool isURLChar(unsigned char c) {
    if (isAsciiAlnum(c)) return true;
    return std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr && c != 0;
}

// Punctuation that ends a sentence rather than an address.
bool isTrailingPunctuation(unsigned char c) {
    return std::strchr(".,;:!?'\")]", c) != nullptr && c != 0;
}

const char* const kTopLevelDomains[] = {"com", "cn", "net", "org", "edu", "gov", "io", "info",
                                        "me",  "cc", "tv",  "biz", "co",  "hk",  "tw", "jp",
                                        "uk",  "de", "us",  "app", "top", "xyz", "vip"};

bool isKnownTopLevelDomain(const std::string& label) {
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* tld : kTopLevelDomains) {
        if (lower == tld) return true;
    }
    return false;
}

// Length of an address starting at `i`, or 0.
size_t linkAt(const std::string& s, size_t i) {
    size_t n = s.size();
    size_t end = i;
    while (end < n && isURLChar(static_cast<unsigned char>(s[end]))) ++end;
    while (end > i && isTrailingPunctuation(static_cast<unsigned char>(s[end - 1]))) {
        // A closing bracket belongs to the address when it opened one.
        if (s[end - 1] == ')' &&
            std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(end), '(') >=
                std::count(s.begin() + static_cast<long>(i), s.begin() + static_cast<long>(end),
                           ')')) {
            break;
        }
        --end;
    }
    if (end <= i) return 0;
    std::string word = s.substr(i, end - i);
    // With a scheme: letters, then "://" and something after it.
    size_t colon = word.find("://");
    if (colon != std::string::npos && colon > 0) {
        bool schemeOk = std::isalpha(static_cast<unsigned char>(word[0]));
        for (size_t k = 0; k < colon && schemeOk; ++k) {
            unsigned char c = static_cast<unsigned char>(word[k]);
            schemeOk = isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
        }
        if (schemeOk && word.size() > colon + 3) return word.size();
        return 0;
    }
    // Without a scheme: a host name of at least two labels ending in a known
    // top-level domain, or starting with "www.".
    size_t hostEnd = word.find_first_of("/?#:");
    std::string host = word.substr(0, hostEnd);
    size_t dot = host.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 >= host.size()) return 0;
    for (unsigned char c : host) {
        if (!isAsciiAlnum(c) && c != '-' && c != '.') return 0;
    }
    if (host.find("..") != std::string::npos) return 0;
    bool www = host.rfind("www.", 0) == 0 || host.rfind("WWW.", 0) == 0;
    if (!www && !isKnownTopLevelDomain(host.substr(dot + 1))) return 0;
    return word.size();
}

// The ways a number is written, tried in this order (POSIX extended
// expressions: the C library's matcher is quick enough to try each at every
// place a number may start).
class PhoneForms {
  public:
    PhoneForms() {
        const std::string local = "([0-9]{3,4}[ .-][0-9]{4}|[0-9]{7,8})";
        const std::string mobile = "1[3-9][0-9]([0-9]{8}|[ .-][0-9]{4}[ .-][0-9]{4}|[ .-][0-9]{8})";
        const std::string country = "([+][0-9]{1,3}|00[1-9][0-9]{0,2})";
        for (const std::string& form : {
                 mobile,
                 "0[1-9][0-9]{1,2}[ .-]" + local,
                 std::string("[48]00[ .-]([0-9]{3}[ .-][0-9]{4}|[0-9]{7})"),
                 "[(][0-9]{2,4}[)][ -]?" + local,
                 std::string("[0-9]{7,15}"),
                 country + "[ .-]?[(][0-9]{1,4}[)][ -]?" + local,
                 country + "[ .-]" + mobile,
                 country + "[ .-][0-9]{1,4}[ .-]" + local,
                 country + "[ .-]" + local,
             }) {
            forms_.emplace_back();
            if (regcomp(&forms_.back(), ("^(" + form + ")").c_str(), REG_EXTENDED) != 0)
                std::abort();
        }
    }
    ~PhoneForms() {
        for (regex_t& form : forms_) regfree(&form);
    }
    PhoneForms(const PhoneForms&) = delete;
    PhoneForms& operator=(const PhoneForms&) = delete;

    // The longest start of `text` each form reads, in their order.
    std::vector<size_t> lengths(const std::string& text) const {
        std::vector<size_t> out;
        for (const regex_t& form : forms_) {
            regmatch_t m{};
            if (regexec(&form, text.c_str(), 1, &m, 0) == 0)
                out.push_back(static_cast<size_t>(m.rm_eo));
        }
        return out;
    }

  private:
    std::deque<regex_t> forms_;
};

// Whether what follows a number at `end` makes it part of something else:
// a letter or digit, or a dot and a digit.
bool runsOn(const std::string& s, size_t end) {
    if (end >= s.size()) return false;
    if (isAsciiAlnum(static_cast<unsigned char>(s[end]))) return true;
    return s[end] == '.' && end + 1 < s.size() &&
           std::isdigit(static_cast<unsigned char>(s[end + 1]));
}

// Length of a phone number starting at `i`, or 0.
size_t phoneAt(const std::string& s, size_t i) {
    static const PhoneForms forms;
    // What a number is written with, from `i`.
    size_t end = i;
    while (end < s.size() && std::strchr("0123456789 .-()+", s[end]) != nullptr && s[end] != 0)
        ++end;
    for (size_t length : forms.lengths(s.substr(i, end - i))) {
        if (!runsOn(s, i + length)) return length;
    }
    // Last, any groups after a '+' (or after "00" and a country code) while
    // they keep within fifteen digits.
    const bool plus = s[i] == '+';
    if (!plus &&
        !(s.compare(i, 2, "00") == 0 && i + 2 < s.size() && s[i + 2] >= '1' && s[i + 2] <= '9')) {
        return 0;
    }
    size_t digits = 0, last = 0, k = i + (plus ? 1 : 2);
    while (true) {
        size_t group = k;
        while (group < s.size() && std::isdigit(static_cast<unsigned char>(s[group]))) ++group;
        if (group == k || digits + (group - k) > 15) break;
        if (!plus && digits == 0 && group - k > 3) return 0;
        digits += group - k;
        last = group;
        if (group == s.size() || std::strchr(" .-", s[group]) == nullptr || s[group] == 0) break;
        k = group + 1;
    }
    return digits >= 7 && !runsOn(s, last) ? last - i : 0;
}

// Length of a bank card number starting at `i` (four groups of four digits,
// then perhaps a group of one to three), or 0.
size_t cardAt(const std::string& s, size_t i) {
    auto isSeparator = [&](size_t k) {
        return k < s.size() && (s[k] == ' ' || s[k] == '.' || s[k] == '-');
    };
    auto digitsFrom = [&](size_t k) {
        size_t e = k;
        while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
        return e - k;
    };
    size_t k = i;
    for (int group = 0; group < 4; ++group) {
        if (group > 0 && !isSeparator(k++)) return 0;
        if (digitsFrom(k) != 4) return 0;
        k += 4;
    }
    if (isSeparator(k)) {
        const size_t last = digitsFrom(k + 1);
        if (last >= 1 && last <= 3) k += 1 + last;
    }
    return k - i;
}

// Length of a mail address starting at `i`, or 0.
size_t mailAt(const std::string& s, size_t i) {
    size_t at = i;
    while (at < s.size() && (isAsciiAlnum(static_cast<unsigned char>(s[at])) ||
                             (s[at] != 0 && std::strchr("._%+-", s[at]) != nullptr))) {
        ++at;
    }
    if (at == i || at >= s.size() || s[at] != '@') return 0;
    size_t end = at + 1;
    while (end < s.size() &&
           (isAsciiAlnum(static_cast<unsigned char>(s[end])) || s[end] == '-' || s[end] == '.')) {
        ++end;
    }
    while (end > at + 1 && s[end - 1] == '.') --end;
    std::string domain = s.substr(at + 1, end - at - 1);
    if (domain.empty() || !isAsciiAlnum(static_cast<unsigned char>(domain[0]))) return 0;
    size_t dot = domain.rfind('.');
    if (dot == std::string::npos || domain.find("..") != std::string::npos) return 0;
    return isKnownTopLevelDomain(domain.substr(dot + 1)) ? end - i : 0;
}

}  // namespace

std::vector<QVTextCheckingResult> plainMatches(const std::string& s, uint64_t types) {
    std::vector<QVTextCheckingResult> out;
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Matches begin only at a word boundary.
        bool boundary = i == 0 || !isAsciiAlnum(static_cast<unsigned char>(s[i - 1]));
        if (boundary && (types & kQVTextCheckingTypeLink) && isAsciiAlnum(c)) {
            const size_t mail = mailAt(s, i);
            if (size_t len = mail != 0 ? mail : linkAt(s, i)) {
                std::string text = s.substr(i, len);
                QVTextCheckingResult r;
                r.resultType = kQVTextCheckingTypeLink;
                r.ranges.push_back({i, len});
                r.URL = mail != 0 ? "mailto:" + text : pf::urlWithDefaultScheme(text);
                out.push_back(std::move(r));
                i += len;
                continue;
            }
        }
        bool phoneBoundary =
            boundary && (i == 0 || s[i - 1] != '+') &&
            !(i >= 2 && s[i - 1] == '.' && std::isdigit(static_cast<unsigned char>(s[i - 2])));
        if (phoneBoundary && (types & kQVTextCheckingTypePhoneNumber) &&
            (std::isdigit(c) || c == '+' || c == '(')) {
            if (size_t card = cardAt(s, i)) {
                i += card;
                continue;
            }
            if (size_t len = phoneAt(s, i)) {
                QVTextCheckingResult r;
                r.resultType = kQVTextCheckingTypePhoneNumber;
                r.ranges.push_back({i, len});
                r.phoneNumber = s.substr(i, len);
                out.push_back(std::move(r));
                i += len;
                continue;
            }
        }
        // Skip the rest of a word so that matches start at boundaries only.
        if (isAsciiAlnum(c)) {
            while (i < n && isAsciiAlnum(static_cast<unsigned char>(s[i]))) ++i;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace kittest
