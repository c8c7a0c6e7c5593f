#include "app/practice/info/ld_bridge_link.h"

#include "platform/foundation/text.h"
#include "platform/ui/view_controller.h"

namespace LDBridgeLink {

namespace {

// What follows the last occurrence of `separator`; all of `text` without one.
std::string_view afterLast(std::string_view text, std::string_view separator) {
    size_t at = text.rfind(separator);
    return at == std::string_view::npos ? text : text.substr(at + separator.size());
}

}  // namespace

std::optional<std::string> detailAddress(std::string_view link) {
    auto has = [link](std::string_view part) { return link.find(part) != std::string_view::npos; };
    if (!has("url") || !has("http:") || !has("bridge://")) return std::nullopt;
    std::optional<std::string> unescaped =
        pf::percentDecode(afterLast(link, "bridge://"), pf::TextEncoding::Ascii);
    // Escapes that are no ASCII leave nothing to cut an address from.
    if (!unescaped) return std::nullopt;
    // Every double quote followed by two closing braces goes, in one pass.
    std::string_view rest = afterLast(*unescaped, "http://");
    const std::string_view tail = "\"}}";
    std::string address = "http://";
    for (size_t at; (at = rest.find(tail)) != std::string_view::npos;) {
        address += rest.substr(0, at);
        rest.remove_prefix(at + tail.size());
    }
    address += rest;
    return address;
}

bool shouldListLoad(pf::ViewController& list, std::string_view link, const char* detailSegue) {
    auto address = detailAddress(link);
    if (!address) return true;
    list.performSegue(detailSegue, *address);
    return false;
}

}  // namespace LDBridgeLink
