#include "messaging/kit/cells/qv_data_detector.h"

#include "platform/foundation/url_fetch.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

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

bool isSchemeChar(unsigned char c) {
    return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.';
}

bool isHostChar(unsigned char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.';
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

const char* const kTopLevelDomains[] = {"com", "cn", "net", "org", "edu", "gov", "io", "info",
                                        "me",  "cc", "tv",  "biz", "co",  "hk",  "tw", "jp",
                                        "uk",  "de", "us",  "app", "top", "xyz", "vip"};
// The longest of them.
constexpr size_t kLongestTopLevelDomain = 4;

bool isKnownTopLevelDomain(std::string_view label) {
    if (label.size() > kLongestTopLevelDomain) return false;
    std::string lower(label);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* tld : kTopLevelDomains) {
        if (lower == tld) return true;
    }
    return false;
}

// Where the domain of a mail address whose '@' is at `at` ends, leaving out
// the dots that end a sentence; `at` when there is none. Host characters
// never hold an '@', so each byte belongs to one domain at most.
size_t mailDomainEnd(std::string_view t, size_t at) {
    const size_t start = at + 1;
    size_t end = start;
    while (end < t.size() && isHostChar(t[end])) ++end;
    while (end > start && t[end - 1] == '.') --end;
    if (end == start || !isAsciiAlnum(t[start])) return at;
    std::string_view domain = t.substr(start, end - start);
    const size_t dot = domain.rfind('.');
    if (dot == std::string_view::npos || domain.find("..") != std::string_view::npos) return at;
    return isKnownTopLevelDomain(domain.substr(dot + 1)) ? end : at;
}

// Phone numbers are read as a phone's own detector reads them: digit groups
// join only where together they make a number one can dial (a mobile
// number, a landline with its area code, a service number, a number after an
// international prefix), so a date, a time, a version or an amount is never
// a number nor part of one. A group is a whole run of digits.
class NumberReader {
  public:
    NumberReader(std::string_view t, size_t at) : t_(t), at_(at) {}
    size_t at() const { return at_; }
    size_t digits() const { return digits_; }
    bool startsWith(std::string_view piece) const { return t_.substr(at_, piece.size()) == piece; }
    char peek(size_t ahead) const { return at_ + ahead < t_.size() ? t_[at_ + ahead] : '\0'; }
    // A group of `least` to `most` digits; reads at most one digit more.
    bool group(size_t least, size_t most) {
        size_t k = at_;
        while (k < t_.size() && k - at_ <= most && isDigit(t_[k])) ++k;
        if (k - at_ < least || k - at_ > most) return false;
        digits_ += k - at_;
        at_ = k;
        return true;
    }
    bool take(char c) {
        if (at_ >= t_.size() || t_[at_] != c) return false;
        ++at_;
        return true;
    }
    // What stands between two groups of a number.
    bool separator() { return take(' ') || take('-') || take('.'); }

  private:
    std::string_view t_;
    size_t at_;
    size_t digits_ = 0;
};

// Each reads one way of writing a number, leaving the reader after it, or
// answers false.

// A local number: "6552 1234", "888-8888", "65521234".
bool readSubscriber(NumberReader& r) {
    NumberReader split = r;
    if (split.group(3, 4) && split.separator() && split.group(4, 4)) {
        r = split;
        return true;
    }
    return r.group(7, 8);
}

// "13812345678", "138 1234 5678", "138-12345678".
bool readMobile(NumberReader& r) {
    if (!r.startsWith("1") || r.peek(1) < '3' || r.peek(1) > '9') return false;
    if (NumberReader whole = r; whole.group(11, 11)) {
        r = whole;
        return true;
    }
    if (!r.group(3, 3) || !r.separator()) return false;
    if (NumberReader split = r; split.group(4, 4) && split.separator() && split.group(4, 4)) {
        r = split;
        return true;
    }
    return r.group(8, 8);
}

// "010-65521234", "0571 8888 8888".
bool readLandline(NumberReader& r) {
    return r.startsWith("0") && !r.startsWith("00") && r.group(3, 4) && r.separator() &&
           readSubscriber(r);
}

// A nationwide service number: "400-820-8820", "800 8208820".
bool readServiceNumber(NumberReader& r) {
    if (!r.startsWith("400") && !r.startsWith("800")) return false;
    if (!r.group(3, 3) || !r.separator()) return false;
    if (NumberReader split = r; split.group(3, 3) && split.separator() && split.group(4, 4)) {
        r = split;
        return true;
    }
    return r.group(7, 7);
}

