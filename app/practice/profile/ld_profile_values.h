#pragma once
// The values that profile rows and editors pass around as "any object": a
// text travels as std::string, a picture as LDImage; the null placeholder
// and a reply value of another kind travel as the LDText that holds them;
// nothing is an empty std::any.
#include <any>
#include <functional>
#include <optional>
#include <string>

#include "app/core/models/ld_image.h"
#include "app/core/models/ld_text.h"

namespace ldprofile {

std::any objectOf(const LDText& value);
// The text the value holds, when it is a text.
std::optional<std::string> textOf(const std::any& value);
// The picture the value holds, when it is one.
LDImage imageOf(const std::any& value);

// Reads and decodes the picture at `url`, blocking the calling thread;
// nothing when it cannot be read or is no picture.
LDImage readImageAtAddress(const std::string& url);
// Downloads the picture at `url` on a global queue and hands it to `done`
// on the main queue; a failed download calls nothing.
void getImageWithUrl(const std::string& url, std::function<void(LDImage)> done);

}  // namespace ldprofile
