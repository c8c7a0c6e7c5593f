/*
 * Converts between LDText or pictures and the std::any values that rows and editors exchange, and
 * loads pictures by address.
 */
#include "app/practice/profile/ld_profile_values.h"

#include "app/core/http/ld_http.h"
#include "platform/foundation/dispatch.h"
#include "platform/media/image.h"

namespace ldprofile {

std::any objectOf(const LDText& value) {
    if (value.isText()) return value.str();
    if (value.isNothing()) return {};
    return value;
}

std::optional<std::string> textOf(const std::any& value) {
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. The match is
    // exact: a const char* in the std::any is not taken for a text.
    if (const auto* s = std::any_cast<std::string>(&value)) return *s;
    return std::nullopt;
}

LDImage imageOf(const std::any& value) {
    if (const auto* i = std::any_cast<LDImage>(&value)) return *i;
    return nullptr;
}

LDImage readImageAtAddress(const std::string& url) {
    auto bytes = ldReadAddress(url);
    if (!bytes) return nullptr;
    return pf::Image::decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
}

void getImageWithUrl(const std::string& url, std::function<void(LDImage)> done) {
    // The read blocks, so it runs off the main queue; only the finished picture goes back there.
    pf::DispatchQueue::global().async([url, done = std::move(done)]() mutable {
        LDImage image = readImageAtAddress(url);
        if (!image) return;
        pf::DispatchQueue::main().async(
            [image = std::move(image), done = std::move(done)] { done(image); });
    });
}

}  // namespace ldprofile