// "(010) 6552 1234", "(0571)-8888-6666", "(010)65521234".
bool readBracketedAreaCode(NumberReader& r, size_t least) {
    if (!r.take('(') || !r.group(least, 4) || !r.take(')')) return false;
    if (!r.take(' ')) r.take('-');
    return readSubscriber(r);
}
bool readBracketed(NumberReader& r) {
    return readBracketedAreaCode(r, 2);
}

// Seven to fifteen digits written together.
bool readUngrouped(NumberReader& r) {
    return r.group(7, 15);
}

// "+" or the "00" dialled in its place; no country code starts with 0.
bool readInternationalPrefix(NumberReader& r) {
    if (r.take('+')) return true;
    if (!r.startsWith("00") || r.peek(2) < '1' || r.peek(2) > '9') return false;
    return r.take('0') && r.take('0');
}

bool readCountryCode(NumberReader& r) {
    return readInternationalPrefix(r) && r.group(1, 3);
}

// "+86 (10) 6552-1234".
bool readInternationalBracketed(NumberReader& r) {
    if (!readCountryCode(r)) return false;
    r.separator();
    return readBracketedAreaCode(r, 1);
}

// "+86 138 0013 8000".
bool readInternationalMobile(NumberReader& r) {
    return readCountryCode(r) && r.separator() && readMobile(r);
}

// "+86 10 6552 1234", "+1 415 555 2671".
bool readInternationalLandline(NumberReader& r) {
    return readCountryCode(r) && r.separator() && r.group(1, 4) && r.separator() &&
           readSubscriber(r);
}

// "+852 2345 6789".
bool readInternationalSubscriber(NumberReader& r) {
    return readCountryCode(r) && r.separator() && readSubscriber(r);
}

// Another country's way ("+33 1 23 45 67 89", "+8613812345678"): the groups
// after the prefix while they keep within fifteen digits, at least seven.
// After "00" the country code stands apart: a longer run of digits written
// together is read as one number or none.
bool readInternationalGroups(NumberReader& r) {
    if (r.take('+') ? !r.group(1, 15) : !readCountryCode(r)) return false;
    while (true) {
        NumberReader next = r;
        if (!next.separator() || !next.group(1, 15 - r.digits())) break;
        r = next;
    }
    return r.digits() >= 7;
}

// A bank card number: sixteen digits in groups of four, perhaps a last
// group of one to three ("6222 0212 3456 7890 123"). No telephone number is
// read out of its groups.
bool readCardNumber(NumberReader& r) {
    if (!r.group(4, 4)) return false;
    while (r.digits() < 16) {
        if (!r.separator() || !r.group(4, 4)) return false;
    }
    if (NumberReader last = r; last.separator() && last.group(1, 3)) r = last;
    return true;
}

// Length of a bank card number starting at `i`, or 0.
size_t cardNumberAt(std::string_view t, size_t i) {
    NumberReader r(t, i);
    return readCardNumber(r) ? r.at() - i : 0;
}

// A number glued to letters or further digits, or to a dot and a digit (a
// longer dotted run, as a version has), is something else.
bool runsOn(std::string_view t, size_t end) {
    if (end >= t.size()) return false;
    return isAsciiAlnum(t[end]) || (t[end] == '.' && end + 1 < t.size() && isDigit(t[end + 1]));
}

// Length of a phone number starting at `i`, or 0: the first way of writing
// one that reads a number ending there. Reads a bounded number of bytes.
size_t phoneAt(std::string_view t, size_t i) {
    static constexpr bool (*const kForms[])(NumberReader&) = {
        readMobile,
        readLandline,
        readServiceNumber,
        readBracketed,
        readUngrouped,
        readInternationalBracketed,
        readInternationalMobile,
        readInternationalLandline,
        readInternationalSubscriber,
        readInternationalGroups,
    };
    for (const auto form : kForms) {
        NumberReader r(t, i);
        if (form(r) && !runsOn(t, r.at())) return r.at() - i;
    }
    return 0;
}

// The detector asks about the places of a text from its start to its end,
// and what it reads about one place for a link (where the address around it
// ends, where its host name ends) holds for many places after it. Each
// answer is kept while it holds, so that every byte is read a bounded number
// of times however the text is made; a text of only dots would otherwise be
// read again from every place a link may start. A phone number is read
// afresh at each place: it is never long.

