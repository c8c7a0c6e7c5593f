#pragma once
// Addresses of a web page's links and pictures, resolved as a browser does
// against the address of the page they stand in ("../", "./", "//host",
// "/path", "?query", "#part"), by libcurl's URL parser.
#include <string>

namespace pf {

// `href` resolved against `base`; `href` as it is when either cannot be read
// as an address, and when it already names a scheme of its own.
std::string resolveURL(const std::string& base, const std::string& href);

}  // namespace pf
