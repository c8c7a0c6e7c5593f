#pragma once
// The article lists ask their web view to open "bridge://" links that carry
// the article's address inside a percent-escaped object; this turns such a
// link into the address of the article's detail page.
#include <optional>
#include <string>
#include <string_view>

namespace pf {
class ViewController;
}

namespace LDBridgeLink {

// The detail address for a link the web view is about to load, or none when
// the link is no article link (it lacks "url", "http:" or "bridge://", as
// written) or its escapes do not read as ASCII.
std::optional<std::string> detailAddress(std::string_view link);

// A list screen's answer to its web view about to load `link`: an article
// link opens the detail screen through `detailSegue` and is not loaded by
// the list (it would only fail there, over the article); any other loads.
bool shouldListLoad(pf::ViewController& list, std::string_view link, const char* detailSegue);

}  // namespace LDBridgeLink