bool endsAddress(std::string_view t, size_t i) {
    return !isURLChar(t[i]);
}
bool startsSchemeSeparator(std::string_view t, size_t i) {
    return t.substr(i, 3) == "://";
}
bool endsScheme(std::string_view t, size_t i) {
    return !isSchemeChar(t[i]);
}
bool endsHostName(std::string_view t, size_t i) {
    return t[i] == '/' || t[i] == '?' || t[i] == '#' || t[i] == ':';
}
bool endsHostCharacters(std::string_view t, size_t i) {
    return !isHostChar(t[i]);
}
bool startsDoubleDot(std::string_view t, size_t i) {
    return t.substr(i, 2) == "..";
}
bool isLocalPartChar(unsigned char c) {
    return isAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
}
bool endsLocalPart(std::string_view t, size_t i) {
    return !isLocalPartChar(t[i]);
}

// The first place in [at, limit) where `Test` holds, `limit` when none
// does. Asked for places in rising order, it reads each byte once.
template <bool (*Test)(std::string_view, size_t)>
class NextPlace {
  public:
    explicit NextPlace(std::string_view s) : s_(s) {}
    size_t from(size_t at, size_t limit) {
        if (at < askedFrom_ || at > next_) {
            askedFrom_ = at;
            next_ = at;
            found_ = false;
        }
        // None in [askedFrom_, next_).
        while (!found_ && next_ < limit) {
            if (Test(s_, next_)) {
                found_ = true;
            } else {
                ++next_;
            }
        }
        return std::min(next_, limit);
    }

  private:
    std::string_view s_;
    size_t askedFrom_ = 1;  // nothing read yet
    size_t next_ = 0;
    bool found_ = false;
};

class Scanner {
  public:
    explicit Scanner(std::string_view s)
        : s_(s),
          runEnd_(s),
          schemeSeparator_(s),
          schemeEnd_(s),
          hostNameEnd_(s),
          hostCharactersEnd_(s),
          doubleDot_(s),
          localPartEnd_(s) {}

    size_t mailAt(size_t i);
    size_t linkAt(size_t i);

  private:
    std::string_view s_;
    NextPlace<endsAddress> runEnd_;
    // Within an address run.
    NextPlace<startsSchemeSeparator> schemeSeparator_;
    NextPlace<endsScheme> schemeEnd_;
    NextPlace<endsHostName> hostNameEnd_;
    NextPlace<endsHostCharacters> hostCharactersEnd_;
    NextPlace<startsDoubleDot> doubleDot_;
    NextPlace<endsLocalPart> localPartEnd_;
    // The '@' whose domain was read last, and where that domain ends (the
    // '@' itself when it is none). Every place of a local part asks about
    // the same one.
    size_t mailAt_ = std::string_view::npos;
    size_t mailDomainEnd_ = 0;

    // The run of address characters last met, from the first place a link
    // was looked for in it: where it ends, where the sentence punctuation it
    // ends with starts, the closing brackets there, the brackets opened
    // minus those closed before that, and as many before the place asked
    // for last.
    struct Run {
        size_t end = std::string_view::npos;
        size_t first = 0;
        size_t trail = 0;
        std::vector<size_t> closers;
        long openAtTrail = 0;
        size_t countedTo = 0;
        long openBefore = 0;
    } run_;
};

// Length of a mail address starting at `i`, or 0: a local part, '@', and a
// host name of at least two labels ending in a known top-level domain.
size_t Scanner::mailAt(size_t i) {
    const size_t at = localPartEnd_.from(i, s_.size());
    if (at == i || at >= s_.size() || s_[at] != '@') return 0;
    if (at != mailAt_) {
        mailAt_ = at;
        mailDomainEnd_ = mailDomainEnd(s_, at);
    }
    return mailDomainEnd_ > at ? mailDomainEnd_ - i : 0;
}

