#pragma once
// The article lists ask their web view to open "bridge://" links that carry
// the article's address inside a percent-escaped object; this turns such a
// link into the address of the article's detail page.
#include <optional>
#include <string>
#include <string_view>

namespace LDBridgeLink {

// The detail address for a link the web view is about to load, or none when
// the link is no article link (it lacks "url", "http:" or "bridge://", as
// written) or its escapes do not read as ASCII.
std::optional<std::string> detailAddress(std::string_view link);

}  // namespace LDBridgeLink