// Length of an address starting at `i`, or 0.
size_t Scanner::linkAt(size_t i) {
    const size_t runEnd = runEnd_.from(i, s_.size());
    Run& run = run_;
    if (runEnd != run.end) {
        run.end = runEnd;
        run.first = i;
        run.trail = runEnd;
        while (run.trail > i && isTrailingPunctuation(s_[run.trail - 1])) --run.trail;
        run.closers.clear();
        for (size_t k = run.trail; k < runEnd; ++k) {
            if (s_[k] == ')') run.closers.push_back(k);
        }
        run.openAtTrail = 0;
        for (size_t k = i; k < run.trail; ++k) {
            run.openAtTrail += s_[k] == '(' ? 1 : s_[k] == ')' ? -1 : 0;
        }
        run.countedTo = i;
        run.openBefore = 0;
    }
    if (i < run.countedTo) {
        run.countedTo = run.first;
        run.openBefore = 0;
    }
    for (; run.countedTo < i; ++run.countedTo) {
        run.openBefore += s_[run.countedTo] == '(' ? 1 : s_[run.countedTo] == ')' ? -1 : 0;
    }
    // Sentence punctuation is left out, but a closing bracket belongs to
    // the address while the address opened as many as it closed: the last
    // such one is the one closing the address's last open bracket.
    size_t end = run.trail;
    const long open = run.openAtTrail - run.openBefore;
    if (open > 0 && !run.closers.empty()) {
        end = run.closers[std::min(static_cast<size_t>(open), run.closers.size()) - 1] + 1;
    }
    if (end <= i) return 0;
    // With a scheme: letters, then "://" and something after it.
    const size_t separator = schemeSeparator_.from(i, runEnd);
    if (separator + 3 <= end && separator > i) {
        bool schemeOk = std::isalpha(static_cast<unsigned char>(s_[i])) &&
                        schemeEnd_.from(i, runEnd) >= separator;
        return schemeOk && end > separator + 3 ? end - i : 0;
    }
    // Without a scheme: a host name of at least two labels ending in a known
    // top-level domain, or starting with "www.".
    const size_t host = std::min(hostNameEnd_.from(i, runEnd), end);
    if (host <= i || hostCharactersEnd_.from(i, runEnd) < host || s_[host - 1] == '.') return 0;
    if (doubleDot_.from(i, runEnd) + 2 <= host) return 0;
    std::string_view name = s_.substr(i, host - i);
    if (name.rfind("www.", 0) == 0 || name.rfind("WWW.", 0) == 0) return end - i;
    // The last label, if short enough to be a known one.
    size_t dot = host - 1;
    while (dot > i && host - dot <= kLongestTopLevelDomain + 1 && s_[dot] != '.') --dot;
    if (dot == i || s_[dot] != '.') return 0;
    return isKnownTopLevelDomain(s_.substr(dot + 1, host - dot - 1)) ? end - i : 0;
}

}  // namespace

std::optional<QVDataDetector> QVDataDetector::dataDetectorWithTypes(uint64_t types) {
    if (types == 0 || (types & ~kQVTextCheckingTypesDefault) != 0) return std::nullopt;
    return QVDataDetector(types);
}

// One pass from the start: every place is visited once, and what is asked
// there costs a bounded amount on top of the bytes the scanner reads once.
std::vector<QVTextCheckingResult> QVDataDetector::matchesInString(const std::string& s) const {
    std::vector<QVTextCheckingResult> out;
    Scanner scanner(s);
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Matches begin only at a word boundary.
        bool boundary = i == 0 || !isAsciiAlnum(static_cast<unsigned char>(s[i - 1]));
        if (boundary && (types_ & kQVTextCheckingTypeLink) && isAsciiAlnum(c)) {
            // A mail address is one link; its host alone would open a site.
            bool mail = false;
            size_t len = scanner.mailAt(i);
            if (len != 0) {
                mail = true;
            } else {
                len = scanner.linkAt(i);
            }
            if (len != 0) {
                std::string text = s.substr(i, len);
                QVTextCheckingResult r;
                r.resultType = kQVTextCheckingTypeLink;
                r.ranges.push_back({i, len});
                r.URL = mail ? "mailto:" + text : pf::urlWithDefaultScheme(text);
                out.push_back(std::move(r));
                i += len;
                continue;
            }
        }
        // A number starts neither after a '+' nor inside a dotted run of
        // digits ("3.1415926", "10.100.200.123").
        bool phoneBoundary = boundary && (i == 0 || s[i - 1] != '+') &&
                             !(i >= 2 && s[i - 1] == '.' && isDigit(s[i - 2]));
        if (phoneBoundary && (types_ & kQVTextCheckingTypePhoneNumber) &&
            (std::isdigit(c) || c == '+' || c == '(')) {
            if (size_t card = cardNumberAt(s, i)) {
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
